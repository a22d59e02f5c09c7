#include "engine/ConversionKernels.h"

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
 #define EVENSET_X86 1
#else
 #define EVENSET_X86 0
#endif

namespace evenset
{
namespace
{
// Runs of noise shorter than this are drawn in one chain: below it the jumps cost
// more than stepping stretches side by side saves.
constexpr int shortestSplit = 1024;
// Two vectors of eight lanes, each lane a stretch: one step is a chain of six dependent
// operations, and a second chain keeps the processor busy while the first waits (more
// chains than two run out of registers).
constexpr int chains = 2;
constexpr int stretches = 8 * chains;

// "Not equal" is also true for NaN: it counts as a changed gain and as sound.
inline bool isDithered (float x, float gain) noexcept
{
    return ! (gain == 1.0f) && ! (x == 0.0f);
}

// The values in each of the stretches side by side: a multiple of eight, and an odd one,
// so that the stretches start 32 bytes apart modulo 4 KiB; stretches a power of two
// apart would all write to the same few sets of the processor's first cache. The few
// values past the last stretch are drawn one by one.
int stretchLength (int count, int stretches)
{
    const int length = count / (stretches * 8) * 8;
    return length % 16 == 0 ? length - 8 : length;
}

// The generator's state where each stretch starts, perStretch values (two steps each)
// after the one before.
template <int stretches>
void stretchStarts (Xorshift32 generator, int perStretch, uint32_t (&starts)[stretches])
{
    for (auto& s : starts)
    {
        s = generator.state;
        generator.jump (2 * (uint64_t) perStretch);
    }
}

int levelAndCountScalar (float* x, const float* gains, int begin, int n)
{
    int dithered = 0;
    for (int i = begin; i < n; ++i)
    {
        x[i] *= gains[i];
        dithered += isDithered (x[i], gains[i]) ? 1 : 0;
    }
    return dithered;
}

void drawScalar (Xorshift32& generator, float* noise, int begin, int count)
{
    for (int i = begin; i < count; ++i)
    {
        const float a = generator.next();
        const float b = generator.next();
        noise[i] = a - b;
    }
}

void quantizeScalar (const float* x, const float* gains, const float* noise, int begin, int n, int bits, int* out)
{
    const double scale = (double) ((int64_t) 1 << (bits - 1));
    const double lowest = -scale, highest = scale - 1.0;
    const int64_t justify = (int64_t) 1 << (32 - bits);

    for (int i = begin; i < n; ++i)
    {
        double v = (double) x[i] * scale;
        if (noise != nullptr && isDithered (x[i], gains[i]))
            v += (double) *noise++;

        // Clamping before rounding gives the same as after: the bounds are whole numbers.
        v = v > lowest ? v : lowest; // NaN as well
        v = v < highest ? v : highest;

        // The part below the whole number decides exactly, as llround does.
        const auto whole = (int64_t) v; // towards zero
        const double below = v - (double) whole;
        out[i] = (int) ((whole + (int64_t) (below >= 0.5) - (int64_t) (below <= -0.5)) * justify);
    }
}

// The framework's factor from a 32-bit integer to a float: 1 / float (0x7fffffff), which
// is 2^-31.
constexpr float fromTopAligned = 1.0f / static_cast<float> (0x7fffffff);

template <int bytes, bool littleEndian>
inline int32_t topAligned (const uint8_t* p) noexcept
{
    uint32_t v;
    if constexpr (bytes == 2)
        v = littleEndian ? (uint32_t) p[0] << 16 | (uint32_t) p[1] << 24 : (uint32_t) p[1] << 16 | (uint32_t) p[0] << 24;
    else
        v = littleEndian ? (uint32_t) p[0] << 8 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 24
                         : (uint32_t) p[2] << 8 | (uint32_t) p[1] << 16 | (uint32_t) p[0] << 24;
    return (int32_t) v;
}

template <int bytes, bool littleEndian>
void framesToFloatsScalar (const uint8_t* frames, int numChannels, int begin, int end, float* const* out)
{
    const int stride = numChannels * bytes;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const uint8_t* sample = frames + (size_t) begin * (size_t) stride + (size_t) ch * bytes;
        float* o = out[ch];
        for (int i = begin; i < end; ++i, sample += stride)
            o[i] = (float) topAligned<bytes, littleEndian> (sample) * fromTopAligned;
    }
}

#if EVENSET_X86
__attribute__ ((target ("avx2,popcnt"))) int levelAndCountAvx2 (float* x, const float* gains, int n)
{
    const __m256 one = _mm256_set1_ps (1.0f), zero = _mm256_setzero_ps();
    int dithered = 0, i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 g = _mm256_loadu_ps (gains + i);
        const __m256 levelled = _mm256_mul_ps (_mm256_loadu_ps (x + i), g);
        _mm256_storeu_ps (x + i, levelled);
        // "Not equal or unordered": NaN counts as changed and as not silent.
        const __m256 changed = _mm256_cmp_ps (g, one, _CMP_NEQ_UQ);
        const __m256 sounding = _mm256_cmp_ps (levelled, zero, _CMP_NEQ_UQ);
        dithered += __builtin_popcount ((unsigned) _mm256_movemask_ps (_mm256_and_ps (changed, sounding)));
    }
    return dithered + levelAndCountScalar (x, gains, i, n);
}

