// Measures the analysis of a 60-minute stereo 44.1 kHz 24-bit recording against
// libebur128's integrated loudness and true peak on the same file, the analysis of the
// same hour as an MP3 against ffmpeg's plain decoding of it, and the speed of the
// true-peak kernels and the K-weighting filter on their own.
//
//   analysis_bench [folder for the cached recording]

#include "engine/AnalysisJob.h"
#include "engine/Biquad.h"
#include "engine/RecordingReader.h"
#include "engine/TruePeak.h"
#include "support/BenchRecording.h"
#include "support/ReferenceLoudness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

namespace
{
using evenset::bench::timeCommand;

const char* kernelName (evenset::TruePeakKernel kernel)
{
    switch (kernel)
    {
        case evenset::TruePeakKernel::scalar: return "scalar";
        case evenset::TruePeakKernel::sse2: return "SSE2";
        case evenset::TruePeakKernel::avx2: return "AVX2";
        case evenset::TruePeakKernel::avx512: return "AVX-512";
    }
    return "?";
}

void kernelFigures()
{
    const int n = 1 << 20;
    std::vector<float> samples ((size_t) n + 64);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (auto& s : samples)
        s = noise (random);
    std::vector<float> peaks ((size_t) n / 32);

    for (auto kernel : { evenset::TruePeakKernel::scalar, evenset::TruePeakKernel::sse2, evenset::TruePeakKernel::avx2,
                         evenset::TruePeakKernel::avx512 })
    {
        if (! evenset::isTruePeakKernelSupported (kernel))
            continue;
        double best = 1e9;
        for (int run = 0; run < 5; ++run)
        {
            const double start = evenset::bench::nowSeconds();
            evenset::raiseTruePeaks (samples.data() + 17, n, peaks.data(), kernel);
            best = std::min (best, evenset::bench::nowSeconds() - start);
        }
        std::printf ("  true peak, %-8s %6.2f ns per sample and channel%s\n", kernelName (kernel), best * 1e9 / n,
                     kernel == evenset::fastestTruePeakKernel() ? "  (used)" : "");
    }

    evenset::Biquad shelf, highPass;
    evenset::designKWeighting (44100.0, shelf, highPass);
    double best = 1e9, sum = 0.0;
    for (int run = 0; run < 5; ++run)
    {
        const double start = evenset::bench::nowSeconds();
        for (int i = 0; i < n; ++i)
        {
            const double y = highPass.process (shelf.process ((double) samples[(size_t) i]));
            sum += y * y;
        }
        best = std::min (best, evenset::bench::nowSeconds() - start);
    }
    std::printf ("  K-weighting, one channel alone: %6.2f ns per sample (output power %.3g)\n", best * 1e9 / n,
                 sum / (5.0 * n));
}

// The hour as a 320 kb/s MP3 (made once by lame and kept beside the WAV): its analysis
// decodes it once, against ffmpeg decoding it to nothing. Goal: within 1.5 times.
void mp3Figures (const juce::File& wav)
{
    const auto mp3 = wav.withFileExtension ("mp3");
    if (! mp3.existsAsFile())
    {
        std::printf ("\nEncoding the hour as MP3 (once) ...\n");
        if (timeCommand ({ "lame", "--quiet", "-b", "320", wav.getFullPathName(), mp3.getFullPathName() }) < 0)
        {
            std::printf ("lame could not encode the recording\n");
            return;
        }
    }

    double ours = 1e9, reference = 1e9;
    for (int run = 0; run < 3; ++run)
    {
        reference = std::min (reference, timeCommand ({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-threads", "1", "-i",
                                                        mp3.getFullPathName(), "-f", "null", "-" }));
        juce::String error;
        const double start = evenset::bench::nowSeconds();
        if (evenset::analyse (mp3, error, {}, {}) == nullptr)
        {
            std::printf ("analyse failed on the MP3: %s\n", error.toRawUTF8());
            return;
        }
        ours = std::min (ours, evenset::bench::nowSeconds() - start);
    }
    std::printf ("\nanalyse, the hour as MP3: %7.3f s  (best of 3)\n", ours);
    std::printf ("ffmpeg decoding it:       %7.3f s  (best of 3)\n", reference);
    std::printf ("ratio:                    %7.2f x  (goal: at most 1.5 x)\n", ours / reference);
}
} // namespace

int main (int argc, char** argv)
{
    const auto folder = evenset::bench::benchFolder (argc, argv);
    const auto file = evenset::bench::sixtyMinuteSet (folder);
    if (! file.existsAsFile())
        return 1;
    std::printf ("Recording: %s (%.0f MB)\n", file.getFullPathName().toRawUTF8(), (double) file.getSize() / 1e6);
    std::printf ("Hardware threads: %u\n", std::thread::hardware_concurrency());

    // A first pass brings the file into the page cache, so both meters read from memory.
    {
        juce::String error;
        evenset::analyse (file, error, {}, {});
    }

    evenset::bench::resetPeakResident();
    const int64_t before = evenset::bench::peakResidentBytes();
    double best = 1e9, bestCpu = 1e9;
    std::unique_ptr<evenset::Analysis> analysis;
    for (int run = 0; run < 3; ++run)
    {
        analysis.reset();
        juce::String error;
        const double start = evenset::bench::nowSeconds();
        const auto cpuStart = std::clock();
        analysis = evenset::analyse (file, error, [] (double) { return true; }, {});
        best = std::min (best, evenset::bench::nowSeconds() - start);
        bestCpu = std::min (bestCpu, (double) (std::clock() - cpuStart) / CLOCKS_PER_SEC);
        if (analysis == nullptr)
        {
            std::printf ("analyse failed: %s\n", error.toRawUTF8());
            return 1;
        }
    }
    const int64_t peak = evenset::bench::peakResidentBytes();
    const double recordMb = (double) (analysis->blockPower.size() * 4 + analysis->peak32.size() * 8) / 1e6;

    evenset::AnalysisJobOptions single;
    single.workers = 1;
    juce::String error;
    double start = evenset::bench::nowSeconds();
    evenset::analyse (file, error, {}, {}, single);
    const double oneWorker = evenset::bench::nowSeconds() - start;

    start = evenset::bench::nowSeconds();
    const auto reference = evenset::fixtures::measureWithLibebur128 (file);
    const double referenceSeconds = evenset::bench::nowSeconds() - start;
    const float ourPeak = 20.0f * std::log10 (*std::max_element (analysis->peak32.begin(), analysis->peak32.end()));

    std::printf ("\nanalyse (evenset):      %7.3f s  (best of 3; I %.2f LUFS, TP %.2f dBTP)\n", best,
                 analysis->integratedLoudness(), ourPeak);
    std::printf ("  processor time:       %7.3f s  (all threads)\n", bestCpu);
    std::printf ("analyse, one worker:    %7.3f s\n", oneWorker);
    std::printf ("libebur128 I + TP:      %7.3f s  (I %.2f LUFS, TP %.2f dBTP)\n", referenceSeconds,
                 reference.integrated, reference.truePeakDb);
    std::printf ("speed-up:               %7.1f x\n", referenceSeconds / best);
    std::printf ("peak resident memory during analysis: %.1f MB (%.1f MB before; record %.1f MB)\n",
                 (double) peak / 1e6, (double) before / 1e6, recordMb);
    mp3Figures (file);
    std::printf ("\nKernels:\n");
    kernelFigures();
    return 0;
}
