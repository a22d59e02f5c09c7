#include "support/PlayerDriver.h"

#include <gtest/gtest.h>

namespace evenset::fixtures
{
namespace
{
// The Player keeps its read-ahead, which can wait for a block's samples, to itself. An
// explicit instantiation may name a private member: this one hands out the Player's
// pointer to its read-ahead.
using ReadAheadMember = std::unique_ptr<ReadAheadSource> Player::*;
ReadAheadMember readAheadMember();

template <ReadAheadMember member>
struct NameReadAhead
{
    friend ReadAheadMember readAheadMember() { return member; }
};
template struct NameReadAhead<&Player::readAhead>;

// Long enough for any read-ahead on a machine that is busy with other work.
constexpr int readAheadTimeoutMs = 30000;

void expectReadAhead (Player& player, int numSamples)
{
    if (! waitForReadAhead (player, numSamples, readAheadTimeoutMs))
        ADD_FAILURE() << "the read-ahead did not fill with " << numSamples << " samples";
}
} // namespace

bool waitForReadAhead (Player& player, int numSamples, int timeoutMs)
{
    auto& readAhead = player.*readAheadMember();
    if (readAhead == nullptr)
        return true;

    return readAhead->waitUntilAhead (numSamples, timeoutMs);
}

juce::File writeConstantWav (const TempFolder& folder, const juce::String& name, int numChannels,
                             double sampleRate, int numSamples, float value)
{
    juce::AudioBuffer<float> signal (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::fill (signal.getWritePointer (c), value, numSamples);

    auto file = folder.file (name);
    return writeAudioFile (file, signal, sampleRate, 32) ? file : juce::File();
}

Analysis wholeFileAnalysis (const juce::File& file)
{
    Analysis analysis;
    analysis.file = file;
    analysis.fileIdentity = FileIdentity::of (file);

    auto stream = file.createInputStream();
    if (stream == nullptr)
        return analysis;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return analysis;

    analysis.formatName = reader->getFormatName();
    analysis.sampleRate = reader->sampleRate;
    analysis.numChannels = (int) reader->numChannels;
    analysis.bitsPerSample = (int) reader->bitsPerSample;
    analysis.usesFloatingPointData = reader->usesFloatingPointData;
    analysis.length = reader->lengthInSamples;
    analysis.fileLength = reader->lengthInSamples;
    analysis.blockSize = std::max (1, (int) std::lround (0.1 * reader->sampleRate));
    return analysis;
}

std::shared_ptr<const Plan> constantGainPlan (float gain)
{
    return rampPlan ({ gain }, 22050);
}

std::shared_ptr<const Plan> rampPlan (std::vector<float> rideGain, int hop)
{
    auto plan = std::make_shared<Plan>();
    plan->hop = hop;
    plan->rideDb.reserve (rideGain.size());
    for (float g : rideGain)
        plan->rideDb.push_back (20.0f * std::log10 (g));
    plan->rideGain = std::move (rideGain);
    plan->limiterGain = { 1.0f };
    plan->length = (int64_t) plan->rideGain.size() * hop;
    return plan;
}

DeviceSimulator::DeviceSimulator (Player& p, double sampleRate, int samplesPerBlock, int numChannels)
    : player (p), blockSize (samplesPerBlock), block (numChannels, samplesPerBlock)
{
    player.prepareToPlay (blockSize, sampleRate);
}

juce::AudioBuffer<float> DeviceSimulator::render (int numSamples)
{
    const int numBlocks = (numSamples + blockSize - 1) / blockSize;
    juce::AudioBuffer<float> out (block.getNumChannels(), numBlocks * blockSize);

    for (int b = 0; b < numBlocks; ++b)
    {
        // Room for a file at up to four times the device's rate and the resampler's
        // few extra samples.
        expectReadAhead (player, std::min (4 * blockSize + 64, 16384));
        blockStartSeconds.push_back (player.transport.getCurrentPosition());
        // Stale samples, as a device's buffer may hold: the player must overwrite them.
        for (int c = 0; c < block.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), 7.0f, blockSize);

        player.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, blockSize));
        for (int c = 0; c < block.getNumChannels(); ++c)
            out.copyFrom (c, b * blockSize, block, c, 0, blockSize);
    }
    return out;
}

void DeviceSimulator::playAndWaitForReadAhead()
{
    player.play();
    expectReadAhead (player, 16384);
}
} // namespace evenset::fixtures