__attribute__ ((target ("avx2"))) inline __m256i stepAvx2 (__m256i x)
{
    x = _mm256_xor_si256 (x, _mm256_slli_epi32 (x, 13));
    x = _mm256_xor_si256 (x, _mm256_srli_epi32 (x, 17));
    return _mm256_xor_si256 (x, _mm256_slli_epi32 (x, 5));
}

// float (x) for unsigned x: both 16-bit halves convert exactly, and the high half times
// 2^16 plus the low half is rounded once, as the scalar conversion rounds.
__attribute__ ((target ("avx2,fma"))) inline __m256 toFloatAvx2 (__m256i x)
{
    const __m256 high = _mm256_cvtepi32_ps (_mm256_srli_epi32 (x, 16));
    const __m256 low = _mm256_cvtepi32_ps (_mm256_and_si256 (x, _mm256_set1_epi32 (0xffff)));
    return _mm256_fmadd_ps (high, _mm256_set1_ps (65536.0f), low);
}

// Rows r of the 8 x 8 block become columns: rows[r][k] goes to rows[k][r].
__attribute__ ((target ("avx2"))) inline void transposeAvx2 (__m256 rows[8])
{
    __m256 pairs[8], quads[8];
    for (int r = 0; r < 8; r += 2)
    {
        pairs[r] = _mm256_unpacklo_ps (rows[r], rows[r + 1]);
        pairs[r + 1] = _mm256_unpackhi_ps (rows[r], rows[r + 1]);
    }
    for (int r = 0; r < 8; r += 4)
        for (int j = 0; j < 2; ++j)
        {
            quads[r + j] = _mm256_shuffle_ps (pairs[r + j], pairs[r + j + 2], _MM_SHUFFLE (1, 0, 1, 0));
            quads[r + j + 2] = _mm256_shuffle_ps (pairs[r + j], pairs[r + j + 2], _MM_SHUFFLE (3, 2, 3, 2));
        }
    for (int r = 0; r < 4; ++r)
    {
        const int q = (r & 1) * 2 + (r >> 1); // quads in the order 0, 2, 1, 3
        rows[r] = _mm256_permute2f128_ps (quads[q], quads[q + 4], 0x20);
        rows[r + 4] = _mm256_permute2f128_ps (quads[q], quads[q + 4], 0x31);
    }
}

