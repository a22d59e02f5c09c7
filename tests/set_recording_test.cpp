// The recorded set that the view and main component tests share: what sox made is
// what the analysis and the plan see.
#include "engine/LoudnessMeasures.h"
#include "support/SetRecording.h"

#include <gtest/gtest.h>

namespace
{
using namespace evenset::fixtures;

float loudnessBetween (const evenset::Analysis& a, double from, double to)
{
    const auto first = (size_t) (from * 10.0), last = (size_t) (to * 10.0);
    double sum = 0.0;
    for (auto b = first; b < last; ++b)
        sum += a.blockPower[b];
    return evenset::meanSquareToLufs (sum / (double) (last - first));
}

TEST (SetRecording, TracksBreakdownAndLimiterAreWhereTheLayoutSays)
{
    const auto& set = setRecording();
    ASSERT_NE (set.analysis, nullptr);
    ASSERT_NE (set.plan, nullptr);
    const auto& a = *set.analysis;
    EXPECT_EQ (a.sampleRate, 44100.0);
    EXPECT_EQ (a.numChannels, 2);
    EXPECT_EQ (a.length, (int64_t) (setTimes::end * 44100.0));

    using namespace setTimes;
    const auto quiet = loudnessBetween (a, trackA + 1, trackB - 1);
    const auto loud = loudnessBetween (a, trackB + 1, breakdown - 1);
    const auto pad = loudnessBetween (a, breakdown + 1, breakdownEnd - 1);
    const auto middle = loudnessBetween (a, trackC + 1, trackD - 1);
    const auto clicks = loudnessBetween (a, trackD + 1, tail - 1);
    EXPECT_GT (loud - quiet, 6.0f);
    EXPECT_GT (loud - middle, 3.0f);
    EXPECT_GT (middle - quiet, 3.0f);
    EXPECT_GT (loud - pad, 12.0f);
    EXPECT_LT (clicks, middle);
    EXPECT_LT (loudnessBetween (a, 0.5, trackA - 0.5), pad - 10.0f);

    // The music starts shortly before track A and ends shortly after track D.
    const auto music = evenset::findMusic (a);
    EXPECT_GT ((double) music.start / a.sampleRate, trackA - 2.5);
    EXPECT_LT ((double) music.start / a.sampleRate, trackA);
    EXPECT_GT ((double) (music.start + music.length) / a.sampleRate, tail);
    EXPECT_LE ((double) (music.start + music.length) / a.sampleRate, tail + 3.5);

    // The ride lifts the quiet tracks, cuts the loud one and leaves the breakdown low; the
    // clicks of track D run into the limiter.
    const auto& plan = *set.plan;
    const auto rideAt = [&plan] (double seconds) { return plan.rideDbAt (seconds * plan.sampleRate); };
    EXPECT_GT (rideAt (trackB - 30.0), rideAt (trackB + 30.0) + 3.0f);
    EXPECT_GT (rideAt (trackD + 30.0), rideAt (trackC + 30.0) + 2.0f);
    EXPECT_GT (plan.limiterMaxDb, 0.1f);
    EXPECT_LT (plan.hopLoudness[(size_t) ((breakdown + breakdownEnd) / 2 * 2)] + rideAt ((breakdown + breakdownEnd) / 2),
               plan.targetLufs - 8.0f);

    // Made once per program.
    EXPECT_EQ (&setRecording(), &set);
}
} // namespace
