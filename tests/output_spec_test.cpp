/*
 * Checks how an export's format choice (0 as original, 1 WAV, 2 AIFF, 3 FLAC, 4 MP3; other values
 * are unknown) is turned into concrete output settings. Each test builds a minimal source
 * Analysis, calls one engine function and compares the result with a table of expected values.
 * resolveOutputSpec picks the format, bit depth, float flag and sample rate, and describe and
 * outputFormatName give the display text. defaultExportFile proposes the file name, and
 * settingsForFormat adjusts the levelling plan for MP3.
 */
#include "engine/OutputSpec.h"
#include "engine/TextLookup.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace
{
// Sets only the format name, rate, depth and float flag; every other Analysis field keeps its
// default.
evenset::Analysis source (const char* format, double rate, int bits, bool isFloat = false)
{
    evenset::Analysis a;
    a.formatName = format;
    a.sampleRate = rate;
    a.bitsPerSample = bits;
    a.usesFloatingPointData = isFloat;
    return a;
}

// The expected descriptions hold non-ASCII UTF-8 bytes, so they are built with fromUTF8 to compare
// equal to describe()'s result.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
} // namespace

TEST (OutputSpec, BitDepthTableForEverySourceKind)
{
    // One row per source kind. The MP3 output's expectations are the same for every source, so
    // they have no column.
    struct Case
    {
        evenset::Analysis src;
        int wavBits, aiffBits, flacBits;
        bool wavFloat;
    };
    // For example, a 4-bit FLAC source gives 8 bits for WAV and AIFF but 16 for FLAC. FLAC output
    // never goes below 16 bits, 12 bits rounds up to 16 and 20 to 24, and only WAV keeps 32 bits
    // or float data.
    const Case cases[] = {
        { source ("MP3 file", 44100, 16), 24, 24, 24, false },
        { source ("WAV file", 48000, 32, true), 32, 24, 24, true },
        { source ("WAV file", 44100, 8), 8, 8, 16, false },
        { source ("FLAC file", 44100, 4), 8, 8, 16, false },
        { source ("WAV file", 44100, 16), 16, 16, 16, false },
        { source ("FLAC file", 44100, 12), 16, 16, 16, false },
        { source ("FLAC file", 44100, 20), 24, 24, 24, false },
        { source ("AIFF file", 44100, 24), 24, 24, 24, false },
        { source ("WAV file", 44100, 32), 32, 24, 24, false },
    };

    for (const auto& c : cases)
    {
        // Streamed after each expectation so that a failure names the source row it came from.
        const auto label = c.src.describe();
        const auto wav = evenset::resolveOutputSpec (c.src, 1);
        const auto aiff = evenset::resolveOutputSpec (c.src, 2);
        const auto flac = evenset::resolveOutputSpec (c.src, 3);
        const auto mp3 = evenset::resolveOutputSpec (c.src, 4);

        EXPECT_EQ (wav.format, 1) << label;
        EXPECT_EQ (wav.bitsPerSample, c.wavBits) << label;
        EXPECT_EQ (wav.isFloat, c.wavFloat) << label;
        EXPECT_EQ (wav.sampleRate, c.src.sampleRate) << label;
        EXPECT_EQ (aiff.format, 2) << label;
        EXPECT_EQ (aiff.bitsPerSample, c.aiffBits) << label;
        EXPECT_FALSE (aiff.isFloat) << label;
        EXPECT_EQ (flac.format, 3) << label;
        EXPECT_EQ (flac.bitsPerSample, c.flacBits) << label;
        EXPECT_FALSE (flac.isFloat) << label;
        EXPECT_EQ (mp3.format, 4) << label;
        // An MP3 spec carries no bit depth; its description shows a bitrate instead.
        EXPECT_EQ (mp3.bitsPerSample, 0) << label;
        EXPECT_FALSE (mp3.isFloat) << label;
    }
}

