/*
 * Tests the MP3 export path end to end: tones and loud material are made with sox, analysed,
 * exported through evenset::exportLeveled or writeMp3, and the files are then checked. scanFrames
 * walks the frame headers directly to check a constant 320 kbps, a single channel mode, the sample
 * rate, a leading Info frame and nothing after the last frame. ffprobe reads the stream fields,
 * and ffmpeg decodes the file so its level and length can be compared with the source. Further
 * tests cover rate conversion, refusals and cancellation that leave the folder as it was, a
 * write-limit death test, replanning at the MP3 ceiling, and the true-peak ceiling of the decoded
 * file.
 */
#include "engine/AnalysisJob.h"
#include "engine/ExportWriter.h"
#include "engine/Mp3Writer.h"
#include "engine/RecordingReader.h"
#include "support/AudioFixtures.h"
#include "support/ExportFixtures.h"
#include "support/ReferenceLoudness.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>

using namespace evenset::fixtures;

namespace
{
// Writes an undithered (-D) 16-bit WAV of three summed sines at 440, 550 and 660 Hz, scaled by
// 0.5, at the given rate, channel count and length. A failed sox run is only recorded, and the
// path is returned anyway.
juce::File makeTone (const TempFolder& temp, const juce::String& name, int rate, int channels, double seconds)
{
    const auto file = temp.file (name);
    const auto run = runTool ({ "sox", "-D", "-n", "-r", juce::String (rate), "-b", "16", "-c", juce::String (channels),
                                file.getFullPathName(), "synth", juce::String (seconds), "sine", "440", "sine", "550",
                                "sine", "660", "vol", "0.5" });
    EXPECT_TRUE (run.ok()) << run.output;
    return file;
}

// A plan at the given gain whose ceiling already suits MP3, so it is used as it is.
std::shared_ptr<evenset::Plan> mp3Plan (const evenset::Analysis& a, float gain)
{
    // The ride returns the same gain for every index, so the whole file is scaled by one factor:
    // 0.5 halves the amplitude, which the first test checks as an RMS ratio.
    auto plan = planWithRide (a, [gain] (int) { return gain; });
    // A plan with a higher ceiling is rebuilt at this ceiling on MP3 export (see the replanning
    // test), which would replace the constant gain.
    plan->settings.ceilingDb = evenset::mp3PlanCeilingDb;
    return plan;
}

// All counts stay zero and mode stays -1 when the first four bytes are not a frame header.
struct FrameScan
{
    int frames = 0;
    // Counts frames whose bitrate index is not 14 (320 kbps), the Info frame included, so zero
    // means every frame is at 320 kbps.
    int framesNot320 = 0;
    int sampleRate = 0;
    int mode = -1;         // 0 stereo, 1 joint stereo, 3 mono
    // Set once any later frame's mode differs from the first frame's.
    bool mixedModes = false;
    bool firstFrameHasInfoTag = false;
    // True only when the last frame ends exactly at the file's last byte; a trailing tag, a
    // truncated frame or stray bytes leave it false.
    bool reachedTheEnd = false;
};

// Walks the MPEG-1 Layer III frames of a file from its first byte.
FrameScan scanFrames (const juce::File& file)
{
    const auto bytes = readBytes (file);
    const auto* data = static_cast<const uint8_t*> (bytes.getData());
    const size_t size = bytes.getSize();
    // MPEG-1 sample rates by the two-bit rate index; index 3 is reserved and rejected below.
    static const int rates[] = { 44100, 48000, 32000 };

    FrameScan scan;
    size_t pos = 0;
    // Stops at the first four bytes that are not an MPEG-1 Layer III header, so a file that begins
    // with an ID3v2 tag yields zero frames.
    while (pos + 4 <= size)
    {
        const uint32_t header = (uint32_t) data[pos] << 24 | (uint32_t) data[pos + 1] << 16 | (uint32_t) data[pos + 2] << 8 | data[pos + 3];
        // The mask keeps the 11 sync bits, the version bits (11 = MPEG-1) and the layer bits (01 =
        // Layer III) and drops the protection bit, so frames with or without CRC both pass.
        if ((header & 0xFFFE0000u) != 0xFFFA0000u) // sync, MPEG-1, Layer III
            return scan;

        const int bitrateIndex = (int) (header >> 12) & 15;
        const int rateIndex = (int) (header >> 10) & 3;
        const int padding = (int) (header >> 9) & 1;
        const int mode = (int) (header >> 6) & 3;
        // Bitrate index 0 is free format and 15 is invalid; neither has a length the table can
        // give, so the walk ends.
        if (rateIndex == 3 || bitrateIndex == 0 || bitrateIndex == 15)
            return scan;

        static const int bitrates[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
        // Layer III frame length in bytes. At 320 kbps and 44100 Hz, 144000 * 320 / 44100 = 1044
        // in integer arithmetic, or 1045 with padding; at 48000 Hz it is exactly 960.
        const int length = 144000 * bitrates[bitrateIndex] / rates[rateIndex] + padding;

        if (scan.frames == 0)
        {
            scan.sampleRate = rates[rateIndex];
            scan.mode = mode;
            // LAME's information frame of a constant bit rate file is tagged "Info".
            const auto* end = data + std::min (size, pos + (size_t) length);
            const char tag[] = "Info";
            scan.firstFrameHasInfoTag = std::search (data + pos, end, tag, tag + 4) != end;
        }
        else if (mode != scan.mode)
        {
            scan.mixedModes = true;
        }

        if (bitrateIndex != 14)
            ++scan.framesNot320;
        ++scan.frames;
        pos += (size_t) length;
    }
    scan.reachedTheEnd = pos == size;
    return scan;
}

// The decoded samples, interleaved, as ffmpeg gives them.
std::vector<float> decode (const TempFolder& temp, const juce::File& mp3)
{
    // Named after the input's base name, so a source and its export decoded into one folder need
    // different base names, as the in/out names give.
    const auto raw = temp.file (mp3.getFileNameWithoutExtension() + ".raw");
    const auto run = runTool ({ "ffmpeg", "-v", "error", "-y", "-i", mp3.getFullPathName(), "-f", "f32le", "-c:a", "pcm_f32le",
                                raw.getFullPathName() });
    // With -v error only errors are printed, so any output at all fails the check even when ffmpeg
    // exits with success.
    EXPECT_TRUE (run.ok() && run.output.trim().isEmpty()) << run.output;
    const auto bytes = readBytes (raw);
    // Four bytes per f32le sample; a trailing partial sample is dropped by the integer division,
    // and the bytes are copied as they are.
    std::vector<float> samples (bytes.getSize() / 4);
    std::memcpy (samples.data(), bytes.getData(), samples.size() * 4);
    return samples;
}

// Root mean square of v over [from, to); needs from < to <= v.size().
double rms (const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += (double) v[i] * v[i];
    return std::sqrt (sum / (double) (to - from));
}

// The first audio stream's fields as ffprobe reports them.
juce::StringPairArray probe (const juce::File& file)
{
    const auto run = runTool ({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                "stream=codec_name,bit_rate,channels,channel_layout,sample_rate", "-of",
                                "default=noprint_wrappers=1", file.getFullPathName() });
    juce::StringPairArray fields;
    // Lines without '=' are skipped; a field ffprobe does not print reads back as an empty string
    // from the StringPairArray.
    for (const auto& line : juce::StringArray::fromLines (run.output))
        if (line.containsChar ('='))
            fields.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false).trim());
    return fields;
}
} // namespace

