// Measures what opening a recording costs: createReader on intact and unfinished WAV,
// AIFF and FLAC files of DJ-set size (the repair scans, the FLAC length scan and the
// framework's reader set-up), RF64, MP3 of each kind a recorder or encoder writes, and
// the scans on their own. Every analysis worker, the player and the export open the
// file, the player on the message thread, so every open of a recording that a real
// recorder writes should stay well under a few milliseconds. A file that doesn't give
// its length (a FLAC written through a pipe, an MP3 without an information frame or cut
// short, or joined from several files) is counted through once, on its first open; that
// first open is printed apart, as is that of a file whose information frame's counts
// were changed, and of one refused for parts of two sample rates joined. So is a FLAC
// file's, searched once for a second stream joined after its first, beside cat's read of
// the same file.
// Last, the cost of a jump in an MP3: where the player or a trimmed part starts.
//
//   open_recording_bench [folder for the cached recordings]

#include "engine/FlacLengthScan.h"
#include "engine/HeaderFixes.h"
#include "engine/RecordingReader.h"
#include "support/BenchRecording.h"
#include "support/HeaderFileScans.h"

#include <cstdio>
#include <filesystem>
#include <functional>

namespace
{
using evenset::bench::median;
using evenset::bench::nowSeconds;
using evenset::bench::timeCommand;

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

constexpr double goalMs = 2.0; // "well under a few milliseconds"

void report (const char* what, const juce::File& file, int runs, bool isARecording = true)
{
    int64_t length = -1;
    const double ms = timeEach (runs, [&]
    {
        auto reader = evenset::createReader (file);
        length = reader != nullptr ? reader->lengthInSamples : -1;
    });
    std::printf ("  %-44s %8.1f MB  %9.3f ms per open  (%lld samples)%s\n", what,
                 (double) file.getSize() / 1.0e6, ms, (long long) length, ! isARecording || ms < goalMs ? "" : "  OVER THE GOAL");
}

// The first open of a file that doesn't give its length, which counts it through.
void reportFirstOpen (const char* what, const juce::File& file)
{
    // A new modification time makes the count stale, as an edited file's would be.
    file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (juce::Random::getSystemRandom().nextInt (1000) + 10));
    const double start = nowSeconds();
    auto reader = evenset::createReader (file);
    const double ms = (nowSeconds() - start) * 1000.0;
    std::printf ("  %-44s %8.1f MB  %9.3f ms, first open  (%lld samples; counted once per file)\n", what,
                 (double) file.getSize() / 1.0e6, ms, (long long) (reader != nullptr ? reader->lengthInSamples : -1));
}

// The milliseconds of a first open of the file beside those of `cat file > /dev/null` on
// it, both with the file out of the page cache (dropped by dd's nocache flag) and in it:
// the middle of three rounds, the disk being shared.
void reportFirstOpenBesideCat (const char* what, const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto dropFromCache = [&] { timeCommand ({ "dd", "if=" + path, "iflag=nocache", "count=0", "status=none" }); };
    const auto catMs = [&] { return timeCommand ({ "cat", path }) * 1000.0; };
    int64_t length = -1;
    const auto firstOpenMs = [&] {
        file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (juce::Random::getSystemRandom().nextInt (1000) + 10));
        const double start = nowSeconds();
        auto reader = evenset::createReader (file);
        length = reader != nullptr ? reader->lengthInSamples : -1;
        return (nowSeconds() - start) * 1000.0;
    };

    std::vector<double> catCold, openCold, catWarm, openWarm;
    for (int round = 0; round < 3; ++round)
    {
        dropFromCache();
        catCold.push_back (catMs());
        dropFromCache();
        openCold.push_back (firstOpenMs());
        catMs();
        catWarm.push_back (catMs());
        openWarm.push_back (firstOpenMs());
    }
    std::printf ("  %-44s %8.1f MB  first open %9.1f ms, cat %9.1f ms (not cached); %8.1f ms, cat %8.1f ms (cached)  (%lld samples)\n",
                 what, (double) file.getSize() / 1.0e6, median (openCold), median (catCold), median (openWarm), median (catWarm),
                 (long long) length);
}

juce::File encoded (const juce::File& folder, const char* name, const juce::StringArray& args)
{
    const auto file = folder.getChildFile (name);
    if (! file.existsAsFile())
    {
        juce::StringArray command (args);
        command.add (file.getFullPathName());
        if (timeCommand (command) < 0)
            std::printf ("could not run %s\n", args[0].toRawUTF8());
    }
    return file;
}

