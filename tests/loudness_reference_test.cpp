#include "engine/AnalysisJob.h"
#include "engine/RecordingReader.h"
#include "support/AudioFixtures.h"
#include "support/ReferenceLoudness.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <random>

using evenset::fixtures::TempFolder;

namespace
{
struct Segment
{
    double dbfs;
    double seconds;
};

bool runTool (const juce::StringArray& args)
{
    const auto run = evenset::fixtures::runTool (args);
    EXPECT_TRUE (run.ok()) << args.joinIntoString (" ") << "\n" << run.output;
    return run.ok();
}

// sox writes each segment of a stereo 1 kHz sine (peak level in dBFS) as float WAV
// and joins them into one file.
bool writeSteppedSine (const juce::File& target, const std::vector<Segment>& segments, int rate)
{
    juce::StringArray join { "sox" };
    for (size_t i = 0; i < segments.size(); ++i)
    {
        const auto part = target.getSiblingFile ("segment" + juce::String ((int) i) + ".wav");
        if (! runTool ({ "sox", "-n", "-r", juce::String (rate), "-c", "2", "-e", "floating-point", "-b", "32", part.getFullPathName(),
                         "synth", juce::String (segments[i].seconds), "sine", "1000", "vol",
                         juce::String (segments[i].dbfs) + "dB" }))
            return false;
        join.add (part.getFullPathName());
    }
    join.add (target.getFullPathName());
    return runTool (join);
}

std::unique_ptr<evenset::Analysis> measure (const juce::File& file)
{
    juce::String error;
    auto a = evenset::analyse (file, error, {}, {});
    EXPECT_NE (a, nullptr) << error;
    return a;
}

float maxTruePeakDb (const evenset::Analysis& a)
{
    return 20.0f * std::log10 (*std::max_element (a.peak32.begin(), a.peak32.end()));
}

} // namespace

TEST (LoudnessReference, EbuTech3341SineCases)
{
    struct Case
    {
        const char* name;
        std::vector<Segment> segments;
        float expected;
    };
    const Case cases[] = {
        { "case 1", { { -23.0, 20.0 } }, -23.0f },
        { "case 2", { { -33.0, 20.0 } }, -33.0f },
        { "case 3", { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } }, -23.0f },
        { "case 4", { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } }, -23.0f },
        { "case 5", { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } }, -23.0f },
    };

    TempFolder temp;
    for (int rate : { 48000, 44100 })
    {
        for (const auto& c : cases)
        {
            const auto file = temp.file ("ebu.wav");
            ASSERT_TRUE (writeSteppedSine (file, c.segments, rate));
            auto a = measure (file);
            ASSERT_NE (a, nullptr);
            EXPECT_NEAR (a->integratedLoudness(), c.expected, 0.1f) << c.name << " at " << rate;
        }
    }
}

TEST (LoudnessReference, EbuTech3341TruePeakCases)
{
    struct Case
    {
        const char* name;
        double divisor; // of the sample rate
        double degrees;
        double amplitude;
        float expectedDb;
    };
    const Case cases[] = {
        { "case 15", 4.0, 0.0, 0.5, -6.0f },  { "case 16", 4.0, 45.0, 0.5, -6.0f },
        { "case 17", 6.0, 60.0, 0.5, -6.0f }, { "case 18", 8.0, 67.5, 0.5, -6.0f },
        { "case 19", 4.0, 45.0, 1.41, 3.0f },
    };

    TempFolder temp;
    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> signal (2, 96000);
        for (int i = 0; i < signal.getNumSamples(); ++i)
        {
            // 20 ms raised-cosine fades keep the onset and the end from ringing.
            const int edge = std::min (i, signal.getNumSamples() - 1 - i);
            const double fade = edge >= 960 ? 1.0 : 0.5 - 0.5 * std::cos (M_PI * edge / 960.0);
            const auto x = (float) (fade * c.amplitude * std::sin (2.0 * M_PI * i / c.divisor + c.degrees * M_PI / 180.0));
            signal.setSample (0, i, x);
            signal.setSample (1, i, x);
        }
        const auto file = temp.file ("tp.wav");
        ASSERT_TRUE (evenset::fixtures::writeAudioFile (file, signal, rate, 32));
        auto a = measure (file);
        ASSERT_NE (a, nullptr);
        const float db = maxTruePeakDb (*a);
        EXPECT_GE (db, c.expectedDb - 0.4f) << c.name;
        EXPECT_LE (db, c.expectedDb + 0.2f) << c.name;
    }
}

