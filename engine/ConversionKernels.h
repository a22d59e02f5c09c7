#pragma once

#include "engine/Xorshift32.h"

#include <cstdint>

namespace evenset
{
// The loops that turn a block of levelled float samples into dithered integers, each
// with an AVX2 version (with fused multiply-add) where the processor has it, and the
// noise and the conversion with an AVX-512 one (where AVX-512 runs, AVX2 does the
// rest); every version gives the same results bit for bit. A sample is dithered when its gain is not exactly 1 and it is
// not digital silence; NaN counts as neither.
enum class ConversionKernel
{
    scalar,
    avx2,
    avx512
};

bool isConversionKernelSupported (ConversionKernel kernel);

// The widest kernel this processor runs.
ConversionKernel fastestConversionKernel();

// n frames of 16- or 24-bit integer samples (bytesPerSample 2 or 3), as a WAV
// (little-endian) or AIFF (big-endian) file holds them, turned into floats as the
// framework's readers give them: each sample at the top of a 32-bit integer, times 2^-31.
// out[ch][i] takes channel ch of frame i. The frames must be readable 32 bytes past the
// last.
void framesToFloats (const char* frames, int numChannels, int bytesPerSample, bool littleEndian, int n, float* const* out,
                     ConversionKernel kernel);

// Multiplies each of the n samples x[i] by gains[i] in place, in single precision as the
// framework's vector multiply does, and answers how many of them are dithered.
int levelAndCount (float* x, const float* gains, int n, ConversionKernel kernel);

// The next count values of triangular noise, a - b (in single precision) from two
// generator steps a then b each, as count such pairs of next() give them. Long runs
// are cut into eight stretches that start where a jump puts them and are stepped side
// by side: one run of the generator is a chain of dependent shifts.
void drawTriangularNoise (Xorshift32& generator, float* noise, int count, ConversionKernel kernel);

// Packs frames 0 .. n - 1 of mono or stereo 16- or 24-bit samples, given left-justified
// in 32 bits, into the bytes of a WAV (little-endian) or AIFF (big-endian) file, and
// answers how many frames from the first it packed: only the AVX2 kernel packs any, and
// it leaves the last few to the caller. Stores up to 8 bytes past the frames packed.
int packFrames (const int* const* channels, int numChannels, int bytesPerSample, bool littleEndian, int n, uint8_t* out,
                ConversionKernel kernel);

// out[i] = x[i] * 2^(bits - 1) in double precision, plus the next noise value when the
// sample is dithered, rounded to the nearest integer (halves away from zero), clamped
// to the range of `bits` (NaN to its minimum) and left-justified in 32 bits. bits is
// 8 .. 32. noise holds the values for the dithered samples in order and must be
// readable 15 values past the last one taken; null adds no noise to any sample.
void quantize (const float* x, const float* gains, const float* noise, int n, int bits, int* out,
               ConversionKernel kernel);
} // namespace evenset
