/*
 * Draws the ride view. In its normal mode, one waveform lane (leveled or original) sits above a
 * loudness panel and a fader-ride panel with a limiter strip; compare mode instead stacks a before
 * lane over an after lane. A time ruler and a scrollbar sit below either layout. Each paint first
 * takes the per-pixel Columns from getColumns, which rebuilds them from the analysis, waveform
 * summary and plan whenever the plan changed or the plot width differs; only columns inside the
 * clip are then drawn. Times and x positions convert through timeToX and xToTime. The mouse seeks,
 * drags the scrollbar thumb and moves a hover readout.
 */
#include "app/views/RideView.h"

#include "app/look/AppFont.h"
#include "app/look/Skin.h"
#include "app/look/ValueFormatting.h"
#include "app/look/ViewPainters.h"
#include "app/views/ColumnPath.h"
#include "app/views/GainedBlockSums.h"
#include "engine/TextLookup.h"

#include <algorithm>
#include <cmath>

namespace palette = evenset::palette;

namespace evenset
{
float sampleCurve (const std::vector<float>& curve, double position)
{
    // An empty curve reads as 0 everywhere instead of being interpolated.
    return curve.empty() ? 0.0f : interpolateHops (curve, position);
}
} // namespace evenset

RideView::RideView()
{
    setMouseCursor (juce::MouseCursor::IBeamCursor);
    setOpaque (false);
    setWantsKeyboardFocus (false);
}

RideView::~RideView() = default;

void RideView::setAnalysis (std::shared_ptr<const evenset::Analysis> newAnalysis,
                            std::shared_ptr<const WaveformSummary> newSummary)
{
    // The old plan and its groups belong to the previous recording, so they are dropped before the
    // new analysis takes over, and the playhead goes back to the start.
    plan = nullptr;
    planGroups = nullptr;
    playhead = 0.0;
    setRecording (std::move (newAnalysis), std::move (newSummary));
    repaint();
}

void RideView::setPlan (std::shared_ptr<const evenset::Plan> newPlan,
                        std::shared_ptr<const GainedBlockSums::GroupSums> newGroups)
{
    plan = std::move (newPlan);
    // Groups are kept only together with a plan. Clearing columnsValid makes the next paint
    // rebuild every column.
    planGroups = plan != nullptr ? std::move (newGroups) : nullptr;
    columnsValid = false;
    repaint();
}

void RideView::setMode (int newMode)
{
    // An unchanged value skips the repaint. Each column holds both before and after values, so
    // neither switch needs a rebuild.
    if (newMode == mode)
        return;
    mode = newMode;
    repaint();
}

void RideView::setLeveledHeard (bool leveled)
{
    if (leveled == leveledHeard)
        return;
    leveledHeard = leveled;
    repaint();
}

void RideView::setPlayhead (double seconds)
{
    // Moves of less than 0.1 ms are ignored.
    if (std::abs (seconds - playhead) < 0.0001)
        return;

    const auto oldX = timeToX (playhead);
    // When movePlayhead returns false, only a stripe covering the old and new playhead x is
    // repainted, not the whole view.
    if (! movePlayhead (seconds, ! thumbDragging))
        repaintPlayheadStripe (oldX, timeToX (playhead), 0, getHeight());
}

const std::vector<RideView::Column>& RideView::getColumns()
{
    // One column per pixel of plot width. A resize changes the count and so forces a rebuild even
    // when the plan has not changed.
    if (! columnsValid || (int) columns.size() != std::max (getPlotArea().getWidth(), 0))
        rebuildColumns();
    return columns;
}

