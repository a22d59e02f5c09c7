#include "engine/AnalysisJob.h"
#include "engine/ExportWriter.h"
#include "engine/LameLibrary.h"
#include "engine/PcmFileWriter.h"
#include "engine/TextLookup.h"
#include "support/AudioFixtures.h"
#include "support/ExportFixtures.h"
#include "support/FileReplacement.h"
#include "support/HoldingFolder.h"
#include "support/PlainConversion.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Every rename of this program passes through here and is counted, so a test can tell
// how often a replace really tried to move the file. Every open passes through here
// too: a test can make this program's file system refuse files without a name, as
// some file systems do, and count the refusals.
namespace
{
std::atomic<int> renames { 0 };
std::atomic<bool> refuseUnnamedFiles { false };
std::atomic<int> unnamedFilesRefused { 0 };
}

extern "C" int rename (const char* from, const char* to) noexcept
{
    using Rename = int (*) (const char*, const char*);
    static const auto real = reinterpret_cast<Rename> (dlsym (RTLD_NEXT, "rename"));
    ++renames;
    return real (from, to);
}

extern "C" int open (const char* path, int flags, ...)
{
    using Open = int (*) (const char*, int, ...);
    static const auto real = reinterpret_cast<Open> (dlsym (RTLD_NEXT, "open"));
    const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || unnamed)
    {
        va_list arguments;
        va_start (arguments, flags);
        mode = va_arg (arguments, mode_t);
        va_end (arguments);
    }
    if (unnamed && refuseUnnamedFiles)
    {
        ++unnamedFilesRefused;
        errno = EOPNOTSUPP;
        return -1;
    }
    return real (path, flags, mode);
}

using namespace evenset::fixtures;

namespace
{
const juce::String pickAnotherName = "Pick another name: Evenset never overwrites the original recording.";

// A 2 s stereo tone written by sox: tone 0-1 s, digital silence 1-1.5 s, tone 1.5-2 s.
juce::File makeToneWithGap (const TempFolder& temp, const juce::String& name, int bits = 16, const char* encoding = "signed-integer")
{
    const juce::StringArray format { "-r", "44100", "-b", juce::String (bits), "-e", encoding, "-c", "2" };
    const auto tone = temp.file ("tone-part.wav");
    const auto silence = temp.file ("silence-part.wav");
    const auto file = temp.file (name);

    auto makeTone = juce::StringArray { "sox", "-D", "-n" };
    makeTone.addArray (format);
    makeTone.addArray ({ tone.getFullPathName(), "synth", "1", "sine", "440", "sine", "660", "vol", "0.5" });
    auto makeSilence = juce::StringArray { "sox", "-D", "-n" };
    makeSilence.addArray (format);
    makeSilence.addArray ({ silence.getFullPathName(), "trim", "0", "0.5" });
    auto join = juce::StringArray { "sox", "-D", tone.getFullPathName(), silence.getFullPathName(), tone.getFullPathName() };
    join.addArray (format);
    join.addArray ({ file.getFullPathName(), "trim", "0", "2" });

    for (const auto& command : { makeTone, makeSilence, join })
    {
        const auto run = runTool (command);
        EXPECT_TRUE (run.ok()) << command.joinIntoString (" ") << "\n" << run.output;
    }
    tone.deleteFile();
    silence.deleteFile();
    return file;
}

// Gain 1 over hops 0..2 (the first second), 0.5 from hop 3 on.
float halfAfterOneSecond (int hop) { return hop <= 2 ? 1.0f : 0.5f; }

juce::String export_ (const evenset::Analysis& a, const evenset::Plan& plan, const juce::File& target, int choice,
                      const evenset::ExportProgress& progress = {})
{
    return evenset::exportLeveled (a, plan, target, progress, choice);
}

// One field of sox's file information. sox warns that this framework's float WAV
// header has no cbSize field in its fmt chunk; the warning is left out.
juce::String soxInfo (const juce::File& file, const char* option)
{
    juce::StringArray kept;
    for (const auto& line : juce::StringArray::fromLines (runTool ({ "sox", "--i", option, file.getFullPathName() }).output))
        if (line.trim().isNotEmpty() && ! line.startsWith ("sox WARN"))
            kept.add (line.trim());
    return kept.joinIntoString ("\n");
}
} // namespace

TEST (ExportWriter, WavAiffFlacReadBackByRealTools)
{
    TempFolder temp;
    const auto wav16 = makeToneWithGap (temp, "tone16.wav");
    const auto aiff24 = makeToneWithGap (temp, "tone24.aiff", 24);
    const auto wavFloat = makeToneWithGap (temp, "float.wav", 32, "floating-point");
    const auto wav8 = makeToneWithGap (temp, "tone8.wav", 8, "unsigned-integer");

    struct Case
    {
        juce::File source;
        int choice;
        const char* target;
        int bits;
        const char* soxEncoding;
    };
    const Case cases[] = {
        { wav16, 0, "out16.wav", 16, "Signed Integer PCM" },
        { wav16, 2, "out16.aif", 16, "Signed Integer PCM" },
        { wav16, 3, "out16.flac", 16, "FLAC" },
        { aiff24, 0, "out24.aif", 24, "Signed Integer PCM" },
        { aiff24, 3, "out24.flac", 24, "FLAC" },
        { wavFloat, 1, "outFloat.wav", 32, "Floating Point PCM" },
        { wav8, 1, "out8.wav", 8, "Unsigned Integer PCM" },
        { wav8, 3, "out8.flac", 16, "FLAC" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target);
        const auto a = analysisOf (c.source);
        ASSERT_EQ (a.length, 2 * 44100);
        const auto plan = planWithRide (a, halfAfterOneSecond);
        const auto target = temp.file (c.target);

        ASSERT_EQ (export_ (a, *plan, target, c.choice), "");

        EXPECT_EQ (soxInfo (target, "-r"), "44100");
        EXPECT_EQ (soxInfo (target, "-c"), "2");
        EXPECT_EQ (soxInfo (target, "-b"), juce::String (c.bits));
        EXPECT_EQ (soxInfo (target, "-s"), juce::String (2 * 44100));
        EXPECT_EQ (soxInfo (target, "-e"), c.soxEncoding);

        if (target.hasFileExtension ("flac"))
        {
            const auto tested = runTool ({ "flac", "-t", "-s", target.getFullPathName() });
            EXPECT_TRUE (tested.ok()) << tested.output;
        }
    }

    // ffmpeg decodes every export in one run; each input's header shows its shape.
    juce::StringArray decode { "ffmpeg", "-hide_banner", "-nostats", "-v", "info" };
    for (const auto& c : cases)
        decode.addArray ({ "-i", temp.file (c.target).getFullPathName() });
    for (int k = 0; k < (int) std::size (cases); ++k)
        decode.addArray ({ "-map", juce::String (k) + ":a", "-f", "null", "-" });
    const auto decoded = runTool (decode);
    ASSERT_TRUE (decoded.ok()) << decoded.output;
    EXPECT_FALSE (decoded.output.containsIgnoreCase ("error") || decoded.output.containsIgnoreCase ("invalid")) << decoded.output;

    for (int k = 0; k < (int) std::size (cases); ++k)
    {
        const auto input = decoded.output.fromFirstOccurrenceOf ("Input #" + juce::String (k) + ",", false, false)
                               .upToFirstOccurrenceOf ("Input #", false, false)
                               .upToFirstOccurrenceOf ("Stream mapping", false, false);
        EXPECT_TRUE (input.contains ("Duration: 00:00:02.00")) << cases[k].target << input;
        EXPECT_TRUE (input.contains ("44100 Hz, stereo")) << cases[k].target << input;
    }
}

