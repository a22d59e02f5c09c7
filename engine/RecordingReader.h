#pragma once

#include "engine/Analysis.h"
#include "engine/ReaderRefusal.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>

namespace evenset
{
// Opens a recording: repairs unfinished WAV and AIFF headers on the fly, finds the
// real length of a FLAC file cut short or whose header gives too few samples, refuses
// FLAC files joined end to end, and refuses a reader whose rate, channels, length or
// bit depth is out of bounds. No reader when the file can't be read, and none,
// without opening it, for a path that does not lead to a regular file (a FIFO, a socket,
// a device, or a link to one). Without a reader, `why` (when given) tells why.
std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File& file, ReaderRefusal* why = nullptr);

// A reader that delivers exactly the measured part of the record's file as samples
// 0 .. length-1 (silence past the file's current end), or none.
std::unique_ptr<juce::AudioFormatReader> openPartReader (const Analysis& analysis);

// The reader openPartReader gives for a part that is not the whole file: the framework's
// reader of a subsection, which also tells whose subsection and where it starts, so
// that a reader of its own can read the frames its own way.
class PartReader : public juce::AudioSubsectionReader
{
public:
    PartReader (std::unique_ptr<juce::AudioFormatReader> whole, int64_t start, int64_t length);

    juce::AudioFormatReader& whole() const { return wholeFile; }
    int64_t start() const { return first; }

private:
    juce::AudioFormatReader& wholeFile;
    int64_t first;
};

// The calling thread's format manager with WAV (default), AIFF, FLAC and MP3.
juce::AudioFormatManager& audioFormatManager();

// Whether the path leads, through any links, to something that is not a folder: a file,
// or a FIFO, socket or device, which createReader refuses. (The framework's
// juce::File::existsAsFile takes a socket or a block device for a folder.)
bool existsAsNonFolder (const juce::File& file);

// Whether the file's extension is one Evenset opens: wav, wave, aif, aiff, aifc, flac, mp3.
bool isSupportedAudioFile (const juce::File& file);

// The open dialog's pattern, "*.wav;*.wave;..." for the same extensions.
juce::String audioFileWildcard();

// In place: NaN and infinities become 0, finite samples are clamped to +-10000.
void sanitiseSamples (float* const* channels, int numChannels, int startSample, int numSamples);
} // namespace evenset
