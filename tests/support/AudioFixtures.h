#pragma once

// Small helpers for tests that need real audio files: a temporary folder, a test
// signal, JUCE-written WAV/AIFF/FLAC files, external tools (sox, ffmpeg, flac, lame)
// and byte-level damage of a file.

#include <juce_audio_formats/juce_audio_formats.h>
#include <cstdint>
#include <initializer_list>

namespace evenset::fixtures
{
// A fresh, empty folder under the system's temporary folder, deleted with everything
// in it when the object goes.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    const juce::File& folder() const { return root; }
    // A file (not created) with this name inside the folder.
    juce::File file (const juce::String& name) const { return root.getChildFile (name); }

private:
    juce::File root;
    JUCE_DECLARE_NON_COPYABLE (TempFolder)
};

// Sine tones at the given gain: channel c runs at frequency * (c + 1), so channels
// that get mixed up or swapped show.
juce::AudioBuffer<float> makeSignal (int numChannels, int numSamples, double sampleRate,
                                     double frequency = 440.0, float gain = 0.5f);

// Writes the signal with JUCE's own writer, the format taken from the extension
// (.wav, .aif/.aiff, .flac). For WAV, 32 bits means 32-bit float. False on failure.
bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& signal,
                     double sampleRate, int bitsPerSample,
                     const juce::StringPairArray& metadata = {});

// The outcome of an external program.
struct ToolRun
{
    bool started = false;
    int exitCode = -1;
    juce::String output; // stdout and stderr together

    bool ok() const { return started && exitCode == 0; }
};

// The running test program's own file, for tests that start it again as a child.
juce::File thisTestProgram();

// Runs a program (looked up on PATH; no shell) with its arguments, waits for it up to
// timeoutMs and returns its exit code and output. Use as
//   ASSERT_TRUE (runTool ({ "sox", ... }).ok());
ToolRun runTool (const juce::StringArray& commandLine, int timeoutMs = 120000);

// Pink noise written by sox into the file: 48 kHz, 24-bit stereo, the given number of
// seconds at the given gain in dB (a recording at about -10 LUFS plus the gain).
ToolRun writePinkNoise (const juce::File& file, int seconds, const char* gainDb);

// Every byte of the file (empty when it can't be read).
juce::MemoryBlock readBytes (const juce::File& file);

// Overwrites bytes of an existing file in place, leaving its length alone unless the
// write runs past its end. False when the file can't be written.
bool overwriteBytes (const juce::File& file, int64_t offset, std::initializer_list<uint8_t> bytes);
bool overwriteLittleEndian32 (const juce::File& file, int64_t offset, uint32_t value);
bool overwriteBigEndian32 (const juce::File& file, int64_t offset, uint32_t value);

// Cuts the file to the given length (or extends it with zeros, sparsely). False on failure.
bool setFileLength (const juce::File& file, int64_t length);

// The offset of the first occurrence of a 4-byte chunk id at or after `from`, or -1.
int64_t findChunk (const juce::File& file, const char* fourCharacterId, int64_t from = 12);

// Appends bytes to the end of an existing file. False when it can't be written.
bool appendBytes (const juce::File& file, const juce::MemoryBlock& bytes);

// What this process has read from files so far, from the kernel's count (Linux
// /proc/self/io): read calls and bytes. Take one before and one after an operation.
struct ProcessReads
{
    int64_t calls = 0;
    int64_t bytes = 0;

    static ProcessReads now();
    ProcessReads operator- (const ProcessReads& earlier) const { return { calls - earlier.calls, bytes - earlier.bytes }; }
};
} // namespace evenset::fixtures
