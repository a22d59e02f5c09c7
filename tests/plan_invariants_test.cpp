// Properties that hold for every plan, checked over many plans: synthetic records and
// recordings made by sox and ffmpeg and measured, across the three ride styles and the
// knob ranges. The limiter is also checked against a plain, whole-series transcription
// of its steps.

#include "engine/AnalysisJob.h"
#include "engine/Plan.h"
#include "engine/TrailingAverage.h"
#include "support/AudioFixtures.h"
#include "support/SyntheticAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <random>

using evenset::Analysis;
using evenset::Plan;
using evenset::PlanSettings;
using evenset::fixtures::makeAnalysis;
using evenset::fixtures::Stretch;
using evenset::fixtures::SyntheticOptions;

namespace
{
// A few minutes of tracks at random levels with hot peaks, a breakdown and a gap.
Analysis randomSet (uint32_t seed, double sampleRate, double minutes)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> level (-20.0f, -5.0f), crest (3.0f, 12.0f);
    std::uniform_real_distribution<double> seconds (20.0, 70.0);
    std::vector<Stretch> stretches;
    double total = 0.0;
    auto add = [&] (Stretch s)
    {
        stretches.push_back (s);
        total += s.seconds;
    };
    while (total < minutes * 60.0)
    {
        const float lufs = level (random);
        add ({ seconds (random), lufs, lufs + crest (random) });
        if (stretches.size() % 4 == 2)
            add ({ 15.0, lufs - 15.0f, lufs - 5.0f });
        if (stretches.size() % 7 == 3)
            add ({ 4.0, -300.0f });
    }
    SyntheticOptions o;
    o.sampleRate = sampleRate;
    o.seed = seed;
    o.jitterDb = 2.0f;
    o.start = seed % 2 == 0 ? 0 : 4410;
    o.tailSamples = seed % 3 == 0 ? 0 : 100;
    return makeAnalysis (stretches, o);
}

// The limiter as written out step by step over whole series: ride at both ends of each
// step, raw gain with release (to exactly 1 once it stalls below), look-ahead minimum by a backward monotonic queue, two
// trailing averages, fin and the 3-point minimum.
std::vector<float> transcribedLimiter (const Plan& plan, const std::vector<float>& peak32, float& peakAfter)
{
    const auto n = peak32.size();
    const float ceiling = plan.settings.ceilingDb - 0.05f;
    const float ceilLin = ceiling > -100.0f ? std::pow (10.0f, ceiling * 0.05f) : 0.0f;
    const double b = 32.0 / plan.sampleRate;
    const auto rel = static_cast<float> (std::exp (-b / 0.08));
    const auto l32 = static_cast<int32_t> (std::max (std::lround (0.003 / b), 1L));

    std::vector<float> rideMax (n), raw (n);
    float prev = 1.0f;
    for (size_t k = 0; k < n; ++k)
    {
        rideMax[k] = std::max (evenset::interpolateHops (plan.rideGain, static_cast<double> (32 * k) / plan.hop),
                               evenset::interpolateHops (plan.rideGain, static_cast<double> (32 * k + 32) / plan.hop));
        const float p = rideMax[k] * peak32[k];
        const float need = p > ceilLin ? ceilLin / p : 1.0f;
        float recovered = 1.0f - (1.0f - prev) * rel;
        if (recovered == prev) // stalled within rounding of 1
            recovered = 1.0f;
        raw[k] = std::min (recovered, need);
        prev = raw[k];
    }

    std::vector<float> ahead (n);
    std::deque<size_t> queue;
    for (size_t k = n; k-- > 0;)
    {
        while (! queue.empty() && raw[queue.back()] >= raw[k])
            queue.pop_back();
        queue.push_back (k);
        while (queue.front() > k + 2 * static_cast<size_t> (l32))
            queue.pop_front();
        ahead[k] = raw[queue.front()];
    }

    const evenset::TrailingAverage average { n, l32 };
    const auto avg2 = average.apply (average.apply (ahead));
    std::vector<float> fin (n), gain (n);
    for (size_t k = 0; k < n; ++k)
        fin[k] = std::min (avg2[k], raw[k]);
    peakAfter = 0.0f;
    for (size_t k = 0; k < n; ++k)
    {
        gain[k] = std::min ({ fin[k], k > 0 ? fin[k - 1] : 1.0f, k + 1 < n ? fin[k + 1] : 1.0f });
        peakAfter = std::max (peakAfter, peak32[k] * rideMax[k] * gain[k]);
    }
    return gain;
}

