#include "engine/AnalysisJob.h"
#include "engine/Biquad.h"
#include "engine/RecordingReader.h"
#include "engine/TextLookup.h"
#include "engine/TruePeak.h"
#include "support/AudioFixtures.h"
#include "support/FileReplacement.h"
#include "support/FlacFixtures.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <string_view>
#include <thread>

using evenset::fixtures::TempFolder;

namespace
{
const char* cantRead = "Evenset can't read this file. Use a WAV, AIFF, FLAC or MP3 file.";
const char* tooShort = "This file is too short (or empty) to level.";
const char* failedPartWay = "Reading the file failed part-way. Is it complete?";
const char* noMemory = "There is not enough memory to measure this file.";

// Noise with a soft spectrum whose level steps every two seconds, like music with
// breakdowns.
juce::AudioBuffer<float> noiseMusic (int numChannels, int numSamples, double rate, unsigned seed)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    const float levels[] = { 0.5f, 0.2f, 0.8f, 0.05f, 0.35f };
    for (int c = 0; c < numChannels; ++c)
    {
        float low = 0.0f;
        auto* x = buffer.getWritePointer (c);
        for (int i = 0; i < numSamples; ++i)
        {
            low = 0.9f * low + 0.1f * white (random);
            const float level = levels[(size_t) (i / (int) (2 * rate)) % 5];
            x[i] = level * (2.5f * low + 0.15f * white (random));
        }
    }
    return buffer;
}

std::unique_ptr<evenset::Analysis> measure (const juce::File& file, evenset::PartRange part = {},
                                            const evenset::AnalysisJobOptions& options = {},
                                            juce::String* errorOut = nullptr)
{
    juce::String error = errorOut != nullptr ? *errorOut : juce::String();
    auto result = evenset::analyse (file, error, {}, part, options);
    if (errorOut != nullptr)
        *errorOut = error;
    return result;
}

template <typename T>
bool sameBits (const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (T)) == 0;
}

void expectSameRecord (const evenset::Analysis& a, const evenset::Analysis& b, const std::string& what)
{
    EXPECT_TRUE (sameBits (a.blockPower, b.blockPower)) << what;
    EXPECT_TRUE (sameBits (a.peak32, b.peak32)) << what;
    EXPECT_TRUE (sameBits (a.power32, b.power32)) << what;
    EXPECT_EQ (a.length, b.length) << what;
}

