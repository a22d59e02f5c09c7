// Renders every piece of the look in each skin and both languages into PNG files beside
// the test programs (build/tests/rendered/), to be looked at: the background tiles and
// the logo, raised cards and inset panels, text in the app font, text buttons and the
// play button in their states, the knobs at the sizes the main window gives them, the
// busy overlay, the output meter over the ceiling and with its hold, the update
// notice, and the framework's own widgets (the audio output selector, combo box, list,
// toggles, popup menu, tooltip and alert) as the look-and-feel colours them.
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
#include "app/views/OutputMeter.h"
#include "app/views/PlayButton.h"
#include "app/UpdateOffer.h"
#include "app/views/UpdateNotice.h"
#include "engine/Player.h"
#include "engine/TextLookup.h"
#include "support/ComponentRendering.h"
#include "support/HandClock.h"
#include "support/MessagePump.h"
#include "support/PlayerDriver.h"
#include "support/PixelProbes.h"
#include "support/SetRecording.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>


namespace
{
using evenset::testing::expectColourAt;
using evenset::testing::expectPixelsNear;
namespace palette = evenset::palette;
using evenset::tr;

const char* const skinNames[] = { "light", "medium", "dark" };

// "light", "light-es", ...: the skin, and the language when it is Spanish.
juce::String imageName (const char* what, int skin, int language)
{
    return juce::String (what) + "-" + skinNames[skin] + (language == 1 ? "-es" : "") + ".png";
}

void expectWritten (const juce::Image& image, const juce::String& name)
{
    const auto file = evenset::testing::renderedImagesFolder().getChildFile (name);
    ASSERT_TRUE (evenset::testing::writePng (image, file)) << file.getFullPathName();
    const auto back = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (back.isValid()) << file.getFullPathName();
    EXPECT_EQ (back.getBounds(), image.getBounds());
}

// Makes the look-and-feel the framework's default for the test, as the main component
// does, so that windows the framework opens (menus, tooltips, alerts) use it too.
struct DefaultLookAndFeel
{
    explicit DefaultLookAndFeel (juce::LookAndFeel& lnf) { juce::LookAndFeel::setDefaultLookAndFeel (&lnf); }
    ~DefaultLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
};

// Sets the skin and re-applies the look-and-feel's colours, as the skin menu does.
void applySkin (int skin, EvensetLookAndFeel& lnf, std::initializer_list<juce::Component*> components)
{
    evenset::setSkin (skin);
    lnf.applySkinColours();

    for (auto* c : components)
        c->sendLookAndFeelChange();
}

// A window-sized sheet holding one of each control over the skin's background, at the
// sizes the main window gives them at 1180 x 780 (and a knob at the narrowest window),
// with the buttons in each of their states. Captions are translated when it is made.
class Sheet : public juce::Component
{
public:
    Sheet()
    {
        const auto lufs = [] (double v) { return evenset::formatDb ((float) v, 1) + " LUFS"; };
        const auto fade = [] (double v)
        { return v < 0.5 ? tr ("OFF") : tr ("%1 s", juce::String (juce::roundToInt (v))); };

        knobs.add (new Knob ("TARGET", -24.0, -6.0, 0.1, -14.0, lufs));
        knobs.add (new Knob ("AMOUNT", 0.0, 100.0, 1.0, 100.0,
                             [] (double v) { return juce::String (juce::roundToInt (v)) + " %"; }));
        knobs.add (new Knob ("RANGE", 1.0, 12.0, 0.5, 6.0, [] (double v)
                             { return juce::String::charToString ((juce::juce_wchar) 0x00b1) + juce::String (v, 1) + " dB"; }));
        knobs.add (new Knob ("LIMIT", 0.0, 6.0, 0.1, 1.0, [] (double v)
                             { return v < 0.05 ? tr ("OFF") : tr ("max %1 dB", juce::String (v, 1)); }));
        knobs.add (new Knob ("CEILING", -3.0, 0.0, 0.1, -0.1,
                             [] (double v) { return evenset::formatDb ((float) v, 1) + " dBTP"; }));
        knobs.add (new Knob ("TARGET", -24.0, -6.0, 0.1, -9.0, lufs));
        knobs.add (new Knob ("AMOUNT", 0.0, 100.0, 1.0, 40.0,
                             [] (double v) { return juce::String (juce::roundToInt (v)) + " %"; }));
        knobs[1]->slider.setValue (62.0, juce::dontSendNotification);
        knobs[3]->slider.setValue (0.0, juce::dontSendNotification);
        knobs[5]->setEnabled (false);

        fadeIn = std::make_unique<MiniKnob> ("IN", 0.0, 60.0, 1.0, 0.0, fade);
        fadeOut = std::make_unique<MiniKnob> ("OUT", 0.0, 60.0, 1.0, 0.0, fade);
        fadeOut->slider.setValue (15.0, juce::dontSendNotification);

        // Each text button in each state: normal, hovered, pressed, toggled on, disabled.
        for (auto* text : { "OPEN SET", "SETTINGS", "SMOOTH", "NORMAL", "EXPORT" })
            buttons.add (new juce::TextButton (tr (text)));

        buttons[3]->setToggleState (true, juce::dontSendNotification);
        buttons[4]->setEnabled (false);
        auto_.setButtonText (tr ("AUTO"));
        auto_.setToggleState (true, juce::dontSendNotification);

        playing.isPlaying = true;
        disabledPlay.setEnabled (false);

        for (auto* k : knobs)
            addAndMakeVisible (k);
        for (auto* b : buttons)
            addAndMakeVisible (b);
        for (auto* c : std::initializer_list<juce::Component*> { fadeIn.get(), fadeOut.get(), &auto_, &paused, &playing,
                                                                  &hovered, &pressed, &disabledPlay })
            addAndMakeVisible (c);

        setSize (1180, 780);

        // Last: becoming visible sets a button's state from the mouse.
        buttons[1]->setState (juce::Button::buttonOver);
        buttons[2]->setState (juce::Button::buttonDown);
        hovered.setState (juce::Button::buttonOver);
        pressed.setState (juce::Button::buttonDown);
    }