bool sameFloats (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0);
}

void expectIdentical (const Plan& a, const Plan& b)
{
    EXPECT_TRUE (sameFloats (a.hopLoudness, b.hopLoudness));
    EXPECT_TRUE (sameFloats (a.trackLevel, b.trackLevel));
    EXPECT_TRUE (sameFloats (a.rideDb, b.rideDb));
    EXPECT_TRUE (sameFloats (a.rideGain, b.rideGain));
    EXPECT_TRUE (sameFloats (a.limiterGain, b.limiterGain));
    const float statsA[] = { a.targetLufs, a.loudnessBefore, a.loudnessAfter, a.spreadBefore, a.spreadAfter,
                             a.maxBoostDb, a.maxCutDb, a.limiterMaxDb, a.limiterPercent, a.autoTargetLufs,
                             a.truePeakBefore, a.truePeakAfter };
    const float statsB[] = { b.targetLufs, b.loudnessBefore, b.loudnessAfter, b.spreadBefore, b.spreadAfter,
                             b.maxBoostDb, b.maxCutDb, b.limiterMaxDb, b.limiterPercent, b.autoTargetLufs,
                             b.truePeakBefore, b.truePeakAfter };
    EXPECT_EQ (std::memcmp (statsA, statsB, sizeof (statsA)), 0);
    const double fadesA[] = { a.fadeInStart, a.fadeInEnd, a.fadeOutStart, a.fadeOutEnd, a.edgeFadeIn, a.edgeFadeOut };
    const double fadesB[] = { b.fadeInStart, b.fadeInEnd, b.fadeOutStart, b.fadeOutEnd, b.edgeFadeIn, b.edgeFadeOut };
    EXPECT_EQ (std::memcmp (fadesA, fadesB, sizeof (fadesA)), 0);
}

// The settings a sweep runs through: every ride style with knobs at their ends and middles.
std::vector<PlanSettings> settingsSweep()
{
    std::vector<PlanSettings> all;
    for (int ride = 0; ride < 3; ++ride)
    {
        PlanSettings s;
        s.ride = ride;
        all.push_back (s);

        PlanSettings extreme = s;
        extreme.autoTarget = false;
        extreme.targetLufs = ride == 1 ? -24.0f : -6.0f;
        extreme.amount = ride == 2 ? 0.0f : 1.0f;
        extreme.rangeDb = 12.0f;
        extreme.ceilingDb = ride == 0 ? -3.0f : 0.0f;
        extreme.limitDb = 6.0f;
        extreme.fadeInSeconds = 60.0f;
        extreme.fadeOutSeconds = 7.5f;
        all.push_back (extreme);

        PlanSettings gentle = s;
        gentle.amount = 0.5f;
        gentle.rangeDb = 1.0f;
        gentle.ceilingDb = -1.0f;
        gentle.limitDb = 0.0f;
        gentle.fadeInSeconds = 3.0f;
        all.push_back (gentle);
    }
    return all;
}