juce::AudioBuffer<float> readAll (const juce::File& file)
{
    auto reader = evenset::createReader (file);
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

// Waits until the flag is set, a minute at most.
void waitFor (const std::atomic<bool>& flag)
{
    for (int i = 0; i < 60000 && ! flag.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

// Stereo noise music of so many seconds, as a 16-bit WAV for the encoders to take.
juce::File noiseMusicWav (const TempFolder& temp, const juce::String& name, int seconds, int rate, unsigned seed)
{
    const auto wav = temp.file (name);
    EXPECT_TRUE (evenset::fixtures::writeAudioFile (wav, noiseMusic (2, rate * seconds, rate, seed), rate, 16));
    return wav;
}

// What a tool writes when the command ends with the file's path.
juce::File madeByTool (const TempFolder& temp, const juce::String& name, juce::StringArray command)
{
    const auto file = temp.file (name);
    command.add (file.getFullPathName());
    const auto run = evenset::fixtures::runTool (command);
    EXPECT_TRUE (run.ok()) << run.output;
    return file;
}

// A 7-minute 8 kHz mono file: 17 chunks of 25.6 s.
juce::File manyChunkFile (const TempFolder& temp)
{
    const auto file = temp.file ("many.wav");
    EXPECT_TRUE (evenset::fixtures::writeAudioFile (file, noiseMusic (1, 8000 * 420, 8000.0, 3), 8000.0, 16));
    return file;
}
} // namespace

TEST (AnalysisJob, WorkerCount)
{
    struct Case
    {
        unsigned hardware;
        int chunks;
        int workers;
    };
    for (const auto& c : { Case { 8, 24, 7 }, Case { 8, 1, 1 }, Case { 1, 24, 1 }, Case { 0, 24, 1 },
                           Case { 2, 24, 1 }, Case { 3, 24, 2 }, Case { 64, 100, 16 }, Case { 64, 9, 9 } })
        EXPECT_EQ (evenset::analysisWorkerCount (c.hardware, c.chunks), c.workers) << c.hardware << " " << c.chunks;
}

TEST (AnalysisJob, RecordHoldsTheFormatFactsAndOneEntryPerBlockAndGroup)
{
    TempFolder temp;
    const auto file = temp.file ("thirty.wav");
    juce::StringPairArray metadata;
    metadata.set ("bwav description", "a set");
    ASSERT_TRUE (evenset::fixtures::writeAudioFile (file, noiseMusic (2, 1323000, 44100.0, 1), 44100.0, 16, metadata));

    auto a = measure (file);
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a->file, file);
    EXPECT_TRUE (a->formatName.containsIgnoreCase ("WAV"));
    EXPECT_EQ (a->sampleRate, 44100.0);
    EXPECT_EQ (a->numChannels, 2);
    EXPECT_EQ (a->bitsPerSample, 16);
    EXPECT_FALSE (a->usesFloatingPointData);
    EXPECT_EQ (a->start, 0);
    EXPECT_EQ (a->length, 1323000);
    EXPECT_EQ (a->fileLength, 1323000);
    EXPECT_EQ (a->metadata.getValue ("bwav description", ""), "a set");
    EXPECT_EQ (a->blockSize, 4410);
    EXPECT_EQ (a->blockPower.size(), 300u);
    EXPECT_EQ (a->peak32.size(), 41344u);
    EXPECT_EQ (a->power32.size(), 41344u);
    // Every entry was written: the noise is never silent.
    EXPECT_EQ (std::count (a->blockPower.begin(), a->blockPower.end(), 0.0f), 0);
    EXPECT_EQ (std::count (a->peak32.begin(), a->peak32.end(), 0.0f), 0);
    EXPECT_EQ (std::count (a->power32.begin(), a->power32.end(), 0.0f), 0);
}

TEST (AnalysisJob, MatchesAPlainSinglePassMeasurement)
{
    // 60 s of stereo at 44.1 kHz: three chunks, the second and third starting with a
    // warm-up; 30 s (two chunks) of 3, 5 and 7 channels, so that a channel without a
    // partner and the pairs before it all count.
    struct Case { int channels; int seconds; };
    for (const auto& c : { Case { 2, 60 }, Case { 3, 30 }, Case { 5, 30 }, Case { 7, 30 } })
    {
        SCOPED_TRACE (c.channels);
        TempFolder temp;
        const auto file = temp.file ("set.wav");
        ASSERT_TRUE (evenset::fixtures::writeAudioFile (file, noiseMusic (c.channels, 44100 * c.seconds, 44100.0, 2), 44100.0, 24));
        auto a = measure (file);
        ASSERT_NE (a, nullptr);

        const auto samples = readAll (file);
        const int length = samples.getNumSamples();
        const int blockSize = 4410;
        std::vector<double> blockSums ((size_t) (length + blockSize - 1) / blockSize, 0.0);
        std::vector<double> powerSums ((size_t) (length + 31) / 32, 0.0);
        std::vector<float> peaks (powerSums.size(), 0.0f);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            evenset::Biquad shelf, highPass;
            evenset::designKWeighting (44100.0, shelf, highPass);
            std::vector<float> padded ((size_t) length + 40, 0.0f);
            for (int k = 0; k < length; ++k)
                padded[(size_t) k + 15] = samples.getSample (ch, k);
            for (int k = 0; k < length; ++k)
            {
                const double x = samples.getSample (ch, k);
                const double y = highPass.process (shelf.process (x));
                blockSums[(size_t) (k / blockSize)] += y * y;
                powerSums[(size_t) k / 32] += x * x;
                peaks[(size_t) k / 32] = std::max (peaks[(size_t) k / 32], evenset::truePeakAt (&padded[(size_t) k + 15]));
            }
        }

        for (size_t j = 0; j < peaks.size(); ++j)
        {
            const int inGroup = std::min (length - 32 * (int) j, 32);
            ASSERT_EQ (a->peak32[j], peaks[j]) << j;
            ASSERT_EQ (a->power32[j], (float) (powerSums[j] / (inGroup * (double) c.channels))) << j;
        }
        const size_t firstChunkBlocks = 256;
        for (size_t b = 0; b < blockSums.size(); ++b)
        {
            const float expected = (float) (blockSums[b] / blockSize);
            if (b < firstChunkBlocks)
                ASSERT_EQ (a->blockPower[b], expected) << b;
            else // filters restarted one second before the chunk
                ASSERT_NEAR (a->blockPower[b], expected, 1e-4f * expected) << b;
        }
    }
}