// Mean milliseconds of a jump to a place in the middle of a file and a read of 4096
// samples there, on one reader, over jumps that go back and forth.
double jumpAndReadMs (const juce::File& file)
{
    auto reader = evenset::createReader (file);
    if (reader == nullptr)
        return -1.0;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, 4096);
    juce::Random random (3);
    const auto span = reader->lengthInSamples - 4096;
    reader->read (&buffer, 0, 4096, 0, true, true);
    constexpr int jumps = 50;
    const double start = nowSeconds();
    for (int i = 0; i < jumps; ++i)
        reader->read (&buffer, 0, 4096, (juce::int64) (random.nextDouble() * (double) span), true, true);
    return (nowSeconds() - start) * 1000.0 / jumps;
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
    const auto mp2 = encoded (folder, "open-bench-layer2.mp3", { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i",
                                                                 aiff.getFullPathName(), "-c:a", "mp2", "-f", "mp2" });
    report ("MP3 layer II, 10 min", mp2, runs);

    // Layer III as lame writes it (variable rate, information frame first), and as a
    // stream without an information frame (ffmpeg told not to write one, a recorder
    // that never went back to write it).
    const auto vbr = encoded (folder, "open-bench-vbr.mp3", { "lame", "--quiet", "-V", "2", aiff.getFullPathName() });
    report ("MP3 lame -V 2, 10 min", vbr, runs);
    const auto noInfo = encoded (folder, "open-bench-no-info.mp3", { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i",
                                                                      aiff.getFullPathName(), "-c:a", "libmp3lame", "-b:a", "192k",
                                                                      "-write_xing", "0" });
    reportFirstOpen ("MP3 without information frame, 10 min", noInfo);
    report ("MP3 without information frame, 10 min", noInfo, runs);

    // Parts of a set joined end to end (cat): the first part's information frame counts
    // only its own frames, so the file is counted through once. Three hours of them, and
    // a FLAC file whose header gives half the samples its frames hold.
    const auto joined = folder.getChildFile ("open-bench-joined.mp3");
    if (! joined.existsAsFile())
    {
        juce::MemoryBlock part;
        vbr.loadFileAsData (part);
        juce::FileOutputStream out (joined);
        for (int i = 0; i < 18; ++i)
            out.write (part.getData(), part.getSize());
    }
    reportFirstOpen ("MP3, 18 lame files joined, 3 h", joined);
    report ("MP3, 18 lame files joined, 3 h", joined, runs);

    // A variable-rate file whose information frame counts 10 % more frames than it holds
    // (the checksum of the encoder's tag no longer holds), walked through once; and a
    // 48 kHz part joined to a 44.1 kHz one, refused, on its first open after a walk.
    const auto countOver = folder.getChildFile ("open-bench-count-over.mp3");
    if (vbr.copyFileTo (countOver))
    {
        const auto xing = findId (countOver, "Xing");
        juce::FileInputStream in (countOver);
        in.setPosition (xing + 8);
        const auto frames = (uint32_t) in.readIntBigEndian();
        overwrite32 (countOver, xing + 8, frames + frames / 10, true);
    }
    reportFirstOpen ("MP3 lame -V 2, 10 min, frame count 10 % over", countOver);
    report ("MP3 lame -V 2, 10 min, frame count 10 % over", countOver, runs);
    const auto at48k = encoded (folder, "open-bench-vbr-48k.mp3", { "lame", "--quiet", "-V", "2", "--resample", "48", aiff.getFullPathName() });
    const auto twoRates = folder.getChildFile ("open-bench-two-rates.mp3");
    {
        juce::MemoryBlock first, second;
        vbr.loadFileAsData (first);
        at48k.loadFileAsData (second);
        twoRates.replaceWithData (first.getData(), first.getSize());
        twoRates.appendData (second.getData(), second.getSize());
    }
    reportFirstOpen ("MP3, 44.1 and 48 kHz parts joined (refused)", twoRates);
    report ("MP3, 44.1 and 48 kHz parts joined (refused)", twoRates, runs, false);
    const auto halved = folder.getChildFile ("open-bench-halved.flac");
    if (flac.copyFileTo (halved))
        overwrite32 (halved, 22, 26460000 / 2, true); // the low 32 bits of the header's total
    report ("FLAC, 10 min, header total halved", halved, runs);

    // RF64 as ffmpeg writes it, and FLAC through a pipe (no length in its header).
    const auto rf64 = encoded (folder, "open-bench-rf64.wav", { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i",
                                                                 aiff.getFullPathName(), "-c:a", "pcm_s24le", "-rf64", "always" });
    report ("RF64 (ffmpeg), 10 min", rf64, runs);
    const auto piped = folder.getChildFile ("open-bench-piped.flac");
    if (! piped.existsAsFile())
        timeCommand ({ "sh", "-c", "ffmpeg -hide_banner -loglevel error -i '" + aiff.getFullPathName() + "' -f flac - > '" + piped.getFullPathName() + "'" });
    reportFirstOpen ("FLAC through a pipe, 10 min", piped);
    report ("FLAC through a pipe, 10 min", piped, runs);
    const auto falseHeaders = folder.getChildFile ("open-bench-false-headers.mp3");
    {
        juce::MemoryOutputStream bytes;
        for (int i = 0; i < (1 << 21) / 4; ++i)
            bytes.writeIntBigEndian ((int) 0xFFE5EAC0); // MPEG-2.5 layer II, frames of 2881 bytes
        falseHeaders.replaceWithData (bytes.getData(), bytes.getDataSize());
    }
    report ("MP3 of false frame headers, 2 MB (refused)", falseHeaders, runs, false);

    std::printf ("  goal: every recording's open well under a few ms (taken as %.0f ms)\n", goalMs);

    // A FLAC file's first open looks for a second stream joined after the first (cat):
    // from the last point of its seek table on where that point checks (the flac tool and
    // sox write one), else through the whole file (ffmpeg writes none), and again only
    // once the file has changed. Three hours of the flac tool's FLAC with its seek table
    // and without, and three of its hour-long files joined (refused), beside cat.
    std::printf ("A FLAC file's first open beside a read of the whole file:\n");
    const auto flacTool = [&] (const juce::File& wav, const char* name) {
        return encoded (folder, name, { "flac", "--silent", "-f", wav.getFullPathName(), "-o" });
    };
    const auto withoutSeekTable = [&] (const juce::File& flacFile, const char* name) {
        const auto copy = folder.getChildFile (name);
        if (! copy.existsAsFile() && flacFile.copyFileTo (copy))
            timeCommand ({ "metaflac", "--remove", "--block-type=SEEKTABLE", copy.getFullPathName() });
        return copy;
    };
    const auto threeHours = flacTool (evenset::bench::threeHourSet (folder), "open-bench-3h.flac");
    const auto hour = flacTool (set, "open-bench-1h.flac");
    const auto joinedHours = folder.getChildFile ("open-bench-3x1h-joined.flac");
    if (! joinedHours.existsAsFile())
        timeCommand ({ "sh", "-c", "cat '" + hour.getFullPathName() + "' '" + hour.getFullPathName() + "' '" + hour.getFullPathName()
                                       + "' > '" + joinedHours.getFullPathName() + "'" });
    reportFirstOpen ("FLAC, 10 min (JUCE's, no seek table)", flac);
    reportFirstOpenBesideCat ("FLAC, 3 h, flac tool", threeHours);
    reportFirstOpenBesideCat ("FLAC, 3 h, no seek table", withoutSeekTable (threeHours, "open-bench-3h-no-seek-table.flac"));
    reportFirstOpenBesideCat ("FLAC, 3 x 1 h joined (refused)", joinedHours);

    std::printf ("A jump in an MP3 and 4096 samples read there (mean of 50):\n");
    std::printf ("  MP3 lame -V 2, 10 min                        %9.3f ms\n", jumpAndReadMs (vbr));
    std::printf ("  MP3 without information frame, 10 min       %9.3f ms\n", jumpAndReadMs (noInfo));
    std::printf ("  MP3 layer II, 10 min                         %9.3f ms\n", jumpAndReadMs (mp2));
    std::printf ("  MP3, 18 lame files joined, 3 h               %9.3f ms\n", jumpAndReadMs (joined));

    std::printf ("The scans on their own:\n");
    std::printf ("  findWavFixes (stopped WAV)                   %9.4f ms\n",
                 timeEach (runs * 5, [&] { evenset::findWavFixes (stopped); }));
    std::printf ("  findAiffFixes (copied AIFF)                  %9.4f ms\n",
                 timeEach (runs * 5, [&] { evenset::HeaderFixes fixes; evenset::findAiffFixes (copied, fixes); }));
    std::printf ("  scanFlacLength (10 min FLAC)                 %9.4f ms\n",
                 timeEach (runs, [&] { evenset::scanFlacLength (flac); }));

    stopped.deleteFile();
    halved.deleteFile();
    countOver.deleteFile();
    twoRates.deleteFile();
    huge.deleteFile();
    copied.deleteFile();
    falseHeaders.deleteFile();
    return 0;
}
