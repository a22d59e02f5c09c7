#pragma once

#include "engine/ReadBudgetStream.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>

namespace evenset
{
// Reads a FLAC file through the framework's FLAC reader, starting every jump at a
// multiple of 512 samples. The framework's reader seeks to the multiple of 512 below
// the wanted sample and expects the frame it lands in to hold that sample; in a
// stream whose block size is not a multiple of 512 (1152, or a variable one) it often
// doesn't, and the read comes back as silence. Sequential reads pass straight through.
//
// Given the stream the FLAC reader reads from, every read may take at most twice the
// file's bytes plus 64 MiB from it: the FLAC decoder's seek can loop for ever on a
// damaged stream, and such a read ends there and fails.
class AlignedFlacReader : public juce::AudioFormatReader
{
public:
    explicit AlignedFlacReader (std::unique_ptr<juce::AudioFormatReader> flacReader,
                                ReadBudgetStream* flacReaderInput = nullptr);

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    bool readThroughBudget (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                            juce::int64 startSampleInFile, int numSamples);

    std::unique_ptr<juce::AudioFormatReader> source;
    ReadBudgetStream* input = nullptr;
    juce::int64 budgetPerRead = 0;
    juce::int64 nextSequentialSample = 0;
    juce::HeapBlock<int> scratch;
    size_t scratchSize = 0;

    JUCE_DECLARE_NON_COPYABLE (AlignedFlacReader)
};
} // namespace evenset
