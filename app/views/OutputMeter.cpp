/*
 * Draws the output meter and moves its peak bars. setLevels folds each incoming peak into its
 * channel's pending maximum. step then turns pending peaks into bar and hold positions, using the
 * time elapsed on millisecondCounter. step runs at once when the timer is idle, and otherwise on
 * each tick. The timer stops when all four positions reach the floor. paint builds a Layout from
 * the current bounds and hands its rectangles to the scale, bar, loudness-bar and readout
 * painters, which all map levels to height through dbToY.
 */
#include "app/views/OutputMeter.h"

#include "app/look/AppFont.h"
#include "app/look/Painters.h"
#include "app/look/Skin.h"
#include "app/look/ValueFormatting.h"
#include "engine/TextLookup.h"

#include <algorithm>

namespace
{
// The silence level. It matches the Channel defaults, and isSettled compares against it to decide
// when the timer may stop.
constexpr float floorDb = -120.0f;
// The bottom of the drawn scale. Bars, holds and loudness values at or below it are not drawn, and
// higher values map linearly up to 0 dB at the top.
constexpr float scaleBottomDb = -42.0f;
// With no new peaks, a bar at -10 dB falls about 0.66 dB per 33 ms tick.
constexpr float barFallDbPerSecond = 20.0f;
constexpr float holdFallDbPerSecond = 15.0f;
// After a hold last rose, it stays put for more than 1.5 s before it starts to fall.
constexpr juce::uint32 holdWaitMs = 1500;

// Stands in for any readout at or below -100.
const juce::String enDash = juce::String::charToString ((juce::juce_wchar) 0x2013);
} // namespace

// The meter's rectangles for its current size.
struct OutputMeter::Layout
{
    explicit Layout (juce::Rectangle<int> bounds)
    {
        // The content is inset 10 px on each side and 6 px top and bottom. Every cut is clamped to
        // what is left, so a small component yields empty rectangles rather than negative ones.
        // Example: for 100×200, the content is 80×188. After the title, caption and 8 px gap, 154
        // px remain; the readouts take 112 and the labels 16, leaving bars 26 px tall. The columns
        // are scale 24, left 12, gap 3, right 12, gap 10 and loudness 19 (clamped from 26).
        const auto cw = std::max (bounds.getWidth() - 20, 0);
        auto content = juce::Rectangle<int> (10, 6, cw, std::max (bounds.getHeight() - 12, 0));

        title = content.removeFromTop (std::min (content.getHeight(), 14));
        caption = content.removeFromTop (std::min (content.getHeight(), 12));
        content.removeFromTop (std::min (content.getHeight(), 8));
        readouts = content.removeFromBottom (std::min (content.getHeight(), 112));

        auto meter = content;
        labels = meter.removeFromBottom (std::min (meter.getHeight(), 16));

        auto columns = meter;
        scale = columns.removeFromLeft (std::min (columns.getWidth(), 24));
        leftBar = columns.removeFromLeft (std::min (columns.getWidth(), 12));
        columns.removeFromLeft (std::min (columns.getWidth(), 3));
        rightBar = columns.removeFromLeft (std::min (columns.getWidth(), 12));
        columns.removeFromLeft (std::min (columns.getWidth(), 10));
        loudnessBar = columns.removeFromLeft (std::min (columns.getWidth(), 26));
    }

    juce::Rectangle<int> title, caption, readouts, labels, scale, leftBar, rightBar, loudnessBar;
};

OutputMeter::OutputMeter()
{
    setTooltip (evenset::tr ("The output as you hear it. Click to reset the peak."));
}

OutputMeter::~OutputMeter()
{
    stopTimer();
}

void OutputMeter::setLevels (float peakLeftDb, float peakRightDb, float momentary, float shortTerm)
{
    // Taking the maximum keeps the highest peak when several calls arrive between two steps.
    left.pending = std::max (left.pending, peakLeftDb);
    right.pending = std::max (right.pending, peakRightDb);
    // The peak readout holds the highest peak since the last reset, independent of the falling
    // bars.
    peakDb = std::max ({ peakDb, peakLeftDb, peakRightDb });
    momentaryLufs = momentary;
    shortTermLufs = shortTerm;

    // The first levels after a pause move the bars at once; later ones wait for the tick.
    if (! isTimerRunning())
    {
        // A stale lastStepMs after a pause is harmless: step clamps the elapsed time to 0.2 s.
        step (millisecondCounter());

        // A feed of pure silence leaves everything at the floor, so the timer is never started for
        // it.
        if (! isSettled())
            startTimer (tickMs);
    }

    repaint();
}