TEST (ExportWriter, UnityGainIsBitExactSilenceStaysZeroAndChangedSamplesAreDithered)
{
    TempFolder temp;
    for (const char* name : { "in.wav", "in.aiff", "in.flac" })
    {
        SCOPED_TRACE (name);
        const auto source = makeToneWithGap (temp, name);
        const auto a = analysisOf (source);
        const auto plan = planWithRide (a, halfAfterOneSecond);
        const auto target = temp.file (juce::String ("out-") + name);
        ASSERT_EQ (export_ (a, *plan, target, 0), "");

        const auto in = readSamples (source);
        const auto out = readSamples (target);
        ASSERT_EQ (in.size(), 2u);
        ASSERT_EQ (out.size(), 2u);
        ASSERT_EQ (out[0].size(), in[0].size());

        const int lsb = 1 << 16;
        int changedByDither = 0, halved = 0;
        for (size_t ch = 0; ch < 2; ++ch)
        {
            // Gain exactly 1 up to the start of hop 2 (1 s): the same samples.
            for (size_t i = 0; i <= 44100; ++i)
                ASSERT_EQ (out[ch][i], in[ch][i]) << i;

            // Digital silence (1-1.5 s) while the gain falls to 0.5: still exactly 0.
            for (size_t i = 44100; i < 66150; ++i)
                ASSERT_EQ (out[ch][i], 0) << i;

            // Tone at gain 0.5 (1.5-2 s): within one step of x / 2, and noise on it.
            for (size_t i = 66150; i < 2 * 44100; ++i)
            {
                const double expected = in[ch][i] / 2.0 / lsb;
                const double got = out[ch][i] / (double) lsb;
                ASSERT_LE (std::abs (got - expected), 1.5) << i;
                ++halved;
                if (got != std::round (expected))
                    ++changedByDither;
            }
        }
        EXPECT_GT (changedByDither, halved / 10);
    }
}

// AMOUNT at 0 leaves the ride at 0 dB, so only the limiter touches the set: once it has
// let go after a short burst over the ceiling, the samples go out exactly as they came.
TEST (ExportWriter, SamplesTheLimiterHasLetGoAreBitExactAgain)
{
    TempFolder temp;
    const juce::StringArray format { "-r", "44100", "-b", "16", "-c", "2" };
    juce::StringArray join { "sox", "-D" };
    const std::pair<const char*, const char*> parts[] = { { "4", "0.1" }, { "0.03", "0.9" }, { "12", "0.1" } };
    for (const auto& [seconds, volume] : parts)
    {
        const auto part = temp.file (juce::String ("part") + seconds + ".wav");
        auto command = juce::StringArray { "sox", "-D", "-n" };
        command.addArray (format);
        command.addArray ({ part.getFullPathName(), "synth", seconds, "sine", "440", "sine", "660", "vol", volume });
        ASSERT_TRUE (runTool (command).ok()) << command.joinIntoString (" ");
        join.add (part.getFullPathName());
    }
    const auto source = temp.file ("burst.wav");
    join.add (source.getFullPathName());
    ASSERT_TRUE (runTool (join).ok());

    juce::String error;
    const auto measured = evenset::analyse (source, error, {}, {});
    ASSERT_NE (measured, nullptr) << error;
    evenset::PlanSettings settings;
    settings.amount = 0.0f;
    const auto plan = evenset::buildPlan (*measured, settings);
    for (float ride : plan->rideGain)
        ASSERT_EQ (ride, 1.0f);
    ASSERT_GT (plan->limiterMaxDb, 0.0f);

    const auto target = temp.file ("out.wav");
    ASSERT_EQ (export_ (*measured, *plan, target, 0), "");
    const auto in = readSamples (source);
    const auto out = readSamples (target);
    ASSERT_EQ (out.size(), 2u);
    ASSERT_EQ (out[0].size(), in[0].size());

    // Samples change around the burst, from the look-ahead before it to the end of the
    // release; from the first step whose gain is 1 for good, every sample is the source's.
    const auto burst = (size_t) (4 * 44100);
    size_t changedNearBurst = 0;
    for (size_t i = burst - 200; i < burst + 2000; ++i)
        changedNearBurst += out[0][i] != in[0][i] ? 1 : 0;
    EXPECT_GT (changedNearBurst, 1000u);

    size_t lastLimited = 0;
    for (size_t k = 0; k < plan->limiterGain.size(); ++k)
        if (plan->limiterGain[k] != 1.0f)
            lastLimited = k;
    const size_t untouchedFrom = 32 * (lastLimited + 1) + 16;
    EXPECT_LT (untouchedFrom, (size_t) (6 * 44100)) << "the limiter never lets go";
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = std::min (untouchedFrom, out[ch].size()); i < out[ch].size(); ++i)
            ASSERT_EQ (out[ch][i], in[ch][i]) << "channel " << ch << " sample " << i;
}

TEST (ExportWriter, RepeatedExportsAreByteIdentical)
{
    TempFolder temp;
    const auto source = makeToneWithGap (temp, "in.wav", 24);
    const auto a = analysisOf (source);
    const auto plan = planWithRide (a, [] (int h) { return 0.3f + 0.1f * (float) (h % 5); });

    for (int choice : { 1, 2, 3 })
    {
        SCOPED_TRACE (choice);
        const auto first = temp.file ("first" + juce::String (choice));
        const auto second = temp.file ("second" + juce::String (choice));
        ASSERT_EQ (export_ (a, *plan, first, choice), "");
        ASSERT_EQ (export_ (a, *plan, second, choice), "");
        EXPECT_GT (first.getSize(), 100000);
        EXPECT_EQ (readBytes (first), readBytes (second));
    }
}

namespace
{
// The samples an export of the analysed part should hold, worked out plainly: the
// framework's own reader, the plan's gains, and one pass of the conversion through the
// channels of each block of 65536 frames in turn; for floating-point output the levelled
// floats' bits.
std::vector<std::vector<int>> plainlyLevelled (const evenset::Analysis& a, const evenset::Plan& plan, int bits, bool isFloat)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (a.file));
    std::vector<std::vector<int>> out ((size_t) a.numChannels);
    if (reader == nullptr)
        return out;

    evenset::fixtures::OnePass pass { bits, ! isFloat && bits <= 24, {} };
    for (int64_t pos = 0; pos < a.length; pos += 65536)
    {
        const auto n = (int) std::min<int64_t> (a.length - pos, 65536);
        juce::AudioBuffer<float> block (a.numChannels, n);
        reader->read (&block, 0, n, a.start + pos, true, true);
        std::vector<float> g ((size_t) n);
        plan.getGains (g.data(), n, pos);

        std::vector<std::vector<float>> levelled ((size_t) a.numChannels);
        for (int ch = 0; ch < a.numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                levelled[(size_t) ch].push_back (block.getSample (ch, i) * g[(size_t) i]);

        const auto converted = isFloat ? std::vector<std::vector<int>>() : pass.convert (levelled, g);
        for (int ch = 0; ch < a.numChannels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                int bitsOf;
                std::memcpy (&bitsOf, &levelled[(size_t) ch][(size_t) i], 4);
                out[(size_t) ch].push_back (isFloat ? bitsOf : converted[(size_t) ch][(size_t) i]);
            }
    }
    return out;
}
} // namespace

