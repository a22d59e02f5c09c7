// MainComponent: what the component paints under its children: the background, the
// header with the logo, the title and the loaded recording's line, the drop zone, the
// transport and knob cards and the RESULT panel.
#include "app/MainComponent.h"

#include "app/look/AppFont.h"
#include "app/look/Logo.h"
#include "app/look/Painters.h"
#include "app/look/Skin.h"
#include "app/look/Textures.h"
#include "app/look/ValueFormatting.h"
#include "engine/TextLookup.h"

namespace palette = evenset::palette;

namespace
{
// How far a raised card's drop shadow reaches beyond the card.
constexpr int cardShadowMargin = 24;

// Built once with fromUTF8 so its bytes are read as UTF-8. The two spaces on each side keep the
// parts of the details line apart.
const juce::String dotSeparator = juce::String::fromUTF8 ("  \xc2\xb7  ");

void drawLine (juce::Graphics& g, const juce::String& text, float fontHeight, juce::Colour colour,
               juce::Rectangle<int> box, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (evenset::makeAppFont (fontHeight));
    // The last argument lets drawText end text that is too wide for the box with an ellipsis, so a
    // long name never spills into the next box.
    g.drawText (text, box.toFloat(), justification, true);
}

double secondsOf (int64_t samples, const evenset::Analysis& analysis)
{
    // A zero sample rate gives 0 s rather than a division by zero. For example, 441000 samples at
    // 44100 Hz give 10 s.
    return analysis.sampleRate > 0.0 ? (double) samples / analysis.sampleRate : 0.0;
}

// The second line under the file name: length, source, export format and cut part.
juce::String fileDetails (const evenset::Analysis& analysis, evenset::OutputFormat outputFormat)
{
    auto details = evenset::formatTime (secondsOf (analysis.length, analysis), false) + dotSeparator
                   + analysis.describe();

    // The export target is added when the source is MP3 or a format other than asOriginalFormat is
    // chosen. It shows the spec that resolveOutputSpec returns for this analysis and format.
    if (analysis.formatName.containsIgnoreCase ("MP3") || outputFormat != evenset::asOriginalFormat)
        details << juce::String::fromUTF8 ("  \xe2\x86\x92  ")
                << evenset::tr ("exported as %1", evenset::resolveOutputSpec (analysis, outputFormat).describe());

    // This is the negation of coversWholeFile in the opening code: a part that starts after 0 or
    // ends before fileLength gets its bounds in seconds from the file's start. For example, start
    // 441000 and length 882000 at 44100 Hz read as 10 s to 30 s.
    if (analysis.start > 0 || analysis.length < analysis.fileLength)
        details << dotSeparator
                << evenset::tr ("cut %1 to %2", evenset::formatTime (secondsOf (analysis.start, analysis), true),
                                evenset::formatTime (secondsOf (analysis.start + analysis.length, analysis), true));
    return details;
}

void paintDropZone (juce::Graphics& g, juce::Rectangle<float> zone, bool dragHover, const juce::String& message)
{
    // The inset well goes down first, so the hover tint and the dashed outline lie on top of it.
    evenset::drawInsetPanel (g, zone, 10.0f);

    if (dragHover)
    {
        g.setColour (palette::accent.withAlpha (0.08f));
        g.fillRoundedRectangle (zone, 10.0f);
    }

    juce::Path outline;
    // The outline is inset 1 px on each side so the 1.5 px stroke stays inside the zone. The max
    // with 0 keeps a zone narrower than 2 px from giving a negative size.
    outline.addRoundedRectangle (zone.getX() + 1.0f, zone.getY() + 1.0f, std::max (zone.getWidth() - 2.0f, 0.0f),
                                 std::max (zone.getHeight() - 2.0f, 0.0f), 10.0f);
    juce::Path dashed;
    const float dashes[] = { 8.0f, 6.0f };
    // createDashedStroke turns the outline into a filled shape of 8 px dashes and 6 px gaps, which
    // is why it is filled rather than stroked.
    juce::PathStrokeType (1.5f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (dragHover ? palette::accent : palette::textDim.withAlpha (0.45f));
    g.fillPath (dashed);

    // Uneven bars in, even bars out.
    const float x1 = zone.getX() + (zone.getWidth() - 220.0f) / 2.0f;
    // The drawing is 220 by 70 px. It is centred across the zone and raised 86 px above the
    // vertical centre to leave room for the text block below.
    const float y1 = zone.getY() + (zone.getHeight() - 70.0f) / 2.0f - 86.0f;
    // These are the left bars' heights as fractions of 64 px. The left bars are bottom-aligned at
    // y1 + 70, and the right bars are all 48 px tall from y1 + 22, so both groups share one
    // baseline.
    const float heights[] = { 0.55f, 0.95f, 0.40f, 0.80f, 0.60f };

    for (int i = 0; i < 5; ++i)
    {
        // For example, i = 1 gives 60.8 px, with its top at y1 + 9.2. The bars are 10 px wide on a
        // 16 px pitch, so the left group spans x1 to x1 + 74 and the right group x1 + 146 to x1 +
        // 220.
        const float height = 64.0f * heights[i];
        g.setColour (palette::originalBlue);
        g.fillRoundedRectangle (x1 + 16.0f * (float) i, y1 + 70.0f - height, 10.0f, height, 2.0f);
        g.setColour (palette::accent);
        g.fillRoundedRectangle (x1 + 146.0f + 16.0f * (float) i, y1 + 22.0f, 10.0f, 48.0f, 2.0f);
    }

    juce::Path arrow;
    // The arrow runs from 92 to 128 px at mid-height, inside the 74 to 146 px gap between the
    // groups. It has a 3 px line, a 12 px wide head and a 10 px long head.
    arrow.addArrow ({ x1 + 92.0f, y1 + 42.0f, x1 + 128.0f, y1 + 42.0f }, 3.0f, 12.0f, 10.0f);
    g.setColour (palette::textDim);
    g.fillPath (arrow);

    // The text block is 140 px tall, 40 px narrower than the zone and shifted 30 px below its
    // centre. The rows taken below add up to 34 + 22 + 14 + 20 + 20 + 26 = 136 px, so all of them
    // fit.
    auto text = zone.withSizeKeepingCentre (zone.getWidth() - 40.0f, 140.0f).translated (0.0f, 30.0f).toNearestInt();
    drawLine (g, evenset::tr ("DROP A DJ SET HERE"), 26.0f, palette::text, text.removeFromTop (34),
              juce::Justification::centred);
    drawLine (g, evenset::tr ("WAV, AIFF, FLAC or MP3  \xc2\xb7  or click to choose a file"), 13.0f, palette::textDim,
              text.removeFromTop (22), juce::Justification::centred);
    text.removeFromTop (14);

    // An alpha of 191 out of 255 is about three quarters.
    const auto helpColour = palette::text.withAlpha ((juce::uint8) 191);
    drawLine (g,
              evenset::tr ("Evenset rides the volume through your recording, so every track plays at the same level. "
                           "Breakdowns stay breakdowns."),
              14.0f, helpColour, text.removeFromTop (20), juce::Justification::centred);
    drawLine (g,
              evenset::tr ("You get a new file in exactly the same format as the original: sample rate, bit depth, "
                           "everything."),
              14.0f, helpColour, text.removeFromTop (20), juce::Justification::centred);

    // This is the line the opening code leaves in message, for example for an unsupported file, a
    // changed or unreadable file or a failed measurement. It is only drawn when it is not empty.
    if (message.isNotEmpty())
        drawLine (g, message, 14.0f, palette::red, text.removeFromTop (26), juce::Justification::centred);
}
} // namespace

// The opaque base is built from a tiled texture, a vertical white-to-black gradient and the three
// raised cards. Taking the bounds as an argument lets it be made for a size other than the
// component's present one. Both sides are clamped to at least 1 px, so empty bounds still give an
// image to draw into.
juce::Image MainComponent::paintBackdropBase (juce::Rectangle<int> bounds)
{
    const int W = bounds.getWidth();
    const int H = bounds.getHeight();
    const int skin = evenset::getSkin();

    juce::Image base (juce::Image::RGB, std::max (W, 1), std::max (H, 1), false);
    juce::Graphics g (base);

    g.setTiledImageFill (evenset::getBackgroundTexture(), 0, 0, 1.0f);
    g.fillAll();
    // The top and bottom alphas depend on the skin. The dark skin gets 0.03 at the top and 0.22 at
    // the bottom, the light skin 0.12 and 0.06, and any other skin 0.12 and 0.22.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (skin == evenset::darkSkin ? 0.03f : 0.12f), (float) W / 2.0f,
                                             0.0f, juce::Colours::black.withAlpha (skin == evenset::lightSkin ? 0.06f : 0.22f),
                                             (float) W / 2.0f, (float) H, false));
    g.fillAll();

    evenset::drawRaisedCard (g, transportAreaOf (bounds).toFloat(), 8.0f);
    evenset::drawRaisedCard (g, knobCardAreaOf (bounds).toFloat(), 8.0f);
    evenset::drawRaisedCard (g, resultAreaOf (bounds).toFloat(), 8.0f);
    return base;
}

