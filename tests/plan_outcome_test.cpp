// What leveling does to a set: tracks at levels spread over 10 LU come out close to one
// level, while a quiet breakdown inside a track stays as far below its track as it was.

#include "engine/Plan.h"
#include "support/SyntheticAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>

using evenset::fixtures::makeAnalysis;
using evenset::fixtures::Stretch;
using evenset::fixtures::SyntheticOptions;

namespace
{
constexpr double trackSeconds = 240.0;
const float trackLufs[] = { -7.0f, -17.0f, -12.0f, -15.0f, -9.0f };
constexpr int breakdownTrack = 2;
constexpr double breakdownStart = 100.0, breakdownSeconds = 40.0; // inside its track
constexpr float breakdownDrop = 12.0f;

std::vector<Stretch> spreadSet()
{
    std::vector<Stretch> set;
    for (int t = 0; t < 5; ++t)
    {
        const float lufs = trackLufs[t];
        const float peak = lufs + 9.0f;
        if (t == breakdownTrack)
        {
            set.push_back ({ breakdownStart, lufs, peak });
            set.push_back ({ breakdownSeconds, lufs - breakdownDrop, peak - breakdownDrop });
            set.push_back ({ trackSeconds - breakdownStart - breakdownSeconds, lufs, peak });
        }
        else
            set.push_back ({ trackSeconds, lufs, peak });
    }
    return set;
}

// Mean of loudness + ride over the hops of a stretch of seconds (2 hops a second).
float meanAfter (const evenset::Plan& p, double fromSeconds, double toSeconds)
{
    double sum = 0.0;
    int n = 0;
    for (auto h = static_cast<size_t> (fromSeconds * 2.0); h < static_cast<size_t> (toSeconds * 2.0); ++h, ++n)
        sum += p.hopLoudness[h] + p.rideDb[h];
    return static_cast<float> (sum / n);
}
} // namespace

TEST (PlanOutcome, TracksComeTogetherAndTheBreakdownStaysQuiet)
{
    SyntheticOptions o;
    o.jitterDb = 1.5f;
    o.seed = 21;
    const auto a = makeAnalysis (spreadSet(), o);

    for (int ride = 0; ride < 3; ++ride)
    {
        SCOPED_TRACE (testing::Message() << "ride style " << ride);
        evenset::PlanSettings s;
        s.ride = ride;
        const auto plan = evenset::buildPlan (a, s);
        const auto& p = *plan;

        EXPECT_NEAR (p.spreadBefore, 10.0f, 0.5f);
        EXPECT_LT (p.spreadAfter, 0.2f * p.spreadBefore);
        EXPECT_NEAR (p.targetLufs, -12.0f, 0.5f);

        // Every track's middle plays close to the target...
        for (int t = 0; t < 5; ++t)
        {
            const double start = t * trackSeconds;
            const double from = start + (t == breakdownTrack ? 20.0 : 60.0);
            const double to = start + (t == breakdownTrack ? breakdownStart - 20.0 : trackSeconds - 60.0);
            EXPECT_NEAR (meanAfter (p, from, to), p.targetLufs, 1.0f) << "track " << t;
        }

        // ...and the breakdown keeps its distance below its own track: the ride does not
        // lift it.
        const double breakdownAt = breakdownTrack * trackSeconds + breakdownStart;
        const float track = meanAfter (p, breakdownTrack * trackSeconds + 20.0, breakdownAt - 20.0);
        const float breakdown = meanAfter (p, breakdownAt + 10.0, breakdownAt + breakdownSeconds - 10.0);
        EXPECT_NEAR (track - breakdown, breakdownDrop, 1.0f);

        // The measured loudness after leveling follows.
        EXPECT_NEAR (p.loudnessAfter, p.targetLufs, 1.0f);
        EXPECT_GT (std::abs (p.loudnessBefore - p.loudnessAfter), 0.5f);
        EXPECT_LE (p.truePeakAfter, s.ceilingDb - 0.05f + 1e-4f);
    }
}
