#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <cstdint>
#include <memory>
#include <vector>

struct mpg123_handle_struct;

namespace evenset
{
// Reads an MP3 file through libmpg123, as gapless decoders (ffmpeg among them) deliver
// it: the samples that the encoder added before and after the sound (its delay and
// padding, given in the information frame that LAME, ffmpeg and the program's own MP3
// export write) are left out, with the 529 samples by which every decoder delays the
// sound, so the first sample and the length are the sound's. Jumps land on the exact
// sample.
//
// Besides layer III (free format included), a .mp3 may hold layer I or II (broadcast
// recorders, ffmpeg's MP2 encoder): such streams carry no information frame, and they
// read as every decoder delivers them, all their frames' samples.
//
// The stream is found after the ID3v2 tags that begin the file, even behind up to a
// mebibyte of other bytes (a stripped tag's leftovers, a tag of another kind).
//
// A file cut short (a download or copy that stopped) reads the frames it really holds:
// they are counted through the whole file when it holds fewer bytes than its
// information frame gives, or has none, once per file while it stays unchanged.
//
// The format name is the framework's ("MP3 file"); samples are floats.
class Mp3FileReader : public juce::AudioFormatReader
{
public:
    // A reader on the file, or none when it holds no MPEG audio stream (layer I, II or
    // III, free format included).
    static std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file);

    ~Mp3FileReader() override;

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    struct Source;
    Mp3FileReader (mpg123_handle_struct* decoder, std::unique_ptr<Source> source);

    mpg123_handle_struct* decoder;
    std::unique_ptr<Source> source; // what the decoder reads
    int64_t skip = 0;            // decoded samples before the first sample of the sound
    int64_t decoded = 0;         // samples that the file's frames decode to
    int64_t position = 0;        // the decoded sample that the decoder delivers next
    std::vector<float> frames;   // interleaved samples as the decoder delivers them

    JUCE_DECLARE_NON_COPYABLE (Mp3FileReader)
};
} // namespace evenset
