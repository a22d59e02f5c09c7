#pragma once

#include "engine/Plan.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <cstdint>
#include <vector>

namespace evenset
{
// Reads a measured part block by block and multiplies it by the plan's gain: the
// read, clean and gain stage that every export format shares. All buffers are
// made once, so reading a block allocates nothing.
class LeveledBlockReader
{
public:
    static constexpr int blockLength = 65536;

    // cleanSamples: replace NaN and infinities and clamp huge values before the gain.
    LeveledBlockReader (juce::AudioFormatReader& reader, const Plan& plan, int numChannels, bool cleanSamples);

    // Reads part samples pos .. pos + n - 1 (n <= blockLength) and levels them.
    // False when the reader fails.
    bool read (int64_t pos, int n) { return fetch (pos, n) && (level (pos, n), true); }

    // The two halves of read, for callers that run them on different threads: fetch
    // reads and cleans the samples, level multiplies them by the plan's gains.
    bool fetch (int64_t pos, int n);
    void level (int64_t pos, int n);

    const float* const* channels() const { return buffer.getArrayOfReadPointers(); }
    float* const* channels() { return buffer.getArrayOfWritePointers(); }
    const float* gains() const { return gainBuffer.data(); }
    int numChannels() const { return buffer.getNumChannels(); }

private:
    juce::AudioFormatReader& reader;
    const Plan& plan;
    bool clean;
    juce::AudioBuffer<float> buffer;
    std::vector<float> gainBuffer;
};
} // namespace evenset