TEST (Mp3Writer, StereoAndMonoAreConstant320WithTheInfoFrameFirst)
{
    TempFolder temp;
    struct Case
    {
        int channels;
        int mode;
        const char* layout;
    };
    // The expected header modes: 1 (joint stereo) for two channels and 3 (mono) for one.
    for (const auto& c : { Case { 2, 1, "stereo" }, Case { 1, 3, "mono" } })
    {
        SCOPED_TRACE (c.layout);
        const auto source = makeTone (temp, juce::String ("in") + c.layout + ".wav", 44100, c.channels, 3.0);
        const auto a = analysisOf (source);
        const auto target = temp.file (juce::String ("out") + c.layout + ".mp3");
        ASSERT_EQ (evenset::exportLeveled (a, *mp3Plan (a, 0.5f), target, {}, 4), "");

        const auto scan = scanFrames (target);
        EXPECT_TRUE (scan.reachedTheEnd) << "no ID3 tag or stray bytes";
        EXPECT_EQ (scan.framesNot320, 0);
        EXPECT_EQ (scan.mode, c.mode);
        EXPECT_FALSE (scan.mixedModes);
        EXPECT_EQ (scan.sampleRate, 44100);
        EXPECT_TRUE (scan.firstFrameHasInfoTag);
        // Three seconds of 1152-sample frames plus two: 3 * 44100 / 1152 = 114 in integer math, so
        // 116, give or take 3.
        EXPECT_NEAR (scan.frames, 3 * 44100 / 1152 + 2, 3);

        const auto fields = probe (target);
        EXPECT_EQ (fields["codec_name"], "mp3");
        EXPECT_EQ (fields["bit_rate"], "320000");
        EXPECT_EQ (fields["channels"], juce::String (c.channels));
        EXPECT_EQ (fields["channel_layout"], c.layout);

        // Decoded: as long as the source (the info frame tells the decoder the delay and
        // padding) and at half the source's level.
        const auto decoded = decode (temp, target);
        const auto original = decode (temp, source);
        ASSERT_EQ (decoded.size(), original.size());
        const auto n = decoded.size();
        // Compares the middle 80% of each decoding. For 3 s of stereo, n = 264600 floats, so the
        // range is 26460 to 238140. The gain of 0.5 must show as an RMS ratio of 0.5 within 0.01.
        EXPECT_NEAR (rms (decoded, n / 10, n - n / 10) / rms (original, n / 10, n - n / 10), 0.5, 0.01);
    }
}

