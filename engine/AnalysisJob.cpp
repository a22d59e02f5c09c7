#include "engine/AnalysisJob.h"

#include "engine/Biquad.h"
#include "engine/HugePages.h"
#include "engine/RecordingReader.h"
#include "engine/TextLookup.h"
#include "engine/TruePeak.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace evenset
{
namespace
{
// Samples kept silent before the part's first sample for the interpolator's look-back.
constexpr int leadIn = 17;
constexpr int blocksPerChunk = 256;

template <typename T>
std::unique_ptr<T[]> allocate (size_t count)
{
    return std::unique_ptr<T[]> (new (std::nothrow) T[count]());
}

// One worker's memory, taken once for all its chunks.
struct WorkerBuffers
{
    size_t stride = 0; // floats per channel
    std::unique_ptr<float[]> samples;
    std::vector<float*> channels;
    std::unique_ptr<double[]> blockSums;
    std::unique_ptr<double[]> powerSums;
    std::unique_ptr<float[]> peaks;
    std::unique_ptr<double[]> squares; // the second channel of a pair, one block's worth

    bool allocate (int numChannels, int warmUp, int chunkLength, int blockSize)
    {
        stride = (size_t) warmUp + (size_t) chunkLength + 34;
        samples = evenset::allocate<float> (stride * (size_t) numChannels);
        blockSums = evenset::allocate<double> (blocksPerChunk);
        powerSums = evenset::allocate<double> ((size_t) chunkLength / 32);
        peaks = evenset::allocate<float> ((size_t) chunkLength / 32);
        squares = evenset::allocate<double> ((size_t) blockSize);
        if (samples == nullptr || blockSums == nullptr || powerSums == nullptr || peaks == nullptr || squares == nullptr)
            return false;
        for (int c = 0; c < numChannels; ++c)
            channels.push_back (samples.get() + (size_t) c * stride);
        return true;
    }
};

// Two channels' filter sections in the two lanes of one vector; each lane computes
// exactly what Biquad::process computes for its channel.
using Double2 = double __attribute__ ((vector_size (16)));

struct BiquadPair
{
    Double2 b0, b1, b2, a1, a2;
    Double2 s1 {}, s2 {};

    explicit BiquadPair (const Biquad& f)
        : b0 { f.b0, f.b0 }, b1 { f.b1, f.b1 }, b2 { f.b2, f.b2 }, a1 { f.a1, f.a1 }, a2 { f.a2, f.a2 }
    {
    }

    Double2 process (Double2 x)
    {
        const Double2 y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

} // namespace

// One reader shared by the workers: each read goes on where the last one ended, and the
// samples that neighbouring chunks share (the warm-up second and the look-ahead) are
// copied from the last read instead of being decoded again.
class SharedReads
{
public:
    SharedReads (std::unique_ptr<juce::AudioFormatReader> source, int numChannels, int overlap)
        : reader (std::move (source)), tail (numChannels, overlap), shifted ((size_t) numChannels)
    {
    }

    // Held by a worker while it claims a chunk and reads it, so that chunks are read in
    // the order they are claimed.
    std::mutex lock;

    bool read (float* const* destinations, int numChannels, int64_t start, int count)
    {
        int copied = 0;
        if (tailLength > 0 && start >= tailStart && start < tailStart + tailLength)
        {
            copied = (int) std::min<int64_t> (count, tailStart + tailLength - start);
            for (int c = 0; c < numChannels; ++c)
                std::copy_n (tail.getReadPointer (c, (int) (start - tailStart)), copied, destinations[c]);
        }
        if (copied < count)
        {
            for (int c = 0; c < numChannels; ++c)
                shifted[(size_t) c] = destinations[c] + copied;
            if (! reader->read (shifted.data(), numChannels, start + copied, count - copied))
                return false;
        }

        tailLength = std::min (count, tail.getNumSamples());
        tailStart = start + count - tailLength;
        for (int c = 0; c < numChannels; ++c)
            std::copy_n (destinations[c] + count - tailLength, tailLength, tail.getWritePointer (c));
        return true;
    }

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> tail;
    int64_t tailStart = 0;
    int tailLength = 0;
    std::vector<float*> shifted;
};

AnalysisContext::AnalysisContext() = default;
AnalysisContext::~AnalysisContext() = default;

namespace
{
bool mayHaveBuffers (AnalysisContext& context)
{
    const int allowed = context.options != nullptr ? context.options->workersWithBuffers : -1;
    return allowed < 0 || context.buffersHandedOut.fetch_add (1) < allowed;
}

// K-weights buffer positions [leadIn, o + n) of every channel, the part before o only to
// settle the filters, and adds each weighted square to the sum of its 100 ms block.
// Two channels run in the two lanes of one vector filter; every block sum still takes
// all of one channel's squares before the next channel's.
void addWeightedBlockPower (WorkerBuffers& buffers, int numChannels, double sampleRate, int o, int n, int blockSize)
{
    double* const sums = buffers.blockSums.get();
    double* const secondSquares = buffers.squares.get();

    for (int c = 0; c < numChannels; c += 2)
    {
        const float* a = buffers.channels[(size_t) c];
        Biquad shelfA, highPassA;
        designKWeighting (sampleRate, shelfA, highPassA);

        if (c + 1 == numChannels)
        {
            for (int p = leadIn; p < o; ++p)
                highPassA.process (shelfA.process ((double) a[p]));
            for (int blockStart = 0, m = 0; blockStart < n; blockStart += blockSize, ++m)
            {
                const int blockEnd = std::min (blockStart + blockSize, n);
                double sum = sums[m];
                for (int k = blockStart; k < blockEnd; ++k)
                {
                    const double y = highPassA.process (shelfA.process ((double) a[o + k]));
                    sum += y * y;
                }
                sums[m] = sum;
            }
            continue;
        }

        const float* b = buffers.channels[(size_t) c + 1];
        BiquadPair shelf (shelfA), highPass (highPassA);
        for (int p = leadIn; p < o; ++p)
            highPass.process (shelf.process (Double2 { (double) a[p], (double) b[p] }));

        for (int blockStart = 0, m = 0; blockStart < n; blockStart += blockSize, ++m)
        {
            const int count = std::min (blockSize, n - blockStart);
            const float* x0 = a + o + blockStart;
            const float* x1 = b + o + blockStart;
            double sum = sums[m];
            for (int i = 0; i < count; ++i)
            {
                const Double2 y = highPass.process (shelf.process (Double2 { (double) x0[i], (double) x1[i] }));
                sum += y[0] * y[0];
                secondSquares[i] = y[1] * y[1];
            }
            for (int i = 0; i < count; ++i)
                sum += secondSquares[i];
            sums[m] = sum;
        }
    }
}

// Adds the square of every sample k to sums[k / 32], each sum taking its samples in
// order. Four groups at a time keep four independent additions in flight.
void addGroupSquares (const float* x, int numSamples, double* sums)
{
    const int fullGroups = numSamples / 32;
    int j = 0;
    for (; j + 4 <= fullGroups; j += 4)
    {
        const float* p = x + 32 * j;
        double s0 = sums[j], s1 = sums[j + 1], s2 = sums[j + 2], s3 = sums[j + 3];
        for (int i = 0; i < 32; ++i)
        {
            s0 += (double) p[i] * (double) p[i];
            s1 += (double) p[32 + i] * (double) p[32 + i];
            s2 += (double) p[64 + i] * (double) p[64 + i];
            s3 += (double) p[96 + i] * (double) p[96 + i];
        }
        sums[j] = s0, sums[j + 1] = s1, sums[j + 2] = s2, sums[j + 3] = s3;
    }
    for (int k = 32 * j; k < numSamples; k += 32)
    {
        double sum = sums[k / 32];
        for (int i = k; i < std::min (k + 32, numSamples); ++i)
            sum += (double) x[i] * (double) x[i];
        sums[k / 32] = sum;
    }
}

void measureChunk (AnalysisContext& context, WorkerBuffers& buffers, int o, int n)
{
    const int numChannels = context.numChannels;
    const int groups = (n + 31) / 32;
    std::fill (buffers.blockSums.get(), buffers.blockSums.get() + blocksPerChunk, 0.0);
    std::fill (buffers.powerSums.get(), buffers.powerSums.get() + groups, 0.0);
    std::fill (buffers.peaks.get(), buffers.peaks.get() + groups, 0.0f);

    addWeightedBlockPower (buffers, numChannels, context.analysis->sampleRate, o, n, context.blockSize);

    // Peaks and raw power channel by channel, in pieces that stay in the cache between
    // the two passes.
    constexpr int piece = 4096;
    for (int c = 0; c < numChannels; ++c)
    {
        const float* x = buffers.channels[(size_t) c] + o;
        for (int k = 0; k < n; k += piece)
        {
            const int count = std::min (piece, n - k);
            raiseTruePeaks (x + k, count, buffers.peaks.get() + k / 32);
            addGroupSquares (x + k, count, buffers.powerSums.get() + k / 32);
        }
    }
}

void storeChunk (AnalysisContext& context, const WorkerBuffers& buffers, int64_t chunkStart, int n)
{
    auto& analysis = *context.analysis;
    const int blockSize = context.blockSize;

    const auto firstBlock = (size_t) (chunkStart / blockSize);
    for (int m = 0; (int64_t) m * blockSize < n; ++m)
        analysis.blockPower[firstBlock + (size_t) m] = (float) (buffers.blockSums[(size_t) m] / (double) std::min (n - m * blockSize, blockSize));

    const auto firstGroup = (size_t) (chunkStart / 32);
    for (int j = 0; 32 * j < n; ++j)
    {
        analysis.peak32[firstGroup + (size_t) j] = buffers.peaks[(size_t) j];
        analysis.power32[firstGroup + (size_t) j] =
            (float) (buffers.powerSums[(size_t) j] / ((double) std::min (n - 32 * j, 32) * context.numChannels));
    }
}

int64_t recordBytes (int64_t length, int blockSize)
{
    const int64_t blocks = (length + blockSize - 1) / blockSize;
    const int64_t groups = (length + 31) / 32;
    return blocks * (int64_t) sizeof (float) + groups * 2 * (int64_t) sizeof (float);
}
} // namespace

int analysisWorkerCount (unsigned hardwareThreads, int numChunks)
{
    if (hardwareThreads <= 1)
        return 1;
    return std::max (1, std::min ({ numChunks, 16, (int) hardwareThreads - 1 }));
}

int64_t analysisWorkerBytes (int numChannels, int warmUp, int chunkLength, int blockSize)
{
    const int64_t samples = (int64_t) numChannels * ((int64_t) warmUp + chunkLength + 34) * (int64_t) sizeof (float);
    const int64_t groups = (int64_t) chunkLength / 32;
    return samples + groups * (int64_t) (sizeof (double) + sizeof (float))
           + blocksPerChunk * (int64_t) sizeof (double) + (int64_t) blockSize * (int64_t) sizeof (double);
}

void analyseChunks (AnalysisContext& context)
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (context.sharedReads == nullptr && (reader = openPartReader (*context.analysis)) == nullptr)
    {
        context.failed.store (true);
        return;
    }

    truePeakTable();

    WorkerBuffers buffers;
    if (! mayHaveBuffers (context)
        || ! buffers.allocate (context.numChannels, context.warmUp, context.chunkLength, context.blockSize))
    {
        // This worker leaves the chunks to the others; the job fails only when no worker has buffers.
        context.workersWithoutBuffers.fetch_add (1);
        return;
    }

    const auto& analysis = *context.analysis;
    const bool clean = analysis.usesFloatingPointData || analysis.formatName.containsIgnoreCase ("MP3");
    const auto* options = context.options;
    int written = 0; // samples after leadIn that the last read filled

    std::vector<float*> destinations;
    for (auto* channel : buffers.channels)
        destinations.push_back (channel + leadIn);

    for (;;)
    {
        std::unique_lock<std::mutex> shared;
        if (context.sharedReads != nullptr)
            shared = std::unique_lock<std::mutex> (context.sharedReads->lock);

        const int claim = context.nextChunk.fetch_add (1);
        if (claim >= context.numChunks || context.cancelled.load() || context.failed.load())
            break;
        const int chunk = options != nullptr && options->chunkForClaim ? options->chunkForClaim (claim) : claim;

        const int64_t chunkStart = (int64_t) chunk * context.chunkLength;
        const int64_t chunkEnd = std::min (chunkStart + context.chunkLength, context.length);
        const int64_t readStart = std::max<int64_t> (chunkStart - context.warmUp, 0);
        const int count = (int) (std::min (chunkEnd + 17, context.length) - readStart);

        // Past this read the buffer must hold silence, as if cleared before the read.
        if (written > count)
            for (auto* channel : buffers.channels)
                std::fill (channel + leadIn + count, channel + leadIn + written, 0.0f);
        written = count;

        const bool read = context.sharedReads != nullptr
                              ? context.sharedReads->read (destinations.data(), context.numChannels, readStart, count)
                              : reader->read (destinations.data(), context.numChannels, readStart, count);
        if (shared.owns_lock())
            shared.unlock();
        if (! read)
        {
            context.failed.store (true);
            break;
        }
        if (clean)
            sanitiseSamples (destinations.data(), context.numChannels, 0, count);

        const int n = (int) (chunkEnd - chunkStart);
        const int o = (int) (chunkStart - readStart) + leadIn;
        measureChunk (context, buffers, o, n);
        if (n > 0)
            storeChunk (context, buffers, chunkStart, n);

        context.finishedChunks.fetch_add (1);
        if (options != nullptr && options->chunkFinished)
            options->chunkFinished (chunk);
    }
}

std::unique_ptr<Analysis> analyse (const juce::File& file, juce::String& error, const AnalysisProgress& progress,
                                   PartRange part)
{
    return analyse (file, error, progress, part, AnalysisJobOptions {});
}

std::unique_ptr<Analysis> analyse (const juce::File& file, juce::String& error, const AnalysisProgress& progress,
                                   PartRange part, const AnalysisJobOptions& options)
{
    auto reader = createReader (file);
    if (reader == nullptr)
    {
        error = tr ("Evenset can't read this file. Use a WAV, AIFF, FLAC or MP3 file.");
        return nullptr;
    }

    const int64_t fileLength = reader->lengthInSamples;
    const int64_t start = part.start < 0 ? 0 : std::min (part.start, fileLength);
    const int64_t length = (part.length < 0 || part.length > fileLength - start) ? fileLength - start : part.length;

    if (length < (int64_t) reader->sampleRate || reader->numChannels == 0)
    {
        error = tr ("This file is too short (or empty) to level.");
        return nullptr;
    }

    AnalysisContext context;
    context.owner = std::make_unique<Analysis>();
    auto& analysis = *context.owner;
    context.analysis = &analysis;
    context.options = &options;

    analysis.file = file;
    analysis.formatName = reader->getFormatName();
    analysis.sampleRate = reader->sampleRate;
    analysis.numChannels = (int) reader->numChannels;
    analysis.bitsPerSample = (int) reader->bitsPerSample;
    analysis.usesFloatingPointData = reader->usesFloatingPointData;
    analysis.fileLength = fileLength;
    analysis.start = start;
    analysis.length = length;
    analysis.metadata = reader->metadataValues;
    reader.reset();

    analysis.blockSize = std::max (1, (int) std::lround (0.1 * analysis.sampleRate));
    context.numChannels = analysis.numChannels;
    context.length = length;
    context.blockSize = analysis.blockSize;
    context.chunkLength = blocksPerChunk * analysis.blockSize;
    context.numChunks = (int) ((length + context.chunkLength - 1) / context.chunkLength);
    context.warmUp = (int) std::lround (analysis.sampleRate);

    // Memory: the record and at least one worker's buffers must fit in the budget;
    // workers beyond what it holds are not started.
    const int64_t budget = options.memoryBudget > 0
                               ? options.memoryBudget
                               : (int64_t) juce::SystemStats::getMemorySizeInMegabytes() * 1024 * 1024 / 2;
    const int64_t perWorker = analysisWorkerBytes (context.numChannels, context.warmUp, context.chunkLength, context.blockSize);
    const int64_t forWorkers = budget - recordBytes (length, analysis.blockSize);
    if (forWorkers < perWorker)
    {
        error = tr ("There is not enough memory to measure this file.");
        return nullptr;
    }

    const auto numSteps = (size_t) ((length + 31) / 32);
    reserveOnHugePages (analysis.peak32, numSteps);
    reserveOnHugePages (analysis.power32, numSteps);
    analysis.blockPower.assign ((size_t) ((length + analysis.blockSize - 1) / analysis.blockSize), 0.0f);
    analysis.peak32.assign (numSteps, 0.0f);
    analysis.power32.assign (numSteps, 0.0f);

    int numWorkers = options.workers > 0 ? std::min (options.workers, 16)
                                         : analysisWorkerCount (std::thread::hardware_concurrency(), context.numChunks);
    numWorkers = (int) std::min<int64_t> (numWorkers, forWorkers / perWorker);

    // An MP3 can't jump to a chunk without decoding what lies before it: its workers
    // take their chunks from one reader, in order.
    if (analysis.formatName.containsIgnoreCase ("MP3"))
    {
        auto shared = openPartReader (analysis);
        if (shared == nullptr)
        {
            error = tr ("Reading the file failed part-way. Is it complete?");
            return nullptr;
        }
        context.sharedReads = std::make_unique<SharedReads> (std::move (shared), context.numChannels, context.warmUp + 2 * leadIn);
    }

    if (options.workersStarting)
        options.workersStarting();

    std::vector<std::thread> workers;
    for (int i = 0; i < numWorkers; ++i)
        workers.emplace_back ([&context] { analyseChunks (context); });

    bool outOfMemory = false;
    for (bool first = true; context.finishedChunks.load() < context.numChunks && ! context.failed.load(); first = false)
    {
        if (context.workersWithoutBuffers.load() == numWorkers)
        {
            outOfMemory = true;
            break;
        }
        if (progress)
        {
            const double fraction = first ? 0.0 : (double) context.finishedChunks.load() / context.numChunks;
            if (! progress (fraction))
            {
                context.cancelled.store (true);
                break;
            }
        }
        std::this_thread::sleep_until (std::chrono::steady_clock::now() + std::chrono::milliseconds (30));
    }

    for (auto& worker : workers)
        worker.join();

    if (context.cancelled.load())
    {
        error = "Cancelled.";
        return nullptr;
    }
    if (outOfMemory)
    {
        error = tr ("There is not enough memory to measure this file.");
        return nullptr;
    }
    if (! context.failed.load() && context.finishedChunks.load() == context.numChunks)
    {
        if (progress)
            progress (1.0);
        return std::move (context.owner);
    }
    error = tr ("Reading the file failed part-way. Is it complete?");
    return nullptr;
}
} // namespace evenset
