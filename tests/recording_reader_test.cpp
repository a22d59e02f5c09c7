#include "engine/ExportWriter.h"
#include "engine/RecordingReader.h"
#include "support/AudioFixtures.h"
#include "support/ExportFixtures.h"
#include "support/ChunkWriter.h"
#include "support/FlacFixtures.h"
#include "support/SpecialFiles.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <thread>

using namespace evenset;
using namespace evenset::fixtures;

namespace
{
struct Shape
{
    const char* formatWord; // a word of the reader's format name
    double sampleRate;
    unsigned int channels;
    unsigned int bits;
    bool isFloat;
    int64_t length;
};

void expectShape (const juce::AudioFormatReader& reader, const Shape& shape)
{
    EXPECT_GE (reader.getFormatName().indexOfIgnoreCase (shape.formatWord), 0) << reader.getFormatName();
    EXPECT_EQ (reader.sampleRate, shape.sampleRate);
    EXPECT_EQ (reader.numChannels, shape.channels);
    EXPECT_EQ (reader.bitsPerSample, shape.bits);
    EXPECT_EQ (reader.usesFloatingPointData, shape.isFloat);
    EXPECT_EQ (reader.lengthInSamples, shape.length);
}

juce::AudioBuffer<float> readSamples (juce::AudioFormatReader& reader, int64_t start, int count)
{
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, count);
    EXPECT_TRUE (reader.read (&buffer, 0, count, start, true, true));
    return buffer;
}

void expectSameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "channel " << c << " sample " << i;
}


juce::File makeWithTool (const TempFolder& temp, const juce::String& name, const juce::StringArray& before,
                         const juce::StringArray& after = {})
{
    const auto file = temp.file (name);
    juce::StringArray args (before);
    args.add (file.getFullPathName());
    args.addArray (after);
    const auto run = runTool (args);
    EXPECT_TRUE (run.ok()) << args.joinIntoString (" ") << "\n" << run.output;
    return file;
}

juce::File soxTone (const TempFolder& temp, const juce::String& name, const juce::StringArray& encoding,
                    const juce::String& rate = "44100", const juce::String& channels = "2",
                    const juce::String& seconds = "0.5")
{
    juce::StringArray args { "sox", "-n", "-r", rate, "-c", channels };
    args.addArray (encoding);
    return makeWithTool (temp, name, args, { "synth", seconds, "sine", "440" });
}

juce::File ffmpegTone (const TempFolder& temp, const juce::String& name, const juce::StringArray& output,
                       const juce::String& rate = "48000")
{
    juce::StringArray args { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                             "sine=frequency=440:duration=0.5:sample_rate=" + rate, "-ac", "2" };
    args.addArray (output);
    return makeWithTool (temp, name, args);
}

// The declared length of a FLAC file: the low 36 bits of the 64-bit field at offset 18.
bool setFlacDeclaredLength (const juce::File& file, uint64_t total)
{
    auto bytes = readBytes (file);
    auto* b = static_cast<uint8_t*> (bytes.getData());
    uint64_t packed = juce::ByteOrder::bigEndianInt64 (b + 18);
    packed = (packed & ~0xFFFFFFFFFull) | (total & 0xFFFFFFFFFull);
    for (int i = 0; i < 8; ++i)
        b[18 + i] = (uint8_t) (packed >> (56 - 8 * i));
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}
} // namespace

TEST (CreateReader, FilesFromRealWritersOpenWithTheirShape)
{
    TempFolder temp;
    const auto juceSignal = makeSignal (2, 30000, 44100.0);

    struct Case
    {
        const char* name;
        std::function<juce::File()> make;
        Shape shape;
    };

    const Case cases[] = {
        { "sox 8-bit", [&] { return soxTone (temp, "u8.wav", { "-b", "8", "-e", "unsigned-integer" }, "44100", "1"); }, { "WAV", 44100, 1, 8, false, 22050 } },
        { "sox 16-bit", [&] { return soxTone (temp, "s16.wav", { "-b", "16" }); }, { "WAV", 44100, 2, 16, false, 22050 } },
        { "sox .wave", [&] { return soxTone (temp, "s.wave", { "-t", "wav", "-b", "16" }); }, { "WAV", 44100, 2, 16, false, 22050 } },
        { "sox 24-bit", [&] { return soxTone (temp, "s24.wav", { "-b", "24" }, "96000"); }, { "WAV", 96000, 2, 24, false, 48000 } },
        { "sox 24-bit, three channels", [&] { return soxTone (temp, "s24c3.wav", { "-b", "24" }, "48000", "3"); }, { "WAV", 48000, 3, 24, false, 24000 } },
        { "sox 32-bit", [&] { return soxTone (temp, "s32.wav", { "-b", "32", "-e", "signed-integer" }); }, { "WAV", 44100, 2, 32, false, 22050 } },
        { "sox float", [&] { return soxTone (temp, "f32.wav", { "-b", "32", "-e", "floating-point" }); }, { "WAV", 44100, 2, 32, true, 22050 } },
        { "ffmpeg rf64", [&] { return ffmpegTone (temp, "rf64.wav", { "-c:a", "pcm_s24le", "-rf64", "always" }); }, { "WAV", 48000, 2, 24, false, 24000 } },
        { "ffmpeg bwf", [&] { return ffmpegTone (temp, "bwf.wav", { "-c:a", "pcm_s16le", "-write_bext", "1", "-metadata", "description=Friday set" }); }, { "WAV", 48000, 2, 16, false, 24000 } },
        { "ffmpeg float", [&] { return ffmpegTone (temp, "ff32.wav", { "-c:a", "pcm_f32le" }); }, { "WAV", 48000, 2, 32, true, 24000 } },
        { "juce wav", [&] { auto f = temp.file ("juce.wav"); writeAudioFile (f, juceSignal, 44100.0, 24); return f; }, { "WAV", 44100, 2, 24, false, 30000 } },
        { "sox aiff", [&] { return soxTone (temp, "s.aiff", { "-b", "16" }); }, { "AIFF", 44100, 2, 16, false, 22050 } },
        { "sox aifc", [&] { return soxTone (temp, "s.aifc", { "-b", "24" }); }, { "AIFF", 44100, 2, 24, false, 22050 } },
        { "ffmpeg aifc little-endian", [&] { return ffmpegTone (temp, "sowt.aifc", { "-c:a", "pcm_s16le" }); }, { "AIFF", 48000, 2, 16, false, 24000 } },
        { "sox aifc float", [&] { return soxTone (temp, "fl32.aifc", { "-b", "32", "-e", "floating-point" }); }, { "AIFF", 44100, 2, 32, true, 22050 } },
        { "sox aiff 8-bit", [&] { return soxTone (temp, "s8.aiff", { "-b", "8" }, "44100", "1"); }, { "AIFF", 44100, 1, 8, false, 22050 } },
        { "sox aiff 24-bit mono", [&] { return soxTone (temp, "s24m.aiff", { "-b", "24" }, "44100", "1"); }, { "AIFF", 44100, 1, 24, false, 22050 } },
        { "ffmpeg aiff", [&] { return ffmpegTone (temp, "ff.aif", { "-c:a", "pcm_s24be" }); }, { "AIFF", 48000, 2, 24, false, 24000 } },
        { "juce aiff", [&] { auto f = temp.file ("juce.aiff"); writeAudioFile (f, juceSignal, 44100.0, 16); return f; }, { "AIFF", 44100, 2, 16, false, 30000 } },
        { "flac tool 16-bit", [&] { return soxTone (temp, "s16.flac", { "-b", "16" }); }, { "FLAC", 44100, 2, 16, false, 22050 } },
        { "flac tool 24-bit", [&] {
              auto wav = soxTone (temp, "for-flac.wav", { "-b", "24" }, "48000");
              return makeWithTool (temp, "t24.flac", { "flac", "-s", "-f", "--blocksize=1152", "-o" }, { wav.getFullPathName() }); },
          { "FLAC", 48000, 2, 24, false, 24000 } },
        { "libflac 12-bit", [&] { auto f = temp.file ("t12.flac"); writeFlac (f, juceSignal, 44100, 12); return f; }, { "FLAC", 44100, 2, 12, false, 30000 } },
        { "variable block size", [&] { auto f = temp.file ("var.flac"); writeVariableBlockSizeFlac (f, juceSignal, 44100, 16, 12000, 4096, 1152); return f; }, { "FLAC", 44100, 2, 16, false, 30000 } },
        // A tagger's ID3v2 tag in front of the stream.
        { "flac tool behind an ID3 tag", [&] {
              const auto plain = soxTone (temp, "untagged.flac", { "-b", "16" });
              juce::MemoryOutputStream tagged;
              const uint8_t tagHeader[] { 'I', 'D', '3', 4, 0, 0, 0, 0, 1, 0 }; // 128 bytes of tag follow
              tagged.write (tagHeader, sizeof (tagHeader));
              tagged.writeRepeatedByte (0, 128);
              tagged << readBytes (plain);
              auto f = temp.file ("tagged.flac");
              EXPECT_TRUE (f.replaceWithData (tagged.getData(), tagged.getDataSize()));
              return f; },
          { "FLAC", 44100, 2, 16, false, 22050 } },
        // Written through a pipe, so the header doesn't give the length: counted instead.
        { "ffmpeg FLAC through a pipe", [&] {
              auto f = temp.file ("piped.flac");
              const auto run = runTool ({ "sh", "-c", "ffmpeg -hide_banner -loglevel error -f lavfi -i sine=frequency=440:duration=0.5:sample_rate=48000 -ac 2 -f flac - > '" + f.getFullPathName() + "'" });
              EXPECT_TRUE (run.ok()) << run.output;
              return f; },
          { "FLAC", 48000, 2, 16, false, 24000 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = c.make();
        const auto before = readBytes (file);
        auto reader = createReader (file);
        ASSERT_NE (reader, nullptr);
        expectShape (*reader, c.shape);

        // The samples are the framework's own decoding of the untouched file.
        juce::AudioFormatManager plain;
        plain.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reference (plain.createReaderFor (file.createInputStream()));
        ASSERT_NE (reference, nullptr);
        const auto count = (int) juce::jmin ((int64_t) 4000, c.shape.length);
        const auto ours = readSamples (*reader, 0, count);
        expectSameSamples (ours, readSamples (*reference, 0, count));
        EXPECT_GT (ours.getMagnitude (0, count), 0.05f);

        reader.reset();
        EXPECT_EQ (readBytes (file), before);
    }
}

TEST (CreateReader, BroadcastWavKeepsItsMetadata)
{
    TempFolder temp;
    const auto file = ffmpegTone (temp, "bwf.wav", { "-c:a", "pcm_s16le", "-write_bext", "1", "-metadata", "description=Friday set" });
    ASSERT_TRUE (overwriteLittleEndian32 (file, 4, 0)); // through the repair as well
    auto reader = createReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->metadataValues.getValue (juce::WavAudioFormat::bwavDescription, {}), "Friday set");
    EXPECT_EQ (reader->lengthInSamples, 24000);
}

TEST (CreateReader, Mp3OpensThroughTheDecoder)
{
    TempFolder temp;
    const auto wav = soxTone (temp, "m.wav", { "-b", "16" }, "44100", "2", "2");
    const auto mp3 = makeWithTool (temp, "m.mp3", { "lame", "--quiet", "-b", "192", wav.getFullPathName() });
    const auto before = readBytes (mp3);

    auto reader = createReader (mp3);
    ASSERT_NE (reader, nullptr);
    EXPECT_GE (reader->getFormatName().indexOfIgnoreCase ("MP3"), 0);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->numChannels, 2u);
    // Encoder delay and padding add at most a few frames of 1152 samples.
    EXPECT_NEAR ((double) reader->lengthInSamples, 88200.0, 3 * 1152.0);
    EXPECT_GT (readSamples (*reader, 40000, 1000).getMagnitude (0, 1000), 0.1f);
    reader.reset();
    EXPECT_EQ (readBytes (mp3), before);
}