TEST (Mp3Writer, RatesOutsideTheMp3FamiliesAreConverted)
{
    TempFolder temp;
    // Source rate and the rate the MP3 must have: 22050 goes up to 44100, 96000 and 32000 go to
    // 48000, and 48000 is kept.
    const std::pair<int, int> cases[] = { { 22050, 44100 }, { 96000, 48000 }, { 32000, 48000 }, { 48000, 48000 } };
    for (const auto& [rate, expected] : cases)
    {
        SCOPED_TRACE (rate);
        const auto source = makeTone (temp, "in" + juce::String (rate) + ".wav", rate, 2, 1.0);
        const auto a = analysisOf (source);
        const auto target = temp.file ("out" + juce::String (rate) + ".mp3");
        ASSERT_EQ (evenset::exportLeveled (a, *mp3Plan (a, 0.8f), target, {}, 4), "");
        EXPECT_EQ (probe (target)["sample_rate"], juce::String (expected));
        EXPECT_EQ (scanFrames (target).framesNot320, 0);
        const auto decoded = decode (temp, target);
        // Decoded length in seconds per channel: a 1 s stereo source at 22050 Hz becomes 88200
        // floats, and 88200 / 2 / 44100 = 1.0, with 5% allowed either way.
        EXPECT_NEAR ((double) decoded.size() / 2.0 / expected, 1.0, 0.05);
    }
}

