#pragma once

#include "engine/Analysis.h"
#include "engine/LoudnessMeter.h"
#include "engine/Plan.h"
#include "engine/ReadAheadSource.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace evenset
{
// 20 log10 (gain) with a floor of -120 dB; -120 for a gain of 0 or less.
float gainToDb (float gain);
} // namespace evenset

// Plays the measured part of the loaded recording on the default output and applies
// the current ride plan in real time. Plans are handed from the message thread to the
// audio thread through atomic pointers; the message thread alone owns them and frees a
// replaced one only after a grace period, once the audio thread can no longer touch it.
// The audio callback allocates nothing and takes no lock of its own.
//
// A device whose thread is held in a write the device never takes (a stalled output) is
// not closed when the Player goes: the framework would close it and free its buffers
// under that thread. The device manager is then left open and allocated, and the process
// is to end without taking the framework apart (anyThreadLetGo).
//
// The file is read ahead on a thread of its own (ReadAheadSource); the audio thread never
// waits for it. A read-ahead thread held in a read of a file that does not answer (a
// network share gone away) is let go of when the file is unloaded or the Player goes:
// it keeps its reader and ring, allocated, and a new thread reads the next file. Loading
// opens the file on a thread of its own too, and waits for it a bounded time: an open
// held by such a share is let go of, and the load fails.
class Player : public juce::AudioSource,
               private juce::Timer
{
public:
    // A plan the Player has been handed and still keeps alive.
    struct RetiredPlan
    {
        std::shared_ptr<const evenset::Plan> plan;
        bool current = false;      // the plan most recently handed to setPlan
        uint32_t retiredAtMs = 0;  // millisecond counter when added or when it stopped being current
    };

    // Output levels for the meter: peaks since the previous read and the loudness readings.
    struct Levels
    {
        float peakLeftDb = -120.0f;
        float peakRightDb = -120.0f;
        float momentaryLufs = -120.0f;
        float shortTermLufs = -120.0f;
    };

    // With audioEnabled false no device is opened; everything but the sound still works.
    explicit Player (bool audioEnabled);
    ~Player() override;

    // Loads the measured part of the record's file; false (and empty) when it can't be
    // opened, does not answer within a bounded time, or is no longer the file that was
    // measured (Analysis::fileHasChanged, looked at once it is open).
    bool load (const evenset::Analysis& analysis);

    // Whether the last load failed because the file is no longer the one measured.
    bool lastLoadFoundFileChanged() const { return loadFoundFileChanged; }
    void unload();
    void play();
    void stop();

    // Makes the plan the one to be heard (an empty plan plays the original).
    void setPlan (std::shared_ptr<const evenset::Plan> plan);

    // Peaks since the previous call (each read resets them) and the meter's readings.
    Levels getLevels();

    // juce::AudioSource
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& block) override;

    // Multiplies the block by the plan gain at its file positions, gliding between the
    // original (target 0) and the leveled sound (target 1), and crossfading plans.
    void applyGain (const juce::AudioSourceChannelInfo& block, double secs, float target);

    // Drops the Player's reference to every retired plan that is neither published nor
    // in use by the audio thread and was retired more than a second ago.
    void timerCallback() override;

    // Whether a Player of this process let go of a thread that did not stop in time (its
    // device's, held in a write, or its read-ahead, held in a read): that thread may
    // still run, and the process must not take apart what it uses (the framework, the
    // static objects) on its way out.
    static bool anyThreadLetGo();

    // The millisecond counter that dates retired plans, read on the message thread only;
    // a test sets a clock of its own to drive the grace period by hand.
    std::function<uint32_t()> millisecondCounter { [] { return juce::Time::getMillisecondCounter(); } };

    // The members stay in construction order; three are used from outside directly:
    // the device manager (the audio-output dialog), the transport (position, seeking,
    // playing, end of stream) and leveled (the A/B switch).
private:
    const bool audioEnabled;
    // Owned here, and released instead of deleted when its device's thread does not stop.
    std::unique_ptr<juce::AudioDeviceManager> ownedDeviceManager { std::make_unique<juce::AudioDeviceManager>() };

public:
    juce::AudioDeviceManager& deviceManager { *ownedDeviceManager };

private:
    juce::AudioSourcePlayer sourcePlayer;
    // Owned here, and released instead of deleted when it is held in a read.
    std::unique_ptr<juce::TimeSliceThread> readAheadThread;
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    std::unique_ptr<ReadAheadSource> readAhead;
    bool loadFoundFileChanged = false;

public:
    juce::AudioTransportSource transport;

private:
    std::atomic<const evenset::Plan*> publishedPlan { nullptr };
    std::vector<RetiredPlan> plans;
    std::atomic<const evenset::Plan*> inUsePlan { nullptr };
    std::atomic<const evenset::Plan*> inUsePreviousPlan { nullptr };
    const evenset::Plan* currentPlan = nullptr;
    const evenset::Plan* fadingFromPlan = nullptr;
    float crossfade = 1.0f;
    std::atomic<bool> resetPlan { true };
    evenset::LoudnessMeter meter;
    std::atomic<float> peaks[2] { { 0.0f }, { 0.0f } };

public:
    std::atomic<bool> leveled { true }; // true: the leveled sound is heard, false: the original

private:
    std::atomic<bool> mono { false };
    float abMix = 1.0f;
    double deviceSampleRate = 44100.0;
    std::atomic<double> fileSampleRate { 44100.0 };

    // Stopping the device's thread before the device is closed: the message thread asks,
    // the audio thread takes the request at its next block (it tells its own thread to
    // end, which then ends without writing again) and signals stopTaken.
    enum DeviceStop { notAsked, asked, taken, givenUp };
    std::atomic<int> deviceStop { notAsked };
    std::atomic<juce::Thread*> stoppingDeviceThread { nullptr };
    juce::WaitableEvent stopTaken;

    // True once the device's thread has ended (or the device has no thread of the
    // framework's own to wait for), within deviceStopTimeoutMs; false when it did not.
    bool stopDeviceThread();
    // On the audio thread, at the start of a block, when a stop is asked.
    void takeDeviceStop();

    void startReadAheadThread();
    // Takes the loaded file from the transport and closes it: true once its read-ahead
    // has stopped; false when that was held in a read and let go of, with its thread.
    bool closeReadAhead();

    JUCE_DECLARE_NON_COPYABLE (Player)
};
