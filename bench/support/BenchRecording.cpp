/*
 * Writes and reuses synthetic stereo test recordings in a benchmark folder, and offers small
 * timing and memory probes. setOfMinutes reuses a WAV only when its length and channel count
 * match. Otherwise writeSet renders pink noise shaped by levelAt, block by block, into a .partial
 * file and renames it once complete.
 */
#include "support/BenchRecording.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

namespace evenset::bench
{
namespace
{
constexpr double setRate = 44100.0;

// 60 minutes gives 158,760,000 samples per channel and 180 gives 476,280,000, about 2.86 GB at two
// channels of three bytes.
int64_t setLength (int minutes)
{
    return (int64_t) minutes * 60 * 44100;
}

// Paul Kellett's economy pink-noise filter over white noise.
struct PinkNoise
{
    std::mt19937 random;
    std::uniform_real_distribution<float> white { -1.0f, 1.0f };
    float b0 = 0, b1 = 0, b2 = 0;

    // Fixed seeds make every written set the same sample for sample.
    explicit PinkNoise (unsigned seed) : random (seed) {}

    float next()
    {
        const float w = white (random);
        b0 = 0.99765f * b0 + w * 0.0990460f;
        b1 = 0.96300f * b1 + w * 0.2965164f;
        b2 = 0.57000f * b2 + w * 1.0526913f;
        return 0.25f * (b0 + b1 + b2 + w * 0.1848f);
    }
};

// The level of the set at a sample: tracks of 4 to 6 minutes at levels between -20 and
// -6 dBFS, each with a 30 s breakdown 12 dB down in its middle, and a four-to-the-floor
// pulse.
float levelAt (int64_t sample)
{
    static const float trackDb[] = { -10, -6, -14, -8, -20, -7, -12, -9, -16, -6, -11, -13 };
    // Every track here is 300 s and the 12 levels repeat; at 450 s, track 1 is 150 s in, inside
    // the 135 to 165 s breakdown, so -6 - 12 = -18 dB, about 0.126 before the pulse.
    const double seconds = (double) sample / setRate;
    const int track = (int) (seconds / 300.0);
    const double inTrack = seconds - track * 300.0;
    float db = trackDb[track % 12];
    if (inTrack > 135.0 && inTrack < 165.0)
        db -= 12.0f;
    // At 2.1 beats per second, the pulse falls from 1.0 at each beat to about 0.6 just before the
    // next.
    const double beat = std::fmod (seconds * 2.1, 1.0);
    const float pulse = (float) (0.6 + 0.4 * std::exp (-6.0 * beat));
    return std::pow (10.0f, db / 20.0f) * pulse;
}

bool writeSet (const juce::File& target, int minutes)
{
    // Writing under another name means the target only appears once the whole set is written and
    // closed.
    const auto partial = target.withFileExtension ("partial");
    partial.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (partial);
        if (! stream->openedOk())
            return false;
        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), setRate, 2, 24, {}, 0));
        if (writer == nullptr)
            return false;
        // The stream stays with the unique_ptr until the writer exists, then belongs to the
        // writer.
        stream.release();
    }

    PinkNoise left (1), right (2);
    const int blockLength = 65536;
    juce::AudioBuffer<float> block (2, blockLength);
    const auto length = setLength (minutes);
    for (int64_t pos = 0; pos < length; pos += blockLength)
    {
        // The last block is short: 60 minutes is 2,422 full blocks and one of 31,808 samples.
        const int n = (int) std::min<int64_t> (blockLength, length - pos);
        for (int i = 0; i < n; ++i)
        {
            const float level = levelAt (pos + i);
            // Both channels share 80 % of one pink source; the other 20 % uses two successive
            // samples of the second source, added on the left and subtracted on the right, so the
            // channels are alike but not equal.
            const float common = left.next();
            block.setSample (0, i, level * (0.8f * common + 0.2f * right.next()));
            block.setSample (1, i, level * (0.8f * common - 0.2f * right.next()));
        }
        if (! writer->writeFromAudioSampleBuffer (block, 0, n))
            return false;
    }
    writer.reset();
    return partial.moveFileTo (target);
}
} // namespace

juce::File benchFolder (int argc, char** argv)
{
    juce::File folder;
    // A relative first argument is ignored and the temporary folder is used instead.
    if (argc > 1 && juce::File::isAbsolutePath (argv[1]))
        folder = juce::File (argv[1]);
    else
    {
        const char* tmp = std::getenv ("TMPDIR");
        folder = juce::File (tmp != nullptr && juce::File::isAbsolutePath (tmp) ? tmp : "/tmp").getChildFile ("evenset-bench");
    }
    folder.createDirectory();
    return folder;
}

juce::File setOfMinutes (const juce::File& folder, int minutes)
{
    const auto file = folder.getChildFile ("set-" + juce::String (minutes) + "min-44k1-24bit.wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        // A missing or unreadable file gives no reader and falls through to writing.
        if (reader != nullptr && reader->lengthInSamples == setLength (minutes) && reader->numChannels == 2)
            return file;
    }
    std::printf ("Writing the %d-minute test recording to %s ...\n", minutes, file.getFullPathName().toRawUTF8());
    std::fflush (stdout);
    if (! writeSet (file, minutes))
    {
        std::printf ("could not write the test recording into %s\n", folder.getFullPathName().toRawUTF8());
        return {};
    }
    return file;
}

juce::File sixtyMinuteSet (const juce::File& folder)
{
    return setOfMinutes (folder, 60);
}

juce::File threeHourSet (const juce::File& folder)
{
    return setOfMinutes (folder, 180);
}

double nowSeconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

double threadCpuMs()
{
    timespec t {};
    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

double timeCommand (const juce::StringArray& command)
{
    // The clock starts before the launch, so the time includes starting the process.
    const double start = nowSeconds();
    juce::ChildProcess process;
    if (! process.start (command, 0))
        return -1.0;
    process.waitForProcessToFinish (-1);
    return process.getExitCode() == 0 ? nowSeconds() - start : -1.0;
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    // Sorts a copy: {3, 1, 2} gives 2 and {1, 2, 3, 4} gives 3.
    return values[values.size() / 2];
}

juce::String loadAverage()
{
    const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/loadavg").loadFileAsString(), " ", "");
    return fields.size() >= 3 ? fields[0] + " " + fields[1] + " " + fields[2] : juce::String ("?");
}

int64_t peakResidentBytes()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith ("VmHWM:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;
    return 0;
}

void resetPeakResident()
{
    // When the file can't be opened, the peak is left as it was.
    if (auto* f = std::fopen ("/proc/self/clear_refs", "w"))
    {
        std::fputs ("5", f);
        std::fclose (f);
    }
}
} // namespace evenset::bench
