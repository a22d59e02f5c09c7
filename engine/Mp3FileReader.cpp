#include "engine/Mp3FileReader.h"
#include "engine/CountedLengths.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace evenset
{
namespace
{
// A layer III decoder delivers each sample this many samples late: the delay of its
// synthesis filter bank. Gapless decoders skip it with the encoder's delay.
constexpr int decoderDelay = 529;

// How many bytes after the ID3 tags the first frame may lie: junk that a tool left
// before the stream (the end of a stripped tag, a stray tag of another kind) is passed
// over, as far as a decoder probing the file looks for the stream.
constexpr int firstFrameSearch = 1024 * 1024;

// Free-format frames carry no bit rate: their length is the distance to the next
// frame, at most this many bytes (640 kb/s layer III at 32 kHz, with room to spare).
constexpr int longestFreeFormatFrame = 4096;

struct FrameHeader
{
    int version = 0;    // 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5
    int layer = 0;      // 1, 2 or 3
    int sampleRate = 0;
    int channels = 0;
    bool freeFormat = false;
    bool checksum = false; // a 16-bit CRC follows the header
    int padding = 0;    // bytes added to this frame's length
    int length = 0;     // bytes, header included; 0 for a free-format frame until its stream's length is known
    int samples = 0;    // per channel
    int sideInfo = 0;   // layer III: bytes of side information after the 4-byte header

    bool sameStreamAs (const FrameHeader& other) const
    {
        return version == other.version && layer == other.layer && sampleRate == other.sampleRate
               && freeFormat == other.freeFormat;
    }
};

// The length in bytes, without padding, of a frame of `f`'s kind at the bit rate with
// this index (1 to 14).
int frameLength (const FrameHeader& f, int bitrateIndex)
{
    // kb/s by [MPEG-2 or 2.5][layer - 1][index]
    static const int bitrates[2][3][15] = {
        { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
          { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
          { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
        { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } },
    };
    // Layer I counts its length in 4-byte slots; layers II and III in bytes.
    const int slot = f.layer == 1 ? 4 : 1;
    const int bitrate = bitrates[f.version == 1 ? 0 : 1][f.layer - 1][bitrateIndex] * 1000;
    return f.samples / 8 * bitrate / f.sampleRate / slot * slot;
}

// An MPEG audio frame header at h (4 bytes), of layer I, II or III. A free-format
// frame's length is `freeFormatLength` (without padding) when that is known, else 0.
bool parseHeader (const uint8_t* h, FrameHeader& f, int freeFormatLength = 0)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return false;
    const int versionBits = (h[1] >> 3) & 3;
    const int layerBits = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;

    static const int mpeg1Rates[] = { 44100, 48000, 32000 };

    f.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 3;
    f.layer = 4 - layerBits;
    f.sampleRate = mpeg1Rates[rateIndex] >> (f.version - 1);
    f.channels = ((h[3] >> 6) & 3) == 3 ? 1 : 2;
    f.freeFormat = bitrateIndex == 0;
    f.checksum = (h[1] & 1) == 0;
    const bool mpeg1 = f.version == 1;

    // Layer I counts its length in 4-byte slots; layers II and III in bytes.
    const int slot = f.layer == 1 ? 4 : 1;
    f.padding = ((h[2] >> 1) & 1) * slot;
    f.samples = f.layer == 1 ? 384 : f.layer == 2 || mpeg1 ? 1152 : 576;
    if (f.freeFormat)
        f.length = freeFormatLength > 0 ? freeFormatLength + f.padding : 0;
    else
        f.length = frameLength (f, bitrateIndex) + f.padding;
    f.sideInfo = f.layer != 3 ? 0 : mpeg1 ? (f.channels == 1 ? 17 : 32) : (f.channels == 1 ? 9 : 17);
    return true;
}

// How many frames before the first one wanted a decoder starts after a jump. A layer
// III frame takes its data from up to 511 bytes (MPEG-2 and 2.5: 255) of the frames
// before it, and its first samples overlap the last ones of the frame before it: that
// frame must decode whole, so the decoder starts early enough to hold all its data even
// where every frame before it is as small as the stream allows, and one frame more.
// libmpg123's own choice, 4 frames, falls short on a variable bit rate's small frames.
int framesBeforeAJump (const FrameHeader& f)
{
    if (f.layer != 3)
        return 2; // no borrowed data; the synthesis filter's history lies in the frame before
    const bool mpeg1 = f.version == 1;
    const int reservoir = mpeg1 ? 511 : 255;
    const int smallest = f.freeFormat ? f.length - f.padding : frameLength (f, 1);
    const int data = std::max (smallest - 4 - f.sideInfo - (f.checksum ? 2 : 0), 1);
    return 1 + (reservoir + data - 1) / data + 1;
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
            // The block begins somewhat before the bytes asked for: the frame search
            // looks a few frames ahead of where it stands, then steps on from there.
            block.resize (std::max<size_t> (blockSize, lookBack + (size_t) count));
            start = std::max<int64_t> (0, offset - (int64_t) lookBack);
            filled = in.setPosition (start) ? (size_t) std::max (in.read (block.data(), (int) block.size()), 0) : 0;
            if (offset + count > start + (int64_t) filled)
                return nullptr;
        }
        return block.data() + (offset - start);
    }

private:
    static constexpr size_t blockSize = 256 * 1024;
    static constexpr size_t lookBack = 64 * 1024;
    juce::InputStream& in;
    int64_t size;
    std::vector<uint8_t> block;
    int64_t start = 0;
    size_t filled = 0;
};

// What the start of the file says about its stream.
struct Layout
{
    int64_t firstFrame = -1; // offset of the first frame (the information frame, if any)
    FrameHeader header;      // the first frame's
    int64_t framesDeclared = -1; // audio frames, the information frame not counted
    int64_t bytesDeclared = -1;  // bytes of the stream from the first frame on
    int delay = 0, padding = 0;  // samples the encoder added before and after the sound
    bool hasDelays = false;
    bool constantRate = false;   // "Info", as encoders name the information frame of a constant bit rate
    bool countsFit = false;      // the information frame's counts are those of the stream it heads
};

// A frame header at `offset` whose frame the file holds whole, of the same stream as
// `first`.
bool frameAt (BlockReader& bytes, int64_t offset, const FrameHeader& first, int freeFormatLength, FrameHeader& frame)
{
    const auto* h = bytes.at (offset, 4);
    return h != nullptr && parseHeader (h, frame, freeFormatLength) && frame.sameStreamAs (first)
           && frame.length > 0 && offset + frame.length <= bytes.fileSize();
}

// A frame at `offset` whose frame is followed by another of the same stream, or ends
// the file.
bool frameChainAt (BlockReader& bytes, int64_t offset, const FrameHeader& first, int freeFormatLength)
{
    FrameHeader frame, next;
    return frameAt (bytes, offset, first, freeFormatLength, frame)
           && (offset + frame.length == bytes.fileSize()
               || frameAt (bytes, offset + frame.length, first, freeFormatLength, next));
}

// The length (padding left out) of the free-format frames of the stream whose first
// frame, `first`, lies at `offset`: the distance to the next frame of the stream, the
// frame after that lying where the length says. 0 when there is none. `budget` bounds
// the bytes looked at over all tries, so that junk full of false headers costs little.
int freeFormatLength (BlockReader& bytes, int64_t offset, const FrameHeader& first, int& budget)
{
    FrameHeader next;
    for (int distance = 4 + first.sideInfo + 8; distance <= longestFreeFormatFrame && budget > 0; ++distance, --budget)
    {
        const auto* h = bytes.at (offset + distance, 4);
        if (h == nullptr)
            return 0;
        const int length = distance - first.padding;
        if (parseHeader (h, next) && next.sameStreamAs (first) && frameChainAt (bytes, offset + distance, first, length))
            return length;
    }
    return 0;
}

// Where the sound starts: after the ID3v2 tags that begin the file, or lie at `from`
// (some taggers add a new tag before an old one).
int64_t afterId3Tags (BlockReader& bytes, int64_t from = 0)
{
    for (int tags = 0; tags < 16; ++tags)
    {
        const auto* h = bytes.at (from, 10);
        if (h == nullptr || std::memcmp (h, "ID3", 3) != 0 || h[3] == 0xFF || ((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0)
            break;
        const bool footer = h[3] >= 4 && (h[5] & 0x10) != 0;
        from += 10 + (footer ? 10 : 0) + (((int64_t) h[6] << 21) | ((int64_t) h[7] << 14) | ((int64_t) h[8] << 7) | (int64_t) h[9]);
    }
    return from;
}

// How far past where an information frame says its stream ends frames are looked for:
// a count too small in both its fields ends the stream part-way through a frame, and
// junk may lie between files joined end to end.
constexpr int streamSearchAfterEnd = 64 * 1024;

// Whether a stream of frames begins at `at`, of whatever kind: `count` frame headers in
// a row, each where the frame before it ends and of the same version, layer, rate and
// channel count as the first (or, where `orFewerToTheEnd`, fewer whose last frame ends
// the file). A run of lucky bytes in tags, junk or sound data is not that.
bool framesBeginAt (BlockReader& bytes, int64_t at, int count, bool orFewerToTheEnd)
{
    FrameHeader first, frame;
    for (int i = 0; i < count; ++i)
    {
        const auto* h = bytes.at (at, 4);
        if (h == nullptr || ! parseHeader (h, frame) || frame.freeFormat)
            return false;
        if (i == 0)
            first = frame;
        else if (! frame.sameStreamAs (first) || frame.channels != first.channels)
            return false;
        at += frame.length;
        if (at >= bytes.fileSize())
            return orFewerToTheEnd && at == bytes.fileSize();
    }
    return true;
}

// Where the tags that close one file and open the next end, from `at` on (none: `at`).
int64_t afterTagsBetweenFiles (BlockReader& bytes, int64_t at)
{
    for (int tags = 0; tags < 4; ++tags)
    {
        const auto* h = bytes.at (at, 32);
        if (h != nullptr && std::memcmp (h, "TAG", 3) == 0)
            at += 128; // ID3v1, a fixed size
        else if (h != nullptr && std::memcmp (h, "APETAGEX", 8) == 0 && (h[23] & 0x20) != 0)
            at += 32 + (int64_t) juce::ByteOrder::littleEndianInt (h + 12); // APEv2 with its header: the size counts what follows it
        else
            at = afterId3Tags (bytes, at);
    }
    return at;
}

// Whether a stream of frames of any kind (framesBeginAt) begins within `span` bytes
// from `from`.
bool framesWithin (BlockReader& bytes, int64_t from, int64_t span, int count, bool orFewerToTheEnd)
{
    for (int64_t p = from; p < std::min (from + span, bytes.fileSize()); ++p)
    {
        const auto* h = bytes.at (p, 2);
        if (h != nullptr && h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && framesBeginAt (bytes, p, count, orFewerToTheEnd))
            return true;
    }
    return false;
}

// Whether frames lie beyond `end`, where the stream's information frame says it ends:
// a frame of its stream right there or behind the tags that close one file and open
// the next (files joined end to end, as the parts of a recorded set are), or a stream
// of frames of any kind found further on (the count ended it inside the stream; another
// part, perhaps of another format, behind junk).
bool streamGoesOnAt (BlockReader& bytes, int64_t end, const FrameHeader& first, int freeFormatLength)
{
    end = afterTagsBetweenFiles (bytes, end);
    FrameHeader frame;
    return frameAt (bytes, end, first, freeFormatLength, frame) || framesWithin (bytes, end, streamSearchAfterEnd, 4, true);
}

// Whether the counts of the information frame are those of the stream it heads: the
// file holds the bytes they give, that many frames of the stream can fill those bytes,
// and the stream ends there. Each frame has the length of the frame after the
// information frame at a constant bit rate (or in free format), give or take its
// padding, and lies between the lengths of the stream's lowest and highest bit rate
// otherwise: a variable rate's count that is wrong but possible is taken as it stands,
// only the whole file could tell.
bool countsFitTheStream (BlockReader& bytes, const Layout& layout, int freeFormatLength)
{
    const auto& first = layout.header;
    if (layout.framesDeclared < 0 || layout.bytesDeclared <= 0 || layout.bytesDeclared - first.length < 0
        || layout.firstFrame + layout.bytesDeclared > bytes.fileSize())
        return false;
    FrameHeader audio;
    int64_t smallest = frameLength (first, 1), largest = frameLength (first, 14);
    if (first.freeFormat)
        smallest = largest = freeFormatLength;
    else if (layout.constantRate && layout.framesDeclared > 0
             && frameAt (bytes, layout.firstFrame + first.length, first, 0, audio))
        smallest = largest = audio.length - audio.padding;
    largest += 1; // a padding byte
    const int64_t audioBytes = layout.bytesDeclared - first.length;
    return layout.framesDeclared * smallest <= audioBytes && audioBytes <= layout.framesDeclared * largest
           && ! streamGoesOnAt (bytes, layout.firstFrame + layout.bytesDeclared, first, freeFormatLength);
}

// CRC-16 with the polynomial x^16 + x^15 + x^2 + 1, bits taken lowest first, from 0:
// the checksum of the encoder's tag in an information frame.
uint16_t encoderTagCrc (const uint8_t* data, size_t size)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc = (uint16_t) (crc ^ data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (uint16_t) ((crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

// Whether the information frame at `frame` (of `length` bytes) is as its encoder wrote
// it: the checksum that ends the encoder's tag, at `checksumAt`, is that of the bytes
// before it (as LAME writes it), or that of the frame's first 190 bytes with the
// checksum read as 0 and bytes past the frame's end as 0 (as ffmpeg writes it, which
// is the same for a stereo MPEG-1 frame). A count patched in afterwards doesn't match.
bool encoderTagChecksumHolds (BlockReader& bytes, int64_t frame, int length, int64_t checksumAt)
{
    constexpr int ffmpegSpan = 190;
    const int before = (int) (checksumAt - frame);
    const auto* b = bytes.at (frame, std::max (before + 2, std::min (length, ffmpegSpan)));
    if (b == nullptr)
        return false;
    const auto stored = (uint16_t) ((b[before] << 8) | b[before + 1]);
    if (stored == encoderTagCrc (b, (size_t) before))
        return true;
    uint8_t span[ffmpegSpan] = {};
    std::memcpy (span, b, (size_t) std::min (length, ffmpegSpan));
    for (int i = before; i < before + 2 && i < ffmpegSpan; ++i)
        span[i] = 0;
    return stored == encoderTagCrc (span, sizeof (span));
}

Layout readLayout (BlockReader& bytes)
{
    Layout layout;
    const auto from = afterId3Tags (bytes);

    // The first header whose frame is followed by another frame of the same stream (or
    // ends the file).
    FrameHeader first;
    int freeFormatBudget = firstFrameSearch;
    int length = 0; // of a free-format frame, padding left out
    for (int64_t p = from; p < from + firstFrameSearch; ++p)
    {
        const auto* h = bytes.at (p, 4);
        if (h == nullptr)
            return layout;
        if (! parseHeader (h, first))
            continue;
        length = first.freeFormat ? freeFormatLength (bytes, p, first, freeFormatBudget) : 0;
        if ((! first.freeFormat || length > 0) && frameChainAt (bytes, p, first, length))
        {
            if (first.freeFormat)
                first.length = length + first.padding;
            layout.firstFrame = p;
            layout.header = first;
            break;
        }
    }
    if (layout.firstFrame < 0)
        return layout;

    // Only layer III streams carry an information frame.
    if (first.layer != 3)
        return layout;

    // The information frame: "Xing" or "Info" after the side information, its fields
    // as its flags say, then the encoder's extension with the delay and padding.
    const int64_t tagAt = layout.firstFrame + 4 + first.sideInfo;
    const auto* tag = bytes.at (tagAt, 120 + 36);
    if (tag == nullptr || (std::memcmp (tag, "Xing", 4) != 0 && std::memcmp (tag, "Info", 4) != 0))
        return layout;
    layout.constantRate = std::memcmp (tag, "Info", 4) == 0;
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
    bool asWritten = true;
    if (std::memcmp (field, "LAME", 4) == 0 || std::memcmp (field, "Lavf", 4) == 0 || std::memcmp (field, "Lavc", 4) == 0)
    {
        layout.hasDelays = true;
        layout.delay = (field[21] << 4) | (field[22] >> 4);
        layout.padding = ((field[22] & 0x0F) << 8) | field[23];
        asWritten = encoderTagChecksumHolds (bytes, layout.firstFrame, first.length, tagAt + (field - tag) + 34);
    }
    layout.countsFit = asWritten && countsFitTheStream (bytes, layout, length);
    return layout;
}

} // namespace

namespace
{
struct Handle
{
    mpg123_handle* decoder = nullptr;
    ~Handle()
    {
        if (decoder != nullptr)
            mpg123_delete (decoder);
    }
};

} // namespace

// The file from the stream's first frame on, as the decoder reads it: junk and tags
// before the stream, which the decoder might give up on, are out of its sight.
struct Mp3FileReader::Source
{
    Source (const juce::File& f, int64_t firstFrame)
        : file (f), in (new juce::FileInputStream (f), 64 * 1024, true), start (firstFrame) {}

    static mpg123_ssize_t read (void* handle, void* buffer, size_t bytes)
    {
        auto& source = *static_cast<Source*> (handle);
        return source.in.read (buffer, (int) std::min<size_t> (bytes, 1 << 30));
    }

    static off_t seek (void* handle, off_t offset, int whence)
    {
        auto& source = *static_cast<Source*> (handle);
        const int64_t from = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? source.in.getPosition() - source.start
                                                  : source.in.getTotalLength() - source.start;
        const int64_t to = from + (int64_t) offset;
        if (to < 0 || ! source.in.setPosition (source.start + to))
            return -1;
        return (off_t) to;
    }

    juce::File file;
    juce::BufferedInputStream in;
    int64_t start;
};

namespace
{
// What the start of the file says, read on a stream of its own.
Layout layoutOf (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    BlockReader bytes (in);
    return readLayout (bytes);
}
} // namespace

// Where the frames of a stream lie, as the decoder keeps it: the byte offset of every
// step-th frame, from the stream's first frame on.
struct Mp3FileReader::FrameIndex
{
    std::vector<off_t> offsets;
    off_t step = 1;

    int64_t framesCovered() const { return (int64_t) offsets.size() * (int64_t) step; }
};

// What a walk through all the frames of a file found: the samples they decode to, how
// many frames a jump decodes before the one it wants (the most that any layer of the
// stream needs), where the frames lie, whether the format changes part-way and whether
// the decoder stops short of frames the file holds.
struct Mp3FileReader::Walk
{
    int64_t decoded = 0;
    int framesBefore = 2;
    bool formatChanges = false;
    bool stopsShort = false; // frames lie behind junk that the decoder gives up on
    std::shared_ptr<const FrameIndex> index;
};

namespace
{
constexpr const char* walkFact = "MP3 frames walked";

// Frames in a row that make a stream of their own: of another sample rate, channel
// count or number of samples than the stream's first (a change of format), or behind
// junk the decoder gives up on. Fewer are false frames in junk (which the decoder may
// take up and then leave again), or the last few of a stream.
constexpr int framesOfAStream = 8;
} // namespace

Mp3FileReader::Mp3FileReader (mpg123_handle* handle, std::unique_ptr<Source> from)
    : juce::AudioFormatReader (nullptr, "MP3 file"), decoder (handle), source (std::move (from))
{
}

Mp3FileReader::~Mp3FileReader()
{
    mpg123_delete (decoder);
}

std::unique_ptr<juce::AudioFormatReader> Mp3FileReader::open (const juce::File& file, ReaderRefusal* why)
{
    const auto refuse = [why] (ReaderRefusal cause) {
        if (why != nullptr)
            *why = cause;
        return std::unique_ptr<juce::AudioFormatReader>();
    };
    const auto before = FileState::of (file);
    auto walk = KeptFacts<Walk>::find (file, walkFact);
    if (walk.has_value() && walk->formatChanges)
        return refuse (ReaderRefusal::formatChangesPartWay);
    if (walk.has_value() && walk->stopsShort)
        return refuse (ReaderRefusal::damagedPartWay);

    const auto layout = layoutOf (file);
    if (layout.firstFrame < 0)
        return {};

    auto source = std::make_unique<Source> (file, layout.firstFrame);
    Handle handle;
    int error = MPG123_OK;
    handle.decoder = mpg123_new (nullptr, &error);
    if (handle.decoder == nullptr)
        return {};
    auto* h = handle.decoder;

    // Float samples at whatever rate and channel count the stream has, every decoded
    // sample delivered (the reader leaves out the encoder's delay and padding itself,
    // also where the file is cut short).
    mpg123_param (h, MPG123_FLAGS, MPG123_QUIET, 0.0);
    mpg123_param (h, MPG123_PREFRAMES, framesBeforeAJump (layout.header), 0.0);
    mpg123_format_none (h);
    const long* rates = nullptr;
    size_t numRates = 0;
    mpg123_rates (&rates, &numRates);
    for (size_t i = 0; i < numRates; ++i)
        mpg123_format (h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    if (mpg123_replace_reader_handle (h, Source::read, Source::seek, nullptr) != MPG123_OK
        || mpg123_open_handle (h, source.get()) != MPG123_OK)
        return {};
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat (h, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32
        || channels < 1 || channels > 2)
        return {};

    std::unique_ptr<Mp3FileReader> reader (new Mp3FileReader (h, std::move (source)));
    handle.decoder = nullptr;
    reader->sampleRate = (double) rate;
    reader->numChannels = (unsigned int) channels;
    reader->bitsPerSample = 32;
    reader->usesFloatingPointData = true;
    reader->samplesPerFrame = layout.header.samples;
    reader->framesBefore = framesBeforeAJump (layout.header);

    // The frames are walked through once (and what the walk found kept) where the
    // information frame's counts are not those of the stream it heads: a file cut
    // short, holding more or fewer frames than they count, or none to count them.
    if (! walk.has_value() && ! layout.countsFit)
    {
        walk.emplace();
        if (! reader->walkFrames (*walk))
            return {};
        KeptFacts<Walk>::remember (before, walkFact, *walk);
    }
    if (walk.has_value())
    {
        if (walk->formatChanges)
            return refuse (ReaderRefusal::formatChangesPartWay);
        if (walk->stopsShort)
            return refuse (ReaderRefusal::damagedPartWay);
        reader->index = walk->index;
        reader->framesBefore = walk->framesBefore;
        mpg123_param (h, MPG123_PREFRAMES, reader->framesBefore, 0.0);
        reader->useIndex();
    }

    // The decoded samples: as declared where the information frame's counts are those
    // of the stream it heads (as many frames as a walk found, where one was made); else
    // those of the frames the walk found.
    const bool whole = walk.has_value() ? walk->decoded == layout.framesDeclared * layout.header.samples : layout.countsFit;
    const int64_t decoded = whole ? (int64_t) mpg123_length (h) : walk->decoded;
    if (decoded < 0)
        return {};

    // The encoder's delay lies at the start of the stream, whatever follows; its padding
    // ends the frames the information frame counts, so it ends the sound only where that
    // count is the stream's.
    reader->skip = layout.hasDelays ? layout.delay + decoderDelay : 0;
    reader->decoded = decoded;
    reader->lengthInSamples = std::max<int64_t> (0, decoded - reader->skip);
    if (whole && layout.hasDelays)
        reader->lengthInSamples = std::max<int64_t> (0, layout.framesDeclared * layout.header.samples - layout.delay - layout.padding);
    return reader;
}

void Mp3FileReader::indexFrames (const juce::File& file)
{
    if (KeptFacts<Walk>::find (file, walkFact).has_value())
        return;

    const auto before = FileState::of (file);
    const auto opened = open (file);
    auto* reader = dynamic_cast<Mp3FileReader*> (opened.get());
    Walk walk;
    if (reader != nullptr && ! KeptFacts<Walk>::find (file, walkFact).has_value() && reader->walkFrames (walk))
        KeptFacts<Walk>::remember (before, walkFact, walk);
}

// Steps through the frames from the one after the first (which the decoder read on
// opening) to the end, reading their headers but decoding nothing, as far as the
// decoder finds frames (as decoding reaches). The decoder is then opened afresh.
bool Mp3FileReader::walkFrames (Walk& walk)
{
    // Samples as the reader delivers them, in its channel count: a false frame of
    // another one that the decoder took up from junk delivers its samples so too.
    int64_t decoded = samplesPerFrame;
    int layer = 0, otherFormat = 0;
    walk.framesBefore = framesBefore;
    int64_t end = -1; // of the last frame, from the stream's first frame on
    int result = MPG123_OK;
    while ((result = mpg123_framebyframe_next (decoder)) == MPG123_OK || result == MPG123_NEW_FORMAT)
    {
        unsigned long header = 0;
        unsigned char* body = nullptr;
        size_t bodyBytes = 0;
        if (mpg123_framedata (decoder, &header, &body, &bodyBytes) != MPG123_OK)
            continue;
        end = (int64_t) mpg123_framepos (decoder) + 4 + (int64_t) bodyBytes;
        const uint8_t h[4] = { (uint8_t) (header >> 24), (uint8_t) (header >> 16), (uint8_t) (header >> 8), (uint8_t) header };
        FrameHeader frame;
        if (! parseHeader (h, frame))
            continue;
        decoded += (int64_t) frame.samples * frame.channels / (int64_t) numChannels;
        const bool sameFormat = frame.sampleRate == (int) sampleRate && frame.channels == (int) numChannels
                                && frame.samples == samplesPerFrame;
        otherFormat = sameFormat ? 0 : otherFormat + 1;
        if (otherFormat >= framesOfAStream)
        {
            walk.formatChanges = true;
            break;
        }
        // Layers of one format may follow each other (parts of other encoders joined):
        // a jump decodes as many frames before its own as the most demanding one needs.
        if (sameFormat && frame.layer != layer && ! frame.freeFormat)
        {
            layer = frame.layer;
            walk.framesBefore = std::max (walk.framesBefore, framesBeforeAJump (frame));
        }
    }
    // The decoder gives up on more than a little junk: where a stream of frames lies
    // behind it, the file holds more than the decoder can read. (A frame or two left
    // behind junk at the end is no such stream.)
    if (result != MPG123_DONE && ! walk.formatChanges && end > 0)
    {
        juce::FileInputStream in (source->file);
        BlockReader bytes (in);
        walk.stopsShort = in.openedOk()
                          && framesWithin (bytes, afterTagsBetweenFiles (bytes, source->start + end), firstFrameSearch,
                                           framesOfAStream, false);
    }
    asOpened = false;
    keepDecoderIndex();
    walk.decoded = decoded;
    walk.index = index;
    return reopen();
}

void Mp3FileReader::keepDecoderIndex()
{
    off_t* offsets = nullptr;
    off_t step = 0;
    size_t fill = 0;
    if (mpg123_index (decoder, &offsets, &step, &fill) != MPG123_OK || offsets == nullptr || step < 1
        || (index != nullptr && (int64_t) fill * (int64_t) step <= index->framesCovered()))
        return;
    auto kept = std::make_shared<FrameIndex>();
    kept->offsets.assign (offsets, offsets + fill);
    kept->step = step;
    index = std::move (kept);
}

void Mp3FileReader::useIndex()
{
    if (index != nullptr)
        mpg123_set_index (decoder, const_cast<off_t*> (index->offsets.data()), index->step, index->offsets.size());
}

// The decoder as it was opened: its synthesis filter bank on the entry it starts from.
bool Mp3FileReader::reopen()
{
    keepDecoderIndex();
    long rate = 0;
    int channels = 0, encoding = 0;
    if (! source->in.setPosition (source->start) || mpg123_open_handle (decoder, source.get()) != MPG123_OK
        || mpg123_getformat (decoder, &rate, &channels, &encoding) != MPG123_OK)
        return false;
    useIndex();
    asOpened = true;
    return true;
}

// Makes decoded sample `target` the next one delivered, as a reading from the start
// delivers it. The synthesis filter bank steps through a ring of 16 entries, one entry
// per 32 samples, and where in the ring a frame is decoded changes the rounding of its
// samples; an open starts the ring on the same entry each time. So the decoder is
// opened afresh and starts decoding at a frame where a reading from the start has the
// ring on that entry too, enough frames before the target that the frames it takes
// data from and overlaps with decode whole (framesBeforeAJump); the samples before
// the target are decoded and dropped.
bool Mp3FileReader::jumpTo (int64_t target)
{
    const int64_t frame = target / samplesPerFrame;
    const int64_t period = 16 / std::gcd (samplesPerFrame / 32, 16);
    const int64_t firstDecoded = std::max<int64_t> (0, frame - framesBefore) / period * period;
    const int64_t seekTo = std::min (target, (firstDecoded + framesBefore) * samplesPerFrame);

    if (! asOpened && ! reopen())
        return false;
    if (mpg123_seek (decoder, (off_t) seekTo, SEEK_SET) != (off_t) seekTo)
        return false;
    position = seekTo;
    const auto dropped = (int) (target - seekTo);
    return decode (nullptr, 0, 0, dropped) == dropped;
}

int Mp3FileReader::decode (int* const* destinations, int numDestinations, int offset, int count)
{
    const int channels = (int) numChannels;
    int done = 0;
    for (int idle = 0; done < count;)
    {
        const int wanted = std::min (count - done, 8192);
        frames.resize ((size_t) wanted * (size_t) channels);
        size_t bytes = 0;
        const int result = mpg123_read (decoder, frames.data(), frames.size() * sizeof (float), &bytes);
        asOpened = false;
        const int got = (int) (bytes / sizeof (float) / (size_t) channels);
        for (int c = 0; c < numDestinations; ++c)
        {
            if (destinations[c] == nullptr)
                continue;
            auto* out = reinterpret_cast<float*> (destinations[c]) + offset + done;
            const int from = std::min (c, channels - 1);
            for (int i = 0; i < got; ++i)
                out[i] = frames[(size_t) (i * channels + from)];
        }
        done += got;
        position += got;
        idle = got > 0 ? 0 : idle + 1;
        if (got == 0 && ((result != MPG123_OK && result != MPG123_NEW_FORMAT) || idle > 8))
            break;
    }
    return done;
}

bool Mp3FileReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                 juce::int64 startSampleInFile, int numSamples)
{
    // A subsection reader passes a negative count for a read past its end.
    if (numSamples <= 0)
        return true;

    const auto clear = [&] (int from, int to) {
        for (int c = 0; c < numDestChannels; ++c)
            if (destSamples[c] != nullptr && to > from)
                std::fill (destSamples[c] + startOffsetInDestBuffer + from, destSamples[c] + startOffsetInDestBuffer + to, 0);
    };

    // The decoded samples from `skip` on, as far as the frames hold them; silence before
    // the first sample and after the last.
    const int before = (int) std::clamp<int64_t> (-startSampleInFile, 0, numSamples);
    const int64_t end = std::min<int64_t> (lengthInSamples, decoded - skip);
    const int count = (int) std::clamp<int64_t> (end - (startSampleInFile + before), 0, numSamples - before);
    clear (0, before);
    clear (before + count, numSamples);
    if (count == 0)
        return true;

    // The stream ending before its length (the file shrank) is a failed read.
    const int64_t start = startSampleInFile + before + skip;
    int delivered = 0;
    if (start == position || jumpTo (start))
        delivered = decode (destSamples, numDestChannels, startOffsetInDestBuffer + before, count);
    if (delivered < count)
    {
        clear (before + delivered, before + count);
        position = -1;
        return false;
    }
    return true;
}
} // namespace evenset
