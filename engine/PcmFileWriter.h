#pragma once

#include "engine/ConversionKernels.h"
#include "engine/ExportBlock.h"
#include "engine/OutputSpec.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <cstdint>
#include <memory>
#include <vector>

namespace evenset
{
// Writes a WAV or AIFF file whose number of frames is known before the first one: the
// header for that many frames first, then the samples, each block packed into the file's
// byte layout and written in one write. The file is the framework writer's, byte for
// byte (the metadata chunks are the framework's own), except that 32-bit integer
// samples are labelled integer PCM, and that a WAV whose sizes don't fit 32 bits is an
// RF64 file from the start. The framework's writers pack one sample at a time and write
// in pieces, which takes them a good part of a second for an hour of stereo.
class PcmFileWriter
{
public:
    // A writer of numFrames frames onto stream (spec.format wavFormat or aiffFormat), or null
    // when the framework has no writer for these settings or the samples would not fit
    // the format (AIFF holds a little under 4 GiB of samples). The kernel packs mono and
    // stereo 16- and 24-bit frames.
    static std::unique_ptr<PcmFileWriter> create (juce::OutputStream& stream, const OutputSpec& spec, int numChannels,
                                                  const juce::StringPairArray& metadata, int64_t numFrames,
                                                  ConversionKernel kernel = fastestConversionKernel());

    // The header of such a file, or an empty block where create gives no writer.
    static juce::MemoryBlock header (const OutputSpec& spec, int numChannels, const juce::StringPairArray& metadata,
                                     int64_t numFrames);

    // Writes n <= blockLength frames. Integer samples come left-justified in 32 bits;
    // floating-point samples as their bit patterns. False when the stream refused them
    // or they would run past the frames promised.
    bool write (const int* const* channels, int n);

    // Writes the pad byte that keeps the data chunk even. False when a write failed or
    // fewer frames were written than promised.
    bool finish();

    static constexpr int blockLength = exportBlockLength;

private:
    // Packs frames begin .. n - 1 into out, which holds frame 0 on.
    using Packer = void (*) (const int* const* channels, int numChannels, int begin, int n, uint8_t* out);

    PcmFileWriter (juce::OutputStream& stream, int numChannels, int bytesPerSample, bool littleEndian, Packer packer,
                   int64_t numFrames, ConversionKernel kernel);

    juce::OutputStream& stream;
    const int numChannels;
    const int bytesPerSample;
    const bool littleEndian;
    const Packer packer;
    const ConversionKernel kernel;
    const int64_t numFrames;
    int64_t framesWritten = 0;
    bool failed = false;
    std::vector<uint8_t> packed;
};
} // namespace evenset
