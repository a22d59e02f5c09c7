#pragma once

#include "engine/ConversionKernels.h"
#include "engine/ExportBlock.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <cstdint>
#include <vector>

namespace evenset
{
class PcmFileReader;

// Reads a measured part block by block into buffers made once, so reading a block
// allocates nothing: the first stage of every export, before the levelling. A block
// of 16- or 24-bit integer samples from a WAV or AIFF file is read as the file's bytes
// only, and turned into floats where the frames are levelled; any other block is read
// as floats at once.
class PartBlockReader
{
public:
    static constexpr int blockLength = exportBlockLength;

    // cleanSamples: replace NaN and infinities and clamp huge values. framesAsBytes false
    // reads every block as floats at once.
    PartBlockReader (juce::AudioFormatReader& reader, int numChannels, bool cleanSamples,
                     ConversionKernel kernel = fastestConversionKernel(), bool framesAsBytes = true);

    // Reads part samples pos .. pos + n - 1 (n <= blockLength). False when the reader fails.
    bool read (int64_t pos, int n);

    // The block read last, as floats; frames read as bytes are turned into floats here,
    // on the calling thread.
    float* const* channels();

    // Whether blocks are read as the file's bytes.
    bool readsBytes() const { return frames != nullptr; }

private:
    juce::AudioFormatReader& reader;
    bool clean;
    ConversionKernel kernel;
    juce::AudioBuffer<float> buffer;

    // Where the reader's frames can be read as bytes: the file's reader, where the part
    // starts in it and the bytes of the block read last.
    PcmFileReader* frames = nullptr;
    int64_t partStart = 0;
    std::vector<char> bytes;
    int bytesRead = 0; // frames of the block read last still in bytes
};
} // namespace evenset
