#include "engine/ReadAheadSource.h"

#include <algorithm>

namespace
{
// As the framework's read-ahead: at most this much is read in one time slice, and
// nothing while the ring lacks less than the smaller figure.
constexpr int largestRead = 2048;
constexpr int smallestRead = 512;
constexpr int ringMargin = 4;

int ringIndex (juce::int64 position, int ringSize)
{
    const auto index = position % ringSize;
    return (int) (index < 0 ? index + ringSize : index);
}
} // namespace

ReadAheadSource::ReadAheadSource (juce::PositionableAudioSource& sourceToRead, juce::TimeSliceThread& readAheadThread,
                                  int ringSamples, int numChannels)
    : source (sourceToRead),
      thread (readAheadThread),
      ring (numChannels, std::max (ringSamples, 2 * largestRead)),
      ringSize (ring.getNumSamples())
{
    ring.clear();
    thread.addTimeSliceClient (this);
}

ReadAheadSource::~ReadAheadSource() = default;

bool ReadAheadSource::detach (int timeoutMs)
{
    detaching = true;
    thread.moveToFrontOfQueue (this);

    if (! detached.wait (timeoutMs))
        return false;

    // It has left its last time slice; the thread takes it off its list as that ends.
    thread.removeTimeSliceClient (this);
    return true;
}

bool ReadAheadSource::waitUntilAhead (int numSamples, int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        if (requestedSeek.load() == noSeek && validEnd.load() - position.load() >= numSamples)
            return true;

        const auto now = juce::Time::getMillisecondCounter();
        if (now >= end)
            return false;
        filled.wait ((int) std::min<juce::uint32> (end - now, 50));
    }
}

void ReadAheadSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& block)
{
    auto& buffer = *block.buffer;
    const int n = block.numSamples;
    int copied = 0;

    audioInRing = true;

    if (ringUsable.load() && requestedSeek.load() == noSeek)
    {
        const auto from = position.load();
        copied = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, validEnd.load() - from);

        if (copied > 0)
        {
            const int index = ringIndex (from, ringSize);
            const int first = std::min (copied, ringSize - index);
            for (int c = std::min (ring.getNumChannels(), buffer.getNumChannels()); --c >= 0;)
            {
                buffer.copyFrom (c, block.startSample, ring, c, index, first);
                if (first < copied)
                    buffer.copyFrom (c, block.startSample + first, ring, c, 0, copied - first);
            }
        }

        // Time goes on where the reading has fallen behind: the missing part is silent.
        position = from + n;
    }

    audioInRing = false;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const int from = c < ring.getNumChannels() ? copied : 0;
        if (from < n)
            buffer.clear (c, block.startSample + from, n - from);
    }
}

void ReadAheadSource::setNextReadPosition (juce::int64 newPosition)
{
    requestedSeek = newPosition;
    thread.moveToFrontOfQueue (this);
}

juce::int64 ReadAheadSource::getNextReadPosition() const
{
    const auto asked = requestedSeek.load();
    return asked != noSeek ? asked : position.load();
}

juce::int64 ReadAheadSource::getTotalLength() const
{
    return source.getTotalLength();
}

int ReadAheadSource::useTimeSlice()
{
    if (detaching.load())
    {
        // Nothing of this object is touched from here on.
        detached.signal();
        return -1;
    }

    const bool sought = takeSeek();
    const bool read = readAhead();
    return sought || read ? 1 : 100;
}

bool ReadAheadSource::takeSeek()
{
    auto asked = requestedSeek.load();
    if (asked == noSeek)
        return false;

    // The audio thread is kept out of the ring, and waited for if it is in it (it
    // copies a block and leaves; it never waits there).
    ringUsable = false;
    while (audioInRing.load())
        juce::Thread::yield();

    // What the ring holds from the new position on is kept.
    const auto end = validEnd.load();
    if (asked < validStart || asked > end)
        validEnd = asked;
    validStart = asked;
    position = asked;

    // A later seek asked for meanwhile is taken at the next time slice.
    requestedSeek.compare_exchange_strong (asked, noSeek);
    ringUsable = true;
    filled.signal();
    return true;
}

bool ReadAheadSource::readAhead()
{
    // The audio thread reads from here on, and only below validEnd; everything below
    // this position may be written over.
    const auto from = position.load();
    auto end = validEnd.load();

    if (from < validStart || from >= end)
    {
        // The audio thread has gone past what is buffered.
        end = from;
        validEnd = from;
    }
    validStart = from;

    const auto wanted = from + ringSize - ringMargin;
    if (wanted - end <= smallestRead && end > from)
        return false;

    const auto readEnd = std::min (wanted, end + largestRead);
    const int length = (int) (readEnd - end);
    const int index = ringIndex (end, ringSize);
    const int first = std::min (length, ringSize - index);

    readSection (end, first, index);
    if (first < length)
        readSection (end + first, length - first, 0);

    validEnd = readEnd;
    filled.signal();
    return true;
}

void ReadAheadSource::readSection (juce::int64 start, int length, int ringIndexToFill)
{
    if (source.getNextReadPosition() != start)
        source.setNextReadPosition (start);

    source.getNextAudioBlock (juce::AudioSourceChannelInfo (&ring, ringIndexToFill, length));
}