void OutputMeter::setWholeSet (float loudness, float truePeak, float target, float ceiling)
{
    // ceilingDb is also used by the bars and the peak readout to decide what is drawn red.
    wholeSetLufs = loudness;
    wholeSetTruePeakDb = truePeak;
    targetLufs = target;
    ceilingDb = ceiling;
    hasWholeSet = true;
    repaint();
}

void OutputMeter::clearWholeSet()
{
    // Only the flag is cleared. The last ceiling still splits the bars, and the target line and
    // whole-set rows disappear.
    hasWholeSet = false;
    repaint();
}

void OutputMeter::setLeveledHeard (bool leveled)
{
    leveledHeard = leveled;
    repaint();
}

void OutputMeter::resetPeak()
{
    // Touches neither the bars nor the holds, which keep their own ballistics.
    peakDb = floorDb;
    repaint();
}

void OutputMeter::mouseDown (const juce::MouseEvent&)
{
    resetPeak();
}

OutputMeter::Display OutputMeter::getDisplay() const
{
    // The values are listed in the same order as Display's fields, which aggregate initialisation
    // depends on.
    return { left.bar,   right.bar,     left.hold,   right.hold,         peakDb,     momentaryLufs, shortTermLufs,
             hasWholeSet, wholeSetLufs, wholeSetTruePeakDb, targetLufs, ceilingDb, leveledHeard };
}

void OutputMeter::timerCallback()
{
    step (millisecondCounter());
    repaint();

    // Stops only once everything has reached the floor. A bar starting at 0 dB needs 6 s of
    // falling to get there.
    if (isSettled())
        stopTimer();
}

void OutputMeter::step (juce::uint32 now)
{
    // A stalled message thread counts as at most 0.2 s of fall.
    const auto dt = lastStepMs == 0 ? 0.033f : juce::jlimit (0.001f, 0.2f, (float) (now - lastStepMs) / 1000.0f);
    // The unsigned subtraction above still gives the right elapsed time when the counter wraps.
    // Example: steps 500 ms apart give dt 0.2, so a bar falls at most 4 dB.
    lastStepMs = now;

    stepChannel (left, dt, now);
    stepChannel (right, dt, now);
}

void OutputMeter::stepChannel (Channel& c, float dt, juce::uint32 now)
{
    // The bar drops by its fall rate but never below the newest pending peak, so a louder peak
    // lifts it at once. Example: bar -10, pending -30, dt 0.033 gives -10.66.
    c.bar = std::max (c.bar - barFallDbPerSecond * dt, c.pending);

    // A peak at or above the hold moves the hold up and restarts its wait. Otherwise, once the
    // wait has passed, the hold falls at its own rate but never below the bar.
    if (c.pending >= c.hold)
    {
        c.hold = c.pending;
        c.holdMs = now;
    }
    else if (now - c.holdMs > holdWaitMs)
    {
        c.hold = std::max (c.hold - holdFallDbPerSecond * dt, c.bar);
    }

    // Reset, so the next step only sees peaks fed after this one.
    c.pending = floorDb;
}

bool OutputMeter::isSettled() const
{
    return left.bar <= floorDb && right.bar <= floorDb && left.hold <= floorDb && right.hold <= floorDb;
}

juce::String OutputMeter::readoutText (float value, const juce::String& unit)
{
    // Readings at or below -100 are treated as silence and shown as a dash.
    return value > -100.0f ? evenset::formatDb (value, 1) + " " + unit : enDash;
}

float OutputMeter::dbToY (float db, juce::Rectangle<float> area) const
{
    // Maps 0 dB to the top of the area and -42 dB to its bottom, with values clamped to that
    // range. Example: area y 50, height 84: -21 dB gives 50 + 42 = 92.
    return area.getY() - area.getHeight() * juce::jlimit (scaleBottomDb, 0.0f, db) / -scaleBottomDb;
}

