/*
 * Lets the user choose the part of a recording to keep. Two handles over a waveform mark cutStart
 * and cutEnd, and the rest is darkened. Buttons move the handles to the playhead or to the music
 * found by evenset::findMusic, or hand reset and cut to the owner through onReset and onCut.
 * setCut keeps the handles at least 10 s apart inside the recording, and every button and drag
 * goes through it; setAnalysis alone sets them directly, to the whole recording. The mouse
 * handlers share dragMode: mouseDown chooses a handle, the scrollbar thumb or seeking, mouseDrag
 * acts on it, and mouseUp ends it. Per-column peak and RMS values are cached in columns.
 */
#include "app/views/CutView.h"

#include "app/look/AppFont.h"
#include "app/look/Painters.h"
#include "app/look/Skin.h"
#include "app/look/ValueFormatting.h"
#include "app/look/ViewPainters.h"
#include "engine/LoudnessMeasures.h"
#include "engine/TextLookup.h"

#include <algorithm>
#include <cmath>

namespace palette = evenset::palette;

CutView::CutView()
{
    // No button takes keyboard focus, so a click leaves focus where it was.
    for (auto* button : { &findMusicButton, &setStartButton, &setEndButton, &resetButton, &cutButton })
    {
        addAndMakeVisible (button);
        button->setWantsKeyboardFocus (false);
    }

    findMusicButton.onClick = [this] { findMusic(); };
    setStartButton.onClick = [this] { setStartToPlayhead(); };
    setEndButton.onClick = [this] { setEndToPlayhead(); };
    // The owner's callbacks may be unset, so each is checked before the call.
    resetButton.onClick = [this]
    {
        if (onReset)
            onReset();
    };
    cutButton.onClick = [this]
    {
        if (onCut)
            onCut();
    };

    // RESET stays disabled until the owner enables it through setResetEnabled.
    resetButton.setEnabled (false);
    updateTexts();
}

CutView::~CutView() = default;

void CutView::setAnalysis (std::shared_ptr<const evenset::Analysis> newAnalysis,
                           std::shared_ptr<const WaveformSummary> newSummary)
{
    setRecording (std::move (newAnalysis), std::move (newSummary));
    // A new recording starts with the whole of it selected.
    cutStart = 0.0;
    cutEnd = totalSeconds();
    repaint();
}

void CutView::setCut (double start, double end)
{
    const auto total = totalSeconds();
    // Start goes into 0 .. total - 10, and end into start + 10 .. total. With total 100, setCut
    // (95, 97) gives 90 .. 100. A recording under 10 s gets 0 .. total, since both limits fall to
    // it.
    cutStart = start < 0.0 ? 0.0 : std::min (start, std::max (total - 10.0, 0.0));
    cutEnd = std::clamp (end, std::min (cutStart + 10.0, total), total);
    repaint();
}

void CutView::setStartToPlayhead()
{
    // Capped 10 s before the end, so the left handle never crosses the right one.
    setCut (std::min (playhead, cutEnd - 10.0), cutEnd);
}

void CutView::setEndToPlayhead()
{
    setCut (cutStart, std::max (playhead, cutStart + 10.0));
}

void CutView::setPlayhead (double seconds)
{
    // Moves under 0.1 ms are ignored, which saves repaints for repeated positions.
    if (std::abs (seconds - playhead) < 0.0001)
        return;

    // The old x is taken before movePlayhead changes playhead. When movePlayhead returns false,
    // only the stripes at the old and new x are repainted, from the waveform's top to the ruler's
    // bottom.
    const auto oldX = timeToX (playhead);
    if (! movePlayhead (seconds, dragMode == none))
        repaintPlayheadStripe (oldX, timeToX (playhead), waveformArea.getY(), rulerArea.getBottom());
}

void CutView::setResetEnabled (bool enabled)
{
    resetButton.setEnabled (enabled);
}