    void resized() override
    {
        // The knob row: TARGET 94 x 104 over AUTO, the others 94 x 126; then a knob as
        // narrow as the narrowest window makes it (66) and a disabled one.
        knobs[0]->setBounds (40, 96, 94, 104);
        auto_.setBounds (40 + 18, 200, 58, 22);

        for (int i = 1; i < 5; ++i)
            knobs[i]->setBounds (40 + i * 107, 96, 94, 126);

        knobs[5]->setBounds (40 + 5 * 107, 96, 94, 126);
        knobs[6]->setBounds (40 + 6 * 107, 96, 66, 126);

        // The fades column: IN and OUT 96 x 44, 8 px apart.
        fadeIn->setBounds (820, 118, 96, 44);
        fadeOut->setBounds (820, 170, 96, 44);

        for (int i = 0; i < buttons.size(); ++i)
            buttons[i]->setBounds (40 + i * 110, 318, 104, 26);

        paused.setBounds (620, 310, 44, 44);
        playing.setBounds (680, 310, 44, 44);
        hovered.setBounds (740, 310, 44, 44);
        pressed.setBounds (800, 310, 44, 44);
        disabledPlay.setBounds (860, 310, 44, 44);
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

        evenset::drawRaisedCard (g, { 20.0f, 80.0f, 920.0f, 160.0f }, 8.0f);
        evenset::drawRaisedCard (g, { 20.0f, 290.0f, 920.0f, 90.0f }, 8.0f);
        evenset::drawInsetPanel (g, { 960.0f, 80.0f, 200.0f, 300.0f }, 10.0f);
        evenset::drawInsetPanel (g, { 20.0f, 410.0f, 540.0f, 350.0f }, 10.0f);
        evenset::drawRaisedCard (g, { 600.0f, 410.0f, 560.0f, 350.0f }, 12.0f);

        g.setFont (evenset::makeAppFont (11.0f));
        g.setColour (palette::textDim);
        g.drawText (tr ("FADES"), 820, 96, 96, 16, juce::Justification::centredLeft);

        // State names under the buttons.
        g.setFont (evenset::makeAppFont (9.0f));
        const char* states[] = { "normal", "hover", "pressed", "on", "disabled" };
        for (int i = 0; i < 5; ++i)
            g.drawText (states[i], 40 + i * 110, 350, 104, 14, juce::Justification::centred);
        const char* playStates[] = { "paused", "playing", "hover", "pressed", "disabled" };
        for (int i = 0; i < 5; ++i)
            g.drawText (playStates[i], 612 + i * 60, 358, 60, 14, juce::Justification::centred);

        // Readouts in the app font over the inset panel, in the text roles.
        const std::pair<juce::String, juce::Colour> lines[] = {
            { tr ("BEFORE") + "  " + evenset::formatDb (-17.26f, 1) + " LUFS  " + evenset::formatSignedDb (3.84f, 1) + " dB",
              palette::text },
            { "1:02:03.4  " + evenset::formatTime (3723.4, false) + "  " + evenset::formatTimeTenths (59.95, false),
              palette::textDim },
            { juce::String::fromUTF8 ("\xc2\xb7 \xe2\x9c\x93 \xc2\xbd \xc2\xbc \xc2\xbfSe\xc3\xb1or?"), palette::red },
            { juce::String::fromUTF8 ("\xe2\x9c\x93 set (Leveled).wav"), palette::green },
            { tr ("max %1 dB", "1.0") + " / " + evenset::formatSignedDb (-6.0f, 0), palette::accent },
        };

        for (int i = 0; i < (int) std::size (lines); ++i)
        {
            g.setFont (evenset::makeAppFont (i == 0 ? 15.0f : 13.0f));
            g.setColour (lines[i].second);
            g.drawText (lines[i].first, 975, 96 + i * 30, 175, 26, juce::Justification::centredLeft);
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
    juce::TextButton auto_;
    PlayButton paused, playing, hovered, pressed, disabledPlay;
};

// The sheet in the current skin: an inset panel and a raised card in the skin's
// colours, the FADES caption's text, the toggled-on button's fill and the TARGET knob's
// value arc.
void expectSheetPainted (const juce::Image& image, Sheet& sheet, const juce::String& what)
{
    expectColourAt (image, 1100, 360, palette::panel, 4, what + ": inset panel");
    expectColourAt (image, 900, 232, palette::card, 4, what + ": raised card");
    expectPixelsNear (image, { 820, 96, 96, 16 }, palette::textDim, 40, 15, what + ": FADES caption");
    const auto on = sheet.buttons[3]->getBounds();
    expectColourAt (image, on.getX() + 6, on.getCentreY(), palette::accent, 24, what + ": toggled button");
    expectPixelsNear (image, sheet.knobs[0]->getBounds(), palette::accent, 24, 100, what + ": TARGET's arc");
}

// The busy overlay painted at origin over the sheet: its card, the bar filled to 42 %
// in the accent colour and empty beyond, the percentage, and the time left (where the
// overlay painted before its first second has none).
void expectOverlayPainted (const juce::Image& image, BusyOverlay& overlay, juce::Point<int> origin,
                           const juce::Image& withoutEstimate, const juce::String& what)
{
    const auto card = overlay.getCardBounds() + origin;
    const auto textX = card.getX() + 28, textW = card.getWidth() - 56;
    const auto barMiddle = card.getY() + 88 + 7;
    expectColourAt (image, textX + textW / 5, barMiddle, palette::accent, 40, what + ": bar filled");
    EXPECT_GT (evenset::testing::colourDistance (image.getPixelAt (textX + textW * 4 / 5, barMiddle), palette::accent), 60)
        << what << ": bar beyond 42 %";
    expectPixelsNear (image, { textX, card.getY() + 102, 60, 24 }, palette::text, 40, 20, what + ": percentage");
    EXPECT_GE (evenset::testing::pixelsChanged (image, withoutEstimate, { textX + textW - 140, card.getY() + 102, 140, 24 }, 20),
               30)
        << what << ": time left";
}

TEST (LookGallery, RendersEveryControlInEachSkinAndLanguage)
{
    evenset::setSkin (1);
    EvensetLookAndFeel lnf;

    for (int language : { 0, 1 })
    {
        evenset::setLanguage (language);
        Sheet sheet;
        sheet.setLookAndFeel (&lnf);

        BusyOverlay overlay;
        overlay.setLookAndFeel (&lnf);
        overlay.cancelButton.setButtonText (tr ("CANCEL"));
        overlay.setSize (1148, 464);
        // Ten seconds into the job, 42 % done: the estimate shows (after a second).
        double overlayMs = 100000.0;
        overlay.millisecondCounter = [&overlayMs] { return overlayMs; };
        overlay.show (tr ("EXPORTING THE LEVELED SET"), "Friday night (live).flac   44.1 kHz   24 bit   2:14:07");
        overlayMs += 10000.0;
        overlay.setProgress (0.42);

        for (int skin : { 0, 1, 2 })
        {
            applySkin (skin, lnf, { &sheet, &overlay });

            auto image = evenset::testing::renderComponent (sheet, palette::background);
            expectWritten (image, imageName ("look", skin, language));
            expectSheetPainted (image, sheet, imageName ("look", skin, language));

            auto withoutEstimate = image.createCopy();
            {
                juce::Graphics g (image);
                g.setOrigin (16, 72);
                overlay.paintEntireComponent (g, false);
            }
            expectWritten (image, imageName ("overlay", skin, language));
            {
                const juce::ScopedValueSetter<double> early (overlayMs, overlayMs - 9500.0);
                juce::Graphics g (withoutEstimate);
                g.setOrigin (16, 72);
                overlay.paintEntireComponent (g, false);
            }
            expectOverlayPainted (image, overlay, { 16, 72 }, withoutEstimate, imageName ("overlay", skin, language));

            if (language == 0)
            {
                expectWritten (evenset::getBackgroundTexture(), imageName ("tile", skin, 0));
                expectWritten (evenset::getLogoImage(), imageName ("logo", skin, 0));
            }
        }

        sheet.setLookAndFeel (nullptr);
        overlay.setLookAndFeel (nullptr);
    }

    evenset::setLanguage (0);
}

// Feeds the meter the player's levels every 33 ms of the set while it plays from a time,
// as the main component's timer does, with a step of the meter's own timer after each
// (the meter's time moves 33 ms with the sound); for the given seconds, or until a peak
// reaches stopAtDb.
void play (Player& player, evenset::fixtures::DeviceSimulator& device, OutputMeter& meter, double fromSeconds,
           double forSeconds, float stopAtDb = 100.0f)
{
    evenset::fixtures::HandClock clock;
    meter.millisecondCounter = clock.counter();
    player.transport.setPosition (fromSeconds);
    device.playAndWaitForReadAhead();
    player.getLevels();

    const auto ticks = juce::roundToInt (forSeconds / 0.033);

    for (int i = 0; i < ticks; ++i)
    {
        device.render (1455);
        const auto levels = player.getLevels();
        meter.setLevels (levels.peakLeftDb, levels.peakRightDb, levels.momentaryLufs, levels.shortTermLufs);

        // The bars take the levels at the meter's next tick.
        if (meter.isMoving())
        {
            ASSERT_TRUE (clock.tickAfter (OutputMeter::tickMs));
        }

        if (std::max (levels.peakLeftDb, levels.peakRightDb) >= stopAtDb)
            break;
    }

    player.stop();
    meter.millisecondCounter = [] { return juce::Time::getMillisecondCounter(); };
}

// The meter painted at once (its bars keep moving on its timer while messages are
// pumped) in each skin and language, indexed [language * 3 + skin].
std::vector<juce::Image> paintInEverySkinAndLanguage (OutputMeter& meter)
{
    std::vector<juce::Image> images;

    for (int language : { 0, 1 })
    {
        evenset::setLanguage (language);

        for (int skin : { 0, 1, 2 })
        {
            evenset::setSkin (skin);
            images.push_back (meter.createComponentSnapshot (meter.getLocalBounds()));
        }
    }

    evenset::setLanguage (0);
    return images;
}

TEST (LookGallery, RendersTheOutputMeterOverTheCeilingAndWithItsHoldFromARealSet)
{
    const auto& set = evenset::fixtures::setRecording();
    ASSERT_NE (set.plan, nullptr);

    Player player (false);
    evenset::fixtures::DeviceSimulator device (player, 44100.0, 512);
    ASSERT_TRUE (player.load (*set.analysis));

    // The original heard with a ceiling of -3 dBTP, caught as one of the last track's
    // clicks goes over it.
    evenset::PlanSettings lowCeiling;
    lowCeiling.ceilingDb = -3.0f;
    const auto lowPlan = evenset::fixtures::planSetRecording (lowCeiling);
    OutputMeter over;
    over.setSize (168, 464);
    over.setLeveledHeard (false);
    over.setWholeSet (lowPlan->loudnessBefore, lowPlan->truePeakBefore, lowPlan->targetLufs, lowCeiling.ceilingDb);
    player.setPlan (lowPlan);
    player.leveled = false;
    play (player, device, over, evenset::fixtures::setTimes::trackD + 20.0, 8.0, lowCeiling.ceilingDb + 0.5f);

    const auto o = over.getDisplay();
    EXPECT_GT (o.peakDb, lowCeiling.ceilingDb + 0.05f);
    EXPECT_GT (std::max (o.barLeftDb, o.barRightDb), lowCeiling.ceilingDb);
    const auto overImages = paintInEverySkinAndLanguage (over);

    // The leveled set running from the loud track into its breakdown: the bars drop
    // while the holds stay at the last peaks.
    OutputMeter held;
    held.setSize (168, 464);
    held.setWholeSet (set.plan->loudnessAfter, set.plan->truePeakAfter, set.plan->targetLufs, -0.1f);
    player.setPlan (set.plan);
    player.leveled = true;
    play (player, device, held, evenset::fixtures::setTimes::breakdown - 1.0, 1.6);

    const auto h = held.getDisplay();
    EXPECT_GT (h.holdLeftDb, h.barLeftDb + 3.0f);
    const auto heldImages = paintInEverySkinAndLanguage (held);

    juce::Image image (juce::Image::ARGB, 2 * 168 + 3 * 16, 464 + 32, true);

    // Rows of the meter's scale: 0 dB at y = 40, -42 dB at y = 330; the left bar spans
    // x = 34 .. 46 and the right one x = 49 .. 61.
    const auto row = [] (float db) { return 16 + juce::roundToInt (40.0f + 290.0f * -db / 42.0f); };
    const auto overTop = std::max (o.barLeftDb, o.barRightDb);

    for (int language : { 0, 1 })
    {
        for (int skin : { 0, 1, 2 })
        {
            evenset::setSkin (skin);
            {
                juce::Graphics g (image);
                g.setTiledImageFill (evenset::getBackgroundTexture(), 0, 0, 1.0f);
                g.fillAll();
                g.setOpacity (1.0f);
                g.drawImageAt (overImages[(size_t) (language * 3 + skin)], 16, 16);
                g.drawImageAt (heldImages[(size_t) (language * 3 + skin)], 16 + 168 + 16, 16);
            }
            const auto name = imageName ("meter", skin, language);
            expectWritten (image, name);

            // Over the ceiling the bar is red; the held meter's left hold marker sits in the
            // text colour over the empty well, well above its bar.
            expectPixelsNear (image, { 16 + 34, row (overTop) + 1, 27, row (lowCeiling.ceilingDb) - row (overTop) - 1 },
                              palette::red, 10, 3, name + ": bar over the ceiling");
            const auto heldX = 16 + 168 + 16 + 40;
            expectColourAt (image, heldX, row (h.holdLeftDb), palette::text, 10, name + ": hold marker");
            expectColourAt (image, heldX, (row (h.holdLeftDb) + row (h.barLeftDb)) / 2, palette::well, 2,
                            name + ": empty well between the hold and the bar");
        }
    }
}

TEST (LookGallery, RendersTheUpdateNoticeInEachSkinAndLanguage)
{
    evenset::setSkin (0);
    EvensetLookAndFeel lnf;

    evenset::updates::Release withNotes;
    withNotes.version = "1.0.5";
    withNotes.page = "https://example.org/notes";
    // A page that is not https is not opened, and WHAT'S NEW is not offered for it.
    auto withoutNotes = withNotes;
    withoutNotes.page = "http://example.org/notes";

    for (int language : { 0, 1 })
    {
        evenset::setLanguage (language);

        // At its place in the window at 1180 x 780 (518 x 30), without a notes page it opens, with
        // DOWNLOAD hovered, and squeezed to 300 px where the message takes two lines.
        UpdateNotice full, plain, hovered, narrow;
        const std::pair<UpdateNotice*, int> notices[] = { { &full, 518 }, { &plain, 518 }, { &hovered, 518 }, { &narrow, 300 } };

        for (auto [notice, width] : notices)
        {
            notice->setLookAndFeel (&lnf);
            notice->setSize (width, 30);
            evenset::offerRelease (*notice, notice == &plain ? withoutNotes : withNotes);
        }

        hovered.downloadButton.setState (juce::Button::buttonOver);

        for (int skin : { 0, 1, 2 })
        {
            evenset::setSkin (skin);
            lnf.applySkinColours();

            juce::Image image (juce::Image::ARGB, 560, 4 * 42 + 12, true);
            {
                juce::Graphics g (image);
                g.setTiledImageFill (evenset::getBackgroundTexture(), 0, 0, 1.0f);
                g.fillAll();

                for (int i = 0; i < 4; ++i)
                {
                    auto* notice = notices[i].first;
                    notice->updateTexts();
                    notice->sendLookAndFeelChange();
                    juce::Graphics::ScopedSaveState state (g);
                    g.setOrigin (20, 12 + i * 42);
                    notice->paintEntireComponent (g, false);
                }
            }
            const auto name = imageName ("notice", skin, language);
            expectWritten (image, name);

            // Each notice: its message in the text colour, DOWNLOAD filled with the accent
            // colour, lighter under the pointer.
            std::vector<juce::Colour> downloadFills;
            for (int i = 0; i < 4; ++i)
            {
                auto* notice = notices[i].first;
                const juce::Point<int> origin (20, 12 + i * 42);
                expectPixelsNear (image, notice->getTextArea() + origin, palette::text, 40, 40,
                                  name + ": message " + juce::String (i));
                const auto download = notice->downloadButton.getBounds() + origin;
                downloadFills.push_back (image.getPixelAt (download.getX() + 4, download.getCentreY()));
                if (notice != &hovered)
                    expectColourAt (image, download.getX() + 4, download.getCentreY(), palette::accent, 24,
                                    name + ": DOWNLOAD " + juce::String (i));
            }
            EXPECT_GT (downloadFills[2].getPerceivedBrightness(), downloadFills[0].getPerceivedBrightness())
                << name << ": DOWNLOAD under the pointer";
        }

        for (auto [notice, width] : notices)
            notice->setLookAndFeel (nullptr);
    }

    evenset::setLanguage (0);
}

// A list of the output device's channel pairs, as the audio output dialog shows them.
struct ChannelList : juce::ListBoxModel
{
    int getNumRows() override { return 12; }

    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override
    {
        if (selected)
            g.fillAll (list->findColour (juce::TextEditor::highlightColourId));

        g.setColour (list->findColour (juce::ListBox::textColourId));
        g.setFont (evenset::makeAppFont (13.0f));
        g.drawText ("Output " + juce::String (row * 2 + 1) + " + " + juce::String (row * 2 + 2), 8, 0, width - 8, height,
                    juce::Justification::centredLeft);
    }

    juce::ListBox* list = nullptr;
};

// The dialog background with the framework's widgets on it: the audio output selector
// as the settings menu opens it, and a combo box, a list and toggles.
class WidgetSheet : public juce::Component
{
public:
    explicit WidgetSheet (juce::AudioDeviceManager& devices)
        : selector (devices, 0, 0, 2, 2, false, false, true, false)
    {
        for (auto* name : { "Light", "Medium (wood)", "Dark" })
            combo.addItem (tr (name), combo.getNumItems() + 1);
        combo.setSelectedId (2, juce::dontSendNotification);
        disabledCombo.addItem (tr ("Language"), 1);
        disabledCombo.setSelectedId (1, juce::dontSendNotification);
        disabledCombo.setEnabled (false);

        model.list = &list;
        list.setModel (&model);
        list.selectRow (1);

        on.setButtonText (tr ("Check for updates automatically"));
        on.setToggleState (true, juce::dontSendNotification);
        off.setButtonText (tr ("Check for updates now"));
        disabledOn.setButtonText (tr ("Reset the knobs"));
        disabledOn.setToggleState (true, juce::dontSendNotification);
        disabledOn.setEnabled (false);

        for (auto* c : std::initializer_list<juce::Component*> { &selector, &combo, &disabledCombo, &list, &on, &off,
                                                                  &disabledOn })
            addAndMakeVisible (c);

        setSize (1180, 640);
    }

    void resized() override
    {
        selector.setBounds (20, 44, 520, 320);
        combo.setBounds (580, 44, 220, 26);
        disabledCombo.setBounds (820, 44, 220, 26);
        list.setBounds (580, 90, 220, 150);
        on.setBounds (820, 90, 320, 24);
        off.setBounds (820, 120, 320, 24);
        disabledOn.setBounds (820, 150, 320, 24);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (palette::card);
        g.setFont (evenset::makeAppFont (14.0f));
        g.setColour (palette::text);
        g.drawText (tr ("Audio output"), 20, 10, 520, 26, juce::Justification::centredLeft);
    }

    juce::AudioDeviceSelectorComponent selector;
    juce::ComboBox combo, disabledCombo;
    ChannelList model;
    juce::ListBox list;
    juce::ToggleButton on, off, disabledOn;
};

// The framework window of the given kind that is on the desktop now, if any.
juce::Component* findDesktopWindow (const std::function<bool (juce::Component&)>& isIt)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->isShowing() && isIt (*c))
            return c;

