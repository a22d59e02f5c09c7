#include "engine/PcmFileWriter.h"
#include "engine/RecordingReader.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <vector>

using evenset::OutputSpec;
using evenset::PcmFileWriter;
using namespace evenset::fixtures;

namespace
{
OutputSpec specOf (int format, int bits, bool isFloat = false)
{
    OutputSpec spec;
    spec.format = format;
    spec.bitsPerSample = bits;
    spec.isFloat = isFloat;
    spec.sampleRate = 48000.0;
    return spec;
}

// Every kind of chunk the framework makes from metadata: broadcast extension, INFO
// list, cue points with a label, sampler and instrument settings; AIFF takes the cue
// points as markers.
juce::StringPairArray richMetadata()
{
    juce::StringPairArray m;
    m.set (juce::WavAudioFormat::bwavDescription, "Friday set, room 2");
    m.set (juce::WavAudioFormat::bwavOriginator, "recorder");
    m.set (juce::WavAudioFormat::bwavTimeReference, "172800000");
    m.set (juce::WavAudioFormat::riffInfoTitle, "Friday");
    m.set ("NumCuePoints", "1");
    m.set ("Cue0Identifier", "1");
    m.set ("Cue0Offset", "4410");
    m.set ("NumCueLabels", "1");
    m.set ("CueLabel0Identifier", "1");
    m.set ("CueLabel0Text", "drop");
    m.set ("NumCueNotes", "1");
    m.set ("CueNote0Identifier", "1");
    m.set ("CueNote0TimeStamp", "5");
    m.set ("CueNote0Text", "ok");
    m.set ("MidiUnityNote", "62");
    m.set ("LowNote", "0");
    m.set ("HighNote", "127");
    return m;
}

using Channels = std::vector<std::vector<int>>;

// Random samples of the given depth, left-justified in 32 bits; for floats, the bits
// of random floats.
Channels randomSamples (std::mt19937& random, int numChannels, int numFrames, int bits, bool isFloat)
{
    std::uniform_int_distribution<int64_t> value (-((int64_t) 1 << (bits - 1)), ((int64_t) 1 << (bits - 1)) - 1);
    std::uniform_real_distribution<float> floats (-1.5f, 1.5f);
    Channels c ((size_t) numChannels);
    for (auto& channel : c)
        for (int i = 0; i < numFrames; ++i)
        {
            if (isFloat)
            {
                const float f = floats (random);
                int bitsOfFloat;
                std::memcpy (&bitsOfFloat, &f, 4);
                channel.push_back (bitsOfFloat);
            }
            else
            {
                channel.push_back ((int) (uint32_t) ((uint64_t) value (random) << (32 - bits)));
            }
        }
    return c;
}

std::vector<const int*> pointers (const Channels& c, int offset)
{
    std::vector<const int*> p;
    for (const auto& channel : c)
        p.push_back (channel.data() + offset);
    p.push_back (nullptr);
    return p;
}

int numFrames (const Channels& c)
{
    return (int) c.front().size();
}

// The file as the framework's own writer makes it from the same samples.
juce::MemoryBlock frameworkFile (const OutputSpec& spec, const juce::StringPairArray& metadata, const Channels& c)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::AudioFormat& format = spec.format == 2 ? static_cast<juce::AudioFormat&> (aiff) : static_cast<juce::AudioFormat&> (wav);
    juce::MemoryBlock block;
    auto* stream = new juce::MemoryOutputStream (block, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream, spec.sampleRate, (unsigned int) c.size(), spec.bitsPerSample, metadata, 0));
    if (writer == nullptr)
    {
        delete stream;
        return {};
    }
    for (int done = 0; done < numFrames (c); done += PcmFileWriter::blockLength)
    {
        auto p = pointers (c, done);
        EXPECT_TRUE (writer->write (p.data(), std::min (PcmFileWriter::blockLength, numFrames (c) - done)));
    }
    writer.reset();
    return block;
}

juce::MemoryBlock ourFile (const OutputSpec& spec, const juce::StringPairArray& metadata, const Channels& c,
                           evenset::ConversionKernel kernel)
{
    juce::MemoryOutputStream stream;
    auto writer = PcmFileWriter::create (stream, spec, (int) c.size(), metadata, numFrames (c), kernel);
    if (writer == nullptr)
        return {};
    for (int done = 0; done < numFrames (c); done += PcmFileWriter::blockLength)
    {
        auto p = pointers (c, done);
        EXPECT_TRUE (writer->write (p.data(), std::min (PcmFileWriter::blockLength, numFrames (c) - done)));
    }
    EXPECT_TRUE (writer->finish());
    return stream.getMemoryBlock();
}

uint32_t littleEndian32 (const juce::MemoryBlock& b, size_t offset)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (b.getData()) + offset);
}

uint16_t littleEndian16 (const juce::MemoryBlock& b, size_t offset)
{
    return juce::ByteOrder::littleEndianShort (static_cast<const char*> (b.getData()) + offset);
}

