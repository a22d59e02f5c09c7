#include "engine/AlignedFlacReader.h"

#include <vector>

namespace evenset
{
AlignedFlacReader::AlignedFlacReader (std::unique_ptr<juce::AudioFormatReader> flacReader)
    : juce::AudioFormatReader (nullptr, flacReader->getFormatName()), source (std::move (flacReader))
{
    sampleRate = source->sampleRate;
    bitsPerSample = source->bitsPerSample;
    lengthInSamples = source->lengthInSamples;
    numChannels = source->numChannels;
    usesFloatingPointData = source->usesFloatingPointData;
    metadataValues = source->metadataValues;
}

bool AlignedFlacReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                     juce::int64 startSampleInFile, int numSamples)
{
    source->lengthInSamples = lengthInSamples;
    const auto lead = (int) (startSampleInFile & 511);

    if (numSamples <= 0 || startSampleInFile < 0 || lead == 0 || startSampleInFile == nextSequentialSample)
    {
        nextSequentialSample = startSampleInFile + juce::jmax (0, numSamples);
        return source->readSamples (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
    }

    // Read from the multiple of 512 below, into scratch, and keep the wanted part.
    const auto span = (size_t) (lead + numSamples);
    const auto needed = span * (size_t) numDestChannels;
    if (needed > scratchSize)
    {
        scratch.malloc (needed);
        scratchSize = needed;
    }
    std::vector<int*> channels ((size_t) numDestChannels, nullptr);
    for (int c = 0; c < numDestChannels; ++c)
        if (destSamples[c] != nullptr)
            channels[(size_t) c] = scratch.get() + span * (size_t) c;

    const bool ok = source->readSamples (channels.data(), numDestChannels, 0, startSampleInFile - lead, (int) span);
    for (int c = 0; c < numDestChannels; ++c)
        if (destSamples[c] != nullptr)
            std::copy (channels[(size_t) c] + lead, channels[(size_t) c] + span, destSamples[c] + startOffsetInDestBuffer);

    nextSequentialSample = startSampleInFile + numSamples;
    return ok;
}
} // namespace evenset
