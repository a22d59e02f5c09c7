#include "engine/PartBlockReader.h"
#include "engine/RecordingReader.h"
#include "support/AudioFixtures.h"
#include "support/ExportFixtures.h"

#include <gtest/gtest.h>
#include <memory>

using namespace evenset;
using namespace evenset::fixtures;

namespace
{
// The framework's own reader of the file as it stands, and its floats.
std::unique_ptr<juce::AudioFormatReader> frameworkReader (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

std::vector<ConversionKernel> supportedKernels()
{
    std::vector<ConversionKernel> kernels;
    for (auto kernel : { ConversionKernel::scalar, ConversionKernel::avx2, ConversionKernel::avx512 })
        if (isConversionKernelSupported (kernel))
            kernels.push_back (kernel);
    return kernels;
}

// Reads the analysed part block by block and compares every block with the framework
// reader's floats from the part's start on.
void expectFrameworkFloats (const Analysis& analysis, juce::AudioFormatReader& framework, ConversionKernel kernel,
                            const std::function<void()>& afterOpening = {})
{
    auto reader = openPartReader (analysis);
    ASSERT_NE (reader, nullptr);
    PartBlockReader blocks (*reader, analysis.numChannels, false, kernel);
    EXPECT_TRUE (blocks.readsBytes());
    if (afterOpening)
        afterOpening();

    juce::AudioBuffer<float> expected (analysis.numChannels, PartBlockReader::blockLength);
    for (int64_t pos = 0; pos < analysis.length; pos += PartBlockReader::blockLength)
    {
        const auto n = (int) std::min<int64_t> (analysis.length - pos, PartBlockReader::blockLength);
        ASSERT_TRUE (blocks.read (pos, n));
        ASSERT_TRUE (framework.read (&expected, 0, n, analysis.start + pos, true, true));
        const auto* const* got = blocks.channels();
        for (int ch = 0; ch < analysis.numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (got[ch][i], expected.getSample (ch, i)) << "channel " << ch << ", frame " << pos + i;
    }
}
} // namespace

// Blocks of 16- and 24-bit frames are read as the file's bytes and turned into floats
// where they are levelled: the floats are the framework reader's, bit for bit, for WAV
// and AIFF (both byte orders), one to three channels, by every kernel; for the whole
// file, a part in its middle, a part to its end, and lengths that leave a tail shorter
// than a vector.
TEST (PartBlockReader, FramesReadAsBytesGiveTheFrameworksFloats)
{
    TempFolder temp;
    struct Source
    {
        const char* name;
        int bits, channels;
    };
    const Source sources[] = { { "s24.wav", 24, 2 }, { "s16.wav", 16, 2 }, { "m24.wav", 24, 1 }, { "m16.aiff", 16, 1 },
                               { "s24.aiff", 24, 2 }, { "s16.aiff", 16, 2 }, { "t24.aiff", 24, 3 }, { "t16.wav", 16, 3 } };
    for (const auto& s : sources)
    {
        SCOPED_TRACE (s.name);
        const auto file = temp.file (s.name);
        ASSERT_TRUE (runTool ({ "sox", "-D", "-n", "-r", "44100", "-b", juce::String (s.bits), "-c", juce::String (s.channels),
                                file.getFullPathName(), "synth", "70003s", "sine", "440", "pinknoise", "vol", "0.8" })
                         .ok());
        auto framework = frameworkReader (file);
        ASSERT_NE (framework, nullptr);

        struct Part
        {
            int64_t start, length;
        };
        for (const auto& part : { Part { 0, -1 }, Part { 12345, 60001 }, Part { 4999, -1 } })
            for (auto kernel : supportedKernels())
            {
                SCOPED_TRACE (testing::Message() << "from " << part.start << ", kernel " << (int) kernel);
                const auto analysis = analysisOf (file, part.start, part.length);
                ASSERT_EQ (analysis.numChannels, s.channels);
                expectFrameworkFloats (analysis, *framework, kernel);
            }
    }
}

// A file cut short while a part of it is read (here by 1000 frames and a half) reads
// as silence where its frames are gone, as through the framework's reader, which was
// opened before the cut too.
TEST (PartBlockReader, FramesGoneFromTheFileReadAsSilence)
{
    TempFolder temp;
    for (const char* name : { "cut.wav", "cut.aiff" })
    {
        SCOPED_TRACE (name);
        const auto file = temp.file (name);
        ASSERT_TRUE (runTool ({ "sox", "-D", "-n", "-r", "44100", "-b", "24", "-c", "2", file.getFullPathName(), "synth", "70000s",
                                "sine", "440", "vol", "0.8" })
                         .ok());
        const auto analysis = analysisOf (file, 3000, -1);
        auto framework = frameworkReader (file);
        ASSERT_NE (framework, nullptr);
        const auto size = file.getSize();
        expectFrameworkFloats (analysis, *framework, fastestConversionKernel(),
                               [&] { ASSERT_TRUE (setFileLength (file, size - 1000 * 6 - 3)); });

        // What the framework read at the end is silence: the cut was there to be read.
        juce::AudioBuffer<float> last (2, 10);
        ASSERT_TRUE (framework->read (&last, 0, 10, 70000 - 10, true, true));
        EXPECT_EQ (last.getMagnitude (0, 10), 0.0f);
    }
}

// Blocks of other samples are read as floats at once: 8- and 32-bit integers, floats,
// FLAC; and 16-bit frames when reading bytes is turned off.
TEST (PartBlockReader, OtherSamplesAreReadAsFloats)
{
    TempFolder temp;
    const std::pair<const char*, juce::StringArray> sources[] = {
        { "u8.wav", { "-b", "8", "-e", "unsigned-integer" } },   { "s32.wav", { "-b", "32", "-e", "signed-integer" } },
        { "f32.wav", { "-b", "32", "-e", "floating-point" } },    { "s16.flac", { "-b", "16" } },
    };
    for (const auto& [name, encoding] : sources)
    {
        SCOPED_TRACE (name);
        const auto file = temp.file (name);
        juce::StringArray command { "sox", "-D", "-n", "-r", "44100", "-c", "2" };
        command.addArray (encoding);
        command.addArray ({ file.getFullPathName(), "synth", "1000s", "sine", "440" });
        ASSERT_TRUE (runTool (command).ok());
        const auto analysis = analysisOf (file);
        auto reader = openPartReader (analysis);
        ASSERT_NE (reader, nullptr);
        EXPECT_FALSE (PartBlockReader (*reader, 2, false).readsBytes());
    }

    const auto file = temp.file ("s16.wav");
    ASSERT_TRUE (runTool ({ "sox", "-D", "-n", "-r", "44100", "-b", "16", "-c", "2", file.getFullPathName(), "synth", "1000s", "sine", "440" }).ok());
    auto reader = openPartReader (analysisOf (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_TRUE (PartBlockReader (*reader, 2, false).readsBytes());
    EXPECT_FALSE (PartBlockReader (*reader, 2, false, fastestConversionKernel(), false).readsBytes());
}
