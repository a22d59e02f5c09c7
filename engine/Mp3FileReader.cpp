#include "engine/Mp3FileReader.h"
#include "engine/CountedLengths.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace evenset
{
namespace
{
// The framework's decoder (like every MPEG layer III decoder) delivers each sample this
// many samples late: the delay of its synthesis filter bank.
constexpr int decoderDelay = 529;

// Frames decoded and thrown away before a read that jumps: more than a frame's bits
// may come from the frames before it (up to 511 bytes back).
constexpr int64_t framesBeforeAJump = 16;

// How far past the ID3 tag the first frame may lie.
constexpr int firstFrameSearch = 64 * 1024;

struct FrameHeader
{
    int version = 0;    // 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5
    int sampleRate = 0;
    int channels = 0;
    int length = 0;     // bytes, header included
    int samples = 0;    // per channel
    int sideInfo = 0;   // bytes of side information after the 4-byte header

    bool sameStreamAs (const FrameHeader& other) const
    {
        return version == other.version && sampleRate == other.sampleRate;
    }
};

// A layer III frame header at h (4 bytes).
bool parseHeader (const uint8_t* h, FrameHeader& f)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return false;
    const int versionBits = (h[1] >> 3) & 3;
    const int layerBits = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    if (versionBits == 1 || layerBits != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;

    static const int mpeg1Rates[] = { 44100, 48000, 32000 };
    static const int mpeg1Bitrates[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    static const int mpeg2Bitrates[] = { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };

    f.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 3;
    f.sampleRate = mpeg1Rates[rateIndex] >> (f.version - 1);
    f.channels = ((h[3] >> 6) & 3) == 3 ? 1 : 2;
    const int padding = (h[2] >> 1) & 1;
    if (f.version == 1)
    {
        f.samples = 1152;
        f.length = 144000 * mpeg1Bitrates[bitrateIndex] / f.sampleRate + padding;
        f.sideInfo = f.channels == 1 ? 17 : 32;
    }
    else
    {
        f.samples = 576;
        f.length = 72000 * mpeg2Bitrates[bitrateIndex] / f.sampleRate + padding;
        f.sideInfo = f.channels == 1 ? 9 : 17;
    }
    return true;
}

// Reads a file in large blocks for byte-wise parsing.
class BlockReader
{
public:
    explicit BlockReader (juce::InputStream& stream) : in (stream), size (std::max<juce::int64> (stream.getTotalLength(), 0)) {}

    int64_t fileSize() const { return size; }

    // The bytes [offset, offset + count), or null when the file doesn't hold them all.
    const uint8_t* at (int64_t offset, int count)
    {
        if (offset < 0 || offset + count > size)
            return nullptr;
        if (offset < start || offset + count > start + (int64_t) filled)
        {
            block.resize (std::max<size_t> (blockSize, (size_t) count));
            start = offset;
            filled = in.setPosition (offset) ? (size_t) std::max (in.read (block.data(), (int) block.size()), 0) : 0;
            if (offset + count > start + (int64_t) filled)
                return nullptr;
        }
        return block.data() + (offset - start);
    }

private:
    static constexpr size_t blockSize = 256 * 1024;
    juce::InputStream& in;
    int64_t size;
    std::vector<uint8_t> block;
    int64_t start = 0;
    size_t filled = 0;
};

// A frame header at `offset` whose frame the file holds whole, of the same stream as
// `first`.
bool frameAt (BlockReader& bytes, int64_t offset, const FrameHeader& first, FrameHeader& frame)
{
    const auto* h = bytes.at (offset, 4);
    return h != nullptr && parseHeader (h, frame) && frame.sameStreamAs (first)
           && offset + frame.length <= bytes.fileSize();
}

// What the start of the file says about its stream.
struct Layout
{
    int64_t firstFrame = -1; // offset of the first frame (the information frame, if any)
    FrameHeader header;
    bool hasInfoFrame = false;
    int64_t framesDeclared = -1; // audio frames, the information frame not counted
    int64_t bytesDeclared = -1;  // bytes of the stream from the first frame on
    int delay = 0, padding = 0;  // samples the encoder added before and after the sound
    bool hasDelays = false;
};

int64_t afterId3Tag (BlockReader& bytes)
{
    const auto* h = bytes.at (0, 10);
    if (h == nullptr || std::memcmp (h, "ID3", 3) != 0 || h[3] == 0xFF || ((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0)
        return 0;
    return 10 + (((int64_t) h[6] << 21) | ((int64_t) h[7] << 14) | ((int64_t) h[8] << 7) | (int64_t) h[9]);
}

Layout readLayout (BlockReader& bytes)
{
    Layout layout;
    const auto from = afterId3Tag (bytes);

    // The first header whose frame is followed by another frame of the same stream.
    FrameHeader first, next;
    for (int64_t p = from; p < from + firstFrameSearch; ++p)
    {
        const auto* h = bytes.at (p, 4);
        if (h == nullptr)
            return layout;
        if (parseHeader (h, first) && (frameAt (bytes, p + first.length, first, next) || p + first.length == bytes.fileSize()))
        {
            layout.firstFrame = p;
            layout.header = first;
            break;
        }
    }
    if (layout.firstFrame < 0)
        return layout;

    // The information frame: "Xing" or "Info" after the side information, its fields
    // as its flags say, then the encoder's extension with the delay and padding.
    const auto* tag = bytes.at (layout.firstFrame + 4 + first.sideInfo, 120 + 36);
    if (tag == nullptr || (std::memcmp (tag, "Xing", 4) != 0 && std::memcmp (tag, "Info", 4) != 0))
        return layout;
    layout.hasInfoFrame = true;
    const auto flags = juce::ByteOrder::bigEndianInt (tag + 4);
    const uint8_t* field = tag + 8;
    if ((flags & 1) != 0)
        layout.framesDeclared = juce::ByteOrder::bigEndianInt (field), field += 4;
    if ((flags & 2) != 0)
        layout.bytesDeclared = juce::ByteOrder::bigEndianInt (field), field += 4;
    if ((flags & 4) != 0)
        field += 100;
    if ((flags & 8) != 0)
        field += 4;
    if (std::memcmp (field, "LAME", 4) == 0 || std::memcmp (field, "Lavf", 4) == 0 || std::memcmp (field, "Lavc", 4) == 0)
    {
        layout.hasDelays = true;
        layout.delay = (field[21] << 4) | (field[22] >> 4);
        layout.padding = ((field[22] & 0x0F) << 8) | field[23];
    }
    return layout;
}

// Walks the audio frames that the file holds whole, keeping the offset of every eighth
// one. Where the frames stop following one another (damage), the walk goes on from the
// next place where two frames of the stream follow one another, as a decoder would.
struct FrameWalk
{
    static constexpr int64_t keepEvery = 8;

    FrameHeader first;
    int64_t next = 0;    // where the walk goes on
    int64_t walked = 0;  // frames walked
    std::vector<int64_t> kept; // the offsets of frames 0, 8, 16, ...

    // Walks on until `frames` frames are walked or the file ends.
    void walkTo (BlockReader& bytes, int64_t frames)
    {
        FrameHeader frame, following;
        while (walked < frames && next + 4 <= bytes.fileSize())
        {
            if (frameAt (bytes, next, first, frame))
            {
                if (walked % keepEvery == 0)
                    kept.push_back (next);
                ++walked;
                next += frame.length;
                continue;
            }
            for (++next; next + 4 <= bytes.fileSize(); ++next)
                if (frameAt (bytes, next, first, frame) && frameAt (bytes, next + frame.length, first, following))
                    break;
        }
    }
};
} // namespace

// What the reader knows of its file's stream.
struct Mp3FileReader::Stream
{
    juce::File file;
    std::unique_ptr<juce::FileInputStream> input;
    std::unique_ptr<BlockReader> bytes;
    FrameWalk frames;
    int64_t skip = 0;      // decoder samples before the first sample of the sound
    int64_t decodable = 0; // decoder samples that the file's frames hold

    // A decoder on the stream from audio frame `frame` (a multiple of 8) on, and the
    // frame whose first sample is the decoder's first. The framework's decoder gives no
    // samples for its first frame when that frame takes bits from the frames before it.
    std::unique_ptr<juce::AudioFormatReader> decoderAt (int64_t frame, int64_t& firstFrameDecoded)
    {
        frames.walkTo (*bytes, frame + 1);
        if (frame / FrameWalk::keepEvery >= (int64_t) frames.kept.size())
            return {};
        const auto offset = frames.kept[(size_t) (frame / FrameWalk::keepEvery)];
        const auto* h = bytes->at (offset, 8);
        if (h == nullptr)
            return {};
        const auto* side = h + ((h[1] & 1) == 0 ? 6 : 4); // after the checksum, when there is one
        const int takesFromBefore = frames.first.version == 1 ? (side[0] << 1) | (side[1] >> 7) : side[0];
        firstFrameDecoded = frame + (takesFromBefore > 0 ? 1 : 0);

        auto from = std::make_unique<juce::FileInputStream> (file);
        if (! from->openedOk() || ! from->setPosition (offset))
            return {};
        juce::MP3AudioFormat format;
        return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (from.release(), true));
    }
};

Mp3FileReader::Mp3FileReader (std::unique_ptr<Stream> s)
    : juce::AudioFormatReader (nullptr, "MP3 file"), stream (std::move (s))
{
}

Mp3FileReader::~Mp3FileReader() = default;

std::unique_ptr<juce::AudioFormatReader> Mp3FileReader::open (const juce::File& file)
{
    auto stream = std::make_unique<Stream>();
    stream->file = file;
    stream->input = std::make_unique<juce::FileInputStream> (file);
    if (! stream->input->openedOk())
        return {};
    stream->bytes = std::make_unique<BlockReader> (*stream->input);
    auto& bytes = *stream->bytes;

    const auto layout = readLayout (bytes);
    if (layout.firstFrame < 0)
        return {};
    stream->frames.first = layout.header;
    stream->frames.next = layout.firstFrame + (layout.hasInfoFrame ? layout.header.length : 0);

    int64_t framesHeld = -1;
    const bool wholeAsDeclared = layout.framesDeclared >= 0 && layout.bytesDeclared > 0
                                 && bytes.fileSize() - layout.firstFrame >= layout.bytesDeclared;
    if (wholeAsDeclared)
    {
        framesHeld = layout.framesDeclared;
    }
    else if ((framesHeld = CountedLengths::find (file, "MP3 frames")) < 0)
    {
        const auto before = CountedLengths::stateOf (file);
        FrameWalk walk = stream->frames;
        walk.walkTo (bytes, std::numeric_limits<int64_t>::max());
        framesHeld = walk.walked;
        CountedLengths::remember (before, "MP3 frames", framesHeld);
    }

    const int64_t samplesPerFrame = layout.header.samples;
    stream->skip = layout.hasDelays ? layout.delay + decoderDelay : 0;
    stream->decodable = framesHeld * samplesPerFrame;
    int64_t length = stream->decodable - stream->skip;
    if (layout.hasDelays && layout.framesDeclared >= 0 && framesHeld >= layout.framesDeclared)
        length = layout.framesDeclared * samplesPerFrame - layout.delay - layout.padding;

    std::unique_ptr<Mp3FileReader> reader (new Mp3FileReader (std::move (stream)));
    int64_t firstFrame = 0;
    reader->decoder = reader->stream->decoderAt (0, firstFrame);
    if (reader->decoder == nullptr)
        return {};
    reader->decoderStart = reader->decoderPosition = firstFrame * samplesPerFrame;
    reader->sampleRate = reader->decoder->sampleRate;
    reader->numChannels = reader->decoder->numChannels;
    reader->bitsPerSample = reader->decoder->bitsPerSample;
    reader->usesFloatingPointData = reader->decoder->usesFloatingPointData;
    reader->lengthInSamples = std::max<int64_t> (length, 0);
    reader->scratch.setSize ((int) reader->numChannels, 4096);
    return reader;
}

bool Mp3FileReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                 juce::int64 startSampleInFile, int numSamples)
{
    // A subsection reader passes a negative count for a read past its end.
    if (numSamples <= 0)
        return true;

    // The decoder's samples from `skip` on, as far as the frames hold them; silence
    // before and after.
    const int64_t from = startSampleInFile + stream->skip;
    const int before = (int) std::clamp<int64_t> (-from, 0, numSamples);
    const int count = (int) std::clamp<int64_t> (std::min<int64_t> (stream->decodable, lengthInSamples + stream->skip)
                                                     - (from + before),
                                                 0, numSamples - before);

    for (int c = 0; c < numDestChannels; ++c)
        if (destSamples[c] != nullptr)
        {
            std::fill (destSamples[c] + startOffsetInDestBuffer, destSamples[c] + startOffsetInDestBuffer + before, 0);
            std::fill (destSamples[c] + startOffsetInDestBuffer + before + count,
                       destSamples[c] + startOffsetInDestBuffer + numSamples, 0);
        }
    if (count == 0)
        return true;
    if (! decodeFrom (from + before))
        return false;
    decoderPosition += count;
    return decoder->readSamples (destSamples, numDestChannels, startOffsetInDestBuffer + before,
                                 from + before - decoderStart, count);
}

// Brings the decoder to `position`: where the last read ended, or a little after, it
// goes on; anywhere else a fresh decoder starts some frames earlier and decodes up to it.
bool Mp3FileReader::decodeFrom (int64_t position)
{
    if (decoder != nullptr && position == decoderPosition)
        return true;
    const int64_t samplesPerFrame = stream->frames.first.samples;

    // A short way on is decoded; anything else is a jump.
    if (decoder == nullptr || position < decoderPosition || position - decoderPosition > framesBeforeAJump * samplesPerFrame)
    {
        const int64_t frame = std::max<int64_t> (0, position / samplesPerFrame - framesBeforeAJump);
        int64_t firstFrame = 0;
        decoder = stream->decoderAt (frame - frame % FrameWalk::keepEvery, firstFrame);
        if (decoder == nullptr)
            return false;
        decoderStart = decoderPosition = firstFrame * samplesPerFrame;
    }

    while (decoderPosition < position)
    {
        const int n = (int) std::min<int64_t> (position - decoderPosition, scratch.getNumSamples());
        if (! decoder->read (scratch.getArrayOfWritePointers(), scratch.getNumChannels(), decoderPosition - decoderStart, n))
            return false;
        decoderPosition += n;
    }
    return true;
}
} // namespace evenset