juce::String idAt (const juce::MemoryBlock& b, size_t offset)
{
    return juce::String (static_cast<const char*> (b.getData()) + offset, 4);
}

// The offset of a WAV's format chunk: the framework puts it after RIFF and JUNK or ds64.
size_t formatChunkOf (const juce::MemoryBlock& wav)
{
    return 12 + 8 + littleEndian32 (wav, 16);
}
} // namespace

// Every depth, channel count (mono and stereo take the plain format chunk, three and six
// the extensible one), length (none, one frame, more than a block, odd data sizes that
// need a pad byte) and with or without metadata, packed by every kernel: the same bytes
// as the framework's own writer, except that 32-bit integer WAV samples are labelled
// integers.
TEST (PcmFileWriter, SameFileAsTheFrameworksWriter)
{
    struct Depth
    {
        int format, bits;
        bool isFloat;
    };
    const Depth depths[] = { { 1, 8, false }, { 1, 16, false }, { 1, 24, false }, { 1, 32, false }, { 1, 32, true },
                             { 2, 8, false }, { 2, 16, false }, { 2, 24, false } };
    std::mt19937 random (11);

    for (const auto& d : depths)
        for (int channels : { 1, 2, 3, 6 })
            for (int frames : { 0, 1, PcmFileWriter::blockLength + 77 })
                for (bool withMetadata : { false, true })
                {
                    SCOPED_TRACE (testing::Message() << (d.format == 1 ? "WAV " : "AIFF ") << d.bits << (d.isFloat ? " float" : "")
                                                     << ", " << channels << " channels, " << frames << " frames"
                                                     << (withMetadata ? ", metadata" : ""));
                    const auto spec = specOf (d.format, d.bits, d.isFloat);
                    const auto metadata = withMetadata ? richMetadata() : juce::StringPairArray();
                    const auto samples = randomSamples (random, channels, frames, d.bits, d.isFloat);

                    auto expected = frameworkFile (spec, metadata, samples);
                    ASSERT_FALSE (expected.isEmpty());
                    if (d.format == 1 && d.bits == 32 && ! d.isFloat)
                    {
                        // Relabelled as integer PCM: the plain tag, or the extensible sub-format.
                        const auto fmt = formatChunkOf (expected);
                        const bool extensible = littleEndian16 (expected, fmt + 8) == 0xfffe;
                        EXPECT_EQ (extensible, channels > 2);
                        const auto at = extensible ? fmt + 8 + 24 : fmt + 8;
                        EXPECT_EQ (littleEndian16 (expected, at), 3);
                        static_cast<char*> (expected.getData())[at] = 1;
                    }

                    for (auto kernel : { evenset::ConversionKernel::scalar, evenset::ConversionKernel::avx2 })
                    {
                        if (! evenset::isConversionKernelSupported (kernel))
                            continue;
                        SCOPED_TRACE (kernel == evenset::ConversionKernel::avx2 ? "AVX2" : "plain");
                        const auto ours = ourFile (spec, metadata, samples, kernel);
                        ASSERT_EQ (ours.getSize(), expected.getSize());
                        EXPECT_TRUE (ours == expected);
                    }
                }
}