// Below about 3.4 kHz the K-weighting shelf can't be built (its corner lies above the
// Nyquist frequency): such a recording is measured with the shelf left out, and reads
// about as loud as the same tone at 48 kHz (up to 2 dB more at the lowest rates, where
// the high-pass section gains that much), not as silence.
TEST (AnalysisJob, RecordingsBelowThreeKilohertzAreMeasured)
{
    TempFolder temp;
    for (double rate : { 48000.0, 3300.0, 2000.0, 1000.0 })
    {
        SCOPED_TRACE (rate);
        const auto file = temp.file ("low.wav");
        const int length = 20 * (int) rate;
        juce::AudioBuffer<float> tone (1, length);
        for (int i = 0; i < length; ++i)
            tone.setSample (0, i, 0.5f * (float) std::sin (2.0 * M_PI * 200.0 * i / rate));
        ASSERT_TRUE (evenset::fixtures::writeAudioFile (file, tone, rate, 24));
        auto a = measure (file);
        ASSERT_NE (a, nullptr);
        // Half scale: 6.02 dB below a full-scale tone's -4 LUFS.
        EXPECT_GT (a->integratedLoudness(), -4.2f - 6.02f);
        EXPECT_LT (a->integratedLoudness(), -1.8f - 6.02f);
    }
}

TEST (AnalysisJob, SameRecordForAnyWorkerCountAndClaimOrder)
{
    TempFolder temp;
    const auto many = manyChunkFile (temp);
    const auto flac = temp.file ("three.flac");
    ASSERT_TRUE (evenset::fixtures::writeAudioFile (flac, noiseMusic (2, 48000 * 53, 48000.0, 4), 48000.0, 24));
    const auto aiff = temp.file ("two.aiff");
    ASSERT_TRUE (evenset::fixtures::writeAudioFile (aiff, noiseMusic (2, 44100 * 30, 44100.0, 12), 44100.0, 16));

    for (const auto& file : { many, flac, aiff })
    {
        evenset::AnalysisJobOptions one;
        one.workers = 1;
        auto reference = measure (file, {}, one);
        ASSERT_NE (reference, nullptr);
        const int numChunks = (int) ((reference->length + 256 * reference->blockSize - 1) / (256 * reference->blockSize));

        std::vector<int> reversed ((size_t) numChunks), shuffled ((size_t) numChunks);
        std::iota (reversed.rbegin(), reversed.rend(), 0);
        std::iota (shuffled.begin(), shuffled.end(), 0);
        std::shuffle (shuffled.begin(), shuffled.end(), std::mt19937 (11));

        struct Run
        {
            int workers;
            const std::vector<int>* order;
        };
        for (const auto& run : { Run { 1, &reversed }, Run { 2, &shuffled }, Run { 7, &reversed }, Run { 16, &shuffled } })
        {
            evenset::AnalysisJobOptions options;
            options.workers = run.workers;
            options.chunkForClaim = [order = run.order] (int claim) { return (*order)[(size_t) claim]; };
            auto again = measure (file, {}, options);
            ASSERT_NE (again, nullptr);
            expectSameRecord (*reference, *again,
                              file.getFileName().toStdString() + ", " + std::to_string (run.workers) + " workers");
        }
        // And the machine's own choice.
        auto automatic = measure (file);
        ASSERT_NE (automatic, nullptr);
        expectSameRecord (*reference, *automatic, "automatic");
    }
}

TEST (AnalysisJob, PartsAreClampedToTheFile)
{
    TempFolder temp;
    const auto file = temp.file ("three.wav");
    const int length = 24000; // 3 s at 8 kHz
    ASSERT_TRUE (evenset::fixtures::writeAudioFile (file, noiseMusic (2, length, 8000.0, 5), 8000.0, 16));

    struct Case
    {
        evenset::PartRange part;
        int64_t start, length;
    };
    for (const auto& c : { Case { { -5, -1 }, 0, length }, Case { { 0, -1 }, 0, length },
                           Case { { 1000, 2 * length }, 1000, length - 1000 }, Case { { 0, 8000 }, 0, 8000 },
                           Case { { 16000, 8000 }, 16000, 8000 }, Case { { 5000, 12345 }, 5000, 12345 } })
    {
        auto a = measure (file, c.part);
        ASSERT_NE (a, nullptr) << c.part.start << " " << c.part.length;
        EXPECT_EQ (a->start, c.start);
        EXPECT_EQ (a->length, c.length);
        EXPECT_EQ (a->fileLength, length);
        EXPECT_EQ (a->blockPower.size(), (size_t) (c.length + 799) / 800);
        EXPECT_EQ (a->peak32.size(), (size_t) (c.length + 31) / 32);
    }

    for (const auto& part : { evenset::PartRange { 0, 7999 }, evenset::PartRange { length + 100, -1 },
                              evenset::PartRange { length - 7999, -1 } })
    {
        juce::String error;
        EXPECT_EQ (measure (file, part, {}, &error), nullptr);
        EXPECT_EQ (error, evenset::tr (tooShort));
    }
}

