#include "engine/PartBlockReader.h"
#include "engine/RecordingReader.h"

namespace evenset
{
PartBlockReader::PartBlockReader (juce::AudioFormatReader& source, int channelCount, bool cleanSamples)
    : reader (source), clean (cleanSamples), buffer (channelCount, blockLength)
{
}

bool PartBlockReader::read (int64_t pos, int n)
{
    auto* const* data = buffer.getArrayOfWritePointers();
    if (! reader.read (data, buffer.getNumChannels(), pos, n))
        return false;

    if (clean)
        sanitiseSamples (data, buffer.getNumChannels(), 0, n);
    return true;
}
} // namespace evenset
