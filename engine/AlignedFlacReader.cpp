/*
 * Wraps a FLAC reader so that out-of-order reads start on a multiple of 512 samples and every
 * decode is capped by a byte budget. readSamples picks the path. readThroughBudget resets the
 * budget before each call into the source, and zeroes the output when the budget ran out.
 */
#include "engine/AlignedFlacReader.h"

#include <algorithm>
#include <vector>

namespace evenset
{
AlignedFlacReader::AlignedFlacReader (std::unique_ptr<juce::AudioFormatReader> flacReader,
                                      ReadBudgetStream* flacReaderInput)
    : juce::AudioFormatReader (nullptr, flacReader->getFormatName()), source (std::move (flacReader)),
      input (flacReaderInput)
{
    // For a 100 MiB file each read may take 264 MiB; an unknown length counts as 0, leaving 64
    // MiB.
    if (input != nullptr)
        budgetPerRead = 2 * std::max ((juce::int64) 0, input->getTotalLength()) + ((juce::int64) 64 << 20);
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
    // Copies this reader's lengthInSamples, a public field that may differ from the source's by
    // now, so that both read to the same end.
    source->lengthInSamples = lengthInSamples;
    const auto lead = (int) (startSampleInFile & 511);

    // Aligned starts, continuations of the previous read, and empty or negative requests go
    // straight through.
    if (numSamples <= 0 || startSampleInFile < 0 || lead == 0 || startSampleInFile == nextSequentialSample)
    {
        nextSequentialSample = startSampleInFile + juce::jmax (0, numSamples);
        return readThroughBudget (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
    }

    // Read from the multiple of 512 below, into scratch, and keep the wanted part.
    const auto span = (size_t) (lead + numSamples);
    const auto needed = span * (size_t) numDestChannels;
    // Scratch only grows, so a later smaller read reuses it.
    if (needed > scratchSize)
    {
        scratch.malloc (needed);
        scratchSize = needed;
    }
    std::vector<int*> channels ((size_t) numDestChannels, nullptr);
    for (int c = 0; c < numDestChannels; ++c)
        if (destSamples[c] != nullptr)
            channels[(size_t) c] = scratch.get() + span * (size_t) c;

    const bool ok = readThroughBudget (channels.data(), numDestChannels, 0, startSampleInFile - lead, (int) span);
    // After a read that ran out of budget the scratch is already zeroed, so zeros are copied.
    for (int c = 0; c < numDestChannels; ++c)
        if (destSamples[c] != nullptr)
            std::copy (channels[(size_t) c] + lead, channels[(size_t) c] + span, destSamples[c] + startOffsetInDestBuffer);

    nextSequentialSample = startSampleInFile + numSamples;
    return ok;
}

bool AlignedFlacReader::readThroughBudget (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                           juce::int64 startSampleInFile, int numSamples)
{
    if (input != nullptr)
        input->setBudget (budgetPerRead);

    const bool ok = source->readSamples (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
    if (input == nullptr || ! input->ranOut())
        return ok;

    // Whatever the decoder left in the destination is not the file's sound.
    for (int c = 0; c < numDestChannels; ++c)
        if (destSamples[c] != nullptr)
            std::fill (destSamples[c] + startOffsetInDestBuffer, destSamples[c] + startOffsetInDestBuffer + numSamples, 0);
    return false;
}
} // namespace evenset