// Below 27 kHz the encoder turns each block into more samples than it took in, and so
// into more bytes than a block at the source's rate would need. The ten exports run
// side by side.
TEST (Mp3Writer, LowRateSourcesOfAMinuteAreUpsampled)
{
    TempFolder temp;
    struct Case
    {
        int rate, channels, expectedRate;
        juce::File target;
        std::future<juce::String> result;
    };
    std::vector<Case> cases;
    const std::pair<int, int> rates[] = { { 8000, 48000 }, { 11025, 44100 }, { 16000, 48000 }, { 22050, 44100 }, { 24000, 48000 } };
    for (const auto& [rate, expected] : rates)
        for (int channels : { 1, 2 })
        {
            const auto name = juce::String (rate) + "-" + juce::String (channels);
            const auto source = makeTone (temp, name + ".wav", rate, channels, 60.0);
            const auto target = temp.file (name + ".mp3");
            // Source and target are captured by value and the analysis runs on the worker thread.
            // If an assertion below returns early, the remaining std::async futures wait in their
            // destructors, which run before the TempFolder declared earlier is destroyed.
            auto result = std::async (std::launch::async, [source, target] {
                const auto a = analysisOf (source);
                return evenset::exportLeveled (a, *mp3Plan (a, 0.8f), target, {}, 4);
            });
            cases.push_back ({ rate, channels, expected, target, std::move (result) });
        }

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.channels) + " channels");
        // get() waits for the export and rethrows anything it threw.
        ASSERT_EQ (c.result.get(), "");
        const auto scan = scanFrames (c.target);
        EXPECT_TRUE (scan.reachedTheEnd);
        EXPECT_EQ (scan.sampleRate, c.expectedRate);
        EXPECT_EQ (scan.framesNot320, 0);
        // From 8000 Hz upsampled to 48000: 60 * 48000 / 1152 = 2500, so about 2502 frames; from
        // 11025 Hz to 44100: 2296 + 2 = 2298.
        EXPECT_NEAR (scan.frames, 60 * c.expectedRate / 1152 + 2, 3);
    }
}

TEST (Mp3Writer, RefusalsCreateNoFile)
{
    TempFolder temp;
    const auto three = temp.file ("three.wav");
    // A three-channel file, which MP3 cannot hold.
    ASSERT_TRUE (writeAudioFile (three, makeSignal (3, 44100, 44100.0), 44100.0, 16));
    const auto a = analysisOf (three);
    const auto namesBefore = namesIn (temp.folder());

    EXPECT_EQ (evenset::exportLeveled (a, *mp3Plan (a, 0.5f), temp.file ("out.mp3"), {}, 4),
               "MP3 holds mono or stereo only. Pick WAV, AIFF or FLAC for this file.");
    // The refusal must come before any file, temporary or final, is created.
    EXPECT_EQ (namesIn (temp.folder()), namesBefore);

    // Without a complete library the encoder is missing, whatever the source.
    const auto stereo = makeTone (temp, "stereo.wav", 44100, 2, 1.0);
    const auto b = analysisOf (stereo);
    auto reader = evenset::openPartReader (b);
    ASSERT_NE (reader, nullptr);
    evenset::LameLibrary none;
    // Neither candidate, the folder itself nor a file that does not exist, loads, so the library
    // stays unavailable.
    none.load (juce::StringArray { temp.folder().getFullPathName(), temp.file ("missing.so").getFullPathName() });
    ASSERT_FALSE (none.isAvailable());
    const auto before = namesIn (temp.folder());
    // Calls writeMp3 directly with the unloaded library, so the missing-encoder message is reached
    // even for a stereo source that MP3 could hold.
    EXPECT_EQ (evenset::writeMp3 (none, b, *reader, *mp3Plan (b, 0.5f), evenset::resolveOutputSpec (b, 4), temp.file ("out.mp3"), {}),
               "The MP3 encoder is missing. Reinstall Evenset, or pick WAV, AIFF or FLAC.");
    EXPECT_EQ (namesIn (temp.folder()), before);
}

