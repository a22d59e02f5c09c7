/*
 * Tests the helpers other tests use to make and spoil audio files: writing a two-channel signal in
 * several formats that JUCE reads back unchanged in shape, running an external tool while
 * capturing started, exit code and output, and overwriting, searching and truncating raw bytes.
 * Each test takes its files from a TempFolder.
 */
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

using namespace evenset::fixtures;

TEST (AudioFixtures, JuceWrittenFilesReadBackWithTheirShape)
{
    TempFolder temp;
    const auto signal = makeSignal (2, 4410, 44100.0);

    struct Case { const char* name; int bits; bool isFloat; };
    for (const auto& c : { Case { "a.wav", 16, false }, Case { "b.wav", 32, true },
                           Case { "c.aiff", 24, false }, Case { "d.flac", 24, false } })
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.file (c.name);
        // Only the 32-bit case is expected back as floating point; the 16- and 24-bit ones come
        // back as integers.
        ASSERT_TRUE (writeAudioFile (file, signal, 44100.0, c.bits));

        juce::AudioFormatManager manager;
        manager.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 4410);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ ((int) reader->bitsPerSample, c.bits);
        EXPECT_EQ (reader->usesFloatingPointData, c.isFloat);

        juce::AudioBuffer<float> back (2, 4410);
        ASSERT_TRUE (reader->read (&back, 0, 4410, 0, true, true));
        // The second channel runs at twice the first one's frequency.
        EXPECT_NEAR (back.getSample (0, 10), signal.getSample (0, 10), 1.0e-3f);
        EXPECT_NEAR (back.getSample (1, 10), signal.getSample (1, 10), 1.0e-3f);
        EXPECT_GT (std::abs (back.getSample (0, 10) - back.getSample (1, 10)), 0.01f);
    }
}

TEST (AudioFixtures, RunToolReportsExitCodeAndOutput)
{
    TempFolder temp;
    const auto file = temp.file ("sox.wav");
    const auto made = runTool ({ "sox", "-n", "-r", "8000", "-c", "1", "-b", "16",
                                 file.getFullPathName(), "synth", "0.5", "sine", "300" });
    ASSERT_TRUE (made.ok()) << made.output;
    // 0.5 s at 8000 Hz is 4000 samples of 2 bytes, so 8000 bytes of data follow a 44-byte header.
    EXPECT_EQ (file.getSize(), 44 + 8000);

    // A missing input still starts sox, so started is true while the exit code and ok() report the
    // failure.
    const auto failed = runTool ({ "sox", temp.file ("missing.wav").getFullPathName(), "-n" });
    EXPECT_TRUE (failed.started);
    EXPECT_NE (failed.exitCode, 0);
    EXPECT_FALSE (failed.ok());
    EXPECT_TRUE (failed.output.isNotEmpty());

    // A program that cannot be found is not ok either.
    EXPECT_FALSE (runTool ({ "evenset-no-such-program" }).ok());
}

TEST (AudioFixtures, DamageHelpersChangeOnlyWhatTheySay)
{
    TempFolder temp;
    const auto file = temp.file ("bytes.bin");
    ASSERT_TRUE (file.replaceWithData ("0123456789abcdef", 16));

    // On 0123456789abcdef, the little-endian write puts 0x44 at byte 4 and 0x11 at byte 7, and the
    // big-endian one puts 0x11 at byte 8 and 0x44 at byte 11. Bytes 3 and 12 keep their digits,
    // which shows neither write spills past its four bytes.
    ASSERT_TRUE (overwriteLittleEndian32 (file, 4, 0x11223344));
    ASSERT_TRUE (overwriteBigEndian32 (file, 8, 0x11223344));
    const auto bytes = readBytes (file);
    ASSERT_EQ (bytes.getSize(), 16u);
    const auto* b = static_cast<const uint8_t*> (bytes.getData());
    EXPECT_EQ (b[3], '3');
    EXPECT_EQ (b[4], 0x44);
    EXPECT_EQ (b[7], 0x11);
    EXPECT_EQ (b[8], 0x11);
    EXPECT_EQ (b[11], 0x44);
    EXPECT_EQ (b[12], 'c');

    // cdef starts at offset 12 when the search begins at 0, and a tag that is absent gives -1.
    EXPECT_EQ (findChunk (file, "cdef", 0), 12);
    EXPECT_EQ (findChunk (file, "zzzz", 0), -1);

    ASSERT_TRUE (setFileLength (file, 10));
    EXPECT_EQ (file.getSize(), 10);
    EXPECT_FALSE (overwriteBytes (temp.file ("absent.bin"), 0, { 1 }));
}