// Stretch k holds values k * perStretch .. (k + 1) * perStretch - 1; each lane of each
// chain's vector steps one stretch, and every eight steps each chain's 8 x 8 block of
// values is turned so that each stretch's eight values are stored together. A value
// a - b is (float (x) - float (y)) * 2^-32 for the states x and y of its two steps:
// scaling by a power of two is exact, before the difference or after it.
__attribute__ ((target ("avx2,fma"))) int drawAvx2 (Xorshift32& generator, float* noise, int count)
{
    if (count < shortestSplit)
        return 0;

    const int perStretch = stretchLength (count, stretches);
    alignas (32) uint32_t starts[stretches];
    stretchStarts (generator, perStretch, starts);

    __m256i states[chains];
    for (int c = 0; c < chains; ++c)
        states[c] = _mm256_load_si256 (reinterpret_cast<const __m256i*> (starts + 8 * c));

    const __m256 scale = _mm256_set1_ps (2.3283064365386963e-10f); // 2^-32
    for (int i = 0; i < perStretch; i += 8)
    {
        __m256 block[chains][8];
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r)
#pragma GCC unroll 2
            for (int c = 0; c < chains; ++c)
            {
                states[c] = stepAvx2 (states[c]);
                const __m256 a = toFloatAvx2 (states[c]);
                states[c] = stepAvx2 (states[c]);
                block[c][r] = _mm256_mul_ps (_mm256_sub_ps (a, toFloatAvx2 (states[c])), scale);
            }
        for (int c = 0; c < chains; ++c)
        {
            transposeAvx2 (block[c]);
            for (int k = 0; k < 8; ++k)
                _mm256_storeu_ps (noise + (8 * c + k) * perStretch + i, block[c][k]);
        }
    }

    for (int c = 0; c < chains; ++c)
        _mm256_store_si256 (reinterpret_cast<__m256i*> (starts + 8 * c), states[c]);
    generator.state = starts[stretches - 1];
    return stretches * perStretch;
}

// Where the dithered ones among eight samples take their noise from the next eight
// values: lane j takes value (the dithered lanes below j), for each mask of lanes.
struct SpreadTable
{
    alignas (32) int lanes[256][8];

    SpreadTable()
    {
        for (int mask = 0; mask < 256; ++mask)
            for (int j = 0, taken = 0; j < 8; ++j)
            {
                lanes[mask][j] = taken;
                taken += (mask >> j) & 1;
            }
    }
};

// Four samples, as doubles, rounded, clamped and left-justified: w = the whole part
// (towards zero), then 2 (v - w), exact and between -2 and 2, truncates to the step
// that rounding halves away from zero adds.
__attribute__ ((target ("avx2"))) inline __m128i roundAvx2 (__m256d v, __m256d lowest, __m256d highest, __m128i justify)
{
    v = _mm256_max_pd (v, lowest); // the second operand where v is NaN
    v = _mm256_min_pd (v, highest);
    const __m256d whole = _mm256_round_pd (v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d twiceBelow = _mm256_mul_pd (_mm256_sub_pd (v, whole), _mm256_set1_pd (2.0));
    const __m128i rounded = _mm_add_epi32 (_mm256_cvttpd_epi32 (whole), _mm256_cvttpd_epi32 (twiceBelow));
    return _mm_sll_epi32 (rounded, justify);
}

// Returns how many samples it converted; noise is moved past the values taken. The
// samples are scaled in single precision, which is exact (a power of two), and then
// widened, as widening first and scaling then gives.
template <bool dither>
__attribute__ ((target ("avx2,popcnt"))) int quantizeAvx2 (const float* x, const float* gains, const float*& noise, int n,
                                                           int bits, int* out)
{
    static const SpreadTable spread;
    const double range = (double) ((int64_t) 1 << (bits - 1));
    const __m256 scale = _mm256_set1_ps ((float) range);
    const __m256d lowest = _mm256_set1_pd (-range), highest = _mm256_set1_pd (range - 1.0);
    const __m128i justify = _mm_cvtsi32_si128 (32 - bits);
    const __m256 unity = _mm256_set1_ps (1.0f);
    const float* next = noise; // a local, so the compiler keeps it in a register

    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 samples = _mm256_loadu_ps (x + i);
        const __m256 scaled = _mm256_mul_ps (samples, scale);
        __m256d first = _mm256_cvtps_pd (_mm256_castps256_ps128 (scaled));
        __m256d second = _mm256_cvtps_pd (_mm256_extractf128_ps (scaled, 1));
        if constexpr (dither)
        {
            // "Not equal or unordered": NaN counts as changed and as sound.
            const __m256 dithered = _mm256_and_ps (_mm256_cmp_ps (_mm256_loadu_ps (gains + i), unity, _CMP_NEQ_UQ),
                                                   _mm256_cmp_ps (samples, _mm256_setzero_ps(), _CMP_NEQ_UQ));
            const int mask = _mm256_movemask_ps (dithered);
            const __m256i from = _mm256_load_si256 (reinterpret_cast<const __m256i*> (spread.lanes[mask]));
            const __m256 added = _mm256_and_ps (_mm256_permutevar8x32_ps (_mm256_loadu_ps (next), from), dithered);
            next += __builtin_popcount ((unsigned) mask);
            first = _mm256_add_pd (first, _mm256_cvtps_pd (_mm256_castps256_ps128 (added)));
            second = _mm256_add_pd (second, _mm256_cvtps_pd (_mm256_extractf128_ps (added, 1)));
        }
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + i), roundAvx2 (first, lowest, highest, justify));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + i + 4), roundAvx2 (second, lowest, highest, justify));
    }
    noise = next;
    return i;
}

