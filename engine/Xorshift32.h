#pragma once

#include <cstdint>

namespace evenset
{
// The dither noise generator: xorshift on 32 bits with a fixed seed, so the same
// export always produces the same file.
struct Xorshift32
{
    static constexpr uint32_t seed = 0x9e3779b9u;

    uint32_t state = seed;

    // One step; the new state scaled into [0, 1].
    float next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) state * 2.3283064365386963e-10f; // 2^-32
    }

    // The state after the given number of steps, in at most 64 matrix products: a step
    // is linear over the bits, so a jump is a power of its 32 x 32 bit matrix.
    void jump (uint64_t steps) noexcept;
};
} // namespace evenset
