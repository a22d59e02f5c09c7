#pragma once

#include "engine/FileIdentity.h"

#include <juce_core/juce_core.h>
#include <cstdint>
#include <vector>

namespace evenset
{
// The part of a file to measure or play, in samples; a negative length means up to
// the end of the file. The whole file is {0, -1}.
struct PartRange
{
    int64_t start = 0;
    int64_t length = -1;
};

// The measurement of one part of one audio file. Filled once by the analysis job,
// then shared read-only between threads.
struct Analysis
{
    juce::File file;
    FileIdentity fileIdentity; // the file as it was when the measuring opened it
    juce::String formatName;
    double sampleRate = 44100.0;
    int numChannels = 2;
    int bitsPerSample = 24;
    bool usesFloatingPointData = false;
    int64_t length = 0;     // samples in the measured part
    int64_t start = 0;      // first sample of the part in the file
    int64_t fileLength = 0; // samples in the whole file
    juce::StringPairArray metadata;
    int blockSize = 4410;   // samples per 100 ms block

    std::vector<float> blockPower; // K-weighted mean square per 100 ms block, summed over channels
    std::vector<float> peak32;     // largest true peak (linear) per 32 samples over all channels
    std::vector<float> power32;    // mean squared raw sample per 32 samples over all channels

    // True when the file at `file` is no longer the one measured: other bytes copied
    // over it, another file in its place, or none there.
    bool fileHasChanged() const;

    // One-line description of the source, e.g. "44.1 kHz · 16-bit · stereo · WAV".
    juce::String describe() const;

    // The OutputFormat of the source's kind: aiffFormat, flacFormat, mp3Format, or
    // wavFormat otherwise (FileKinds.h).
    int sourceFormat() const;

    // Gated integrated loudness in LUFS; with weights, each 100 ms block's power is
    // multiplied by its weight first. -120 when nothing passes the gates.
    float integratedLoudness (const std::vector<float>* weights = nullptr) const;

    // Ungated loudness of the 3 s window around the start of 500 ms hop h, in LUFS.
    float hopLoudness (int hop) const;

    // Number of 500 ms hops.
    int numHops() const;
};
} // namespace evenset
