/*
 * Checks evenset::Analysis as a plain record in three ways: its defaults before analysis fills it,
 * the one-line summary describe() builds, and the number sourceFormat() picks for a format name.
 * The record helper below sets only format, rate, bit depth, float flag and channel count, and
 * leaves every other field at its default. The Spanish test changes the process-wide language and
 * sets it back to 0 at its end, so later tests still see English.
 */
#include "engine/Analysis.h"
#include "engine/TextLookup.h"

#include <gtest/gtest.h>

namespace
{
evenset::Analysis record (const char* format, double rate, int bits, bool isFloat, int channels)
{
    evenset::Analysis a;
    a.formatName = format;
    a.sampleRate = rate;
    a.bitsPerSample = bits;
    a.usesFloatingPointData = isFloat;
    a.numChannels = channels;
    return a;
}
} // namespace

TEST (AnalysisRecord, DefaultsBeforeTheJobFillsIt)
{
    const evenset::Analysis a;
    EXPECT_EQ (a.sampleRate, 44100.0);
    EXPECT_EQ (a.numChannels, 2);
    EXPECT_EQ (a.bitsPerSample, 24);
    EXPECT_FALSE (a.usesFloatingPointData);
    EXPECT_EQ (a.length, 0);
    EXPECT_EQ (a.start, 0);
    EXPECT_EQ (a.fileLength, 0);
    EXPECT_EQ (a.blockSize, 4410);
    EXPECT_TRUE (a.blockPower.empty() && a.peak32.empty() && a.power32.empty());

    const evenset::PartRange whole;
    EXPECT_EQ (whole.start, 0);
    // A default PartRange starts at 0 with a negative length, unlike the Analysis lengths, which
    // all start at 0.
    EXPECT_LT (whole.length, 0);
}

TEST (AnalysisRecord, Describe)
{
    struct Case
    {
        evenset::Analysis a;
        const char* expected;
    };
    // The expected texts show the rules. The format name's first word comes out in capitals, so
    // Wave gives WAVE. The rate is in kHz with up to two decimals and no trailing zeros: 22050
    // gives 22.05 and 11025 gives 11.03. MP3 shows no bit depth, float follows the bits, and
    // channels read mono, stereo or N ch.
    const Case cases[] = {
        { record ("WAV file", 44100, 16, false, 2), "44.1 kHz \xc2\xb7 16-bit \xc2\xb7 stereo \xc2\xb7 WAV" },
        { record ("MP3 file", 48000, 16, false, 2), "48 kHz \xc2\xb7 stereo \xc2\xb7 MP3" },
        { record ("WAV file", 96000, 32, true, 6), "96 kHz \xc2\xb7 32-bit float \xc2\xb7 6 ch \xc2\xb7 WAV" },
        { record ("AIFF file", 44100, 24, false, 1), "44.1 kHz \xc2\xb7 24-bit \xc2\xb7 mono \xc2\xb7 AIFF" },
        { record ("FLAC file", 22050, 24, false, 2), "22.05 kHz \xc2\xb7 24-bit \xc2\xb7 stereo \xc2\xb7 FLAC" },
        { record ("FLAC file", 88200, 12, false, 2), "88.2 kHz \xc2\xb7 12-bit \xc2\xb7 stereo \xc2\xb7 FLAC" },
        { record ("WAV file", 1000000, 8, false, 64), "1000 kHz \xc2\xb7 8-bit \xc2\xb7 64 ch \xc2\xb7 WAV" },
        { record ("WAV file", 8000, 16, false, 2), "8 kHz \xc2\xb7 16-bit \xc2\xb7 stereo \xc2\xb7 WAV" },
        { record ("WAV file", 11025, 16, false, 2), "11.03 kHz \xc2\xb7 16-bit \xc2\xb7 stereo \xc2\xb7 WAV" },
        { record ("Wave", 1000, 16, false, 2), "1 kHz \xc2\xb7 16-bit \xc2\xb7 stereo \xc2\xb7 WAVE" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.a.describe(), juce::String::fromUTF8 (c.expected)) << c.expected;
}

TEST (AnalysisRecord, DescribeInSpanishChangesOnlyTheChannelWords)
{
    evenset::setLanguage (1);
    EXPECT_EQ (record ("WAV file", 44100, 16, false, 2).describe(),
               juce::String::fromUTF8 ("44.1 kHz \xc2\xb7 16-bit \xc2\xb7 est\xc3\xa9reo \xc2\xb7 WAV"));
    EXPECT_EQ (record ("AIFF file", 48000, 24, true, 1).describe(),
               juce::String::fromUTF8 ("48 kHz \xc2\xb7 24-bit float \xc2\xb7 mono \xc2\xb7 AIFF"));
    EXPECT_EQ (record ("WAV file", 48000, 24, false, 3).describe(),
               juce::String::fromUTF8 ("48 kHz \xc2\xb7 24-bit \xc2\xb7 3 ch \xc2\xb7 WAV"));
    // This runs even when an expectation above failed, since EXPECT does not end the test.
    evenset::setLanguage (0);
}

TEST (AnalysisRecord, SourceFormat)
{
    // Matching ignores case, and an empty or unknown name gives 1, the same as WAV.
    const std::pair<const char*, int> cases[] = {
        { "WAV file", 1 }, { "AIFF file", 2 }, { "FLAC file", 3 }, { "MP3 file", 4 },
        { "aiff", 2 },     { "flac", 3 },      { "mp3", 4 },        { "", 1 },
        { "Something", 1 },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (record (name, 44100, 16, false, 2).sourceFormat(), expected) << name;
}
