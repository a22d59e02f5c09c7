/*
 * Implements the time axis shared by the views: converting between seconds and plot x, holding the
 * visible range to its rule, zooming and scrolling from wheel and pinch input, dragging the
 * scrollbar thumb, moving the playhead with page turns, and drawing the ruler. Every change of
 * range goes through setViewRange, which clamps the length first and the start second, marks the
 * columns stale through columnsValid and repaints. setRecording and setPlotArea also mark the
 * columns stale, so a subclass rebuilds them before painting whenever columnsValid is false.
 */
#include "app/views/TimeView.h"

#include "app/look/AppFont.h"
#include "app/look/Skin.h"
#include "app/look/ValueFormatting.h"
#include "app/look/ViewPainters.h"

#include <algorithm>
#include <cmath>

TimeView::TimeView() = default;
TimeView::~TimeView() = default;

double TimeView::totalSeconds() const
{
    if (analysis == nullptr)
        return 1.0;
    return analysis->sampleRate > 0.0 ? (double) analysis->length / analysis->sampleRate : 0.0;
}

void TimeView::setRecording (std::shared_ptr<const evenset::Analysis> newAnalysis,
                             std::shared_ptr<const WaveformSummary> newSummary)
{
    analysis = std::move (newAnalysis);
    summary = std::move (newSummary);
    // With no analysis the summary is dropped too, and a summary built for some other analysis is
    // replaced, so getSummary always matches the analysis.
    if (analysis == nullptr)
        summary = nullptr;
    else if (summary == nullptr || ! summary->isOf (analysis.get()))
        summary = std::make_shared<const WaveformSummary> (analysis);
    viewStart = 0.0;
    viewLength = totalSeconds();
    columnsValid = false;
}

void TimeView::setPlotArea (juce::Rectangle<int> area)
{
    plot = area;
    columnsValid = false;
}

double TimeView::allowedLength (double length) const
{
    const auto total = totalSeconds();
    // For a 4 s part the shortest length is 4 s, so it cannot zoom at all; for a 600 s part a
    // request of 3 s becomes 10 s and one of 900 s becomes 600 s.
    const auto shortest = std::min (total, 10.0);
    return length < shortest ? shortest : std::min (total, length);
}

void TimeView::setViewRange (double start, double length)
{
    const auto total = totalSeconds();
    viewLength = allowedLength (length);
    // With total 60 and length 10, a start of 55 becomes min (55, 50) = 50, so the view never runs
    // past the end.
    viewStart = start < 0.0 ? 0.0 : std::min (start, std::max (total - viewLength, 0.0));
    columnsValid = false;
    repaint();
}

void TimeView::showWhole()
{
    setViewRange (0.0, totalSeconds());
}

namespace
{
double widthForTime (int width)
{
    // A plot under 2 px wide counts as 1 px, so xToTime and zoomAround never divide by zero.
    return width < 2 ? 1.0 : (double) width;
}
} // namespace

float TimeView::timeToX (double seconds) const
{
    return (float) ((seconds - viewStart) / viewLength * plot.getWidth() + plot.getX());
}

double TimeView::xToTime (float x) const
{
    return ((double) x - plot.getX()) / widthForTime (plot.getWidth()) * viewLength + viewStart;
}

void TimeView::zoomAround (float x, double factor)
{
    // r is the pointer's fraction across the plot. With a plot at x 0 that is 800 px wide, x = 200
    // gives r = 0.25. A view of 20 .. 60 s then gives t = 30. A factor of 0.5 makes the length 20
    // and the start 30 - 5 = 25, so 30 s stays a quarter of the way across.
    const auto r = ((double) x - plot.getX()) / widthForTime (plot.getWidth());
    const auto t = r * viewLength + viewStart;
    // The length is held to the visible-range rule before the start is placed, so that a
    // zoom that can go no further leaves the time under x where it is instead of sliding
    // the view along.
    const auto length = allowedLength (viewLength * factor);
    setViewRange (t - r * length, length);
}

void TimeView::mouseDoubleClick (const juce::MouseEvent&)
{
    showWhole();
}

void TimeView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (analysis == nullptr)
        return;

    const auto dx = (double) wheel.deltaX, dy = (double) wheel.deltaY;
    const auto sideways = std::abs (dx) > std::abs (dy);

    // A positive delta moves the view earlier. With Shift, dy = 1 over a 40 s view moves the start
    // back 24 s. Without it, dy = 0.1 zooms in by exp (-0.12), about 0.89.
    if (e.mods.isShiftDown() || sideways)
        setViewRange (viewStart - (sideways ? dx : dy) * viewLength * 0.6, viewLength);
    else
        zoomAround (e.position.x, std::exp (-dy * 1.2));
}

void TimeView::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)
{
    // A non-positive scale is ignored, which keeps 1 / scaleFactor finite.
    if (analysis != nullptr && scaleFactor > 0.0f)
        zoomAround (e.position.x, 1.0 / scaleFactor);
}

