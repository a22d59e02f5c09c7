#pragma once

// Drives a Player the way an audio device does, without any device: prepare, then
// consecutive blocks pulled from the same thread; plus the small files, records and
// plans that such tests feed it.

#include "engine/Analysis.h"
#include "engine/Plan.h"
#include "engine/Player.h"
#include "support/AudioFixtures.h"

#include <memory>
#include <vector>

namespace evenset::fixtures
{
// A 32-bit float WAV in which every sample of every channel is `value`.
juce::File writeConstantWav (const TempFolder& folder, const juce::String& name, int numChannels,
                             double sampleRate, int numSamples, float value);

// The record that a measurement of the whole file would start from: its file facts,
// with no measurement series.
Analysis wholeFileAnalysis (const juce::File& file);

// A plan whose gain is the same at every sample.
std::shared_ptr<const Plan> constantGainPlan (float gain);

// A plan whose ride gain steps through the given values every `hop` samples, linearly
// interpolated in between, with no limiting and no fades.
std::shared_ptr<const Plan> rampPlan (std::vector<float> rideGain, int hop);

// Plays the device's part: prepares the Player at a rate and block size, then pulls
// consecutive blocks into one long buffer.
class DeviceSimulator
{
public:
    DeviceSimulator (Player& player, double sampleRate, int blockSize, int numChannels = 2);

    // Pulls whole blocks until at least numSamples have come; returns exactly those
    // blocks' samples. The transport's position (seconds) at the start of each block
    // is appended to blockStartSeconds.
    juce::AudioBuffer<float> render (int numSamples);

    // Starts playback and gives the read-ahead thread time to fill its buffer, so
    // that the next blocks hold the file's samples rather than silence.
    void playAndWaitForReadAhead();

    std::vector<double> blockStartSeconds;

private:
    Player& player;
    int blockSize;
    juce::AudioBuffer<float> block;
};
} // namespace evenset::fixtures
