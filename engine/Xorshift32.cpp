#include "engine/Xorshift32.h"

#include <array>
#include <cstddef>

namespace evenset
{
namespace
{
// A 32 x 32 matrix over GF(2) as its columns: column b is the image of bit b.
using BitMatrix = std::array<uint32_t, 32>;

uint32_t applyMatrix (const BitMatrix& m, uint32_t x) noexcept
{
    uint32_t result = 0;
    for (int b = 0; b < 32; ++b)
        result ^= m[(std::size_t) b] & (0u - ((x >> b) & 1u));
    return result;
}

// The matrices of 2^j steps, j = 0 .. 63.
struct StepPowers
{
    std::array<BitMatrix, 64> powers {};

    StepPowers()
    {
        for (int b = 0; b < 32; ++b)
        {
            Xorshift32 one { 1u << b };
            one.next();
            powers[0][(std::size_t) b] = one.state;
        }
        for (std::size_t j = 1; j < powers.size(); ++j)
            for (std::size_t b = 0; b < 32; ++b)
                powers[j][b] = applyMatrix (powers[j - 1], applyMatrix (powers[j - 1], 1u << b));
    }
};
} // namespace

void Xorshift32::jump (uint64_t steps) noexcept
{
    static const StepPowers table;
    for (std::size_t j = 0; steps != 0; ++j, steps >>= 1)
        if ((steps & 1u) != 0)
            state = applyMatrix (table.powers[j], state);
}
} // namespace evenset