TEST (CreateReader, DamagedFilesOpenWithTheLengthTheirBytesHold)
{
    TempFolder temp;

    struct Case
    {
        const char* name;
        std::function<juce::File()> make;           // an undamaged file
        std::function<bool (const juce::File&)> damage;
        int64_t length;                             // -1: refused
    };

    auto sox16 = [&] (const char* name) { return soxTone (temp, name, { "-b", "16" }); }; // 22050 frames of 4 bytes
    auto dataSizeAt = [] (const juce::File& f) { return findChunk (f, "data") + 4; };

    const Case cases[] = {
        { "wav recorder stopped", [&] { return sox16 ("stopped.wav"); },
          [&] (auto& f) { return overwriteLittleEndian32 (f, 4, 0) && overwriteLittleEndian32 (f, dataSizeAt (f), 0); }, 22050 },
        { "wav size marker", [&] { return sox16 ("marker.wav"); },
          [&] (auto& f) { return overwriteLittleEndian32 (f, 4, 0xFFFFFFFF) && overwriteLittleEndian32 (f, dataSizeAt (f), 0xFFFFFFFF); }, 22050 },
        { "wav copied mid-write", [&] { return sox16 ("copied.wav"); },
          [&] (auto& f) { return setFileLength (f, f.getSize() - 3001); }, 22050 - 751 },
        { "wav riff size only", [&] { return sox16 ("riff.wav"); },
          [&] (auto& f) { return overwriteLittleEndian32 (f, 4, 0); }, 22050 },
        { "wav in capitals", [&] { return sox16 ("CAPS.WAV"); },
          [&] (auto& f) { return overwriteLittleEndian32 (f, dataSizeAt (f), 0); }, 22050 },
        { "wave extension", [&] { return soxTone (temp, "long.wave", { "-t", "wav", "-b", "16" }); },
          [&] (auto& f) { return overwriteLittleEndian32 (f, dataSizeAt (f), 0); }, 22050 },
        { "rf64 recorder stopped", [&] { return ffmpegTone (temp, "rf64.wav", { "-c:a", "pcm_s24le", "-rf64", "always" }); },
          [&] (auto& f) { return overwriteBytes (f, 20, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 })
                                 && setFileLength (f, f.getSize() - 600 - 5); }, 24000 - 101 },
        { "wav fmt after data", [&] {
              auto f = temp.file ("late.wav");
              ChunkWriter ("RIFF", 0, "WAVE").chunk ("data", 0, filler (4000)).chunk ("fmt ", wavFormatBody (2, 44100, 16)).writeTo (f);
              return f; },
          [] (auto&) { return true; }, -1 },
        { "aiff form size", [&] { return soxTone (temp, "form.aiff", { "-b", "16" }); },
          [] (auto& f) { return overwriteBigEndian32 (f, 4, 0); }, 22050 },
        { "aiff copied while recording", [&] { return soxTone (temp, "copied.aiff", { "-b", "16" }); },
          [] (auto& f) { return setFileLength (f, findChunk (f, "SSND") + 16 + 4000 * 4 + 3); }, 4000 },
        { "aifc copied while recording", [&] { return soxTone (temp, "copied.aifc", { "-b", "16" }); },
          [] (auto& f) { return setFileLength (f, findChunk (f, "SSND") + 16 + 4000 * 4 + 3); }, 4000 },
        // Frame counts short of the sound data that the SSND chunk holds: the length is
        // that of the sound, in AIFF-C files whose samples are little-endian or floats too.
        { "aifc little-endian, frame count halved", [&] { return ffmpegTone (temp, "half-sowt.aifc", { "-c:a", "pcm_s16le" }); },
          [] (auto& f) { return overwriteBigEndian32 (f, findChunk (f, "COMM") + 10, 12000); }, 24000 },
        { "aifc float, frame count halved", [&] { return soxTone (temp, "half-fl32.aifc", { "-b", "32", "-e", "floating-point" }); },
          [] (auto& f) { return overwriteBigEndian32 (f, findChunk (f, "COMM") + 10, 11025); }, 22050 },
        { "aiff ssnd before comm", [&] {
              auto f = temp.file ("order.aiff");
              ChunkWriter ("FORM", 8 + 8 + 8 + 400 + 8 + 18, "AIFF", true).chunk ("SSND", juce::MemoryBlock (408, true))
                  .chunk ("COMM", aiffCommonBody (2, 100, 16)).writeTo (f);
              return f; },
          [] (auto&) { return true; }, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = c.make();
        std::unique_ptr<juce::AudioFormatReader> intact;
        if (c.length >= 0)
        {
            intact = createReader (file);
            ASSERT_NE (intact, nullptr);
        }
        const auto intactSamples = c.length > 0 ? readSamples (*intact, c.length - 2000, 2000) : juce::AudioBuffer<float>();
        intact.reset();

        ASSERT_TRUE (c.damage (file));
        const auto before = readBytes (file);
        auto reader = createReader (file);
        if (c.length < 0)
        {
            EXPECT_EQ (reader, nullptr);
            continue;
        }
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, c.length);
        // The audio reads as before the damage, right up to the last whole frame.
        expectSameSamples (readSamples (*reader, c.length - 2000, 2000), intactSamples);
        reader.reset();
        EXPECT_EQ (readBytes (file), before);
    }
}

// A header total beyond the frames' end is kept up to a tenth of a second past it;
// one short of it, by however little, gives way to the frames' end.
TEST (CreateReader, FlacLengthIsShortenedBeyondATenthOfASecondAndLengthenedToItsFrames)
{
    TempFolder temp;
    const auto file = temp.file ("set.flac");
    ASSERT_TRUE (writeFlac (file, makeSignal (2, 44100, 44100.0), 44100, 16, 4096));

    struct Case { uint64_t declared; int64_t expected; };
    for (const auto& c : { Case { 44100, 44100 }, Case { 44100 + 4410, 44100 + 4410 }, Case { 44100 + 4411, 44100 },
                           Case { 1000000, 44100 }, Case { 40000, 44100 }, Case { 44099, 44100 } })
    {
        SCOPED_TRACE (c.declared);
        ASSERT_TRUE (setFlacDeclaredLength (file, c.declared));
        const auto before = readBytes (file);
        auto reader = createReader (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, c.expected);
        reader.reset();
        EXPECT_EQ (readBytes (file), before);
    }

    // A file cut in the middle opens with the end of its last surviving frame.
    const auto cut = temp.file ("cut.flac");
    ASSERT_TRUE (writeFlac (cut, makeSignal (2, 441000, 44100.0, 440.0, 0.3f), 44100, 16, 4096));
    ASSERT_TRUE (setFileLength (cut, cut.getSize() / 2));
    auto reader = createReader (cut);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples % 4096, 0);
    EXPECT_NEAR ((double) reader->lengthInSamples, 220500.0, 3 * 4096.0);

    // Without usable frames in the last 128 KiB the declared length stays.
    const auto blank = temp.file ("blank.flac");
    ASSERT_TRUE (writeFlac (blank, makeSignal (2, 441000, 44100.0, 440.0, 0.3f), 44100, 16, 4096));
    ASSERT_TRUE (setFlacDeclaredLength (blank, 500000));
    const auto size = blank.getSize();
    ASSERT_GT (size, 300000);
    ASSERT_TRUE (setFileLength (blank, size - 140000));
    ASSERT_TRUE (setFileLength (blank, size)); // zeros where the last frames were
    reader = createReader (blank);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 500000);
}

TEST (CreateReader, FlacReadsGiveTheSameSamplesWhereverTheyStart)
{
    TempFolder temp;
    const auto signal = makeSignal (2, 30000, 44100.0, 440.0, 0.5f);
    const auto wav = temp.file ("source.wav");
    ASSERT_TRUE (writeAudioFile (wav, signal, 44100.0, 16));

    struct Case { const char* name; std::function<juce::File()> make; };
    const Case cases[] = {
        { "flac tool, blocks of 1152", [&] { return makeWithTool (temp, "b1152.flac", { "flac", "-s", "-f", "--blocksize=1152", "-o" }, { wav.getFullPathName() }); } },
        { "flac tool, blocks of 4096", [&] { return makeWithTool (temp, "b4096.flac", { "flac", "-s", "-f", "--blocksize=4096", "-o" }, { wav.getFullPathName() }); } },
        { "variable block size", [&] { auto f = temp.file ("var.flac"); writeVariableBlockSizeFlac (f, signal, 44100, 16, 12000, 4096, 1152); return f; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = c.make();
        auto whole = createReader (file);
        ASSERT_NE (whole, nullptr);
        ASSERT_EQ (whole->lengthInSamples, 30000);
        const auto expected = readSamples (*whole, 0, 30000);

        // Jumps forward and back, and reads that carry on where the last one ended.
        auto reader = createReader (file);
        ASSERT_NE (reader, nullptr);
        for (int64_t start : { 1184, 12000, 26000, 5000, 5100, 29950, 0, 700, 11990, 13152 })
        {
            SCOPED_TRACE (start);
            const int count = (int) juce::jmin ((int64_t) 100, 30000 - start);
            const auto got = readSamples (*reader, start, count);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ (got.getSample (ch, i), expected.getSample (ch, (int) start + i)) << "channel " << ch << " sample " << i;
        }
    }
}

// Damaged FLAC streams found by fuzzing. One has metadata the flac tool refuses too
// (and on which libFLAC's seek used to go round for ever); the other has frames with
// fewer channels than its header, which used to crash the program when a jump landed
// inside one. The first is refused; every read of the second fails, leaving silence.
TEST (CreateReader, DamagedFlacStreamsAreRefusedOrFailTheirReads)
{
    TempFolder temp;
    const auto fixture = [&] (const char* name) {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (juce::File (EVENSET_TEST_SOURCE_DIR).getChildFile ("fuzz/corpus/create_reader").getChildFile (name).loadFileAsData (bytes));
        const auto file = temp.file (juce::String (name) + ".flac");
        // The corpus input's first byte picks the extension for the fuzz program.
        EXPECT_TRUE (file.replaceWithData (static_cast<const char*> (bytes.getData()) + 1, bytes.getSize() - 1));
        return file;
    };

    EXPECT_EQ (createReader (fixture ("flac-seek-loop")), nullptr);

    auto reader = createReader (fixture ("flac-frame-channels-differ"));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->numChannels, 8u);
    juce::AudioBuffer<float> buffer (8, 100);
    for (int64_t start : { 0, 300, 590, 0 })
    {
        SCOPED_TRACE (start);
        buffer.setSample (0, 5, 0.25f);
        EXPECT_FALSE (reader->read (&buffer, 0, 100, start, true, true));
        EXPECT_EQ (buffer.getMagnitude (0, 100), 0.0f) << "a failed read leaves nothing of the last one behind";
    }
}

// A stereo 440 Hz tone as a 16-bit WAV, and the flac tool's encoding of it in blocks of
// 4096 samples.
namespace
{
std::pair<juce::File, juce::File> toneAsWavAndFlac (const TempFolder& temp, int numSamples)
{
    const auto wav = temp.file ("tone.wav");
    EXPECT_TRUE (writeAudioFile (wav, makeSignal (2, numSamples, 44100.0, 440.0, 0.5f), 44100.0, 16));
    return { wav, makeWithTool (temp, "tone.flac", { "flac", "-s", "-f", "--blocksize=4096", "-o" }, { wav.getFullPathName() }) };
}
} // namespace

// Bytes overwritten in the middle of a file from the flac tool: the frames they hit are
// lost, read as silence in their place, and everything after stays where it was.
TEST (CreateReader, AFlacFrameLostMidStreamReadsAsSilenceInItsPlace)
{
    TempFolder temp;
    const auto [wav, flac] = toneAsWavAndFlac (temp, 200000);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (flac.loadFileAsData (bytes));
    const auto middle = bytes.getSize() / 2;
    std::fill_n (static_cast<char*> (bytes.getData()) + middle, 3000, '\0');
    ASSERT_TRUE (flac.replaceWithData (bytes.getData(), bytes.getSize()));

    auto reader = createReader (flac);
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, 200000);
    const auto expected = readSamples (*createReader (wav), 0, 200000);
    juce::AudioBuffer<float> got (2, 200000);
    for (int start = 0; start < 200000; start += 10000)
        ASSERT_TRUE (reader->read (&got, start, 10000, start, true, true));

    // Every sample is the original one, except one run of whole frames of silence.
    int wrong = 0, firstSilent = -1, lastSilent = -1;
    for (int i = 0; i < 200000; ++i)
    {
        if (got.getSample (0, i) == 0.0f && got.getSample (1, i) == 0.0f && expected.getSample (0, i) != 0.0f)
        {
            if (firstSilent < 0)
                firstSilent = i;
            lastSilent = i;
        }
        else if (got.getSample (0, i) != expected.getSample (0, i) || got.getSample (1, i) != expected.getSample (1, i))
            ++wrong;
    }
    EXPECT_EQ (wrong, 0);
    ASSERT_GE (firstSilent, 0);
    EXPECT_EQ (firstSilent % 4096, 0);
    EXPECT_EQ ((lastSilent + 1) % 4096, 0);
    for (int i = firstSilent; i <= lastSilent; ++i)
        ASSERT_EQ (got.getMagnitude (i, 1), 0.0f) << i;
    // The last frame is still where it was.
    EXPECT_EQ (got.getSample (0, 199990), expected.getSample (0, 199990));
}

