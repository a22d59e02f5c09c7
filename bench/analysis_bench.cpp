// The analysis rows, each beside its reference, the two run by turns in this process,
// medians of 7:
// - the analysis of a 60-minute stereo 44.1 kHz 24-bit WAV against `cat SET > /dev/null`
//   (goal: at most 2.5 times);
// - the analysis of the same hour as a 320 kb/s MP3 against `ffmpeg -i SET.mp3 -f null -`
//   (goal: at most half of it).
// Then what the figures rest on: the analysis with 1 and 3 workers, its peak memory,
// libebur128's integrated loudness and true peak on the same file, and the speed of the
// true-peak kernels and the K-weighting filter on their own.
//
//   analysis_bench [folder for the cached recordings] [wav | mp3]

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

// A row: our figure beside its reference command, run by turns so that a busy moment of
// the machine falls on both; the medians are compared.
struct Row
{
    std::vector<double> ours, cpu, reference;
};

void printRow (const char* what, const Row& row, const char* referenceName, double goalRatio, const char* goal)
{
    const double ours = evenset::bench::median (row.ours), reference = evenset::bench::median (row.reference);
    std::printf ("%-26s %7.3f s  (CPU %.3f s)   %-34s %7.3f s   ratio %5.2f x   goal %s %.1f x\n", what, ours,
                 evenset::bench::median (row.cpu), referenceName, reference, reference > 0.0 ? ours / reference : 0.0,
                 goal, goalRatio);
}

// One analysis of the whole file: wall and processor seconds, or none when it failed.
bool timeAnalysis (const juce::File& file, Row& row, const evenset::AnalysisJobOptions& options = {})
{
    juce::String error;
    const double start = evenset::bench::nowSeconds();
    const auto cpuStart = std::clock();
    const auto analysis = evenset::analyse (file, error, [] (double) { return true; }, {}, options);
    row.ours.push_back (evenset::bench::nowSeconds() - start);
    row.cpu.push_back ((double) (std::clock() - cpuStart) / CLOCKS_PER_SEC);
    if (analysis == nullptr)
        std::printf ("analyse failed on %s: %s\n", file.getFileName().toRawUTF8(), error.toRawUTF8());
    return analysis != nullptr;
}

constexpr int runsPerRow = 7;

bool wavRow (const juce::File& wav)
{
    Row row;
    for (int run = 0; run < runsPerRow; ++run)
    {
        row.reference.push_back (timeCommand ({ "cat", wav.getFullPathName() }));
        if (! timeAnalysis (wav, row))
            return false;
    }
    printRow ("analysis, 1 h WAV", row, "cat SET > /dev/null", 2.5, "<=");
    return true;
}

// The hour as a 320 kb/s MP3, made once by lame and kept beside the WAV.
juce::File mp3Of (const juce::File& wav)
{
    const auto mp3 = wav.withFileExtension ("mp3");
    if (! mp3.existsAsFile())
    {
        std::printf ("Encoding the hour as MP3 (once) ...\n");
        std::fflush (stdout);
        if (timeCommand ({ "lame", "--quiet", "-b", "320", wav.getFullPathName(), mp3.getFullPathName() }) < 0)
        {
            std::printf ("lame could not encode the recording\n");
            return {};
        }
    }
    return mp3;
}

bool mp3Row (const juce::File& mp3)
{
    Row row;
    for (int run = 0; run < runsPerRow; ++run)
    {
        row.reference.push_back (timeCommand ({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i",
                                                mp3.getFullPathName(), "-f", "null", "-" }));
        if (! timeAnalysis (mp3, row))
            return false;
    }
    printRow ("analysis, 1 h MP3 320 kb/s", row, "ffmpeg -i SET.mp3 -f null -", 0.5, "<=");
    return true;
}

// What the figures rest on: the analysis with fewer workers, its memory, a reference
// meter on the same file.
void moreFigures (const juce::File& wav)
{
    for (const int workers : { 1, 3 })
    {
        evenset::AnalysisJobOptions options;
        options.workers = workers;
        Row row;
        for (int run = 0; run < 3; ++run)
            timeAnalysis (wav, row, options);
        std::printf ("analysis, 1 h WAV, %d worker%s: %7.3f s  (CPU %.3f s; median of 3)\n", workers,
                     workers == 1 ? " " : "s", evenset::bench::median (row.ours), evenset::bench::median (row.cpu));
    }

    evenset::bench::resetPeakResident();
    const int64_t before = evenset::bench::peakResidentBytes();
    juce::String error;
    const auto analysis = evenset::analyse (wav, error, {}, {});
    if (analysis == nullptr)
        return;
    const int64_t peak = evenset::bench::peakResidentBytes();
    const double recordMb = (double) (analysis->blockPower.size() * 4 + analysis->peak32.size() * 8) / 1e6;
    std::printf ("peak resident memory during analysis: %.1f MB (%.1f MB before; record %.1f MB)\n", (double) peak / 1e6,
                 (double) before / 1e6, recordMb);

    const double start = evenset::bench::nowSeconds();
    const auto reference = evenset::fixtures::measureWithLibebur128 (wav);
    const double referenceSeconds = evenset::bench::nowSeconds() - start;
    const float ourPeak = 20.0f * std::log10 (*std::max_element (analysis->peak32.begin(), analysis->peak32.end()));
    std::printf ("evenset: I %.2f LUFS, TP %.2f dBTP; libebur128 I + TP: %.3f s (I %.2f LUFS, TP %.2f dBTP)\n",
                 analysis->integratedLoudness(), ourPeak, referenceSeconds, reference.integrated, reference.truePeakDb);
}
} // namespace

int main (int argc, char** argv)
{
    const auto folder = evenset::bench::benchFolder (argc, argv);
    const auto wav = evenset::bench::sixtyMinuteSet (folder);
    if (! wav.existsAsFile())
        return 1;
    const auto mp3 = mp3Of (wav);

    // A name among the arguments picks one row: "wav" or "mp3"; none runs both and the rest.
    juce::StringArray only;
    for (int i = 1; i < argc; ++i)
        if (juce::StringArray { "wav", "mp3" }.contains (argv[i]))
            only.add (argv[i]);
    const auto runs = [&only] (const char* which) { return only.isEmpty() || only.contains (which); };

    std::printf ("%s (%.0f MB), %u hardware threads, load average %s\n", wav.getFileName().toRawUTF8(),
                 (double) wav.getSize() / 1e6, std::thread::hardware_concurrency(), evenset::bench::loadAverage().toRawUTF8());
    std::printf ("medians of %d runs, each by turns with its reference; the files are read once before\n\n", runsPerRow);

    // Both files come into the page cache first, so the analysis and the references read from memory.
    timeCommand ({ "cat", wav.getFullPathName(), mp3.getFullPathName() });

    if (runs ("wav") && ! wavRow (wav))
        return 1;
    if (runs ("mp3") && mp3.existsAsFile() && ! mp3Row (mp3))
        return 1;
    std::printf ("load average after: %s\n", evenset::bench::loadAverage().toRawUTF8());

    if (only.isEmpty())
    {
        std::printf ("\n");
        moreFigures (wav);
        std::printf ("\nKernels:\n");
        kernelFigures();
    }
    return 0;
}
