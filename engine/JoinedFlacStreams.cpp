#include "engine/JoinedFlacStreams.h"

#include "engine/CountedLengths.h"
#include "engine/FlacFileReader.h"
#include "engine/FlacLengthScan.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace evenset
{
namespace
{
// A stream's head: the marker, the STREAMINFO block's header and its 34-byte body.
constexpr int headBytes = 4 + 4 + 34;

// The file is read in pieces this large.
constexpr int readBytes = 1 << 20;

constexpr const char* secondStreamFact = "FLAC second stream";

// Whether a stream's head lies at `b` (headBytes readable): "fLaC", then a block header
// of type STREAMINFO (the last-block flag either way) and length 34, then a STREAMINFO
// whose largest block size is one a stream may have, not below its smallest, and whose
// sample rate is not 0.
bool isStreamHead (const uint8_t* b)
{
    if (std::memcmp (b, "fLaC", 4) != 0 || (b[4] & 0x7F) != 0 || b[5] != 0 || b[6] != 0 || b[7] != 34)
        return false;
    const uint8_t* info = b + 8;
    const unsigned smallestBlock = ((unsigned) info[0] << 8) | info[1];
    const unsigned largestBlock = ((unsigned) info[2] << 8) | info[3];
    const uint32_t sampleRate = ((uint32_t) info[10] << 12) | ((uint32_t) info[11] << 4) | (info[12] >> 4);
    return largestBlock >= 16 && smallestBlock <= largestBlock && sampleRate > 0;
}

// The first of `count` positions in `data` where a stream's head lies (headBytes - 1
// bytes after the last position are readable), or -1. Sixteen positions at a time are
// screened for an 'f' with a 'C' three bytes on, which in compressed audio leaves about
// one position in 65536 to look at more closely.
int64_t findStreamHead (const uint8_t* data, int64_t count)
{
    using Bytes = uint8_t __attribute__ ((vector_size (16)));
    int64_t i = 0;
    for (; i + 16 <= count; i += 16)
    {
        Bytes first, fourth;
        std::memcpy (&first, data + i, sizeof (Bytes));
        std::memcpy (&fourth, data + i + 3, sizeof (Bytes));
        const auto candidates = (first == (uint8_t) 'f') & (fourth == (uint8_t) 'C');
        uint64_t halves[2];
        std::memcpy (halves, &candidates, sizeof (halves));
        if ((halves[0] | halves[1]) == 0)
            continue;
        for (int k = 0; k < 16; ++k)
            if (candidates[k] != 0 && isStreamHead (data + i + k))
                return i + k;
    }
    for (; i < count; ++i)
        if (data[i] == 'f' && isStreamHead (data + i))
            return i;
    return -1;
}

// Where the search for a second stream begins. A second stream can only begin after the
// first stream's last frame, so after any frame of it: at the frame of the last point of
// the first stream's seek table (the flac tool and sox put one every 10 seconds), where
// a frame header of the stream with that point's first sample lies at the offset the
// point gives; otherwise at the first stream's first frame.
int64_t searchStart (juce::InputStream& in, int64_t marker)
{
    FlacBlock seekTable;
    const auto firstFrame = flacFirstFrameOffset (in, marker, &seekTable);
    FlacFrameShape shape;
    if (firstFrame < 0 || seekTable.body < 0 || ! readFlacFrameShape (in, marker, shape))
        return firstFrame;

    // Points of 18 bytes: first sample, offset from the first frame (64 bits each) and
    // the frame's samples; placeholders (first sample all ones) come last.
    constexpr int pointBytes = 18;
    constexpr uint64_t placeholder = ~(uint64_t) 0;
    const auto points = seekTable.length / pointBytes;
    for (auto i = points - 1; i >= juce::jmax ((int64_t) 0, points - 1024); --i)
    {
        uint8_t point[pointBytes];
        if (! in.setPosition (seekTable.body + i * pointBytes) || in.read (point, pointBytes) != pointBytes)
            return firstFrame;
        const auto sample = juce::ByteOrder::bigEndianInt64 (point);
        const auto offset = juce::ByteOrder::bigEndianInt64 (point + 8);
        if (sample == placeholder)
            continue;
        if (offset == 0 || offset >= (uint64_t) in.getTotalLength())
            return firstFrame;

        const auto frameStart = firstFrame + (int64_t) offset;
        uint8_t header[32];
        FlacFrameHeader frame;
        const int got = in.setPosition (frameStart) ? in.read (header, (int) sizeof (header)) : 0;
        if (got > 0 && parseFlacFrameHeader (header, header + got, shape, frame) && frame.firstSample == sample)
            return frameStart;
        return firstFrame;
    }
    return firstFrame;
}
} // namespace

int64_t findSecondFlacStream (juce::InputStream& in)
{
    const auto marker = FlacFileReader::streamMarkerOffset (in);
    const auto start = marker >= 0 ? searchStart (in, marker) : -1;
    if (start < 0 || ! in.setPosition (start))
        return -1;

    // Each piece is read behind the last headBytes - 1 bytes of the one before, so that a
    // head that two reads cut in two is seen whole.
    std::vector<uint8_t> buffer ((size_t) (headBytes - 1 + readBytes));
    int64_t bufferStart = start; // the file offset of buffer[0]
    int64_t kept = 0;
    for (;;)
    {
        const int got = in.read (buffer.data() + kept, readBytes);
        if (got <= 0)
            return -1; // the file's end: a head cut short there begins no stream
        const int64_t filled = kept + got;
        const int64_t positions = std::max<int64_t> (filled - headBytes + 1, 0);
        if (const auto found = findStreamHead (buffer.data(), positions); found >= 0)
            return bufferStart + found;
        kept = filled - positions;
        std::memmove (buffer.data(), buffer.data() + positions, (size_t) kept);
        bufferStart += positions;
    }
}

int64_t secondFlacStreamOf (const juce::File& file, juce::InputStream& stream)
{
    if (const auto kept = KeptFacts<int64_t>::find (file, secondStreamFact))
        return *kept;
    const auto before = FileState::of (file);
    const auto found = findSecondFlacStream (stream);
    KeptFacts<int64_t>::remember (before, secondStreamFact, found);
    return found;
}
} // namespace evenset