// Frames that lie more than 2 GiB into the file: the flac tool's file with 2.7 GB of
// padding blocks put in front of its frames (written as a sparse file, so it costs no
// disk space), read at jumps back and forth.
TEST (CreateReader, FlacFramesBeyondTwoGigabytesReadWhereverTheyStart)
{
    TempFolder temp;
    const auto [wav, small] = toneAsWavAndFlac (temp, 300000);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (small.loadFileAsData (bytes));
    const auto* data = static_cast<const uint8_t*> (bytes.getData());
    ASSERT_EQ (std::memcmp (data, "fLaC", 4), 0);

    // Walk the metadata blocks to the first frame, clearing the "last block" flag.
    std::vector<uint8_t> head (data, data + 4);
    size_t at = 4;
    for (bool last = false; ! last;)
    {
        last = (data[at] & 0x80) != 0;
        const size_t length = ((size_t) data[at + 1] << 16) | ((size_t) data[at + 2] << 8) | data[at + 3];
        head.insert (head.end(), data + at, data + at + 4 + length);
        head[head.size() - 4 - length] &= 0x7f;
        at += 4 + length;
    }

    const auto large = temp.file ("large.flac");
    {
        juce::FileOutputStream out (large);
        ASSERT_TRUE (out.openedOk());
        out.write (head.data(), head.size());
        constexpr int paddingBlocks = 160;
        constexpr int64_t blockBytes = (1 << 24) - 1;
        for (int k = 0; k < paddingBlocks; ++k)
        {
            const uint8_t blockHeader[] { (uint8_t) (k == paddingBlocks - 1 ? 0x81 : 0x01), 0xff, 0xff, 0xff };
            out.write (blockHeader, 4);
            ASSERT_TRUE (out.setPosition (out.getPosition() + blockBytes)); // a hole reads as zeros
        }
        out.write (data + at, bytes.getSize() - at);
    }
    ASSERT_GT (large.getSize(), (int64_t) 1 << 31);

    auto reader = createReader (large);
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, 300000);
    const auto expected = readSamples (*createReader (wav), 0, 300000);
    for (int64_t start : { 250000, 1000, 123457, 299000, 4096 * 30, 7 })
    {
        SCOPED_TRACE (start);
        const auto got = readSamples (*reader, start, 1000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1000; ++i)
                ASSERT_EQ (got.getSample (ch, i), expected.getSample (ch, (int) start + i)) << "channel " << ch << " sample " << i;
    }
}

// Hostile headers found by fuzzing, on which the framework's readers allocated
// gigabytes or spent minutes: each is refused at once.
TEST (CreateReader, HostileHeadersFoundByFuzzingAreRefused)
{
    TempFolder temp;
    const char* names[] = { "aiff-comt-shorter-than-its-count", "wav-inst-in-capitals-claims-gigabytes",
                            "wav-inst-in-capitals-before-fmt", "rf64-cue-inside-repaired-sound-data",
                            "rf64-inst-behind-the-ds64-sound-length", "wav-ixml-not-utf8-text",
                            "aiff-absurd-channel-count" };
    for (const char* name : names)
    {
        SCOPED_TRACE (name);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (juce::File (EVENSET_TEST_SOURCE_DIR).getChildFile ("fuzz/corpus/create_reader").getChildFile (name).loadFileAsData (bytes));
        // The corpus input's first byte picks the extension for the fuzz program: 0 .wav, 2 .aiff.
        const auto* data = static_cast<const char*> (bytes.getData());
        const auto file = temp.file (juce::String (name) + (data[0] == 0 ? ".wav" : ".aiff"));
        ASSERT_TRUE (file.replaceWithData (data + 1, bytes.getSize() - 1));
        EXPECT_EQ (createReader (file), nullptr);
    }
}

TEST (CreateReader, LimitsOnRateChannelsAndSampleFormat)
{
    TempFolder temp;

    struct Case { const char* name; uint32_t rate; int channels; int bits; int formatTag; bool accepted; };
    const Case cases[] = {
        { "999 Hz", 999, 2, 16, 1, false },
        { "1000 Hz", 1000, 2, 16, 1, true },
        { "1000000 Hz", 1000000, 2, 16, 1, true },
        { "1000001 Hz", 1000001, 2, 16, 1, false },
        { "0 channels", 44100, 0, 16, 1, false },
        { "1 channel", 44100, 1, 16, 1, true },
        { "64 channels", 44100, 64, 16, 1, true },
        { "65 channels", 44100, 65, 16, 1, false },
        { "8-bit", 44100, 2, 8, 1, true },
        { "12-bit", 44100, 2, 12, 1, false },
        { "24-bit", 44100, 2, 24, 1, true },
        { "32-bit", 44100, 2, 32, 1, true },
        { "32-bit float", 44100, 2, 32, 3, true },
        { "16-bit float", 44100, 2, 16, 3, false },
        { "64-bit float", 44100, 2, 64, 3, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.file (juce::String (c.name).replace (" ", "_") + ".wav");
        const auto frameBytes = (size_t) juce::jmax (1, c.channels * c.bits / 8);
        const auto data = filler (frameBytes * 100, 0);
        ASSERT_TRUE (ChunkWriter ("RIFF", (uint32_t) (4 + 24 + 8 + data.getSize()), "WAVE")
                         .chunk ("fmt ", wavFormatBody (c.channels, c.rate, c.bits, c.formatTag))
                         .chunk ("data", data).writeTo (file));
        auto reader = createReader (file);
        EXPECT_EQ (reader != nullptr, c.accepted);
        if (reader != nullptr)
        {
            EXPECT_EQ (reader->lengthInSamples, 100);
        }
    }

    // FLAC accepts depths from 4 to 32 bits.
    for (int bits : { 4, 12, 20 })
    {
        SCOPED_TRACE (bits);
        const auto file = temp.file ("depth.flac");
        ASSERT_TRUE (writeFlac (file, makeSignal (1, 10000, 8000.0), 8000, bits, 1024));
        auto reader = createReader (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int) reader->bitsPerSample, bits);
    }

    // A frame count beyond what the framework reads as a positive number is refused.
    const auto huge = temp.file ("huge.aiff");
    ASSERT_TRUE (ChunkWriter ("FORM", 4 + 26 + 8 + 408, "AIFF", true).chunk ("COMM", aiffCommonBody (2, 0x80000000u, 16))
                     .chunk ("SSND", juce::MemoryBlock (408, true)).writeTo (huge));
    EXPECT_EQ (createReader (huge), nullptr);

    // Only the known extensions are opened.
    const auto renamed = temp.file ("set.bin");
    ASSERT_TRUE (writeAudioFile (temp.file ("set.wav"), makeSignal (2, 1000, 44100.0), 44100.0, 16));
    ASSERT_TRUE (temp.file ("set.wav").copyFileTo (renamed));
    EXPECT_EQ (createReader (renamed), nullptr);
    // FLAC content too, though it names itself.
    const auto renamedFlac = temp.file ("flac.bin");
    ASSERT_TRUE (writeFlac (temp.file ("set.flac"), makeSignal (2, 1000, 44100.0), 44100, 16));
    ASSERT_TRUE (temp.file ("set.flac").copyFileTo (renamedFlac));
    ASSERT_NE (createReader (temp.file ("set.flac")), nullptr);
    EXPECT_EQ (createReader (renamedFlac), nullptr);
    EXPECT_EQ (createReader (temp.file ("missing.wav")), nullptr);
}

TEST (CreateReader, LargePlainFilesKeepAllTheirAudio)
{
    TempFolder temp;
    const auto signal = makeSignal (2, 1000, 44100.0);
    constexpr int64_t fourGiB = (int64_t) 1 << 32;

    // A recorder that stopped a WAV after 4 GiB: both sizes 0, the rest of the file
    // (sparse here) is its audio, cut 2 bytes into a frame.
    const auto wav = temp.file ("long.wav");
    ASSERT_TRUE (writeAudioFile (wav, signal, 44100.0, 16));
    const auto dataOffset = findChunk (wav, "data");
    ASSERT_TRUE (overwriteLittleEndian32 (wav, 4, 0));
    ASSERT_TRUE (overwriteLittleEndian32 (wav, dataOffset + 4, 0));
    const int64_t wavSize = fourGiB + 1024 * 1024 + 2;
    ASSERT_TRUE (setFileLength (wav, wavSize));

    auto reader = createReader (wav);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, (wavSize - dataOffset - 8) / 4);
    auto head = readSamples (*reader, 0, 1000);
    EXPECT_NEAR (head.getSample (1, 10), signal.getSample (1, 10), 1.0e-4f);
    EXPECT_EQ (readSamples (*reader, reader->lengthInSamples - 100, 100).getMagnitude (0, 100), 0.0f);

    // Finished AIFF files above 2 GiB, sizes as their writer put them (wrapped around
    // 32 bits above 4 GiB): the framework reads them as signed numbers. A sound data
    // chunk that holds a little more than the frame count opens with all of it.
    struct Case { const char* name; uint32_t frames; int64_t extraBytes; };
    for (const auto& c : { Case { "above 4 GiB", (uint32_t) ((fourGiB + 4096) / 4), 0 },
                           Case { "3 GiB", (uint32_t) (fourGiB / 4 * 3 / 4), 400 } })
    {
        SCOPED_TRACE (c.name);
        const auto aiff = temp.file ("long.aiff");
        ASSERT_TRUE (writeAudioFile (aiff, signal, 44100.0, 16));
        const auto comm = findChunk (aiff, "COMM");
        const auto ssnd = findChunk (aiff, "SSND");
        const int64_t aiffSize = ssnd + 16 + (int64_t) c.frames * 4 + c.extraBytes;
        ASSERT_TRUE (setFileLength (aiff, aiffSize));
        ASSERT_TRUE (overwriteBigEndian32 (aiff, 4, (uint32_t) (aiffSize - 8)));
        ASSERT_TRUE (overwriteBigEndian32 (aiff, comm + 10, c.frames));
        ASSERT_TRUE (overwriteBigEndian32 (aiff, ssnd + 4, (uint32_t) (aiffSize - ssnd - 8)));

        reader = createReader (aiff);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, c.frames + c.extraBytes / 4);
        head = readSamples (*reader, 0, 1000);
        EXPECT_NEAR (head.getSample (1, 10), signal.getSample (1, 10), 1.0e-4f);
    }
}

TEST (OpenPartReader, DeliversExactlyTheMeasuredPart)
{
    TempFolder temp;
    const auto file = temp.file ("set.wav");
    ASSERT_TRUE (writeAudioFile (file, makeSignal (2, 44100, 44100.0, 97.0), 44100.0, 24));
    auto whole = createReader (file);
    ASSERT_NE (whole, nullptr);

    Analysis analysis;
    analysis.file = file;
    analysis.fileLength = 44100;

    // The whole file: the plain reader.
    analysis.start = 0;
    analysis.length = 44100;
    auto reader = openPartReader (analysis);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (dynamic_cast<juce::AudioSubsectionReader*> (reader.get()), nullptr);
    EXPECT_EQ (reader->lengthInSamples, 44100);

    struct Case { int64_t start; int64_t length; int64_t expected; };
    for (const auto& c : { Case { 1000, 500, 500 }, Case { 44000, 1000, 100 }, Case { 50000, 100, 0 }, Case { 0, 20000, 20000 } })
    {
        SCOPED_TRACE (c.start);
        analysis.start = c.start;
        analysis.length = c.length;
        reader = openPartReader (analysis);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, c.expected);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_GE (reader->getFormatName().indexOfIgnoreCase ("WAV"), 0);
        if (c.expected > 0)
            expectSameSamples (readSamples (*reader, 0, (int) c.expected), readSamples (*whole, c.start, (int) c.expected));
    }

    analysis.file = temp.file ("gone.wav");
    EXPECT_EQ (openPartReader (analysis), nullptr);
}

