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

// Waits until the Player's read-ahead holds the next numSamples samples of the file
// from where the transport reads (true), or timeoutMs have passed (false); true at once
// with nothing loaded. A device never waits; a test that pulls blocks faster than real
// time does.
bool waitForReadAhead (Player& player, int numSamples, int timeoutMs);

// Plays the device's part: prepares the Player at a rate and block size, then pulls
// consecutive blocks into one long buffer.
class DeviceSimulator
{
public:
    DeviceSimulator (Player& player, double sampleRate, int blockSize, int numChannels = 2);

    // Pulls whole blocks until at least numSamples have come; returns exactly those
    // blocks' samples. The transport's position (seconds) at the start of each block
    // is appended to blockStartSeconds. Each block is pulled once the read-ahead holds
    // its samples, so that it holds the file's samples rather than silence however far
    // ahead of real time the blocks come.
    juce::AudioBuffer<float> render (int numSamples);

    // Starts playback and waits until the read-ahead holds the next third of a second
    // or so (16,384 samples of the file), for tests that then pull the Player's blocks
    // themselves.
    void playAndWaitForReadAhead();

    std::vector<double> blockStartSeconds;

private:
    Player& player;
    int blockSize;
    juce::AudioBuffer<float> block;
};
} // namespace evenset::fixtures