const juce::Image& MainComponent::getBackdrop()
{
    const int W = getWidth();
    const int H = getHeight();
    const int skin = evenset::getSkin();

    // The cache holds while the size and the skin are unchanged. A resize or a skin switch
    // rebuilds it, header included.
    if (backdrop.isValid() && backdrop.getWidth() == W && backdrop.getHeight() == H && backdropSkin == skin)
        return backdrop;

    backdropSkin = skin;
    // Cleared first, so an image of another size or skin is never kept when the opening image does
    // not fit.
    backdrop = {};
    if (openingBackdrop.valid())
    {
        auto opening = openingBackdrop.get();
        // The opening image is used only when its width, height and skin all match. Otherwise the
        // base is painted here, on the message thread.
        if (opening.getWidth() == W && opening.getHeight() == H && skin == openingSkin)
            backdrop = opening;
    }
    if (! backdrop.isValid())
        backdrop = paintBackdropBase (getLocalBounds());

    // Header: logo, title and by-line (the cards lie below them).
    juce::Graphics g (backdrop);
    auto column = getHeaderArea().reduced (0, 14);
    if (const auto logo = evenset::getLogoImage(); logo.isValid())
        g.drawImage (logo, column.removeFromLeft (44).toFloat(), juce::RectanglePlacement::centred);
    // The title column starts 58 px in with a logo (44 + 14) and 14 px in without one. paint's
    // hard-coded x0 of 74 or 30 must stay in step with this.
    column.removeFromLeft (14);

    const int x0 = column.getX();
    const auto title = juce::String ("EVENSET!");
    // The title is drawn three times: a highlight 1 px lower, a shadow 1 px higher, then the text
    // itself at y 14. The highlight and shadow alphas follow the skin.
    drawLine (g, title, 28.0f, juce::Colours::white.withAlpha (skin == evenset::darkSkin ? 0.08f : 0.45f), { x0, 15, 220, 30 },
              juce::Justification::bottomLeft);
    drawLine (g, title, 28.0f, juce::Colours::black.withAlpha (skin == evenset::darkSkin ? 0.7f : 0.25f), { x0, 13, 220, 30 },
              juce::Justification::bottomLeft);
    drawLine (g, title, 28.0f, palette::targetText, { x0, 14, 220, 30 }, juce::Justification::bottomLeft);
    drawLine (g, "by CORVATINE", 11.0f, palette::accentDeep, { x0, 44, 220, 14 }, juce::Justification::centredLeft);
    return backdrop;
}