// Files of more than 4 GiB of samples are RF64 from the start, with their sizes in the
// ds64 chunk that takes the place of the framework's JUNK chunk, so the header keeps its
// length; so is a file whose samples fit 32 bits but whose RIFF size would not. The
// framework's reader and ffprobe read such a header, and a file that long (sparse on
// disk) opens with its length.
TEST (PcmFileWriter, SizesBeyondFourGigabytesMakeAnRf64File)
{
    struct Case
    {
        int channels, bits;
        bool isFloat;
        int64_t frames;
        bool rf64;
    };
    const int64_t fourGiB = (int64_t) 1 << 32;
    const Case cases[] = {
        { 2, 24, false, fourGiB / 6 + 1000, true },    // plain format chunk becomes extensible
        { 6, 24, false, fourGiB / 18 + 1, true },      // already extensible
        { 2, 32, false, fourGiB / 8 + 5, true },       // integer label in the sub-format
        { 2, 32, true, fourGiB / 8 + 5, true },        // float sub-format kept
        { 2, 24, false, (fourGiB - 6) / 6, true },     // samples fit, the RIFF size does not
        { 2, 24, false, (fourGiB - 2048) / 6, false }, // both fit: a plain RIFF file
    };

    TempFolder temp;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, " << c.bits << " bits, " << c.frames << " frames");
        const auto spec = specOf (1, c.bits, c.isFloat);
        const auto metadata = richMetadata();
        const auto header = PcmFileWriter::header (spec, c.channels, metadata, c.frames);
        ASSERT_FALSE (header.isEmpty());
        EXPECT_EQ (header.getSize(), PcmFileWriter::header (spec, c.channels, metadata, 1000).getSize());

        const auto audioBytes = (uint64_t) c.frames * (uint64_t) (c.channels * c.bits / 8);
        const auto fmt = formatChunkOf (header);
        if (c.rf64)
        {
            EXPECT_EQ (idAt (header, 0), "RF64");
            EXPECT_EQ (littleEndian32 (header, 4), 0xffffffffu);
            EXPECT_EQ (idAt (header, 12), "ds64");
            EXPECT_EQ (littleEndian32 (header, 16), 28u);
            const auto riffSize = (uint64_t) juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (header.getData()) + 20);
            EXPECT_EQ (riffSize, header.getSize() - 8 + audioBytes + (audioBytes & 1));
            EXPECT_EQ ((uint64_t) juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (header.getData()) + 28), audioBytes);
            EXPECT_EQ (littleEndian32 (header, fmt + 4), 40u); // extensible format chunk
            EXPECT_EQ (littleEndian16 (header, fmt + 8), 0xfffe);
            EXPECT_EQ (littleEndian32 (header, fmt + 8 + 24), c.isFloat ? 3u : 1u);
            EXPECT_EQ (littleEndian32 (header, header.getSize() - 4), 0xffffffffu);
        }
        else
        {
            EXPECT_EQ (idAt (header, 0), "RIFF");
            EXPECT_EQ (littleEndian32 (header, 4), header.getSize() - 8 + audioBytes);
            EXPECT_EQ (littleEndian32 (header, header.getSize() - 4), audioBytes);
        }
        EXPECT_EQ (idAt (header, header.getSize() - 8), "data");

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::MemoryInputStream (header.getData(), header.getSize(), false), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, c.frames);
        EXPECT_EQ ((int) reader->numChannels, c.channels);
        EXPECT_EQ ((int) reader->bitsPerSample, c.bits);
        EXPECT_EQ (reader->usesFloatingPointData, c.isFloat);
        EXPECT_EQ (reader->metadataValues.getValue (juce::WavAudioFormat::bwavDescription, {}), "Friday set, room 2");

        // The whole file, sparse: the header, then zeros as long as the samples (and pad).
        const auto file = temp.file ("long.wav");
        ASSERT_TRUE (file.replaceWithData (header.getData(), header.getSize()));
        ASSERT_TRUE (setFileLength (file, (int64_t) (header.getSize() + audioBytes + (audioBytes & 1))));
        const auto opened = evenset::createReader (file);
        ASSERT_NE (opened, nullptr);
        EXPECT_EQ (opened->lengthInSamples, c.frames);
        const auto probed = runTool ({ "ffprobe", "-v", "error", "-show_entries", "stream=channels,duration_ts", "-of", "csv=p=0",
                                       file.getFullPathName() });
        EXPECT_EQ (probed.output.trim(), juce::String (c.channels) + "," + juce::String (c.frames));
        file.deleteFile();
    }
}

// An AIFF file's sizes are 32-bit; the framework's writer stops short of 0xfff00000
// bytes of samples, and so does this one, before writing anything.
TEST (PcmFileWriter, AiffRefusesWhatItsSizesCannotHold)
{
    const auto spec = specOf (2, 24);
    const int64_t mostFrames = (0xfff00000LL - 1) / 6;
    EXPECT_FALSE (PcmFileWriter::header (spec, 2, {}, mostFrames).isEmpty());
    EXPECT_TRUE (PcmFileWriter::header (spec, 2, {}, mostFrames + 1).isEmpty());

    juce::MemoryOutputStream stream;
    EXPECT_EQ (PcmFileWriter::create (stream, spec, 2, {}, mostFrames + 1), nullptr);
    EXPECT_EQ (stream.getDataSize(), 0u);
}

// The file holds exactly the frames promised in its header: more are refused, and a
// writer finished with fewer answers false.
TEST (PcmFileWriter, WritesExactlyTheFramesItsHeaderPromises)
{
    const auto spec = specOf (1, 24);
    const std::vector<int> samples (10, 0x12345600);
    const int* channels[] = { samples.data(), nullptr };

    {
        juce::MemoryOutputStream stream;
        auto writer = PcmFileWriter::create (stream, spec, 1, {}, 7);
        ASSERT_NE (writer, nullptr);
        EXPECT_TRUE (writer->write (channels, 4));
        EXPECT_FALSE (writer->write (channels, 4));
        EXPECT_FALSE (writer->finish());
    }
    {
        juce::MemoryOutputStream stream;
        auto writer = PcmFileWriter::create (stream, spec, 1, {}, 7);
        ASSERT_NE (writer, nullptr);
        const auto headerSize = stream.getDataSize();
        EXPECT_TRUE (writer->write (channels, 3));
        EXPECT_TRUE (writer->write (channels, 4));
        EXPECT_TRUE (writer->finish());
        EXPECT_EQ (stream.getDataSize(), headerSize + 7 * 3 + 1); // 21 bytes and the pad byte
    }
    {
        juce::MemoryOutputStream stream;
        auto writer = PcmFileWriter::create (stream, spec, 1, {}, 7);
        ASSERT_NE (writer, nullptr);
        EXPECT_TRUE (writer->write (channels, 6));
        EXPECT_FALSE (writer->finish());
    }
}