    return nullptr;
}

// The settings menu opened for real, its first item chosen with the arrow key.
juce::Image snapshotOfTheSettingsMenu()
{
    juce::PopupMenu skins;
    for (int s = 0; s < 3; ++s)
        skins.addItem (10 + s, evenset::getSkinName (s), true, s == evenset::getSkin());

    juce::PopupMenu menu;
    menu.addSectionHeader ("EVENSET!");
    menu.addItem (1, tr ("Audio output..."));
    menu.addSubMenu (tr ("Skin"), skins);
    menu.addSubMenu (tr ("Language"), juce::PopupMenu());
    menu.addItem (2, tr ("Reset the knobs"), false);
    menu.addSeparator();
    menu.addItem (3, tr ("Check for updates now"));
    menu.addItem (4, tr ("Check for updates automatically"), true, true);

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 200, 100, 1, 1 }));
    juce::Component::SafePointer<juce::Component> window;
    evenset::fixtures::pumpMessagesUntil ([&]
    {
        window = findDesktopWindow ([] (juce::Component& c) { return c.getName() == "menu"; });
        return window != nullptr;
    }, 30000);

    juce::Image image;

    if (window != nullptr)
    {
        window->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        image = window->createComponentSnapshot (window->getLocalBounds(), true);
    }

    juce::PopupMenu::dismissAllActiveMenus();
    evenset::fixtures::pumpPendingMessages();
    return image;
}

