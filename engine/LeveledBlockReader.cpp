#include "engine/LeveledBlockReader.h"
#include "engine/RecordingReader.h"

namespace evenset
{
LeveledBlockReader::LeveledBlockReader (juce::AudioFormatReader& source, const Plan& gainPlan, int channelCount, bool cleanSamples)
    : reader (source), plan (gainPlan), clean (cleanSamples), buffer (channelCount, blockLength), gainBuffer ((size_t) blockLength)
{
}

bool LeveledBlockReader::read (int64_t pos, int n)
{
    auto* const* data = buffer.getArrayOfWritePointers();
    const auto channelCount = buffer.getNumChannels();

    if (! reader.read (data, channelCount, pos, n))
        return false;

    if (clean)
        sanitiseSamples (data, channelCount, 0, n);

    plan.getGains (gainBuffer.data(), n, pos);

    for (int ch = 0; ch < channelCount; ++ch)
        juce::FloatVectorOperations::multiply (data[ch], gainBuffer.data(), n);

    return true;
}
} // namespace evenset