void MainComponent::paint (juce::Graphics& g)
{
    const int W = getWidth();

    // The full backdrop is copied first. The later parts only draw where clipRegionIntersects
    // finds the repaint reaching, so a partial repaint such as repaint (getBottomArea()) after a
    // plan skips the rest.
    g.drawImageAt (getBackdrop(), 0, 0);

    // The loaded recording's line in the header, right of the title column. Each part
    // below is painted only where the repaint reaches.
    const bool hasLogo = evenset::getLogoImage().isValid();
    const int x0 = hasLogo ? 74 : 30;
    if (currentAnalysis != nullptr && g.clipRegionIntersects (getHeaderArea()))
    {
        // The line starts right after the 220 px title box and leaves 220 px at the right. For
        // example, W = 1200 with a logo gives a width of 1200 - 32 - 58 - 440 = 670 px, ending at
        // x = 964.
        auto line = juce::Rectangle<int> (x0 + 220, 14, std::max (0, W - 32 - (x0 - 16) - 220 - 220), 44);
        drawLine (g, currentAnalysis->file.getFileName(), 16.0f, palette::targetText, line.removeFromTop (24),
                  juce::Justification::bottomRight);
        drawLine (g, fileDetails (*currentAnalysis, outputFormat), 11.0f, palette::rulerText, line,
                  juce::Justification::centredRight);
    }

    // While a recording is measured with none loaded, the drop zone gives way to the empty well
    // painted near the end.
    if (currentAnalysis == nullptr && state != State::measuring && g.clipRegionIntersects (getMainArea()))
        paintDropZone (g, getMainArea().toFloat(), dragHover, message);

    // Transport card: play position, total, and the saved line.
    if (g.clipRegionIntersects (getTransportArea()))
    {
        const auto* analysis = currentAnalysis.get();
        const double total = analysis != nullptr ? secondsOf (analysis->length, *analysis) : 0.0;
        // Hours are shown once the total reaches 3600 s. The same flag formats both the position
        // and the total, so the two read alike.
        const bool hours = analysis != nullptr && analysis->sampleRate > 0.0 && total >= 3600.0;
        const double position = analysis != nullptr ? player->transport.getCurrentPosition() : 0.0;

        drawLine (g, evenset::formatTime (position, hours), 20.0f, analysis != nullptr ? palette::text : palette::textDim,
                  getPlayPositionArea(), juce::Justification::centredLeft);
        drawLine (g, "/ " + evenset::formatTime (total, hours), 13.0f, palette::textDim, getTotalTimeArea(),
                  juce::Justification::centredLeft);

        // The saved line goes with SHOW IN FOLDER, which updateControls shows while the
        // exported file is there: paint never looks at the disk.
        const auto savedLine = getSavedLineArea();
        // The visibility of revealButton stands in for whether the exported file exists.
        if (revealButton.isVisible() && g.clipRegionIntersects (savedLine))
        {
            g.setColour (palette::green);
            g.setFont (evenset::makeAppFont (12.0f));
            // drawFittedText may use up to two lines, so a long exported name can wrap instead of
            // being cut.
            g.drawFittedText (evenset::tr ("\xe2\x9c\x93 Saved %1", exportedFile.getFileName()), savedLine,
                              juce::Justification::centredRight, 2);
        }
    }

    // The knob card's two column captions.
    const auto firstRide = rideStyleButtons[0].getBounds();
    // The captions sit 22 px above the first ride button and the fade-in knob, in 16 px boxes.
    // They are drawn whatever the clip.
    drawLine (g, evenset::tr ("RIDE"), 11.0f, palette::textDim,
              { firstRide.getX(), firstRide.getY() - 22, firstRide.getWidth(), 16 }, juce::Justification::centred);
    const auto fadeIn = fadeInKnob.getBounds();
    drawLine (g, evenset::tr ("FADES"), 11.0f, palette::textDim,
              { fadeIn.getX(), fadeIn.getY() - 22, fadeIn.getWidth(), 16 }, juce::Justification::centredLeft);

    if (g.clipRegionIntersects (getResultArea()))
        paintResult (g, getResultArea());

    // The first measurement of a recording: an empty well under the busy overlay.
    if ((state == State::measuring || state == State::exporting) && currentAnalysis == nullptr
        && g.clipRegionIntersects (getMainArea()))
        evenset::drawInsetPanel (g, getMainArea().toFloat(), 10.0f);

    // analysisJob waits on this, in 20 ms steps for up to 2000 ms, before measuring a recording
    // named at launch.
    paintedOnce->signal();
}

