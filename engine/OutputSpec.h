#pragma once

#include "engine/Analysis.h"
#include "engine/Plan.h"

#include <juce_core/juce_core.h>
#include <cstdint>

namespace evenset
{
// The user's export format choice: 0 as the original (WAV for an MP3 source), 1 WAV,
// 2 AIFF, 3 FLAC, 4 MP3 at 320 kb/s.
using OutputFormat = int32_t;

// The concrete target of one export.
struct OutputSpec
{
    int32_t format = 1;         // 1 WAV, 2 AIFF, 3 FLAC, 4 MP3; never 0 once resolved
    int32_t bitsPerSample = 24; // 8, 16, 24 or 32; 0 for MP3
    bool isFloat = false;       // only a 32-bit floating-point WAV
    double sampleRate = 44100.0;

    // "WAV · 24-bit", "WAV · 32-bit float", "MP3 · 320 kb/s".
    juce::String describe() const;
};

// Format, depth and rate of an export of the measured source in the chosen format.
OutputSpec resolveOutputSpec (const Analysis& analysis, OutputFormat choice);

// "WAV", "AIFF", "FLAC", "MP3", or the translated "AS ORIGINAL" for 0 and anything else.
juce::String outputFormatName (OutputFormat choice);

// The file the save dialog proposes: "<name> (Leveled)<ext>" in the source's folder.
juce::File defaultExportFile (const juce::File& source, OutputFormat choice);

// The settings to plan with for a format: MP3 caps the ceiling at -1 dBTP.
PlanSettings settingsForFormat (PlanSettings settings, OutputFormat choice);
} // namespace evenset
