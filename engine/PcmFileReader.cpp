/*
 * Reads a WAV or AIFF file's frames with its own file stream, after replacing has checked the
 * header's format and built a reader that copies the header's facts. readSamples loads up to a
 * mebibyte of whole frames per file read into one buffer. convert then sends 16- and 24-bit
 * integers to convertTopAligned and 8- and 32-bit samples to the framework's conversions.
 * readFrames hands the raw bytes to callers that convert them later. readFileBytes backs all reads
 * and zero-fills whatever the file doesn't deliver.
 */
#include "engine/PcmFileReader.h"

#include <algorithm>
#include <cstring>

namespace evenset
{
namespace
{
// The most that one read from the file takes.
constexpr int readBytes = 1 << 20;

} // namespace

// 16- and 24-bit samples, which nearly every recording has, in a loop of their own:
// each sample's bytes go to the top of a 32-bit integer, as the framework's conversion
// puts them, frame after frame in one pass over the bytes. A 24-bit sample is taken
// with the byte after it, which the buffer always has room for, and that byte cut off.
template <bool littleEndian, int bytesPerSample>
void PcmFileReader::convertTopAligned (int* const* dest, int offset, int numDest, const void* source, int numChannels,
                                       int numFrames)
{
    // The arrays have room for 64 channels; replacing admits no more, so used never exceeds them.
    int* out[maxChannels];
    int from[maxChannels];
    // Only destinations that are non-null and below the file's channel count are filled from the
    // source; the rest get zeros, and null ones are skipped.
    int used = 0;
    for (int ch = 0; ch < numDest; ++ch)
    {
        if (dest[ch] == nullptr)
            continue;
        if (ch < numChannels)
        {
            out[used] = dest[ch] + offset;
            // This is the sample's byte offset inside one frame.
            from[used++] = ch * bytesPerSample;
        }
        else
            std::fill (dest[ch] + offset, dest[ch] + offset + numFrames, 0);
    }

    const int stride = numChannels * bytesPerSample;
    const auto* frame = static_cast<const char*> (source);
    for (int i = 0; i < numFrames; ++i, frame += stride)
        for (int k = 0; k < used; ++k)
        {
            const char* sample = frame + from[k];
            uint32_t top;
            // For example, little-endian bytes 34 12 give 0x1234, which becomes 0x12340000.
            if constexpr (bytesPerSample == 2)
                top = (uint32_t) (littleEndian ? juce::ByteOrder::littleEndianShort (sample) : juce::ByteOrder::bigEndianShort (sample)) << 16;
            else
                top = littleEndian ? juce::ByteOrder::littleEndianInt (sample) << 8 : juce::ByteOrder::bigEndianInt (sample) & 0xffffff00u;
            // Casting to int makes the sample's top bit the sign.
            out[k][i] = (int) top;
        }
}

// 8- and 32-bit samples, integer or float, through the framework's own conversions, as
// its WAV and AIFF readers use them (16 and 24 bits have the loop above).
template <typename Endianness>
void PcmFileReader::convertFrames (unsigned int bits, bool isFloat, bool unsignedBytes, int* const* dest, int offset,
                                   int numDest, const void* source, int numChannels, int numFrames)
{
    using namespace juce;
    using Reader = AudioFormatReader;
    // replacing admits only 8 or 32 bits here, so the default case takes nothing.
    switch (bits)
    {
        case 8:
            if (unsignedBytes)
                Reader::ReadHelper<AudioData::Int32, AudioData::UInt8, Endianness>::read (dest, offset, numDest, source, numChannels, numFrames);
            else
                Reader::ReadHelper<AudioData::Int32, AudioData::Int8, Endianness>::read (dest, offset, numDest, source, numChannels, numFrames);
            break;
        case 32:
            if (isFloat)
                Reader::ReadHelper<AudioData::Float32, AudioData::Float32, Endianness>::read (dest, offset, numDest, source, numChannels, numFrames);
            else
                Reader::ReadHelper<AudioData::Int32, AudioData::Int32, Endianness>::read (dest, offset, numDest, source, numChannels, numFrames);
            break;
        default: break;
    }
}

std::unique_ptr<juce::AudioFormatReader> PcmFileReader::replacing (std::unique_ptr<juce::AudioFormatReader> header,
                                                                   const juce::File& file, int64_t firstFrame,
                                                                   bool littleEndian, bool unsignedBytes)
{
    const auto bits = header->bitsPerSample;
    // A negative firstFrame, zero or more than 64 channels, or a float format other than 32 bits
    // leaves the framework reader in use.
    const bool readable = firstFrame >= 0 && header->numChannels >= 1 && header->numChannels <= maxChannels
                          && (header->usesFloatingPointData ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32));
    // The header reader comes back intact, so the caller still gets a working reader.
    if (! readable)
        return header;
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
        return header;
    return std::unique_ptr<juce::AudioFormatReader> (
        new PcmFileReader (*header, std::move (stream), firstFrame, littleEndian, unsignedBytes));
}