void CutView::updateTexts()
{
    // Each text and its tooltip are looked up through evenset::tr.
    const auto set = [] (juce::TextButton& button, const char* text, const char* tooltip)
    {
        button.setButtonText (evenset::tr (text));
        button.setTooltip (evenset::tr (tooltip));
    };
    set (findMusicButton, "FIND MUSIC",
         "Put the handles where the music starts and ends (skips silence and talk before and after).");
    set (setStartButton, "SET START HERE", "Move the left handle to the playhead (key I).");
    set (setEndButton, "SET END HERE", "Move the right handle to the playhead (key O).");
    set (resetButton, "RESET", "Bring back the whole recording.");
    set (cutButton, "CUT",
         "Keep only the part between the handles. Evenset measures that part again; your original file isn't touched.");

    // The CUT button's colours are read again from the palette on each call.
    cutButton.setColour (juce::TextButton::buttonColourId, palette::accent);
    cutButton.setColour (juce::TextButton::textColourOffId, evenset::textOnAccent());
    repaint();
}

void CutView::findMusic()
{
    if (analysis == nullptr)
        return;
    const auto music = evenset::findMusic (*analysis);
    const auto rate = analysis->sampleRate;
    // Sample positions become seconds: a start of 48000 at 48000 Hz is 1.0 s.
    setCut ((double) music.start / rate, (double) (music.start + music.length) / rate);
}

void CutView::resized()
{
    const auto width = getWidth(), height = getHeight();
    auto area = getLocalBounds();

    // Laid out from the bottom up: a 46 px button band, a 14 px strip holding an 8 px scrollbar (3
    // px off each edge), a 20 px ruler, and the rest for the waveform. Each height shrinks to what
    // is left.
    buttonBand = area.removeFromBottom (std::min (height, 46));
    const auto strip = area.removeFromBottom (std::min (area.getHeight(), 14));
    scrollbarArea = { 0, strip.getY() + 3, std::max (width, 0), std::max (strip.getHeight() - 6, 0) };
    rulerArea = area.removeFromBottom (std::min (area.getHeight(), 20));
    waveformArea = area;
    setPlotArea (waveformArea);

    auto row = juce::Rectangle<int> (0, buttonBand.getY() + 7, std::max (width, 0), std::max (buttonBand.getHeight() - 14, 0));
    // Button widths scale between 62 % and 100 %: 890 px wide gives 1.0, and 640 px gives 420 /
    // 670, about 0.63.
    const auto f = std::clamp ((float) (std::max (width, 0) - 220) / 670.0f, 0.62f, 1.0f);
    // Buttons are taken from the right with 6 px gaps; what remains on the left becomes the
    // readout.
    const auto take = [&row, f] (float size) { return row.removeFromRight ((int) (size * f)); };
    cutButton.setBounds (take (110.0f));
    row.removeFromRight (6);
    resetButton.setBounds (take (104.0f));
    row.removeFromRight (6);
    setEndButton.setBounds (take (132.0f));
    row.removeFromRight (6);
    setStartButton.setBounds (take (140.0f));
    row.removeFromRight (6);
    findMusicButton.setBounds (take (140.0f));
    readoutArea = row.withWidth (std::max (row.getWidth() - 8, 0));

    repaint();
}

const std::vector<CutView::Column>& CutView::getColumns()
{
    // The size check also catches a change of width, since there is one column per waveform pixel.
    if (! columnsValid || (int) columns.size() != std::max (waveformArea.getWidth(), 0))
        rebuildColumns();
    return columns;
}

void CutView::rebuildColumns()
{
    columnsValid = true;
    const auto n = std::max (waveformArea.getWidth(), 0);
    columns.assign ((size_t) n, Column {});
    if (analysis == nullptr || n < 1)
        return;

    for (int i = 0; i < n; ++i)
    {
        const auto range = blocksOfColumn (i, n);
        const auto span = summary->over (range.getStart(), range.getEnd());
        // RMS is the square root of span.power divided by the column's block count: 2.0 over 8
        // blocks gives 0.5.
        columns[(size_t) i] = { span.peak, (float) std::sqrt (span.power / (double) range.getLength()) };
    }
}

CutView::DragMode CutView::handleAt (float x) const
{
    // A handle within 10 px is hit, the nearer one winning and a tie going to the left. With
    // handles at 100 and 106, x = 104 picks the right one.
    const auto dl = std::abs (x - timeToX (cutStart));
    const auto dr = std::abs (x - timeToX (cutEnd));
    if (dl < 10.0f && dl <= dr)
        return leftHandle;
    return dr < 10.0f ? rightHandle : none;
}

