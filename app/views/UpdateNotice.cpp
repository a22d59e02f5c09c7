/*
 * Shows a strip that offers a newer version, with download, release-notes and skip buttons packed
 * from the right and the message painted in the space to their left. The buttons only call the
 * onDownload, onReleaseNotes and onSkip callbacks when these are set, and skip hides the strip
 * first. show stores the version that paint prints, shows or hides the release-notes button and
 * lays the strip out again, because resized places that button only while it is visible.
 */
#include "app/views/UpdateNotice.h"

#include "app/look/AppFont.h"
#include "app/look/Skin.h"
#include "engine/TextLookup.h"

UpdateNotice::UpdateNotice()
{
    skipButton.setButtonText (juce::String::charToString ((juce::juce_wchar) 0x00d7));

    for (auto* button : { &downloadButton, &whatsNewButton, &skipButton })
    {
        button->setWantsKeyboardFocus (false);
        addAndMakeVisible (button);
    }

    downloadButton.onClick = [this]
    {
        if (onDownload)
            onDownload();
    };
    whatsNewButton.onClick = [this]
    {
        if (onReleaseNotes)
            onReleaseNotes();
    };
    skipButton.onClick = [this] { skip(); };

    updateTexts();
}

void UpdateNotice::show (const juce::String& newVersion, bool withReleaseNotes)
{
    version = newVersion;
    whatsNewButton.setVisible (withReleaseNotes);
    setVisible (true);
    // The strip's size may not change when the release-notes button appears or disappears, so
    // layout is run here directly.
    resized();
    repaint();
}

void UpdateNotice::updateTexts()
{
    downloadButton.setButtonText (evenset::tr ("DOWNLOAD"));
    whatsNewButton.setButtonText (evenset::tr ("WHAT'S NEW"));
    skipButton.setTooltip (evenset::tr ("Skip this version"));

    downloadButton.setColour (juce::TextButton::buttonColourId, evenset::palette::accent);
    downloadButton.setColour (juce::TextButton::textColourOffId, evenset::textOnAccent());
    repaint();
}

void UpdateNotice::skip()
{
    setVisible (false);

    if (onSkip)
        onSkip();
}

void UpdateNotice::resized()
{
    // Worked layout for a 400 × 30 strip: w = 392 and h = 24. Skip goes at x 372 and is 24 px
    // wide. Download goes at x 272 and is 96 px wide. The release-notes button goes at x 164 and
    // is 104 px wide, with a 4 px gap between buttons.
    auto w = std::max (getWidth() - 8, 0);
    const auto h = std::max (getHeight() - 6, 0);

    const auto side = std::min (w, h);
    skipButton.setBounds (w - side + 4, 3, side, h);
    w -= side;

    w = std::max (w - 4, 0);
    const auto d = std::min (w, 96);
    w -= d;
    downloadButton.setBounds (w + 4, 3, d, h);

    if (whatsNewButton.isVisible())
    {
        w = std::max (w - 4, 0);
        const auto n = std::min (w, 104);
        whatsNewButton.setBounds (w - n + 4, 3, n, h);
    }
}

juce::Rectangle<int> UpdateNotice::getTextArea() const
{
    // The text ends 8 px before the leftmost visible button; with that button at x 164 it starts
    // at 12 and is 144 px wide.
    const auto e = whatsNewButton.isVisible() ? whatsNewButton.getX() : downloadButton.getX();
    const auto left = std::min (e - 8, 12);
    return { left, 2, e - left - 8, std::max (getHeight() - 4, 0) };
}

void UpdateNotice::paint (juce::Graphics& g)
{
    namespace palette = evenset::palette;

    const juce::Rectangle<float> shape (0.5f, 0.5f, (float) std::max (getWidth() - 1, 0),
                                        (float) std::max (getHeight() - 1, 0));

    g.setColour (palette::card.withAlpha ((juce::uint8) 0xf5));
    g.fillRoundedRectangle (shape, 6.0f);
    g.setColour (palette::accent);
    g.drawRoundedRectangle (shape, 6.0f, 1.2f);

    g.setFont (evenset::makeAppFont (11.0f));
    g.setColour (palette::text);
    // A long message may wrap onto two lines or be squeezed to 0.85 of its width before it is cut.
    g.drawFittedText (evenset::tr ("Evenset %1 is available.", version), getTextArea(),
                      juce::Justification::centredLeft, 2, 0.85f);
}