void MainComponent::paintResult (juce::Graphics& g, juce::Rectangle<int> area)
{
    // The raised card is part of the backdrop: its place there is copied again.
    const auto card = area.expanded (cardShadowMargin).getIntersection (getLocalBounds());
    g.drawImage (getBackdrop(), card.getX(), card.getY(), card.getWidth(), card.getHeight(), card.getX(), card.getY(),
                 card.getWidth(), card.getHeight());
    auto inner = area.reduced (16, 12);

    // The columns are 112 px for captions, 104 px for BEFORE and 104 px for AFTER. The rows below
    // use 110 px for the after value.
    auto header = inner.removeFromTop (18);
    drawLine (g, evenset::tr ("RESULT"), 11.0f, palette::textDim, header.removeFromLeft (112), juce::Justification::centredLeft);
    drawLine (g, evenset::tr ("BEFORE"), 11.0f, palette::originalBlue, header.removeFromLeft (104),
              juce::Justification::centredLeft);
    drawLine (g, evenset::tr ("AFTER"), 11.0f, palette::accent, header.removeFromLeft (104), juce::Justification::centredLeft);
    inner.removeFromTop (6);

    if (plan == nullptr)
    {
        // Between a measurement and its first plan a set is open and its figures are on
        // their way: the panel stays empty.
        const auto waiting = state == State::measuring ? evenset::tr ("Measuring...")
                             : currentAnalysis == nullptr ? evenset::tr ("Open a set to see what Evenset does.")
                                                          : juce::String();
        // The text is "Measuring..." while measuring and a prompt when nothing is loaded. It is
        // empty for a loaded set that still awaits its plan.
        drawLine (g, waiting, 13.0f, palette::textDim, inner.removeFromTop (24), juce::Justification::centredLeft);
        return;
    }

    // inner is captured by reference, so each call takes the next 22 px row and the rows stack
    // downward.
    const auto row = [&g, &inner] (const juce::String& caption, const juce::String& before, const juce::String& after,
                                   juce::Colour afterColour)
    {
        auto r = inner.removeFromTop (22);
        drawLine (g, caption, 11.0f, palette::textDim, r.removeFromLeft (112), juce::Justification::centredLeft);
        drawLine (g, before, 14.0f, palette::text, r.removeFromLeft (104), juce::Justification::centredLeft);
        drawLine (g, after, 14.0f, afterColour, r.removeFromLeft (110), juce::Justification::centredLeft);
    };

    // One decimal place: a spread of 4.26 shows as 4.3 dB.
    row (evenset::tr ("TRACKS DIFFER"), juce::String (plan->spreadBefore, 1) + " dB", juce::String (plan->spreadAfter, 1) + " dB",
         palette::text);
    row (evenset::tr ("LOUDNESS"), evenset::formatDb (plan->loudnessBefore, 1) + " LUFS",
         evenset::formatDb (plan->loudnessAfter, 1) + " LUFS", palette::text);
    row (evenset::tr ("TRUE PEAK"), evenset::formatSignedDb (plan->truePeakBefore, 1) + " dBTP",
         evenset::formatSignedDb (plan->truePeakAfter, 1) + " dBTP", palette::text);

    inner.removeFromTop (6);
    auto last = inner.removeFromTop (18);
    // maxCutDb is negated before formatting, so a cut stored as a positive 5.0 prints as a
    // negative value beside the boost.
    drawLine (g,
              evenset::tr ("RIDE %1 / %2 dB", evenset::formatSignedDb (plan->maxBoostDb, 1),
                           evenset::formatSignedDb (-plan->maxCutDb, 1)),
              11.0f, palette::textDim, last.removeFromLeft (132), juce::Justification::centredLeft);

    const auto limiter = plan->limiterMaxDb;
    const auto amount = juce::String (limiter, 1);
    juce::String limiterText;

    // Below 0.05 dB the limiter counts as idle, since the one-decimal amount would read 0.0. Above
    // 3 dB the text adds the advice to lower the target and turns red. For example, 3.4 shows "up
    // to 3.4 dB" with that advice.
    if (limiter < 0.05f)
        limiterText = evenset::tr ("LIMITER idle");
    else if (limiter > 3.0f)
        limiterText = evenset::tr ("LIMITER up to %1 dB  \xc2\xb7  lower the target", amount);
    else
        limiterText = evenset::tr ("LIMITER up to %1 dB", amount);

    drawLine (g, limiterText, 11.0f, limiter > 3.0f ? palette::red : palette::textDim, last,
              juce::Justification::centredLeft);
}
