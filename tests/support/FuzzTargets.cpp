/*
 * Fuzz target bodies. Each input is written to a file in a per-process temp folder and handed to
 * one engine routine: the header scans, the FLAC length scan or createReader. Any header fixes
 * found are exercised by reading the whole file through a HeaderFixStream, and any reader by three
 * reads of 1024 frames.
 */
#include "support/FuzzTargets.h"

#include "engine/FlacLengthScan.h"
#include "engine/HeaderFixStream.h"
#include "engine/HeaderFixes.h"
#include "engine/RecordingReader.h"
#include "support/HeaderFileScans.h"

#include <unistd.h>

namespace evenset::fuzz
{
namespace
{
// The inputs are written into one folder per process, removed when the process ends.
struct InputFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("evenset-fuzz-" + juce::String (getpid()));
    InputFolder() { folder.createDirectory(); }
    ~InputFolder() { folder.deleteRecursively(); }
};

juce::File inputFile (const uint8_t* data, size_t size, const char* extension)
{
    // The folder is static, so it is made on first use and deleted at process exit. Each call
    // overwrites the one file for its extension.
    static InputFolder inputs;
    const auto file = inputs.folder.getChildFile (juce::String ("input") + extension);
    file.replaceWithData (data, size);
    return file;
}

void readThrough (const juce::File& file, HeaderFixes fixes)
{
    if (fixes.empty())
        return;
    HeaderFixStream stream (std::make_unique<juce::FileInputStream> (file), std::move (fixes));
    // Reads in 97-byte pieces until read returns 0 or less, so the stream is consumed from start
    // to end.
    char buffer[97];
    while (stream.read (buffer, sizeof (buffer)) > 0)
    {
    }
}

void readSome (juce::AudioFormatReader& reader, int64_t start)
{
    constexpr int count = 1024;
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, count);
    reader.read (&buffer, 0, count, start, true, true);
    sanitiseSamples (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), 0, count);
}
} // namespace

void headerScans (const uint8_t* data, size_t size)
{
    const auto file = inputFile (data, size, ".bin");
    readThrough (file, findWavFixes (file));

    HeaderFixes fixes;
    if (findAiffFixes (file, fixes))
        readThrough (file, std::move (fixes));
}

void flacLengthScan (const uint8_t* data, size_t size)
{
    scanFlacLength (inputFile (data, size, ".flac"));
}

void createReader (const uint8_t* data, size_t size)
{
    static const char* const extensions[] { ".wav", ".wave", ".aiff", ".aifc", ".flac", ".mp3" };
    if (size == 0)
        return;
    // The first byte picks the extension: for example, 8 % 6 = 2 gives .aiff. The remaining bytes
    // become the file.
    const auto file = inputFile (data + 1, size - 1, extensions[data[0] % 6]);

    if (auto reader = evenset::createReader (file))
    {
        // Reads at the start, at the middle and 10 frames before the end.
        readSome (*reader, 0);
        readSome (*reader, reader->lengthInSamples / 2);
        readSome (*reader, reader->lengthInSamples - 10);
    }
}
} // namespace evenset::fuzz