// Sources of several blocks, each exported with every piece of the machinery and without
// each: the samples are those of one plain pass (ride and dither included, unity
// stretches left alone), and the files the same byte for byte whichever pieces run.
TEST (ExportWriter, SamplesAreThoseOfOnePlainPassWhicheverMachineryRuns)
{
    TempFolder temp;
    const auto makeSource = [&] (const char* name, int bits, int channels, const char* encoding = "signed-integer") {
        const auto file = temp.file (name);
        EXPECT_TRUE (runTool ({ "sox", "-D", "-n", "-r", "44100", "-b", juce::String (bits), "-e", encoding, "-c",
                                juce::String (channels), file.getFullPathName(), "synth", "300001s", "sine", "440", "pinknoise",
                                "vol", "0.9" })
                         .ok());
        return file;
    };
    const auto stereo24 = makeSource ("s24.wav", 24, 2);

    struct Case
    {
        juce::File source;
        int64_t start, length;
        int choice;
        const char* target;
        int bits;
        bool isFloat;
    };
    const Case cases[] = {
        { stereo24, 0, -1, 0, "out-s24.wav", 24, false },
        { stereo24, 70001, 150000, 1, "out-part.wav", 24, false },
        { makeSource ("m16.aiff", 16, 1), 0, -1, 0, "out-m16.aif", 16, false },
        { makeSource ("t24.wav", 24, 3), 0, -1, 2, "out-t24.aif", 24, false },
        { makeSource ("f32.wav", 32, 2, "floating-point"), 0, -1, 0, "out-f32.wav", 32, true },
        { makeSource ("s16.wav", 16, 2), 0, -1, 3, "out-s16.flac", 16, false },
    };

    std::vector<std::pair<juce::String, evenset::ExportMachinery>> variants;
    for (int threads : { 1, 2, 3, 4 })
    {
        evenset::ExportMachinery m;
        m.threads = threads;
        variants.push_back ({ juce::String (threads) + " threads", m });
    }
    for (auto kernel : { evenset::ConversionKernel::scalar, evenset::ConversionKernel::avx2, evenset::ConversionKernel::avx512 })
    {
        evenset::ExportMachinery m;
        m.kernel = kernel;
        variants.push_back ({ "kernel " + juce::String ((int) kernel), m });
    }
    evenset::ExportMachinery m;
    m.readBytes = false;
    variants.push_back ({ "floats read whole", m });
    m = {};
    m.ownWriter = false;
    variants.push_back ({ "framework writer", m });

    // Unity over the first two hops and two in the middle; elsewhere the ride moves.
    const auto ride = [] (int h) { return h < 2 || h == 7 || h == 8 ? 1.0f : 0.35f + 0.15f * (float) (h % 4); };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target);
        const auto a = analysisOf (c.source, c.start, c.length);
        const auto plan = planWithRide (a, ride);
        const auto target = temp.file (c.target);
        ASSERT_EQ (export_ (a, *plan, target, c.choice), "");
        ASSERT_EQ (readSamples (target), plainlyLevelled (a, *plan, c.bits, c.isFloat));

        const auto bytes = readBytes (target);
        for (const auto& [name, machinery] : variants)
        {
            SCOPED_TRACE (name.toStdString());
            const auto other = temp.file (juce::String ("other-") + c.target);
            ASSERT_EQ (evenset::exportLeveled (a, *plan, other, {}, c.choice, machinery), "");
            EXPECT_TRUE (readBytes (other) == bytes);
        }
    }
}

TEST (ExportWriter, FloatSourcesAreWrittenAsFloatsWithoutDither)
{
    TempFolder temp;

    // 32-bit float in, 32-bit float out: every sample is exactly x times its gain.
    const auto floatSource = makeToneWithGap (temp, "float.wav", 32, "floating-point");
    const auto a = analysisOf (floatSource);
    const auto plan = planWithRide (a, halfAfterOneSecond);
    const auto target = temp.file ("float-out.wav");
    ASSERT_EQ (export_ (a, *plan, target, 0), "");

    std::vector<float> gains ((size_t) a.length);
    plan->getGains (gains.data(), (int32_t) a.length, 0);
    const auto in = readSamples (floatSource);
    const auto out = readSamples (target);
    ASSERT_EQ (out.size(), 2u);
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < gains.size(); ++i)
        {
            float x, y;
            std::memcpy (&x, &in[ch][i], 4);
            std::memcpy (&y, &out[ch][i], 4);
            ASSERT_EQ (y, x * gains[i]) << i;
        }
}

