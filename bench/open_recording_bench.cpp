// Measures what opening a recording costs: createReader on intact and unfinished WAV,
// AIFF and FLAC files of DJ-set size (the repair scans, the FLAC length scan and the
// framework's reader set-up), and the scans on their own. Every analysis worker pays
// this once per chunk run, so it should stay far below a millisecond or two.
//
//   open_recording_bench [folder for the cached recordings]

#include "engine/FlacLengthScan.h"
#include "engine/HeaderFixes.h"
#include "engine/RecordingReader.h"
#include "support/BenchRecording.h"

#include <cstdio>
#include <filesystem>
#include <functional>

namespace
{
using evenset::bench::nowSeconds;

// Mean milliseconds per call over `runs` calls.
double timeEach (int runs, const std::function<void()>& call)
{
    call(); // warm the page cache
    const double start = nowSeconds();
    for (int i = 0; i < runs; ++i)
        call();
    return (nowSeconds() - start) * 1000.0 / runs;
}

bool writeShortFile (const juce::File& file, juce::AudioFormat& format, int seconds)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100.0, 2, 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    juce::AudioBuffer<float> block (2, 44100);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 44100; ++i)
            block.setSample (c, i, 0.25f * std::sin (0.05f * (float) i * (float) (c + 1)));
    for (int s = 0; s < seconds; ++s)
        if (! writer->writeFromAudioSampleBuffer (block, 0, 44100))
            return false;
    return true;
}

// A file of `size` bytes that starts with `header`'s first bytes and is zeros after
// (sparse): the shape of a recording whose writer stopped before closing it.
juce::File unfinishedCopy (const juce::File& header, const juce::File& target, int64_t size)
{
    juce::MemoryBlock head;
    juce::FileInputStream in (header);
    in.readIntoMemoryBlock (head, 4096);
    target.replaceWithData (head.getData(), head.getSize());
    std::error_code error;
    std::filesystem::resize_file (target.getFullPathName().toStdString(), (std::uintmax_t) size, error);
    return target;
}

void overwrite32 (const juce::File& file, int64_t offset, uint32_t value, bool bigEndian)
{
    juce::FileOutputStream out (file);
    out.setPosition (offset);
    if (bigEndian)
        out.writeIntBigEndian ((int) value);
    else
        out.writeInt ((int) value);
}

int64_t findId (const juce::File& file, const char* id)
{
    juce::MemoryBlock head;
    juce::FileInputStream in (file);
    in.readIntoMemoryBlock (head, 4096);
    const auto* bytes = static_cast<const char*> (head.getData());
    for (size_t i = 12; i + 4 <= head.getSize(); ++i)
        if (std::memcmp (bytes + i, id, 4) == 0)
            return (int64_t) i;
    return -1;
}

void report (const char* what, const juce::File& file, int runs)
{
    int64_t length = -1;
    const double ms = timeEach (runs, [&]
    {
        auto reader = evenset::createReader (file);
        length = reader != nullptr ? reader->lengthInSamples : -1;
    });
    std::printf ("  %-44s %8.1f MB  %9.3f ms per open  (%lld samples)\n", what,
                 (double) file.getSize() / 1.0e6, ms, (long long) length);
}
} // namespace

int main (int argc, char** argv)
{
    const auto folder = evenset::bench::benchFolder (argc, argv);
    const auto set = evenset::bench::sixtyMinuteSet (folder);
    if (! set.existsAsFile())
        return 1;

    juce::AiffAudioFormat aiffFormat;
    juce::FlacAudioFormat flacFormat;
    const auto aiff = folder.getChildFile ("open-bench.aiff");
    const auto flac = folder.getChildFile ("open-bench.flac");
    if ((! aiff.existsAsFile() && ! writeShortFile (aiff, aiffFormat, 600))
        || (! flac.existsAsFile() && ! writeShortFile (flac, flacFormat, 600)))
    {
        std::printf ("could not write the AIFF and FLAC recordings\n");
        return 1;
    }

    constexpr int runs = 200;
    std::printf ("Opening a recording (mean of %d opens, files in the page cache):\n", runs);
    report ("WAV, 60 min, intact", set, runs);

    const auto stopped = unfinishedCopy (set, folder.getChildFile ("open-bench-stopped.wav"), set.getSize());
    const auto dataOffset = findId (stopped, "data");
    overwrite32 (stopped, 4, 0, false);
    overwrite32 (stopped, dataOffset + 4, 0, false);
    report ("WAV, 60 min, recorder stopped (repaired)", stopped, runs);

    const auto huge = unfinishedCopy (set, folder.getChildFile ("open-bench-huge.wav"), ((int64_t) 6 << 30) + 2);
    overwrite32 (huge, 4, 0, false);
    overwrite32 (huge, dataOffset + 4, 0, false);
    report ("WAV, 6 GiB plain RIFF, stopped (repaired)", huge, runs);

    report ("AIFF, 10 min, intact", aiff, runs);
    const auto copied = unfinishedCopy (aiff, folder.getChildFile ("open-bench-copied.aiff"), aiff.getSize() - 1001);
    report ("AIFF, 10 min, copied mid-write (repaired)", copied, runs);

    report ("FLAC, 10 min", flac, runs);

    // An MP3 (layer II, as a broadcast recorder writes it) and, refused, a file whose
    // first mebibyte is frame headers that lead nowhere: the longest search for a stream.
    const auto mp2 = folder.getChildFile ("open-bench-layer2.mp3");
    if (! mp2.existsAsFile())
    {
        juce::ChildProcess ffmpeg;
        if (ffmpeg.start (juce::StringArray { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", aiff.getFullPathName(),
                                              "-c:a", "mp2", "-f", "mp2", mp2.getFullPathName() }))
            ffmpeg.waitForProcessToFinish (-1);
    }
    report ("MP3 layer II, 10 min", mp2, runs);
    const auto falseHeaders = folder.getChildFile ("open-bench-false-headers.mp3");
    {
        juce::MemoryOutputStream bytes;
        for (int i = 0; i < (1 << 21) / 4; ++i)
            bytes.writeIntBigEndian ((int) 0xFFE5EAC0); // MPEG-2.5 layer II, frames of 2881 bytes
        falseHeaders.replaceWithData (bytes.getData(), bytes.getDataSize());
    }
    report ("MP3 of false frame headers, 2 MB (refused)", falseHeaders, runs);

    std::printf ("The scans on their own:\n");
    std::printf ("  findWavFixes (stopped WAV)                   %9.4f ms\n",
                 timeEach (runs * 5, [&] { evenset::findWavFixes (stopped); }));
    std::printf ("  findAiffFixes (copied AIFF)                  %9.4f ms\n",
                 timeEach (runs * 5, [&] { evenset::HeaderFixes fixes; evenset::findAiffFixes (copied, fixes); }));
    std::printf ("  scanFlacLength (10 min FLAC)                 %9.4f ms\n",
                 timeEach (runs, [&] { evenset::scanFlacLength (flac); }));

    stopped.deleteFile();
    huge.deleteFile();
    copied.deleteFile();
    falseHeaders.deleteFile();
    return 0;
}
