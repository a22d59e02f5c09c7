// Export timings on a one-hour stereo 24-bit recording (the analysis benchmark's hour,
// generated once and reused).
//
// WAV: the export with all its machinery and with each piece of it turned off, taking
// turns with `dd if=SET of=OUT bs=1M` (medians of five turns each), first as the machine
// is, then with six processors kept busy by stress-ng; each figure is printed with its
// ratio to dd, its processor time and the goal. FLAC export against the flac command
// line at -5, MP3 export against the lame command line at 320 kb/s, quality 2 (three turns
// each, medians).
//
//   export_bench [folder] [wav] [flac] [mp3] [kernels] [idle] [busy] [runs=N] [only=NAME]
//                [machinery=LIST] [repeat=N]
//
// "kernels" prints each conversion kernel's processor time per sample, plain, AVX2 and
// AVX-512 side by side. With only=NAME, just that variant runs (the names are those the
// table prints); machinery=LIST runs the one given (see machineryFrom); with repeat=N,
// the chosen variant is exported N times in a row without the reference, for a profiler.

#include "engine/AnalysisJob.h"
#include "engine/ConversionKernels.h"
#include "engine/ExportWriter.h"
#include "engine/OutputSpec.h"
#include "engine/PartBlockReader.h"
#include "engine/Plan.h"
#include "engine/RecordingReader.h"
#include "support/BenchLoad.h"
#include "support/BenchRecording.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>
#include <algorithm>
#include <chrono>
#include <optional>
#include <cstdio>
#include <vector>

