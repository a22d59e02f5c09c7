#include "engine/Mp3FileReader.h"
#include "engine/CountedLengths.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace evenset
{
namespace
{
// A layer III decoder delivers each sample this many samples late: the delay of its
// synthesis filter bank. Gapless decoders skip it with the encoder's delay.
constexpr int decoderDelay = 529;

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

Mp3FileReader::Mp3FileReader (mpg123_handle* handle)
    : juce::AudioFormatReader (nullptr, "MP3 file"), decoder (handle)
{
}

Mp3FileReader::~Mp3FileReader()
{
    mpg123_delete (decoder);
}

std::unique_ptr<juce::AudioFormatReader> Mp3FileReader::open (const juce::File& file)
{
    const auto layout = layoutOf (file);
    if (layout.firstFrame < 0)
        return {};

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
    mpg123_format_none (h);
    const long* rates = nullptr;
    size_t numRates = 0;
    mpg123_rates (&rates, &numRates);
    for (size_t i = 0; i < numRates; ++i)
        mpg123_format (h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    if (mpg123_open (h, file.getFullPathName().toRawUTF8()) != MPG123_OK)
        return {};
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat (h, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32
        || channels < 1 || channels > 2)
        return {};

    // The decoded samples: as declared where the file holds all it declares; else those
    // of the frames the file really holds, counted once.
    const bool whole = layout.framesDeclared >= 0 && layout.bytesDeclared > 0
                       && file.getSize() - layout.firstFrame >= layout.bytesDeclared;
    int64_t decoded = -1;
    if (whole)
    {
        decoded = mpg123_length (h);
    }
    else if ((decoded = CountedLengths::find (file, "MP3 samples")) < 0)
    {
        const auto before = CountedLengths::stateOf (file);
        if (mpg123_scan (h) != MPG123_OK)
            return {};
        decoded = mpg123_length (h);
        CountedLengths::remember (before, "MP3 samples", decoded);
    }
    if (decoded < 0)
        return {};

    std::unique_ptr<Mp3FileReader> reader (new Mp3FileReader (h));
    handle.decoder = nullptr;
    reader->skip = layout.hasDelays ? layout.delay + decoderDelay : 0;
    reader->decoded = decoded;
    reader->sampleRate = (double) rate;
    reader->numChannels = (unsigned int) channels;
    reader->bitsPerSample = 32;
    reader->usesFloatingPointData = true;
    reader->lengthInSamples = std::max<int64_t> (0, decoded - reader->skip);
    if (whole && layout.hasDelays)
        reader->lengthInSamples = std::max<int64_t> (0, layout.framesDeclared * layout.header.samples - layout.delay - layout.padding);
    return reader;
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

    const int64_t start = startSampleInFile + before + skip;
    if (start != position)
    {
        if (mpg123_seek (decoder, (off_t) start, SEEK_SET) != (off_t) start)
        {
            position = -1;
            clear (before, before + count);
            return false;
        }
        position = start;
    }

    const int channels = (int) numChannels;
    int done = 0;
    for (int idle = 0; done < count;)
    {
        const int wanted = std::min (count - done, 8192);
        frames.resize ((size_t) wanted * (size_t) channels);
        size_t bytes = 0;
        const int result = mpg123_read (decoder, frames.data(), frames.size() * sizeof (float), &bytes);
        const int got = (int) (bytes / sizeof (float) / (size_t) channels);
        for (int c = 0; c < numDestChannels; ++c)
        {
            if (destSamples[c] == nullptr)
                continue;
            auto* out = reinterpret_cast<float*> (destSamples[c]) + startOffsetInDestBuffer + before + done;
            const int source = std::min (c, channels - 1);
            for (int i = 0; i < got; ++i)
                out[i] = frames[(size_t) (i * channels + source)];
        }
        done += got;
        position += got;
        idle = got > 0 ? 0 : idle + 1;
        if (got == 0 && ((result != MPG123_OK && result != MPG123_NEW_FORMAT) || idle > 8))
        {
            // The stream ends before its length (the file shrank): a failed read.
            clear (before + done, before + count);
            position = -1;
            return false;
        }
    }
    return true;
}
} // namespace evenset
