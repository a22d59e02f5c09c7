#include "app/look/Skin.h"
#include "app/look/ValueFormatting.h"
#include "app/views/OutputMeter.h"
#include "engine/Player.h"
#include "engine/TextLookup.h"
#include "support/ComponentRendering.h"
#include "support/HandClock.h"
#include "support/PlayerDriver.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
namespace palette = evenset::palette;
using evenset::testing::colourDistance;
using evenset::testing::countPixelsNear;

// The meter at the size the main window gives it at 1180 x 780. Its bars span
// y = 40 .. 330 (0 dB at the top, -42 dB at the bottom); the left bar is x = 34 .. 46,
// the right bar x = 49 .. 61, the loudness bar x = 71 .. 97; the peak readout's value
// sits in (10, 363, 148, 15).
constexpr int meterW = 168, meterH = 464;
const juce::Rectangle<int> leftBar (34, 40, 12, 290), rightBar (49, 40, 12, 290), loudnessBar (71, 40, 26, 290);
const juce::Rectangle<int> peakValue (10, 363, 148, 15);

int dbToRow (float db)
{
    return (int) (40.0f + 290.0f * -db / 42.0f);
}

TEST (OutputMeter, BarsFallAndHoldsLetGoOnTheMetersOwnTimer)
{
    evenset::setSkin (2);
    OutputMeter meter;
    meter.setSize (meterW, meterH);
    // The meter's time moves by hand, one step of its own timer at a time.
    evenset::fixtures::HandClock time;
    meter.millisecondCounter = time.counter();

    meter.setLevels (-3.0f, -20.0f, -14.0f, -15.0f);

    // The first levels reach the bars at once.
    auto d = meter.getDisplay();
    EXPECT_FLOAT_EQ (d.barLeftDb, -3.0f);
    EXPECT_FLOAT_EQ (d.barRightDb, -20.0f);
    EXPECT_FLOAT_EQ (d.holdLeftDb, -3.0f);
    EXPECT_TRUE (meter.isMoving());

    // Nothing more is fed; the meter's timer steps a tenth of a second at a time. The
    // bars fall 20 dB/s; the holds wait 1.5 s, then fall 15 dB/s, never below their bars.
    struct Checkpoint
    {
        int tick;
        float barLeft, barRight, holdLeft, holdRight;
    };
    const Checkpoint checkpoints[] = {
        { 5, -13.0f, -30.0f, -3.0f, -20.0f },    { 15, -33.0f, -50.0f, -3.0f, -20.0f },
        { 16, -35.0f, -52.0f, -4.5f, -21.5f },   { 20, -43.0f, -60.0f, -10.5f, -27.5f },
        { 50, -103.0f, -120.0f, -55.5f, -72.5f }, { 70, -120.0f, -120.0f, -85.5f, -102.5f },
    };
    int tick = 0;
    for (const auto& c : checkpoints)
    {
        while (tick < c.tick)
        {
            ASSERT_TRUE (time.tickAfter (100));
            ++tick;
        }
        d = meter.getDisplay();
        EXPECT_NEAR (d.barLeftDb, c.barLeft, 1.0e-3f) << tick;
        EXPECT_NEAR (d.barRightDb, c.barRight, 1.0e-3f) << tick;
        EXPECT_NEAR (d.holdLeftDb, c.holdLeft, 1.0e-3f) << tick;
        EXPECT_NEAR (d.holdRightDb, c.holdRight, 1.0e-3f) << tick;
    }

    // Everything settles at the floor 9.3 s after the peak, and the timer stops.
    while (meter.isMoving() && tick < 200)
    {
        ASSERT_TRUE (time.tickAfter (100));
        ++tick;
    }
    EXPECT_NEAR (tick, 93, 1);
    d = meter.getDisplay();
    for (auto v : { d.barLeftDb, d.barRightDb, d.holdLeftDb, d.holdRightDb })
        EXPECT_FLOAT_EQ (v, -120.0f);

    // Silence fed to a settled meter starts nothing.
    meter.setLevels (-120.0f, -120.0f, -120.0f, -120.0f);
    EXPECT_FALSE (meter.isMoving());
}