void OutputMeter::paint (juce::Graphics& g)
{
    namespace palette = evenset::palette;

    // One colour is shared by the caption, both peak bars, the loudness bar and the whole-set
    // readout.
    const auto barColour = leveledHeard ? palette::accent : palette::originalBlue;
    const Layout layout (getLocalBounds());

    evenset::drawInsetPanel (g, getLocalBounds().toFloat(), 6.0f);

    g.setFont (evenset::makeAppFont (11.0f));
    g.setColour (palette::textDim);
    g.drawText (evenset::tr ("OUTPUT"), layout.title, juce::Justification::centredLeft, true);

    g.setFont (evenset::makeAppFont (10.0f));
    g.setColour (barColour);
    g.drawText (leveledHeard ? evenset::tr ("LEVELED") : evenset::tr ("ORIGINAL"), layout.caption,
                juce::Justification::centredLeft, true);

    drawScale (g, layout);
    drawBar (g, layout.leftBar.toFloat(), left, barColour);
    drawBar (g, layout.rightBar.toFloat(), right, barColour);
    drawLoudnessBar (g, layout.loudnessBar.toFloat(), barColour);

    g.setFont (evenset::makeAppFont (9.0f));
    g.setColour (palette::textDim);
    // Keeps a column's x and width but moves it to the label row, so each label sits under its
    // bar.
    const auto labelRow = [&] (juce::Rectangle<int> column) { return column.withY (layout.labels.getY()).withHeight (layout.labels.getHeight()); };
    g.drawText ("L", labelRow (layout.leftBar), juce::Justification::centred, true);
    g.drawText ("R", labelRow (layout.rightBar), juce::Justification::centred, true);
    // The LUFS label is given 6 px more on each side than its 26 px column.
    g.drawText ("LUFS", labelRow (layout.loudnessBar.expanded (6, 0)), juce::Justification::centred, true);

    drawReadouts (g, layout.readouts, barColour);
}

void OutputMeter::drawScale (juce::Graphics& g, const Layout& layout) const
{
    namespace palette = evenset::palette;

    // Tick positions come from the left bar's box. The bars all share one row, so the ticks line
    // up with each of them.
    const auto bars = layout.leftBar.toFloat();
    const auto lineLeft = (float) (layout.scale.getX() + layout.scale.getWidth() + 2);
    const auto lineRight = (float) layout.loudnessBar.getRight();
    const auto minus = juce::String::charToString ((juce::juce_wchar) 0x2212);

    g.setFont (evenset::makeAppFont (9.0f));

    // Eight ticks: 0, -6, and so on down to -42. Each is a label right-aligned in the scale column
    // and a grid line across the bars.
    for (int n = 0; n >= -42; n -= 6)
    {
        const auto y = (int) dbToY ((float) n, bars);

        g.setColour (palette::textDim);
        g.drawText (n == 0 ? juce::String ("0") : minus + juce::String (-n),
                    juce::Rectangle<int> (layout.scale.getX(), y - 6, layout.scale.getWidth(), 12),
                    juce::Justification::centredRight, true);

        // A grid line is drawn only when the layout leaves room between the scale and the loudness
        // bar's right edge.
        if (lineRight > lineLeft)
        {
            g.setColour (palette::grid);
            g.fillRect (juce::Rectangle<float> (lineLeft, (float) y, lineRight - lineLeft, 1.0f));
        }
    }
}

void OutputMeter::drawBar (juce::Graphics& g, juce::Rectangle<float> box, const Channel& channel,
                           juce::Colour barColour) const
{
    namespace palette = evenset::palette;

    g.setColour (palette::well);
    g.fillRect (box);

    if (channel.bar > scaleBottomDb)
    {
        // c is the ceiling's y and l the bar top's y. The gradient fill stops at whichever is
        // lower on screen, so the part above the ceiling is painted red instead. Example: ceiling
        // -0.1 dB and bar at 0 dB give a red sliver at the top.
        const auto c = dbToY (ceilingDb, box);
        const auto l = dbToY (channel.bar, box);
        const auto top = std::max (c, l);

        g.setGradientFill (juce::ColourGradient::vertical (barColour.brighter (0.25f), box.getY(),
                                                           barColour.darker (0.5f), box.getBottom()));
        g.fillRect (box.withTop (top));

        if (l < c)
        {
            g.setColour (palette::red);
            g.fillRect (box.withTop (l).withBottom (c));
        }
    }

    if (channel.hold > scaleBottomDb)
    {
        // The 0.05 dB allowance keeps a hold sitting at the ceiling from turning red.
        g.setColour (channel.hold > ceilingDb + 0.05f ? palette::red : palette::text);
        // The hold marker is a 2 px line centred on the hold level.
        g.fillRect (box.withY (dbToY (channel.hold, box) - 1.0f).withHeight (2.0f));
    }
}