TEST (Mp3Writer, CancelLeavesTheTargetAsItWas)
{
    TempFolder temp;
    const auto source = makeTone (temp, "in.wav", 44100, 2, 5.0);
    const auto a = analysisOf (source);
    const auto target = temp.file ("out.mp3");
    // Existing content that a cancelled export must not touch.
    ASSERT_TRUE (target.replaceWithText ("old content"));
    const auto namesBefore = namesIn (temp.folder());

    std::vector<double> fractions;
    // The callback returns true on its first call and false on its second, which cancels; exactly
    // two calls must have been made, so none follow the refusal.
    EXPECT_EQ (evenset::exportLeveled (a, *mp3Plan (a, 0.5f), target, [&] (double f) { fractions.push_back (f); return fractions.size() < 2; }, 4),
               "Cancelled.");
    EXPECT_EQ (fractions.size(), 2u);
    EXPECT_EQ (target.loadFileAsString(), "old content");
    EXPECT_EQ (namesIn (temp.folder()), namesBefore);

    // Run to the end, the fractions rise to exactly 1 and the target is replaced.
    fractions.clear();
    EXPECT_EQ (evenset::exportLeveled (a, *mp3Plan (a, 0.5f), target, [&] (double f) { fractions.push_back (f); return true; }, 4), "");
    // This 5 s export reports progress four times, the last exactly 1.0.
    ASSERT_EQ (fractions.size(), 4u);
    EXPECT_EQ (fractions.back(), 1.0);
    EXPECT_EQ (scanFrames (target).framesNot320, 0);
    // The target is replaced under its own name, with no temporary file left beside it.
    EXPECT_EQ (namesIn (temp.folder()), namesBefore);
}

TEST (Mp3WriterDeathTest, DiskRefusingTheWriteLeavesTheTargetAsItWas)
{
    // A fork of this process: the child writes into the same folder.
    GTEST_FLAG_SET (death_test_style, "fast");
    TempFolder temp;
    const auto source = makeTone (temp, "in.wav", 44100, 2, 8.0);
    const auto a = analysisOf (source);
    const auto plan = mp3Plan (a, 0.5f);
    const auto target = temp.file ("out.mp3");
    const auto complete = temp.file ("complete.mp3");
    // An unlimited export whose size sets the second limit.
    ASSERT_EQ (evenset::exportLeveled (a, *plan, complete, {}, 4), "");

    // Far below the size, and one byte short of the finished file.
    for (const int64_t limit : { (int64_t) 100000, (int64_t) complete.getSize() - 1 })
    {
        SCOPED_TRACE (limit);
        ASSERT_TRUE (target.replaceWithText ("old content"));
        const auto namesBefore = namesIn (temp.folder());

        // The child must exit with code 0 and print something matching "Writing failed" to stderr;
        // the parent then checks the folder the child wrote into.
        EXPECT_EXIT (exportWithFileSizeLimit (a, *plan, target, 4, limit), ::testing::ExitedWithCode (0), "Writing failed");

        EXPECT_EQ (target.loadFileAsString(), "old content");
        EXPECT_EQ (namesIn (temp.folder()), namesBefore);
    }
}

TEST (Mp3Writer, PlanWithAHigherCeilingIsReplannedAtTheMp3Ceiling)
{
    TempFolder temp;
    const auto source = temp.file ("loud.wav");
    // A 997 Hz sine at 0.98, about -0.18 dBFS, loud enough for the ceiling to matter.
    ASSERT_TRUE (runTool ({ "sox", "-D", "-n", "-r", "44100", "-b", "16", "-c", "2", source.getFullPathName(), "synth", "8",
                            "sine", "997", "vol", "0.98" }).ok());
    juce::String error;
    const auto analysis = evenset::analyse (source, error, {}, evenset::PartRange {});
    ASSERT_NE (analysis, nullptr) << error;

    evenset::PlanSettings settings;
    settings.amount = 0.0f;
    settings.ceilingDb = -0.1f;
    const auto high = evenset::buildPlan (*analysis, settings);
    // settingsForFormat lowers the ceiling for this format, and the assertion pins it to
    // mp3PlanCeilingDb.
    const auto capped = evenset::buildPlan (*analysis, evenset::settingsForFormat (settings, 4));
    ASSERT_EQ (capped->settings.ceilingDb, evenset::mp3PlanCeilingDb);

    const auto fromHigh = temp.file ("high.mp3");
    const auto fromCapped = temp.file ("capped.mp3");
    ASSERT_EQ (evenset::exportLeveled (*analysis, *high, fromHigh, {}, 4), "");
    ASSERT_EQ (evenset::exportLeveled (*analysis, *capped, fromCapped, {}, 4), "");
    // Byte-identical files show that the plan at -0.1 dB was rebuilt at the MP3 ceiling before
    // encoding.
    EXPECT_EQ (readBytes (fromHigh), readBytes (fromCapped));

    // The decoded peak sits near the MP3 plan's ceiling, not at the -0.1 the handed plan
    // allows.
    const auto decoded = decode (temp, fromHigh);
    float peak = 0.0f;
    for (auto v : decoded)
        peak = std::max (peak, std::abs (v));
    // The decoded peak in dBFS must land between 0.5 dB below and 0.3 dB above the MP3 plan's
    // ceiling.
    EXPECT_LT (20.0f * std::log10 (peak), evenset::mp3PlanCeilingDb + 0.3f);
    EXPECT_GT (20.0f * std::log10 (peak), evenset::mp3PlanCeilingDb - 0.5f);

    // The same plan as WAV keeps its own ceiling.
    const auto wav = temp.file ("high.wav");
    ASSERT_EQ (evenset::exportLeveled (*analysis, *high, wav, {}, 1), "");
    const auto samples = readSamples (wav);
    int64_t wavPeak = 0;
    for (auto v : samples[0])
        wavPeak = std::max<int64_t> (wavPeak, std::abs ((int64_t) v));
    // Scaled against 2^31 as full scale, the first channel's peak above -0.4 dBFS shows the WAV
    // was not pulled down to the MP3 ceiling.
    EXPECT_GT (20.0 * std::log10 ((double) wavPeak / 2147483648.0), -0.4);
}

