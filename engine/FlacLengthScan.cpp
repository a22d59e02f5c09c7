/*
 * Finds a FLAC stream's length from the frame headers near the file's end, without decoding audio.
 * readFlacFrameShape reads the STREAMINFO and the first frame header to learn the blocking
 * strategy, the block size and the rate and sample size codes. scanFlacLength then tries every
 * byte offset of the file's tail as a header of that shape, and checks the matches against one
 * another. The shape must be read before any header is parsed.
 */
#include "engine/FlacLengthScan.h"

#include <vector>

namespace evenset
{
namespace
{
// The tail that is searched; a stream whose frames take fewer bytes is searched from its first
// frame on.
constexpr int64_t windowSize = 128 * 1024;
constexpr int maxMetadataBlocks = 1000;
// A match that isn't a real header may sit between two real ones; looking back over up to seven
// earlier matches still finds the real pair.
constexpr int predecessorReach = 7;

bool isSync (const uint8_t* h)
{
    // 0xFF then 0xF8 or 0xF9; the low bit is the blocking strategy, checked by the caller.
    return h[0] == 0xFF && (h[1] & 0xFE) == 0xF8;
}

bool isPredecessor (const FlacFrameHeader& before, const FlacFrameHeader& frame, bool fixed)
{
    // Fixed: frame 9 follows frame 8. Variable: a frame at sample 4096 holding 4096 samples
    // precedes one at 8192.
    return fixed ? before.number + 1 == frame.number
                 : before.firstSample + before.blockSize == frame.firstSample;
}
} // namespace

bool parseFlacFrameHeader (const uint8_t* h, const uint8_t* end, const FlacFrameShape& shape, FlacFrameHeader& frame)
{
    const bool fixed = shape.fixed;
    if (! isSync (h))
        return false;
    // Bit 0 is 0 for fixed block sizes and 1 for variable ones, and must agree with the stream's.
    if ((h[1] & 1) != (fixed ? 0 : 1))
        return false;

    const int blockCode = h[2] >> 4;
    const int rateCode = h[2] & 0x0F;
    // Block code 0 is reserved; the rate code must equal the first frame's.
    if (blockCode == 0 || rateCode != (shape.byte2 & 0x0F))
        return false;
    // The high nibble, the channel assignment, may change from frame to frame, so only its
    // reserved values 11..15 are refused; the low nibble must match.
    if ((h[3] & 0x0F) != (shape.byte3 & 0x0F) || (h[3] >> 4) > 10)
        return false;

    const uint8_t* p = h + 4;
    const uint8_t first = *p++;
    uint64_t number = 0;
    int continuationBytes = 0;
    // The leading one bits of the first byte give the count of continuation bytes: 0xC5 0x82 gives
    // (5 << 6) | 2 = 322.
    if (first < 0x80)               { number = first; }
    else if ((first & 0xE0) == 0xC0) { number = first & 0x1F; continuationBytes = 1; }
    else if ((first & 0xF0) == 0xE0) { number = first & 0x0F; continuationBytes = 2; }
    else if ((first & 0xF8) == 0xF0) { number = first & 0x07; continuationBytes = 3; }
    else if ((first & 0xFC) == 0xF8) { number = first & 0x03; continuationBytes = 4; }
    else if ((first & 0xFE) == 0xFC) { number = first & 0x01; continuationBytes = 5; }
    else if (first == 0xFE)          { number = 0;            continuationBytes = 6; }
    else return false;

    // The longest header after the coded number: 2 block size bytes, 2 rate bytes, CRC.
    if (end - p < continuationBytes + 5)
        return false;

    // Each continuation byte must be 10xxxxxx and adds six bits.
    for (int i = 0; i < continuationBytes; ++i)
    {
        const uint8_t b = *p++;
        if ((b & 0xC0) != 0x80)
            return false;
        number = (number << 6) | (b & 0x3F);
    }

    uint32_t blockSize = 0;
    // Code 3 gives 576 << 1 = 1152 and code 12 gives 256 << 4 = 4096; codes 6 and 7 store the size
    // minus one after the coded number.
    if (blockCode == 1)
        blockSize = 192;
    else if (blockCode <= 5)
        blockSize = 576u << (blockCode - 2);
    else if (blockCode == 6)
        blockSize = (uint32_t) *p++ + 1;
    else if (blockCode == 7)
    {
        blockSize = (((uint32_t) p[0] << 8) | p[1]) + 1;
        p += 2;
    }
    else
        blockSize = 256u << (blockCode - 8);

    // Rate codes 12 to 14 store the rate before the CRC; those bytes are skipped, and the bound
    // check above covers them.
    if (rateCode == 12)
        p += 1;
    else if (rateCode == 13 || rateCode == 14)
        p += 2;

    // The CRC covers every header byte from the sync up to itself.
    if (*p != flacHeaderCrc8 (h, (size_t) (p - h)))
        return false;

    frame.number = number;
    // Frame 10 of a stream with 4096-sample blocks starts at sample 40960.
    frame.firstSample = fixed ? number * shape.blockSize : number;
    frame.blockSize = blockSize;
    return true;
}

uint8_t flacHeaderCrc8 (const uint8_t* data, size_t size)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (uint8_t) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

int64_t flacFirstFrameOffset (juce::InputStream& in, int64_t marker, FlacBlock* seekTable)
{
    // Skips the marker; each block header holds the type in its low 7 bits, the last-block flag in
    // its top bit and a 24-bit length.
    int64_t position = marker + 4;
    for (int block = 0; block < maxMetadataBlocks; ++block)
    {
        uint8_t header[4];
        if (! in.setPosition (position) || in.read (header, 4) < 4)
            return -1;
        const int64_t length = ((int64_t) header[1] << 16) | ((int64_t) header[2] << 8) | header[3];
        // Only the first SEEKTABLE (type 3) is kept, since body is negative only until it is set.
        if (seekTable != nullptr && (header[0] & 0x7F) == 3 && seekTable->body < 0)
            *seekTable = { position + 4, length };
        position += 4 + length;
        if ((header[0] & 0x80) != 0)
            break;
    }
    return position;
}

bool readFlacFrameShape (juce::InputStream& in, int64_t marker, FlacFrameShape& shape)
{
    uint8_t head[42];
    // The marker, the STREAMINFO block header and its 34-byte body.
    if (! in.setPosition (marker) || in.read (head, sizeof (head)) < (int) sizeof (head))
        return false;
    if (std::memcmp (head, "fLaC", 4) != 0 || (head[4] & 0x7F) != 0)
        return false;

    const uint64_t minBlockSize = ((uint64_t) head[8] << 8) | head[9];
    const uint64_t maxBlockSize = ((uint64_t) head[10] << 8) | head[11];
    // Blocks count as fixed only when the smallest and largest sizes agree and aren't 0.
    shape.fixed = minBlockSize == maxBlockSize && minBlockSize != 0;
    shape.blockSize = minBlockSize;

    shape.firstFrame = flacFirstFrameOffset (in, marker);
    uint8_t firstFrame[4];
    // The first frame's bytes 2 and 3 become the pattern that every later header must match.
    if (shape.firstFrame < 0 || ! in.setPosition (shape.firstFrame) || in.read (firstFrame, 4) < 4 || ! isSync (firstFrame))
        return false;
    shape.byte2 = firstFrame[2];
    shape.byte3 = firstFrame[3];
    return true;
}

int64_t scanFlacLength (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return -1;
    return scanFlacLength (in);
}

int64_t scanFlacLength (juce::InputStream& in)
{
    const int64_t fileSize = in.getTotalLength();

    FlacFrameShape shape;
    if (! readFlacFrameShape (in, 0, shape))
        return -1;
    const auto position = shape.firstFrame;
    const bool fixed = shape.fixed;

    // A window of fewer than 16 bytes can't hold the longest header, so the file is refused.
    const int64_t window = juce::jmin (fileSize - position, windowSize);
    if (window < 16)
        return -1;

    std::vector<uint8_t> tail ((size_t) window);
    if (! in.setPosition (fileSize - window) || in.read (tail.data(), (int) window) < (int) window)
        return -1;

    std::vector<FlacFrameHeader> frames;
    const uint8_t* end = tail.data() + tail.size();
    for (int64_t j = 0; j <= window - 16; ++j)
    {
        FlacFrameHeader frame;
        if (parseFlacFrameHeader (tail.data() + j, end, shape, frame))
            frames.push_back (frame);
    }

    // From the latest match backwards: a match at sample 1048576 holding 4096 samples, preceded by
    // one at 1044480, gives 1052672.
    for (auto i = (int64_t) frames.size() - 1; i >= 1; --i)
        for (auto k = i - 1; k >= juce::jmax ((int64_t) 0, i - predecessorReach); --k)
            if (isPredecessor (frames[(size_t) k], frames[(size_t) i], fixed))
                return (int64_t) (frames[(size_t) i].firstSample + frames[(size_t) i].blockSize);

    return -1;
}
} // namespace evenset