TEST (SanitiseSamples, CleansOnlyTheGivenRange)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> left { nan, nan, inf, -inf, 12000.0f, -10000.5f, 10000.0f, -3.5f, nan };
    std::vector<float> right { 1.0f, -inf, 1.0e30f, -1.0e30f, 0.0f, -10000.0f, 10000.01f, 3.5f, inf };
    float* channels[] { left.data(), right.data() };

    sanitiseSamples (channels, 2, 1, 7);

    const std::vector<float> expectedLeft { 0, 0, 0, 0, 12000.0f, -10000.5f, 10000.0f, -3.5f, 0 };
    EXPECT_TRUE (std::isnan (left[0]));
    EXPECT_TRUE (std::isnan (left[8]));
    const std::vector<float> cleanLeft { 0.0f, 0.0f, 0.0f, 10000.0f, -10000.0f, 10000.0f, -3.5f };
    const std::vector<float> cleanRight { 0.0f, 10000.0f, -10000.0f, 0.0f, -10000.0f, 10000.0f, 3.5f };
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ (left[i + 1], cleanLeft[i]) << i;
        EXPECT_EQ (right[i + 1], cleanRight[i]) << i;
    }
    EXPECT_EQ (right[0], 1.0f);
    EXPECT_EQ (right[8], inf);
}

TEST (AudioFileNames, ExtensionsAndWildcard)
{
    struct Case { const char* name; bool supported; };
    for (const auto& c : { Case { "set.wav", true }, Case { "SET.WAV", true }, Case { "set.Wave", true },
                           Case { "set.aif", true }, Case { "set.AIFF", true }, Case { "set.aifc", true },
                           Case { "set.flac", true }, Case { "set.Mp3", true }, Case { "set.ogg", false },
                           Case { "set.wav.txt", false }, Case { "wav", false }, Case { "set.mp4", false },
                           Case { "set.wavx", false } })
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (isSupportedAudioFile (juce::File ("/music").getChildFile (c.name)), c.supported);
    }
    EXPECT_EQ (audioFileWildcard(), "*.wav;*.wave;*.aif;*.aiff;*.aifc;*.flac;*.mp3");
}

TEST (CreateReader, PathsThatLeadToNoRegularFileAreRefusedUnopened)
{
    // Opening the FIFO would wait for a writer for good; the device and the link to
    // /dev/zero would read zeros without end. None of them is so much as read from.
    TempFolder temp;
    const auto readsOf = [] (const std::function<void()>& action)
    {
        const auto before = ProcessReads::now();
        action();
        return (ProcessReads::now() - before).calls;
    };
    const auto countingAlone = readsOf ([] {});

    for (const auto& special : makeSpecialFiles (temp.folder()))
    {
        SCOPED_TRACE (special.kind);
        EXPECT_EQ (readsOf ([&] { EXPECT_EQ (createReader (special.file), nullptr); }), countingAlone);
        EXPECT_TRUE (existsAsNonFolder (special.file));
    }
    EXPECT_FALSE (existsAsNonFolder (temp.folder()));
    EXPECT_FALSE (existsAsNonFolder (temp.file ("missing.wav")));

    // Links are followed: a link to a recording opens it.
    const auto recording = soxTone (temp, "set.wav", { "-b", "16" });
    const auto link = temp.file ("link.WAV");
    ASSERT_TRUE (recording.createSymbolicLink (link, true));
    auto reader = createReader (link);
    ASSERT_NE (reader, nullptr);
    expectShape (*reader, { "WAV", 44100, 2, 16, false, 22050 });
}

TEST (AudioFormatManager, OnePerThreadWithTheFourFormatsInOrder)
{
    auto& manager = audioFormatManager();
    EXPECT_EQ (&manager, &audioFormatManager());
    ASSERT_EQ (manager.getNumKnownFormats(), 4);
    const char* words[] { "WAV", "AIFF", "FLAC", "MP3" };
    for (int i = 0; i < 4; ++i)
        EXPECT_GE (manager.getKnownFormat (i)->getFormatName().indexOfIgnoreCase (words[i]), 0) << i;
    EXPECT_GE (manager.getDefaultFormat()->getFormatName().indexOfIgnoreCase ("WAV"), 0);

    const juce::AudioFormatManager* other = nullptr;
    int otherCount = 0;
    std::thread ([&] { other = &audioFormatManager(); otherCount = other->getNumKnownFormats(); }).join();
    EXPECT_NE (other, &manager);
    EXPECT_EQ (otherCount, 4);
}

TEST (CreateReader, ManyThreadsOpenTheSameDamagedFileAtOnce)
{
    TempFolder temp;
    const auto file = soxTone (temp, "shared.wav", { "-b", "16" });
    ASSERT_TRUE (overwriteLittleEndian32 (file, findChunk (file, "data") + 4, 0));

    std::vector<int64_t> lengths (8, -1);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < lengths.size(); ++t)
        threads.emplace_back ([&, t]
        {
            for (int round = 0; round < 10; ++round)
                if (auto reader = createReader (file))
                    lengths[t] = reader->lengthInSamples;
        });
    for (auto& thread : threads)
        thread.join();
    for (auto length : lengths)
        EXPECT_EQ (length, 22050);
}

// A metadata chunk that the framework's readers load whole claims more than the file
// holds, or a marker or note count that its chunk can't hold: such a file is refused
// before any reader allocates what the header claims. The same chunks with honest
// sizes open.
TEST (CreateReader, MetadataChunksThatClaimMoreThanTheFileAreRefused)
{
    TempFolder folder;
    const auto sound = filler (4000, 0);

    struct Case
    {
        const char* name;
        bool opens;
        std::function<bool (const juce::File&)> write;
    };

    // The chunk stands before the sound data, or after it, where the framework's
    // reader would otherwise open the file and then allocate what the chunk claims.
    const auto wav = [&] (const char* id, uint32_t size, size_t bodySize, bool afterData = false, const char* bodyStart = "") {
        return [=, &sound] (const juce::File& file) {
            ChunkWriter w ("RIFF", 0, "WAVE");
            w.chunk ("fmt ", wavFormatBody (1, 8000, 16));
            if (afterData)
                w.chunk ("data", sound);
            auto body = filler (bodySize, 0);
            body.copyFrom (bodyStart, 0, std::strlen (bodyStart));
            w.chunk (id, size, body);
            if (! afterData)
                w.chunk ("data", sound);
            return w.writeTo (file);
        };
    };
    const auto aiff = [&] (const char* id, uint32_t size, const juce::MemoryBlock& body) {
        return [=, &sound] (const juce::File& file) {
        ChunkWriter w ("FORM", 0, "AIFF", true);
        w.chunk ("COMM", aiffCommonBody (1, 2000, 16, 8000));
        w.chunk (id, size, body);
        juce::MemoryOutputStream ssnd;
        ssnd.writeIntBigEndian (0);
        ssnd.writeIntBigEndian (0);
        ssnd.write (sound.getData(), sound.getSize());
        w.chunk ("SSND", ssnd.getMemoryBlock());
        return w.writeTo (file);
        };
    };
    const auto count = [] (uint16_t n, size_t bodySize) {
        juce::MemoryOutputStream body;
        body.writeShortBigEndian ((short) n);
        body.write (filler (bodySize - 2, 0).getData(), bodySize - 2);
        return body.getMemoryBlock();
    };

    const Case cases[] = {
        { "bext claims 1.7 GB", false, wav ("bext", 0x6800025A, 602) },
        { "smpl claims 4 GB", false, wav ("smpl", 0xFFFFFFF0, 60) },
        { "inst claims past the end", false, wav ("inst", 50000, 8) },
        { "cue  claims past the end", false, wav ("cue ", 1u << 30, 28) },
        { "bext after the sound claims 1.7 GB", false, wav ("bext", 0x6800025A, 602, true) },
        { "smpl after the sound claims 4 GB", false, wav ("smpl", 0xFFFFFFF0, 60, true) },
        { "honest bext", true, wav ("bext", 602, 602) },
        { "honest bext after the sound", true, wav ("bext", 602, 602, true) },
        { "unknown chunk claims past the end", false, wav ("junk", 1u << 30, 8) },
        { "INST in capitals claims 2.6 GB", false, wav ("INST", 0x9d9d9d9d, 8) },
        { "LIST adtl claims 4 GB", false, wav ("LIST", 0xFFFFFFF0, 4, false, "adtl") },
        { "LIST adtl after the sound claims 4 GB", false, wav ("LIST", 0xFFFFFFF0, 4, true, "adtl") },
        { "honest LIST adtl", true, wav ("LIST", 4, 4, false, "adtl") },
        { "iXML that is not UTF-8 text", false, wav ("iXML", 10, 10, false, "<B>\xca\xca\xca\xca\xca\xf8\xca") },
        { "axml that is not UTF-8 text", false, wav ("axml", 6, 6, true, "<a>\xfa\xca\xca") },
        { "honest iXML", true, wav ("iXML", 26, 26, false, "<BWFXML><A>\xc3\xa9</A></BWFXML>") },
        { "AIFF INST claims 2 GB", false, aiff ("INST", 0x7FFFFFF0, filler (20, 0)) },
        { "AIFF COMT with 65535 notes in 10 bytes", false, aiff ("COMT", 10, count (65535, 10)) },
        { "AIFF MARK with 1000 markers in 10 bytes", false, aiff ("MARK", 10, count (1000, 10)) },
        { "AIFF COMT with one note", true, aiff ("COMT", 10, count (1, 10)) },
        // Too short to hold the count, which the reader would take from the next chunk.
        { "AIFF COMT of one byte", false, aiff ("COMT", 1, filler (1, 0x45)) },
        { "AIFF MARK of no bytes", false, aiff ("MARK", 0, filler (0, 0)) },
    };

    for (const auto& c : cases)
    {
        const auto file = folder.file (juce::String (c.name).replaceCharacter (' ', '_') + (c.name[0] == 'A' ? ".aiff" : ".wav"));
        ASSERT_TRUE (c.write (file)) << c.name;
        juce::MemoryBlock before;
        ASSERT_TRUE (file.loadFileAsData (before));

        const auto reader = createReader (file);
        EXPECT_EQ (reader != nullptr, c.opens) << c.name;
        if (reader != nullptr)
        {
            EXPECT_EQ (reader->lengthInSamples, 2000) << c.name;
        }
        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        EXPECT_TRUE (after == before) << c.name;
    }
}

