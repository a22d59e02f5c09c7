/*
 * The constructor sizes the sample buffer to numChannels by blockLength and the gain buffer to
 * blockLength, once. fetch fills the buffer and optionally sanitises it; level then multiplies
 * each channel by the plan's per-sample gains for the same positions.
 */
#include "engine/LeveledBlockReader.h"
#include "engine/RecordingReader.h"

namespace evenset
{
LeveledBlockReader::LeveledBlockReader (juce::AudioFormatReader& source, const Plan& gainPlan, int channelCount, bool cleanSamples)
    : reader (source), plan (gainPlan), clean (cleanSamples), buffer (channelCount, blockLength), gainBuffer ((size_t) blockLength)
{
}

bool LeveledBlockReader::fetch (int64_t pos, int n)
{
    auto* const* data = buffer.getArrayOfWritePointers();
    if (! reader.read (data, buffer.getNumChannels(), pos, n))
        return false;

    if (clean)
        sanitiseSamples (data, buffer.getNumChannels(), 0, n);
    return true;
}

void LeveledBlockReader::level (int64_t pos, int n)
{
    plan.getGains (gainBuffer.data(), n, pos);

    auto* const* data = buffer.getArrayOfWritePointers();
    // One gain curve is applied to every channel, so the balance between channels is kept.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::multiply (data[ch], gainBuffer.data(), n);
}
} // namespace evenset
