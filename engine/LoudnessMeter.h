#pragma once

#include <array>
#include <atomic>

namespace evenset
{
// Streaming loudness of the player's output: momentary (last 400 ms) and short-term
// (last 3 s) loudness, K-weighted and updated at the end of every 100 ms block.
// Everything but the two readings belongs to the audio thread; the readings are
// atomics that any thread may load.
class LoudnessMeter
{
public:
    // One K-weighting filter section with its own state for each of two channels.
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1[2] = { 0.0, 0.0 };
        double s2[2] = { 0.0, 0.0 };
    };

    static constexpr int ringSize = 30; // 3 s of 100 ms blocks
    static constexpr int momentaryBlocks = 4;

    // Designs the filters for the rate, sets the 100 ms block size and resets.
    void prepare (double sampleRate);

    // Clears the filter states, the block being summed, the ring and both readings.
    void reset();

    // Meters n samples of up to two channels (one pointer per channel; with one
    // channel the second pointer is not read). Readings change when a block completes.
    void process (const float* channel0, const float* channel1, int numChannels, int numSamples);

    // One transposed direct form II step of a section for channel c (0 or 1).
    static double filterStep (Section& section, int c, double x) noexcept;

    Section shelf;
    Section highPass;
    int blockSize = 4800;
    int count = 0;
    double sum = 0.0;
    std::array<double, ringSize> ring {};
    std::atomic<float> momentary { -120.0f };
    std::atomic<float> shortTerm { -120.0f };

private:
    void completeBlock();
};
} // namespace evenset
