#pragma once

// An audio output that has stopped taking samples, as a sound server or a card that
// hangs: the default ALSA output of a home writes into a FIFO that is held open for
// reading here and never read. Once the pipe is full, the program's audio thread is held
// in write() for as long as this object lives.

#include <juce_core/juce_core.h>

#include <string>

namespace evenset::fixtures
{
class StalledAudioOutput
{
public:
    // Makes the FIFO in the folder and writes the folder's .asoundrc (the folder is the
    // HOME of the program that plays into it).
    explicit StalledAudioOutput (const juce::File& home);
    ~StalledAudioOutput();

    // Whether the FIFO was made and is held open.
    bool isReady() const { return reader >= 0; }

    // Waits until the pipe holds so much that the next write of the output cannot go in:
    // the thread writing to it is then held in write(). True once it does.
    bool waitUntilFull (int timeoutMs) const;

private:
    std::string path;
    int reader = -1;

    JUCE_DECLARE_NON_COPYABLE (StalledAudioOutput)
};
} // namespace evenset::fixtures