void checkInvariants (const Analysis& a, const PlanSettings& s, std::mt19937& random)
{
    const auto plan = evenset::buildPlan (a, s);
    const Plan& p = *plan;

    // The ride never boosts past the range.
    for (float db : p.rideDb)
        ASSERT_LE (db, s.rangeDb + 1e-4f);

    // Each step's limiter gain is at most what its ridden peak needs, so the peaks after
    // ride and limiter stay under the ceiling.
    const float ceilLin = std::pow (10.0f, (s.ceilingDb - 0.05f) * 0.05f);
    for (size_t k = 0; k < p.limiterGain.size(); ++k)
    {
        const float g = p.limiterGain[k];
        ASSERT_GT (g, 0.0f) << k;
        ASSERT_LE (g, 1.0f) << k;
        const float rideMax = std::max (evenset::interpolateHops (p.rideGain, 32.0 * static_cast<double> (k) / p.hop),
                                        evenset::interpolateHops (p.rideGain, 32.0 * static_cast<double> (k + 1) / p.hop));
        const float ridden = rideMax * a.peak32[k];
        if (ridden > ceilLin)
        {
            ASSERT_LE (g, ceilLin / ridden * (1.0f + 1e-6f)) << k;
        }
    }
    EXPECT_LE (p.truePeakAfter, s.ceilingDb - 0.05f + 1e-4f);

    // The gain applied to each sample of the hottest steps keeps their peaks under the
    // ceiling too (the ride between its points and the limiter between step centres).
    int checked = 0;
    for (size_t k = 0; k < p.limiterGain.size() && checked < 3000; ++k)
    {
        if (a.peak32[k] * p.rideGain[static_cast<size_t> (32.0 * static_cast<double> (k) / p.hop)] < 0.7f * ceilLin)
            continue;
        ++checked;
        for (int j = 0; j < 32; ++j)
            ASSERT_LE (a.peak32[k] * p.gainAt (static_cast<double> (32 * k + static_cast<size_t> (j))), ceilLin * 1.0001f)
                << "step " << k << " sample " << j;
    }

    // Fades lie inside the part, each at most half the span between them.
    if (p.fadeInEnd > 0.0 && p.fadeOutEnd > 0.0)
    {
        EXPECT_LE ((p.fadeInEnd - p.fadeInStart) + (p.fadeOutEnd - p.fadeOutStart), p.fadeOutEnd - p.fadeInStart + 1e-6);
    }
    EXPECT_LE (p.fadeOutEnd, static_cast<double> (p.length));

    // Block gains for export equal the per-sample gains for playback.
    std::uniform_int_distribution<int64_t> startOf (-100, p.length + 100);
    std::uniform_int_distribution<int32_t> lengthOf (1, 20000);
    std::vector<float> block;
    for (int i = 0; i < 4; ++i)
    {
        const int64_t start = i == 0 ? 0 : (i == 1 ? p.length - 5000 : startOf (random));
        const int32_t n = lengthOf (random);
        block.assign (static_cast<size_t> (n), -1.0f);
        p.getGains (block.data(), n, start);
        for (int32_t j = 0; j < n; ++j)
            ASSERT_EQ (block[static_cast<size_t> (j)], p.gainAt (static_cast<double> (start + j))) << start + j;
    }

    // A plan is a pure function of its inputs.
    expectIdentical (p, *evenset::buildPlan (a, s));
}
} // namespace

TEST (PlanInvariants, LimiterMatchesItsStepByStepTranscription)
{
    uint32_t seed = 1;
    for (double rate : { 44100.0, 48000.0, 96000.0, 22050.0 })
    {
        // Every setting at 44.1 kHz, one per ride style at the other rates.
        const Analysis a = randomSet (seed++, rate, 1.5);
        const auto sweep = settingsSweep();
        const bool every = rate == 44100.0;
        for (size_t i = every ? 0 : seed % 3; i < sweep.size(); i += every ? 1 : 3)
        {
            const PlanSettings& s = sweep[i];
            const auto plan = evenset::buildPlan (a, s);
            float peakAfter = 0.0f;
            const auto expected = transcribedLimiter (*plan, a.peak32, peakAfter);
            ASSERT_TRUE (sameFloats (plan->limiterGain, expected)) << "rate " << rate << " ride " << s.ride;
            EXPECT_EQ (plan->truePeakAfter, peakAfter > 0.0f ? std::max (20.0f * std::log10 (peakAfter), -120.0f) : -120.0f);
        }
    }
}

