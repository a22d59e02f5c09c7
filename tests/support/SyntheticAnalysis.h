#pragma once

// Analysis records filled with made-up measurement series, for tests and benchmarks of
// what is built from a record (no audio is read).

#include "engine/Analysis.h"

#include <cstdint>
#include <vector>

namespace evenset::fixtures
{
// A stretch of the recording at one loudness and true-peak level. A loudness below
// -150 LUFS means digital silence (no power, no peaks).
struct Stretch
{
    double seconds;
    float lufs;
    float peakDb = -6.0f; // the highest 32-sample true peak of the stretch, dBTP
};

struct SyntheticOptions
{
    double sampleRate = 44100.0;
    float jitterDb = 0.0f;   // each 100 ms block's power varies randomly by up to +-jitterDb
    uint32_t seed = 1;       // for the jitter and the spread of the peaks
    float lowestPeakShare = 0.25f; // each step's peak is a random share of the stretch's, from this up to 1
    int64_t start = 0;       // where the part starts in its file
    int64_t tailSamples = 0; // samples of the file after the part
};

// A record of the stretches one after another: blockPower holds each block's power at the
// stretch's loudness (with jitter), peak32 a random peak per step between the lowest
// share of the stretch's peak level and that level, which the stretch's first step reaches.
Analysis makeAnalysis (const std::vector<Stretch>& stretches, const SyntheticOptions& options = {});

// A DJ set: tracks of 3 to 7 minutes at levels from -16 to -6 LUFS, some with a quiet
// breakdown, peaks up to +1.5 dBTP, short gaps between some tracks; the same for a seed.
// Each track's true peak is 4 to 8 dB above its loudness, or, for a set mastered hot,
// anywhere from -3 to +0.5 dBTP but at least 4 dB above it, so quiet tracks peak loud.
std::vector<Stretch> djSet (double totalSeconds, uint32_t seed, bool masteredHot = false);

// The mean square whose loudness is the given LUFS.
double lufsToMeanSquare (double lufs);
} // namespace evenset::fixtures
