/*
 * Fills one reusable block per read, either as raw frame bytes through the whole file's
 * PcmFileReader or as floats from the given reader. channels() must follow read; on the byte path
 * the conversion waits until then.
 */
#include "engine/PartBlockReader.h"
#include "engine/PcmFileReader.h"
#include "engine/RecordingReader.h"

namespace evenset
{
namespace
{
// The frames in bytes stay readable this far past the block, as framesToFloats reads.
constexpr size_t bytesPastBlock = 32;
} // namespace

PartBlockReader::PartBlockReader (juce::AudioFormatReader& source, int channelCount, bool cleanSamples,
                                  ConversionKernel conversionKernel, bool framesAsBytes)
    : reader (source), clean (cleanSamples), kernel (conversionKernel), buffer (channelCount, blockLength)
{
    // A PartReader is looked through to the file's reader, and partStart shifts part positions to
    // file positions.
    auto* whole = &reader;
    if (auto* part = dynamic_cast<PartReader*> (whole))
    {
        whole = &part->whole();
        partStart = part->start();
    }

    frames = dynamic_cast<PcmFileReader*> (whole);
    const bool asBytes = framesAsBytes && frames != nullptr && ! whole->usesFloatingPointData
                         && (whole->bitsPerSample == 16 || whole->bitsPerSample == 24) && (int) whole->numChannels == channelCount;
    if (! asBytes)
        frames = nullptr;
    else
        bytes.resize ((size_t) blockLength * (size_t) frames->frameBytes() + bytesPastBlock);
}

bool PartBlockReader::read (int64_t pos, int n)
{
    if (frames != nullptr)
    {
        // The part reader gives silence past the part's end, which the whole file may go on after.
        const auto inPart = (int) std::clamp<int64_t> (reader.lengthInSamples - pos, 0, n);
        // For example, a 1000-sample part read at pos 896 with n 128 takes 104 frames from the
        // file, and the fill zeroes the other 24.
        frames->readFrames (partStart + pos, inPart, bytes.data());
        std::fill (bytes.begin() + (ptrdiff_t) inPart * frames->frameBytes(), bytes.begin() + (ptrdiff_t) n * frames->frameBytes(), 0);
        // channels() converts these n frames into floats once and then clears this count.
        bytesRead = n;
        return true;
    }

    auto* const* data = buffer.getArrayOfWritePointers();
    if (! reader.read (data, buffer.getNumChannels(), pos, n))
        return false;

    // Only the float path is cleaned: 16- and 24-bit integer bytes can't hold NaN or infinities.
    if (clean)
        sanitiseSamples (data, buffer.getNumChannels(), 0, n);
    return true;
}

float* const* PartBlockReader::channels()
{
    auto* const* data = buffer.getArrayOfWritePointers();
    if (bytesRead > 0)
    {
        framesToFloats (bytes.data(), buffer.getNumChannels(), (int) frames->bitsPerSample / 8, frames->isLittleEndian(),
                        bytesRead, data, kernel);
        // After the reset, a second call returns the same floats without converting them again.
        bytesRead = 0;
    }
    return data;
}
} // namespace evenset
