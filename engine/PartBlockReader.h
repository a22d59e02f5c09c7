#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <cstdint>

namespace evenset
{
// Reads a measured part block by block into float buffers made once, so reading a
// block allocates nothing: the first stage of every export, before the levelling.
class PartBlockReader
{
public:
    static constexpr int blockLength = 65536;

    // cleanSamples: replace NaN and infinities and clamp huge values.
    PartBlockReader (juce::AudioFormatReader& reader, int numChannels, bool cleanSamples);

    // Reads part samples pos .. pos + n - 1 (n <= blockLength). False when the reader fails.
    bool read (int64_t pos, int n);

    float* const* channels() { return buffer.getArrayOfWritePointers(); }
    const float* const* channels() const { return buffer.getArrayOfReadPointers(); }

private:
    juce::AudioFormatReader& reader;
    bool clean;
    juce::AudioBuffer<float> buffer;
};
} // namespace evenset
