#pragma once

#include "engine/Analysis.h"

#include <juce_core/juce_core.h>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace evenset
{
// Called on the job thread with the fraction measured so far; answering false cancels.
using AnalysisProgress = std::function<bool (double)>;

// Ways for tests to steer a job; the defaults are what the program uses.
struct AnalysisJobOptions
{
    int workers = 0;                          // 0: one fewer than the hardware threads
    std::function<int (int claim)> chunkForClaim; // chunk handed out at the n-th claim
    std::function<void (int chunk)> chunkFinished; // called by the worker after each chunk
    std::function<void()> workersStarting;    // called on the job thread just before the workers start
    int64_t memoryBudget = 0;                 // bytes for record and buffers; 0: half the machine's memory
    int workersWithBuffers = -1;              // workers that get their buffers; -1: as many as ask
};

// What the job thread shares with its workers.
struct AnalysisContext
{
    Analysis* analysis = nullptr; // the record being filled
    std::atomic<bool> failed { false };
    int numChannels = 0;
    int warmUp = 0;
    int chunkLength = 0;
    std::atomic<int> nextChunk { 0 };
    int numChunks = 0;
    std::atomic<bool> cancelled { false };
    int64_t length = 0;
    int blockSize = 1;
    std::unique_ptr<Analysis> owner;
    std::atomic<int> finishedChunks { 0 };

    std::atomic<int> workersWithoutBuffers { 0 };
    std::atomic<int> buffersHandedOut { 0 };
    const AnalysisJobOptions* options = nullptr;
};

// The message of a measurement for a file it can't read, in the current language.
juce::String unreadableFileMessage();

// Measures the part of the file on worker threads. On failure returns none and sets
// error to a message for the user ("Cancelled." when the progress function cancelled).
std::unique_ptr<Analysis> analyse (const juce::File& file, juce::String& error, const AnalysisProgress& progress,
                                   PartRange part);
std::unique_ptr<Analysis> analyse (const juce::File& file, juce::String& error, const AnalysisProgress& progress,
                                   PartRange part, const AnalysisJobOptions& options);

// One worker: claims chunks and measures them until none is left or a flag is set.
void analyseChunks (AnalysisContext& context);

// Workers for a job: one fewer than the hardware threads, no more than the chunks,
// at most 16 and at least 1.
int analysisWorkerCount (unsigned hardwareThreads, int numChunks);

// Bytes that one worker's buffers take.
int64_t analysisWorkerBytes (int numChannels, int blockSize);
} // namespace evenset
