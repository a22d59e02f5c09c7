#include "engine/Player.h"

#include "engine/BoundedCall.h"
#include "engine/JackMessages.h"
#include "engine/RecordingReader.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace evenset
{
float gainToDb (float gain)
{
    if (gain <= 0.0f)
        return -120.0f;

    return std::max (20.0f * std::log10 (gain), -120.0f);
}
} // namespace evenset

namespace
{
constexpr int readAheadSamples = 32768;
constexpr uint32_t retirementGraceMs = 1000;
constexpr int housekeepingIntervalMs = 250;
// A read of the file ends within milliseconds; one that has not ended in this time is
// held by a file system that does not answer.
constexpr int readAheadStopTimeoutMs = 1000;
// The device's thread takes a stop at its next block, a few milliseconds away on a device
// that plays; one that has not ended in this time is held in a write that does not end.
constexpr int deviceStopTimeoutMs = 1000;
// Opening a file reads its header (what had to be found by reading the whole file was
// kept when it was measured); one that has not opened in this time is held by a file
// system that does not answer.
constexpr int openTimeoutMs = 2000;

std::atomic<bool> threadLetGo { false };

// What a read-ahead thread held in a read still uses, kept allocated (and reachable) for
// as long as the process lives. Touched on the message thread only.
struct LetGoReadAhead
{
    juce::TimeSliceThread* thread;
    juce::AudioFormatReaderSource* reader;
    ReadAheadSource* readAhead;
};

std::vector<LetGoReadAhead>& letGoReadAheads()
{
    static auto* kept = new std::vector<LetGoReadAhead>();
    return *kept;
}

// A part's file opened: the reader, and whether the file was still the one measured once
// it was open.
struct OpenedPart
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    bool fileChanged = false;
};

// Opens the part of the analysis's file on a thread of its own, waiting at most timeoutMs:
// nothing when it did not open in that time (the opening is then let go of, and its reader
// dropped when it ends).
std::optional<OpenedPart> openPartWithin (const evenset::Analysis& analysis, int timeoutMs)
{
    // What opening the part needs, without the measurement's arrays.
    evenset::Analysis part;
    part.file = analysis.file;
    part.fileIdentity = analysis.fileIdentity;
    part.start = analysis.start;
    part.length = analysis.length;
    part.fileLength = analysis.fileLength;

    const auto opening = evenset::BoundedCall<OpenedPart>::start (
        [part] { return OpenedPart { evenset::openPartReader (part), part.fileHasChanged() }; },
        { [] { threadLetGo = true; }, {} });
    if (! opening->waitFor (timeoutMs))
        return std::nullopt;
    return std::move (opening->result());
}
} // namespace

Player::Player (bool enableAudio)
    : audioEnabled (enableAudio)
{
    startReadAheadThread();

    if (audioEnabled)
    {
        // Without a usable device nothing plays, but loading, plans, positions and
        // levels all keep working.
        evenset::silenceJackMessages();
        deviceManager.initialiseWithDefaultDevices (0, 2);
        sourcePlayer.setSource (this);
        deviceManager.addAudioCallback (&sourcePlayer);
    }

    startTimer (housekeepingIntervalMs);
}

Player::~Player()
{
    stopTimer();

    if (audioEnabled)
    {
        const bool deviceStopped = stopDeviceThread();

        // Ended, or held in a write, the device's thread is outside the callbacks; one that
        // comes back from its write later finds none.
        deviceManager.removeAudioCallback (&sourcePlayer);
        sourcePlayer.setSource (nullptr);

        // Closing the device now would close it and free its buffers under its thread:
        // the device manager, and with it the device, stays open and allocated.
        if (! deviceStopped)
        {
            ownedDeviceManager.release();
            threadLetGo = true;
        }
    }

    if (closeReadAhead())
        readAheadThread->stopThread (readAheadStopTimeoutMs);
}

bool Player::anyThreadLetGo()
{
    return threadLetGo;
}

void Player::startReadAheadThread()
{
    readAheadThread = std::make_unique<juce::TimeSliceThread> ("Evenset read-ahead");
    readAheadThread->startThread (juce::Thread::Priority::high);
}