PcmFileReader::PcmFileReader (const juce::AudioFormatReader& header, std::unique_ptr<juce::FileInputStream> stream,
                              int64_t first, bool little, bool isUnsigned)
    : juce::AudioFormatReader (nullptr, header.getFormatName()), file (std::move (stream)), firstFrame (first),
      littleEndian (little), unsignedBytes (isUnsigned)
{
    sampleRate = header.sampleRate;
    numChannels = header.numChannels;
    bitsPerSample = header.bitsPerSample;
    usesFloatingPointData = header.usesFloatingPointData;
    lengthInSamples = header.lengthInSamples;
    metadataValues = header.metadataValues;
    // For example, a stereo 24-bit file has 6-byte frames.
    bytesPerFrame = (int) (numChannels * bitsPerSample / 8);
    // The size rounds down to whole frames: with 6-byte frames, 174762 frames make 1048572 bytes.
    // The four extra bytes hold the 32-bit load of the last 24-bit sample.
    bytes.resize ((size_t) (readBytes / bytesPerFrame * bytesPerFrame) + sizeof (uint32_t));
}

void PcmFileReader::convert (int* const* dest, int numDest, int offset, const void* source, int numFrames) const
{
    const int channels = (int) numChannels;
    if (! usesFloatingPointData && bitsPerSample == 16)
        return littleEndian ? convertTopAligned<true, 2> (dest, offset, numDest, source, channels, numFrames)
                            : convertTopAligned<false, 2> (dest, offset, numDest, source, channels, numFrames);
    if (! usesFloatingPointData && bitsPerSample == 24)
        return littleEndian ? convertTopAligned<true, 3> (dest, offset, numDest, source, channels, numFrames)
                            : convertTopAligned<false, 3> (dest, offset, numDest, source, channels, numFrames);

    if (littleEndian)
        convertFrames<juce::AudioData::LittleEndian> (bitsPerSample, usesFloatingPointData, unsignedBytes, dest, offset, numDest,
                                                      source, (int) numChannels, numFrames);
    else
        convertFrames<juce::AudioData::BigEndian> (bitsPerSample, usesFloatingPointData, unsignedBytes, dest, offset, numDest,
                                                   source, (int) numChannels, numFrames);
}

void PcmFileReader::readFileBytes (int64_t position, int numBytes, char* dest)
{
    int got = 0;
    // A seek is skipped when a read continues where the last one ended. A negative read result
    // counts as zero bytes.
    if (file->getPosition() == position || file->setPosition (position))
        got = std::max (file->read (dest, numBytes), 0);
    // What the file no longer holds reads as silence.
    std::memset (dest + got, 0, (size_t) (numBytes - got));
}

bool PcmFileReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                 juce::int64 startSampleInFile, int numSamples)
{
    // The framework call clears the destination past lengthInSamples and shortens numSamples to
    // the samples before it, so numSamples can reach zero here.
    clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                       lengthInSamples);
    if (numSamples <= 0)
        return true;

    // With 6-byte frames, this is 174762 frames per file read.
    const int framesPerRead = readBytes / bytesPerFrame;
    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (numSamples - done, framesPerRead);
        // firstFrame is the byte offset of frame 0. Sample s lies at firstFrame + s ×
        // bytesPerFrame.
        readFileBytes (firstFrame + (startSampleInFile + done) * (int64_t) bytesPerFrame, count * bytesPerFrame, bytes.data());
        convert (destSamples, numDestChannels, startOffsetInDestBuffer + done, bytes.data(), count);
        done += count;
    }
    return true;
}

void PcmFileReader::readFrames (juce::int64 start, int n, char* dest)
{
    // Frames outside 0 .. length - 1 are silence; those inside come from the file.
    const auto count = (int64_t) std::max (n, 0);
    // For example, with a length of 1000, start -10 and n 20 give from 0 and to 10. Ten frames of
    // zeros come first, and then ten frames are read from the file.
    const auto from = std::clamp<int64_t> (start, 0, lengthInSamples);
    const auto to = std::clamp<int64_t> (start + count, 0, lengthInSamples);
    if (to <= from)
    {
        std::memset (dest, 0, (size_t) (count * bytesPerFrame));
        return;
    }

    const auto before = (size_t) ((from - start) * bytesPerFrame);
    const auto inside = (size_t) ((to - from) * bytesPerFrame);
    std::memset (dest, 0, before);
    readFileBytes (firstFrame + from * (int64_t) bytesPerFrame, (int) inside, dest + before);
    // Frames past the reader's length are zeroed after the frames read from the file.
    std::memset (dest + before + inside, 0, (size_t) (count * bytesPerFrame) - before - inside);
}

} // namespace evenset