TEST (AnalysisJob, PartIsMeasuredAsIfItWereTheWholeFile)
{
    TempFolder temp;
    const auto signal = noiseMusic (2, 8000 * 40, 8000.0, 6);
    const auto whole = temp.file ("whole.wav");
    ASSERT_TRUE (evenset::fixtures::writeAudioFile (whole, signal, 8000.0, 24));

    const int partStart = 8000 * 7 + 96, partLength = 8000 * 30 + 13;
    juce::AudioBuffer<float> cut (2, partLength);
    for (int c = 0; c < 2; ++c)
        cut.copyFrom (c, 0, signal, c, partStart, partLength);
    const auto alone = temp.file ("alone.wav");
    ASSERT_TRUE (evenset::fixtures::writeAudioFile (alone, cut, 8000.0, 24));

    auto part = measure (whole, { partStart, partLength });
    auto reference = measure (alone);
    ASSERT_NE (part, nullptr);
    ASSERT_NE (reference, nullptr);
    EXPECT_EQ (part->start, partStart);
    expectSameRecord (*part, *reference, "part");
}

TEST (AnalysisJob, ShortLastBlockAndGroupAreAveragedOverTheirOwnSamples)
{
    // 1.250625 s at 8 kHz: the last block holds 405 samples, the last group 21.
    TempFolder temp;
    const int length = 10005;
    juce::AudioBuffer<float> signal (2, length);
    for (int i = 0; i < length; ++i)
    {
        signal.setSample (0, i, 0.5f * (float) std::sin (2.0 * M_PI * 1000.0 * i / 8000.0 + 0.3));
        signal.setSample (1, i, 0.25f);
    }
    const auto file = temp.file ("short.wav");
    ASSERT_TRUE (evenset::fixtures::writeAudioFile (file, signal, 8000.0, 32));

    auto a = measure (file);
    ASSERT_NE (a, nullptr);
    ASSERT_EQ (a->blockPower.size(), 13u);
    ASSERT_EQ (a->power32.size(), 313u);
    EXPECT_NEAR (a->blockPower[12] / a->blockPower[11], 1.0f, 0.02f);
    // Constant 0.25 in one channel; the sine's squares over 21 samples are known exactly.
    double sum = 0.0;
    for (int i = length - 21; i < length; ++i)
        sum += (double) signal.getSample (0, i) * signal.getSample (0, i);
    sum += 21 * 0.0625;
    EXPECT_FLOAT_EQ (a->power32.back(), (float) (sum / 42.0));
    EXPECT_GT (a->peak32.back(), 0.25f);
}

TEST (AnalysisJob, FloatSamplesAreCleanedBeforeMeasuring)
{
    TempFolder temp;
    auto signal = noiseMusic (2, 8000 * 3, 8000.0, 7);
    signal.setSample (0, 1000, 0.0f);
    signal.setSample (1, 2000, 0.0f);
    signal.setSample (0, 3000, 0.0f);
    signal.setSample (1, 4000, 0.0f);
    const auto damaged = temp.file ("damaged.wav");
    ASSERT_TRUE (evenset::fixtures::writeAudioFile (damaged, signal, 8000.0, 32));

    signal.setSample (1, 2000, 10000.0f);
    signal.setSample (1, 4000, -10000.0f);
    const auto clean = temp.file ("clean.wav");
    ASSERT_TRUE (evenset::fixtures::writeAudioFile (clean, signal, 8000.0, 32));

    // Poke a NaN, huge samples and minus infinity into the float data.
    const auto data = evenset::fixtures::findChunk (damaged, "data") + 8;
    ASSERT_GT (data, 8);
    auto poke = [&] (int sample, int channel, uint32_t bits)
    { return evenset::fixtures::overwriteLittleEndian32 (damaged, data + (sample * 2 + channel) * 4, bits); };
    ASSERT_TRUE (poke (1000, 0, 0x7fc00000u)); // NaN
    ASSERT_TRUE (poke (2000, 1, 0x49742400u)); // 1e6
    ASSERT_TRUE (poke (3000, 0, 0xff800000u)); // -infinity
    ASSERT_TRUE (poke (4000, 1, 0xc9742400u)); // -1e6
    ASSERT_TRUE (std::isnan (readAll (damaged).getSample (0, 1000)));

    auto a = measure (damaged);
    auto b = measure (clean);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    expectSameRecord (*a, *b, "cleaned");
    EXPECT_GE (a->peak32[2000 / 32], 10000.0f);
}

