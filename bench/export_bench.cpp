// Export timings on a one-hour stereo recording: 24-bit WAV export against cp of the
// same file (three turns each, medians) and against reading the file alone, FLAC
// export against the flac command line at -5, and MP3 export against the lame command
// line at 320 kb/s, quality 2 (three turns each, medians). Prints the figures side by
// side. The recording is the analysis benchmark's hour, generated once and reused.

#include "engine/AnalysisJob.h"
#include "engine/ExportWriter.h"
#include "engine/OutputSpec.h"
#include "engine/Plan.h"
#include "engine/RecordingReader.h"
#include "support/BenchRecording.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
using evenset::bench::timeCommand;

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

double timeReadAll (const juce::File& file)
{
    const auto start = std::chrono::steady_clock::now();
    auto reader = evenset::createReader (file);
    if (reader == nullptr)
        return -1.0;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, 65536);
    for (juce::int64 pos = 0; pos < reader->lengthInSamples; pos += 65536)
        reader->read (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), pos,
                      (int) juce::jmin ((juce::int64) 65536, reader->lengthInSamples - pos));
    return secondsSince (start);
}

double timeExport (const evenset::Analysis& analysis, const evenset::Plan& plan, const juce::File& target, int choice)
{
    const auto start = std::chrono::steady_clock::now();
    const auto result = evenset::exportLeveled (analysis, plan, target, {}, choice);
    const auto seconds = secondsSince (start);
    if (result.isNotEmpty())
    {
        std::printf ("export failed: %s\n", result.toRawUTF8());
        return -1.0;
    }
    return seconds;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

void printRow (const char* what, double ours, double reference, const char* referenceName, const char* goal)
{
    std::printf ("%-20s %8.2f s   %-24s %8.2f s   ratio %5.2fx   goal %s\n", what, ours, referenceName, reference,
                 reference > 0 ? ours / reference : 0.0, goal);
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
    const auto mp3Plan = evenset::buildPlan (*analysis, evenset::settingsForFormat (evenset::PlanSettings {}, 4));

    const auto out = source.getSiblingFile ("export-out");
    out.createDirectory();

    std::printf ("\n%s: %.0f s, %s\n\n", source.getFileName().toRawUTF8(), (double) analysis->length / analysis->sampleRate,
                 analysis->describe().toRawUTF8());

    // Arguments "wav", "flac" or "mp3" pick which exports run; none runs all three.
    juce::StringArray only;
    for (int i = 1; i < argc; ++i)
        if (juce::StringArray { "wav", "flac", "mp3" }.contains (argv[i]))
            only.add (argv[i]);
    const auto runs = [&only] (const char* which) { return only.isEmpty() || only.contains (which); };

    if (runs ("wav"))
    {
        // cp and the export take turns, each writing a file that does not exist yet, so
        // a busy moment of the machine falls on both; the medians are compared.
        const auto read = timeReadAll (source);
        std::vector<double> copies, exports;
        const auto copy = out.getChildFile ("copy.wav"), leveled = out.getChildFile ("leveled.wav");
        for (int run = 0; run < 3; ++run)
        {
            copy.deleteFile();
            leveled.deleteFile();
            copies.push_back (timeCommand ({ "cp", source.getFullPathName(), copy.getFullPathName() }));
            exports.push_back (timeExport (*analysis, *plan, leveled, 1));
        }
        const auto wav = median (exports);
        printRow ("WAV 24-bit export", wav, median (copies), "cp", "<= 3 s for an hour, <= 3x cp");
        printRow ("", wav, read, "reading it as samples", "");
        std::printf ("%-20s runs: export %.2f %.2f %.2f s, cp %.2f %.2f %.2f s (medians above)\n", "", exports[0],
                     exports[1], exports[2], copies[0], copies[1], copies[2]);
    }

    if (runs ("flac"))
    {
        const auto flacCli = timeCommand ({ "flac", "-5", "-s", "-f", "-o", out.getChildFile ("reference.flac").getFullPathName(),
                                        source.getFullPathName() });
        const auto flac = timeExport (*analysis, *plan, out.getChildFile ("leveled.flac"), 3);
        printRow ("FLAC export", flac, flacCli, "flac -5", "<= 1.25x");
    }

    if (runs ("mp3"))
    {
        // The lame command line and the export take turns, three each; the medians are
        // compared. The export may take no longer than the command line.
        std::vector<double> lameRuns, exports;
        for (int run = 0; run < 3; ++run)
        {
            lameRuns.push_back (timeCommand ({ "lame", "--quiet", "-b", "320", "-q", "2", source.getFullPathName(),
                                               out.getChildFile ("reference.mp3").getFullPathName() }));
            exports.push_back (timeExport (*analysis, *mp3Plan, out.getChildFile ("leveled.mp3"), 4));
        }
        printRow ("MP3 export", median (exports), median (lameRuns), "lame -b 320 -q 2", "<= 1x");
        std::printf ("%-20s runs: export %.2f %.2f %.2f s, lame %.2f %.2f %.2f s (medians above)\n", "", exports[0],
                     exports[1], exports[2], lameRuns[0], lameRuns[1], lameRuns[2]);
    }

    out.deleteRecursively();
    return 0;
}