// A 32-bit integer source stays 32-bit integer PCM in WAV, as its label says, without
// dither: the samples come through the float stage, so each is the source's sample to
// 24 significant bits, times its gain. Mono and stereo files have the plain format
// header, six channels the extensible one.
TEST (ExportWriter, IntegerSourcesOf32BitsAreWrittenAs32BitIntegers)
{
    TempFolder temp;
    for (int channels : { 1, 2, 6 })
    {
        SCOPED_TRACE (juce::String (channels) + " channels");
        const auto source = temp.file ("int32-" + juce::String (channels) + ".wav");
        ASSERT_TRUE (runTool ({ "sox", "-D", "-n", "-r", "44100", "-b", "32", "-e", "signed-integer", "-c", juce::String (channels),
                                source.getFullPathName(), "synth", "2", "sine", "440", "sine", "550", "vol", "0.7" })
                         .ok());
        const auto a = analysisOf (source);
        ASSERT_FALSE (a.usesFloatingPointData);
        ASSERT_EQ (a.bitsPerSample, 32);
        EXPECT_EQ (evenset::resolveOutputSpec (a, 0).describe(), juce::String::fromUTF8 ("WAV \xc2\xb7 32-bit"));

        const auto plan = planWithRide (a, halfAfterOneSecond);
        const auto target = temp.file ("out-" + juce::String (channels) + ".wav");
        ASSERT_EQ (export_ (a, *plan, target, 0), "");
        EXPECT_EQ (soxInfo (target, "-e"), "Signed Integer PCM");
        EXPECT_EQ (soxInfo (target, "-b"), "32");
        EXPECT_EQ (soxInfo (target, "-c"), juce::String (channels));
        const auto probed = runTool ({ "ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                                       target.getFullPathName() });
        EXPECT_EQ (probed.output.trim(), "pcm_s32le");
        const auto fmt = findChunk (target, "fmt ");
        ASSERT_GT (fmt, 0);
        const auto bytes = readBytes (target);
        const auto* header = static_cast<const uint8_t*> (bytes.getData()) + fmt + 8;
        EXPECT_EQ (header[0] | header[1] << 8, channels > 2 ? 0xfffe : 1);

        std::vector<float> gains ((size_t) a.length);
        plan->getGains (gains.data(), (int32_t) a.length, 0);
        const auto in = readSamples (source);
        const auto out = readSamples (target);
        ASSERT_EQ (out.size(), (size_t) channels);
        for (size_t ch = 0; ch < out.size(); ++ch)
            for (size_t i = 0; i < gains.size(); ++i)
            {
                const auto x = (float) (in[ch][i] / 2147483648.0);
                const auto expected = std::clamp (std::llround ((double) (x * gains[i]) * 2147483648.0), -2147483648ll, 2147483647ll);
                ASSERT_EQ (out[ch][i], expected) << "channel " << ch << ", sample " << i;
            }
    }
}

TEST (ExportWriter, MetadataOnlyInTheSourceFormatAndTrimmedPartsLoseCuesAndTimeReference)
{
    TempFolder temp;
    juce::StringPairArray metadata;
    metadata.set (juce::WavAudioFormat::bwavDescription, "Friday set");
    metadata.set (juce::WavAudioFormat::bwavTimeReference, "123456");
    metadata.set ("NumCuePoints", "1");
    metadata.set ("Cue0Identifier", "1");
    metadata.set ("Cue0Offset", "1000");
    const auto source = temp.file ("meta.wav");
    ASSERT_TRUE (writeAudioFile (source, makeSignal (2, 3 * 44100, 44100.0), 44100.0, 16, metadata));

    const auto metadataOf = [] (const juce::File& file) {
        juce::AudioFormatManager manager;
        manager.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
        return reader != nullptr ? reader->metadataValues : juce::StringPairArray();
    };

    const auto whole = analysisOf (source);
    ASSERT_EQ (whole.metadata.getValue ("NumCuePoints", {}), "1");
    const auto wholeOut = temp.file ("whole.wav");
    ASSERT_EQ (export_ (whole, *planWithRide (whole, [] (int) { return 0.8f; }), wholeOut, 0), "");
    auto copied = metadataOf (wholeOut);
    EXPECT_EQ (copied.getValue (juce::WavAudioFormat::bwavDescription, {}), "Friday set");
    EXPECT_EQ (copied.getValue (juce::WavAudioFormat::bwavTimeReference, {}), "123456");
    EXPECT_EQ (copied.getValue ("NumCuePoints", {}), "1");
    EXPECT_EQ (copied.getValue ("Cue0Offset", {}), "1000");

    const auto part = analysisOf (source, 44100, 44100);
    const auto partOut = temp.file ("part.wav");
    ASSERT_EQ (export_ (part, *planWithRide (part, [] (int) { return 0.8f; }), partOut, 0), "");
    EXPECT_EQ (soxInfo (partOut, "-s"), "44100");
    copied = metadataOf (partOut);
    EXPECT_EQ (copied.getValue (juce::WavAudioFormat::bwavDescription, {}), "Friday set");
    // "bwav time reference" has blanks, so it is no "TimeReference" key and stays.
    EXPECT_EQ (copied.getValue (juce::WavAudioFormat::bwavTimeReference, {}), "123456");
    EXPECT_FALSE (copied.containsKey ("NumCuePoints"));
    EXPECT_FALSE (copied.containsKey ("Cue0Offset"));

    for (const char* name : { "other.aif", "other.flac" })
    {
        const auto other = temp.file (name);
        ASSERT_EQ (export_ (whole, *planWithRide (whole, [] (int) { return 0.8f; }), other, juce::String (name).endsWith ("aif") ? 2 : 3), "");
        copied = metadataOf (other);
        EXPECT_FALSE (copied.containsKey (juce::WavAudioFormat::bwavDescription)) << name;
        EXPECT_FALSE (copied.containsKey ("NumCuePoints")) << name;
    }
}

TEST (ExportWriter, TrimmedPartStartsAtItsFirstSample)
{
    TempFolder temp;
    const auto source = makeToneWithGap (temp, "in.wav");
    const auto part = analysisOf (source, 12345, 44100);
    const auto target = temp.file ("part.wav");
    ASSERT_EQ (export_ (part, *planWithRide (part, [] (int) { return 1.0f; }), target, 1), "");

    const auto in = readSamples (source);
    const auto out = readSamples (target);
    ASSERT_EQ (out[0].size(), (size_t) 44100);
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < out[ch].size(); ++i)
            ASSERT_EQ (out[ch][i], in[ch][i + 12345]) << i;
}

TEST (ExportWriter, RefusesTheOriginalUnderAnyOfItsNames)
{
    TempFolder temp;
    const auto source = makeToneWithGap (temp, "Set.wav");
    const auto a = analysisOf (source);
    const auto plan = planWithRide (a, [] (int) { return 0.5f; });
    const auto before = readBytes (source);

    const auto symlink = temp.file ("link.wav");
    ASSERT_TRUE (source.createSymbolicLink (symlink, false));
    const auto relativeLink = temp.file ("relative.wav");
    ASSERT_EQ (::symlink ("Set.wav", relativeLink.getFullPathName().toRawUTF8()), 0);
    const auto hardLink = temp.file ("hard.wav");
    ASSERT_EQ (::link (source.getFullPathName().toRawUTF8(), hardLink.getFullPathName().toRawUTF8()), 0);
    const auto namesBefore = namesIn (temp.folder());

    for (const auto& target : { source, temp.file ("SET.WAV"), temp.file ("set.wav"), symlink, relativeLink, hardLink,
                                temp.folder().getChildFile ("sub/../Set.wav") })
    {
        SCOPED_TRACE (target.getFullPathName());
        EXPECT_EQ (export_ (a, *plan, target, 1), pickAnotherName);
        EXPECT_EQ (namesIn (temp.folder()), namesBefore);
    }
    EXPECT_EQ (readBytes (source), before);

    // The same checks directly, both ways round, and a true negative.
    EXPECT_TRUE (evenset::isSameFile (source, symlink));
    EXPECT_TRUE (evenset::isSameFile (symlink, source));
    EXPECT_TRUE (evenset::isSameFile (hardLink, source));
    EXPECT_TRUE (evenset::isSameFile (temp.file ("set.WAV"), source));
    EXPECT_FALSE (evenset::isSameFile (temp.file ("Set (Leveled).wav"), source));
    const auto copy = temp.file ("copy.wav");
    ASSERT_TRUE (source.copyFileTo (copy));
    EXPECT_FALSE (evenset::isSameFile (copy, source));
}

TEST (ExportWriter, ChecksBeforeWritingCreateNothing)
{
    TempFolder temp;
    const auto source = makeToneWithGap (temp, "in.wav");
    const auto a = analysisOf (source);
    const auto plan = planWithRide (a, [] (int) { return 0.5f; });
    const auto folderTarget = temp.file ("folder.wav");
    ASSERT_TRUE (folderTarget.createDirectory());

    auto shortPlan = planWithRide (a, [] (int) { return 0.5f; });
    shortPlan->length = a.length - 1;

    auto moved = a;
    moved.file = temp.file ("moved-away.wav");

    const auto shortened = temp.file ("shortened.wav");
    ASSERT_TRUE (source.copyFileTo (shortened));
    const auto shortenedAnalysis = analysisOf (shortened);
    ASSERT_TRUE (setFileLength (shortened, shortened.getSize() - 4000));

    const auto tenChannels = temp.file ("ten.wav");
    ASSERT_TRUE (writeAudioFile (tenChannels, makeSignal (10, 44100, 44100.0), 44100.0, 16));
    const auto tenAnalysis = analysisOf (tenChannels);
    ASSERT_EQ (tenAnalysis.numChannels, 10);

    std::vector<std::pair<juce::File, evenset::Analysis>> badRates;
    for (double rate : { 100001.0, 700000.0 })
    {
        const auto file = temp.file ("rate" + juce::String ((int) rate) + ".wav");
        ASSERT_TRUE (writeAudioFile (file, makeSignal (1, (int) rate / 5, rate), rate, 16));
        badRates.emplace_back (file, analysisOf (file));
        ASSERT_EQ (badRates.back().second.sampleRate, rate);
    }

    // Four and a half hours of 24-bit stereo, sparse on disk: more than an AIFF's
    // 32-bit sizes hold.
    const auto longSet = temp.file ("long.wav");
    const int64_t longFrames = 0xfff00000LL / 6 + 1;
    evenset::OutputSpec longSpec;
    longSpec.bitsPerSample = 24;
    const auto longHeader = evenset::PcmFileWriter::header (longSpec, 2, {}, longFrames);
    ASSERT_TRUE (longSet.replaceWithData (longHeader.getData(), longHeader.getSize()));
    ASSERT_TRUE (setFileLength (longSet, (int64_t) longHeader.getSize() + longFrames * 6));
    const auto longAnalysis = analysisOf (longSet);
    ASSERT_EQ (longAnalysis.length, longFrames);

    const auto target = temp.file ("out.flac");
    const auto namesBefore = namesIn (temp.folder());

    EXPECT_EQ (export_ (a, *plan, folderTarget, 3), "Can't replace " + folderTarget.getFullPathName() + ".");
    EXPECT_EQ (export_ (a, *shortPlan, target, 3), "The leveling doesn't match this part of the set. Try again in a moment.");
    EXPECT_EQ (export_ (moved, *plan, target, 3), "Can't open moved-away.wav any more. Was it moved?");
    EXPECT_EQ (export_ (shortenedAnalysis, *planWithRide (shortenedAnalysis, [] (int) { return 0.5f; }), target, 3),
               "shortened.wav has changed since it was analysed. Load it again.");
    EXPECT_EQ (export_ (tenAnalysis, *planWithRide (tenAnalysis, [] (int) { return 0.5f; }), target, 3),
               "FLAC holds up to 8 channels. Pick WAV or AIFF for this file.");
    for (const auto& [file, analysis] : badRates)
        EXPECT_EQ (export_ (analysis, *planWithRide (analysis, [] (int) { return 0.5f; }), target, 3),
                   "Can't write a FLAC with these settings (" + analysis.describe() + ").");
    EXPECT_EQ (export_ (longAnalysis, *planWithRide (longAnalysis, [] (int) { return 0.5f; }), temp.file ("long.aif"), 2),
               "Can't write a AIFF with these settings (" + longAnalysis.describe() + ").");

    EXPECT_EQ (namesIn (temp.folder()), namesBefore);

    // The first failing check wins: the original is refused before the folder test.
    EXPECT_EQ (export_ (a, *shortPlan, source, 3), pickAnotherName);

    // Messages are looked up in the interface language; the cancel text never is.
    evenset::setLanguage (1);
    EXPECT_EQ (export_ (a, *shortPlan, target, 3),
               evenset::tr ("The leveling doesn't match this part of the set. Try again in a moment."));
    EXPECT_NE (export_ (a, *shortPlan, target, 3), "The leveling doesn't match this part of the set. Try again in a moment.");
    EXPECT_EQ (export_ (a, *plan, target, 1, [] (double) { return false; }), "Cancelled.");
    evenset::setLanguage (0);
}

namespace
{
// Two recordings of the same length and format written by sox, 3 s of pink noise: a
// quiet one and one 24 dB louder.
void writeQuietAndLoud (const juce::File& quiet, const juce::File& loud)
{
    for (const auto& [file, gainDb] : { std::pair { quiet, "-30" }, std::pair { loud, "-6" } })
    {
        const auto run = writePinkNoise (file, 3, gainDb);
        ASSERT_TRUE (run.ok()) << run.output;
    }
}
} // namespace

// A recording measured, then replaced by a much louder one of the same length and
// format: copied over it with cp (the same file, with a new time) or renamed into its
// place (another file). The plan made for the first would clip the second; the export
// refuses it with the changed message before anything is written, in every format.
TEST (ExportWriter, ARecordingReplacedAfterMeasuringByAnotherOfTheSameLengthIsRefused)
{
    TempFolder temp;
    const auto quiet = temp.file ("quiet.wav"), loud = temp.file ("loud.wav");
    ASSERT_NO_FATAL_FAILURE (writeQuietAndLoud (quiet, loud));
    const auto set = temp.file ("set.wav");

    std::vector<evenset::OutputFormat> formats { 1, 3 };
    if (evenset::isMp3EncoderAvailable())
        formats.push_back (4);

    for (const auto how : bothReplacements)
    {
        SCOPED_TRACE (describe (how));
        ASSERT_TRUE (quiet.copyFileTo (set));
        juce::String error;
        const auto measured = evenset::analyse (set, error, {}, {});
        ASSERT_NE (measured, nullptr) << error;
        const auto plan = evenset::buildPlan (*measured, evenset::settingsForFormat ({}, 4));

        // As it was measured, it is exported.
        const auto target = temp.file ("out");
        for (const auto format : formats)
        {
            ASSERT_EQ (export_ (*measured, *plan, target, format), "") << format;
            ASSERT_TRUE (target.deleteFile());
        }

        ASSERT_TRUE (replaceFile (set, loud, how));
        ASSERT_EQ (evenset::fixtures::analysisOf (set).length, measured->length);
        const auto namesBefore = namesIn (temp.folder());
        for (const auto format : formats)
            EXPECT_EQ (export_ (*measured, *plan, target, format), "set.wav has changed since it was analysed. Load it again.")
                << format;
        EXPECT_EQ (namesIn (temp.folder()), namesBefore);

        // Measured again, the new recording is exported.
        const auto again = evenset::analyse (set, error, {}, {});
        ASSERT_NE (again, nullptr) << error;
        EXPECT_EQ (export_ (*again, *evenset::buildPlan (*again, {}), target, 1), "");
        ASSERT_TRUE (target.deleteFile());
    }
}

// The same replacement while the export runs, as its first block is reported done: what
// was read after it is another recording's sound under the first one's plan (and what
// cp had not copied yet, silence). Every format refuses it with the changed message once
// the last sample is read; neither the target nor a temporary file is left.
TEST (ExportWriter, ARecordingReplacedWhileItIsExportedIsRefusedAndNothingIsWritten)
{
    TempFolder temp;
    const auto quiet = temp.file ("quiet.wav"), loud = temp.file ("loud.wav");
    ASSERT_NO_FATAL_FAILURE (writeQuietAndLoud (quiet, loud));
    const auto set = temp.file ("set.wav");
    const auto target = temp.file ("out");

    std::vector<evenset::OutputFormat> formats { 1, 2, 3 };
    if (evenset::isMp3EncoderAvailable())
        formats.push_back (4);

    for (const auto how : bothReplacements)
        for (const auto format : formats)
        {
            SCOPED_TRACE (juce::String (describe (how)) + ", format " + juce::String (format));
            ASSERT_TRUE (quiet.copyFileTo (set));
            juce::String error;
            const auto measured = evenset::analyse (set, error, {}, {});
            ASSERT_NE (measured, nullptr) << error;
            const auto plan = evenset::buildPlan (*measured, evenset::settingsForFormat ({}, format));
            const auto namesBefore = namesIn (temp.folder());

            bool replaced = false;
            const auto message = export_ (*measured, *plan, target, format, [&] (double done) {
                if (! replaced && done < 1.0)
                    replaced = replaceFile (set, loud, how);
                return true;
            });
            EXPECT_TRUE (replaced);
            EXPECT_EQ (message, "set.wav has changed since it was analysed. Load it again.");
            EXPECT_EQ (namesIn (temp.folder()), namesBefore);
        }
}

TEST (ExportWriter, APlanThatIsNotMadeOfFiniteNumbersIsRefusedBeforeAnythingIsWritten)
{
    TempFolder temp;
    const auto source = makeToneWithGap (temp, "in.wav");
    juce::String error;
    const auto measured = evenset::analyse (source, error, {}, {});
    ASSERT_NE (measured, nullptr) << error;

    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();
    const auto builtWith = [&] (auto change)
    {
        evenset::PlanSettings settings;
        settings.autoTarget = false;
        change (settings);
        return evenset::buildPlan (*measured, settings);
    };
    const auto spoilt = [&] (auto change)
    {
        auto plan = std::make_shared<evenset::Plan> (*evenset::buildPlan (*measured, {}));
        change (*plan);
        return std::shared_ptr<const evenset::Plan> (plan);
    };

    struct Case
    {
        const char* what;
        std::shared_ptr<const evenset::Plan> plan;
    };
    const Case cases[] = {
        { "target nan", builtWith ([&] (auto& k) { k.targetLufs = nan; }) },
        { "target inf", builtWith ([&] (auto& k) { k.targetLufs = inf; }) },
        { "amount nan", builtWith ([&] (auto& k) { k.amount = nan; }) },
        { "range nan", builtWith ([&] (auto& k) { k.rangeDb = nan; }) },
        { "range -inf", builtWith ([&] (auto& k) { k.rangeDb = -inf; }) },
        { "ceiling nan", builtWith ([&] (auto& k) { k.ceilingDb = nan; }) },
        { "limit nan", builtWith ([&] (auto& k) { k.limitDb = nan; }) },
        { "fade-in inf", builtWith ([&] (auto& k) { k.fadeInSeconds = inf; }) },
        { "fade-out nan", builtWith ([&] (auto& k) { k.fadeOutSeconds = nan; }) },
        { "a ride gain nan", spoilt ([&] (auto& p) { p.rideGain[2] = nan; }) },
        { "a limiter gain inf", spoilt ([&] (auto& p) { p.limiterGain.back() = inf; }) },
        { "a fade's end nan", spoilt ([&] (auto& p) { p.fadeOutStart = 1000.0, p.fadeOutEnd = nan; }) },
    };

    std::vector<evenset::OutputFormat> formats { 1, 2, 3 };
    if (evenset::isMp3EncoderAvailable())
        formats.push_back (4);

    const auto namesBefore = namesIn (temp.folder());
    for (const auto& c : cases)
        for (const auto format : formats)
            EXPECT_EQ (export_ (*measured, *c.plan, temp.file ("out"), format),
                       "Evenset can't level the set with these settings. Nothing was written.")
                << c.what << ", format " << format;
    EXPECT_EQ (namesIn (temp.folder()), namesBefore);

    // The same recording with numbers in every setting is written.
    EXPECT_EQ (export_ (*measured, *builtWith ([] (auto&) {}), temp.file ("out.wav"), 1), "");
}

TEST (ExportWriter, FlacRatesAndChannelLimits)
{
    TempFolder temp;
    for (double rate : { 44100.0, 88200.0, 96000.0, 176400.0 })
    {
        SCOPED_TRACE (rate);
        const auto file = temp.file ("in" + juce::String ((int) rate) + ".wav");
        ASSERT_TRUE (writeAudioFile (file, makeSignal (8, (int) rate / 2, rate), rate, 24));
        const auto a = analysisOf (file);
        const auto target = temp.file ("out" + juce::String ((int) rate) + ".flac");
        ASSERT_EQ (export_ (a, *planWithRide (a, [] (int) { return 0.7f; }), target, 3), "");
        EXPECT_TRUE (runTool ({ "flac", "-t", "-s", target.getFullPathName() }).ok());
        EXPECT_EQ (soxInfo (target, "-r"), juce::String ((int) rate));
        EXPECT_EQ (soxInfo (target, "-c"), "8");
    }
}

TEST (ExportWriter, ProgressRisesToOneAndCancelLeavesTheTargetAlone)
{
    TempFolder temp;
    const auto source = temp.file ("long.wav");
    ASSERT_TRUE (writeAudioFile (source, makeSignal (2, 300000, 44100.0), 44100.0, 16));
    const auto a = analysisOf (source);
    const auto plan = planWithRide (a, [] (int) { return 0.5f; });

    const auto target = temp.file ("out.wav");
    std::vector<double> fractions;
    ASSERT_EQ (export_ (a, *plan, target, 1, [&] (double f) { fractions.push_back (f); return true; }), "");
    ASSERT_EQ (fractions.size(), 5u); // 300000 samples in blocks of 65536
    for (size_t i = 1; i < fractions.size(); ++i)
        EXPECT_GT (fractions[i], fractions[i - 1]);
    EXPECT_EQ (fractions.front(), 65536.0 / 300000.0);
    EXPECT_EQ (fractions.back(), 1.0);

    // A finished export replaces an existing target.
    const auto existing = temp.file ("existing.wav");
    ASSERT_TRUE (existing.replaceWithText ("old content"));
    ASSERT_EQ (export_ (a, *plan, existing, 1), "");
    EXPECT_EQ (readBytes (existing), readBytes (target));

    // Cancelled on the second block: the old target stays, no temporary file is left.
    ASSERT_TRUE (existing.replaceWithText ("old content"));
    const auto namesBefore = namesIn (temp.folder());
    int calls = 0;
    for (int choice : { 1, 2, 3 })
    {
        calls = 0;
        EXPECT_EQ (export_ (a, *plan, existing, choice, [&] (double) { return ++calls < 2; }), "Cancelled.");
        EXPECT_EQ (calls, 2);
        EXPECT_EQ (existing.loadFileAsString(), "old content");
        EXPECT_EQ (namesIn (temp.folder()), namesBefore);
    }

    // A target that does not exist yet stays absent.
    const auto fresh = temp.file ("fresh.wav");
    EXPECT_EQ (export_ (a, *plan, fresh, 1, [] (double) { return false; }), "Cancelled.");
    EXPECT_FALSE (fresh.exists());
    EXPECT_EQ (namesIn (temp.folder()), namesBefore);
}

namespace
{
// Takes away root's power to write where the permissions say no (an ordinary user has
// nothing to give up), so a read-only folder refuses this process as it refuses anyone.
void dropPermissionOverride()
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};
    if (syscall (SYS_capget, &header, data) != 0)
        return;
    for (int capability : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER })
        data[capability / 32].effective &= ~(1u << (capability % 32));
    syscall (SYS_capset, &header, data);
}
} // namespace