// Byte shuffles that take the samples of one 128-bit lane to the tops of its four 32-bit
// lanes (index -1 gives a zero byte). Little-endian orders; the big-endian ones reverse
// each sample's bytes.
struct FrameShuffles
{
    // Mono, 16 bits: samples 0-3 of the lane's eight bytes.
    static constexpr int8_t mono16[16] = { -1, -1, 0, 1, -1, -1, 2, 3, -1, -1, 4, 5, -1, -1, 6, 7 };
    // Mono, 24 bits: samples 0-3 of the lane's twelve bytes.
    static constexpr int8_t mono24[16] = { -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11 };
    // Stereo, 16 bits: the left and the right samples of the lane's four frames.
    static constexpr int8_t left16[16] = { -1, -1, 0, 1, -1, -1, 4, 5, -1, -1, 8, 9, -1, -1, 12, 13 };
    static constexpr int8_t right16[16] = { -1, -1, 2, 3, -1, -1, 6, 7, -1, -1, 10, 11, -1, -1, 14, 15 };
    // Stereo, 24 bits: left, left, right, right of the lane's two frames.
    static constexpr int8_t stereo24[16] = { -1, 0, 1, 2, -1, 6, 7, 8, -1, 3, 4, 5, -1, 9, 10, 11 };
};

template <int bytes, bool littleEndian>
__attribute__ ((target ("avx2"))) inline __m256i shuffleOf (const int8_t (&order)[16])
{
    alignas (16) int8_t lane[16];
    for (int i = 0; i < 16; ++i)
    {
        // Within each sample, the byte taken for the top comes from the other end.
        const int inSample = i % 4 - (4 - bytes);
        lane[i] = order[i] < 0 || littleEndian ? order[i] : (int8_t) (order[i] - inSample + (bytes - 1 - inSample));
    }
    const __m128i half = _mm_load_si128 (reinterpret_cast<const __m128i*> (lane));
    return _mm256_broadcastsi128_si256 (half);
}

__attribute__ ((target ("avx2"))) inline void storeFloats (__m256i topAligned, float* out)
{
    _mm256_storeu_ps (out, _mm256_mul_ps (_mm256_cvtepi32_ps (topAligned), _mm256_set1_ps (fromTopAligned)));
}

__attribute__ ((target ("avx2"))) inline __m256i loadLanes (const uint8_t* low, const uint8_t* high)
{
    return _mm256_loadu2_m128i (reinterpret_cast<const __m128i*> (high), reinterpret_cast<const __m128i*> (low));
}