namespace
{
using evenset::bench::childrenCpuSeconds;
using evenset::bench::loadAverage;
using evenset::bench::median;
using evenset::bench::processCpuSeconds;
using evenset::bench::timeCommand;

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

double timeExport (const evenset::Analysis& analysis, const evenset::Plan& plan, const juce::File& target, evenset::OutputFormat choice,
                   const evenset::ExportMachinery& machinery = {})
{
    const auto start = std::chrono::steady_clock::now();
    const auto result = evenset::exportLeveled (analysis, plan, target, {}, choice, machinery);
    const auto seconds = secondsSince (start);
    if (result.isNotEmpty())
    {
        std::printf ("export failed: %s\n", result.toRawUTF8());
        return -1.0;
    }
    return seconds;
}

void printRow (const char* what, double ours, double reference, const char* referenceName, const char* goal)
{
    std::printf ("%-20s %8.2f s   %-24s %8.2f s   ratio %5.2fx   goal %s\n", what, ours, referenceName, reference,
                 reference > 0 ? ours / reference : 0.0, goal);
}

// One way of running the export: a name and the machinery it runs with.
struct Variant
{
    const char* name;
    evenset::ExportMachinery machinery;
};

std::vector<Variant> variants()
{
    std::vector<Variant> all;
    all.push_back ({ "all machinery", {} });
    evenset::ExportMachinery m;
    for (int threads : { 1, 3, 4 })
    {
        static const char* names[] = { "", "1 thread", "", "3 threads", "4 threads" };
        m = {};
        m.threads = threads;
        all.push_back ({ names[threads], m });
    }
    if (evenset::fastestConversionKernel() == evenset::ConversionKernel::avx512)
    {
        m = {};
        m.kernel = evenset::ConversionKernel::avx2;
        all.push_back ({ "AVX2 kernels", m });
    }
    m = {};
    m.kernel = evenset::ConversionKernel::scalar;
    all.push_back ({ "plain kernels", m });
    m = {};
    m.readBytes = false;
    all.push_back ({ "floats read whole", m });
    m = {};
    m.ownWriter = false;
    all.push_back ({ "framework writer", m });
    m = {};
    m.threads = 1;
    m.kernel = evenset::ConversionKernel::scalar;
    m.readBytes = false;
    m.ownWriter = false;
    all.push_back ({ "none of it", m });
    return all;
}

// Machinery from a list such as "threads=1,kernels=plain,bytes=0,writer=framework" (kernels
// plain, avx2 or avx512); what the list leaves out stays as every export has it.
evenset::ExportMachinery machineryFrom (const juce::String& list)
{
    evenset::ExportMachinery m;
    for (const auto& item : juce::StringArray::fromTokens (list, ",", {}))
    {
        const auto key = item.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = item.fromFirstOccurrenceOf ("=", false, false).trim();
        if (key == "threads")
            m.threads = value.getIntValue();
        else if (key == "kernels")
            m.kernel = value == "plain" ? evenset::ConversionKernel::scalar
                       : value == "avx2" ? evenset::ConversionKernel::avx2
                                         : evenset::ConversionKernel::avx512;
        else if (key == "bytes")
            m.readBytes = value.getIntValue() != 0;
        else if (key == "writer")
            m.ownWriter = value != "framework";
        else
            std::printf ("unknown piece of machinery: %s\n", key.toRawUTF8());
    }
    return m;
}

// Wall and processor times of the turns of one way of writing the file.
struct Turns
{
    std::vector<double> wall, cpu;
};

// Takes turns: dd, then each variant, each writing a file that does not exist yet, so
// that a busy moment of the machine falls on all of them; prints the medians.
void compareWithDd (const juce::File& source, const juce::File& out, const evenset::Analysis& analysis,
                    const evenset::Plan& plan, const std::vector<Variant>& chosen, int runs, const char* condition,
                    const char* goal, double goalRatio)
{
    const auto copy = out.getChildFile ("copy.wav"), leveled = out.getChildFile ("leveled.wav");
    const auto loadBefore = loadAverage();
    Turns dd;
    std::vector<Turns> turns (chosen.size());
    for (int run = 0; run < runs; ++run)
    {
        copy.deleteFile();
        const double ddCpu = childrenCpuSeconds();
        dd.wall.push_back (timeCommand ({ "dd", "if=" + source.getFullPathName(), "of=" + copy.getFullPathName(), "bs=1M",
                                          "status=none" }));
        dd.cpu.push_back (childrenCpuSeconds() - ddCpu);
        for (size_t v = 0; v < chosen.size(); ++v)
        {
            leveled.deleteFile();
            const double cpu = processCpuSeconds();
            turns[v].wall.push_back (timeExport (analysis, plan, leveled, evenset::wavFormat, chosen[v].machinery));
            turns[v].cpu.push_back (processCpuSeconds() - cpu);
        }
    }
    copy.deleteFile();
    leveled.deleteFile();

    const double ddWall = median (dd.wall);
    std::printf ("\nWAV export, %s: load average %s before, %s after; medians of %d turns\n", condition,
                 loadBefore.toRawUTF8(), loadAverage().toRawUTF8(), runs);
    std::printf ("%-26s %8s %8s %8s %9s   goal %s, CPU <= 2x wall\n", "", "wall", "x dd", "CPU", "CPU/wall", goal);
    std::printf ("%-26s %6.3f s %7.2fx %6.3f s %8.2fx\n", "dd if=SET of=OUT bs=1M", ddWall, 1.0, median (dd.cpu),
                 median (dd.cpu) / ddWall);
    for (size_t v = 0; v < chosen.size(); ++v)
    {
        const double wall = median (turns[v].wall), cpu = median (turns[v].cpu);
        const double ratio = wall / ddWall;
        const bool met = ratio <= goalRatio && cpu <= 2.0 * wall;
        std::printf ("%-26s %6.3f s %7.2fx %6.3f s %8.2fx   %s\n", chosen[v].name, wall, ratio, cpu, cpu / wall,
                     met ? "met" : "missed");
    }
}

// The conversion kernels on blocks of the hour, each in nanoseconds of processor time
// per sample (per frame for the gains), plain beside AVX2: the best of fifteen passes
// over 64 blocks.
void kernelFigures (const evenset::Analysis& analysis, const evenset::Plan& plan)
{
    constexpr int n = evenset::PartBlockReader::blockLength, blocks = 64;
    auto reader = evenset::openPartReader (analysis);
    const int channels = analysis.numChannels;
    std::vector<std::vector<float>> samples ((size_t) blocks * (size_t) channels, std::vector<float> ((size_t) n));
    std::vector<std::vector<float>> gains ((size_t) blocks, std::vector<float> ((size_t) n));
    for (int b = 0; b < blocks; ++b)
    {
        std::vector<float*> out;
        for (int ch = 0; ch < channels; ++ch)
            out.push_back (samples[(size_t) (b * channels + ch)].data());
        const auto pos = (int64_t) b * 1000 * n % (analysis.length - n);
        reader->read (out.data(), channels, pos, n);
        plan.getGains (gains[(size_t) b].data(), n, pos);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::multiply (out[(size_t) ch], gains[(size_t) b].data(), n);
    }
    std::vector<float> noise ((size_t) n + 15), gainOut ((size_t) n), unity ((size_t) n, 0.999f);
    std::vector<std::vector<float>> unlevelled;
    for (int b = 0; b < blocks; ++b)
        unlevelled.push_back (samples[(size_t) b * (size_t) channels]);
    std::vector<int> ints ((size_t) n);

    const auto time = [] (auto&& pass) {
        double best = 1e9;
        for (int run = 0; run < 15; ++run)
        {
            const double start = evenset::bench::threadCpuMs();
            pass();
            best = std::min (best, evenset::bench::threadCpuMs() - start);
        }
        return best * 1e6 / ((double) n * blocks);
    };

    std::printf ("\nKernels, ns per sample:    %10s %10s %10s\n", "plain", "AVX2", "AVX-512");
    const auto row = [&] (const char* what, auto&& pass) {
        std::printf ("%-26s", what);
        for (auto kernel : { evenset::ConversionKernel::scalar, evenset::ConversionKernel::avx2, evenset::ConversionKernel::avx512 })
            if (evenset::isConversionKernelSupported (kernel))
                std::printf (" %10.3f", time ([&] { pass (kernel); }));
        std::printf ("\n");
    };
    row ("noise draw", [&] (auto kernel) {
        evenset::Xorshift32 generator;
        for (int b = 0; b < blocks; ++b)
            evenset::drawTriangularNoise (generator, noise.data(), n, kernel);
    });
    row ("level and count", [&] (auto kernel) {
        for (int b = 0; b < blocks; ++b)
            evenset::levelAndCount (unlevelled[(size_t) b].data(), unity.data(), n, kernel);
    });
    row ("quantize 24 bits", [&] (auto kernel) {
        for (int b = 0; b < blocks; ++b)
            evenset::quantize (samples[(size_t) b * (size_t) channels].data(), gains[(size_t) b].data(), noise.data(), n, 24,
                               ints.data(), kernel);
    });
    std::printf ("%-26s %10.3f\n", "gains (per frame)", time ([&] {
                     for (int b = 0; b < blocks; ++b)
                         plan.getGains (gainOut.data(), n, (int64_t) b * 1000 * n % (analysis.length - n));
                 }));
}

// Exports with one variant again and again, for a profiler.
void repeatExport (const juce::File& out, const evenset::Analysis& analysis, const evenset::Plan& plan,
                   const Variant& variant, int times)
{
    const auto leveled = out.getChildFile ("leveled.wav");
    for (int run = 0; run < times; ++run)
    {
        leveled.deleteFile();
        const double cpu = processCpuSeconds();
        const double wall = timeExport (analysis, plan, leveled, evenset::wavFormat, variant.machinery);
        std::printf ("%s: %.3f s, CPU %.3f s\n", variant.name, wall, processCpuSeconds() - cpu);
    }
    leveled.deleteFile();
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto source = evenset::bench::sixtyMinuteSet (evenset::bench::benchFolder (argc, argv));
    if (! source.existsAsFile())
        return 1;

    juce::String error;
    const auto analysis = evenset::analyse (source, error, {}, evenset::PartRange {});
    if (analysis == nullptr)
    {
        std::printf ("analysis failed: %s\n", error.toRawUTF8());
        return 1;
    }
    const auto plan = evenset::buildPlan (*analysis, evenset::PlanSettings {});
    const auto mp3Plan = evenset::buildPlan (*analysis, evenset::settingsForFormat (evenset::PlanSettings {}, evenset::mp3Format));

    const auto out = source.getSiblingFile ("export-out");
    out.createDirectory();

    std::printf ("\n%s: %.0f s, %s\n", source.getFileName().toRawUTF8(), (double) analysis->length / analysis->sampleRate,
                 analysis->describe().toRawUTF8());

    // Arguments "wav", "flac", "mp3" or "kernels" pick which parts run, none all four;
    // "idle" or "busy" which WAV conditions, none both.
    juce::StringArray only, conditions;
    int runs = 5, repeat = 0;
    juce::String variantName;
    std::optional<evenset::ExportMachinery> custom;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (juce::StringArray { "wav", "flac", "mp3", "kernels" }.contains (arg))
            only.add (arg);
        else if (arg == "idle" || arg == "busy")
            conditions.add (arg);
        else if (arg.startsWith ("runs="))
            runs = std::max (1, arg.fromFirstOccurrenceOf ("=", false, false).getIntValue());
        else if (arg.startsWith ("repeat="))
            repeat = std::max (1, arg.fromFirstOccurrenceOf ("=", false, false).getIntValue());
        else if (arg.startsWith ("only="))
            variantName = arg.fromFirstOccurrenceOf ("=", false, false);
        else if (arg.startsWith ("machinery="))
            custom = machineryFrom (arg.fromFirstOccurrenceOf ("=", false, false));
    }
    const auto picked = [&only] (const char* which) { return only.isEmpty() || only.contains (which); };
    const auto under = [&conditions] (const char* which) { return conditions.isEmpty() || conditions.contains (which); };