TEST (OutputMeter, AStalledMessageThreadCountsAsAtMostAFifthOfASecondOfFall)
{
    OutputMeter meter;
    meter.setSize (meterW, meterH);
    // The meter's time moves by hand, one step of its own timer at a time.
    evenset::fixtures::HandClock time;
    meter.millisecondCounter = time.counter();
    meter.setLevels (-3.0f, -3.0f, -120.0f, -120.0f);

    // A second passes before the timer's next tick.
    ASSERT_TRUE (time.tickAfter (1000));
    EXPECT_NEAR (meter.getDisplay().barLeftDb, -7.0f, 1.0e-4f);

    // A new peak above the falling bar lifts it and the hold at the next tick.
    meter.setLevels (-1.0f, -50.0f, -120.0f, -120.0f);
    EXPECT_NEAR (meter.getDisplay().barLeftDb, -7.0f, 1.0e-4f);
    ASSERT_TRUE (time.tickAfter (33));
    EXPECT_FLOAT_EQ (meter.getDisplay().barLeftDb, -1.0f);
    EXPECT_FLOAT_EQ (meter.getDisplay().holdLeftDb, -1.0f);
}

TEST (OutputMeter, FiguresAreThePlayersPeaksAndLoudnessReadings)
{
    // A stereo file: a 0.5 sine on the left, a 0.125 sine on the right.
    evenset::fixtures::TempFolder temp;
    constexpr double rate = 48000.0;
    juce::AudioBuffer<float> signal (2, 96000);

    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        const auto s = (float) std::sin (2.0 * M_PI * 997.0 * i / rate);
        signal.setSample (0, i, 0.5f * s);
        signal.setSample (1, i, 0.125f * s);
    }

    const auto file = temp.file ("two-levels.wav");
    ASSERT_TRUE (evenset::fixtures::writeAudioFile (file, signal, rate, 32));

    Player player (false);
    evenset::fixtures::DeviceSimulator device (player, rate, 512);
    ASSERT_TRUE (player.load (evenset::fixtures::wholeFileAnalysis (file)));
    device.playAndWaitForReadAhead();
    player.leveled = false;

    OutputMeter meter;
    meter.setSize (meterW, meterH);
    Player::Levels last;
    float loudest = -120.0f;

    // The owner's 33 ms timer: one read of the player's levels per 1,600 samples, for
    // about half a second (the momentary loudness needs 400 ms).
    for (int tick = 0; tick < 14; ++tick)
    {
        device.render (1600);
        last = player.getLevels();
        loudest = std::max ({ loudest, last.peakLeftDb, last.peakRightDb });
        meter.setLevels (last.peakLeftDb, last.peakRightDb, last.momentaryLufs, last.shortTermLufs);
    }

    const auto d = meter.getDisplay();
    EXPECT_NEAR (last.peakLeftDb, -6.02f, 0.05f);
    EXPECT_NEAR (last.peakRightDb, -18.06f, 0.05f);
    EXPECT_GT (last.momentaryLufs, -12.0f);
    EXPECT_EQ (d.peakDb, loudest);
    EXPECT_EQ (d.momentaryLufs, last.momentaryLufs);
    EXPECT_EQ (d.shortTermLufs, last.shortTermLufs);

    // The readouts print those readings.
    EXPECT_EQ (OutputMeter::readoutText (d.peakDb, "dB"), evenset::formatDb (loudest, 1) + " dB");
    EXPECT_EQ (OutputMeter::readoutText (d.momentaryLufs, "LUFS"), evenset::formatDb (last.momentaryLufs, 1) + " LUFS");

    meter.setWholeSet (-9.5f, -0.8f, -10.0f, -1.0f);
    const auto whole = meter.getDisplay();
    EXPECT_TRUE (whole.hasWholeSet);
    EXPECT_EQ (whole.wholeSetLufs, -9.5f);
    EXPECT_EQ (whole.wholeSetTruePeakDb, -0.8f);
    EXPECT_EQ (whole.targetLufs, -10.0f);
    EXPECT_EQ (whole.ceilingDb, -1.0f);
    meter.clearWholeSet();
    EXPECT_FALSE (meter.getDisplay().hasWholeSet);
}