void CutView::paint (juce::Graphics& g)
{
    // Fills the cache before the lambda below indexes columns directly.
    getColumns();
    const auto wave = waveformArea;
    evenset::drawInsetPanel (g, wave.toFloat(), 6.0f);

    // The bars leave 22 px above and below the centre's reach and are skipped when the waveform is
    // too short for that.
    const auto half = (float) wave.getHeight() * 0.5f - 22.0f;
    const auto cy = (float) (wave.getY() + wave.getHeight() / 2);
    if (half > 0.0f)
        drawWaveformBars (g, cy, half, palette::originalBlue, columnsInClip (g),
                          [this] (int i) { return std::pair { columns[(size_t) i].peak, columns[(size_t) i].rms }; });

    const auto left = (float) wave.getX(), right = (float) wave.getRight();
    // Clamped, so a handle scrolled out of view darkens the whole side it lies beyond, or none of
    // it.
    const auto xl = std::clamp (timeToX (cutStart), left, right);
    const auto xr = std::clamp (timeToX (cutEnd), left, right);
    g.setColour (juce::Colours::black.withAlpha (0.62f));
    g.fillRect (juce::Rectangle<float> (left, (float) wave.getY(), xl - left, (float) wave.getHeight()));
    g.fillRect (juce::Rectangle<float> (xr, (float) wave.getY(), right - xr, (float) wave.getHeight()));

    const auto caption = evenset::tr ("ORIGINAL RECORDING  \xc2\xb7  DRAG THE EDGES TO CHOOSE WHAT TO KEEP");
    const auto captionFont = evenset::makeAppFont (11.0f);
    // The pill is the caption's width plus 16, but at most the waveform's width less 80; when that
    // is not positive, no pill is drawn.
    const auto pillWidth = std::min ((int) std::ceil (captionFont.getStringWidthFloat (caption)) + 16,
                                     wave.getWidth() - 80);
    if (pillWidth > 0)
    {
        const juce::Rectangle<int> pill (wave.getX() + wave.getWidth() / 2 - pillWidth / 2, wave.getBottom() - 26, pillWidth, 20);
        g.setColour (palette::panel.withAlpha ((juce::uint8) 0xe0));
        g.fillRoundedRectangle (pill.toFloat(), 4.0f);
        g.setColour (palette::originalBlue);
        g.setFont (captionFont);
        g.drawFittedText (caption, pill, juce::Justification::centred, 1, 0.8f);
    }

    // The labels after both handles, so that neither handle is drawn over a label.
    drawHandle (g, cutStart, true);
    drawHandle (g, cutEnd, false);
    const auto labels = getHandleLabels();
    drawHandleLabel (g, cutStart, labels.left);
    drawHandleLabel (g, cutEnd, labels.right);

    if (analysis != nullptr)
        drawTimeRuler (g, rulerArea);

    const auto x = timeToX (playhead);
    if (x >= (float) wave.getX() && x <= (float) wave.getRight())
    {
        g.setColour (palette::playhead.withAlpha (0.9f));
        g.fillRect (juce::Rectangle<float> (x - 0.75f, (float) wave.getY(), 1.5f, (float) (rulerArea.getBottom() - wave.getY())));
    }

    evenset::drawViewScrollbar (g, scrollbarArea, viewStart, viewLength, totalSeconds(), dragMode == scrollbar);
    bandCard.draw (g, buttonBand, 8.0f);
    drawReadout (g);
}

namespace
{
juce::Font labelFont()
{
    return evenset::makeAppFont (12.0f);
}
} // namespace

bool CutView::isHandleInView (double t) const
{
    const auto x = timeToX (t);
    return x >= (float) waveformArea.getX() - 1.0f && x <= (float) waveformArea.getRight() + 1.0f;
}

