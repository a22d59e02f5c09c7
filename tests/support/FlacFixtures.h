#pragma once

// FLAC files that the flac tool and JUCE's writer can't make: any bit depth from 4 to
// 32 through libFLAC, and variable block sizes. Also single frame headers, for files
// whose frame layout a test chooses byte by byte.

#include <juce_audio_basics/juce_audio_basics.h>
#include <cstdint>

namespace evenset::fixtures
{
// Encodes the signal with libFLAC (fixed block size). False on failure.
bool writeFlac (const juce::File& file, const juce::AudioBuffer<float>& signal, uint32_t sampleRate,
                int bitsPerSample, uint32_t blockSize = 4096);

// Encodes the first `split` samples in blocks of firstBlockSize and the rest in blocks of
// secondBlockSize, as one variable-block-size stream (frames numbered by first sample).
bool writeVariableBlockSizeFlac (const juce::File& file, const juce::AudioBuffer<float>& signal,
                                 uint32_t sampleRate, int bitsPerSample, int split,
                                 uint32_t firstBlockSize, uint32_t secondBlockSize);

// One frame header: sync with the blocking-strategy bit, byte 2 (block size and rate
// codes), byte 3 (channels and sample size), the coded number, the extra block size
// bytes of codes 6 and 7, and the CRC-8.
juce::MemoryBlock flacFrameHeader (bool variable, uint64_t number, uint8_t byte2, uint8_t byte3,
                                   uint32_t blockSize = 0);

// The CRC-16 (polynomial 0x8005) that closes a FLAC frame.
uint16_t flacCrc16 (const uint8_t* data, size_t size);
} // namespace evenset::fixtures
