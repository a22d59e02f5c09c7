/*
 * Makes FLAC test files through libFLAC. makeEncoder configures an encoder, and writeFlac encodes
 * a whole signal to a file. writeVariableBlockSizeFlac encodes two parts separately with
 * encodeFrames, rewrites each frame header as variable-block-size numbered by first sample, and
 * writes its own STREAMINFO ahead of the frames. headerWith, appendCodedNumber and the CRCs build
 * and close single frame headers, which flacFrameHeader exposes.
 */
#include "support/FlacFixtures.h"

#include "engine/FlacLengthScan.h"

#include <FLAC/stream_encoder.h>
#include <cmath>
#include <vector>

namespace evenset::fixtures
{
namespace
{

std::vector<FLAC__int32> interleave (const juce::AudioBuffer<float>& signal, int start, int count, int bits)
{
    // Samples are clamped to [-1, 1], and full scale maps to 2^(bits-1)-1. At 16 bits, 1.0 gives
    // 32767 and -1.0 gives -32767. The output goes frame by frame with the channels interleaved.
    const double scale = std::ldexp (1.0, bits - 1) - 1.0;
    std::vector<FLAC__int32> samples ((size_t) count * (size_t) signal.getNumChannels());
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < signal.getNumChannels(); ++c)
            samples[(size_t) (i * signal.getNumChannels() + c)]
                = (FLAC__int32) std::lround (juce::jlimit (-1.0f, 1.0f, signal.getSample (c, start + i)) * scale);
    return samples;
}

FLAC__StreamEncoder* makeEncoder (int channels, uint32_t sampleRate, int bits, uint32_t blockSize)
{
    auto* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels (encoder, (uint32_t) channels);
    FLAC__stream_encoder_set_sample_rate (encoder, sampleRate);
    FLAC__stream_encoder_set_bits_per_sample (encoder, (uint32_t) bits);
    FLAC__stream_encoder_set_blocksize (encoder, blockSize);
    FLAC__stream_encoder_set_compression_level (encoder, 2);
    FLAC__stream_encoder_set_streamable_subset (encoder, false); // depths like 4 bits lie outside the subset
    return encoder;
}

// The frames of one encoding, each as the encoder wrote it.
std::vector<juce::MemoryBlock> encodeFrames (const juce::AudioBuffer<float>& signal, int start, int count,
                                             uint32_t sampleRate, int bits, uint32_t blockSize)
{
    std::vector<juce::MemoryBlock> frames;
    auto* encoder = makeEncoder (signal.getNumChannels(), sampleRate, bits, blockSize);

    auto write = [] (const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t samples,
                     uint32_t, void* client) -> FLAC__StreamEncoderWriteStatus
    {
        // libFLAC reports the stream marker and the metadata with samples 0, so only frame writes
        // are kept.
        if (samples > 0)
            static_cast<std::vector<juce::MemoryBlock>*> (client)->emplace_back (buffer, bytes);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };

    // When init fails, frames stays empty, and the caller takes that as a failure.
    if (FLAC__stream_encoder_init_stream (encoder, write, nullptr, nullptr, nullptr, &frames)
        == FLAC__STREAM_ENCODER_INIT_STATUS_OK)
    {
        const auto samples = interleave (signal, start, count, bits);
        FLAC__stream_encoder_process_interleaved (encoder, samples.data(), (uint32_t) count);
        FLAC__stream_encoder_finish (encoder);
    }
    FLAC__stream_encoder_delete (encoder);
    return frames;
}

void appendCodedNumber (juce::MemoryOutputStream& out, uint64_t number)
{
    // Numbers below 0x80 take one byte. Larger numbers use a UTF-8-like form: a lead byte of ones
    // followed by 6-bit continuation bytes.
    if (number < 0x80)
    {
        out.writeByte ((char) number);
        return;
    }
    int continuation = 1;
    // Picks the fewest continuation bytes whose payload holds the number. For example, 128 stays
    // at 1 because 1 << 11 = 2048 is above it, and it encodes as C2 80.
    while (continuation < 6 && number >= ((uint64_t) 1 << (6 * continuation + 6 - continuation)))
        ++continuation;
    // At 6 continuations the lead byte is FE and carries no payload bits, for 7 bytes in all.
    const auto firstBits = continuation == 6 ? 0 : 6 - continuation;
    const auto lead = (uint8_t) (0xFF << (7 - continuation));
    out.writeByte ((char) (lead | (uint8_t) ((number >> (6 * continuation)) & ((1u << firstBits) - 1))));
    for (int i = continuation - 1; i >= 0; --i)
        out.writeByte ((char) (0x80 | ((number >> (6 * i)) & 0x3F)));
}

juce::MemoryBlock headerWith (bool variable, uint64_t number, uint8_t byte2, uint8_t byte3,
                              const void* extra, size_t extraSize)
{
    juce::MemoryOutputStream out;
    out.writeByte ((char) 0xFF);
    out.writeByte ((char) (variable ? 0xF9 : 0xF8));
    out.writeByte ((char) byte2);
    out.writeByte ((char) byte3);
    appendCodedNumber (out, number);
    out.write (extra, extraSize);
    // The CRC-8 covers every header byte written so far, so it must be written last.
    out.writeByte ((char) flacHeaderCrc8 (static_cast<const uint8_t*> (out.getData()), out.getDataSize()));
    return out.getMemoryBlock();
}

// Where a frame's coded number starts and how long it is.
size_t codedNumberLength (uint8_t first)
{
    // The leading ones of the first byte give the total length: C2 gives 2 and FE gives 7.
    if (first < 0x80)
        return 1;
    size_t ones = 0;
    while (ones < 8 && (first & (0x80 >> ones)) != 0)
        ++ones;
    return ones == 8 ? 7 : ones;
}
} // namespace

