// Renders every piece of the look in each skin into PNG files beside the test
// programs (build/tests/rendered/), to be looked at: the background tiles and the
// logo, raised cards and inset panels, text in the app font, text buttons, the knobs,
// the play button in both states and the busy overlay with progress.
#include "app/look/AppFont.h"
#include "app/look/EvensetLookAndFeel.h"
#include "app/look/Logo.h"
#include "app/look/Painters.h"
#include "app/look/Skin.h"
#include "app/look/Textures.h"
#include "app/look/ValueFormatting.h"
#include "app/views/BusyOverlay.h"
#include "app/views/Knob.h"
#include "app/views/MiniKnob.h"
#include "app/views/PlayButton.h"
#include "engine/TextLookup.h"
#include "support/ComponentRendering.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
namespace palette = evenset::palette;

// A window-sized sheet holding one of each component over the skin's background.
class Sheet : public juce::Component
{
public:
    Sheet()
    {
        const auto lufs = [] (double v) { return evenset::formatDb ((float) v, 1) + " LUFS"; };
        const auto fade = [] (double v)
        { return v < 0.5 ? evenset::tr ("OFF") : evenset::tr ("%1 s", juce::String (juce::roundToInt (v))); };

        knobs.add (new Knob ("TARGET", -24.0, -6.0, 0.1, -14.0, lufs));
        knobs.add (new Knob ("AMOUNT", 0.0, 100.0, 1.0, 100.0,
                             [] (double v) { return juce::String (juce::roundToInt (v)) + " %"; }));
        knobs.add (new Knob ("RANGE", 1.0, 12.0, 0.5, 6.0, [] (double v)
                             { return juce::String::charToString ((juce::juce_wchar) 0x00b1) + juce::String (v, 1) + " dB"; }));
        knobs.add (new Knob ("LIMIT", 0.0, 6.0, 0.1, 1.0, [] (double v)
                             { return v < 0.05 ? evenset::tr ("OFF") : evenset::tr ("max %1 dB", juce::String (v, 1)); }));
        knobs.add (new Knob ("CEILING", -3.0, 0.0, 0.1, -0.1,
                             [] (double v) { return evenset::formatDb ((float) v, 1) + " dBTP"; }));
        knobs.add (new Knob ("TARGET", -24.0, -6.0, 0.1, -9.0, lufs));
        knobs[5]->setEnabled (false);
        knobs[1]->slider.setValue (62.0, juce::dontSendNotification);
        knobs[3]->slider.setValue (0.0, juce::dontSendNotification);

        fadeIn = std::make_unique<MiniKnob> ("IN", 0.0, 60.0, 1.0, 0.0, fade);
        fadeOut = std::make_unique<MiniKnob> ("OUT", 0.0, 60.0, 1.0, 0.0, fade);
        fadeOut->slider.setValue (15.0, juce::dontSendNotification);

        for (auto* text : { "OPEN SET", "SMOOTH", "NORMAL", "TIGHT", "EXPORT" })
            buttons.add (new juce::TextButton (text));

        buttons[2]->setToggleState (true, juce::dontSendNotification);
        buttons[4]->setEnabled (false);

        playing.isPlaying = true;
        disabledPlay.setEnabled (false);

        for (auto* k : knobs)
            addAndMakeVisible (k);
        for (auto* b : buttons)
            addAndMakeVisible (b);
        for (auto* c : std::initializer_list<juce::Component*> { fadeIn.get(), fadeOut.get(), &paused, &playing,
                                                                  &disabledPlay })
            addAndMakeVisible (c);

        setSize (1180, 780);
    }

    void resized() override
    {
        for (int i = 0; i < knobs.size(); ++i)
            knobs[i]->setBounds (40 + i * 88, 110, 80, 100);

        fadeIn->setBounds (40, 232, 120, 30);
        fadeOut->setBounds (180, 232, 120, 30);

        for (int i = 0; i < buttons.size(); ++i)
            buttons[i]->setBounds (40 + i * 104, 330, 96, 30);

        paused.setBounds (600, 320, 52, 52);
        playing.setBounds (670, 320, 52, 52);
        disabledPlay.setBounds (740, 320, 52, 52);
    }

