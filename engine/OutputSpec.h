#pragma once

#include "engine/Analysis.h"
#include "engine/FileKinds.h"
#include "engine/Plan.h"

#include <juce_core/juce_core.h>
#include <cstdint>

namespace evenset
{
// The concrete target of one export.
struct OutputSpec
{
    OutputFormat format = wavFormat; // never asOriginalFormat once resolved
    int32_t bitsPerSample = 24; // 8, 16, 24 or 32; 0 for MP3
    bool isFloat = false;       // only a 32-bit floating-point WAV
    double sampleRate = 44100.0;

    // "WAV · 24-bit", "WAV · 32-bit float", "MP3 · 320 kb/s".
    juce::String describe() const;
};

// Format, depth and rate of an export of the measured source in the chosen format.
OutputSpec resolveOutputSpec (const Analysis& analysis, OutputFormat choice);

// The kind's name ("WAV", "AIFF", "FLAC", "MP3"), or the translated "AS ORIGINAL" for
// asOriginalFormat and anything else.
juce::String outputFormatName (OutputFormat choice);

// The file the save dialog proposes: "<name> (Leveled)<ext>" in the source's folder.
juce::File defaultExportFile (const juce::File& source, OutputFormat choice);

// What an MP3 export promises: decoded, its true peak stays at or below -1 dBTP.
inline constexpr float mp3CeilingDb = -1.0f;

// What the encoder may add to the true peaks at 320 kb/s. It keeps nothing above about
// 20.4 kHz, and a loud, limited signal without its top band peaks up to half a dB higher;
// its quantisation noise lands on the peaks too, most at sharp loud transients (hi-hats,
// rim shots) and more at 48 kHz than at 44.1. On loud limited sets and clipped test
// tones at both rates it adds from 0.2 dB to a little over 1 dB, erratically: a plan
// with a lower ceiling does not always decode lower. An MP3's plan limits a dB below the
// promise, which holds it on all but the harshest of those.
inline constexpr float mp3EncoderAllowanceDb = 1.0f;
inline constexpr float mp3PlanCeilingDb = mp3CeilingDb - mp3EncoderAllowanceDb;

// The settings to plan with for a format: MP3 caps the ceiling at mp3PlanCeilingDb.
PlanSettings settingsForFormat (PlanSettings settings, OutputFormat choice);
} // namespace evenset
