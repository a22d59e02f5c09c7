/*
 * Builds chunked audio files byte by byte in memory. The constructor writes the outer header
 * (kind, size, form type) and each chunk call appends an id, a size and a body. writeTo saves the
 * bytes, and every size goes out in the byte order chosen at construction. Sizes are written as
 * given and never recomputed, so a test can make a header or chunk disagree with its contents.
 */
#include "support/ChunkWriter.h"

#include <cmath>

namespace evenset::fixtures
{
ChunkWriter::ChunkWriter (const char* kind, uint32_t size, const char* form, bool bigEndianNumbers)
    : bigEndian (bigEndianNumbers)
{
    out.write (kind, 4);
    number (size);
    out.write (form, 4);
}

ChunkWriter& ChunkWriter::chunk (const char* id, uint32_t size, const juce::MemoryBlock& body)
{
    out.write (id, 4);
    number (size);
    out << body;
    return *this;
}

ChunkWriter& ChunkWriter::chunk (const char* id, const juce::MemoryBlock& body)
{
    chunk (id, (uint32_t) body.getSize(), body);
    // The pad byte is not counted in the size: a 5-byte body is written with size 5 and takes 6
    // bytes.
    if ((body.getSize() & 1) != 0)
        out.writeByte (0);
    return *this;
}

bool ChunkWriter::writeTo (const juce::File& file) const
{
    return file.replaceWithData (out.getData(), out.getDataSize());
}

void ChunkWriter::number (uint32_t value)
{
    if (bigEndian)
        out.writeIntBigEndian ((int) value);
    else
        out.writeInt ((int) value);
}

juce::MemoryBlock wavFormatBody (int channels, uint32_t sampleRate, int bitsPerSample, int formatTag)
{
    // For 2 channels at 24 bits this is 6, giving a byte rate of 48000 * 6 = 288000 at 48 kHz.
    const int blockAlign = channels * bitsPerSample / 8;
    juce::MemoryOutputStream body;
    body.writeShort ((short) formatTag);
    body.writeShort ((short) channels);
    body.writeInt ((int) sampleRate);
    body.writeInt ((int) (sampleRate * (uint32_t) blockAlign));
    body.writeShort ((short) blockAlign);
    body.writeShort ((short) bitsPerSample);
    return body.getMemoryBlock();
}

juce::MemoryBlock aiffCommonBody (int channels, uint32_t frames, int bitsPerSample, double sampleRate)
{
    juce::MemoryOutputStream body;
    body.writeShortBigEndian ((short) channels);
    body.writeIntBigEndian ((int) frames);
    body.writeShortBigEndian ((short) bitsPerSample);

    // 80-bit extended: sign and 15-bit exponent, then a 64-bit mantissa with its
    // integer bit set.
    int exponent = 0;
    // For 48000 this gives 0.732421875 and 16, so the stored exponent is 16398. Because frexp
    // returns a mantissa in [0.5, 1), scaling it by 2^64 sets the top bit, which is the integer
    // bit.
    const double mantissa = std::frexp (sampleRate, &exponent); // sampleRate = mantissa * 2^exponent
    body.writeShortBigEndian ((short) (16383 + exponent - 1));
    body.writeInt64BigEndian ((juce::int64) (uint64_t) std::ldexp (mantissa, 64));
    return body.getMemoryBlock();
}

juce::MemoryBlock filler (size_t size, uint8_t value)
{
    juce::MemoryBlock block (size);
    if (size > 0) // the framework's fill passes an empty block's null data to memset
        block.fillWith (value);
    return block;
}
} // namespace evenset::fixtures
