/*
 * Writes one map entry per byte of an integer field, least or most significant byte first; a later
 * call at the same offsets overwrites the earlier bytes.
 */
#include "engine/HeaderFixes.h"

namespace evenset
{
void addFixLittleEndian32 (HeaderFixes& fixes, int64_t offset, uint64_t value)
{
    for (int i = 0; i < 4; ++i)
        fixes[offset + i] = (uint8_t) (value >> (8 * i));
}

void addFixLittleEndian64 (HeaderFixes& fixes, int64_t offset, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        fixes[offset + i] = (uint8_t) (value >> (8 * i));
}

void addFixBigEndian32 (HeaderFixes& fixes, int64_t offset, uint64_t value)
{
    // 0x11223344 at offset 4 gives 4 -> 0x11 and 7 -> 0x44.
    for (int i = 0; i < 4; ++i)
        fixes[offset + i] = (uint8_t) (value >> (8 * (3 - i)));
}
} // namespace evenset
