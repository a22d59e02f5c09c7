#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <cstdint>
#include <memory>
#include <vector>

namespace evenset
{
// Reads the sample frames of a WAV or AIFF file straight from the file, in reads of up
// to a megabyte, once the framework's reader has read its header: the framework's
// readers take 5.7 KB a read, which made reading an hour-long set cost about 170,000
// system calls. The samples are the framework's, bit for bit: 16- and 24-bit samples
// by a loop of this reader's own that gives the same values faster, the other formats
// by the framework's own conversions. The file is never written; bytes missing from
// the file's end read as silence, as with the framework's readers.
class PcmFileReader : public juce::AudioFormatReader
{
public:
    // A reader with the facts and metadata of `header` (a framework WAV or AIFF reader)
    // that reads the frames from `firstFrame` on; `header` itself when its sample
    // format is not one this reads (integers of 8, 16, 24 or 32 bits, 32-bit floats)
    // or the file can't be opened.
    static std::unique_ptr<juce::AudioFormatReader> replacing (std::unique_ptr<juce::AudioFormatReader> header,
                                                               const juce::File& file, int64_t firstFrame,
                                                               bool littleEndian, bool unsignedBytes);

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    // Bytes of one frame of the file, and whether its samples are little-endian.
    int frameBytes() const { return bytesPerFrame; }
    bool isLittleEndian() const { return littleEndian; }

    // The bytes of frames start .. start + n - 1 as the file holds them, into dest (room
    // for n frames): zeros for frames before 0, past the reader's length or past the
    // file's end, as readSamples gives silence there.
    void readFrames (juce::int64 start, int n, char* dest);

private:
    static constexpr int maxChannels = 64;

    PcmFileReader (const juce::AudioFormatReader& header, std::unique_ptr<juce::FileInputStream> file,
                   int64_t firstFrame, bool littleEndian, bool unsignedBytes);
    void convert (int* const* destSamples, int numDestChannels, int offset, const void* source, int numFrames) const;
    template <bool littleEndian, int bytesPerSample>
    static void convertTopAligned (int* const* dest, int offset, int numDest, const void* source, int numChannels,
                                   int numFrames);
    void readFileBytes (int64_t position, int numBytes, char* dest);
    template <typename Endianness>
    static void convertFrames (unsigned int bits, bool isFloat, bool unsignedBytes, int* const* dest, int offset, int numDest,
                               const void* source, int numChannels, int numFrames);

    std::unique_ptr<juce::FileInputStream> file;
    int64_t firstFrame;
    bool littleEndian;
    bool unsignedBytes;
    int bytesPerFrame;
    std::vector<char> bytes; // a read's frames and room for a 32-bit load at their end

    JUCE_DECLARE_NON_COPYABLE (PcmFileReader)
};
} // namespace evenset