// A recording whose last chunk, a metadata chunk after the sound data, was cut short
// (a copy that stopped in its last bytes): it opens with every sample, the chunk taken
// to end where the file ends.
TEST (CreateReader, AMetadataChunkCutShortAtTheEndLeavesAllTheSound)
{
    TempFolder temp;

    // A LIST INFO chunk (as libsndfile writes it, after the sound data) and an AIFF
    // comment with one note.
    juce::MemoryOutputStream list;
    list.write ("LIST", 4);
    list.writeInt (4 + 8 + 24);
    list.write ("INFOICMT", 8);
    list.writeInt (24);
    list.write ("Friday set, second hour", 24);
    juce::MemoryOutputStream comment;
    comment.write ("COMT", 4);
    comment.writeIntBigEndian (2 + 8 + 24);
    comment.writeShortBigEndian (1);
    comment.writeIntBigEndian (0);
    comment.writeShortBigEndian (0);
    comment.writeShortBigEndian (24);
    comment.write ("Friday set, second hour", 24);

    struct Case { const char* name; const char* encoding; juce::MemoryBlock trailer; bool bigEndian; };
    const Case cases[] = {
        { "wav.wav", "-b", list.getMemoryBlock(), false },
        { "aiff.aiff", "-b", comment.getMemoryBlock(), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = soxTone (temp, c.name, { c.encoding, "16" });
        ASSERT_TRUE (appendBytes (file, c.trailer));
        const auto size = (uint32_t) (file.getSize() - 8);
        ASSERT_TRUE (c.bigEndian ? overwriteBigEndian32 (file, 4, size) : overwriteLittleEndian32 (file, 4, size));

        auto whole = createReader (file);
        ASSERT_NE (whole, nullptr);
        ASSERT_EQ (whole->lengthInSamples, 22050);
        const auto expected = readSamples (*whole, 20000, 2050);
        whole.reset();

        for (int cut : { 10, 1, (int) c.trailer.getSize() - 8 })
        {
            SCOPED_TRACE (cut);
            ASSERT_TRUE (setFileLength (file, (int64_t) size + 8 - cut));
            const auto before = readBytes (file);
            auto reader = createReader (file);
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ (reader->lengthInSamples, 22050);
            expectSameSamples (readSamples (*reader, 20000, 2050), expected);
            reader.reset();
            EXPECT_EQ (readBytes (file), before);
        }
    }
}

// A plain RIFF WAV above 4 GiB whose writer let the 32-bit sizes wrap round, as sox
// does: the sound data is the last chunk and runs a whole number of 4 GiB steps past
// its claimed end (a final partial frame aside). It opens with all of it; a file whose
// bytes after the claimed end show no such steps keeps the claimed length. An AIFF
// written the same way keeps its frame count. Sparse files.
TEST (CreateReader, SizesWrappedRoundFourGigabytesKeepAllTheSound)
{
    TempFolder temp;
    const auto signal = makeSignal (2, 1000, 44100.0);
    constexpr int64_t fourGiB = (int64_t) 1 << 32;
    constexpr int64_t tenSeconds = 441000 * 4;

    struct Case { const char* name; int64_t soundBytes; int64_t extraBytes; int64_t frames; };
    for (const auto& c : { Case { "4 GiB + 10 s", fourGiB + tenSeconds, 0, (fourGiB + tenSeconds) / 4 },
                           Case { "4 GiB + 10 s and half a frame", fourGiB + tenSeconds, 2, (fourGiB + tenSeconds) / 4 },
                           Case { "8 GiB + 10 s", 2 * fourGiB + tenSeconds, 0, (2 * fourGiB + tenSeconds) / 4 },
                           Case { "not whole steps past the claimed end", fourGiB + tenSeconds, 4096, 441000 } })
    {
        SCOPED_TRACE (c.name);
        const auto wav = temp.file ("wrapped.wav");
        ASSERT_TRUE (writeAudioFile (wav, signal, 44100.0, 16));
        const auto dataOffset = findChunk (wav, "data");
        const int64_t size = dataOffset + 8 + c.soundBytes + c.extraBytes;
        ASSERT_TRUE (setFileLength (wav, size));
        ASSERT_TRUE (overwriteLittleEndian32 (wav, 4, (uint32_t) (size - 8)));
        ASSERT_TRUE (overwriteLittleEndian32 (wav, dataOffset + 4, (uint32_t) c.soundBytes));

        auto reader = createReader (wav);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, c.frames);
        const auto head = readSamples (*reader, 0, 1000);
        EXPECT_NEAR (head.getSample (1, 10), signal.getSample (1, 10), 1.0e-4f);
    }

    const auto aiff = temp.file ("wrapped.aiff");
    ASSERT_TRUE (writeAudioFile (aiff, signal, 44100.0, 16));
    const auto comm = findChunk (aiff, "COMM");
    const auto ssnd = findChunk (aiff, "SSND");
    const int64_t frames = (fourGiB + tenSeconds) / 4;
    const int64_t size = ssnd + 16 + frames * 4 + 2;
    ASSERT_TRUE (setFileLength (aiff, size));
    ASSERT_TRUE (overwriteBigEndian32 (aiff, 4, (uint32_t) (size - 8)));
    ASSERT_TRUE (overwriteBigEndian32 (aiff, comm + 10, (uint32_t) frames));
    ASSERT_TRUE (overwriteBigEndian32 (aiff, ssnd + 4, (uint32_t) (8 + frames * 4)));
    auto reader = createReader (aiff);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, frames);
}

// A recorder stopped before it finished the file (both sizes 0), on a long stretch of
// digital silence: opening reads the chunk headers, never the sound data.
TEST (CreateReader, OpeningAStoppedRecordingReadsOnlyItsHeader)
{
    TempFolder temp;
    // The WAV takes its length from the file; the AIFF keeps the frame count its header
    // gives, which is smaller than what the file holds.
    struct Case { const char* name; int64_t length; };
    for (auto [name, length] : { Case { "stopped.wav", -1 }, Case { "stopped.aiff", 1000 } })
    {
        SCOPED_TRACE (name);
        const auto file = temp.file (name);
        ASSERT_TRUE (writeAudioFile (file, juce::AudioBuffer<float> (2, 1000), 44100.0, 16));
        const bool aiff = juce::String (name).endsWith ("aiff");
        ASSERT_TRUE (setFileLength (file, (int64_t) 256 << 20));
        if (aiff)
        {
            ASSERT_TRUE (overwriteBigEndian32 (file, 4, 0));
            ASSERT_TRUE (overwriteBigEndian32 (file, findChunk (file, "SSND") + 4, 0xFFFFFFFF));
        }
        else
        {
            ASSERT_TRUE (overwriteLittleEndian32 (file, 4, 0));
            ASSERT_TRUE (overwriteLittleEndian32 (file, findChunk (file, "data") + 4, 0));
            length = (file.getSize() - findChunk (file, "data") - 8) / 4;
        }

        const auto before = ProcessReads::now();
        auto reader = createReader (file);
        const auto reads = ProcessReads::now() - before;
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, length);
        EXPECT_LT (reads.calls, 40);
        EXPECT_LT (reads.bytes, 256 * 1024);
    }
}

// A FLAC file written through a pipe has no length in its header: it is decoded to count
// its samples once, and later opens take the count while the file stays as it was.
TEST (CreateReader, APipedFlacIsCountedOnceWhileItIsUnchanged)
{
    TempFolder temp;
    const auto file = temp.file ("piped.flac");
    const auto run = runTool ({ "sh", "-c", "ffmpeg -hide_banner -loglevel error -f lavfi -i anoisesrc=duration=30:sample_rate=48000 -ac 2 -f flac - > '" + file.getFullPathName() + "'" });
    ASSERT_TRUE (run.ok()) << run.output;
    ASSERT_GT (file.getSize(), 1000000);

    const auto opened = [&] (int64_t expectedLength) {
        const auto before = ProcessReads::now();
        auto reader = createReader (file);
        const auto reads = ProcessReads::now() - before;
        EXPECT_NE (reader, nullptr);
        if (reader != nullptr)
        {
            EXPECT_EQ (reader->lengthInSamples, expectedLength);
        }
        return reads.bytes;
    };

    EXPECT_GT (opened (1440000), file.getSize());
    EXPECT_LT (opened (1440000), 256 * 1024);
    EXPECT_LT (opened (1440000), 256 * 1024);

    // A new modification time or a new size is counted again.
    ASSERT_TRUE (file.setLastModificationTime (file.getLastModificationTime() + juce::RelativeTime::seconds (5)));
    EXPECT_GT (opened (1440000), file.getSize());
    ASSERT_TRUE (setFileLength (file, file.getSize() / 2));
    auto reader = createReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_LT (reader->lengthInSamples, 1440000 * 3 / 4);
    EXPECT_GT (reader->lengthInSamples, 1440000 / 4);
}

namespace
{
// ffmpeg's decoding of a file as 32-bit float samples, one vector per channel.
std::vector<std::vector<float>> decodeWithFfmpeg (const TempFolder& temp, const juce::File& file, int channels)
{
    const auto raw = temp.file (file.getFileNameWithoutExtension() + ".f32");
    const auto run = runTool ({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", file.getFullPathName(),
                                "-f", "f32le", "-c:a", "pcm_f32le", raw.getFullPathName() });
    EXPECT_TRUE (run.ok()) << run.output;
    const auto bytes = readBytes (raw);
    const auto* samples = static_cast<const float*> (bytes.getData());
    const size_t frames = bytes.getSize() / sizeof (float) / (size_t) channels;
    std::vector<std::vector<float>> decoded ((size_t) channels, std::vector<float> (frames));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            decoded[(size_t) c][i] = samples[i * (size_t) channels + (size_t) c];
    return decoded;
}

// Seconds of a stereo 44.1 kHz 16-bit WAV from sox: a sweep (say "300-3000") over a
// steady 550 Hz tone.
juce::File soxSweep (const TempFolder& temp, const char* name, const char* sweep, const char* seconds,
                     const char* rate = "44100", const char* channels = "2")
{
    const auto wav = temp.file (name);
    EXPECT_TRUE (runTool ({ "sox", "-D", "-n", "-r", rate, "-b", "16", "-c", channels, wav.getFullPathName(), "synth", seconds,
                            "sine", sweep, "sine", "550", "vol", "0.5" }).ok());
    return wav;
}

// What `cat first second > name` writes.
juce::File joinedFile (const TempFolder& temp, const char* name, const juce::File& first, const juce::File& second)
{
    const auto file = temp.file (name);
    EXPECT_TRUE (first.copyFileTo (file));
    EXPECT_TRUE (appendBytes (file, readBytes (second)));
    return file;
}

// An MPEG-1 layer I stream at 48 kHz, 384 kb/s, stereo (no encoder at hand writes
// layer I): each frame's eight lowest subbands carry random 5-bit samples at random
// scale factors, so the stream decodes to noise.
void writeLayerOneStream (const juce::File& file, int frames)
{
    juce::Random random (7);
    juce::MemoryOutputStream out;
    for (int f = 0; f < frames; ++f)
    {
        std::vector<uint8_t> frame (384, 0); // 12 * 384000 / 48000 slots of 4 bytes
        size_t bit = 0;
        const auto put = [&] (int value, int bits) {
            for (int i = bits - 1; i >= 0; --i, ++bit)
                frame[bit / 8] |= (uint8_t) (((value >> i) & 1) << (7 - bit % 8));
        };
        put (0xFFFF, 16); // sync, MPEG-1, layer I, no CRC
        put (12, 4);      // 384 kb/s
        put (1, 2);       // 48 kHz
        put (0, 10);      // no padding, stereo
        for (int band = 0; band < 32; ++band)
            put (band < 8 ? 4 : 0, 4), put (band < 8 ? 4 : 0, 4);
        for (int band = 0; band < 16; ++band)
            put (10 + random.nextInt (10), 6);
        for (int s = 0; s < 12 * 16; ++s)
            put (random.nextInt (31), 5);
        out.write (frame.data(), frame.size());
    }
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
}
} // namespace

