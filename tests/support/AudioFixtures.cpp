#include "support/AudioFixtures.h"

#include "engine/ProgramFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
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
    // By the bytes of the names: the framework's listing of a folder reads every name as
    // UTF-8, and overruns its string on some names that are not.
    std::error_code error;
    std::filesystem::remove_all (root.getFullPathName().toStdString(), error);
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

// posix_spawn, not fork and exec: a test program has threads of its own running (the plan
// thread, a player, a meter), and a child forked beside a thread that holds an allocator's
// lock can wait on that lock for ever before it reaches exec (the sanitizers' allocator
// has no fork handlers). posix_spawn runs nothing of this program in the child.
ToolRun runTool (const juce::StringArray& commandLine, int timeoutMs)
{
    ToolRun run;
    if (commandLine.isEmpty())
        return run;

    std::vector<std::string> arguments;
    for (const auto& argument : commandLine)
        arguments.push_back (argument.toStdString());
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    int pipeEnds[2];
    if (pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return run;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDERR_FILENO);
    pid_t child = -1;
    run.started = posix_spawnp (&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    close (pipeEnds[1]);

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    const auto msLeft = [deadline] { return std::max (0, (int) (deadline - juce::Time::getMillisecondCounterHiRes())); };

    std::string output;
    bool timedOut = false;
    for (char buffer[4096];;)
    {
        pollfd readable { pipeEnds[0], POLLIN, 0 };
        const auto ready = poll (&readable, 1, msLeft());
        if (ready == 0)
        {
            timedOut = true;
            break;
        }
        if (ready < 0 && errno == EINTR)
            continue;
        const auto got = ready > 0 ? read (pipeEnds[0], buffer, sizeof (buffer)) : -1;
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        output.append (buffer, (size_t) got);
    }
    close (pipeEnds[0]);
    run.output = juce::String::fromUTF8 (output.data(), (int) output.size());

    if (! run.started)
        return run;

    // The output closed (or time ran out): the child may still be on its way out, or it
    // passed its end of the pipe on to a program of its own. Its pid file descriptor
    // becomes readable when it ends.
    const int exited = (int) syscall (SYS_pidfd_open, child, 0);
    if (! timedOut && exited >= 0)
    {
        pollfd ended { exited, POLLIN, 0 };
        int ready;
        while ((ready = poll (&ended, 1, msLeft())) < 0 && errno == EINTR)
            ;
        timedOut = ready == 0;
    }
    if (exited >= 0)
        close (exited);
    if (timedOut)
        kill (child, SIGKILL);

    int status = 0;
    while (waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            return run;

    if (timedOut)
    {
        run.output << "\n(timed out)";
        return run;
    }
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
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

ToolRun writePinkNoise (const juce::File& file, int seconds, const char* gainDb)
{
    return runTool ({ "sox", "-R", "-D", "-n", "-r", "48000", "-c", "2", "-b", "24", file.getFullPathName(), "synth",
                      juce::String (seconds), "pinknoise", "gain", gainDb });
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