namespace
{
// Loud material made by sox (the same on every run), limited hard so that its true
// peaks sit over the ceiling on every beat, with many peaks between the samples.
struct LoudMaterial
{
    // Used in the names of the part files and of the mixed file.
    const char* name;
    int rate;
    std::vector<juce::StringArray> parts; // sox effects chains after "synth", mixed
    const char* master;                   // the effects over the mix
};

juce::File makeLoud (const TempFolder& temp, const LoudMaterial& m)
{
    // -R keeps sox's random choices the same across runs and -D turns off dither; -m mixes the
    // parts when there is more than one.
    juce::StringArray mix { "sox", "-R", "-D" };
    if (m.parts.size() > 1)
        mix.add ("-m");
    int index = 0;
    for (const auto& part : m.parts)
    {
        const auto file = temp.file (juce::String (m.name) + "-part" + juce::String (index++) + ".wav");
        // Each part is rendered alone as 24-bit stereo at the material's rate before mixing.
        juce::StringArray command { "sox", "-R", "-D", "-n", "-r", juce::String (m.rate), "-b", "24", "-c", "2", file.getFullPathName() };
        command.addArray (part);
        const auto run = runTool (command);
        EXPECT_TRUE (run.ok()) << command.joinIntoString (" ") << "\n" << run.output;
        mix.add (file.getFullPathName());
    }
    const auto file = temp.file (juce::String (m.name) + ".wav");
    // The mix is normalised to -1 dBFS, then the master effects are appended as
    // whitespace-separated tokens.
    mix.addArray ({ "-b", "24", file.getFullPathName(), "gain", "-n", "-1" });
    mix.addTokens (m.master, false);
    const auto run = runTool (mix);
    EXPECT_TRUE (run.ok()) << mix.joinIntoString (" ") << "\n" << run.output;
    return file;
}
} // namespace

