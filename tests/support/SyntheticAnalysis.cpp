/*
 * Builds Analysis records without audio. djSet draws a seeded sequence of tracks, breakdowns and
 * short silences, and makeAnalysis turns any stretch list into the block power and 32-sample peak
 * and power series. Equal seeds give equal results. A stretch below -150 LUFS counts as silence.
 */
#include "support/SyntheticAnalysis.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace evenset::fixtures
{
double lufsToMeanSquare (double lufs)
{
    // Inverts L = -0.691 + 10 log10(ms): -23 LUFS gives about 0.00588.
    return std::pow (10.0, (lufs + 0.691) / 10.0);
}

namespace
{
// Which stretch holds each sample position: the boundaries in samples.
std::vector<int64_t> stretchEnds (const std::vector<Stretch>& stretches, double sampleRate)
{
    std::vector<int64_t> ends;
    double seconds = 0.0;
    for (const auto& s : stretches)
    {
        seconds += s.seconds;
        // Rounding the running total keeps errors from adding up: 1.5 s and then 2 s at 48 kHz end
        // at 72,000 and 168,000.
        ends.push_back (static_cast<int64_t> (std::llround (seconds * sampleRate)));
    }
    return ends;
}
} // namespace

std::vector<Stretch> djSet (double totalSeconds, uint32_t seed, bool masteredHot)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> level (-16.0f, -6.0f), peakAbove (4.0f, 8.0f), masteredPeak (-3.0f, 0.5f);
    std::uniform_real_distribution<double> trackSeconds (180.0, 420.0), share (0.0, 1.0);
    std::vector<Stretch> set;
    double total = 0.0;
    while (total < totalSeconds)
    {
        const float lufs = level (random);
        // Peaks sit 4 to 8 dB above loudness, capped at 1.5 dB. Mastered-hot peaks lie between -3
        // and 0.5 dB, but never less than 4 dB above loudness.
        float peak = std::min (lufs + peakAbove (random), 1.5f);
        if (masteredHot)
            peak = std::max (masteredPeak (random), lufs + 4.0f);
        const double seconds = std::min (trackSeconds (random), totalSeconds - total);
        if (share (random) < 0.4 && seconds > 120.0)
        {
            const double breakdown = 20.0 + 40.0 * share (random);
            // A 300 s track with a 40 s breakdown becomes 156 s, then 40 s at 12 dB lower, then
            // 104 s.
            set.push_back ({ (seconds - breakdown) * 0.6, lufs, peak });
            set.push_back ({ breakdown, lufs - 12.0f, peak - 12.0f });
            set.push_back ({ (seconds - breakdown) * 0.4, lufs, peak });
        }
        else
            set.push_back ({ seconds, lufs, peak });
        total += seconds;
        if (share (random) < 0.1 && total < totalSeconds - 5.0)
        {
            // Added only with more than 5 s left, so it never runs past totalSeconds.
            set.push_back ({ 2.0, -300.0f });
            total += 2.0;
        }
    }
    return set;
}

Analysis makeAnalysis (const std::vector<Stretch>& stretches, const SyntheticOptions& options)
{
    Analysis a;
    a.formatName = "WAV file";
    a.sampleRate = options.sampleRate;
    a.blockSize = static_cast<int> (std::max (1L, std::lround (0.1 * options.sampleRate)));
    const auto ends = stretchEnds (stretches, options.sampleRate);
    a.length = ends.empty() ? 0 : ends.back();
    a.start = options.start;
    a.fileLength = options.start + a.length + options.tailSamples;

    std::mt19937 random (options.seed);
    std::uniform_real_distribution<float> jitter (-options.jitterDb, options.jitterDb);
    std::uniform_real_distribution<float> peakShare (options.lowestPeakShare, 1.0f);

    const int64_t bs = a.blockSize;
    // Rounded up so a partial last block counts: 44,101 samples make 11 blocks of 4,410.
    a.blockPower.resize (static_cast<size_t> ((a.length + bs - 1) / bs));
    size_t stretch = 0;
    for (size_t b = 0; b < a.blockPower.size(); ++b)
    {
        // Skips every stretch ending at or before this block, zero-length ones included. The last
        // end equals length, so the index stays in range.
        while (static_cast<int64_t> (b) * bs >= ends[stretch])
            ++stretch;
        const float lufs = stretches[stretch].lufs;
        a.blockPower[b] = lufs < -150.0f ? 0.0f
                                         : static_cast<float> (lufsToMeanSquare (lufs + (options.jitterDb > 0.0f ? jitter (random) : 0.0f)));
    }

    a.peak32.resize (static_cast<size_t> ((a.length + 31) / 32));
    a.power32.resize (a.peak32.size());
    stretch = 0;
    int64_t stretchStart = 0;
    for (size_t k = 0; k < a.peak32.size(); ++k)
    {
        const int64_t sample = static_cast<int64_t> (k) * 32;
        while (sample >= ends[stretch])
            stretchStart = ends[stretch++];
        const Stretch& s = stretches[stretch];
        const float top = s.lufs < -150.0f ? 0.0f : std::pow (10.0f, s.peakDb / 20.0f);
        // A stretch's first window takes its full peak; later windows take a random share from
        // lowestPeakShare up to 1.
        const float peak = sample - stretchStart < 32 || options.lowestPeakShare >= 1.0f ? top : top * peakShare (random);
        a.peak32[k] = peak;
        a.power32[k] = peak * peak * 0.1f;
    }
    return a;
}
} // namespace evenset::fixtures