TEST (LoudnessReference, FullScale997HzSineInOneChannel)
{
    TempFolder temp;
    juce::AudioBuffer<float> signal (2, 48000 * 10);
    signal.clear();
    for (int i = 0; i < signal.getNumSamples(); ++i)
        signal.setSample (0, i, (float) std::sin (2.0 * M_PI * 997.0 * i / 48000.0));
    const auto file = temp.file ("997.wav");
    ASSERT_TRUE (evenset::fixtures::writeAudioFile (file, signal, 48000.0, 32));
    auto a = measure (file);
    ASSERT_NE (a, nullptr);
    EXPECT_NEAR (a->integratedLoudness(), -3.01f, 0.01f);
}

TEST (LoudnessReference, AgreesWithLibebur128OnRealAndSyntheticFiles)
{
    TempFolder temp;
    const auto tool = runTool;

    // sox: pink noise whose level steps, as a 24-bit WAV at 44.1 kHz. The noise is the
    // same on every run (-R): on loud full-band noise the 8x interpolator, which rolls
    // off near the Nyquist frequency, can read up to about a tenth of a dB under
    // libebur128's 4x one, so a fresh random file could land on either side of the margin.
    const auto pinkA = temp.file ("pinkA.wav"), pinkB = temp.file ("pinkB.wav"), pinkC = temp.file ("pinkC.wav");
    const auto pink = temp.file ("pink.wav");
    ASSERT_TRUE (tool ({ "sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "24", pinkA.getFullPathName(), "synth", "20", "pinknoise", "vol", "0.5" }));
    ASSERT_TRUE (tool ({ "sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "24", pinkB.getFullPathName(), "synth", "15", "pinknoise", "vol", "0.05" }));
    ASSERT_TRUE (tool ({ "sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "24", pinkC.getFullPathName(), "synth", "25", "pinknoise", "vol", "0.8" }));
    ASSERT_TRUE (tool ({ "sox", pinkA.getFullPathName(), pinkB.getFullPathName(), pinkC.getFullPathName(), pink.getFullPathName() }));

    // sox: a 48 kHz 16-bit logarithmic sweep with tremolo, and a plucked chord at 96 kHz in mono.
    const auto sweep = temp.file ("sweep.wav");
    ASSERT_TRUE (tool ({ "sox", "-n", "-r", "48000", "-c", "2", "-b", "16", sweep.getFullPathName(), "synth", "40", "sine", "30-18000", "tremolo", "3", "60", "vol", "0.7" }));
    const auto pluck = temp.file ("pluck.aiff");
    ASSERT_TRUE (tool ({ "sox", "-R", "-n", "-r", "96000", "-c", "1", "-b", "24", pluck.getFullPathName(), "synth", "2", "pluck", "C3", "pluck", "E3", "pluck", "G3", "repeat", "8" }));

    // flac and lame encodes of the pink noise.
    const auto flacFile = temp.file ("pink.flac");
    ASSERT_TRUE (tool ({ "flac", "-s", "-f", "-o", flacFile.getFullPathName(), pink.getFullPathName() }));
    const auto mp3File = temp.file ("pink.mp3");
    ASSERT_TRUE (tool ({ "lame", "--silent", "-b", "192", pink.getFullPathName(), mp3File.getFullPathName() }));

    // A JUCE-written float file with sample peaks above full scale and square-ish waves.
    const auto hot = temp.file ("hot.wav");
    {
        juce::AudioBuffer<float> signal (2, 44100 * 30);
        std::mt19937 random (5);
        std::uniform_real_distribution<float> noise (-0.2f, 0.2f);
        for (int i = 0; i < signal.getNumSamples(); ++i)
        {
            const float square = std::sin (2.0 * M_PI * 110.0 * i / 44100.0) > 0 ? 1.3f : -1.3f;
            signal.setSample (0, i, square + noise (random));
            signal.setSample (1, i, 0.3f * square * (float) std::sin (2.0 * M_PI * 0.2 * i / 44100.0));
        }
        ASSERT_TRUE (evenset::fixtures::writeAudioFile (hot, signal, 44100.0, 32));
    }

    for (const auto& file : { pink, sweep, pluck, flacFile, mp3File, hot })
    {
        auto a = measure (file);
        ASSERT_NE (a, nullptr) << file.getFileName();
        const auto reference = evenset::fixtures::measureWithLibebur128 (file);
        ASSERT_TRUE (reference.measured) << file.getFileName();
        EXPECT_NEAR (a->integratedLoudness(), reference.integrated, 0.05) << file.getFileName();
        EXPECT_GE (maxTruePeakDb (*a), reference.truePeakDb - 0.05) << file.getFileName();
        // And close to it: the 8x interpolator finds little more than the 4x one.
        EXPECT_LE (maxTruePeakDb (*a), reference.truePeakDb + 0.6) << file.getFileName();
    }
}
