#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>

namespace evenset
{
// The user's export format choice, stored and passed as the integer it is.
using OutputFormat = int32_t;
inline constexpr OutputFormat asOriginalFormat = 0; // WAV for an MP3 source
inline constexpr OutputFormat wavFormat = 1;
inline constexpr OutputFormat aiffFormat = 2;
inline constexpr OutputFormat flacFormat = 3;
inline constexpr OutputFormat mp3Format = 4; // 320 kb/s
inline constexpr OutputFormat lastOutputFormat = mp3Format;

// One kind of audio file that Evenset opens and writes.
struct FileKind
{
    OutputFormat format;         // the format that writes it, and how it is read
    const char* name;            // "WAV", as the format button and the descriptions say
    const char* extensions;      // a recording's extensions in any letter case, for juce::File::hasFileExtension
    const char* exportExtension; // the extension an export gets
    const char* keptExtensions;  // the extensions a chosen export name keeps, compared exactly: an
                                 // ".aifc" name asks for another kind of AIFF and gets ".aif"
};

inline constexpr FileKind fileKinds[] = {
    { wavFormat, "WAV", "wav;wave", ".wav", "wav;wave" },
    { aiffFormat, "AIFF", "aif;aiff;aifc", ".aif", "aif;aiff" },
    { flacFormat, "FLAC", "flac", ".flac", "flac" },
    { mp3Format, "MP3", "mp3", ".mp3", "mp3" },
};

// The kind that a format writes; nullptr for asOriginalFormat and anything out of range.
const FileKind* fileKindFor (OutputFormat format);

// The kind whose extensions hold the file's (in any letter case), or nullptr.
const FileKind* fileKindOf (const juce::File& file);

// Every kind's extensions in the table's order, "wav;wave;aif;aiff;aifc;flac;mp3".
juce::String recordingExtensions();
} // namespace evenset