TEST (ExportWriterDeathTest, AFolderThatCannotBeWrittenGivesTheFolderMessage)
{
    GTEST_FLAG_SET (death_test_style, "fast");
    TempFolder temp;
    const auto source = makeToneWithGap (temp, "in.wav");
    const auto a = analysisOf (source);
    const auto plan = planWithRide (a, [] (int) { return 0.5f; });
    plan->settings.ceilingDb = evenset::mp3PlanCeilingDb; // as MP3 exports are planned

    const auto missing = temp.file ("missing");
    for (int choice : { 1, 3, 4 })
        EXPECT_EQ (export_ (a, *plan, missing.getChildFile ("out.wav"), choice),
                   "Can't write to " + missing.getFullPathName() + ".");
    EXPECT_FALSE (missing.exists());

    // In a child that may not override permissions, even when the tests run as root.
    const auto locked = temp.file ("locked");
    ASSERT_TRUE (locked.createDirectory());
    ASSERT_TRUE (locked.setReadOnly (true));
    for (int choice : { 1, 4 })
    {
        const auto expected = "Can't write to " + locked.getFullPathName() + ".";
        EXPECT_EXIT (
            {
                dropPermissionOverride();
                const auto result = export_ (a, *plan, locked.getChildFile ("out.wav"), choice);
                std::fprintf (stderr, "%s\n", result.toRawUTF8());
                std::_Exit (result == expected && namesIn (locked).isEmpty() ? 0 : 1);
            },
            ::testing::ExitedWithCode (0), "Can't write to")
            << choice;
    }
    EXPECT_TRUE (namesIn (locked).isEmpty());
    locked.setReadOnly (false);
}

