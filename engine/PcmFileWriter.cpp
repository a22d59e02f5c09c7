#include "engine/PcmFileWriter.h"

#include <cstring>

namespace evenset
{
namespace
{
// The framework's AIFF writer refuses to let the samples reach this many bytes.
constexpr uint64_t aiffAudioLimit = 0xfff00000;
constexpr uint16_t pcmTag = 1, floatTag = 3, extensibleTag = 0xfffe;

// The framework writer's header for no frames: its layout, format chunk and metadata
// chunks, with sizes of zero.
juce::MemoryBlock frameworkHeader (const OutputSpec& spec, int numChannels, const juce::StringPairArray& metadata)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::AudioFormat& format = spec.format == aiffFormat ? static_cast<juce::AudioFormat&> (aiff) : static_cast<juce::AudioFormat&> (wav);

    juce::MemoryBlock block;
    auto stream = std::make_unique<juce::MemoryOutputStream> (block, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), spec.sampleRate, (unsigned int) numChannels,
                                                                             spec.bitsPerSample, metadata, 0));
    if (writer == nullptr)
        return {};
    stream.release();
    writer.reset(); // writes the header once more and deletes the stream, which trims the block
    return block;
}

uint8_t* at (juce::MemoryBlock& block, size_t offset)
{
    return static_cast<uint8_t*> (block.getData()) + offset;
}

bool hasId (const juce::MemoryBlock& block, size_t offset, const char* id)
{
    return offset + 4 <= block.getSize() && std::memcmp (static_cast<const char*> (block.getData()) + offset, id, 4) == 0;
}

template <typename Value>
void put (juce::MemoryBlock& block, size_t offset, Value value)
{
    std::memcpy (at (block, offset), &value, sizeof (value));
}

void putLittleEndian32 (juce::MemoryBlock& block, size_t offset, uint32_t value)
{
    put (block, offset, juce::ByteOrder::swapIfBigEndian (value));
}

void putBigEndian32 (juce::MemoryBlock& block, size_t offset, uint32_t value)
{
    put (block, offset, juce::ByteOrder::swapIfLittleEndian (value));
}

uint32_t littleEndian32 (juce::MemoryBlock& block, size_t offset)
{
    return juce::ByteOrder::littleEndianInt (at (block, offset));
}

// The 32-bit samples of a finished header's format chunk (at fmt) are integers: the
// framework labels every 32-bit WAV floating point.
void labelSamplesAsIntegers (juce::MemoryBlock& header, size_t fmt)
{
    const auto tag = juce::ByteOrder::littleEndianShort (at (header, fmt + 8));
    if (tag == floatTag)
        put (header, fmt + 8, juce::ByteOrder::swapIfBigEndian (pcmTag));
    else if (tag == extensibleTag)
        putLittleEndian32 (header, fmt + 8 + 24, pcmTag); // the sub-format GUID's first field
}

