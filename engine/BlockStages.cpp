#include "engine/BlockStages.h"
#include "engine/BlockLeveller.h"
#include "engine/PartBlockReader.h"
#include "engine/TextLookup.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace evenset
{
namespace
{
constexpr int blockLength = PartBlockReader::blockLength;

int levellingThreads (const ExportMachinery& machinery)
{
    if (machinery.levellingThreads > 0)
        return machinery.levellingThreads;
    return std::clamp ((int) std::thread::hardware_concurrency() - 2, 1, 3);
}

juce::String writingFailed()
{
    return tr ("Writing failed. Is the disk full?");
}

// The blocks of one export and the turns they take. Block k is read into slot k % slots
// and levelled by levelling thread k % threads; the dither noise and the writing go
// from block to block in order, and a slot is read into again once its block is written.
class Stages
{
public:
    Stages (const Analysis& analysis, juce::AudioFormatReader& reader, const Plan& plan, const OutputSpec& spec,
            const SampleSink& sink, const ExportMachinery& machinery)
        : length (analysis.length),
          numBlocks ((analysis.length + blockLength - 1) / blockLength),
          floatOutput (spec.isFloat),
          threaded (machinery.stageThreads),
          sink (sink)
    {
        const int threads = threaded ? levellingThreads (machinery) : 0;
        const bool clean = analysis.usesFloatingPointData || analysis.formatName.containsIgnoreCase ("MP3");
        const auto kernel = machinery.vectorKernels ? fastestConversionKernel() : ConversionKernel::scalar;

        // Two slots for each levelling thread: one it levels while the next is read.
        for (int s = 0; s < std::max (2 * threads, 1); ++s)
            slots.push_back (std::make_unique<PartBlockReader> (reader, analysis.numChannels, clean, kernel, machinery.readBytes));

        for (int t = 0; t < std::max (threads, 1); ++t)
            levellers.push_back (std::make_unique<Leveller> (gainsOf (plan), analysis.numChannels, ! floatOutput,
                                                             spec.bitsPerSample, ! floatOutput && spec.bitsPerSample <= 24,
                                                             blockLength, kernel));
        for (int t = 0; t < threads; ++t)
            levellers[(size_t) t]->thread = std::thread ([this, t] { levelBlocks (t); });
    }

    ~Stages()
    {
        stop();
        for (auto& leveller : levellers)
            if (leveller->thread.joinable())
                leveller->thread.join();
    }

    juce::String run (const juce::String& sourceName, const ExportProgress& progress)
    {
        const auto numSlots = (int64_t) slots.size();
        for (int64_t k = 0; k < numBlocks; ++k)
        {
            {
                std::unique_lock<std::mutex> guard (lock);
                slotFree.wait (guard, [&] { return stopped || written > k - numSlots; });
                if (stopped)
                    break;
            }

            const auto pos = k * blockLength;
            auto& slot = *slots[(size_t) (k % numSlots)];
            if (! slot.read (pos, blockSize (k)))
            {
                stop();
                const std::lock_guard<std::mutex> guard (lock);
                return writeFailed ? writingFailed() : tr ("Reading %1 failed.", sourceName);
            }

            if (threaded)
            {
                {
                    const std::lock_guard<std::mutex> guard (lock);
                    read = k + 1;
                }
                levellerOf (k).wake.notify_one();
            }
            else if (! levelAndWrite (*levellers.front(), k))
                break;

            if (! reportProgress (progress, pos + blockSize (k), length))
            {
                stop();
                return "Cancelled.";
            }
        }

        std::unique_lock<std::mutex> guard (lock);
        slotFree.wait (guard, [&] { return stopped || written == numBlocks; });
        return writeFailed ? writingFailed() : juce::String();
    }

private:
    struct Leveller
    {
        template <typename... Args>
        explicit Leveller (Args&&... args) : leveller (std::forward<Args> (args)...)
        {
        }

        BlockLeveller leveller;
        std::condition_variable wake;
        std::thread thread;
    };

    int blockSize (int64_t k) const
    {
        return (int) std::min<int64_t> (length - k * blockLength, blockLength);
    }

    Leveller& levellerOf (int64_t k)
    {
        return *levellers[(size_t) (k % (int64_t) levellers.size())];
    }

    void stop()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            stopped = true;
        }
        slotFree.notify_all();
        for (auto& leveller : levellers)
            leveller->wake.notify_all();
    }

    // Waits until the condition holds and does what follows while still holding the
    // lock; false when the export stopped first.
    template <typename Condition, typename Then>
    bool when (Leveller& leveller, Condition condition, Then then)
    {
        std::unique_lock<std::mutex> guard (lock);
        leveller.wake.wait (guard, [&] { return stopped || condition(); });
        if (stopped)
            return false;
        then();
        return true;
    }

    // A levelling thread's blocks: its first, then every threads-th after it.
    void levelBlocks (int first)
    {
        auto& self = *levellers[(size_t) first];
        for (int64_t k = first; k < numBlocks; k += (int64_t) levellers.size())
            if (! when (self, [&] { return read > k; }, [] {}) || ! levelAndWrite (self, k))
                return;
    }

    // Levels, converts and writes block k once it is read; false when the export stopped.
    // On the calling thread alone every turn is already there.
    bool levelAndWrite (Leveller& self, int64_t k)
    {
        auto& slot = *slots[(size_t) (k % (int64_t) slots.size())];
        float* const* samples = slot.channels();
        const auto steps = self.leveller.applyGains (samples, k * blockLength, blockSize (k));

        // The block's noise starts where the previous block's ended.
        Xorshift32 start;
        const auto takeNoise = [&] {
            start = noise;
            noise.jump (steps);
            noiseTurn = k + 1;
        };
        if (! when (self, [&] { return noiseTurn == k; }, takeNoise))
            return false;
        levellerOf (k + 1).wake.notify_one();

        const int** converted = self.leveller.toIntegers (start);
        if (! when (self, [&] { return written == k; }, [] {}))
            return false;

        const bool ok = sink (floatOutput ? reinterpret_cast<const int* const*> (samples) : converted, blockSize (k));
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (ok)
                written = k + 1;
            else
                writeFailed = true;
        }
        if (! ok)
        {
            stop();
            return false;
        }
        levellerOf (k + 1).wake.notify_one();
        slotFree.notify_one();
        return true;
    }

    const int64_t length;
    const int64_t numBlocks;
    const bool floatOutput;
    const bool threaded; // else the calling thread levels and writes each block it reads
    const SampleSink& sink;
    std::vector<std::unique_ptr<PartBlockReader>> slots;
    std::vector<std::unique_ptr<Leveller>> levellers;

    std::mutex lock;
    std::condition_variable slotFree;
    int64_t read = 0;      // blocks read
    int64_t noiseTurn = 0; // the block whose noise starts where `noise` stands
    int64_t written = 0;   // blocks written
    Xorshift32 noise;
    bool stopped = false;
    bool writeFailed = false;
};
} // namespace

juce::String writeLeveledBlocks (const Analysis& analysis, juce::AudioFormatReader& reader, const Plan& plan,
                                 const OutputSpec& spec, const SampleSink& sink, const ExportProgress& progress,
                                 const ExportMachinery& machinery)
{
    Stages stages (analysis, reader, plan, spec, sink, machinery);
    return stages.run (analysis.file.getFileName(), progress);
}
} // namespace evenset