void OutputMeter::drawLoudnessBar (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour barColour) const
{
    namespace palette = evenset::palette;

    g.setColour (palette::well);
    g.fillRect (box);

    if (shortTermLufs > scaleBottomDb)
    {
        // Short-term loudness fills the bar, partly transparent; momentary loudness is a 2 px line
        // over it.
        g.setColour (barColour.withAlpha ((juce::uint8) 0x8c));
        g.fillRect (box.withTop (dbToY (shortTermLufs, box)));
    }

    if (momentaryLufs > scaleBottomDb)
    {
        g.setColour (palette::text);
        g.fillRect (box.withY (dbToY (momentaryLufs, box) - 1.0f).withHeight (2.0f));
    }

    // The target is shown only with whole-set data. Its dashed line reaches 4 px past each side of
    // the bar.
    if (hasWholeSet && targetLufs > scaleBottomDb)
    {
        const auto y = dbToY (targetLufs, box);
        const float dashes[] = { 3.0f, 2.0f };
        g.setColour (palette::text.withAlpha ((juce::uint8) 0xcc));
        g.drawDashedLine ({ box.getX() - 4.0f, y, box.getRight() + 4.0f, y }, dashes, 2, 1.0f);
    }
}

void OutputMeter::drawReadouts (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour barColour) const
{
    namespace palette = evenset::palette;

    // Rows stack downward: a 6 px gap, peak and momentary rows of 26 px each (11 px caption, 15 px
    // value), then with whole-set data a third row and a 14 px true-peak line. That totals 98 px
    // of the layout's 112.
    area.removeFromTop (std::min (area.getHeight(), 6));
    juce::Rectangle<int> lastValue;

    const auto readout = [&] (const juce::String& caption, float value, const juce::String& unit, juce::Colour colour)
    {
        auto row = area.removeFromTop (std::min (area.getHeight(), 26));

        g.setFont (evenset::makeAppFont (9.0f));
        g.setColour (palette::textDim);
        g.drawText (caption, row.removeFromTop (std::min (row.getHeight(), 11)), juce::Justification::centredLeft, true);

        g.setFont (evenset::makeAppFont (13.0f));
        g.setColour (colour);
        g.drawText (readoutText (value, unit), row, juce::Justification::centredLeft, true);
        // Remembers the last value row, so the short-term reading can be placed in the momentary
        // row.
        lastValue = row;
    };

    readout (evenset::tr ("PEAK (CLICK TO RESET)"), peakDb, "dB",
             peakDb > ceilingDb + 0.05f ? palette::red : palette::text);
    readout (evenset::tr ("MOMENTARY / SHORT-TERM"), momentaryLufs, "LUFS", palette::text);

    g.setColour (barColour);
    // Right-aligned in the momentary row, with no unit, and drawn in the 13 pt font the last
    // readout left set.
    g.drawText (shortTermLufs > -100.0f ? evenset::formatDb (shortTermLufs, 1) : enDash, lastValue,
                juce::Justification::centredRight, true);

    if (hasWholeSet)
    {
        readout (evenset::tr ("WHOLE SET"), wholeSetLufs, "LUFS", barColour);

        g.setFont (evenset::makeAppFont (10.0f));
        g.setColour (palette::textDim);
        g.drawText (evenset::tr ("TRUE PEAK %1 dB", evenset::formatSignedDb (wholeSetTruePeakDb, 1)),
                    area.removeFromTop (std::min (area.getHeight(), 14)), juce::Justification::centredLeft, true);
    }
}
