#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <limits>

// Reads a positionable source ahead of the audio thread, on a time-slice thread, into a
// ring of samples, as juce::BufferingAudioSource does, but without ever making the audio
// thread wait for that thread: a read of a file that does not answer (a network share
// gone away) holds the read-ahead thread alone, and the audio thread meanwhile plays
// what is buffered, then silence, as when the reading falls behind.
//
// The audio thread reads the ring from its position up to where the read-ahead has
// filled it, and moves its position on; the read-ahead thread writes only ahead of that
// position, less than one ring's length ahead, so the two never touch the same samples.
// A new position (a seek) is asked for on the message thread and taken by the read-ahead
// thread while the audio thread is outside the ring; until then the audio thread plays
// silence and stays where it is. No lock is taken on the audio thread and nothing is
// allocated there.
//
// The source is read on the read-ahead thread only, from construction until detach()
// has succeeded. One that does not come back from a read within the wait is let go of:
// this object and the source must then stay allocated (the read-ahead thread still
// writes into the ring and reads the source when its read ends) and that thread serves
// nothing else.
class ReadAheadSource : public juce::PositionableAudioSource,
                        private juce::TimeSliceClient
{
public:
    // Reads numChannels channels of the source, up to ringSamples samples ahead of the
    // audio thread's position, starting at position 0.
    ReadAheadSource (juce::PositionableAudioSource& source, juce::TimeSliceThread& thread, int ringSamples,
                     int numChannels);

    // Only once detach() has succeeded.
    ~ReadAheadSource() override;

    // Stops the read-ahead thread's calls: true once it has left this object for good,
    // within timeoutMs; false when it is still in a read of the source.
    bool detach (int timeoutMs);

    // Waits until the ring holds the next numSamples samples from the position, with no
    // seek waiting to be taken (true), or until timeoutMs have passed (false).
    bool waitUntilAhead (int numSamples, int timeoutMs) const;

    // juce::AudioSource: the ring is made at construction and the source is read on the
    // read-ahead thread only, so neither touches either.
    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& block) override;

    // juce::PositionableAudioSource. A position asked for and not yet taken is the one
    // reported.
    void setNextReadPosition (juce::int64 position) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override;
    bool isLooping() const override { return false; }

private:
    int useTimeSlice() override;
    // On the read-ahead thread: takes a seek that was asked for; true when there was one.
    bool takeSeek();
    // On the read-ahead thread: reads the next piece ahead of the position; true when it
    // read anything.
    bool readAhead();
    void readSection (juce::int64 start, int length, int ringIndex);

    static constexpr juce::int64 noSeek = std::numeric_limits<juce::int64>::min();

    juce::PositionableAudioSource& source;
    juce::TimeSliceThread& thread;
    juce::AudioBuffer<float> ring;
    const int ringSize;

    // The audio thread's next position: moved on by the audio thread, set by the
    // read-ahead thread only when it takes a seek, with the audio thread kept out.
    std::atomic<juce::int64> position { 0 };
    // Positions [validStart, validEnd) are in the ring; the read-ahead thread alone
    // writes both, and the audio thread reads validEnd.
    juce::int64 validStart = 0;
    std::atomic<juce::int64> validEnd { 0 };

    std::atomic<juce::int64> requestedSeek { noSeek };
    // The audio thread is reading the ring; the ring's positions are not being changed
    // by a seek. Each side raises its own flag, then looks at the other's.
    std::atomic<bool> audioInRing { false };
    std::atomic<bool> ringUsable { true };

    std::atomic<bool> detaching { false };
    juce::WaitableEvent detached;
    mutable juce::WaitableEvent filled;

    JUCE_DECLARE_NON_COPYABLE (ReadAheadSource)
};
