#pragma once

// Builds small RIFF/RF64 or AIFF files chunk by chunk, for tests that need a header of
// a given shape (odd chunks, sizes that don't match, chunks out of order).

#include <juce_core/juce_core.h>
#include <cstdint>

namespace evenset::fixtures
{
class ChunkWriter
{
public:
    // kind "RIFF", "RF64" or "FORM"; form "WAVE", "AIFF" or "AIFC". AIFF numbers are
    // big-endian.
    ChunkWriter (const char* kind, uint32_t size, const char* form, bool bigEndian = false);

    // A chunk with the given size field and body (they need not agree).
    ChunkWriter& chunk (const char* id, uint32_t size, const juce::MemoryBlock& body);
    // A chunk whose size is its body's, with a pad byte after an odd body.
    ChunkWriter& chunk (const char* id, const juce::MemoryBlock& body);

    bool writeTo (const juce::File& file) const;

private:
    void number (uint32_t value);

    juce::MemoryOutputStream out;
    bool bigEndian;
};

// A WAV "fmt " body: format tag 1 (PCM) or 3 (float), block align from channels and bits.
juce::MemoryBlock wavFormatBody (int channels, uint32_t sampleRate, int bitsPerSample, int formatTag = 1);

// An AIFF "COMM" body (18 bytes) with the sample rate as an 80-bit extended number.
juce::MemoryBlock aiffCommonBody (int channels, uint32_t frames, int bitsPerSample, double sampleRate = 44100.0);

// `size` bytes of one value.
juce::MemoryBlock filler (size_t size, uint8_t value = 0x11);
} // namespace evenset::fixtures
