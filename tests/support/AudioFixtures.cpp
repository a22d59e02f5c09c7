#include "support/AudioFixtures.h"

#include "engine/ProgramFile.h"

#include <cmath>
#include <filesystem>
#include <system_error>

namespace evenset::fixtures
{
TempFolder::TempFolder()
{
    // A random name: test programs run side by side, and the first free numbered name
    // would be the same folder for two of them.
    root = juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getChildFile ("evenset-test-" + juce::Uuid().toString());
    root.createDirectory();
}

TempFolder::~TempFolder()
{
    root.deleteRecursively();
}

juce::AudioBuffer<float> makeSignal (int numChannels, int numSamples, double sampleRate,
                                     double frequency, float gain)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
    {
        const double step = juce::MathConstants<double>::twoPi * frequency * (c + 1) / sampleRate;
        auto* samples = buffer.getWritePointer (c);
        for (int i = 0; i < numSamples; ++i)
            samples[i] = gain * (float) std::sin (step * i);
    }
    return buffer;
}

static std::unique_ptr<juce::AudioFormat> formatForExtension (const juce::File& file)
{
    if (file.hasFileExtension ("wav;wave"))
        return std::make_unique<juce::WavAudioFormat>();
    if (file.hasFileExtension ("aif;aiff;aifc"))
        return std::make_unique<juce::AiffAudioFormat>();
    if (file.hasFileExtension ("flac"))
        return std::make_unique<juce::FlacAudioFormat>();
    return {};
}

bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& signal,
                     double sampleRate, int bitsPerSample, const juce::StringPairArray& metadata)
{
    auto format = formatForExtension (file);
    if (format == nullptr)
        return false;

    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) signal.getNumChannels(),
                                 bitsPerSample, metadata, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    return writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
}

juce::File thisTestProgram()
{
    return evenset::programFile();
}

ToolRun runTool (const juce::StringArray& commandLine, int timeoutMs)
{
    ToolRun run;
    juce::ChildProcess process;
    run.started = process.start (commandLine, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    if (! run.started)
        return run;

    run.output = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        run.output << "\n(timed out)";
        return run;
    }
    run.exitCode = (int) process.getExitCode();
    return run;
}

juce::MemoryBlock readBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

bool overwriteBytes (const juce::File& file, int64_t offset, std::initializer_list<uint8_t> bytes)
{
    if (! file.existsAsFile())
        return false;

    juce::FileOutputStream out (file);
    if (! out.openedOk() || ! out.setPosition (offset))
        return false;
    for (auto b : bytes)
        if (! out.writeByte ((char) b))
            return false;
    out.flush();
    return out.getStatus().wasOk();
}

bool overwriteLittleEndian32 (const juce::File& file, int64_t offset, uint32_t value)
{
    return overwriteBytes (file, offset, { (uint8_t) value, (uint8_t) (value >> 8),
                                           (uint8_t) (value >> 16), (uint8_t) (value >> 24) });
}

bool overwriteBigEndian32 (const juce::File& file, int64_t offset, uint32_t value)
{
    return overwriteBytes (file, offset, { (uint8_t) (value >> 24), (uint8_t) (value >> 16),
                                           (uint8_t) (value >> 8), (uint8_t) value });
}

bool setFileLength (const juce::File& file, int64_t length)
{
    std::error_code error;
    std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) length, error);
    return ! error;
}

int64_t findChunk (const juce::File& file, const char* fourCharacterId, int64_t from)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return -1;

    // The chunks the tests look for sit in the first few megabytes.
    const auto limit = juce::jmin (in.getTotalLength(), (juce::int64) 16 * 1024 * 1024);
    juce::MemoryBlock head;
    in.readIntoMemoryBlock (head, (ssize_t) limit);

    const auto* data = static_cast<const char*> (head.getData());
    for (int64_t i = juce::jmax ((int64_t) 0, from); i + 4 <= (int64_t) head.getSize(); ++i)
        if (std::memcmp (data + i, fourCharacterId, 4) == 0)
            return i;
    return -1;
}

bool appendBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    juce::FileOutputStream out (file);
    if (! out.openedOk() || ! out.write (bytes.getData(), bytes.getSize()))
        return false;
    out.flush();
    return out.getStatus().wasOk();
}

ProcessReads ProcessReads::now()
{
    ProcessReads reads;
    const auto lines = juce::StringArray::fromLines (juce::File ("/proc/self/io").loadFileAsString());
    for (const auto& line : lines)
    {
        if (line.startsWith ("syscr:"))
            reads.calls = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        else if (line.startsWith ("rchar:"))
            reads.bytes = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    }
    return reads;
}
} // namespace evenset::fixtures
