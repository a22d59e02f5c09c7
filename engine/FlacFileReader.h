#pragma once

#include <FLAC/stream_decoder.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <cstdint>
#include <memory>
#include <vector>

namespace evenset
{
// Reads a FLAC stream through libFLAC, for any block size, fixed or variable, and
// jumps to any sample. Samples come left-justified in 32 bits, as from the framework's
// readers; the format name is "FLAC file".
//
// Damaged streams fail a read instead of harming the program: a frame whose channel
// count or bit depth differs from the stream's header stops the decoder, and every
// read may take at most twice the stream's bytes plus 64 MiB from it, so a seek that
// goes round on damaged data ends. A frame missing from the middle reads as silence
// in its place.
class FlacFileReader : public juce::AudioFormatReader
{
public:
    // A reader on the stream, or none when it holds no FLAC stream header. A stream
    // whose header doesn't give its length (written through a pipe) is decoded once to
    // count it; when the stream is the given file's, the count is kept for later opens
    // of that file while its size and modification time stay the same.
    static std::unique_ptr<juce::AudioFormatReader> open (std::unique_ptr<juce::InputStream> stream,
                                                          const juce::File& file = {});

    ~FlacFileReader() override;

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    // Whether the stream begins with a FLAC stream marker, directly or after an ID3v2 tag.
    static bool looksLikeFlac (juce::InputStream& stream);

    // Where the stream marker "fLaC" lies (0, or the end of an ID3v2 tag), or -1.
    static int64_t streamMarkerOffset (juce::InputStream& stream);

private:
    explicit FlacFileReader (juce::InputStream* stream);
    bool start (const juce::File& file);
    int64_t countLength();
    bool decodeNextFrame();
    bool seekTo (int64_t sample);
    bool usable();
    void resetBudget();

    int onRead (uint8_t* buffer, size_t* bytes);
    bool onFrame (const FLAC__Frame* frame, const int32_t* const* buffer);

    FLAC__StreamDecoder* decoder = nullptr;
    bool haveStreamInfo = false;
    bool countingLength = false;
    bool haveFrame = false;
    bool frameRefused = false;
    int64_t frameStart = 0;
    int frameLength = 0;
    std::vector<int32_t> frame; // frameLength samples per channel, channel after channel
    int64_t budget = 0;
    int64_t budgetLeft = 0;

    friend struct FlacCallbacks;
    JUCE_DECLARE_NON_COPYABLE (FlacFileReader)
};
} // namespace evenset