TEST (AnalysisJob, FailureTexts)
{
    TempFolder temp;
    juce::String error = "untouched";
    EXPECT_EQ (measure (temp.file ("missing.wav"), {}, {}, &error), nullptr);
    EXPECT_EQ (error, evenset::tr (cantRead));

    const auto text = temp.file ("text.wav");
    ASSERT_TRUE (text.replaceWithText ("this is no recording"));
    EXPECT_EQ (measure (text, {}, {}, &error), nullptr);
    EXPECT_EQ (error, evenset::tr (cantRead));

    // MP3 parts of other sample rates joined end to end: the reader's cause is said.
    const auto joined = temp.file ("joined.mp3");
    for (const int rate : { 44100, 48000 })
    {
        const auto wav = noiseMusicWav (temp, "part.wav", 3, rate, 3);
        const auto mp3 = madeByTool (temp, "part.mp3", { "lame", "--quiet", "-b", "192", wav.getFullPathName() });
        ASSERT_TRUE (evenset::fixtures::appendBytes (joined, evenset::fixtures::readBytes (mp3)));
    }
    EXPECT_EQ (measure (joined, {}, {}, &error), nullptr);
    EXPECT_EQ (error, evenset::refusalMessage (evenset::ReaderRefusal::formatChangesPartWay));

    // FLAC files joined end to end: the refusal names them.
    const auto part = temp.file ("part.flac");
    ASSERT_TRUE (evenset::fixtures::writeFlac (part, noiseMusic (2, 8000 * 3, 8000.0, 8), 8000, 16));
    const auto joinedFlac = temp.file ("joined.flac");
    ASSERT_TRUE (part.copyFileTo (joinedFlac));
    ASSERT_TRUE (evenset::fixtures::appendBytes (joinedFlac, evenset::fixtures::readBytes (part)));
    error = {};
    EXPECT_EQ (measure (joinedFlac, {}, {}, &error), nullptr);
    EXPECT_EQ (error, evenset::refusalMessage (evenset::ReaderRefusal::joinedFlacStreams));

    // The file disappears after the job opened it and before its workers do.
    const auto file = temp.file ("vanishing.wav");
    ASSERT_TRUE (evenset::fixtures::writeAudioFile (file, noiseMusic (2, 8000 * 3, 8000.0, 8), 8000.0, 16));
    evenset::AnalysisJobOptions options;
    options.workersStarting = [&] { file.deleteFile(); };
    std::vector<double> reported;
    error = {};
    EXPECT_EQ (evenset::analyse (file, error, [&] (double f) { reported.push_back (f); return true; }, {}, options),
               nullptr);
    EXPECT_EQ (error, evenset::tr (failedPartWay));
    EXPECT_EQ (std::count (reported.begin(), reported.end(), 1.0), 0);

    // Success leaves the error text alone.
    ASSERT_TRUE (evenset::fixtures::writeAudioFile (file, noiseMusic (2, 8000 * 3, 8000.0, 8), 8000.0, 16));
    error = "untouched";
    EXPECT_NE (measure (file, {}, {}, &error), nullptr);
    EXPECT_EQ (error, "untouched");
}

// The record knows the file as the job found it before opening it. Left alone, the file
// is still the one measured; replaced by another of the same length while the workers
// start (copied over it, or renamed into its place), it no longer is, although the job
// measured the replacement from start to end.
TEST (AnalysisJob, TheRecordKnowsTheFileAsItWasBeforeTheMeasuringOpenedIt)
{
    TempFolder temp;
    const auto file = temp.file ("set.wav");
    const auto other = temp.file ("other.wav");
    ASSERT_TRUE (evenset::fixtures::writeAudioFile (other, noiseMusic (2, 8000 * 3, 8000.0, 9), 8000.0, 16));

    ASSERT_TRUE (evenset::fixtures::writeAudioFile (file, noiseMusic (2, 8000 * 3, 8000.0, 8), 8000.0, 16));
    const auto record = measure (file, {});
    ASSERT_NE (record, nullptr);
    EXPECT_EQ (record->fileIdentity, evenset::FileIdentity::of (file));
    EXPECT_FALSE (record->fileHasChanged());

    for (const auto how : evenset::fixtures::bothReplacements)
    {
        SCOPED_TRACE (evenset::fixtures::describe (how));
        ASSERT_TRUE (evenset::fixtures::writeAudioFile (file, noiseMusic (2, 8000 * 3, 8000.0, 8), 8000.0, 16));
        evenset::AnalysisJobOptions options;
        options.workersStarting = [&] { evenset::fixtures::replaceFile (file, other, how); };
        juce::String error;
        const auto replaced = evenset::analyse (file, error, {}, {}, options);
        ASSERT_NE (replaced, nullptr) << error;
        EXPECT_TRUE (replaced->fileHasChanged());
        EXPECT_NE (replaced->fileIdentity, evenset::FileIdentity::of (file));
    }
}