// Mono and stereo frames, eight at a time; answers how many frames it turned.
template <int bytes, bool littleEndian>
__attribute__ ((target ("avx2"))) int framesToFloatsAvx2 (const uint8_t* frames, int numChannels, int end, float* const* out)
{
    int i = 0;
    if (numChannels == 1)
    {
        const __m256i order = shuffleOf<bytes, littleEndian> (bytes == 2 ? FrameShuffles::mono16 : FrameShuffles::mono24);
        for (; i + 8 <= end; i += 8)
        {
            const uint8_t* p = frames + (size_t) i * bytes;
            storeFloats (_mm256_shuffle_epi8 (loadLanes (p, p + 4 * bytes), order), out[0] + i);
        }
    }
    else if (numChannels == 2 && bytes == 2)
    {
        const __m256i left = shuffleOf<bytes, littleEndian> (FrameShuffles::left16);
        const __m256i right = shuffleOf<bytes, littleEndian> (FrameShuffles::right16);
        for (; i + 8 <= end; i += 8)
        {
            const __m256i v = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (frames + (size_t) i * 4));
            storeFloats (_mm256_shuffle_epi8 (v, left), out[0] + i);
            storeFloats (_mm256_shuffle_epi8 (v, right), out[1] + i);
        }
    }
    else if (numChannels == 2)
    {
        const __m256i order = shuffleOf<bytes, littleEndian> (FrameShuffles::stereo24);
        for (; i + 8 <= end; i += 8)
        {
            // Each vector holds frames 0-1 in its low lane and 2-3 in its high lane, as
            // left, left, right, right; putting the 64-bit quarters in the order 0, 2, 1, 3
            // gives four lefts, then four rights.
            const uint8_t* p = frames + (size_t) i * 6;
            const __m256i first = _mm256_permute4x64_epi64 (_mm256_shuffle_epi8 (loadLanes (p, p + 12), order), 0xd8);
            const __m256i second = _mm256_permute4x64_epi64 (_mm256_shuffle_epi8 (loadLanes (p + 24, p + 36), order), 0xd8);
            storeFloats (_mm256_permute2x128_si256 (first, second, 0x20), out[0] + i);
            storeFloats (_mm256_permute2x128_si256 (first, second, 0x31), out[1] + i);
        }
    }
    return i;
}
// Byte shuffles that keep the top bytes of each 32-bit sample of a 128-bit lane, packed
// at the lane's start in the file's byte order (index -1 gives a zero byte).
template <int bytes, bool littleEndian>
__attribute__ ((target ("avx2"))) inline __m256i packShuffle()
{
    alignas (16) int8_t lane[16];
    for (int i = 0; i < 16; ++i)
    {
        const int sample = i / bytes, inSample = i % bytes;
        const int top = 4 - bytes + (littleEndian ? inSample : bytes - 1 - inSample);
        lane[i] = i < 4 * bytes ? (int8_t) (4 * sample + top) : (int8_t) -1;
    }
    return _mm256_broadcastsi128_si256 (_mm_load_si128 (reinterpret_cast<const __m128i*> (lane)));
}

template <int bytes, bool littleEndian>
__attribute__ ((target ("avx2"))) int packFramesAvx2 (const int* const* channels, int numChannels, int n, uint8_t* out)
{
    const __m256i order = packShuffle<bytes, littleEndian>();
    const auto store16 = [] (uint8_t* at, __m128i v) { _mm_storeu_si128 (reinterpret_cast<__m128i*> (at), v); };
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256i left = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (channels[0] + i));
        if (numChannels == 1)
        {
            // Samples 0-3 packed at the low lane's start, 4-7 at the high lane's.
            const __m256i packed = _mm256_shuffle_epi8 (left, order);
            store16 (out + i * bytes, _mm256_castsi256_si128 (packed));
            store16 (out + (i + 4) * bytes, _mm256_extracti128_si256 (packed, 1));
            continue;
        }

        // Frames 0-1 and 4-5 in the lanes of one vector, 2-3 and 6-7 in the other.
        const __m256i right = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (channels[1] + i));
        const __m256i low = _mm256_shuffle_epi8 (_mm256_unpacklo_epi32 (left, right), order);
        const __m256i high = _mm256_shuffle_epi8 (_mm256_unpackhi_epi32 (left, right), order);
        uint8_t* frames = out + i * 2 * bytes;
        store16 (frames, _mm256_castsi256_si128 (low));
        store16 (frames + 4 * bytes, _mm256_castsi256_si128 (high));
        store16 (frames + 8 * bytes, _mm256_extracti128_si256 (low, 1));
        store16 (frames + 12 * bytes, _mm256_extracti128_si256 (high, 1));
    }
    return i;
}

