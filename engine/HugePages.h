#pragma once

#include <cstddef>
#include <vector>

namespace evenset
{
// Asks the system to back the whole 2 MiB pages inside the given, not yet touched,
// memory with huge pages. Filling a large fresh array otherwise takes one page fault
// per 4 KiB, which on some machines costs more than the work done in the array.
void adviseHugePages (void* data, size_t bytes);

// Gives the vector room for the count of elements, advised for huge pages, and leaves
// it empty.
template <typename T>
void reserveOnHugePages (std::vector<T>& v, size_t count)
{
    v.clear();
    v.shrink_to_fit();
    v.reserve (count);
    adviseHugePages (v.data(), v.capacity() * sizeof (T));
}
} // namespace evenset