// The same file as RF64, whose sizes sit in a "ds64" chunk in place of the "JUNK" chunk
// the framework reserves for it. A plain format chunk becomes the extensible one, which
// takes the rest of the reserved room, as the framework's own RF64 files have it.
juce::MemoryBlock asRf64 (juce::MemoryBlock& plain, size_t fmt, uint64_t riffSize, uint64_t audioBytes)
{
    const auto fmtSize = littleEndian32 (plain, fmt + 4);
    const auto blob = fmt + 8 + fmtSize;
    const auto dataHeader = plain.getSize() - 8;

    juce::MemoryOutputStream out (plain.getSize());
    out.write ("RF64", 4);
    out.writeInt (-1);
    out.write ("WAVE", 4);
    out.write ("ds64", 4);
    out.writeInt (28);
    out.writeInt64 ((juce::int64) riffSize);
    out.writeInt64 ((juce::int64) audioBytes);
    out.writeRepeatedByte (0, 12); // no sample count, no table

    if (fmtSize == 40)
    {
        out.write (at (plain, fmt), 8 + 40);
    }
    else
    {
        const auto bits = juce::ByteOrder::littleEndianShort (at (plain, fmt + 8 + 14));
        const uint8_t guidTail[] = { 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        out.write ("fmt ", 4);
        out.writeInt (40);
        out.writeShort ((short) extensibleTag);
        out.write (at (plain, fmt + 8 + 2), 14); // channels, rate, bytes a second, frame size, bits
        out.writeShort (22);
        out.writeShort ((short) bits);
        out.writeInt (0); // no speaker positions
        out.writeInt (bits < 32 ? pcmTag : floatTag);
        out.writeShort (0);
        out.writeShort (0x0010);
        out.write (guidTail, sizeof (guidTail));
    }

    out.write (at (plain, blob), dataHeader - blob);
    out.write ("data", 4);
    out.writeInt (-1);
    return out.getMemoryBlock();
}

juce::MemoryBlock wavHeader (juce::MemoryBlock plain, bool integers32, uint64_t audioBytes)
{
    // RIFF, WAVE, then the JUNK chunk the framework always writes, then "fmt ".
    if (! hasId (plain, 0, "RIFF") || ! hasId (plain, 12, "JUNK") || ! hasId (plain, plain.getSize() - 8, "data"))
        return {};
    const auto fmt = 12 + 8 + (size_t) littleEndian32 (plain, 16);
    if (! hasId (plain, fmt, "fmt ") || fmt + 8 + littleEndian32 (plain, fmt + 4) > plain.getSize() - 8)
        return {};

    auto riffSize = (uint64_t) plain.getSize() - 8 + audioBytes + (audioBytes & 1);
    riffSize += riffSize & 1;

    auto fmtAt = fmt;
    if (riffSize <= 0xffffffff)
    {
        putLittleEndian32 (plain, 4, (uint32_t) riffSize);
        putLittleEndian32 (plain, plain.getSize() - 4, (uint32_t) audioBytes);
    }
    else
    {
        plain = asRf64 (plain, fmt, riffSize, audioBytes);
        fmtAt = 12 + 8 + 28;
    }

    if (integers32)
        labelSamplesAsIntegers (plain, fmtAt);
    return plain;
}

juce::MemoryBlock aiffHeader (juce::MemoryBlock plain, int64_t numFrames, uint64_t audioBytes)
{
    const auto ssnd = plain.getSize() - 16;
    if (audioBytes >= aiffAudioLimit || ! hasId (plain, 0, "FORM") || ! hasId (plain, 12, "COMM") || ! hasId (plain, ssnd, "SSND"))
        return {};

    const auto padded = (uint32_t) (audioBytes + (audioBytes & 1));
    putBigEndian32 (plain, 4, (uint32_t) plain.getSize() + padded - 8);
    putBigEndian32 (plain, 22, (uint32_t) numFrames);
    putBigEndian32 (plain, ssnd + 4, padded + 8);
    return plain;
}

// Stores a sample left-justified in 32 bits as the file's bytes. Wider stores than the
// sample are fine: the next sample's store writes over the excess, and the buffer has
// room past its last frame.
template <int bytes, bool bigEndian>
inline void store (uint32_t v, uint8_t* out)
{
    if constexpr (bytes == 1)
        *out = (uint8_t) ((v >> 24) ^ (bigEndian ? 0u : 0x80u)); // WAV's 8-bit samples are unsigned
    else if constexpr (bigEndian)
    {
        v = juce::ByteOrder::swap (v);
        std::memcpy (out, &v, 4);
    }
    else
    {
        v >>= 32 - 8 * bytes;
        std::memcpy (out, &v, 4);
    }
}

template <int bytes, bool bigEndian, int fixedChannels>
void packFrames (const int* const* channels, int numChannels, int begin, int n, uint8_t* out)
{
    const int count = fixedChannels > 0 ? fixedChannels : numChannels;
    out += (size_t) begin * (size_t) count * bytes;
    for (int i = begin; i < n; ++i)
        for (int ch = 0; ch < count; ++ch, out += bytes)
        {
            uint32_t v;
            std::memcpy (&v, channels[ch] + i, 4); // float samples arrive as their bits
            store<bytes, bigEndian> (v, out);
        }
}

template <int bytes, bool bigEndian>
void packAny (const int* const* channels, int numChannels, int begin, int n, uint8_t* out)
{
    if (numChannels == 2)
        packFrames<bytes, bigEndian, 2> (channels, 2, begin, n, out);
    else if (numChannels == 1)
        packFrames<bytes, bigEndian, 1> (channels, 1, begin, n, out);
    else
        packFrames<bytes, bigEndian, 0> (channels, numChannels, begin, n, out);
}

template <bool bigEndian>
auto packerFor (int bytes) -> void (*) (const int* const*, int, int, int, uint8_t*)
{
    switch (bytes)
    {
        case 1: return packAny<1, bigEndian>;
        case 2: return packAny<2, bigEndian>;
        case 3: return packAny<3, bigEndian>;
        default: return packAny<4, bigEndian>;
    }
}
} // namespace