// A target that stays refused: one move per try, 20 tries with a 500 ms wait after each,
// then the temporary file is removed. A folder full of files stands in for the locked
// target; no rename can put a file in its place, not even root's.
TEST (ExportWriter, ARefusedReplaceTriesTwentyTimesHalfASecondApart)
{
    TempFolder temp;
    const auto target = temp.file ("out.wav");
    ASSERT_TRUE (target.getChildFile ("inside.txt").create());
    juce::TemporaryFile file (target);
    ASSERT_TRUE (file.getFile().replaceWithText ("new content"));

    std::vector<int> waits;
    const int renamesBefore = renames;
    EXPECT_FALSE (evenset::replaceTargetWithTemporary (file, [&] (int ms) { waits.push_back (ms); }));
    EXPECT_EQ (renames - renamesBefore, 20);
    EXPECT_EQ (waits, std::vector<int> (20, 500));
    EXPECT_FALSE (file.getFile().exists());
    EXPECT_TRUE (target.getChildFile ("inside.txt").existsAsFile());

    // Freed during the third wait: the fourth try replaces the target.
    ASSERT_TRUE (file.getFile().replaceWithText ("new content"));
    waits.clear();
    EXPECT_TRUE (evenset::replaceTargetWithTemporary (file, [&] (int ms) {
        waits.push_back (ms);
        if (waits.size() == 3)
            target.deleteRecursively();
    }));
    EXPECT_EQ (waits.size(), 3u);
    EXPECT_EQ (target.loadFileAsString(), "new content");
    EXPECT_FALSE (file.getFile().exists());
}

// The whole export: the target turns into such a folder while the file is written, and
// after about 10 s of tries the export gives up, leaving no temporary file behind.
TEST (ExportWriter, ATargetThatCannotBeReplacedGivesTheReplaceMessage)
{
    TempFolder temp;
    const auto source = makeToneWithGap (temp, "in.wav");
    const auto a = analysisOf (source);
    const auto plan = planWithRide (a, [] (int) { return 0.5f; });
    const auto target = temp.file ("out.wav");

    const int renamesBefore = renames;
    const auto result = export_ (a, *plan, target, 1, [&] (double done) {
        if (done == 1.0)
            target.getChildFile ("inside.txt").create();
        return true;
    });
    EXPECT_EQ (result, "Can't replace " + target.getFullPathName() + ".");
    EXPECT_EQ (renames - renamesBefore, 20);
    EXPECT_EQ (namesIn (temp.folder()), juce::StringArray ({ "in.wav", "out.wav" }));
}

// A real failed write: the export runs in a child process whose file size limit is
// below the size of the export, so the disk refuses the write. A limit far below the
// size fails a block write; a limit one byte short of the finished file fails only
// when the writer completes the file (the last FLAC frame and its header).
TEST (ExportWriterDeathTest, DiskRefusingTheWriteLeavesTheTargetAsItWas)
{
    // The child is a fork of this process, so it exports into the same folder.
    GTEST_FLAG_SET (death_test_style, "fast");
    TempFolder temp;
    const auto source = temp.file ("in.wav");
    ASSERT_TRUE (writeAudioFile (source, makeSignal (2, 400000, 44100.0), 44100.0, 16));
    const auto a = analysisOf (source);
    const auto plan = planWithRide (a, [] (int) { return 0.5f; });
    const auto target = temp.file ("out.wav");
    const auto complete = temp.file ("complete");

    for (int choice : { 1, 2, 3 })
    {
        ASSERT_EQ (export_ (a, *plan, complete, choice), "");
        for (const int64_t limit : { (int64_t) 200000, (int64_t) complete.getSize() - 1 })
        {
            SCOPED_TRACE (juce::String (choice) + " " + juce::String (limit));
            ASSERT_TRUE (target.replaceWithText ("old content"));
            const auto namesBefore = namesIn (temp.folder());

            EXPECT_EXIT (exportWithFileSizeLimit (a, *plan, target, choice, limit), ::testing::ExitedWithCode (0), "Writing failed");

            EXPECT_EQ (target.loadFileAsString(), "old content");
            EXPECT_EQ (namesIn (temp.folder()), namesBefore);
        }
    }
}