TEST (OutputMeter, ReadoutsShowADashAtOrBelowMinus100)
{
    const auto dash = juce::String::charToString ((juce::juce_wchar) 0x2013);
    const auto minus = juce::String::charToString ((juce::juce_wchar) 0x2212);

    const std::tuple<float, const char*, juce::String> cases[] = {
        { -14.04f, "LUFS", minus + "14.0 LUFS" }, { 0.3f, "dB", "0.3 dB" },     { -99.9f, "dB", minus + "99.9 dB" },
        { -100.0f, "dB", dash },                  { -120.0f, "LUFS", dash },
    };

    for (const auto& [value, unit, text] : cases)
        EXPECT_EQ (OutputMeter::readoutText (value, unit), text) << value;
}

TEST (OutputMeter, AClickResetsOnlyThePeakReadout)
{
    OutputMeter meter;
    meter.setSize (meterW, meterH);
    meter.setLevels (-10.0f, -2.0f, -12.0f, -13.0f);
    meter.setLevels (-30.0f, -4.0f, -12.0f, -13.0f);
    EXPECT_FLOAT_EQ (meter.getDisplay().peakDb, -2.0f);

    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    meter.mouseDown (evenset::testing::mouseEventAt (meter, { 100.0f, 400.0f }, right, 1, { 100.0f, 400.0f }));

    const auto d = meter.getDisplay();
    EXPECT_FLOAT_EQ (d.peakDb, -120.0f);
    EXPECT_FLOAT_EQ (d.barRightDb, -2.0f);
    EXPECT_FLOAT_EQ (d.momentaryLufs, -12.0f);
    EXPECT_FALSE (meter.getTooltip().isEmpty());
}

juce::Image renderMeter (OutputMeter& meter)
{
    return evenset::testing::renderComponent (meter, palette::background);
}

bool isRed (juce::Colour c)
{
    return colourDistance (c, palette::red) <= 10;
}

TEST (OutputMeter, LevelsOverTheCeilingTurnRed)
{
    for (int skin : { 0, 1, 2 })
    {
        evenset::setSkin (skin);
        OutputMeter meter;
        meter.setSize (meterW, meterH);
        meter.setWholeSet (-9.0f, 0.5f, -10.0f, -6.0f);
        meter.setLevels (-1.0f, -20.0f, -12.0f, -13.0f);
        const auto image = renderMeter (meter);

        // Left: red from the level down to the ceiling line, the gradient below it.
        EXPECT_TRUE (isRed (image.getPixelAt (40, (dbToRow (-1.0f) + dbToRow (-6.0f)) / 2))) << skin;
        EXPECT_FALSE (isRed (image.getPixelAt (40, dbToRow (-6.0f) + 3))) << skin;
        EXPECT_FALSE (isRed (image.getPixelAt (40, dbToRow (-30.0f)))) << skin;
        EXPECT_GT (colourDistance (image.getPixelAt (40, dbToRow (-30.0f)), palette::well), 20) << skin;

        // Right, under the ceiling: no red anywhere in the bar.
        EXPECT_EQ (countPixelsNear (image, rightBar, palette::red, 10), 0) << skin;

        // The peak readout is red.
        EXPECT_GT (countPixelsNear (image, peakValue, palette::red, 40), 10) << skin;
    }

    // With the ceiling at 0 dB the red part is never drawn.
    evenset::setSkin (0);
    OutputMeter meter;
    meter.setSize (meterW, meterH);
    meter.setWholeSet (-9.0f, 0.5f, -10.0f, 0.0f);
    meter.setLevels (0.0f, 0.0f, -12.0f, -13.0f);
    const auto image = renderMeter (meter);
    EXPECT_EQ (countPixelsNear (image, leftBar.withTrimmedTop (2), palette::red, 10), 0);
}

