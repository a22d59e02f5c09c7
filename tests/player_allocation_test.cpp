// The audio callback must not touch the heap. This program replaces the global
// allocation functions to count the allocations made on the calling thread while a
// flag is up, and raises the flag only around the Player's audio callbacks.

#include "engine/Player.h"
#include "support/PlayerDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Total of counted allocations, shared by all threads; it rises only when the allocating thread's
// own flag is up.
std::atomic<long> countedAllocations { 0 };
// One flag per thread, so allocations made meanwhile by other threads, such as a read-ahead
// thread, are never counted.
thread_local bool countingAllocations = false;

void* allocate (std::size_t size)
{
    if (countingAllocations)
        ++countedAllocations;

    // A request for 0 bytes asks malloc for 1, so a zero-size new still gets a non-null pointer
    // instead of aborting.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    std::abort();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (countingAllocations)
        ++countedAllocations;

    // The alignment is raised to at least pointer size, and the size is rounded up to a multiple
    // of it, as aligned_alloc requires: size 100 at alignment 64 gives (100 + 63) / 64 * 64 = 128.
    const auto align = std::max ((std::size_t) alignment, sizeof (void*));
    if (void* p = std::aligned_alloc (align, (size + align - 1) / align * align))
        return p;
    std::abort();
}
} // namespace

// Every form of new, plain, array, nothrow and aligned, goes through one of the two counting
// helpers.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// Both helpers get their memory from malloc or aligned_alloc, so every delete form releases it
// with free.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace
{
using namespace evenset::fixtures;

// Counts the allocations made by one call on this thread.
template <typename Function>
long allocationsDuring (Function&& f)
{
    // The total is read first so that the difference covers only what f allocated on this thread.
    const long before = countedAllocations.load();
    // The flag is up just for the call; anything the caller set up before it stays uncounted.
    countingAllocations = true;
    f();
    countingAllocations = false;
    return countedAllocations.load() - before;
}

TEST (PlayerAllocation, TheCounterSeesAllocationsOnThisThread)
{
    // A text this long needs the heap, so a nonzero count shows that the hook works and that a
    // zero from the audio test means something.
    const long n = allocationsDuring ([] { juce::String s ("a text long enough to need the heap"); s << " and more"; });
    EXPECT_GT (n, 0);
}

struct Case
{
    const char* name;
    int channels;
    double fileRate;
};

TEST (PlayerAllocation, TheAudioCallbackAllocatesNothingAcrossPlanChangesAndSwitches)
{
    const Case cases[] = { { "stereo at 44.1 kHz on a 48 kHz device", 2, 44100.0 },
                           { "mono at the device rate", 1, 48000.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder temp;
        const auto file = writeConstantWav (temp, "tone.wav", c.channels, c.fileRate, (int) c.fileRate * 4, 0.5f);

        Player player { false };
        DeviceSimulator device (player, 48000.0, 256);
        ASSERT_TRUE (player.load (wholeFileAnalysis (file)));
        device.playAndWaitForReadAhead();

        std::vector<std::shared_ptr<const evenset::Plan>> plans;
        for (int k = 0; k < 8; ++k)
            plans.push_back (rampPlan ({ 0.25f + 0.1f * (float) k, 1.0f, 0.5f }, 22050));

        juce::AudioBuffer<float> block (2, 256);
        long allocations = 0;
        float loudestPeakDb = -120.0f;
        // Every 7th callback sets a plan, and multiples of 91 set none: callback 91 clears the
        // plan, while callback 98 picks plans[14 % 8], which is plans[6].
        for (int callback = 0; callback < 3000; ++callback)
        {
            // Message-thread work between callbacks: new plans (also mid-crossfade),
            // no plan, A/B switches, level reads and the retirement tick.
            if (callback % 7 == 0)
                player.setPlan (callback % 91 == 0 ? nullptr : plans[(size_t) (callback / 7) % plans.size()]);
            if (callback % 50 == 0)
                player.leveled = ! player.leveled.load();
            if (callback % 13 == 0)
                loudestPeakDb = std::max (loudestPeakDb, player.getLevels().peakLeftDb);
            if (callback % 100 == 0)
                player.timerCallback();

            // Only the audio callback runs under the flag; the message-thread calls above it may
            // allocate freely.
            allocations += allocationsDuring ([&] {
                player.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 256));
            });
        }
        // Summed over all 3000 callbacks, a single heap allocation fails the case.
        EXPECT_EQ (0, allocations);
        // The callbacks did real work: the file's samples came through.
        EXPECT_GT (loudestPeakDb, -20.0f);
    }
}
} // namespace