TEST (LookGallery, RendersTheFrameworksWidgetsAsTheLookColoursThem)
{
    evenset::setSkin (0);
    EvensetLookAndFeel lnf;
    DefaultLookAndFeel asDefault (lnf);
    juce::AudioDeviceManager devices;

    for (int language : { 0, 1 })
    {
        evenset::setLanguage (language);
        WidgetSheet sheet (devices);

        for (int skin : { 0, 1, 2 })
        {
            applySkin (skin, lnf, { &sheet });
            auto image = evenset::testing::renderComponent (sheet, palette::card);

            const auto menu = snapshotOfTheSettingsMenu();
            EXPECT_TRUE (menu.isValid()) << skin;

            juce::TooltipWindow tooltips (nullptr, 0);
            tooltips.displayTip ({ 600, 600 }, tr ("The output as you hear it. Click to reset the peak."));
            const auto tip = tooltips.createComponentSnapshot (tooltips.getLocalBounds(), true);
            tooltips.hideTip();

            juce::AlertWindow alert (tr ("Updates"), tr ("You have the latest version of Evenset (%1).", "1.0.4"),
                                     juce::MessageBoxIconType::InfoIcon);
            alert.addButton ("OK", 1);
            const auto box = alert.createComponentSnapshot (alert.getLocalBounds(), true);

            {
                juce::Graphics g (image);
                if (menu.isValid())
                    g.drawImageAt (menu, 580, 260);
                g.drawImageAt (tip, 820, 240);
                g.drawImageAt (box, 20, 640 - 20 - box.getHeight());
            }

            const auto name = imageName ("widgets", skin, language);
            expectWritten (image, name);

            // The framework's windows on the skin's card colour: the menu, with its first
            // item highlighted by the arrow key in the accent colour, the tooltip and the
            // alert.
            // (Looked at in the windows' own snapshots: the sheet under them is the card's
            // colour too.)
            const auto halfOf = [] (const juce::Image& i) { return i.getWidth() * i.getHeight() / 2; };
            expectPixelsNear (menu, menu.getBounds(), palette::card, 6, halfOf (menu), name + ": menu background");
            expectPixelsNear (menu, menu.getBounds(), palette::card.overlaidWith (palette::accent.withAlpha ((juce::uint8) 217)),
                              6, 300, name + ": highlighted item");
            expectPixelsNear (tip, tip.getBounds(), palette::card, 6, halfOf (tip), name + ": tooltip");
            expectPixelsNear (box, box.getBounds(), palette::card, 6, halfOf (box), name + ": alert");
        }
    }

    evenset::setLanguage (0);
}
} // namespace