CutView::HandleLabels CutView::getHandleLabels() const
{
    const auto wave = waveformArea;
    const auto hours = showsHours();

    // A label's box with its left edge at x, kept inside the waveform, on the given row.
    const auto boxAt = [wave] (int x, int width, int row)
    {
        // Each box stays 2 px inside the waveform. Row 0 sits 30 px below the top and row 1
        // another 24 px down.
        const auto boxX = std::clamp (x, wave.getX() + 2, wave.getX() + std::max (wave.getWidth() - 4 - width, 0) + 2);
        const auto boxY = std::clamp (wave.getY() + 30 + row * 24, wave.getY() + 2,
                                      wave.getY() + std::max (wave.getHeight() - 4 - 20, 0) + 2);
        return juce::Rectangle<int> (boxX, boxY, std::min (std::max (wave.getWidth() - 4, 0), width),
                                     std::min (std::max (wave.getHeight() - 4, 0), 20));
    };
    const auto widthOf = [hours] (double t)
    { return (int) std::ceil (labelFont().getStringWidthFloat (evenset::formatTimeTenths (t, hours))) + 12; };

    const auto xl = (int) timeToX (cutStart), xr = (int) timeToX (cutEnd);
    const auto wl = widthOf (cutStart), wr = widthOf (cutEnd);
    const auto showLeft = isHandleInView (cutStart), showRight = isHandleInView (cutEnd);
    // Boxes closer than 4 px across count as touching.
    const auto apart = [] (juce::Rectangle<int> a, juce::Rectangle<int> b) { return ! a.expanded (4, 0).intersects (b); };

    // First choice: both labels inside the kept part, the left one right of its handle and the
    // right one left of its handle. A hidden handle gets an empty box, which drawHandleLabel
    // skips.
    HandleLabels labels { showLeft ? boxAt (xl + 6, wl, 0) : juce::Rectangle<int>(),
                          showRight ? boxAt (xr - wr - 6, wr, 0) : juce::Rectangle<int>() };
    if (! showLeft || ! showRight || apart (labels.left, labels.right))
        return labels;

    // When both show and collide, they move outside the kept part. If clamping at the edges still
    // makes them touch, the right label drops to the second row.
    labels = { boxAt (xl - wl - 6, wl, 0), boxAt (xr + 6, wr, 0) };
    if (! apart (labels.left, labels.right))
        labels.right = boxAt (labels.right.getX(), wr, 1);
    return labels;
}

