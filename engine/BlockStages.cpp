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

// Two threads where the processors allow: together they keep the export within twice
// its time in processor time, and a third buys little while the reading and the
// writing, which go one block at a time, take a good part of each block's time.
int threadsFor (const ExportMachinery& machinery)
{
    if (machinery.threads > 0)
        return machinery.threads;
    return std::clamp ((int) std::thread::hardware_concurrency(), 1, 2);
}

juce::String writingFailed()
{
    return tr ("Writing failed. Is the disk full?");
}

// The blocks of one export and the turns they take. Thread t (the calling thread is
// thread 0) takes blocks t, t + threads, t + 2 threads ...: it reads its block when the
// block before has been read, levels it, takes the dither generator where the block
// before left it and hands it on one jump ahead, converts the block, and writes it
// when the block before has been written. The calling thread also reports the
// progress of every block written.
class Stages
{
public:
    Stages (const Analysis& analysis, juce::AudioFormatReader& reader, const Plan& plan, const OutputSpec& spec,
            const SampleSink& sink, const ExportMachinery& machinery)
        : length (analysis.length),
          numBlocks ((analysis.length + blockLength - 1) / blockLength),
          floatOutput (spec.isFloat),
          sink (sink)
    {
        const bool clean = analysis.usesFloatingPointData || analysis.formatName.containsIgnoreCase ("MP3");
        const auto kernel = isConversionKernelSupported (machinery.kernel) ? machinery.kernel : ConversionKernel::scalar;
        for (int t = 0; t < threadsFor (machinery); ++t)
            workers.push_back (std::make_unique<Worker> (reader, analysis, plan, spec, clean, kernel, machinery.readBytes));
    }

    juce::String run (const juce::String& sourceName, const ExportProgress& progress)
    {
        for (size_t t = 1; t < workers.size(); ++t)
            workers[t]->thread = std::thread ([this, t] { takeBlocks (*workers[t], (int64_t) t); });

        // Between its own blocks and after them, the calling thread reports every block
        // written so far, in order, and stops the export when the answer is no.
        auto& self = *workers.front();
        int64_t reported = 0;
        bool cancelled = false;
        const auto report = [&] {
            for (int64_t done = writtenSoFar(); reported < done && ! cancelled; ++reported)
                cancelled = ! reportProgress (progress, std::min (length, (reported + 1) * blockLength), length);
            if (cancelled)
                stop();
            return ! cancelled;
        };

        for (int64_t k = 0; k < numBlocks && report(); k += (int64_t) workers.size())
            if (! takeBlock (self, k))
                break;
        while (report() && reported < numBlocks)
            if (! when (self, [&] { return written > reported; }, [] {}))
                break;

        stop();
        for (auto& worker : workers)
            if (worker->thread.joinable())
                worker->thread.join();

        if (cancelled)
            return "Cancelled.";
        if (writeFailed)
            return writingFailed();
        return readFailed ? tr ("Reading %1 failed.", sourceName) : juce::String();
    }

private:
    struct Worker
    {
        Worker (juce::AudioFormatReader& reader, const Analysis& analysis, const Plan& plan, const OutputSpec& spec, bool clean,
                ConversionKernel kernel, bool readBytes)
            : block (reader, analysis.numChannels, clean, kernel, readBytes),
              leveller (gainsOf (plan), analysis.numChannels, ! spec.isFloat, spec.bitsPerSample,
                        ! spec.isFloat && spec.bitsPerSample <= 24, blockLength, kernel)
        {
        }

        PartBlockReader block;
        BlockLeveller leveller;
        std::condition_variable wake;
        std::thread thread;
    };

    int blockSize (int64_t k) const
    {
        return (int) std::min<int64_t> (length - k * blockLength, blockLength);
    }

    Worker& workerOf (int64_t k)
    {
        return *workers[(size_t) (k % (int64_t) workers.size())];
    }

    int64_t writtenSoFar()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return written;
    }

    void stop()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            stopped = true;
        }
        for (auto& worker : workers)
            worker->wake.notify_all();
    }

    // Waits until the condition holds and does what follows while still holding the
    // lock; false when the export stopped first.
    template <typename Condition, typename Then>
    bool when (Worker& worker, Condition condition, Then then)
    {
        std::unique_lock<std::mutex> guard (lock);
        worker.wake.wait (guard, [&] { return stopped || condition(); });
        if (stopped)
            return false;
        then();
        return true;
    }

    // A helper thread's blocks: its first, then every threads-th after it.
    void takeBlocks (Worker& self, int64_t first)
    {
        for (int64_t k = first; k < numBlocks; k += (int64_t) workers.size())
            if (! takeBlock (self, k))
                return;
    }

    // Reads, levels, converts and writes block k in its turns; false when the export stopped.
    bool takeBlock (Worker& self, int64_t k)
    {
        const auto pos = k * blockLength;
        const int n = blockSize (k);

        // Only one thread reads at a time, and the blocks in order.
        if (! when (self, [&] { return readTurn == k; }, [] {}))
            return false;
        const bool read = self.block.read (pos, n);
        {
            const std::lock_guard<std::mutex> guard (lock);
            readTurn = k + 1;
            readFailed = readFailed || ! read;
        }
        if (! read)
        {
            stop();
            return false;
        }
        workerOf (k + 1).wake.notify_one();

        float* const* samples = self.block.channels();
        const auto steps = self.leveller.applyGains (samples, pos, n);

        // The block's noise starts where the previous block's ended.
        Xorshift32 start;
        const auto takeNoise = [&] {
            start = noise;
            noise.jump (steps);
            noiseTurn = k + 1;
        };
        if (! when (self, [&] { return noiseTurn == k; }, takeNoise))
            return false;
        workerOf (k + 1).wake.notify_one();

        const int** converted = self.leveller.toIntegers (start);
        if (! when (self, [&] { return written == k; }, [] {}))
            return false;

        const bool ok = sink (floatOutput ? reinterpret_cast<const int* const*> (samples) : converted, n);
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
        workerOf (k + 1).wake.notify_one();
        workers.front()->wake.notify_one(); // the calling thread reports it
        return true;
    }

    const int64_t length;
    const int64_t numBlocks;
    const bool floatOutput;
    const SampleSink& sink;
    std::vector<std::unique_ptr<Worker>> workers;

    std::mutex lock;
    int64_t readTurn = 0;  // the block read next
    int64_t noiseTurn = 0; // the block whose noise starts where `noise` stands
    int64_t written = 0;   // blocks written
    Xorshift32 noise;
    bool stopped = false;
    bool readFailed = false;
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