// GCC 12 takes the undefined vector that several AVX-512 intrinsics hand their masked
// builtins for a value that may be used uninitialised; it never is.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// 128-bit lane m of v.
__attribute__ ((target ("avx512f"))) inline __m128 lane128 (__m512 v, int m)
{
    switch (m)
    {
        case 0: return _mm512_castps512_ps128 (v);
        case 1: return _mm512_extractf32x4_ps (v, 1);
        case 2: return _mm512_extractf32x4_ps (v, 2);
        default: return _mm512_extractf32x4_ps (v, 3);
    }
}

__attribute__ ((target ("avx512f"))) inline __m512i stepAvx512 (__m512i x)
{
    x = _mm512_xor_si512 (x, _mm512_slli_epi32 (x, 13));
    x = _mm512_xor_si512 (x, _mm512_srli_epi32 (x, 17));
    return _mm512_xor_si512 (x, _mm512_slli_epi32 (x, 5));
}

// Sixteen lanes, two chains: stretch k holds values k * perStretch .. (k + 1) *
// perStretch - 1, as in drawAvx2, and every eight steps each chain's 8 x 16 block of
// values is turned, four stretches to a 128-bit lane, so that each stretch's eight
// values are stored together. The unsigned states convert to floats in one step.
__attribute__ ((target ("avx512f"))) int drawAvx512 (Xorshift32& generator, float* noise, int count)
{
    constexpr int lanes = 16, wide = lanes * chains;
    if (count < shortestSplit)
        return 0;

    const int perStretch = stretchLength (count, wide);
    alignas (64) uint32_t starts[wide];
    stretchStarts (generator, perStretch, starts);

    __m512i states[chains];
    for (int c = 0; c < chains; ++c)
        states[c] = _mm512_load_si512 (starts + lanes * c);

    const __m512 scale = _mm512_set1_ps (2.3283064365386963e-10f); // 2^-32
    for (int i = 0; i < perStretch; i += 8)
    {
        __m512 rows[chains][8];
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r)
#pragma GCC unroll 2
            for (int c = 0; c < chains; ++c)
            {
                states[c] = stepAvx512 (states[c]);
                const __m512 a = _mm512_cvtepu32_ps (states[c]);
                states[c] = stepAvx512 (states[c]);
                rows[c][r] = _mm512_mul_ps (_mm512_sub_ps (a, _mm512_cvtepu32_ps (states[c])), scale);
            }

        for (int c = 0; c < chains; ++c)
        {
            // Within each 128-bit lane, rows 0-3 and rows 4-7 turned as 4 x 4 blocks:
            // turned[s] holds values 0-3 of stretch 4m + s in lane m, turned[4 + s] values 4-7.
            __m512 turned[8];
            for (int half = 0; half < 8; half += 4)
            {
                const __m512* q = rows[c] + half;
                const __m512 t0 = _mm512_unpacklo_ps (q[0], q[1]), t1 = _mm512_unpackhi_ps (q[0], q[1]);
                const __m512 t2 = _mm512_unpacklo_ps (q[2], q[3]), t3 = _mm512_unpackhi_ps (q[2], q[3]);
                turned[half + 0] = _mm512_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0));
                turned[half + 1] = _mm512_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
                turned[half + 2] = _mm512_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0));
                turned[half + 3] = _mm512_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
            }
            float* base = noise + (size_t) (lanes * c) * (size_t) perStretch + i;
            for (int s = 0; s < 4; ++s)
                for (int m = 0; m < 4; ++m)
                {
                    float* at = base + (size_t) (4 * m + s) * (size_t) perStretch;
                    _mm_storeu_ps (at, lane128 (turned[s], m));
                    _mm_storeu_ps (at + 4, lane128 (turned[4 + s], m));
                }
        }
    }

    for (int c = 0; c < chains; ++c)
        _mm512_store_si512 (starts + lanes * c, states[c]);
    generator.state = starts[wide - 1];
    return wide * perStretch;
}