void RideView::rebuildColumns()
{
    columnsValid = true;
    const auto n = std::max (getPlotArea().getWidth(), 0);
    columns.assign ((size_t) n, Column {});
    // The ride scale is the plan's range rounded up to a multiple of 3 dB, and at least 3. A range
    // of 7 gives 9, a range of 1 gives 3, and no plan gives 6.
    rideScaleDb = plan != nullptr ? std::max (std::ceil (plan->settings.rangeDb / 3.0f) * 3.0f, 3.0f) : 6.0f;

    if (analysis == nullptr || n == 0)
        return;

    const GainedBlockSums blocks (*analysis, *summary, plan.get(), planGroups.get());
    const auto sr = analysis->sampleRate;
    // A hop is five analysis blocks, measured in samples.
    const auto hopLength = 5.0 * analysis->blockSize;

    for (int i = 0; i < n; ++i)
    {
        auto& column = columns[(size_t) i];
        // Column i covers [t0, t1) of the view, and mid is its centre in samples. Example: view 10
        // s to 70 s over 600 columns: column 0 covers 10.0 to 10.1 s.
        const auto t0 = i * viewLength / n + viewStart;
        const auto t1 = (i + 1) * viewLength / n + viewStart;
        const auto mid = (t0 + t1) * 0.5 * sr;

        auto ride = 0.0f, w = 1.0f;
        if (plan != nullptr)
        {
            ride = plan->rideDbAt (mid);
            // The ride in dB becomes a linear gain: +6 dB gives about 2.0, and a ride at or below
            // -100 dB gives 0.
            w = ride > -100.0f ? std::pow (10.0f, ride / 20.0f) : 0.0f;
        }

        const auto range = blocksOfColumn (i, n);
        const auto sums = blocks.over (range.getStart(), range.getEnd());
        const auto count = (double) range.getLength();
        column.peakBefore = sums.peak;
        column.rmsBefore = (float) std::sqrt (sums.power / count);
        column.peakAfter = w * sums.peakGained;
        // The after values scale the gained sums by the ride gain: the peak by w and the power by
        // w squared.
        column.rmsAfter = (float) std::sqrt (sums.powerGained * ((double) w * w) / count);

        if (plan == nullptr)
            continue;

        const auto a = t0 * sr / hopLength, b = t1 * sr / hopLength;
        const auto& hops = plan->hopLoudness;
        // When a column spans at least one hop, the loudness is the mean of the hop readings at
        // whole indices ceil(a) to floor(b), each floored at -60. Example: a 2.3, b 5.1 averages
        // hops 3, 4 and 5. Narrower columns interpolate at their centre instead.
        if (b - a >= 1.0)
        {
            double sum = 0.0;
            int counted = 0;
            const auto last = std::min ((int64_t) std::floor (b), (int64_t) hops.size() - 1);
            for (auto k = std::max ((int64_t) std::ceil (a), (int64_t) 0); k <= last; ++k, ++counted)
                sum += std::max (hops[(size_t) k], -60.0f);
            column.loudnessBefore = counted > 0 ? (float) (sum / counted) : -120.0f;
        }
        else
        {
            column.loudnessBefore = evenset::sampleCurve (hops, mid / hopLength);
        }

        column.trackBefore = evenset::sampleCurve (plan->trackLevel, mid / hopLength);
        column.rideDb = ride;
        // The column's lowest limiter gain in dB, floored at -60; a gain of 0.5 gives about -6.02.
        // A gain of zero or less counts as -60.
        column.limitDb = sums.minLimiter > 0.0f ? std::max (20.0f * std::log10 (sums.minLimiter), -60.0f) : -60.0f;
        column.trackAfter = column.trackBefore + ride;
        // After values are the before values shifted by the ride, in dB.
        column.loudnessAfter = column.loudnessBefore + ride;
    }
}

void RideView::resized()
{
    const auto width = getWidth(), height = getHeight();
    auto area = getLocalBounds();

    // A 12 px bottom strip holds the scrollbar, inset 2 px top and bottom. A 52 px gutter on the
    // right holds the panels' scale labels, and the ruler's 20 px sit above the strip.
    const auto strip = area.removeFromBottom (std::min (12, height));
    const auto gutter = std::min (52, width);
    const auto plotWidth = width - gutter;
    scrollbarArea = { 0, strip.getY() + 2, plotWidth, std::max (strip.getHeight() - 4, 0) };
    rulerArea = area.removeFromBottom (std::min (20, area.getHeight())).withWidth (plotWidth);
    const auto plot = area.withWidth (plotWidth);
    setPlotArea (plot);

    const auto p = plot.getHeight();
    auto rest = plot;
    // The plot height less 16 px of gaps is split 40% lane and 33% loudness, and the ride panel
    // takes the rest. Example: p 316 gives lane 120, loudness 99, ride 81. The limit strip is the
    // ride panel's bottom 14 px.
    laneArea = rest.removeFromTop (std::min ((int) ((p - 16) * 0.4), p));
    rest.removeFromTop (std::min (8, rest.getHeight()));
    loudnessArea = rest.removeFromTop (std::min ((int) ((p - 16) * 0.33), rest.getHeight()));
    rest.removeFromTop (std::min (8, rest.getHeight()));
    rideArea = rest;
    limitArea = { rideArea.getX(), rideArea.getBottom() - 14, rideArea.getWidth(), 14 };

    rest = plot;
    // Compare mode splits the plot into two equal lanes with an 8 px gap.
    beforeLaneArea = rest.removeFromTop (std::min ((p - 8) / 2, p));
    rest.removeFromTop (std::min (8, rest.getHeight()));
    afterLaneArea = rest;
}