    void paint (juce::Graphics& g) override
    {
        g.setTiledImageFill (evenset::getBackgroundTexture(), 0, 0, 1.0f);
        g.fillAll();

        const auto logo = evenset::getLogoImage();
        g.drawImage (logo, juce::Rectangle<float> (16.0f, 14.0f, 44.0f, 44.0f), juce::RectanglePlacement::centred);

        const auto dark = evenset::getSkin() == 2;
        g.setFont (evenset::makeAppFont (28.0f));
        g.setColour (juce::Colours::white.withAlpha (dark ? 0.08f : 0.45f));
        g.drawText ("EVENSET!", 74, 15, 220, 30, juce::Justification::bottomLeft);
        g.setColour (juce::Colours::black.withAlpha (dark ? 0.7f : 0.25f));
        g.drawText ("EVENSET!", 74, 13, 220, 30, juce::Justification::bottomLeft);
        g.setColour (palette::targetText);
        g.drawText ("EVENSET!", 74, 14, 220, 30, juce::Justification::bottomLeft);

        evenset::drawRaisedCard (g, { 20.0f, 80.0f, 560.0f, 200.0f }, 12.0f);
        evenset::drawInsetPanel (g, { 600.0f, 80.0f, 560.0f, 200.0f }, 10.0f);
        evenset::drawRaisedCard (g, { 20.0f, 300.0f, 1140.0f, 90.0f }, 12.0f);
        evenset::drawInsetPanel (g, { 20.0f, 410.0f, 540.0f, 350.0f }, 10.0f);
        evenset::drawRaisedCard (g, { 600.0f, 410.0f, 560.0f, 350.0f }, 12.0f);

        // Readouts in the app font over the inset panel, in the text roles.
        const std::pair<juce::String, juce::Colour> lines[] = {
            { "BEFORE  " + evenset::formatDb (-17.26f, 1) + " LUFS  " + evenset::formatSignedDb (3.84f, 1) + " dB",
              palette::text },
            { "1:02:03.4  " + evenset::formatTime (3723.4, false) + "  " + evenset::formatTimeTenths (59.95, false),
              palette::textDim },
            { juce::String::fromUTF8 ("Peaks over the ceiling \xc2\xb7 \xe2\x9c\x93 \xc2\xbd \xc2\xbc \xc2\xbfSe\xc3\xb1or?"),
              palette::red },
            { juce::String::fromUTF8 ("Saved: set (Leveled).wav \xe2\x80\x94 done"), palette::green },
            { "Track level " + evenset::formatDb (-9.0f, 0) + " / " + evenset::formatSignedDb (-6.0f, 0), palette::accent },
        };

        for (int i = 0; i < (int) std::size (lines); ++i)
        {
            g.setFont (evenset::makeAppFont (i == 0 ? 18.0f : 14.0f));
            g.setColour (lines[i].second);
            g.drawText (lines[i].first, 620, 96 + i * 34, 520, 28, juce::Justification::centredLeft);
        }

        g.setFont (evenset::makeAppFont (12.0f));
        g.setColour (palette::rulerText);
        g.drawText (evenset::getSkinName (evenset::getSkin()), 40, 430, 300, 20, juce::Justification::centredLeft);

        // The tile at full size and the grain magnified, inside the lower panels.
        g.drawImage (evenset::getBackgroundTexture(), 40, 460, 280, 280, 0, 0, 280, 280);
        g.drawImage (evenset::getGrainTexture(), 340, 460, 200, 200, 0, 0, 50, 50);
        g.drawImage (logo, juce::Rectangle<float> (620.0f, 430.0f, 300.0f, 300.0f), juce::RectanglePlacement::centred);
    }

    juce::OwnedArray<Knob> knobs;
    std::unique_ptr<MiniKnob> fadeIn, fadeOut;
    juce::OwnedArray<juce::TextButton> buttons;
    PlayButton paused, playing, disabledPlay;
};

void expectWritten (const juce::Image& image, const juce::File& file)
{
    ASSERT_TRUE (evenset::testing::writePng (image, file)) << file.getFullPathName();
    const auto back = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (back.isValid()) << file.getFullPathName();
    EXPECT_EQ (back.getBounds(), image.getBounds());
}

TEST (LookGallery, RendersEveryComponentInEachSkin)
{
    const auto folder = evenset::testing::renderedImagesFolder();
    const char* names[] = { "light", "medium", "dark" };

    evenset::setSkin (1);
    EvensetLookAndFeel lnf;
    Sheet sheet;
    sheet.setLookAndFeel (&lnf);

    BusyOverlay overlay;
    overlay.setLookAndFeel (&lnf);
    overlay.setSize (1148, 464);
    overlay.show ("Measuring the set", "Friday night (live).flac   44.1 kHz   24 bit   2:14:07");
    // The estimate shows only after a second.
    std::this_thread::sleep_for (std::chrono::milliseconds (1100));
    overlay.setProgress (0.42);

    for (int skin : { 0, 1, 2 })
    {
        evenset::setSkin (skin);
        lnf.applySkinColours();
        sheet.sendLookAndFeelChange();
        overlay.sendLookAndFeelChange();

        auto image = evenset::testing::renderComponent (sheet, palette::background);
        expectWritten (image, folder.getChildFile (juce::String ("look-") + names[skin] + ".png"));

        {
            juce::Graphics g (image);
            g.setOrigin (16, 76);
            overlay.paintEntireComponent (g, false);
        }
        expectWritten (image, folder.getChildFile (juce::String ("overlay-") + names[skin] + ".png"));

        expectWritten (evenset::getBackgroundTexture(), folder.getChildFile (juce::String ("tile-") + names[skin] + ".png"));
        expectWritten (evenset::getLogoImage(), folder.getChildFile (juce::String ("logo-") + names[skin] + ".png"));
    }

    sheet.setLookAndFeel (nullptr);
    overlay.setLookAndFeel (nullptr);
}
} // namespace