// Eight samples, as doubles, rounded, clamped and left-justified, as roundAvx2 does.
__attribute__ ((target ("avx512f"))) inline __m256i roundAvx512 (__m512d v, __m512d lowest, __m512d highest)
{
    v = _mm512_max_pd (v, lowest); // the second operand where v is NaN
    v = _mm512_min_pd (v, highest);
    const __m512d whole = _mm512_roundscale_pd (v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m512d twiceBelow = _mm512_add_pd (_mm512_sub_pd (v, whole), _mm512_sub_pd (v, whole));
    return _mm256_add_epi32 (_mm512_cvttpd_epi32 (whole), _mm512_cvttpd_epi32 (twiceBelow));
}

// The low and the high eight floats as doubles.
__attribute__ ((target ("avx512f"))) inline __m512d widenLow (__m512 v)
{
    return _mm512_cvtps_pd (_mm512_castps512_ps256 (v));
}

__attribute__ ((target ("avx512f"))) inline __m512d widenHigh (__m512 v)
{
    return _mm512_cvtps_pd (_mm256_castpd_ps (_mm512_extractf64x4_pd (_mm512_castps_pd (v), 1)));
}

// As quantizeAvx2, sixteen samples at a time; the dithered ones take the next values of
// the noise by one permute, its places from the spread table for each half (the
// processor's own expand is several times slower).
template <bool dither>
__attribute__ ((target ("avx512f,popcnt"))) int quantizeAvx512 (const float* x, const float* gains, const float*& noise,
                                                                int n, int bits, int* out)
{
    static const SpreadTable spread;
    const double range = (double) ((int64_t) 1 << (bits - 1));
    const __m512 scale = _mm512_set1_ps ((float) range), unity = _mm512_set1_ps (1.0f);
    const __m512d lowest = _mm512_set1_pd (-range), highest = _mm512_set1_pd (range - 1.0);
    const __m128i justify = _mm_cvtsi32_si128 (32 - bits);
    const float* next = noise;

    int i = 0;
    for (; i + 16 <= n; i += 16)
    {
        const __m512 samples = _mm512_loadu_ps (x + i);
        const __m512 scaled = _mm512_mul_ps (samples, scale);
        __m512d first = widenLow (scaled), second = widenHigh (scaled);
        if constexpr (dither)
        {
            // "Not equal or unordered": NaN counts as changed and as sound.
            const __mmask16 dithered = _mm512_cmp_ps_mask (_mm512_loadu_ps (gains + i), unity, _CMP_NEQ_UQ)
                                       & _mm512_cmp_ps_mask (samples, _mm512_setzero_ps(), _CMP_NEQ_UQ);
            // The high half's places come after the low half's dithered ones.
            const int low = dithered & 0xff, high = dithered >> 8;
            const __m256i lowFrom = _mm256_load_si256 (reinterpret_cast<const __m256i*> (spread.lanes[low]));
            const __m256i highFrom = _mm256_add_epi32 (_mm256_load_si256 (reinterpret_cast<const __m256i*> (spread.lanes[high])),
                                                       _mm256_set1_epi32 (__builtin_popcount ((unsigned) low)));
            const __m512i from = _mm512_inserti64x4 (_mm512_castsi256_si512 (lowFrom), highFrom, 1);
            const __m512 added = _mm512_maskz_permutexvar_ps (dithered, from, _mm512_loadu_ps (next));
            next += __builtin_popcount ((unsigned) dithered);
            first = _mm512_add_pd (first, widenLow (added));
            second = _mm512_add_pd (second, widenHigh (added));
        }
        const __m512i rounded = _mm512_inserti64x4 (_mm512_castsi256_si512 (roundAvx512 (first, lowest, highest)),
                                                    roundAvx512 (second, lowest, highest), 1);
        _mm512_storeu_si512 (out + i, _mm512_sll_epi32 (rounded, justify));
    }
    noise = next;
    return i;
}
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic pop
#endif
#endif
} // namespace

namespace
{
template <int bytes, bool littleEndian>
struct FrameKernels
{
    static constexpr auto plain = framesToFloatsScalar<bytes, littleEndian>;
#if EVENSET_X86
    static constexpr auto vector = framesToFloatsAvx2<bytes, littleEndian>;
#endif
};
} // namespace