bool Player::closeReadAhead()
{
    transport.setSource (nullptr);

    if (readAhead == nullptr || readAhead->detach (readAheadStopTimeoutMs))
    {
        readAhead.reset();
        readerSource.reset();
        return true;
    }

    // Held in a read: the thread writes into the ring and goes on reading the file when
    // that read ends, and then ends itself.
    readAheadThread->signalThreadShouldExit();
    readAheadThread->notify();
    letGoReadAheads().push_back ({ readAheadThread.release(), readerSource.release(), readAhead.release() });
    threadLetGo = true;
    return false;
}

bool Player::stopDeviceThread()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr || ! device->isOpen())
        return true;

    const auto start = juce::Time::getMillisecondCounter();
    deviceStop = asked;

    if (! stopTaken.wait (deviceStopTimeoutMs))
    {
        // The audio thread may take the stop at this very moment; whichever comes first
        // decides.
        int expected = asked;
        if (deviceStop.compare_exchange_strong (expected, givenUp))
            return false;
    }

    // A back end whose callbacks come from a thread of its own closes that thread itself.
    auto* thread = stoppingDeviceThread.load();
    if (thread == nullptr)
        return true;

    const auto waited = (int) (juce::Time::getMillisecondCounter() - start);
    return thread->waitForThreadToExit (std::max (deviceStopTimeoutMs - waited, 0));
}

void Player::takeDeviceStop()
{
    // The framework's device thread looks whether it should end before each write: told
    // here, it ends once this block is done, without writing it.
    auto* thread = juce::Thread::getCurrentThread();
    if (thread != nullptr)
        thread->signalThreadShouldExit();
    stoppingDeviceThread = thread;

    int expected = asked;
    if (deviceStop.compare_exchange_strong (expected, taken))
        stopTaken.signal();
}

bool Player::load (const evenset::Analysis& analysis)
{
    unload();
    loadFoundFileChanged = false;

    // The file is looked at once it is open: one that is no longer the file measured
    // would be played with another recording's measurement.
    auto opened = openPartWithin (analysis, openTimeoutMs);
    if (! opened.has_value())
        return false;

    loadFoundFileChanged = opened->fileChanged;
    auto reader = std::move (opened->reader);
    if (reader == nullptr || opened->fileChanged)
        return false;

    const double rate = reader->sampleRate;
    const int channels = (int) std::min (reader->numChannels, 2u);
    fileSampleRate.store (rate);
    mono.store (reader->numChannels == 1);

    readerSource = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
    readAhead = std::make_unique<ReadAheadSource> (*readerSource, *readAheadThread, readAheadSamples, channels);
    transport.setSource (readAhead.get(), 0, nullptr, rate, channels);

    resetPlan.store (true);
    return true;
}

void Player::unload()
{
    transport.stop();
    if (! closeReadAhead())
        startReadAheadThread();
    setPlan (nullptr);
    resetPlan.store (true);
}

void Player::play()
{
    if (readerSource == nullptr)
        return;

    if (transport.hasStreamFinished())
        transport.setPosition (0.0);

    transport.start();
}

void Player::stop()
{
    transport.stop();
}

void Player::setPlan (std::shared_ptr<const evenset::Plan> plan)
{
    const uint32_t now = millisecondCounter();

    for (auto& entry : plans)
    {
        if (entry.current)
        {
            entry.current = false;
            entry.retiredAtMs = now;
        }
    }

    publishedPlan.exchange (plan.get());

    if (plan != nullptr)
        plans.push_back ({ std::move (plan), true, now });
}

Player::Levels Player::getLevels()
{
    Levels levels;
    levels.peakLeftDb = evenset::gainToDb (peaks[0].exchange (0.0f));
    levels.peakRightDb = evenset::gainToDb (peaks[1].exchange (0.0f));
    levels.momentaryLufs = meter.momentary.load();
    levels.shortTermLufs = meter.shortTerm.load();
    return levels;
}