TEST (PlanInvariants, HoldForEveryStyleAndKnobSetting)
{
    std::mt19937 random (17);
    const Analysis sets[] = { randomSet (3, 44100.0, 4.0), randomSet (4, 48000.0, 2.0), randomSet (5, 96000.0, 1.0) };
    for (const Analysis& a : sets)
        for (const PlanSettings& s : settingsSweep())
        {
            SCOPED_TRACE (testing::Message() << "rate " << a.sampleRate << " ride " << s.ride << " amount " << s.amount
                                             << " ceiling " << s.ceilingDb);
            checkInvariants (a, s, random);
        }
}

// Sets made by real tools: pink noise and tones at levels from quiet to over full scale
// (float WAV keeps the overs), one as 44.1 kHz float WAV, one resampled by sox to 48 kHz
// FLAC, one encoded to MP3 by ffmpeg, whose decoding adds its own overs.
TEST (PlanInvariants, HoldOnMeasuredRecordings)
{
    using evenset::fixtures::runTool;
    evenset::fixtures::TempFolder temp;
    const juce::String parts[][2] = { { "pinknoise", "-14" }, { "pinknoise", "2" },   { "sine 110", "-30" },
                                      { "pinknoise", "-6" },  { "sine 440", "-3" },   { "pinknoise", "-20" } };
    juce::StringArray join { "sox" };
    int index = 0;
    for (const auto& part : parts)
    {
        const auto file = temp.file ("part" + juce::String (index++) + ".wav");
        juce::StringArray command { "sox", "-n", "-r", "44100", "-c", "2", "-e", "floating-point", "-b", "32",
                                    file.getFullPathName(), "synth", "15" };
        command.addTokens (part[0], " ", "");
        command.addArray ({ "gain", part[1] });
        ASSERT_TRUE (runTool (command).ok()) << command.joinIntoString (" ");
        join.add (file.getFullPathName());
    }
    const auto wav = temp.file ("set.wav"), flac = temp.file ("set.flac"), mp3 = temp.file ("set.mp3");
    join.add (wav.getFullPathName());
    ASSERT_TRUE (runTool (join).ok());
    ASSERT_TRUE (runTool ({ "sox", wav.getFullPathName(), "-r", "48000", "-b", "24", flac.getFullPathName(), "gain", "-3" }).ok());
    ASSERT_TRUE (runTool ({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav.getFullPathName(), "-b:a", "192k",
                            mp3.getFullPathName() })
                     .ok());

    std::mt19937 random (29);
    for (const auto& file : { wav, flac, mp3 })
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        juce::String error;
        const auto measured = evenset::analyse (file, error, {}, {});
        ASSERT_NE (measured, nullptr) << error;
        EXPECT_GT (measured->length, static_cast<int64_t> (85.0 * measured->sampleRate));

        const auto sweep = settingsSweep();
        for (size_t i = 0; i < sweep.size(); ++i)
        {
            SCOPED_TRACE (testing::Message() << "setting " << i);
            checkInvariants (*measured, sweep[i], random);
        }

        // A ride pushed up to 6 dB past a -3 dBTP ceiling gives the limiter work; it
        // matches its transcription.
        evenset::PlanSettings low;
        low.autoTarget = false;
        low.targetLufs = -6.0f;
        low.rangeDb = 12.0f;
        low.ceilingDb = -3.0f;
        low.limitDb = 6.0f;
        const auto plan = evenset::buildPlan (*measured, low);
        EXPECT_GT (plan->truePeakBefore, -3.0f);
        EXPECT_GT (plan->limiterMaxDb, 0.5f);
        float peakAfter = 0.0f;
        EXPECT_TRUE (sameFloats (plan->limiterGain, transcribedLimiter (*plan, measured->peak32, peakAfter)));
    }
}