bool isConversionKernelSupported (ConversionKernel kernel)
{
#if EVENSET_X86
    const bool avx2 = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma") && __builtin_cpu_supports ("popcnt");
    if (kernel == ConversionKernel::avx2)
        return avx2;
    if (kernel == ConversionKernel::avx512)
        return avx2 && __builtin_cpu_supports ("avx512f");
#endif
    return kernel == ConversionKernel::scalar;
}

ConversionKernel fastestConversionKernel()
{
    static const ConversionKernel fastest = [] {
        for (auto kernel : { ConversionKernel::avx512, ConversionKernel::avx2 })
            if (isConversionKernelSupported (kernel))
                return kernel;
        return ConversionKernel::scalar;
    }();
    return fastest;
}

namespace
{
// Whether the kernel is supported and at least as wide as AVX2 (or AVX-512).
bool runsAvx2 (ConversionKernel kernel)
{
    return kernel != ConversionKernel::scalar && isConversionKernelSupported (kernel);
}

bool runsAvx512 (ConversionKernel kernel)
{
    return kernel == ConversionKernel::avx512 && isConversionKernelSupported (kernel);
}
} // namespace

int levelAndCount (float* x, const float* gains, int n, ConversionKernel kernel)
{
#if EVENSET_X86
    if (runsAvx2 (kernel))
        return levelAndCountAvx2 (x, gains, n);
#endif
    (void) kernel;
    return levelAndCountScalar (x, gains, 0, n);
}

void drawTriangularNoise (Xorshift32& generator, float* noise, int count, ConversionKernel kernel)
{
    int done = 0;
#if EVENSET_X86
    if (runsAvx512 (kernel))
        done = drawAvx512 (generator, noise, count);
    else if (runsAvx2 (kernel))
        done = drawAvx2 (generator, noise, count);
#endif
    (void) kernel;
    drawScalar (generator, noise, done, count);
}

void framesToFloats (const char* frames, int numChannels, int bytesPerSample, bool littleEndian, int n, float* const* out,
                     ConversionKernel kernel)
{
    const auto* bytes = reinterpret_cast<const uint8_t*> (frames);
    const auto convert = [&] (auto kernels) {
        int done = 0;
#if EVENSET_X86
        if (runsAvx2 (kernel))
            done = kernels.vector (bytes, numChannels, n, out);
#endif
        kernels.plain (bytes, numChannels, done, n, out);
    };

    if (bytesPerSample == 2 && littleEndian)
        convert (FrameKernels<2, true>());
    else if (bytesPerSample == 2)
        convert (FrameKernels<2, false>());
    else if (littleEndian)
        convert (FrameKernels<3, true>());
    else
        convert (FrameKernels<3, false>());
}

int packFrames (const int* const* channels, int numChannels, int bytesPerSample, bool littleEndian, int n, uint8_t* out,
                ConversionKernel kernel)
{
#if EVENSET_X86
    if (runsAvx2 (kernel) && (numChannels == 1 || numChannels == 2))
    {
        if (bytesPerSample == 2)
            return littleEndian ? packFramesAvx2<2, true> (channels, numChannels, n, out)
                                : packFramesAvx2<2, false> (channels, numChannels, n, out);
        if (bytesPerSample == 3)
            return littleEndian ? packFramesAvx2<3, true> (channels, numChannels, n, out)
                                : packFramesAvx2<3, false> (channels, numChannels, n, out);
    }
#endif
    (void) channels, (void) numChannels, (void) bytesPerSample, (void) littleEndian, (void) n, (void) out, (void) kernel;
    return 0;
}

void quantize (const float* x, const float* gains, const float* noise, int n, int bits, int* out, ConversionKernel kernel)
{
    int done = 0;
#if EVENSET_X86
    if (runsAvx512 (kernel))
        done = noise != nullptr ? quantizeAvx512<true> (x, gains, noise, n, bits, out)
                                : quantizeAvx512<false> (x, gains, noise, n, bits, out);
    else if (runsAvx2 (kernel))
        done = noise != nullptr ? quantizeAvx2<true> (x, gains, noise, n, bits, out)
                                : quantizeAvx2<false> (x, gains, noise, n, bits, out);
#endif
    (void) kernel;
    quantizeScalar (x, gains, noise, done, n, bits, out);
}
} // namespace evenset
