/*
 * Builds the inputs for the export tests. analysisOf fills an Analysis from the engine's reader
 * for a file, and planWithRide derives a Plan from that Analysis. readSamples reopens any result
 * with JUCE's basic formats, exportWithFileSizeLimit runs exportLeveled under an RLIMIT_FSIZE cap,
 * and namesIn lists a folder.
 */
#include "support/ExportFixtures.h"
#include "engine/ExportWriter.h"
#include "engine/RecordingReader.h"

#include <sys/resource.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <cmath>

namespace evenset::fixtures
{
Analysis analysisOf (const juce::File& file, int64_t start, int64_t length)
{
    Analysis a;
    a.file = file;
    a.fileIdentity = FileIdentity::of (file);
    auto reader = createReader (file);
    if (reader == nullptr)
        return a;

    a.formatName = reader->getFormatName();
    a.sampleRate = reader->sampleRate;
    a.numChannels = (int) reader->numChannels;
    a.bitsPerSample = (int) reader->bitsPerSample;
    a.usesFloatingPointData = reader->usesFloatingPointData;
    a.fileLength = reader->lengthInSamples;
    a.start = std::clamp<int64_t> (start, 0, a.fileLength);
    // With fileLength 1000, start 1200 clamps to 1000 and gives length 0. Start 200 gives length
    // 800 both with length -1 and with length 900.
    a.length = length < 0 ? a.fileLength - a.start : std::min (length, a.fileLength - a.start);
    a.metadata = reader->metadataValues;
    a.blockSize = std::max (1, (int) std::lround (0.1 * a.sampleRate));
    return a;
}

std::shared_ptr<Plan> planWithRide (const Analysis& analysis, const std::function<float (int)>& rideAt)
{
    auto plan = std::make_shared<Plan>();
    plan->sampleRate = analysis.sampleRate;
    plan->length = analysis.length;
    // The hop is five blocks. At 44100 Hz a block is 4410 samples and a hop is 22050, so a length
    // of 100000 gives 100000 / 22050 + 1 = 5 ride values.
    plan->hop = 5 * analysis.blockSize;

    const auto hops = (int) (analysis.length / plan->hop) + 1;
    for (int h = 0; h < hops; ++h)
    {
        const auto gain = rideAt (h);
        plan->rideGain.push_back (gain);
        // A gain of 0.5 gives about -6.02 dB. A zero or negative gain gets -200 instead of what
        // log10 would return for it.
        plan->rideDb.push_back (gain > 0.0f ? 20.0f * std::log10 (gain) : -200.0f);
    }
    // There is one limiter value per 32 samples, rounded up, and every value is 1.0. A length of
    // 100 gives 4 values.
    plan->limiterGain.assign ((size_t) ((analysis.length + 31) / 32), 1.0f);
    return plan;
}

std::vector<std::vector<int>> readSamples (const juce::File& file)
{
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
    if (reader == nullptr)
        return {};

    std::vector<std::vector<int>> channels (reader->numChannels, std::vector<int> ((size_t) reader->lengthInSamples));
    std::vector<int*> pointers;
    for (auto& c : channels)
        pointers.push_back (c.data());

    if (! reader->read (pointers.data(), (int) pointers.size(), 0, (int) reader->lengthInSamples, false))
        return {};
    return channels;
}

void exportWithFileSizeLimit (const Analysis& analysis, const Plan& plan, const juce::File& target, int choice,
                              int64_t maxFileBytes)
{
    // Without this the kernel ends the process at the limit instead of failing the write.
    std::signal (SIGXFSZ, SIG_IGN);
    rlimit limit {};
    limit.rlim_cur = limit.rlim_max = (rlim_t) maxFileBytes;
    setrlimit (RLIMIT_FSIZE, &limit);

    const auto message = exportLeveled (analysis, plan, target, {}, choice);
    std::fprintf (stderr, "%s\n", message.toRawUTF8());
    // _Exit ends the forked child without running destructors or atexit handlers. The exit code is
    // 0 only for that exact message.
    std::_Exit (message == "Writing failed. Is the disk full?" ? 0 : 1);
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}
} // namespace evenset::fixtures