TEST (AnalysisJob, ErrorTextsFollowTheLanguageButCancelledNever)
{
    TempFolder temp;
    const auto file = temp.file ("short.wav");
    ASSERT_TRUE (evenset::fixtures::writeAudioFile (file, noiseMusic (1, 4000, 8000.0, 9), 8000.0, 16));
    const auto longer = manyChunkFile (temp);

    const int before = evenset::getLanguage();
    evenset::setLanguage (1);
    juce::String tooShortError, cancelError, cantReadError;
    evenset::analyse (file, tooShortError, {}, {});
    evenset::analyse (temp.file ("missing.flac"), cantReadError, {}, {});
    evenset::analyse (longer, cancelError, [] (double) { return false; }, {});
    evenset::setLanguage (before);

    EXPECT_EQ (cancelError, "Cancelled.");
    EXPECT_NE (tooShortError, tooShort);
    EXPECT_NE (cantReadError, cantRead);
    EXPECT_EQ (evenset::tr (tooShort), tooShort);
}

TEST (AnalysisJob, ProgressRisesFromZeroToExactlyOne)
{
    TempFolder temp;
    const auto file = manyChunkFile (temp);
    // The worker waits after its first chunk until the job has reported it, so the job
    // is polled while it runs however slow the machine.
    std::atomic<bool> reportedPart { false };
    evenset::AnalysisJobOptions options;
    options.workers = 1;
    options.chunkFinished = [&] (int chunk)
    {
        if (chunk == 0)
            waitFor (reportedPart);
    };

    std::vector<double> reported;
    std::thread::id caller = std::this_thread::get_id(), called;
    juce::String error;
    auto a = evenset::analyse (
        file, error,
        [&] (double f)
        {
            called = std::this_thread::get_id();
            reported.push_back (f);
            if (f > 0.0)
                reportedPart = true;
            return true;
        },
        {}, options);
    ASSERT_NE (a, nullptr);
    ASSERT_GE (reported.size(), 3u);
    EXPECT_EQ (reported.front(), 0.0);
    EXPECT_EQ (reported.back(), 1.0);
    EXPECT_TRUE (std::is_sorted (reported.begin(), reported.end()));
    EXPECT_GT (std::count_if (reported.begin(), reported.end(), [] (double f) { return f > 0.0 && f < 1.0; }), 0);
    EXPECT_EQ (called, caller);
}

TEST (AnalysisJob, CancelStopsWithinOneChunkPerWorker)
{
    TempFolder temp;
    const auto file = manyChunkFile (temp);

    for (int callsBeforeCancel : { 0, 2 })
    {
        // Each worker's second chunk waits, claimed, until the job has been cancelled:
        // every worker then has one chunk in hand.
        const int workers = 3;
        std::atomic<int> finished { 0 };
        std::atomic<bool> cancelled { false };
        evenset::AnalysisJobOptions options;
        options.workers = workers;
        options.chunkForClaim = [&] (int claim)
        {
            if (claim >= workers)
                waitFor (cancelled);
            return claim;
        };
        options.chunkFinished = [&] (int) { ++finished; };

        int calls = 0, finishedAtCancel = -1;
        std::vector<double> reported;
        juce::String error;
        auto a = evenset::analyse (
            file, error,
            [&] (double f)
            {
                reported.push_back (f);
                if (calls++ < callsBeforeCancel)
                    return true;
                finishedAtCancel = finished.load();
                cancelled = true;
                return false;
            },
            {}, options);

        EXPECT_EQ (a, nullptr);
        EXPECT_EQ (error, "Cancelled.");
        ASSERT_GE (finishedAtCancel, 0);
        EXPECT_LE (finished.load(), finishedAtCancel + workers) << callsBeforeCancel;
        EXPECT_LT (finished.load(), 17);
        EXPECT_EQ (std::count (reported.begin(), reported.end(), 1.0), 0);
    }
}

TEST (AnalysisJob, WorkersWithoutMemoryLeaveTheWorkToOthersOrFailClearly)
{
    TempFolder temp;
    const auto file = manyChunkFile (temp);
    auto reference = measure (file);
    ASSERT_NE (reference, nullptr);

    // Only one of four workers gets its buffers: the same record, made by that one.
    evenset::AnalysisJobOptions one;
    one.workers = 4;
    one.workersWithBuffers = 1;
    auto a = measure (file, {}, one);
    ASSERT_NE (a, nullptr);
    expectSameRecord (*reference, *a, "one worker with buffers");

    // A budget that holds the record and exactly one worker.
    const int64_t perWorker = evenset::analysisWorkerBytes (1, 800);
    const int64_t record = (int64_t) reference->blockPower.size() * 4 + (int64_t) reference->peak32.size() * 8;
    evenset::AnalysisJobOptions tight;
    tight.workers = 8;
    tight.memoryBudget = record + perWorker;
    a = measure (file, {}, tight);
    ASSERT_NE (a, nullptr);
    expectSameRecord (*reference, *a, "budget for one worker");

    juce::String error;
    tight.memoryBudget = record + perWorker - 1;
    EXPECT_EQ (measure (file, {}, tight, &error), nullptr);
    EXPECT_EQ (error, evenset::tr (noMemory));

    evenset::AnalysisJobOptions none;
    none.workers = 3;
    none.workersWithBuffers = 0;
    error = {};
    EXPECT_EQ (measure (file, {}, none, &error), nullptr);
    EXPECT_EQ (error, evenset::tr (noMemory));
}