// A source cut short while the export reads it. An MP3 fails the read; a WAV or FLAC
// reads as silence where its sound is gone, and is refused as changed once its last
// sample is read. Either way the target stays as it was and nothing else is left.
TEST (ExportWriter, SourceCutShortDuringTheExportIsRefused)
{
    TempFolder temp;
    const auto wav = temp.file ("long.wav");
    ASSERT_TRUE (runTool ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.getFullPathName(), "synth", "10", "sine", "440" }).ok());
    const auto mp3 = temp.file ("long.mp3");
    ASSERT_TRUE (runTool ({ "lame", "--quiet", "-b", "192", wav.getFullPathName(), mp3.getFullPathName() }).ok());
    const auto flac = temp.file ("long.flac");
    ASSERT_TRUE (runTool ({ "flac", "--silent", wav.getFullPathName(), "-o", flac.getFullPathName() }).ok());
    const auto source = temp.file ("source");

    struct Case
    {
        juce::File original;
        const char* message;
    };
    const Case cases[] = {
        { mp3, "Reading %1 failed." },
        { wav, "%1 has changed since it was analysed. Load it again." },
        { flac, "%1 has changed since it was analysed. Load it again." },
    };

    // Exported as the original, through each format's writer.
    const auto target = temp.file ("out");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.original.getFileName());
        const auto cutShort = source.withFileExtension (c.original.getFileExtension());
        ASSERT_TRUE (c.original.copyFileTo (cutShort));
        const auto a = analysisOf (cutShort);
        ASSERT_GT (a.length, 400000);
        const auto plan = planWithRide (a, [] (int) { return 0.5f; });
        ASSERT_TRUE (target.replaceWithText ("old content"));
        const auto namesBefore = namesIn (temp.folder());

        bool cut = false;
        const auto message = export_ (a, *plan, target, 0, [&] (double) {
            if (! cut)
                cut = setFileLength (cutShort, 20000);
            return true;
        });
        EXPECT_TRUE (cut);
        EXPECT_EQ (message, juce::String (c.message).replace ("%1", cutShort.getFileName()));
        EXPECT_EQ (target.loadFileAsString(), "old content");
        EXPECT_EQ (namesIn (temp.folder()), namesBefore);
        ASSERT_TRUE (cutShort.deleteFile());
    }
}

namespace
{
const char* const killedExportVariable = "EVENSET_KILLED_EXPORT";

// The sizes of the files a process holds open in a folder without a name there: the
// kernel shows each as "#<inode> (deleted)" in that folder.
std::vector<int64_t> unnamedFilesOpenIn (pid_t pid, const juce::File& folder)
{
    std::vector<int64_t> sizes;
    const auto prefix = folder.getFullPathName().toStdString() + "/#";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/" + std::to_string (pid) + "/fd", error))
        if (std::filesystem::read_symlink (entry.path(), error).string().rfind (prefix, 0) == 0)
            sizes.push_back ((int64_t) std::filesystem::file_size (entry.path(), error));
    return sizes;
}
} // namespace

// Run as a child of the killed-export case: exports the recording named in the
// environment ("source|target|choice") and, halfway through, says so on its standard
// output and stops for good, so that it is killed in the middle of writing.
TEST (ExportKilledChild, StopsHalfway)
{
    const char* job = std::getenv (killedExportVariable);
    if (job == nullptr)
        GTEST_SKIP() << "runs only as a child of the killed-export case";

    const auto parts = juce::StringArray::fromTokens (job, "|", "");
    const auto a = analysisOf (juce::File (parts[0]));
    const auto plan = planWithRide (a, [] (int) { return 0.5f; });
    plan->settings.ceilingDb = evenset::mp3PlanCeilingDb; // as MP3 exports are planned
    export_ (a, *plan, juce::File (parts[1]), parts[2].getIntValue(), [] (double done) {
        if (done >= 0.5)
        {
            std::printf ("halfway\n");
            std::fflush (stdout);
            for (;;)
                ::pause();
        }
        return true;
    });
    FAIL() << "the export ended";
}

namespace
{
// An export of source to target in a child process (the killed-export child), stopped
// halfway: the child's process id, and what it said (empty when it never got there).
struct StoppedExport
{
    pid_t pid = -1;
    std::string said;

    bool isHalfway() const { return said.find ("halfway") != std::string::npos; }

    void kill() const
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }
};

StoppedExport exportStoppedHalfway (const juce::File& source, const juce::File& target, int choice)
{
    const auto self = thisTestProgram().getFullPathName().toStdString();
    const std::string filter = "--gtest_filter=ExportKilledChild.*";
    ScopedEnvironment job (killedExportVariable, source.getFullPathName() + "|" + target.getFullPathName() + "|" + juce::String (choice));

    StoppedExport stopped;
    int output[2];
    if (::pipe (output) != 0)
        return stopped;
    stopped.pid = ::fork();
    if (stopped.pid == 0)
    {
        ::dup2 (output[1], STDOUT_FILENO);
        ::execl (self.c_str(), self.c_str(), filter.c_str(), (char*) nullptr);
        ::_exit (127);
    }
    ::close (output[1]);

    char buffer[256];
    for (ssize_t n; ! stopped.isHalfway() && (n = ::read (output[0], buffer, sizeof (buffer))) > 0;)
        stopped.said.append (buffer, (size_t) n);
    ::close (output[0]);
    return stopped;
}

juce::String targetName (int choice)
{
    return "Night." + juce::String (choice == 3 ? "flac" : choice == 4 ? "mp3" : "wav");
}
} // namespace

// An export killed halfway leaves nothing in its folder, whatever the format and on the
// two usual kinds of file system (the system's temporary folder, on disk, and a folder
// in memory), and the file it was to replace stays as it was. While it was stopped, the
// child held its partly written file open in the target's folder, without a name there.
TEST (ExportWriter, AKilledExportLeavesNothingBesideItsTarget)
{
    TempFolder temp;
    const auto source = temp.file ("in.wav");
    ASSERT_TRUE (writeAudioFile (source, makeSignal (2, 8 * 65536, 44100.0), 44100.0, 16));

    const auto inMemory = juce::File ("/dev/shm").getChildFile ("evenset-test-" + juce::Uuid().toString());
    const juce::File folders[] = { temp.file ("out"), inMemory };
    for (const auto& folder : folders)
    {
        ASSERT_TRUE (folder.createDirectory()) << folder.getFullPathName();
        for (int choice : { 1, 3, 4 })
        {
            SCOPED_TRACE (folder.getFullPathName() + ", format " + juce::String (choice));
            const auto target = folder.getChildFile (targetName (choice));
            ASSERT_TRUE (target.replaceWithText ("an earlier export"));
            const auto namesBefore = namesIn (folder);

            const auto stopped = exportStoppedHalfway (source, target, choice);
            const auto unnamed = unnamedFilesOpenIn (stopped.pid, folder);
            const auto namesWhileWriting = namesIn (folder);
            stopped.kill();

            ASSERT_TRUE (stopped.isHalfway()) << stopped.said;
            EXPECT_EQ (namesIn (folder).joinIntoString (", "), namesBefore.joinIntoString (", "));
            EXPECT_EQ (target.loadFileAsString(), "an earlier export");
            EXPECT_EQ (namesWhileWriting.joinIntoString (", "), namesBefore.joinIntoString (", "));
            ASSERT_EQ (unnamed.size(), 1u);
            EXPECT_GT (unnamed[0], 0);
        }
    }
    inMemory.deleteRecursively();
}

namespace
{
// The names that are in after and not in before.
juce::StringArray namesAdded (const juce::StringArray& before, const juce::StringArray& after)
{
    juce::StringArray added;
    for (const auto& name : after)
        if (! before.contains (name))
            added.add (name);
    return added;
}

// The name of an export's temporary file beside target: hidden, target's name, then
// ".partial-" and a hexadecimal number, with no audio extension at its end.
bool isTemporaryNameOf (const juce::String& name, const juce::File& target)
{
    const auto prefix = "." + target.getFileName() + ".partial-";
    const auto number = name.fromFirstOccurrenceOf (prefix, false, false);
    return name.startsWith (prefix) && number.isNotEmpty() && number.containsOnly ("0123456789abcdef");
}
} // namespace