TEST (OutputMeter, TheHoldAndThePeakTurnRedOnlyMoreThanATwentiethOfADecibelOverTheCeiling)
{
    evenset::setSkin (2);

    struct Case
    {
        float ceiling, level;
        bool red;
    };

    for (const auto c : { Case { -0.1f, -0.04f, true }, Case { -0.1f, -0.05f, false }, Case { 0.0f, -0.04f, false },
                          Case { -6.0f, -5.9f, true }, Case { -6.0f, -5.96f, false } })
    {
        OutputMeter meter;
        meter.setSize (meterW, meterH);
        meter.setWholeSet (-9.0f, 0.0f, -10.0f, c.ceiling);
        meter.setLevels (c.level, c.level, -120.0f, -120.0f);
        const auto image = renderMeter (meter);

        // The hold marker covers the row of its level fully.
        const auto marker = image.getPixelAt (40, dbToRow (c.level));
        EXPECT_EQ (isRed (marker), c.red) << c.ceiling << " " << c.level;

        if (! c.red)
        {
            EXPECT_LE (colourDistance (marker, palette::text), 10) << c.ceiling << " " << c.level;
        }

        EXPECT_EQ (countPixelsNear (image, peakValue, palette::red, 40) > 10, c.red) << c.ceiling << " " << c.level;
    }
}

TEST (OutputMeter, NothingIsDrawnForLevelsAtOrBelowTheScale)
{
    evenset::setSkin (1);
    OutputMeter meter;
    meter.setSize (meterW, meterH);
    meter.setWholeSet (-50.0f, -50.0f, -42.0f, -1.0f);
    meter.setLevels (-42.0f, -60.0f, -42.0f, -42.0f);
    const auto image = renderMeter (meter);
    const auto pixels = [] (juce::Rectangle<int> r) { return r.getWidth() * r.getHeight(); };

    EXPECT_EQ (countPixelsNear (image, leftBar, palette::well, 2), pixels (leftBar));
    EXPECT_EQ (countPixelsNear (image, rightBar, palette::well, 2), pixels (rightBar));
    EXPECT_EQ (countPixelsNear (image, loudnessBar, palette::well, 2), pixels (loudnessBar));

    // Above the scale's bottom: short-term fill, momentary line and target dashes.
    meter.setWholeSet (-9.0f, -1.0f, -10.0f, -1.0f);
    meter.setLevels (-42.0f, -60.0f, -20.0f, -30.0f);
    const auto shown = renderMeter (meter);
    const auto fill = palette::well.overlaidWith (palette::accent.withAlpha ((juce::uint8) 0x8c));
    EXPECT_LE (colourDistance (shown.getPixelAt (84, dbToRow (-35.0f)), fill), 3);
    EXPECT_LE (colourDistance (shown.getPixelAt (84, dbToRow (-25.0f)), palette::well), 2);
    EXPECT_LE (colourDistance (shown.getPixelAt (84, dbToRow (-20.0f)), palette::text), 10);

    // The target's dashes reach 4 px beyond the bar on each side.
    meter.clearWholeSet();
    const auto withoutTarget = renderMeter (meter);
    const auto changed = [&] (juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += colourDistance (shown.getPixelAt (x, y), withoutTarget.getPixelAt (x, y)) > 30 ? 1 : 0;
        return count;
    };
    const auto targetRows = juce::Rectangle<int> (67, dbToRow (-10.0f) - 1, 34, 3);
    EXPECT_GT (changed (targetRows.withWidth (4)), 0);
    EXPECT_GT (changed (targetRows.withTrimmedLeft (30)), 0);
    EXPECT_EQ (changed (targetRows.withX (63).withWidth (4)), 0);
}
} // namespace