juce::Range<int64_t> TimeView::blocksOfColumn (int i, int n) const
{
    const auto sr = analysis->sampleRate;
    const auto blocks = (int64_t) analysis->peak32.size();
    const auto t0 = i * viewLength / n + viewStart;
    const auto t1 = (i + 1) * viewLength / n + viewStart;
    // Multiplying by 0.03125 divides samples by 32 to get a block index: at 48000 Hz, 1 s is block
    // 1500. Clamping the first block to the last one lets columns past the end still read a block,
    // and stop is raised to first + 1 so each column gets at least one block.
    const auto first = std::clamp ((int64_t) (t0 * sr * 0.03125), (int64_t) 0, blocks - 1);
    const auto stop = (int64_t) (t1 * sr * 0.03125);
    return { first, stop >= first + 1 ? std::min (blocks, stop) : first + 1 };
}

bool TimeView::grabThumb (juce::Point<float> position, int slack)
{
    const auto bar = scrollbarArea;
    if (analysis == nullptr || ! isZoomed() || position.x < (float) bar.getX()
        || position.x >= (float) (bar.getX() + std::max (bar.getWidth(), 0)) || position.y < (float) (bar.getY() - slack)
        || position.y >= (float) (bar.getBottom() + slack))
        return false;

    const auto thumb = evenset::scrollbarThumb (bar, viewStart, viewLength, totalSeconds());
    // thumbGrab keeps the spot that was pressed under the pointer while dragging; a press beside
    // the thumb centres the thumb on the pointer instead.
    thumbGrab = thumb.contains (position.x) ? position.x - thumb.getStart() : thumb.getLength() * 0.5f;
    dragThumb (position.x);
    return true;
}

void TimeView::dragThumb (float x)
{
    setViewRange (evenset::thumbPositionToViewStart (scrollbarArea, x - thumbGrab, viewLength, totalSeconds()),
                  viewLength);
}

bool TimeView::movePlayhead (double seconds, bool mayTurnPage)
{
    const auto viewEnd = viewStart + viewLength;
    // wasInView is taken before the playhead is overwritten, so the page turns only when the
    // playhead leaves a view that was following it, not when the user has scrolled away.
    const auto wasInView = playhead >= viewStart && playhead <= viewEnd;
    playhead = seconds;

    if (wasInView && mayTurnPage && (seconds < viewStart || seconds > viewEnd))
    {
        // With a 40 s view and the playhead at 65 s, the start becomes 61.
        setViewRange (seconds - 0.1 * viewLength, viewLength);
        return true;
    }
    return false;
}

void TimeView::repaintPlayheadStripe (float oldX, float newX, int top, int bottom)
{
    // A pixel more each side for the marks' smoothed edges.
    const auto margin = playheadHalfWidth + 1.0f;
    // floor and ceil widen the stripe to whole pixels so no partly covered edge is left unpainted.
    const auto left = (int) std::floor (std::min (oldX, newX) - margin);
    const auto right = (int) std::ceil (std::max (oldX, newX) + margin);
    repaint (left, top, right - left, bottom - top);
}

juce::Range<int> TimeView::columnsInClip (const juce::Graphics& g) const
{
    const auto clip = g.getClipBounds();
    // One extra column is taken on each side of the clip. The start is held at 0 or more, and the
    // end is held within the plot's width and never below the start.
    const auto first = std::max (clip.getX() - plot.getX() - 1, 0);
    return { first, std::max (first, std::min (clip.getRight() - plot.getX() + 1, std::max (plot.getWidth(), 0))) };
}

double TimeView::rulerStep (double viewLength, int plotWidth)
{
    // For a 60 s view on 800 px, 1, 2 and 5 s give 13, 27 and 67 px, so 10 s (133 px) is chosen.
    for (double step : { 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0 })
        if (step / viewLength * plotWidth >= 70.0)
            return step;
    return 3600.0;
}

void TimeView::drawTimeRuler (juce::Graphics& g, juce::Rectangle<int> ruler) const
{
    namespace palette = evenset::palette;
    const auto step = rulerStep (viewLength, plot.getWidth());
    const auto hours = showsHours();
    g.setFont (evenset::makeAppFont (10.0f));

    // Ticks start at the first multiple of the step at or after viewStart, so labels fall on round
    // times.
    for (auto t = std::ceil (viewStart / step) * step; t <= viewStart + viewLength; t += step)
    {
        const auto x = timeToX (t);
        g.setColour (palette::grid);
        g.fillRect (juce::Rectangle<float> (x, (float) plot.getY(), 1.0f, (float) plot.getHeight()));
        g.setColour (palette::rulerText);
        g.fillRect (juce::Rectangle<float> (x, (float) ruler.getY(), 1.0f, 4.0f));
        g.drawText (evenset::formatTime (t, hours), juce::Rectangle<int> ((int) x + 4, ruler.getY() + 3, 70, 14),
                    juce::Justification::centredLeft, true);
    }
}
