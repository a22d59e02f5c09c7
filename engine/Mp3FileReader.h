#pragma once

#include "engine/ReaderRefusal.h"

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
// A file cut short (a download or copy that stopped) reads the frames it really holds,
// and so does one that holds more or fewer than its information frame counts (files
// joined end to end, the first one's information frame counting only its own frames; a
// count that its bytes can't hold; counts changed after the encoder wrote them): the
// frames are walked through once per file while it stays unchanged, when it holds fewer
// bytes than its information frame gives, when frames go on where those bytes end or
// soon after, when the count doesn't fit them, when the checksum of the encoder's tag
// doesn't hold, or when it has no information frame. The encoder's padding is then left
// in: it ends the sound only where the count is the stream's.
//
// A stream whose frames change sample rate, channel count or samples per frame part-way
// (parts of other formats joined) is refused: it can't be delivered as one recording as
// it is; layers that follow each other at one format are read as they come. A stream
// that goes on behind more junk than the decoder library looks across (a kibibyte) is
// refused too: it would read only the frames before the junk.
//
// A jump lands on the exact sample and delivers the same samples whatever the reader
// read before, so that readers of their own may decode parts of one file at once and
// agree to the bit. They are the very samples that a reading from the start delivers,
// except in an MPEG-2 or 2.5 layer III stream (22.05 kHz and below) where the first
// frame that the jump decodes takes data from the frames before it: the decoder library
// may then leave that frame out instead of decoding it as silence, and the samples
// after the jump round otherwise in their last bit.
//
// The format name is the framework's ("MP3 file"); samples are floats.
class Mp3FileReader : public juce::AudioFormatReader
{
public:
    // A reader on the file, or none when it holds no MPEG audio stream (layer I, II or
    // III, free format included), one whose format changes part-way, or one that goes on
    // behind junk the decoder gives up on; `why` (when given) then tells why.
    static std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file, ReaderRefusal* why = nullptr);

    // Walks through all the file's frames once, unless an open already did, and keeps
    // what it found for the readers later opened on the file while it stays unchanged:
    // where the frames lie (their jumps then go straight to the frames they need instead
    // of reading through those before), how many there are and whether the format
    // changes part-way (a reader opened after it has the frames present, or none).
    static void indexFrames (const juce::File& file);

    ~Mp3FileReader() override;

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    struct Source;
    struct FrameIndex;
    struct Walk;
    Mp3FileReader (mpg123_handle_struct* decoder, std::unique_ptr<Source> source);

    bool walkFrames (Walk& walk);

    bool jumpTo (int64_t sample);
    bool reopen();
    void keepDecoderIndex();
    void useIndex();
    // Decodes count samples into the channels from their offset on, or drops them when
    // there are no channels, and moves the position on: the samples delivered, fewer
    // when the stream ends first.
    int decode (int* const* destinations, int numDestinations, int offset, int count);

    mpg123_handle_struct* decoder;
    std::unique_ptr<Source> source; // what the decoder reads
    int64_t skip = 0;            // decoded samples before the first sample of the sound
    int64_t decoded = 0;         // samples that the file's frames decode to
    int64_t position = 0;        // the decoded sample that the decoder delivers next
    int samplesPerFrame = 1152;
    int framesBefore = 2;        // frames decoded and dropped before the one a jump wants
    bool asOpened = true;        // the decoder has neither decoded nor scanned since it was opened
    std::shared_ptr<const FrameIndex> index; // where the frames lie, as far as known
    std::vector<float> frames;   // interleaved samples as the decoder delivers them

    JUCE_DECLARE_NON_COPYABLE (Mp3FileReader)
};
} // namespace evenset