uint16_t flacCrc16 (const uint8_t* data, size_t size)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        // The CRC is computed MSB-first, with an initial value of 0 and no final inversion.
        crc ^= (uint16_t) (data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (uint16_t) ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

juce::MemoryBlock flacFrameHeader (bool variable, uint64_t number, uint8_t byte2, uint8_t byte3, uint32_t blockSize)
{
    juce::MemoryOutputStream extra;
    // Block size codes 6 and 7 carry blockSize - 1 in one or two bytes, so 4096 is written as
    // 0x0FFF. Rate codes 12 to 14 get zero bytes of the matching length.
    if ((byte2 >> 4) == 6)
        extra.writeByte ((char) (blockSize - 1));
    else if ((byte2 >> 4) == 7)
        extra.writeShortBigEndian ((short) (blockSize - 1));
    const auto rateCode = byte2 & 0x0F;
    for (int i = 0; i < (rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0); ++i)
        extra.writeByte (0);
    return headerWith (variable, number, byte2, byte3, extra.getData(), extra.getDataSize());
}

bool writeFlac (const juce::File& file, const juce::AudioBuffer<float>& signal, uint32_t sampleRate,
                int bitsPerSample, uint32_t blockSize)
{
    auto* encoder = makeEncoder (signal.getNumChannels(), sampleRate, bitsPerSample, blockSize);
    bool ok = FLAC__stream_encoder_init_file (encoder, file.getFullPathName().toRawUTF8(), nullptr, nullptr)
              == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    if (ok)
    {
        const auto samples = interleave (signal, 0, signal.getNumSamples(), bitsPerSample);
        // finish runs even after a failed process call, and && ok keeps that earlier failure.
        ok = FLAC__stream_encoder_process_interleaved (encoder, samples.data(), (uint32_t) signal.getNumSamples());
        ok = FLAC__stream_encoder_finish (encoder) && ok;
    }
    FLAC__stream_encoder_delete (encoder);
    return ok;
}

bool writeVariableBlockSizeFlac (const juce::File& file, const juce::AudioBuffer<float>& signal,
                                 uint32_t sampleRate, int bitsPerSample, int split,
                                 uint32_t firstBlockSize, uint32_t secondBlockSize)
{
    // Each part is encoded as its own fixed-block stream, so both parts number their frames from
    // 0. The loop below renumbers them.
    auto frames = encodeFrames (signal, 0, split, sampleRate, bitsPerSample, firstBlockSize);
    for (auto& f : encodeFrames (signal, split, signal.getNumSamples() - split, sampleRate, bitsPerSample, secondBlockSize))
        frames.push_back (std::move (f));
    if (frames.empty())
        return false;

    juce::MemoryOutputStream out;
    out.write ("fLaC", 4);
    out.writeByte ((char) 0x80); // last metadata block, STREAMINFO
    out.writeByte (0);
    // The 24-bit block length is written as a zero byte followed by 34.
    out.writeShortBigEndian (34);
    out.writeShortBigEndian ((short) juce::jmin (firstBlockSize, secondBlockSize));
    out.writeShortBigEndian ((short) juce::jmax (firstBlockSize, secondBlockSize));
    out.writeByte (0); out.writeShortBigEndian (0); // minimum frame size unknown
    out.writeByte (0); out.writeShortBigEndian (0); // maximum frame size unknown
    const auto total = (uint64_t) signal.getNumSamples();
    // The sample rate takes 20 bits, channels - 1 takes 3, bits - 1 takes 5 and the total takes
    // 36. For 44100 Hz stereo at 16 bits this packs 44100 << 44, 1 << 41 and 15 << 36.
    const uint64_t packed = ((uint64_t) sampleRate << 44) | ((uint64_t) (signal.getNumChannels() - 1) << 41)
                          | ((uint64_t) (bitsPerSample - 1) << 36) | total;
    out.writeInt64BigEndian ((juce::int64) packed);
    for (int i = 0; i < 16; ++i) // no MD5 signature
        out.writeByte (0);

    uint64_t firstSample = 0;
    for (const auto& frame : frames)
    {
        const auto* bytes = static_cast<const uint8_t*> (frame.getData());
        // Byte 4 starts the coded number. For codes 6 and 7, the block size bytes follow it.
        const auto numberLength = codedNumberLength (bytes[4]);
        const int blockCode = bytes[2] >> 4;
        const int rateCode = bytes[2] & 0x0F;
        // The other codes are fixed sizes: code 1 is 192, code 3 is 576 << 1 = 1152, and code 12
        // is 256 << 4 = 4096.
        uint32_t blockSize = blockCode == 6 ? bytes[4 + numberLength] + 1u
                           : blockCode == 7 ? ((uint32_t) bytes[4 + numberLength] << 8 | bytes[5 + numberLength]) + 1u
                           : blockCode == 1 ? 192u
                           : blockCode <= 5 ? 576u << (blockCode - 2)
                                            : 256u << (blockCode - 8);
        const size_t extra = (blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0)
                           + (rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0);
        // The sync and bytes 2 and 3 take 4 bytes, followed by the number, the extra bytes and the
        // CRC-8.
        const size_t headerLength = 4 + numberLength + extra + 1;

        // The header is rebuilt with the variable bit set and the running first sample as its
        // number. The body is copied without the old header and without its 2-byte CRC-16, which
        // is then recomputed over the new bytes.
        auto rebuilt = headerWith (true, firstSample, bytes[2], bytes[3], bytes + 4 + numberLength, extra);
        rebuilt.append (bytes + headerLength, frame.getSize() - headerLength - 2);
        const auto crc = flacCrc16 (static_cast<const uint8_t*> (rebuilt.getData()), rebuilt.getSize());
        out << rebuilt;
        out.writeShortBigEndian ((short) crc);
        firstSample += blockSize;
    }
    // If the parsed block sizes do not add up to the signal's length, no file is written.
    return firstSample == total && file.replaceWithData (out.getData(), out.getDataSize());
}
} // namespace evenset::fixtures