TEST (OutputSpec, AsOriginalFollowsTheSourceAndTurnsMp3IntoWav)
{
    EXPECT_EQ (evenset::resolveOutputSpec (source ("WAV file", 44100, 16), 0).format, 1);
    EXPECT_EQ (evenset::resolveOutputSpec (source ("AIFF file", 44100, 16), 0).format, 2);
    EXPECT_EQ (evenset::resolveOutputSpec (source ("FLAC file", 44100, 16), 0).format, 3);

    // Only the as-original choice keeps a 32000 rate for an MP3 source. Choice 4 would move it
    // into the 48000 family.
    const auto fromMp3 = evenset::resolveOutputSpec (source ("MP3 file", 32000, 16), 0);
    EXPECT_EQ (fromMp3.format, 1);
    EXPECT_EQ (fromMp3.bitsPerSample, 24);
    EXPECT_EQ (fromMp3.sampleRate, 32000.0);

    const auto floatWav = evenset::resolveOutputSpec (source ("WAV file", 48000, 32, true), 0);
    EXPECT_EQ (floatWav.format, 1);
    EXPECT_TRUE (floatWav.isFloat);

    // An unknown choice keeps the starting values and the source rate.
    const auto unknown = evenset::resolveOutputSpec (source ("WAV file", 96000, 16), 9);
    EXPECT_EQ (unknown.format, 9);
    EXPECT_EQ (unknown.bitsPerSample, 24);
    EXPECT_FALSE (unknown.isFloat);
    EXPECT_EQ (unknown.sampleRate, 96000.0);
}

TEST (OutputSpec, Mp3RateFollowsTheSourceFamily)
{
    // Each pair is a source rate and the MP3 rate expected for it. 44100 and its halvings and
    // doublings give 44100, and so does 44100.4. Everything else, including 44100.5, 16000 and
    // 8000, gives 48000.
    const std::pair<double, double> cases[] = {
        { 11025, 44100 }, { 22050, 44100 }, { 44100, 44100 }, { 88200, 44100 }, { 176400, 44100 },
        { 44100.4, 44100 }, { 8000, 48000 }, { 32000, 48000 }, { 48000, 48000 }, { 96000, 48000 },
        { 192000, 48000 }, { 44100.5, 48000 }, { 16000, 48000 },
    };
    for (const auto& [rate, expected] : cases)
        EXPECT_EQ (evenset::resolveOutputSpec (source ("WAV file", rate, 16), 4).sampleRate, expected) << rate;
}

TEST (OutputSpec, DescribeAndFormatNames)
{
    evenset::OutputSpec spec;
    spec.format = 1;
    spec.bitsPerSample = 24;
    EXPECT_EQ (spec.describe(), utf8 ("WAV \xc2\xb7 24-bit"));
    spec.bitsPerSample = 32;
    spec.isFloat = true;
    EXPECT_EQ (spec.describe(), utf8 ("WAV \xc2\xb7 32-bit float"));
    // Resetting the spec clears isFloat, so the float flag from the previous step does not reach
    // the AIFF description.
    spec = {};
    spec.format = 2;
    spec.bitsPerSample = 16;
    EXPECT_EQ (spec.describe(), utf8 ("AIFF \xc2\xb7 16-bit"));
    spec.format = 3;
    spec.bitsPerSample = 24;
    EXPECT_EQ (spec.describe(), utf8 ("FLAC \xc2\xb7 24-bit"));
    spec.format = 4;
    spec.bitsPerSample = 0;
    EXPECT_EQ (spec.describe(), utf8 ("MP3 \xc2\xb7 320 kb/s"));

    EXPECT_EQ (evenset::outputFormatName (1), "WAV");
    EXPECT_EQ (evenset::outputFormatName (2), "AIFF");
    EXPECT_EQ (evenset::outputFormatName (3), "FLAC");
    EXPECT_EQ (evenset::outputFormatName (4), "MP3");
    EXPECT_EQ (evenset::outputFormatName (0), "AS ORIGINAL");
    // Any choice outside 1 to 4, negatives included, gets the as-original name.
    EXPECT_EQ (evenset::outputFormatName (-3), "AS ORIGINAL");

    // Only "AS ORIGINAL" goes through the lookup; the format names never change.
    evenset::setLanguage (1);
    EXPECT_EQ (evenset::outputFormatName (0), evenset::tr ("AS ORIGINAL"));
    EXPECT_EQ (evenset::outputFormatName (3), "FLAC");
    // Restoring language 0 keeps later tests seeing untranslated names.
    evenset::setLanguage (0);
}