    auto chosen = variants();
    if (custom)
    {
        chosen = { { "as given", *custom } };
        variantName = {};
    }
    if (variantName.isNotEmpty())
    {
        chosen.erase (std::remove_if (chosen.begin(), chosen.end(), [&] (const Variant& v) { return variantName != v.name; }),
                      chosen.end());
        if (chosen.empty())
        {
            std::printf ("no variant is called \"%s\"\n", variantName.toRawUTF8());
            return 1;
        }
    }

    if (picked ("kernels"))
        kernelFigures (*analysis, *plan);

    if (repeat > 0)
    {
        repeatExport (out, *analysis, *plan, chosen.front(), repeat);
        out.deleteRecursively();
        return 0;
    }

    if (picked ("wav"))
    {
        if (under ("idle"))
            compareWithDd (source, out, *analysis, *plan, chosen, runs, "the machine as it is", "<= 2x dd idle", 2.0);
        if (under ("busy"))
        {
            const evenset::bench::BusyProcessors busy (6);
            if (busy.isRunning())
                compareWithDd (source, out, *analysis, *plan, chosen, runs, "stress-ng --cpu 6 beside", "<= 3x dd busy", 3.0);
        }
        std::printf ("\n");
    }

    if (picked ("flac"))
    {
        const auto flacCli = timeCommand ({ "flac", "-5", "-s", "-f", "-o", out.getChildFile ("reference.flac").getFullPathName(),
                                        source.getFullPathName() });
        const auto flac = timeExport (*analysis, *plan, out.getChildFile ("leveled.flac"), evenset::flacFormat);
        printRow ("FLAC export", flac, flacCli, "flac -5", "<= 1.25x");
    }

    if (picked ("mp3"))
    {
        // The lame command line and the export take turns, three each; the medians are
        // compared. The export may take no longer than the command line.
        std::vector<double> lameRuns, exports;
        for (int run = 0; run < 3; ++run)
        {
            lameRuns.push_back (timeCommand ({ "lame", "--quiet", "-b", "320", "-q", "2", source.getFullPathName(),
                                               out.getChildFile ("reference.mp3").getFullPathName() }));
            exports.push_back (timeExport (*analysis, *mp3Plan, out.getChildFile ("leveled.mp3"), evenset::mp3Format));
        }
        printRow ("MP3 export", median (exports), median (lameRuns), "lame -b 320 -q 2", "<= 1x");
        std::printf ("%-20s runs: export %.2f %.2f %.2f s, lame %.2f %.2f %.2f s (medians above)\n", "", exports[0],
                     exports[1], exports[2], lameRuns[0], lameRuns[1], lameRuns[2]);
    }

    out.deleteRecursively();
    return 0;
}