// MP3 files from lame (constant and variable bit rate, behind an ID3 tag), from ffmpeg
// and from the program's own export open with ffmpeg's length, and every sample is
// ffmpeg's (the two decoders differ only in rounding, well below the step between neighbouring samples): the encoder's delay and padding
// are not part of the recording. So do layer II files (ffmpeg's two MP2 encoders into
// a .mp3 name, MPEG-1 and the MPEG-2 rates) and layer I: ffmpeg decodes every sample of
// their frames, there being no delay to leave out.
TEST (CreateReader, Mp3OpensWithTheSamplesFfmpegDecodes)
{
    TempFolder temp;
    const auto wav = temp.file ("source.wav");
    ASSERT_TRUE (runTool ({ "sox", "-D", "-n", "-r", "44100", "-b", "16", "-c", "2", wav.getFullPathName(), "synth", "5",
                            "sine", "300-3000", "sine", "550", "vol", "0.5" }).ok());
    const auto mono = temp.file ("mono.wav");
    ASSERT_TRUE (runTool ({ "sox", "-D", "-n", "-r", "48000", "-b", "16", "-c", "1", mono.getFullPathName(), "synth", "3.3",
                            "sine", "200-2000", "vol", "0.5" }).ok());

    struct Case { const char* name; std::function<juce::File()> make; int channels; };
    const auto tool = [&] (const char* name, juce::StringArray command) {
        const auto mp3 = temp.file (name);
        command.add (mp3.getFullPathName());
        const auto run = runTool (command);
        EXPECT_TRUE (run.ok()) << run.output;
        return mp3;
    };
    const Case cases[] = {
        { "lame 192 kb/s", [&] { return tool ("cbr.mp3", { "lame", "--quiet", "-b", "192", wav.getFullPathName() }); }, 2 },
        { "lame variable", [&] { return tool ("vbr.mp3", { "lame", "--quiet", "-V", "2", wav.getFullPathName() }); }, 2 },
        { "lame mono 48 kHz behind an ID3 tag", [&] { return tool ("tagged.mp3", { "lame", "--quiet", "-b", "128", "--tt", "Friday set", "--id3v2-only", mono.getFullPathName() }); }, 1 },
        { "ffmpeg", [&] { return tool ("ffmpeg.mp3", { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav.getFullPathName(), "-c:a", "libmp3lame", "-b:a", "160k" }); }, 2 },
        { "the program's export", [&] {
              const auto mp3 = temp.file ("export.mp3");
              const auto analysis = analysisOf (wav);
              EXPECT_EQ (exportLeveled (analysis, *planWithRide (analysis, [] (int) { return 0.5f; }), mp3, {}, 4), "");
              return mp3; }, 2 },
        { "layer II stereo 44.1 kHz", [&] { return tool ("l2.mp3", { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav.getFullPathName(), "-c:a", "mp2", "-f", "mp2" }); }, 2 },
        { "layer II mono 32 kHz", [&] { return tool ("l2m32.mp3", { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav.getFullPathName(), "-ac", "1", "-ar", "32000", "-c:a", "mp2", "-f", "mp2" }); }, 1 },
        { "lame with checksums", [&] { return tool ("crc.mp3", { "lame", "--quiet", "-p", "-b", "192", wav.getFullPathName() }); }, 2 },
        { "layer II stereo 48 kHz, twolame with checksums", [&] { return tool ("l248.mp3", { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav.getFullPathName(), "-ar", "48000", "-c:a", "libtwolame", "-b:a", "256k", "-error_protection", "1", "-f", "mp2" }); }, 2 },
        { "layer II mono 48 kHz", [&] { return tool ("l2m48.mp3", { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", mono.getFullPathName(), "-c:a", "mp2", "-b:a", "192k", "-f", "mp2" }); }, 1 },
        { "MPEG-2 layer II mono 22.05 kHz", [&] { return tool ("l2m22.mp3", { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav.getFullPathName(), "-ac", "1", "-ar", "22050", "-c:a", "mp2", "-f", "mp2" }); }, 1 },
        { "MPEG-2 layer II stereo 24 kHz", [&] { return tool ("l224.mp3", { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav.getFullPathName(), "-ar", "24000", "-c:a", "mp2", "-f", "mp2" }); }, 2 },
        { "layer I", [&] { const auto mp3 = temp.file ("l1.mp3"); writeLayerOneStream (mp3, 300); return mp3; }, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto mp3 = c.make();
        const auto expected = decodeWithFfmpeg (temp, mp3, c.channels);
        auto reader = createReader (mp3);
        ASSERT_NE (reader, nullptr);
        ASSERT_EQ (reader->lengthInSamples, (int64_t) expected[0].size());
        const int n = (int) reader->lengthInSamples;
        // Read in pieces from the start, then again after jumps back and forth: a jump
        // lands on the same samples.
        juce::AudioBuffer<float> got (c.channels, n);
        for (int start : { 0, 100000, 50000, 1000, 3 })
            for (int at = start; at < n; at += 30000)
                ASSERT_TRUE (reader->read (&got, at, std::min (30000, n - at), at, true, c.channels > 1));
        // The framework's decoder rounds the file's last frame a little differently.
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR (got.getSample (ch, i), expected[(size_t) ch][(size_t) i], i < n - 1152 ? 1.0e-3f : 1.0e-2f)
                    << "channel " << ch << " sample " << i;
    }
}

// An MP3 cut short opens at the frames it holds, and reads to its end as ffmpeg
// decodes those frames.
TEST (CreateReader, AnMp3CutShortOpensAtTheFramesItHolds)
{
    TempFolder temp;
    const auto wav = temp.file ("source.wav");
    ASSERT_TRUE (runTool ({ "sox", "-D", "-n", "-r", "44100", "-b", "16", "-c", "2", wav.getFullPathName(), "synth", "20",
                            "sine", "300-3000", "sine", "550", "vol", "0.5" }).ok());
    const juce::StringArray encoders[] = {
        { "lame", "--quiet", "-b", "192", wav.getFullPathName() },
        { "lame", "--quiet", "-V", "2", wav.getFullPathName() },
        { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav.getFullPathName(), "-c:a", "mp2", "-f", "mp2" },
    };
    for (auto command : encoders)
    {
        SCOPED_TRACE (command.joinIntoString (" "));
        const auto mp3 = temp.file ("cut.mp3");
        command.add (mp3.getFullPathName());
        ASSERT_TRUE (runTool (command).ok());
        ASSERT_TRUE (setFileLength (mp3, mp3.getSize() / 2 + 123));
        const auto expected = decodeWithFfmpeg (temp, mp3, 2);

        auto reader = createReader (mp3);
        ASSERT_NE (reader, nullptr);
        EXPECT_LT (reader->lengthInSamples, 882000 * 3 / 4);
        EXPECT_GT (reader->lengthInSamples, 882000 / 4);
        EXPECT_LE (std::abs (reader->lengthInSamples - (int64_t) expected[0].size()), 1152);
        const int n = (int) std::min<int64_t> (reader->lengthInSamples, (int64_t) expected[0].size());
        juce::AudioBuffer<float> got (2, (int) reader->lengthInSamples);
        ASSERT_TRUE (reader->read (&got, 0, got.getNumSamples(), 0, true, true));
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (got.getSample (0, i), expected[0][(size_t) i], 1.0e-3f) << i;
    }
}

// A free-format stream (lame --freeformat: no bit rate in the frame headers, the frame
// length found from the next frame) opens with the sound's length and samples. ffmpeg
// can't decode free format; the reference is ffmpeg's decoding of lame's constant-rate
// stream at the same rate (the same sound data in frames that give their rate), and
// above the highest such rate lame's own decoder. Cut short, it opens at the frames it
// holds.
TEST (CreateReader, AFreeFormatMp3OpensWithTheSoundsSamples)
{
    TempFolder temp;
    const auto wav = temp.file ("source.wav");
    ASSERT_TRUE (runTool ({ "sox", "-D", "-n", "-r", "44100", "-b", "16", "-c", "2", wav.getFullPathName(), "synth", "5",
                            "sine", "300-3000", "sine", "550", "vol", "0.5" }).ok());
    const auto low = temp.file ("low.wav");
    ASSERT_TRUE (runTool ({ "sox", "-D", wav.getFullPathName(), "-r", "22050", "-c", "1", low.getFullPathName() }).ok());

    struct Case { const char* bitrate; juce::File source; int64_t length; int channels; bool hasConstantRateTwin; };
    for (const auto& c : { Case { "320", wav, 220500, 2, true }, Case { "96", low, 110250, 1, true },
                           Case { "640", wav, 220500, 2, false } })
    {
        SCOPED_TRACE (c.bitrate);
        const auto mp3 = temp.file ("free.mp3");
        ASSERT_TRUE (runTool ({ "lame", "--quiet", "--freeformat", "-b", c.bitrate, c.source.getFullPathName(), mp3.getFullPathName() }).ok());
        ASSERT_EQ (readBytes (mp3)[2] >> 4, 0) << "not a free-format stream";
        juce::AudioBuffer<float> want (c.channels, (int) c.length);
        if (c.hasConstantRateTwin)
        {
            const auto twin = makeWithTool (temp, "twin.mp3", { "lame", "--quiet", "-b", c.bitrate, c.source.getFullPathName() });
            const auto decoded = decodeWithFfmpeg (temp, twin, c.channels);
            ASSERT_EQ ((int64_t) decoded[0].size(), c.length);
            for (int ch = 0; ch < c.channels; ++ch)
                want.copyFrom (ch, 0, decoded[(size_t) ch].data(), (int) c.length);
        }
        else
        {
            const auto decoded = makeWithTool (temp, "free.dec.wav", { "lame", "--quiet", "--decode", mp3.getFullPathName() });
            auto lameDecode = createReader (decoded);
            ASSERT_NE (lameDecode, nullptr);
            ASSERT_EQ (lameDecode->lengthInSamples, c.length);
            want = readSamples (*lameDecode, 0, (int) c.length);
        }

        auto reader = createReader (mp3);
        ASSERT_NE (reader, nullptr);
        ASSERT_EQ (reader->lengthInSamples, c.length);
        ASSERT_EQ ((int) reader->numChannels, c.channels);
        const auto got = readSamples (*reader, 0, (int) c.length);
        // lame's decoder rounds to 16 bits; ffmpeg rounds the last frame a little
        // differently.
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < (int) c.length; ++i)
                ASSERT_NEAR (got.getSample (ch, i), want.getSample (ch, i),
                             ! c.hasConstantRateTwin ? 2.0e-4f : i < c.length - 1152 ? 1.0e-3f : 1.0e-2f)
                    << "channel " << ch << " sample " << i;

        ASSERT_TRUE (setFileLength (mp3, mp3.getSize() / 2 + 77));
        auto cut = createReader (mp3);
        ASSERT_NE (cut, nullptr);
        EXPECT_NEAR ((double) cut->lengthInSamples, c.length / 2.0, 2 * 1152.0);
        const auto start = readSamples (*cut, 0, 10000);
        for (int i = 0; i < 10000; ++i)
            ASSERT_EQ (start.getSample (0, i), got.getSample (0, i)) << i;
    }
}

// Tags and junk that tools leave before the stream: a second ID3 tag (with a cover),
// an ID3v2.4 tag with a footer, zero bytes after a tag, an APE tag, a stretch of
// unrelated bytes. The stream opens behind them with the samples of the same stream
// without them: its information frame is found and its delay left out.
TEST (CreateReader, AnMp3OpensBehindTagsAndJunkBeforeItsStream)
{
    TempFolder temp;
    const auto wav = temp.file ("source.wav");
    ASSERT_TRUE (runTool ({ "sox", "-D", "-n", "-r", "44100", "-b", "16", "-c", "2", wav.getFullPathName(), "synth", "3",
                            "sine", "300-3000", "vol", "0.5" }).ok());
    const auto clean = makeWithTool (temp, "clean.mp3", { "lame", "--quiet", "-b", "192", wav.getFullPathName() });
    auto reference = createReader (clean);
    ASSERT_NE (reference, nullptr);
    const int n = (int) reference->lengthInSamples;
    ASSERT_EQ (n, 132300);
    const auto expected = readSamples (*reference, 0, n);

    const auto id3 = [] (int version, int flags, size_t size, uint8_t fill) {
        juce::MemoryBlock tag (10 + size, false);
        tag.fillWith (fill);
        auto* h = static_cast<uint8_t*> (tag.getData());
        std::memcpy (h, "ID3", 3);
        h[3] = (uint8_t) version, h[4] = 0, h[5] = (uint8_t) flags;
        for (int i = 0; i < 4; ++i)
            h[6 + i] = (uint8_t) ((size >> (21 - 7 * i)) & 0x7F);
        return tag;
    };
    const auto bytes = [] (size_t size, uint8_t fill) { juce::MemoryBlock b (size, false); b.fillWith (fill); return b; };
    juce::MemoryBlock noise (300000, false);
    juce::Random random (11);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    const auto tagged = id3 (4, 0x10, 4000, 0);
    juce::MemoryBlock footer (tagged);
    footer.append ("3DI\x04\x00\x10", 6);
    footer.append (static_cast<const char*> (tagged.getData()) + 6, 4);
    juce::MemoryBlock ape ("APETAGEX", 8);
    for (uint32_t field : { 2000u, 1032u, 1u, 0xA0000000u })
        ape.append (&field, 4); // little-endian fields: version, size, items, flags
    ape.append (bytes (8, 0).getData(), 8);
    ape.append (bytes (1000, 'x').getData(), 1000);

    struct Case { const char* name; std::vector<juce::MemoryBlock> before; };
    const Case cases[] = {
        { "two ID3 tags", { id3 (3, 0, 2000, 0), id3 (3, 0, 90000, 0x55) } },
        { "ID3v2.4 tag with a footer", { footer } },
        { "zero bytes after an ID3 tag", { id3 (3, 0, 500, 0), bytes (100000, 0) } },
        { "APE tag", { ape } },
        { "unrelated bytes", { noise } },
    };
    const auto stream = readBytes (clean);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryOutputStream out;
        for (const auto& block : c.before)
            out.write (block.getData(), block.getSize());
        out.write (stream.getData(), stream.getSize());
        const auto file = temp.file ("junk.mp3");
        ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));

        auto reader = createReader (file);
        ASSERT_NE (reader, nullptr);
        ASSERT_EQ (reader->lengthInSamples, n);
        juce::AudioBuffer<float> got (2, n);
        for (int start : { 0, 90000, 4000 })
            for (int at = start; at < n; at += 20000)
                ASSERT_TRUE (reader->read (&got, at, std::min (20000, n - at), at, true, true));
        expectSameSamples (got, expected);
    }
}

// Reading a recording takes its sample frames in large reads: an hour read in pieces
// as the analysis and the export read it costs hundreds of system calls, not the
// hundreds of thousands of the framework's 5.7 KB reads. Shown on a minute of 24-bit
// stereo WAV and AIFF.
TEST (CreateReader, SampleFramesAreReadInLargePieces)
{
    TempFolder temp;
    const auto signal = makeSignal (2, 44100 * 60, 44100.0);
    for (const char* name : { "minute.wav", "minute.aiff" })
    {
        SCOPED_TRACE (name);
        const auto file = temp.file (name);
        ASSERT_TRUE (writeAudioFile (file, signal, 44100.0, 24));
        auto reader = createReader (file);
        ASSERT_NE (reader, nullptr);

        juce::AudioBuffer<float> piece (2, 65536);
        const auto before = ProcessReads::now();
        for (int64_t at = 0; at < reader->lengthInSamples; at += piece.getNumSamples())
            ASSERT_TRUE (reader->read (&piece, 0, piece.getNumSamples(), at, true, true));
        const auto reads = ProcessReads::now() - before;
        EXPECT_LT (reads.calls, 100);
        EXPECT_NEAR (piece.getSample (1, 10), signal.getSample (1, 2621440 + 10), 1.0e-6f);
    }
}

// Reads that start anywhere (within the first frames, on and around frame boundaries,
// deep in the stream, near its end), taken in an order that jumps back and forth, give
// exactly the samples of a read straight through (an MPEG-2 stream within the rounding
// of its last bit), and ffmpeg's: an MP3 behind an ID3 tag with an
// ID3v1 tag at its end, one with a variable bit rate whose small frames draw on many
// frames before them for their data, one behind unrelated bytes (compared with ffmpeg's
// decoding of the stream alone, which ffmpeg doesn't find behind them), one without an
// information frame (opened again, when its length is known and its frames are not yet
// indexed), one cut short, a layer II file, a free-format one (which ffmpeg can't
// decode), and a mono one, whose samples round by where in the decoder's synthesis a
// jump starts.
TEST (CreateReader, Mp3ReadsStartingAnywhereGiveFfmpegsSamples)
{
    TempFolder temp;
    const auto wav = temp.file ("source.wav");
    ASSERT_TRUE (runTool ({ "sox", "-D", "-n", "-r", "44100", "-b", "16", "-c", "2", wav.getFullPathName(), "synth", "30",
                            "sine", "300-3000", "sine", "550-4000", "vol", "0.5" }).ok());
    const auto lame = [&] (const char* name, const juce::StringArray& options) {
        juce::StringArray args { "lame", "--quiet" };
        args.addArray (options);
        args.add (wav.getFullPathName());
        return makeWithTool (temp, name, args);
    };
    const auto ffmpeg = [&] (const char* name, const juce::StringArray& options) {
        juce::StringArray args { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav.getFullPathName() };
        args.addArray (options);
        return makeWithTool (temp, name, args);
    };
    const auto clean = lame ("clean.mp3", { "-b", "160" });
    const auto behindNoise = [&] {
        juce::MemoryBlock bytes (200000, false);
        juce::Random (5).fillBitsRandomly (bytes.getData(), bytes.getSize());
        const auto stream = readBytes (clean);
        bytes.append (stream.getData(), stream.getSize());
        const auto file = temp.file ("noise.mp3");
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    };
    const auto cutShort = [&] {
        const auto file = lame ("cut.mp3", { "-V", "4" });
        EXPECT_TRUE (setFileLength (file, file.getSize() * 2 / 3 + 17));
        return file;
    };

    // A file cut short ends within a frame of where ffmpeg's decoding of it ends.
    struct Case { const char* name; std::function<juce::File()> make; juce::File reference; int opens; bool cut; bool ffmpegDecodes = true; int channels = 2; bool exact = true; };
    const Case cases[] = {
        { "lame 192 kb/s between ID3 tags", [&] { return lame ("tagged.mp3", { "-b", "192", "--tt", "Friday set", "--add-id3v2", "--pad-id3v2-size", "3000" }); }, {}, 1, false },
        { "lame variable", [&] { return lame ("vbr.mp3", { "-V", "2" }); }, {}, 1, false },
        { "lame variable, MPEG-2 at 22.05 kHz", [&] { return lame ("vbr22.mp3", { "--resample", "22.05", "-V", "7" }); }, {}, 1, false, true, 2, false },
        { "behind unrelated bytes", behindNoise, clean, 1, false },
        { "ffmpeg without an information frame", [&] { return ffmpeg ("noinfo.mp3", { "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0" }); }, {}, 2, false },
        { "cut short", cutShort, {}, 2, true },
        { "layer II", [&] { return ffmpeg ("l2.mp3", { "-c:a", "mp2", "-f", "mp2" }); }, {}, 1, false },
        { "free format", [&] { return lame ("free.mp3", { "--freeformat", "-b", "96" }); }, {}, 1, false, false },
        { "mono", [&] { return lame ("mono.mp3", { "-m", "m", "-b", "96" }); }, {}, 1, false, true, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto mp3 = c.make();
        auto straight = createReader (mp3);
        ASSERT_NE (straight, nullptr);
        const auto whole = readSamples (*straight, 0, (int) straight->lengthInSamples);
        const auto expected = c.ffmpegDecodes ? decodeWithFfmpeg (temp, c.reference == juce::File() ? mp3 : c.reference, c.channels)
                                              : std::vector<std::vector<float>> (1, std::vector<float> ((size_t) whole.getNumSamples()));
        for (int open = 0; open < c.opens; ++open)
        {
            SCOPED_TRACE (open == 0 ? "first open" : "opened again");
            auto reader = createReader (mp3);
            ASSERT_NE (reader, nullptr);
            auto n = (int64_t) expected[0].size();
            ASSERT_GT (n, 44100 * 13);
            if (c.cut)
            {
                ASSERT_LE (std::abs ((int64_t) reader->lengthInSamples - n), 1152);
                n = std::min<int64_t> (n, reader->lengthInSamples);
            }
            else
                ASSERT_EQ (reader->lengthInSamples, n);
            for (int64_t start : { n / 2, (int64_t) 0, (int64_t) 1153, (int64_t) 44100 * 12 + 7, (int64_t) 1, n - 1500,
                                   (int64_t) 529, (int64_t) 576 * 17, (int64_t) 576 * 17 - 1, (int64_t) 1105, n / 2, n - 1,
                                   (int64_t) 2000, (int64_t) 44100 * 3, n - 44100 * 2 + 99, n - 44100 * 5 + 3 })
            {
                SCOPED_TRACE (start);
                const int count = (int) std::min<int64_t> (4000, n - start);
                const auto got = readSamples (*reader, start, count);
                for (int ch = 0; ch < c.channels; ++ch)
                    for (int i = 0; i < count; ++i)
                    {
                        ASSERT_NEAR (got.getSample (ch, i), whole.getSample (ch, (int) start + i), c.exact ? 0.0f : 2.0e-6f)
                            << "channel " << ch << " sample " << start + i;
                        if (c.ffmpegDecodes)
                        {
                            ASSERT_NEAR (got.getSample (ch, i), expected[(size_t) ch][(size_t) (start + i)],
                                         start + i < n - 1152 ? 1.0e-3f : 1.0e-2f)
                                << "channel " << ch << " sample " << start + i;
                        }
                    }
            }
        }
    }
}

// Files whose header counts don't fit the sound they hold open with all of it, as
// ffmpeg decodes it: two lame-made MP3s joined end to end as the parts of a recorded set
// are (the first part's information frame counts only its own frames), the same with
// each part's ID3 tags between them, a layer III part then a layer II part of one rate,
// MP3s whose information frame counts 1 frame, half the frames or 0x7fffffff, both of
// whose counts were halved, or whose frame count was raised by a tenth, a FLAC whose
// header total was halved and an AIFF whose frame count was. Where the count doesn't
// match the stream, only the encoder's delay is left out of it. Reads that jump into the
// sound beyond the header's count give the samples of a read from the start, and
// ffmpeg's. The files as their tools wrote them open without being read through. MP3
// parts of other sample rates or channel counts joined are refused as such.
TEST (CreateReader, HeaderCountsThatDontFitOpenWithAllOfTheSoundAndChangingFormatsAreRefused)
{
    TempFolder temp;
    const auto tone = [&] (const char* name, const char* sweep, const char* seconds, const char* rate = "44100",
                           const char* channels = "2") { return soxSweep (temp, name, sweep, seconds, rate, channels); };
    const auto partOne = tone ("one.wav", "300-3000", "30");
    const auto partTwo = tone ("two.wav", "3000-300", "30");
    const auto minute = tone ("minute.wav", "200-4000", "60");
    const auto lame = [&] (const juce::File& wav, const char* name, const juce::StringArray& options) {
        juce::StringArray args { "lame", "--quiet" };
        args.addArray (options);
        args.add (wav.getFullPathName());
        return makeWithTool (temp, name, args);
    };
    const auto join = [&] (const char* name, const juce::File& first, const juce::File& second) {
        return joinedFile (temp, name, first, second);
    };
    const auto setInfoFrameCount = [] (const juce::File& mp3, uint32_t frames) {
        const auto bytes = readBytes (mp3);
        const auto* b = static_cast<const char*> (bytes.getData());
        for (int i = 0; i + 4 <= 200; ++i)
            if (std::memcmp (b + i, "Xing", 4) == 0 || std::memcmp (b + i, "Info", 4) == 0)
                return overwriteBigEndian32 (mp3, i + 8, frames);
        return false;
    };
    // The information frame's frame count and byte count (lame writes both) scaled, its
    // encoder's checksum left as it was.
    const auto scaleInfoFrameCounts = [] (const juce::File& mp3, double frames, double bytes) {
        const auto data = readBytes (mp3);
        const auto* b = static_cast<const uint8_t*> (data.getData());
        for (int i = 0; i + 16 <= 200; ++i)
            if (std::memcmp (b + i, "Xing", 4) == 0 || std::memcmp (b + i, "Info", 4) == 0)
                return (b[i + 7] & 3) == 3
                       && overwriteBigEndian32 (mp3, i + 8, (uint32_t) (juce::ByteOrder::bigEndianInt (b + i + 8) * frames))
                       && overwriteBigEndian32 (mp3, i + 12, (uint32_t) (juce::ByteOrder::bigEndianInt (b + i + 12) * bytes));
        return false;
    };
    const auto countingOneFrame = [&] (const char* intact, const char* name) {
        const auto counting1 = temp.file (name);
        EXPECT_TRUE (temp.file (intact).copyFileTo (counting1));
        EXPECT_TRUE (setInfoFrameCount (counting1, 1));
        return counting1;
    };
    const auto layerTwo = [&] (const juce::File& wav, const char* name) {
        return makeWithTool (temp, name, { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav.getFullPathName(),
                                           "-c:a", "mp2", "-b:a", "256k", "-f", "mp2" });
    };

    struct Case
    {
        const char* name;
        std::function<juce::File()> intact;                   // a file as its tool wrote it
        std::function<juce::File (const juce::File&)> damage; // from it, the file whose count is too small
        std::function<juce::File()> reference;                // what ffmpeg decodes for it, when not that file
        int64_t counted;                                       // the samples that the header's count covers
    };
    const Case cases[] = {
        { "two lame MP3s joined", [&] { return lame (partOne, "one.mp3", { "-b", "192" }); },
          [&] (const juce::File& one) { return join ("joined.mp3", one, lame (partTwo, "two.mp3", { "-b", "192" })); },
          {}, 1323000 },
        // ffmpeg loses frames where tags lie between the parts: its reference is the same
        // parts joined without their tags.
        { "two lame MP3s joined with their tags",
          [&] { return lame (partOne, "tagged-one.mp3", { "-b", "256", "--tt", "Part one", "--add-id3v2" }); },
          [&] (const juce::File& one) {
              return join ("tagged-joined.mp3", one, lame (partTwo, "tagged-two.mp3", { "-b", "256", "--tt", "Part two", "--add-id3v2" })); },
          [&] { return join ("untagged-joined.mp3", lame (partOne, "plain-one.mp3", { "-b", "256" }),
                             lame (partTwo, "plain-two.mp3", { "-b", "256" })); },
          1323000 },
        { "information frame counting 1 frame", [&] { return lame (minute, "one-frame.mp3", { "-b", "192" }); },
          [&] (const juce::File& mp3) { EXPECT_TRUE (setInfoFrameCount (mp3, 1)); return mp3; }, {}, 0 },
        // ffmpeg drops samples where a count smaller than the stream ends, in the middle
        // of the sound: its reference is the same file counting 1 frame, whose end lies
        // before the first sample.
        { "constant rate, information frame counting half the frames", [&] { return lame (minute, "half-count.mp3", { "-b", "128" }); },
          [&] (const juce::File& mp3) { EXPECT_TRUE (setInfoFrameCount (mp3, 1148)); return mp3; },
          [&] { return countingOneFrame ("half-count.mp3", "half-count-as-1.mp3"); }, 1148 * 1152 - 1105 },
        { "variable rate, information frame counting 0x7fffffff frames", [&] { return lame (minute, "huge-count.mp3", { "-V", "2" }); },
          [&] (const juce::File& mp3) { EXPECT_TRUE (setInfoFrameCount (mp3, 0x7fffffff)); return mp3; }, {}, 0 },
        // Both counts halved: the end they give lies inside the stream, not on a frame.
        { "constant rate, both counts halved", [&] { return lame (minute, "both-halved.mp3", { "-b", "320" }); },
          [&] (const juce::File& mp3) { EXPECT_TRUE (scaleInfoFrameCounts (mp3, 0.5, 0.5)); return mp3; },
          [&] { return countingOneFrame ("both-halved.mp3", "both-halved-as-1.mp3"); }, 1148 * 1152 - 1105 },
        { "variable rate, both counts halved", [&] { return lame (minute, "vbr-both-halved.mp3", { "-V", "2" }); },
          [&] (const juce::File& mp3) { EXPECT_TRUE (scaleInfoFrameCounts (mp3, 0.5, 0.5)); return mp3; },
          [&] { return countingOneFrame ("vbr-both-halved.mp3", "vbr-both-halved-as-1.mp3"); }, 1148 * 1152 - 1105 },
        // More frames than the file holds, yet as many as its bytes could.
        { "variable rate, frame count 10 % too large", [&] { return lame (minute, "vbr-count-large.mp3", { "-V", "2" }); },
          [&] (const juce::File& mp3) { EXPECT_TRUE (scaleInfoFrameCounts (mp3, 1.1, 1.0)); return mp3; }, {}, 0 },
        // Layers II and III of one rate and channel count: each frame decodes by its own.
        { "layer III part then layer II part", [&] { return lame (partOne, "layer3.mp3", { "-b", "256" }); },
          [&] (const juce::File& three) { return join ("layers.mp3", three, layerTwo (partTwo, "layer2.mp3")); }, {}, 1323000 },
        { "FLAC total halved", [&] { return makeWithTool (temp, "halved.flac", { "flac", "--silent", "-f", minute.getFullPathName(), "-o" }); },
          [&] (const juce::File& flac) { EXPECT_TRUE (setFlacDeclaredLength (flac, 1323000)); return flac; }, {}, 1323000 },
        { "AIFF frame count halved", [&] { return makeWithTool (temp, "halved.aiff", { "sox", minute.getFullPathName() }); },
          [&] (const juce::File& aiff) { EXPECT_TRUE (overwriteBigEndian32 (aiff, findChunk (aiff, "COMM") + 10, 1323000)); return aiff; },
          {}, 1323000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto intact = c.intact();
        {
            const auto before = ProcessReads::now();
            auto reader = createReader (intact);
            const auto reads = ProcessReads::now() - before;
            ASSERT_NE (reader, nullptr);
            EXPECT_LT (reads.bytes, intact.getSize());
        }
        const auto file = c.damage (intact);
        const auto expected = decodeWithFfmpeg (temp, c.reference ? c.reference() : file, 2);
        const auto n = (int64_t) expected[0].size();
        ASSERT_GT (n, 44100 * 59);

        auto straight = createReader (file);
        ASSERT_NE (straight, nullptr);
        ASSERT_EQ (straight->lengthInSamples, n);
        // ffmpeg rounds the file's last frame a little differently; where tags lie between
        // the parts, the two decoders differ in the encoder's padding that ends the first.
        const auto whole = readSamples (*straight, 0, (int) n);
        const auto near = [&] (int64_t i) { return i >= n - 1152 || (i >= c.counted && i < c.counted + 2304) ? 1.0e-2f : 1.0e-3f; };
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < (int) n; ++i)
                ASSERT_NEAR (whole.getSample (ch, i), expected[(size_t) ch][(size_t) i], near (i)) << "channel " << ch << " sample " << i;

        // Opened again (the count is kept): jumps back and forth, most beyond the count.
        auto reader = createReader (file);
        ASSERT_NE (reader, nullptr);
        ASSERT_EQ (reader->lengthInSamples, n);
        for (int64_t place : { n * 3 / 4, c.counted + 1000, n / 2 + 4321, c.counted - 1500, n - 4000, (int64_t) 3000, n * 3 / 4 + 1 })
        {
            const auto start = std::clamp<int64_t> (place, 0, n - 4000);
            SCOPED_TRACE (start);
            const auto got = readSamples (*reader, start, 4000);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 4000; ++i)
                    ASSERT_EQ (got.getSample (ch, i), whole.getSample (ch, (int) start + i)) << "channel " << ch << " sample " << start + i;
        }
    }

    // Parts of other formats joined (lame's, with and without their information frames),
    // or parts that the decoder can't read across: refused at opening, and again when
    // opened anew.
    const auto stereo = tone ("stereo.wav", "300-3000", "20");
    const auto at48k = tone ("48k.wav", "3000-300", "20", "48000");
    const auto mono = tone ("mono.wav", "200-2000", "20", "44100", "1");
    const auto stereoPart = lame (stereo, "stereo.mp3", { "-b", "320" });
    const auto monoPart = lame (mono, "mono.mp3", { "-b", "320" });
    struct Refused
    {
        const char* name;
        std::function<juce::File()> make;
        ReaderRefusal why;
    };
    const Refused refused[] = {
        { "44.1 kHz part then 48 kHz part",
          [&] { return join ("rates.mp3", stereoPart, lame (at48k, "48k.mp3", { "-b", "320" })); }, ReaderRefusal::formatChangesPartWay },
        { "44.1 kHz part then 48 kHz part, no information frames",
          [&] { return join ("rates-t.mp3", lame (stereo, "44k-t.mp3", { "-t", "-b", "320" }), lame (at48k, "48k-t.mp3", { "-t", "-b", "320" })); },
          ReaderRefusal::formatChangesPartWay },
        { "mono part then stereo part", [&] { return join ("mono-stereo.mp3", monoPart, stereoPart); }, ReaderRefusal::formatChangesPartWay },
        { "stereo part then mono part", [&] { return join ("stereo-mono.mp3", stereoPart, monoPart); }, ReaderRefusal::formatChangesPartWay },
        // More than the decoder crosses: not opened at the part before it.
        { "parts with 4 KiB of zeros between them",
          [&] {
              const auto file = temp.file ("zero-gap.mp3");
              EXPECT_TRUE (stereoPart.copyFileTo (file));
              EXPECT_TRUE (appendBytes (file, juce::MemoryBlock (4096, true)));
              EXPECT_TRUE (appendBytes (file, readBytes (stereoPart)));
              return file; },
          ReaderRefusal::damagedPartWay },
    };
    for (const auto& r : refused)
    {
        SCOPED_TRACE (r.name);
        const auto file = r.make();
        for (int open = 0; open < 2; ++open)
        {
            auto why = ReaderRefusal::unreadable;
            const auto reader = createReader (file, &why);
            EXPECT_FALSE (reader != nullptr) << "opened at " << reader->lengthInSamples << " samples, " << reader->sampleRate
                                             << " Hz, " << reader->numChannels << " channels";
            EXPECT_EQ (why, r.why);
        }
    }
}

// FLAC files joined end to end (cat) are refused at opening, and the refusal says why:
// parts of other lengths either way round, of equal length (which agree with the first
// part's header and with the frames at the file's end), parts without a seek table (as
// ffmpeg writes them), and a first part cut short before the join, whose seek table
// points past its end. Opened again, the kept answer is the same. One stream followed by
// an ID3v1 tag and junk that holds the bytes "fLaC" is no joined file: it opens whole.
TEST (CreateReader, FlacFilesJoinedEndToEndAreRefusedAsSuch)
{
    TempFolder temp;
    const auto tone = [&] (const char* name, const char* sweep, const char* seconds) { return soxSweep (temp, name, sweep, seconds); };
    const auto flacTool = [&] (const juce::File& wav, const char* name) {
        return makeWithTool (temp, name, { "flac", "--silent", "-f", wav.getFullPathName(), "-o" });
    };
    const auto ffmpeg = [&] (const juce::File& wav, const char* name) {
        return makeWithTool (temp, name, { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav.getFullPathName() });
    };
    const auto join = [&] (const char* name, const juce::File& first, const juce::File& second) {
        return joinedFile (temp, name, first, second);
    };

    const auto fortyWav = tone ("forty.wav", "300-3000", "40");
    const auto thirtyWav = tone ("thirty.wav", "3000-300", "30");
    const auto otherThirtyWav = tone ("other-thirty.wav", "200-4000", "30");
    const auto forty = flacTool (fortyWav, "forty.flac");
    const auto thirty = flacTool (thirtyWav, "thirty.flac");
    const auto otherThirty = flacTool (otherThirtyWav, "other-thirty.flac");
    const auto cutForty = temp.file ("cut-forty.flac");
    EXPECT_TRUE (forty.copyFileTo (cutForty));
    EXPECT_TRUE (setFileLength (cutForty, forty.getSize() * 6 / 10));

    struct Case
    {
        const char* name;
        juce::File file;
    };
    const Case cases[] = {
        { "40 s then 30 s", join ("40-30.flac", forty, thirty) },
        { "30 s then 40 s", join ("30-40.flac", thirty, forty) },
        { "30 s then 30 s", join ("30-30.flac", thirty, otherThirty) },
        { "30 s then 30 s from ffmpeg", join ("ffmpeg-30-30.flac", ffmpeg (thirtyWav, "ffmpeg-thirty.flac"),
                                              ffmpeg (otherThirtyWav, "ffmpeg-other-thirty.flac")) },
        { "40 s cut short, then 30 s", join ("cut-40-30.flac", cutForty, thirty) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (int open = 0; open < 2; ++open)
        {
            auto why = ReaderRefusal::unreadable;
            const auto reader = createReader (c.file, &why);
            EXPECT_EQ (reader != nullptr ? reader->lengthInSamples : -1, -1) << "-1: refused";
            EXPECT_EQ (why, ReaderRefusal::joinedFlacStreams);
        }
    }

    const auto tagged = temp.file ("tagged.flac");
    EXPECT_TRUE (thirty.copyFileTo (tagged));
    juce::MemoryOutputStream tail;
    tail << "fLaC";
    tail.writeRepeatedByte (0x22, 60);
    tail << "TAG";
    tail.writeRepeatedByte (' ', 125);
    EXPECT_TRUE (appendBytes (tagged, tail.getMemoryBlock()));
    auto reader = createReader (tagged);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 30 * 44100);
}