void Player::timerCallback()
{
    const uint32_t now = millisecondCounter();
    const auto* published = publishedPlan.load();
    const auto* inUse = inUsePlan.load();
    const auto* inUsePrevious = inUsePreviousPlan.load();

    plans.erase (std::remove_if (plans.begin(), plans.end(),
                                 [&] (const RetiredPlan& entry)
                                 {
                                     const auto* p = entry.plan.get();
                                     return ! entry.current
                                         && p != published && p != inUse && p != inUsePrevious
                                         && (uint32_t) (now - entry.retiredAtMs) > retirementGraceMs;
                                 }),
                 plans.end());
}

void Player::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    deviceSampleRate = sampleRate;
    meter.prepare (sampleRate);
    transport.prepareToPlay (samplesPerBlockExpected, sampleRate);
}

void Player::releaseResources()
{
    transport.releaseResources();
}

void Player::getNextAudioBlock (const juce::AudioSourceChannelInfo& block)
{
    if (deviceStop.load() == asked)
        takeDeviceStop();

    // The file time of the block's first sample, before the transport moves on.
    const double secs = transport.getCurrentPosition();
    transport.getNextAudioBlock (block);

    auto& buffer = *block.buffer;
    const int numChannels = buffer.getNumChannels();
    const int start = block.startSample;
    const int n = block.numSamples;

    buffer.setNotClear();
    evenset::sanitiseSamples (buffer.getArrayOfWritePointers(), numChannels, start, n);

    const bool isMono = mono.load();
    if (isMono && numChannels > 1 && n > 0)
        buffer.copyFrom (1, start, buffer, 0, start, n);

    const auto* published = publishedPlan.load();
    if (resetPlan.exchange (false))
    {
        fadingFromPlan = nullptr;
        crossfade = 1.0f;
        currentPlan = published;
    }
    else if (published != currentPlan)
    {
        if (crossfade >= 1.0f)
        {
            fadingFromPlan = currentPlan;
            crossfade = 0.0f;
        }
        currentPlan = published;
    }

    inUsePreviousPlan.exchange (crossfade < 1.0f ? fadingFromPlan : nullptr);
    inUsePlan.exchange (currentPlan);

    applyGain (block, secs, leveled.load() ? 1.0f : 0.0f);

    if (crossfade >= 1.0f)
        inUsePreviousPlan.exchange (nullptr);

    const int metered = std::min (numChannels, 2);
    for (int c = 0; c < metered; ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (c, start), n);
        const float v = std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
        if (v > peaks[c].load())
            peaks[c].exchange (v);
    }
    if (numChannels == 1)
        peaks[1].exchange (peaks[0].load());

    if (metered > 0)
        meter.process (buffer.getReadPointer (0, start), buffer.getReadPointer (metered - 1, start),
                       isMono ? 1 : metered, n);
    else
        meter.process (nullptr, nullptr, 0, n);
}

void Player::applyGain (const juce::AudioSourceChannelInfo& block, double secs, float target)
{
    const auto alpha = (float) (1.0 - std::exp (-1.0 / (deviceSampleRate * 0.004)));
    const auto step = (float) (1.0 / (deviceSampleRate * 0.01));
    const double fileRate = fileSampleRate.load();
    const double ratio = fileRate / deviceSampleRate;
    const double base = fileRate * secs;

    auto& buffer = *block.buffer;
    const int numChannels = buffer.getNumChannels();
    auto* const* channels = buffer.getArrayOfWritePointers();

    for (int i = 0; i < block.numSamples; ++i)
    {
        abMix = (target - abMix) * alpha + abMix;

        const double pos = i * ratio + base;
        float g = currentPlan != nullptr ? currentPlan->gainAt (pos) : 1.0f;

        if (crossfade < 1.0f)
        {
            const float m = fadingFromPlan != nullptr ? fadingFromPlan->gainAt (pos) : 1.0f;
            g = (g - m) * crossfade + m;
            crossfade = std::min (crossfade + step, 1.0f);
        }

        const float gain = (g - 1.0f) * abMix + 1.0f;
        for (int c = 0; c < numChannels; ++c)
            channels[c][block.startSample + i] *= gain;
    }
}