float RideView::lufsToY (float lufs) const
{
    // Needs a plan. The panel shows 18 LU, from target+5 at the top to target-13 at the bottom,
    // with 4 px padding; readings outside that range are clamped. Example: a target of -14 puts -1
    // LUFS at the top and -27 at the bottom.
    const auto target = plan->targetLufs;
    const auto l = std::clamp (lufs, target - 13.0f, target + 5.0f);
    return (float) loudnessArea.getY() + 4.0f
           + (float) std::max (loudnessArea.getHeight() - 8, 0) * (target + 5.0f - l) / 18.0f;
}

float RideView::dbToY (float db) const
{
    const auto s = rideScaleDb;
    const auto d = std::clamp (db, -s, s);
    // 0 dB sits at the middle of the area above the limit strip, with ±s at 6 px from its edges.
    // Example: ride area y 300, height 81, s 6 gives usable 55: +6 maps to 306, 0 to 333.5 and -6
    // to 361.
    const auto usable = (float) std::max (std::max (rideArea.getHeight() - limitArea.getHeight(), 0) - 12, 0);
    return (float) rideArea.getY() + 6.0f + usable * (s - d) / (2.0f * s);
}

namespace
{
void strokeCurve (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float thickness)
{
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
} // namespace

juce::Path RideView::buildLoudnessPath (int first, int last) const
{
    return evenset::columnPath (getPlotArea().getX(), first, last, [this] (int i)
    {
        const auto& c = columns[(size_t) i];
        // The heard version picks the curve, so switching versions needs no rebuild.
        return lufsToY (leveledHeard ? c.loudnessAfter : c.loudnessBefore);
    });
}

juce::Path RideView::buildTrackBeforePath (int first, int last) const
{
    return evenset::columnPath (getPlotArea().getX(), first, last, [this] (int i) { return lufsToY (columns[(size_t) i].trackBefore); });
}

juce::Path RideView::buildTrackAfterPath (int first, int last) const
{
    return evenset::columnPath (getPlotArea().getX(), first, last, [this] (int i) { return lufsToY (columns[(size_t) i].trackAfter); });
}

void RideView::paint (juce::Graphics& g)
{
    // Brings the columns up to date before the clip's column range indexes them.
    getColumns();
    const auto range = columnsInClip (g);
    const auto first = range.getStart(), last = range.getEnd();

    if (mode == compareMode)
    {
        // The caption marks whichever lane is being heard.
        drawLane (g, beforeLaneArea, false, first, last,
                  leveledHeard ? evenset::tr ("BEFORE") : evenset::tr ("BEFORE  \xc2\xb7  PLAYING"));
        drawLane (g, afterLaneArea, true, first, last,
                  leveledHeard ? evenset::tr ("AFTER  \xc2\xb7  PLAYING") : evenset::tr ("AFTER"));
    }
    else
    {
        drawLane (g, laneArea, leveledHeard, first, last, leveledHeard ? evenset::tr ("LEVELED") : evenset::tr ("ORIGINAL"));
        drawLoudnessPanel (g, first, last);
        drawRidePanel (g, first, last);
    }

    drawRuler (g);
    drawPlayhead (g);
    drawHoverReadout (g);
}

void RideView::drawLane (juce::Graphics& g, juce::Rectangle<int> area, bool after, int first, int last,
                         const juce::String& caption) const
{
    const auto colour = after ? palette::accent : palette::originalBlue;
    evenset::drawCaptionedPanel (g, area, caption, colour, [&]
    {
        const auto cy = area.getY() + area.getHeight() / 2;
        const auto half = (float) area.getHeight() * 0.5f - 4.0f;
        // Bars are skipped when the lane is too short to leave any half-height; the centre line is
        // drawn after them, on top.
        if (half > 0.0f)
            drawWaveformBars (g, (float) cy, half, colour, { first, last }, [this, after] (int i)
            {
                const auto& c = columns[(size_t) i];
                return after ? std::pair { c.peakAfter, c.rmsAfter } : std::pair { c.peakBefore, c.rmsBefore };
            });

        g.setColour (palette::grid);
        g.fillRect (area.getX(), cy, area.getWidth(), 1);
    });
}

void RideView::drawLoudnessCurves (juce::Graphics& g, int first, int last) const
{
    const auto panel = loudnessArea;
    const auto targetY = lufsToY (plan->targetLufs);
    g.setFont (evenset::makeAppFont (10.0f));

    // Grid lines every 3 LU. Lines within 6 px of the panel's edges are skipped, since clamping in
    // lufsToY piles readings up there. Labels every 6 LU go in the right gutter, except near the
    // target, whose own label drawLoudnessPanel writes there.
    for (int l = -60; l <= 0; l += 3)
    {
        const auto y = lufsToY ((float) l);
        if (y <= (float) panel.getY() + 6.0f || y >= (float) panel.getBottom() - 6.0f)
            continue;
        g.setColour (palette::grid);
        g.drawHorizontalLine ((int) y, (float) panel.getX() + 1.0f, (float) panel.getRight() - 1.0f);
        if (l % 6 == 0 && std::abs (y - targetY) > 12.0f)
        {
            g.setColour (palette::rulerText);
            g.drawText (evenset::formatDb ((float) l, 0), juce::Rectangle<int> (panel.getRight() + 6, (int) y - 6, 44, 12),
                        juce::Justification::centredLeft, true);
        }
    }

    // Curves take two extra columns on each side, so segments that cross into the clip are drawn
    // too. Drawing is clipped to the panel, and the clip is restored when state goes out of scope.
    const auto curveFirst = std::max (first - 2, 0);
    const auto curveLast = std::min (last + 2, (int) columns.size());
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (panel.reduced (1));

    const auto heard = leveledHeard ? palette::accent : palette::originalBlue;
    strokeCurve (g, buildLoudnessPath (curveFirst, curveLast), heard.withAlpha (0.28f), 1.0f);

    const float dashes[] = { 5.0f, 4.0f };
    g.setColour (palette::text.withAlpha (0.55f));
    g.drawDashedLine ({ (float) panel.getX(), targetY, (float) panel.getRight(), targetY }, dashes, 2, 1.0f);

    // Both track curves are drawn, and the heard one is thicker and fully opaque.
    strokeCurve (g, buildTrackBeforePath (curveFirst, curveLast),
                 leveledHeard ? palette::originalBlue.withAlpha (0.75f) : palette::originalBlue, leveledHeard ? 1.4f : 2.0f);
    strokeCurve (g, buildTrackAfterPath (curveFirst, curveLast),
                 leveledHeard ? palette::accent : palette::accent.withAlpha (0.75f), leveledHeard ? 2.0f : 1.4f);
}

void RideView::drawLoudnessPanel (juce::Graphics& g, int first, int last) const
{
    const auto panel = loudnessArea;
    evenset::drawCaptionedPanel (g, panel, evenset::tr ("LOUDNESS (LUFS)"), palette::textDim, [&]
    {
        if (plan != nullptr)
            drawLoudnessCurves (g, first, last);
    });
    // The target label and legend are drawn after the panel, outside its clip, so the label can
    // sit in the gutter.
    if (plan == nullptr)
        return;

    const auto target = plan->targetLufs;
    const auto targetY = lufsToY (target);
    g.setFont (evenset::makeAppFont (10.0f));
    g.setColour (palette::targetText);
    g.drawText (evenset::formatDb (target, 1), juce::Rectangle<int> (panel.getRight() + 6, (int) targetY - 6, 46, 12),
                juce::Justification::centredLeft, true);
    g.setColour (palette::text.withAlpha (0.8f));
    g.drawText (evenset::tr ("TARGET"), juce::Rectangle<int> (panel.getRight() - 120, (int) targetY - 14, 112, 12),
                juce::Justification::centredRight, true);

    auto row = panel.reduced (10, 6);
    row = row.removeFromTop (std::min (14, row.getHeight()));
    // The legend row starts 150 px in from the panel's padded left edge.
    row.removeFromLeft (std::min (150, row.getWidth()));
    drawLegendItem (g, row, palette::originalBlue, evenset::tr ("TRACK LEVEL BEFORE"));
    drawLegendItem (g, row, palette::accent, evenset::tr ("TRACK LEVEL AFTER"));
}

void RideView::drawLegendItem (juce::Graphics& g, juce::Rectangle<int>& row, juce::Colour colour,
                               const juce::String& text) const
{
    // row is taken by reference and consumed, so a second item follows the first. Each item is a
    // 14 px colour slot, a 5 px gap and up to 150 px of text.
    const auto slot = row.removeFromLeft (std::min (14, row.getWidth()));
    row.removeFromLeft (std::min (5, row.getWidth()));
    const auto textBox = row.removeFromLeft (std::min (150, row.getWidth()));

    // Drawn over the curves, on a backing from the bar to the end of the text.
    const auto textWidth = std::min ((float) textBox.getWidth(), g.getCurrentFont().getStringWidthFloat (text));
    evenset::fillTextBacking (g, slot.toFloat().withRight ((float) textBox.getX() + textWidth));

    g.setColour (colour);
    g.fillRect (juce::Rectangle<float> (14.0f, 2.0f).withCentre (slot.toFloat().getCentre()));
    g.setColour (palette::textDim);
    g.drawText (text, textBox, juce::Justification::centredLeft, true);
}

void RideView::drawRidePanel (juce::Graphics& g, int first, int last) const
{
    const auto panel = rideArea;
    evenset::drawCaptionedPanel (g, panel, evenset::tr ("FADER RIDE"), palette::textDim, [&]
    {
        if (plan != nullptr)
            drawRideCurve (g, first, last);
    });
    if (plan == nullptr)
        return;

    g.setFont (evenset::makeAppFont (9.0f));
    g.setColour (evenset::getSkin() == evenset::mediumSkin ? palette::accentDeep : palette::red.withAlpha (0.8f));
    g.drawText (evenset::tr ("LIMIT"), juce::Rectangle<int> (panel.getRight() + 6, limitArea.getY(), 46, limitArea.getHeight()),
                juce::Justification::centredLeft, true);
}

void RideView::drawRideCurve (juce::Graphics& g, int first, int last) const
{
    const auto panel = rideArea;
    const auto s = rideScaleDb;
    g.setFont (evenset::makeAppFont (10.0f));
    // Five grid lines at -s, -s/2, 0, s/2 and s. The 0.01 allowances absorb float steps, and the
    // zero line is drawn brighter.
    for (auto d = -s; d <= s + 0.01f; d += s / 2.0f)
    {
        const auto y = dbToY (d);
        g.setColour (std::abs (d) < 0.01f ? palette::text.withAlpha (0.18f) : palette::grid);
        g.drawHorizontalLine ((int) y, (float) panel.getX() + 1.0f, (float) panel.getRight() - 1.0f);
        g.setColour (palette::rulerText);
        g.drawText (evenset::formatSignedDb (d, 0) + " dB", juce::Rectangle<int> (panel.getRight() + 6, (int) y - 6, 46, 12),
                    juce::Justification::centredLeft, true);
    }

    const auto left = getPlotArea().getX();
    const auto lo = std::max (first - 2, 0);
    const auto hi = std::min (last + 2, (int) columns.size());
    const auto strip = limitArea;
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (panel.reduced (1));

    if (hi > lo)
    {
        const auto line = evenset::columnPath (left, lo, hi, [this] (int i) { return dbToY (columns[(size_t) i].rideDb); });
        auto area = line;
        // The ride line is closed down to the 0 dB line at both ends, so the fill covers the area
        // between the ride and zero.
        area.lineTo ((float) left + (float) hi - 0.5f, dbToY (0.0f));
        area.lineTo ((float) left + (float) lo + 0.5f, dbToY (0.0f));
        area.closeSubPath();
        g.setColour (palette::accent.withAlpha (0.18f));
        g.fillPath (area);
        g.setColour (palette::accent);
        g.strokePath (line, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (palette::grid);
    g.drawHorizontalLine (strip.getY(), (float) strip.getX() + 1.0f, (float) strip.getRight() - 1.0f);

    const auto room = (float) (strip.getHeight() - 2);
    // Each column with at least 0.05 dB of limiting gets a red bar rising from the strip's bottom.
    // 6 dB fills the strip, and every bar is at least 1 px. Opacity rises from 0.35 and is full
    // from about 2 dB; 0.6 dB gives 0.55.
    for (int i = first; i < last; ++i)
    {
        const auto r = -columns[(size_t) i].limitDb;
        if (r < 0.05f)
            continue;
        const auto h = std::clamp (room * r / 6.0f, 1.0f, room);
        g.setColour (palette::red.withAlpha (std::clamp (r / 3.0f + 0.35f, 0.35f, 1.0f)));
        g.fillRect (juce::Rectangle<float> ((float) (left + i), (float) strip.getBottom() - 1.0f - h, 1.0f, h));
    }
}

void RideView::drawRuler (juce::Graphics& g) const
{
    if (analysis == nullptr)
        return;

    drawTimeRuler (g, rulerArea);
    evenset::drawViewScrollbar (g, scrollbarArea, viewStart, viewLength, totalSeconds(), thumbDragging);

    // The hint switches to scrolling help once the view is more than half a second shorter than
    // the whole set.
    const auto hint = viewLength < totalSeconds() - 0.5
                          ? evenset::tr ("SHIFT+SCROLL OR THE BAR BELOW TO MOVE  \xc2\xb7  DOUBLE-CLICK FOR THE WHOLE SET")
                          : evenset::tr ("SCROLL OR PINCH TO ZOOM");
    auto row = (mode == compareMode ? beforeLaneArea : laneArea).reduced (10, 6);
    evenset::drawBackedText (g, hint, row.removeFromTop (std::min (14, row.getHeight())), juce::Justification::topRight,
                             evenset::makeAppFont (10.0f), palette::textDim.withAlpha (0.6f));
}

void RideView::drawPlayhead (juce::Graphics& g) const
{
    const auto plot = getPlotArea();
    const auto x = timeToX (playhead);
    // The playhead is drawn only inside the plot. Its line runs from the plot's top to the ruler's
    // bottom, with an up-pointing marker between 16 and 8 px above that bottom.
    if (analysis != nullptr && x >= (float) plot.getX() && x <= (float) plot.getRight())
    {
        const auto bottom = (float) rulerArea.getBottom();
        g.setColour (palette::playhead.withAlpha (0.9f));
        g.fillRect (juce::Rectangle<float> (x - 0.75f, (float) plot.getY(), 1.5f, bottom - (float) plot.getY()));
        juce::Path triangle;
        triangle.addTriangle (x - playheadHalfWidth, bottom - 8.0f, x + playheadHalfWidth, bottom - 8.0f, x, bottom - 16.0f);
        g.fillPath (triangle);
    }
}

juce::String RideView::hoverText (float x)
{
    const auto plot = getPlotArea();
    // Outside the plot, without a plan, or with no columns, the result is empty, and an empty text
    // hides the readout. After mouseExit, the hover x of -1 is always outside.
    if (analysis == nullptr || plan == nullptr || x < (float) plot.getX() || x >= (float) plot.getRight())
        return {};

    const auto& all = getColumns();
    if (all.empty())
        return {};

    // The column is the pixel offset from the plot's left, clamped to the column range.
    const auto& c = all[(size_t) std::clamp ((int) x - plot.getX(), 0, (int) all.size() - 1)];
    const juce::String gap ("    ");
    auto text = evenset::formatTime (xToTime (x), showsHours());

    // Without any track level in the plan (a silent part) there is nothing to show for it.
    if (std::isfinite (c.trackBefore))
        text << gap
             << evenset::tr ("TRACK %1 LUFS").replace ("%1", evenset::formatDb (c.trackBefore, 1)
                                                                 + juce::String::fromUTF8 (" \xe2\x86\x92 ")
                                                                 + evenset::formatDb (c.trackAfter, 1));
    text << gap << evenset::tr ("RIDE %1 dB").replace ("%1", evenset::formatSignedDb (c.rideDb, 1));
    // Limiting is listed only once it exceeds 0.05 dB.
    if (c.limitDb < -0.05f)
        text << gap << evenset::tr ("LIMIT %1 dB").replace ("%1", evenset::formatDb (c.limitDb, 1));
    return text;
}

void RideView::drawHoverReadout (juce::Graphics& g)
{
    const auto text = hoverText (hoverX);
    if (text.isEmpty())
        return;

    const auto plot = getPlotArea();
    g.setColour (palette::playhead.withAlpha (0.25f));
    g.fillRect (juce::Rectangle<float> (hoverX, (float) plot.getY(), 1.0f, (float) plot.getHeight()));

    const auto font = evenset::makeAppFont (11.0f);
    const auto width = (int) std::ceil (font.getStringWidthFloat (text)) + 20;
    // Below the row of the lane's caption and the zoom hint, which stay readable.
    const auto top = (mode == compareMode ? afterLaneArea : laneArea).getY() + 24;
    const auto p = (int) hoverX;
    // The box goes right of the pointer in the plot's left half and left of it otherwise, then is
    // kept 4 px inside the plot. Example: plot x 0, width 800, pointer at 600: left is 600 - width
    // - 10.
    auto left = p < plot.getX() + plot.getWidth() / 2 ? p + 10 : p - width - 10;
    left = left < plot.getX() + 4 ? plot.getX() + 4 : std::min (left, plot.getRight() - width - 4);

    g.setColour (palette::card.withAlpha (0.95f));
    g.fillRoundedRectangle (juce::Rectangle<float> ((float) left, (float) top, (float) width, 22.0f), 4.0f);
    g.setColour (palette::border);
    g.drawRoundedRectangle (juce::Rectangle<float> { (float) left + 0.5f, (float) top + 0.5f, (float) std::max (width - 1, 0), 21.0f }, 4.0f, 1.0f);
    g.setColour (palette::text);
    g.setFont (font);
    g.drawText (text, juce::Rectangle<int> (left, top, width, 22), juce::Justification::centred);
}

void RideView::seekTo (float x)
{
    // The seek time is clamped to the recording, so drags beyond the plot seek to its start or
    // end.
    if (analysis != nullptr && onSeek)
        onSeek (std::clamp (xToTime (x), 0.0, totalSeconds()));
}

void RideView::mouseMove (const juce::MouseEvent& e)
{
    hoverX = e.position.x;
    repaint();
}

void RideView::mouseExit (const juce::MouseEvent&)
{
    hoverX = -1.0f;
    repaint();
}

void RideView::mouseDown (const juce::MouseEvent& e)
{
    if (analysis == nullptr)
        return;

    // A grab on the scrollbar thumb takes priority and starts a thumb drag instead of a seek.
    if (grabThumb (e.position, 3))
    {
        thumbDragging = true;
        return;
    }

    const auto plot = getPlotArea();
    const auto x = e.position.x, y = e.position.y;
    // Only a left click seeks, and only inside the plot's width, anywhere from the plot's top to
    // the ruler's bottom.
    if (e.mods.isLeftButtonDown() && x >= (float) plot.getX() && x < (float) plot.getRight() && y >= (float) plot.getY()
        && y < (float) rulerArea.getBottom())
        seekTo (x);
}

void RideView::mouseDrag (const juce::MouseEvent& e)
{
    if (thumbDragging)
    {
        if (analysis != nullptr)
            dragThumb (e.position.x);
        return;
    }

    // Outside a thumb drag, dragging scrubs: each position seeks and moves the hover line.
    hoverX = e.position.x;
    seekTo (e.position.x);
    repaint();
}

void RideView::mouseUp (const juce::MouseEvent&)
{
    if (thumbDragging)
    {
        // Repainted so the scrollbar is drawn again without the dragging state.
        thumbDragging = false;
        repaint();
    }
}
