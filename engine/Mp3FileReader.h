#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <cstdint>
#include <memory>

namespace evenset
{
// Reads an MP3 file through the framework's decoder, starting and ending where the
// encoder's sound does, as gapless decoders (ffmpeg among them) deliver it.
//
// An encoder's information frame (LAME's, also written by ffmpeg and by the program's
// own MP3 export) gives the number of frames and the samples that the encoder added
// before and after the sound (its delay and padding). The framework's decoder delivers
// every frame's samples, and its synthesis filter delays them by a further 529: the
// reader skips the delay and those 529, and ends before the padding.
//
// A file cut short (a download or copy that stopped) reads the frames it really holds:
// they are counted from the frame headers when the file holds fewer bytes than the
// information frame gives, or has none, once per file while it stays unchanged.
//
// A read that doesn't go on from the last one (a jump) starts a fresh decoder some
// frames before it, found from the frame headers, and throws away what it decodes
// before the read: the framework's own jumps in an MP3 can land a frame away from
// where they should, and the first frames after any jump lack the bits that a frame
// may take from the frames before it.
//
// The format name is the framework's ("MP3 file"); samples are floats.
class Mp3FileReader : public juce::AudioFormatReader
{
public:
    // A reader on the file, or none when the framework's decoder finds no MP3 stream.
    static std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file);

    ~Mp3FileReader() override;

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    struct Stream;
    explicit Mp3FileReader (std::unique_ptr<Stream> stream);
    bool decodeFrom (int64_t position);

    std::unique_ptr<Stream> stream;
    std::unique_ptr<juce::AudioFormatReader> decoder;
    int64_t decoderStart = 0;    // the stream's sample where the decoder began
    int64_t decoderPosition = 0; // the stream's sample where the decoder stands
    juce::AudioBuffer<float> scratch;

    JUCE_DECLARE_NON_COPYABLE (Mp3FileReader)
};
} // namespace evenset