// The format menu promises a ceiling of -1.0 dBTP for MP3: the exported file, decoded
// by ffmpeg and measured by libebur128, holds it on loud sets with drums, bass, pads and
// noise (one of them at 48 kHz, which the encoder codes with more noise) and on loud,
// clipped test tones, and its loudness is the plan's.
TEST (Mp3Writer, TheDecodedFileHoldsThePromisedCeiling)
{
    TempFolder temp;
    // Each drum part lasts 20 s to match the 20 s tones. The kick's 0.18 s hit padded by 0.32 s
    // gives 0.5 s, played 40 times (repeat 39); the snare's 0.12 + 0.5 + 0.38 = 1 s plays 20
    // times.
    const juce::StringArray kick { "synth", "0.18", "sine", "120:40", "fade", "q", "0.002", "0.18", "0.15", "pad", "0", "0.32",
                                   "repeat", "39" };
    const juce::StringArray hats { "synth", "0.04", "whitenoise", "fade", "q", "0.001", "0.04", "0.035", "highpass", "7000",
                                   "gain", "-8", "pad", "0.25", "0.21", "repeat", "39" };
    const juce::StringArray snare { "synth", "0.12", "whitenoise", "fade", "q", "0.001", "0.12", "0.1", "bandpass", "2000",
                                    "1.5q", "gain", "-2", "pad", "0.5", "0.38", "repeat", "19" };
    const juce::StringArray rims { "synth", "0.02", "whitenoise", "fade", "q", "0.001", "0.02", "0.018", "bandpass", "3500",
                                   "4q", "gain", "6", "pad", "0.125", "0.105", "repeat", "79" };
    const juce::StringArray bass { "synth", "20", "sawtooth", "55", "sawtooth", "55.3", "lowpass", "400", "gain", "-3",
                                   "tremolo", "2", "60" };
    const juce::StringArray pads { "synth", "20", "sawtooth", "220", "sawtooth", "277.2", "sawtooth", "329.6", "square", "440",
                                   "gain", "-14" };
    const juce::StringArray lead { "synth", "20", "sawtooth", "880", "sawtooth", "881.5", "sawtooth", "1318", "tremolo", "8",
                                   "80", "gain", "-16" };
    const juce::StringArray noise { "synth", "20", "pinknoise", "gain", "-20" };

    const LoudMaterial materials[] = {
        { "set", 44100, { kick, hats, snare, bass, pads, noise }, "compand 0.005,0.1 -30,-30,-10,-6,0,-3 0 gain -n 0 gain 3" },
        { "rims", 44100, { kick, rims, hats, bass, lead, noise }, "compand 0.002,0.05 -20,-20,-5,-3,0,-1.5 0 gain -n 0 gain 5" },
        { "rims48", 48000, { kick, rims, hats, bass, lead, noise }, "compand 0.002,0.05 -20,-20,-5,-3,0,-1.5 0 gain -n 0 gain 5" },
        { "square", 44100, { { "synth", "10", "square", "7000", "gain", "3" } }, "" },
        { "saw", 48000, { { "synth", "10", "sawtooth", "220", "gain", "3" } }, "" },
    };

    for (const auto& m : materials)
    {
        SCOPED_TRACE (m.name);
        const auto source = makeLoud (temp, m);
        juce::String error;
        const auto analysis = evenset::analyse (source, error, {}, evenset::PartRange {});
        ASSERT_NE (analysis, nullptr) << error;
        // Default settings adjusted for the format give the plan whose ceiling and loudness are
        // checked below.
        const auto plan = evenset::buildPlan (*analysis, evenset::settingsForFormat (evenset::PlanSettings {}, 4));
        // A true peak above 0 dB before leveling means the ceiling has real work to do.
        ASSERT_GT (plan->truePeakBefore, 0.0f) << "the material is not loud enough";

        const auto target = temp.file (juce::String (m.name) + ".mp3");
        ASSERT_EQ (evenset::exportLeveled (*analysis, *plan, target, {}, 4), "");

        const auto decoded = temp.file (juce::String (m.name) + "-decoded.wav");
        // Decoded to a float WAV, so values above full scale survive for the true-peak
        // measurement.
        const auto run = runTool ({ "ffmpeg", "-v", "error", "-y", "-i", target.getFullPathName(), "-c:a", "pcm_f32le",
                                    decoded.getFullPathName() });
        ASSERT_TRUE (run.ok()) << run.output;
        const auto measured = measureWithLibebur128 (decoded);
        ASSERT_TRUE (measured.measured);

        // The decoded true peak must stay at or under mp3CeilingDb, and the integrated loudness
        // must land within 0.3 LU of the plan's loudnessAfter.
        EXPECT_LE (measured.truePeakDb, evenset::mp3CeilingDb);
        EXPECT_NEAR (measured.integrated, plan->loudnessAfter, 0.3);
    }
}