// A target whose name is as long as file systems take (255 bytes, some of them in
// two-byte letters) is written too, with a file without a name and under a temporary
// name from the start: the temporary name is shortened to fit beside it.
TEST (ExportWriter, ATargetWithTheLongestNameIsWritten)
{
    TempFolder temp;
    const auto source = makeToneWithGap (temp, "in.wav");
    const auto a = analysisOf (source);
    const auto plan = planWithRide (a, halfAfterOneSecond);
    auto name = juce::String::repeatedString (juce::String::fromUTF8 ("Nacht \xc3\xbc"), 40);
    while (name.getNumBytesAsUTF8() + 4 > 255)
        name = name.dropLastCharacters (1);
    const auto target = temp.file (name + ".wav");
    ASSERT_LE (target.getFileName().getNumBytesAsUTF8(), 255u);
    ASSERT_GE (target.getFileName().getNumBytesAsUTF8(), 254u);

    for (const bool unnamedFiles : { true, false })
    {
        SCOPED_TRACE (unnamedFiles ? "without a name" : "named from the start");
        refuseUnnamedFiles = ! unnamedFiles;
        EXPECT_EQ (export_ (a, *plan, target, 1), "");
        refuseUnnamedFiles = false;
        EXPECT_EQ (readSamples (target).size(), 2u);
        const auto names = namesIn (temp.folder());
        EXPECT_EQ (names.size(), 2) << names.joinIntoString (", ");
        EXPECT_TRUE (names.contains ("in.wav") && names.contains (target.getFileName()));
        ASSERT_TRUE (target.deleteFile());
    }
}

// On a file system in user space (FUSE, as sshfs and network shares are), which makes no
// file without a name, the export is written under a hidden temporary name beside its
// target with no audio extension, which nobody takes for a recording. A cancelled or
// failed export removes it, a complete one replaces the target with it; an export killed
// halfway leaves it behind, and nothing else. Every format, through a FUSE passthrough.
TEST (ExportWriter, OnAFuseFolderTheTemporaryFileIsHiddenAndGoesOnEveryPathButAKill)
{
    TempFolder temp;
    const auto disk = temp.file ("disk");
    ASSERT_TRUE (disk.createDirectory());
    const auto folder = temp.file ("share");
    HoldingFolder share (disk, folder);
    if (! share.isMounted())
        GTEST_SKIP() << "no FUSE folder: " << share.whyNotMounted();

    const auto wav = temp.file ("in.wav");
    ASSERT_TRUE (runTool ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.getFullPathName(), "synth", "10", "sine", "440" }).ok());
    const auto a = analysisOf (wav);
    const auto plan = planWithRide (a, [] (int) { return 0.5f; });
    plan->settings.ceilingDb = evenset::mp3PlanCeilingDb; // as MP3 exports are planned
    const auto mp3Bytes = temp.file ("in.mp3");
    ASSERT_TRUE (runTool ({ "lame", "--quiet", "-b", "192", wav.getFullPathName(), mp3Bytes.getFullPathName() }).ok());
    const auto mp3 = temp.file ("source.mp3");

    for (int choice : { 1, 3, 4 })
    {
        SCOPED_TRACE ("format " + juce::String (choice));
        const auto target = folder.getChildFile (targetName (choice));
        ASSERT_TRUE (target.replaceWithText ("an earlier export"));
        const auto namesBefore = namesIn (folder);

        // Cancelled at the first block; the hidden file was there meanwhile.
        juce::StringArray added;
        EXPECT_EQ (export_ (a, *plan, target, choice, [&] (double) { added = namesAdded (namesBefore, namesIn (folder)); return false; }),
                   "Cancelled.");
        ASSERT_EQ (added.size(), 1) << added.joinIntoString (", ");
        EXPECT_TRUE (isTemporaryNameOf (added[0], target)) << added[0];
        EXPECT_EQ (namesIn (folder).joinIntoString (", "), namesBefore.joinIntoString (", "));
        EXPECT_EQ (target.loadFileAsString(), "an earlier export");

        // Failed: the source, an MP3, is cut short while it is read.
        ASSERT_TRUE (mp3Bytes.copyFileTo (mp3));
        const auto fromMp3 = analysisOf (mp3);
        const auto mp3Plan = planWithRide (fromMp3, [] (int) { return 0.5f; });
        mp3Plan->settings.ceilingDb = evenset::mp3PlanCeilingDb;
        added.clear();
        EXPECT_EQ (export_ (fromMp3, *mp3Plan, target, choice, [&] (double) {
                       if (added.isEmpty())
                       {
                           added = namesAdded (namesBefore, namesIn (folder));
                           setFileLength (mp3, 20000);
                       }
                       return true;
                   }),
                   "Reading source.mp3 failed.");
        ASSERT_EQ (added.size(), 1) << added.joinIntoString (", ");
        EXPECT_TRUE (isTemporaryNameOf (added[0], target)) << added[0];
        EXPECT_EQ (namesIn (folder).joinIntoString (", "), namesBefore.joinIntoString (", "));
        EXPECT_EQ (target.loadFileAsString(), "an earlier export");

        // Complete: the target is replaced, the temporary name is gone with the rename.
        ASSERT_EQ (export_ (a, *plan, target, choice), "");
        EXPECT_EQ (namesIn (folder).joinIntoString (", "), namesBefore.joinIntoString (", "));
        EXPECT_NE (target.loadFileAsString(), "an earlier export");

        // Killed halfway: the hidden file stays, and only it.
        ASSERT_TRUE (target.replaceWithText ("an earlier export"));
        const auto stopped = exportStoppedHalfway (wav, target, choice);
        const auto whileWriting = namesAdded (namesBefore, namesIn (folder));
        stopped.kill();
        ASSERT_TRUE (stopped.isHalfway()) << stopped.said;
        const auto left = namesAdded (namesBefore, namesIn (folder));
        EXPECT_EQ (whileWriting, left);
        ASSERT_EQ (left.size(), 1) << left.joinIntoString (", ");
        EXPECT_TRUE (isTemporaryNameOf (left[0], target)) << left[0];
        EXPECT_EQ (target.loadFileAsString(), "an earlier export");
        ASSERT_TRUE (folder.getChildFile (left[0]).deleteFile());
    }
}

// Where the file system makes no file without a name, the export is written under a
// temporary name beside the target: complete, it replaces the target just the same, and
// a cancelled or failed one leaves nothing behind.
TEST (ExportWriter, WithoutUnnamedFilesTheExportHasATemporaryNameFromTheStart)
{
    TempFolder temp;
    const auto source = makeToneWithGap (temp, "in.wav");
    const auto a = analysisOf (source);
    const auto plan = planWithRide (a, halfAfterOneSecond);
    plan->settings.ceilingDb = evenset::mp3PlanCeilingDb;

    for (int choice : { 1, 3, 4 })
    {
        SCOPED_TRACE (choice);
        const auto unnamed = temp.file ("unnamed.out"), named = temp.file ("named.out");
        ASSERT_EQ (export_ (a, *plan, unnamed, choice), "");
        ASSERT_TRUE (named.replaceWithText ("an earlier export"));
        const auto namesBefore = namesIn (temp.folder());

        refuseUnnamedFiles = true;
        const int refusedBefore = unnamedFilesRefused;
        juce::StringArray namesWhileWriting;
        EXPECT_EQ (export_ (a, *plan, named, choice, [&] (double) { namesWhileWriting = namesIn (temp.folder()); return false; }),
                   "Cancelled.");
        EXPECT_EQ (namesIn (temp.folder()), namesBefore);
        EXPECT_EQ (named.loadFileAsString(), "an earlier export");
        const auto added = namesAdded (namesBefore, namesWhileWriting);
        ASSERT_EQ (added.size(), 1) << added.joinIntoString (", ");
        EXPECT_TRUE (isTemporaryNameOf (added[0], named)) << added[0];

        EXPECT_EQ (export_ (a, *plan, named, choice), "");
        EXPECT_EQ (unnamedFilesRefused - refusedBefore, 2);
        refuseUnnamedFiles = false;

        EXPECT_EQ (readBytes (named), readBytes (unnamed));
        EXPECT_EQ (namesIn (temp.folder()), namesBefore);
    }
}
