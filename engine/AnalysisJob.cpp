#include "engine/AnalysisJob.h"

#include "engine/Biquad.h"
#include "engine/HugePages.h"
#include "engine/Mp3FileReader.h"
#include "engine/RecordingReader.h"
#include "engine/TextLookup.h"
#include "engine/TruePeak.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>
#include <thread>
#include <vector>

namespace evenset
{
namespace
{
// Samples held before and after the samples being measured: the true-peak interpolator
// looks 15 back and 16 ahead.
constexpr int leadIn = 17;
constexpr int blocksPerChunk = 256;

template <typename T>
std::unique_ptr<T[]> allocate (size_t count)
{
    return std::unique_ptr<T[]> (new (std::nothrow) T[count]());
}

// Samples of a chunk measured at a time: whole 100 ms blocks and whole 32-sample groups,
// so that every sum takes its samples in the same order as over the whole chunk, and
// about 64 Ki samples, so that a slice of every channel stays in the processor's cache
// through the passes over it. The chunk holds a whole number of them.
int sliceLengthFor (int blockSize)
{
    const int64_t unit = std::lcm<int64_t> (blockSize, 32);
    const int64_t units = std::max<int64_t> (1, 65536 / unit);
    return (int) std::min (unit * units, (int64_t) blocksPerChunk * blockSize);
}

// One worker's memory, taken once for all its chunks: one slice of every channel with
// leadIn samples on either side, and the sums of a slice.
struct WorkerBuffers
{
    int sliceLength = 0;
    size_t stride = 0; // floats per channel
    std::unique_ptr<float[]> samples;
    std::vector<float*> channels;
    std::unique_ptr<double[]> blockSums;
    std::unique_ptr<double[]> powerSums;
    std::unique_ptr<float[]> peaks;
    std::unique_ptr<double[]> squares; // the second channel of a pair, one block's worth

