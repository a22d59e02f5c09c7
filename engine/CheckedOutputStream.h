#pragma once

#include <juce_core/juce_core.h>
#include <memory>

namespace evenset
{
// A file output stream that records in a caller's flag every write, seek or flush
// that failed, including a write the disk took only in part (which the file stream
// itself does not report) and those that happen while an audio writer completes the
// file and deletes its stream.
class CheckedOutputStream : public juce::OutputStream
{
public:
    CheckedOutputStream (std::unique_ptr<juce::FileOutputStream> file, bool& failedFlag);
    ~CheckedOutputStream() override;

    // Writes out what is buffered (the file stream also forces it to disk), then checks
    // that the file holds every byte written.
    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override;
    bool write (const void* data, size_t numBytes) override;

private:
    bool check (bool ok);

    std::unique_ptr<juce::FileOutputStream> stream;
    bool& failed;
    juce::int64 end = 0; // one past the furthest byte written
};
} // namespace evenset
