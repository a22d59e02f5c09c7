#pragma once

#include <juce_core/juce_core.h>

namespace evenset
{
// Marks the samples of a finished WAV or RF64 file as integer PCM in its format chunk
// (the plain format tag, or the extensible header's sub-format), leaving every other
// byte alone. The framework's WAV writer stores 32-bit samples as they are handed to it
// but always labels them floating point. False when the file can't be read, has no
// format chunk near its start, or the change can't be written.
bool markWavSamplesAsIntegers (const juce::File& wav);
} // namespace evenset