TEST (OutputSpec, DefaultExportFile)
{
    const auto folder = juce::File ("/music/sets");
    // A source file name, the output choice, and the file name expected to be proposed.
    struct Case
    {
        const char* source;
        int choice;
        const char* proposed;
    };
    // The extension is kept, with its case, when the output stays in the source's family
    // ("Set.WAV" with 1 gives .WAV, and .aifc with AIFF stays .aifc). Otherwise the output's
    // lowercase extension replaces it (.flac to AIFF gives .aif). Only the last dot starts the
    // extension.
    const Case cases[] = {
        { "Friday.wav", 0, "Friday (Leveled).wav" },
        { "Friday.mp3", 0, "Friday (Leveled).wav" },
        { "Friday.aifc", 0, "Friday (Leveled).aifc" },
        { "Friday.aifc", 2, "Friday (Leveled).aifc" },
        { "Friday.flac", 2, "Friday (Leveled).aif" },
        { "Friday.wave", 4, "Friday (Leveled).mp3" },
        { "Set.WAV", 1, "Set (Leveled).WAV" },
        { "Set.MP3", 4, "Set (Leveled).MP3" },
        { "Set.MP3", 0, "Set (Leveled).wav" },
        { "Friday.wav", 3, "Friday (Leveled).flac" },
        { "Friday.FLAC", 3, "Friday (Leveled).FLAC" },
        { "Late.night.set.flac", 1, "Late.night.set (Leveled).wav" },
        { "Friday.flac", 0, "Friday (Leveled).flac" },
    };
    for (const auto& c : cases)
    {
        const auto proposed = evenset::defaultExportFile (folder.getChildFile (c.source), c.choice);
        EXPECT_EQ (proposed.getFileName(), c.proposed) << c.source << " " << c.choice;
        // The proposal always stays in the source file's folder.
        EXPECT_EQ (proposed.getParentDirectory(), folder);
    }

    // A dot in a folder name is no extension.
    const auto noExtension = evenset::defaultExportFile (juce::File ("/music/v1.2/friday"), 0);
    EXPECT_EQ (noExtension.getFullPathName(), "/music/v1.2/friday (Leveled)");
}

// MP3 promises -1 dBTP in the decoded file; its plan leaves the encoder a dB of room.
TEST (OutputSpec, Mp3CapsTheCeilingADecibelBelowMinusOne)
{
    evenset::PlanSettings settings;
    settings.ceilingDb = -0.1f;
    settings.targetLufs = -12.0f;

    // For example, a -0.1 dB ceiling becomes -2.0 for MP3, while the loudness target passes
    // through untouched.
    const auto mp3 = evenset::settingsForFormat (settings, 4);
    EXPECT_EQ (mp3.ceilingDb, -2.0f);
    EXPECT_EQ (mp3.targetLufs, -12.0f);

    // Every choice other than MP3 leaves the ceiling as given.
    for (int choice : { 0, 1, 2, 3 })
        EXPECT_EQ (evenset::settingsForFormat (settings, choice).ceilingDb, -0.1f);

    settings.ceilingDb = -2.5f;
    EXPECT_EQ (evenset::settingsForFormat (settings, 4).ceilingDb, -2.5f);
    settings.ceilingDb = -1.0f;
    EXPECT_EQ (evenset::settingsForFormat (settings, 4).ceilingDb, -2.0f);
    settings.ceilingDb = -2.0f;
    EXPECT_EQ (evenset::settingsForFormat (settings, 4).ceilingDb, -2.0f);
    // A NaN ceiling comes back as NaN rather than being replaced by -2.
    settings.ceilingDb = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (std::isnan (evenset::settingsForFormat (settings, 4).ceilingDb));
}