juce::MemoryBlock PcmFileWriter::header (const OutputSpec& spec, int numChannels, const juce::StringPairArray& metadata,
                                         int64_t numFrames)
{
    if ((spec.format != wavFormat && spec.format != aiffFormat) || numChannels < 1 || numFrames < 0)
        return {};

    auto plain = frameworkHeader (spec, numChannels, metadata);
    if (plain.isEmpty())
        return {};

    const auto audioBytes = (uint64_t) numFrames * (uint64_t) numChannels * (uint64_t) (spec.bitsPerSample / 8);
    if (spec.format == aiffFormat)
        return aiffHeader (std::move (plain), numFrames, audioBytes);
    return wavHeader (std::move (plain), spec.bitsPerSample == 32 && ! spec.isFloat, audioBytes);
}

std::unique_ptr<PcmFileWriter> PcmFileWriter::create (juce::OutputStream& stream, const OutputSpec& spec, int numChannels,
                                                      const juce::StringPairArray& metadata, int64_t numFrames,
                                                      ConversionKernel kernel)
{
    const auto head = header (spec, numChannels, metadata, numFrames);
    if (head.isEmpty() || ! stream.write (head.getData(), head.getSize()))
        return nullptr;

    const auto packer = spec.format == aiffFormat ? packerFor<true> (spec.bitsPerSample / 8) : packerFor<false> (spec.bitsPerSample / 8);
    return std::unique_ptr<PcmFileWriter> (
        new PcmFileWriter (stream, numChannels, spec.bitsPerSample / 8, spec.format != aiffFormat, packer, numFrames, kernel));
}

PcmFileWriter::PcmFileWriter (juce::OutputStream& out, int channelCount, int sampleBytes, bool little, Packer pack,
                              int64_t frames, ConversionKernel conversionKernel)
    : stream (out), numChannels (channelCount), bytesPerSample (sampleBytes), littleEndian (little), packer (pack),
      kernel (conversionKernel), numFrames (frames),
      // Room for the stores that run past the last frame.
      packed ((size_t) blockLength * (size_t) channelCount * (size_t) sampleBytes + 8)
{
}

bool PcmFileWriter::write (const int* const* channels, int n)
{
    if (failed || n < 0 || n > blockLength || framesWritten + n > numFrames)
        return ! (failed = true);

    const int done = packFrames (channels, numChannels, bytesPerSample, littleEndian, n, packed.data(), kernel);
    packer (channels, numChannels, done, n, packed.data());
    framesWritten += n;
    if (! stream.write (packed.data(), (size_t) n * (size_t) numChannels * (size_t) bytesPerSample))
        failed = true;
    return ! failed;
}

bool PcmFileWriter::finish()
{
    if (((uint64_t) numFrames * (uint64_t) numChannels * (uint64_t) bytesPerSample) & 1)
        failed = ! stream.writeByte (0) || failed;
    return ! failed && framesWritten == numFrames;
}
} // namespace evenset