TEST (AnalysisJob, WorkerBuffersHoldASliceOfTheChunk)
{
    // A worker holds about 64 Ki samples of every channel, not its whole chunk: 44.1 kHz
    // stereo takes well under a megabyte, and at the limits of the reader (1 MHz, 64
    // channels) a few tens of megabytes instead of gigabytes.
    EXPECT_LT (evenset::analysisWorkerBytes (2, 4410), 1000000);
    EXPECT_GT (evenset::analysisWorkerBytes (2, 4410), 2 * 65536 * 4);
    EXPECT_LT (evenset::analysisWorkerBytes (64, 100000), 32000000);
}

// The workers decode an MP3's chunks on readers of their own, each jumping to its
// chunks: the record is the same, bit for bit, for any number of workers and any order
// of the chunks, and the same as that of the samples decoded straight through (written
// out as a float WAV), but for the last bit in an MPEG-2 stream, whose jumps may round
// otherwise. The job indexes the file's frames first, so that the jumps go
// straight to them: after it, a reader of the file jumps near its end reading a few
// frames, not all those before. Layer III at 44.1 kHz (stereo, mono, free format),
// MPEG-2 mono and layer II.
TEST (AnalysisJob, AnMp3IsMeasuredInChunksOnReadersOfTheirOwn)
{
    TempFolder temp;
    const auto wav = temp.file ("set.wav");
    ASSERT_TRUE (evenset::fixtures::writeAudioFile (wav, noiseMusic (2, 44100 * 200, 44100.0, 5), 44100.0, 16));
    struct Case
    {
        juce::StringArray command;
        bool asStraightThrough;
    };
    const Case cases[] = {
        { { "lame", "--quiet", "-b", "128", wav.getFullPathName() }, true },
        { { "lame", "--quiet", "-m", "m", "-b", "96", wav.getFullPathName() }, true },
        { { "lame", "--quiet", "--freeformat", "-b", "160", wav.getFullPathName() }, true },
        { { "lame", "--quiet", "-m", "m", "--resample", "22.05", "-b", "32", wav.getFullPathName() }, false },
        { { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav.getFullPathName(), "-c:a", "mp2", "-f", "mp2" }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command.joinIntoString (" "));
        const auto mp3 = temp.file ("set.mp3");
        auto command = c.command;
        command.add (mp3.getFullPathName());
        const auto run = evenset::fixtures::runTool (command);
        ASSERT_TRUE (run.ok()) << run.output;

        const auto reference = measure (mp3);
        ASSERT_NE (reference, nullptr);
        const int numChunks = (int) ((reference->length + 256 * reference->blockSize - 1) / (256 * reference->blockSize));
        ASSERT_GE (numChunks, 7);

        auto reader = evenset::createReader (mp3);
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> nearTheEnd ((int) reader->numChannels, 1000);
        const auto before = evenset::fixtures::ProcessReads::now();
        ASSERT_TRUE (reader->read (&nearTheEnd, 0, 1000, reader->lengthInSamples - 5000, true, true));
        EXPECT_LT ((evenset::fixtures::ProcessReads::now() - before).bytes, mp3.getSize() / 4);

        const auto straight = temp.file ("straight.wav");
        ASSERT_TRUE (evenset::fixtures::writeAudioFile (straight, readAll (mp3), reference->sampleRate, 32));
        const auto fromStraight = measure (straight);
        ASSERT_NE (fromStraight, nullptr);
        if (c.asStraightThrough)
            expectSameRecord (*fromStraight, *reference, "decoded straight through");
        else
            EXPECT_EQ (fromStraight->length, reference->length);

        std::vector<int> reversed ((size_t) numChunks), shuffled ((size_t) numChunks);
        std::iota (reversed.rbegin(), reversed.rend(), 0);
        std::iota (shuffled.begin(), shuffled.end(), 0);
        std::shuffle (shuffled.begin(), shuffled.end(), std::mt19937 (3));
        for (const auto& [workers, order] : { std::pair { 1, &reversed }, std::pair { 2, &shuffled }, std::pair { 3, &reversed },
                                              std::pair { 7, &shuffled } })
        {
            evenset::AnalysisJobOptions options;
            options.workers = workers;
            options.chunkForClaim = [order = order] (int claim) { return (*order)[(size_t) claim]; };
            const auto again = measure (mp3, {}, options);
            ASSERT_NE (again, nullptr);
            expectSameRecord (*reference, *again, std::to_string (workers) + " workers");
        }
    }
}