void CutView::drawHandle (juce::Graphics& g, double t, bool left) const
{
    const auto wave = waveformArea;
    const auto x = timeToX (t);
    if (! isHandleInView (t))
        return;

    g.setColour (palette::accent);
    g.fillRect (juce::Rectangle<float> (x - 1.0f, (float) wave.getY(), 2.0f, (float) wave.getHeight()));

    // One grip at the top and one at the bottom. The left handle's grip reaches right of its line
    // and the right handle's reaches left, both into the kept part.
    for (const auto y : { (float) wave.getY() + 4.0f, (float) wave.getBottom() - 26.0f })
    {
        const auto gx = left ? x - 1.0f : x - 13.0f;
        g.setColour (palette::accent);
        g.fillRoundedRectangle (gx, y, 14.0f, 22.0f, 3.0f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
        // Three dark ridges across each grip.
        for (const auto ridge : { 4.0f, 7.0f, 10.0f })
            g.fillRect (juce::Rectangle<float> (gx + ridge, y + 6.0f, 1.0f, 10.0f));
    }
}

void CutView::drawHandleLabel (juce::Graphics& g, double t, juce::Rectangle<int> box) const
{
    if (box.isEmpty())
        return;

    g.setColour (palette::card.withAlpha ((juce::uint8) 0xeb));
    g.fillRoundedRectangle (box.toFloat(), 4.0f);
    g.setColour (palette::text);
    g.setFont (labelFont());
    g.drawText (evenset::formatTimeTenths (t, showsHours()), box, juce::Justification::centred, true);
}

void CutView::drawReadout (juce::Graphics& g) const
{
    const auto area = readoutArea.withTrimmedLeft (12).withWidth (std::max (readoutArea.getWidth() - 24, 0));
    const auto hours = showsHours();
    // Each translated template has its %1 replaced by the formatted time.
    const auto times = evenset::tr ("START %1").replace ("%1", evenset::formatTimeTenths (cutStart, hours)) + "   "
                       + evenset::tr ("END %1").replace ("%1", evenset::formatTimeTenths (cutEnd, hours));
    const auto length = evenset::tr ("LENGTH %1").replace ("%1", evenset::formatTime (cutEnd - cutStart, hours));
    const auto oneLine = times + "   " + length;

    g.setColour (palette::text);
    const auto font = evenset::makeAppFont (12.0f);
    // One line when it fits. Otherwise start and end go on one line and the length on a second, at
    // 11 px, squeezed to at most 70 % width if needed.
    if (std::ceil (font.getStringWidthFloat (oneLine)) <= (float) area.getWidth())
    {
        g.setFont (font);
        g.drawText (oneLine, area, juce::Justification::centredLeft, true);
    }
    else
    {
        g.setFont (evenset::makeAppFont (11.0f));
        g.drawFittedText (times + "\n" + length, area, juce::Justification::centredLeft, 2, 0.7f);
    }
}

void CutView::mouseMove (const juce::MouseEvent& e)
{
    // The resize cursor appears only over a handle inside the waveform.
    const auto overHandle = waveformArea.contains (e.position.toInt()) && handleAt (e.position.x) != none;
    setMouseCursor (overHandle ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

void CutView::mouseDown (const juce::MouseEvent& e)
{
    if (analysis == nullptr)
        return;

    // The scrollbar thumb is tested before the waveform, so a grab there never seeks.
    if (grabThumb (e.position, 4))
    {
        dragMode = scrollbar;
        repaint();
        return;
    }

    const auto x = e.position.x, y = e.position.y;
    // Clicks outside the waveform and the ruler below it are ignored.
    if (x < (float) waveformArea.getX() || x >= (float) waveformArea.getRight() || y < (float) waveformArea.getY()
        || y >= (float) rulerArea.getBottom())
        return;

    dragMode = handleAt (x);
    if (dragMode != none)
    {
        // The desktop then sends a mouseDrag every 40 ms while the button is held, even without
        // movement, which keeps edge scrolling going.
        juce::Desktop::getInstance().beginDragAutoRepeat (40);
        return;
    }

    // Any other click seeks at once, and a drag from here keeps seeking.
    dragMode = seek;
    if (onSeek)
        onSeek (std::clamp (xToTime (x), 0.0, totalSeconds()));
}

void CutView::mouseDrag (const juce::MouseEvent& e)
{
    if (dragMode == none)
        return;

    const auto x = e.position.x;
    if (dragMode == scrollbar)
    {
        dragThumb (x);
        return;
    }

    const auto left = (float) waveformArea.getX(), right = (float) waveformArea.getRight();
    if (dragMode != seek && isZoomed())
    {
        // Held near or beyond an edge, a handle scrolls the view; the auto-repeat keeps it
        // going while the pointer rests there, faster the further out it is.
        const auto overshoot = x < left + 16.0f ? x - (left + 16.0f) : (x > right - 16.0f ? x - (right - 16.0f) : 0.0f);
        if (overshoot != 0.0f)
        {
            // A width under 2 px counts as 1, so the step never divides by zero.
            const auto width = waveformArea.getWidth() < 2 ? 1.0 : (double) waveformArea.getWidth();
            setViewRange (viewStart + std::clamp ((double) overshoot, -80.0, 80.0) / width * viewLength * 0.5, viewLength);
        }
    }

    // x is clamped to the waveform, so a pointer beyond an edge puts the handle at the view's
    // edge.
    const auto t = std::clamp (xToTime (std::clamp (x, left, right)), 0.0, totalSeconds());
    // Each handle stops 10 s short of the other, matching setCut's own limit.
    if (dragMode == leftHandle)
        setCut (std::min (cutEnd - 10.0, t), cutEnd);
    else if (dragMode == rightHandle)
        setCut (cutStart, std::max (cutStart + 10.0, t));
    else if (onSeek)
        onSeek (t);
}

void CutView::mouseUp (const juce::MouseEvent&)
{
    // A zero interval stops the auto-repeat started in mouseDown.
    juce::Desktop::getInstance().beginDragAutoRepeat (0);
    dragMode = none;
    repaint();
}