    bool allocate (int numChannels, int blockSize)
    {
        sliceLength = sliceLengthFor (blockSize);
        stride = (size_t) sliceLength + 2 * leadIn;
        samples = evenset::allocate<float> (stride * (size_t) numChannels);
        blockSums = evenset::allocate<double> ((size_t) (sliceLength / blockSize + 1));
        powerSums = evenset::allocate<double> ((size_t) sliceLength / 32);
        peaks = evenset::allocate<float> ((size_t) sliceLength / 32);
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

// The K-weighting of every channel through one chunk, from rest at its first sample:
// two channels at a time in the lanes of one vector filter, a last odd channel alone.
class ChunkWeighting
{
public:
    ChunkWeighting (int channels, double sampleRate) : numChannels (channels)
    {
        designKWeighting (sampleRate, shelf, highPass);
    }

    void restart()
    {
        pairs.assign ((size_t) numChannels / 2, { BiquadPair (shelf), BiquadPair (highPass) });
        single = { shelf, highPass };
    }

    // Filters samples [from, to) of every channel only to settle the filters.
    void settle (const std::vector<float*>& channels, int from, int to)
    {
        for (int c = 0; c + 1 < numChannels; c += 2)
        {
            auto& [s, h] = pairs[(size_t) c / 2];
            const float* a = channels[(size_t) c];
            const float* b = channels[(size_t) c + 1];
            for (int p = from; p < to; ++p)
                h.process (s.process (Double2 { (double) a[p], (double) b[p] }));
        }
        if (numChannels % 2 != 0)
        {
            const float* a = channels[(size_t) numChannels - 1];
            for (int p = from; p < to; ++p)
                single.second.process (single.first.process ((double) a[p]));
        }
    }

    // Filters samples [from, from + n) and adds each weighted square to the sum of its
    // block of blockSize samples counted from `from`. Every block sum takes all of one
    // channel's squares before the next channel's.
    void addBlockPower (const std::vector<float*>& channels, int from, int n, int blockSize, double* sums,
                        double* secondSquares)
    {
        for (int c = 0; c + 1 < numChannels; c += 2)
        {
            auto& [shelfPair, highPassPair] = pairs[(size_t) c / 2];
            const float* a = channels[(size_t) c] + from;
            const float* b = channels[(size_t) c + 1] + from;
            for (int blockStart = 0, m = 0; blockStart < n; blockStart += blockSize, ++m)
            {
                const int count = std::min (blockSize, n - blockStart);
                const float* x0 = a + blockStart;
                const float* x1 = b + blockStart;
                double sum = sums[m];
                for (int i = 0; i < count; ++i)
                {
                    const Double2 y = highPassPair.process (shelfPair.process (Double2 { (double) x0[i], (double) x1[i] }));
                    sum += y[0] * y[0];
                    secondSquares[i] = y[1] * y[1];
                }
                for (int i = 0; i < count; ++i)
                    sum += secondSquares[i];
                sums[m] = sum;
            }
        }
        if (numChannels % 2 != 0)
        {
            const float* a = channels[(size_t) numChannels - 1] + from;
            for (int blockStart = 0, m = 0; blockStart < n; blockStart += blockSize, ++m)
            {
                const int blockEnd = std::min (blockStart + blockSize, n);
                double sum = sums[m];
                for (int k = blockStart; k < blockEnd; ++k)
                {
                    const double y = single.second.process (single.first.process ((double) a[k]));
                    sum += y * y;
                }
                sums[m] = sum;
            }
        }
    }

private:
    int numChannels;
    Biquad shelf, highPass;
    std::vector<std::pair<BiquadPair, BiquadPair>> pairs;
    std::pair<Biquad, Biquad> single;
};

bool mayHaveBuffers (AnalysisContext& context)
{
    const int allowed = context.options != nullptr ? context.options->workersWithBuffers : -1;
    return allowed < 0 || context.buffersHandedOut.fetch_add (1) < allowed;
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

// The samples of the part that a worker holds: position p of every channel holds sample
// `heldFrom` + p. They are read from the part in order; those before the part's start
// and from the chunk's readable end on are silence.
class HeldSamples
{
public:
    HeldSamples (AnalysisContext& c, WorkerBuffers& b, juce::AudioFormatReader* r)
        : context (c), buffers (b), reader (r), destinations (b.channels.size())
    {
        const auto& analysis = *context.analysis;
        clean = analysis.usesFloatingPointData || analysis.formatName.containsIgnoreCase ("MP3");
    }

    // A new chunk, whose samples from `end` on read as silence: nothing held yet.
    void startChunk (int64_t end)
    {
        readableEnd = end;
        heldFrom = heldTo = std::numeric_limits<int64_t>::min();
    }

    // Makes position 0 hold sample `from` and the buffer the samples up to `to` (at most
    // the buffer's stride further on). From and to never go back within a chunk: the
    // samples already held from `from` on stay, the rest is read.
    bool hold (int64_t from, int64_t to)
    {
        int64_t next = from; // the first sample not yet in place
        if (from < heldTo)
        {
            jassert (from >= heldFrom);
            for (auto* channel : buffers.channels)
                std::memmove (channel, channel + (from - heldFrom), (size_t) (heldTo - from) * sizeof (float));
            next = heldTo;
        }
        heldFrom = from;
        heldTo = to;

        if (next < 0)
        {
            silence (next, std::min<int64_t> (0, to));
            next = std::min<int64_t> (0, to);
        }
        if (const int64_t readTo = std::min (to, readableEnd); next < readTo)
        {
            const int count = (int) (readTo - next);
            for (size_t c = 0; c < destinations.size(); ++c)
                destinations[c] = buffers.channels[c] + (next - from);
            if (! reader->read (destinations.data(), context.numChannels, next, count))
                return false;
            if (clean)
                sanitiseSamples (destinations.data(), context.numChannels, 0, count);
            next = readTo;
        }
        silence (next, to);
        return true;
    }

private:
    void silence (int64_t from, int64_t to)
    {
        if (to > from)
            for (auto* channel : buffers.channels)
                std::fill (channel + (from - heldFrom), channel + (to - heldFrom), 0.0f);
    }

    AnalysisContext& context;
    WorkerBuffers& buffers;
    juce::AudioFormatReader* reader;
    std::vector<float*> destinations;
    bool clean = false;
    int64_t readableEnd = 0, heldFrom = 0, heldTo = 0;
};

// Measures the n samples at buffer position leadIn, whose filters run on from the
// samples before them, into the buffers' sums and peaks.
void measureSlice (AnalysisContext& context, WorkerBuffers& buffers, ChunkWeighting& weighting, int n)
{
    const int blockSize = context.blockSize;
    const int blocks = (n + blockSize - 1) / blockSize;
    const int groups = (n + 31) / 32;
    std::fill (buffers.blockSums.get(), buffers.blockSums.get() + blocks, 0.0);
    std::fill (buffers.powerSums.get(), buffers.powerSums.get() + groups, 0.0);
    std::fill (buffers.peaks.get(), buffers.peaks.get() + groups, 0.0f);

    weighting.addBlockPower (buffers.channels, leadIn, n, blockSize, buffers.blockSums.get(), buffers.squares.get());

    // Peaks and raw power channel by channel, in pieces that stay in the first-level
    // cache between the two passes.
    constexpr int piece = 4096;
    for (int c = 0; c < context.numChannels; ++c)
    {
        const float* x = buffers.channels[(size_t) c] + leadIn;
        for (int k = 0; k < n; k += piece)
        {
            const int count = std::min (piece, n - k);
            raiseTruePeaks (x + k, count, buffers.peaks.get() + k / 32);
            addGroupSquares (x + k, count, buffers.powerSums.get() + k / 32);
        }
    }
}

// Stores the results of the n samples from `start` on: whole blocks and groups, except
// at the end of a chunk, where the last of each is averaged over the samples it holds.
void storeSlice (AnalysisContext& context, const WorkerBuffers& buffers, int64_t start, int n)
{
    auto& analysis = *context.analysis;
    const int blockSize = context.blockSize;

    const auto firstBlock = (size_t) (start / blockSize);
    for (int m = 0; (int64_t) m * blockSize < n; ++m)
        analysis.blockPower[firstBlock + (size_t) m] = (float) (buffers.blockSums[(size_t) m] / (double) std::min (n - m * blockSize, blockSize));

    const auto firstGroup = (size_t) (start / 32);
    for (int j = 0; 32 * j < n; ++j)
    {
        analysis.peak32[firstGroup + (size_t) j] = buffers.peaks[(size_t) j];
        analysis.power32[firstGroup + (size_t) j] =
            (float) (buffers.powerSums[(size_t) j] / ((double) std::min (n - 32 * j, 32) * context.numChannels));
    }
}

// Measures one chunk: the second before it settles the K-weighting filters, then the
// chunk goes slice by slice, each with the 17 samples before and after it for the
// true-peak interpolation.
bool measureChunk (AnalysisContext& context, WorkerBuffers& buffers, HeldSamples& held, ChunkWeighting& weighting,
                   int chunk)
{
    const int64_t chunkStart = (int64_t) chunk * context.chunkLength;
    const int64_t chunkEnd = std::min (chunkStart + context.chunkLength, context.length);
    const int64_t readStart = std::max<int64_t> (chunkStart - context.warmUp, 0);
    held.startChunk (std::min (chunkEnd + leadIn, context.length));
    weighting.restart();

    // The second before the chunk goes in pieces of at most a buffer, the first taking
    // what is left over: the last piece, as long as it can be, holds the samples that the
    // first slice looks back on.
    const auto stride = (int64_t) buffers.stride;
    const int64_t leftOver = (chunkStart - readStart) % stride;
    for (int64_t from = readStart, to = readStart + (leftOver > 0 ? leftOver : stride); from < chunkStart;
         from = to, to += stride)
    {
        if (! held.hold (from, to))
            return false;
        weighting.settle (buffers.channels, 0, (int) (to - from));
    }

    for (int64_t start = chunkStart; start < chunkEnd; start += buffers.sliceLength)
    {
        const int n = (int) std::min<int64_t> (buffers.sliceLength, chunkEnd - start);
        if (! held.hold (start - leadIn, start + n + leadIn))
            return false;
        measureSlice (context, buffers, weighting, n);
        storeSlice (context, buffers, start, n);
    }
    return true;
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

int64_t analysisWorkerBytes (int numChannels, int blockSize)
{
    const int64_t slice = sliceLengthFor (blockSize);
    const int64_t samples = (int64_t) numChannels * (slice + 2 * leadIn) * (int64_t) sizeof (float);
    return samples + (slice / 32) * (int64_t) (sizeof (double) + sizeof (float))
           + (slice / blockSize + 1) * (int64_t) sizeof (double) + (int64_t) blockSize * (int64_t) sizeof (double);
}

void analyseChunks (AnalysisContext& context)
{
    const auto reader = openPartReader (*context.analysis);
    if (reader == nullptr)
    {
        context.failed.store (true);
        return;
    }

    truePeakTable();

    WorkerBuffers buffers;
    if (! mayHaveBuffers (context) || ! buffers.allocate (context.numChannels, context.blockSize))
    {
        // This worker leaves the chunks to the others; the job fails only when no worker has buffers.
        context.workersWithoutBuffers.fetch_add (1);
        return;
    }

    HeldSamples held (context, buffers, reader.get());
    ChunkWeighting weighting (context.numChannels, context.analysis->sampleRate);
    const auto* options = context.options;

    for (;;)
    {
        const int claim = context.nextChunk.fetch_add (1);
        if (claim >= context.numChunks || context.cancelled.load() || context.failed.load())
            break;
        const int chunk = options != nullptr && options->chunkForClaim ? options->chunkForClaim (claim) : claim;

        if (! measureChunk (context, buffers, held, weighting, chunk))
        {
            context.failed.store (true);
            break;
        }

        context.finishedChunks.fetch_add (1);
        if (options != nullptr && options->chunkFinished)
            options->chunkFinished (chunk);
    }
}

juce::String unreadableFileMessage()
{
    return refusalMessage (ReaderRefusal::unreadable);
}

std::unique_ptr<Analysis> analyse (const juce::File& file, juce::String& error, const AnalysisProgress& progress,
                                   PartRange part)
{
    return analyse (file, error, progress, part, AnalysisJobOptions {});
}

std::unique_ptr<Analysis> analyse (const juce::File& file, juce::String& error, const AnalysisProgress& progress,
                                   PartRange part, const AnalysisJobOptions& options)
{
    // Taken before the file is opened: whatever takes its place from now on, while it is
    // measured or later, no longer matches the record.
    const auto identity = FileIdentity::of (file);
    auto why = ReaderRefusal::unreadable;
    auto reader = createReader (file, &why);
    // An MP3's frames are walked through once, for where they lie (so that each worker's
    // jumps go straight to the frames it needs), and for what its information frame may
    // hide (more or fewer frames than it counts, a format that changes part-way): the
    // file is then opened again as the walk found it.
    if (reader != nullptr && reader->getFormatName().containsIgnoreCase ("MP3"))
    {
        Mp3FileReader::indexFrames (file);
        reader = createReader (file, &why);
    }
    if (reader == nullptr)
    {
        error = refusalMessage (why);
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
    analysis.fileIdentity = identity;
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
    const int64_t perWorker = analysisWorkerBytes (context.numChannels, context.blockSize);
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
