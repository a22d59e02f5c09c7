#pragma once

#include "engine/Analysis.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>

namespace evenset
{
// Opens a recording: repairs unfinished WAV and AIFF headers on the fly, finds the
// real length of a cut-short FLAC file, and refuses a reader whose rate, channels,
// length or bit depth is out of bounds. No reader when the file can't be read.
std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File& file);

// A reader that delivers exactly the measured part of the record's file as samples
// 0 .. length-1 (silence past the file's current end), or none.
std::unique_ptr<juce::AudioFormatReader> openPartReader (const Analysis& analysis);

// The calling thread's format manager with WAV (default), AIFF, FLAC and MP3.
juce::AudioFormatManager& audioFormatManager();

// Whether the file's extension is one Evenset opens: wav, wave, aif, aiff, aifc, flac, mp3.
bool isSupportedAudioFile (const juce::File& file);

// The open dialog's pattern.
juce::String audioFileWildcard();

// In place: NaN and infinities become 0, finite samples are clamped to +-10000.
void sanitiseSamples (float* const* channels, int numChannels, int startSample, int numSamples);
} // namespace evenset
