#pragma once

// A recorded DJ set for the tests of the views and the main component: eight and a half minutes of
// stereo 44.1 kHz 16-bit WAV made by sox, measured by evenset::analyse and planned by
// evenset::buildPlan. The WAV is written once into the build folder (beside the test
// program) and reused by later runs; the measurement and the plan are made once per
// test program.

#include "engine/Analysis.h"
#include "engine/Plan.h"

#include <juce_core/juce_core.h>
#include <memory>

namespace evenset::fixtures
{
// Where the parts of the set lie, in seconds from the start of the file:
//   0 -   4  room noise before the music (about -60 dBFS)
//   4 - 134  track A, quiet
// 134 - 194  track B, loud
// 194 - 214  track B's breakdown, a soft pad far below the track
// 214 - 274  track B again
// 274 - 404  track C, in between
// 404 - 504  track D, quiet but with sharp clicks near full scale (the ride lifts it
//            into the limiter)
// 504 - 510  a fading rumble after the music
namespace setTimes
{
constexpr double trackA = 4.0, trackB = 134.0, breakdown = 194.0, breakdownEnd = 214.0, trackC = 274.0,
                 trackD = 404.0, tail = 504.0, end = 510.0;
} // namespace setTimes

struct SetRecording
{
    juce::File file;                          // the WAV
    std::shared_ptr<const Analysis> analysis; // the whole file as evenset::analyse measures it
    std::shared_ptr<const Plan> plan;         // evenset::buildPlan with default settings
};

// The set, made on first use. When sox is missing or the measurement fails, the calling
// test fails and the analysis and plan are empty.
const SetRecording& setRecording();

// The set planned with other settings.
std::shared_ptr<const Plan> planSetRecording (const PlanSettings& settings);

// A part of the set, from startSeconds for lengthSeconds, measured by evenset::analyse
// (as a cut measures it); empty, with the calling test failed, when that fails.
std::shared_ptr<const Analysis> measureSetPart (double startSeconds, double lengthSeconds);
} // namespace evenset::fixtures
