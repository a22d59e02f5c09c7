/*
 * Hands out and takes back float vectors through one mutex-guarded list: take reuses the first
 * kept vector with enough capacity and turns keeping back on, give stores returned vectors while
 * keeping is on and fewer than maxKept are held, and release empties the list and stops keeping
 * until the next take.
 */
#include "engine/PlanMemory.h"

#include <algorithm>

namespace evenset
{
PlanMemory::PlanMemory (size_t most) : maxKept (most) {}

std::vector<float> PlanMemory::take (size_t count)
{
    // Declared outside the locked block, so the too-small curves are freed after the mutex is
    // unlocked.
    std::vector<std::vector<float>> tooSmall;
    std::vector<float> curve;
    {
        const std::lock_guard<std::mutex> guard (lock);
        keeping = true;
        // The first curve whose capacity is at least count wins; a count of 0 matches any kept
        // curve.
        const auto roomy = std::find_if (kept.begin(), kept.end(), [count] (const auto& c) { return c.capacity() >= count; });
        if (roomy != kept.end())
        {
            curve = std::move (*roomy);
            kept.erase (roomy);
        }
        else
            tooSmall.swap (kept);
    }
    return curve;
}

void PlanMemory::give (std::vector<float>&& curve)
{
    // A refused curve is moved here so its memory is freed outside the lock.
    std::vector<float> dropped;
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (keeping && kept.size() < maxKept && curve.capacity() > 0)
            kept.push_back (std::move (curve));
        else
            dropped = std::move (curve);
    }
}

void PlanMemory::release()
{
    // Declared before the guard, so it is destroyed after the mutex unlocks.
    std::vector<std::vector<float>> dropped;
    const std::lock_guard<std::mutex> guard (lock);
    keeping = false;
    dropped.swap (kept);
}

size_t PlanMemory::keptBytes() const
{
    const std::lock_guard<std::mutex> guard (lock);
    size_t bytes = 0;
    for (const auto& curve : kept)
        bytes += curve.capacity() * sizeof (float);
    return bytes;
}
} // namespace evenset