// A layer II MP3 (a broadcast recorder's, ffmpeg's MP2 encoder into a .mp3 name) is
// measured as ffmpeg's decoding of it.
TEST (AnalysisJob, ALayerTwoMp3IsMeasuredAsFfmpegDecodesIt)
{
    TempFolder temp;
    const auto wav = noiseMusicWav (temp, "set.wav", 60, 48000, 8);
    const auto mp2 = madeByTool (temp, "set.mp3", { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav.getFullPathName(),
                                                    "-c:a", "mp2", "-b:a", "256k", "-f", "mp2" });
    const auto decoded = madeByTool (temp, "decoded.wav", { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i",
                                                            mp2.getFullPathName(), "-c:a", "pcm_f32le" });

    const auto a = measure (mp2);
    const auto b = measure (decoded);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (a->length, b->length);
    EXPECT_NEAR (a->integratedLoudness(), b->integratedLoudness(), 0.01f);
    EXPECT_GT (a->integratedLoudness(), -40.0f);
    ASSERT_EQ (a->blockPower.size(), b->blockPower.size());
    for (size_t i = 0; i < a->blockPower.size(); ++i)
        ASSERT_NEAR (a->blockPower[i], b->blockPower[i], 1.0e-3f * std::abs (b->blockPower[i]) + 1.0e-9f) << i;
}

// An MP3 whose download or copy stopped part-way is measured to where it ends.
TEST (AnalysisJob, AnMp3CutShortIsMeasuredToWhereItEnds)
{
    TempFolder temp;
    const auto wav = noiseMusicWav (temp, "set.wav", 60, 44100, 6);
    const auto mp3 = madeByTool (temp, "set.mp3", { "lame", "--quiet", "-V", "2", wav.getFullPathName() });
    ASSERT_TRUE (evenset::fixtures::setFileLength (mp3, mp3.getSize() * 2 / 3));

    juce::String error;
    const auto a = measure (mp3, {}, {}, &error);
    ASSERT_NE (a, nullptr) << error;
    EXPECT_NEAR ((double) a->length, 44100.0 * 40, 44100.0 * 5);
    EXPECT_GT (a->integratedLoudness(), -40.0f);
}

// A variable-rate MP3 whose information frame counts more frames than it holds, with no
// encoder's tag whose checksum would tell (a bare Xing frame), opens at that count; the
// measuring, which reads through the file, finds the frames present and measures them
// (ffmpeg's length), and the file opens at that length from then on.
TEST (AnalysisJob, AnMp3CountingMoreFramesThanItHoldsIsMeasuredToWhereItsFramesEnd)
{
    TempFolder temp;
    const auto wav = noiseMusicWav (temp, "set.wav", 60, 44100, 9);
    const auto mp3 = madeByTool (temp, "set.mp3", { "lame", "--quiet", "-V", "2", wav.getFullPathName() });
    auto bytes = evenset::fixtures::readBytes (mp3);
    auto* b = static_cast<uint8_t*> (bytes.getData());
    const std::string_view head ((const char*) b, 400);
    const auto xing = head.find ("Xing"), lame = head.find ("LAME");
    ASSERT_LT (xing, 200u);
    ASSERT_LT (lame, 400u);
    std::fill (b + lame, b + lame + 36, 0);
    const auto frames = juce::ByteOrder::bigEndianInt (b + xing + 8);
    const auto more = frames + frames / 10;
    for (int i = 0; i < 4; ++i)
        b[xing + 8 + (size_t) i] = (uint8_t) (more >> (24 - 8 * i));
    ASSERT_TRUE (mp3.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto expected = evenset::createReader (madeByTool (temp, "decoded.wav", { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                                                                                   "-i", mp3.getFullPathName(), "-c:a", "pcm_f32le" }));
    ASSERT_NE (expected, nullptr);

    juce::String error;
    const auto a = measure (mp3, {}, {}, &error);
    ASSERT_NE (a, nullptr) << error;
    EXPECT_EQ (a->length, expected->lengthInSamples);
    EXPECT_GT (a->integratedLoudness(), -40.0f);
    const auto reader = evenset::createReader (mp3);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, expected->lengthInSamples);
}
