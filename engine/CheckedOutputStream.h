#pragma once

#include <juce_core/juce_core.h>
#include <vector>

namespace evenset
{
// An output stream onto an open file that records in a caller's flag every write, seek
// or flush that failed, including a write the disk took only in part and those that
// happen while an audio writer completes the file and deletes its stream. Writes go
// through a 32768-byte buffer, as the framework's file streams do.
class CheckedOutputStream : public juce::OutputStream
{
public:
    // Writes to the descriptor fd, which stays open and the caller's; failedFlag has to
    // outlive the stream.
    CheckedOutputStream (int fd, bool& failedFlag);

    // Writes out what is buffered, without forcing it to disk.
    ~CheckedOutputStream() override;

    // Writes out what is buffered and forces the file to disk.
    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override;
    bool write (const void* data, size_t numBytes) override;

private:
    bool check (bool ok);
    bool writeBuffered();
    bool writeAll (const char* data, size_t numBytes);

    const int fd;
    bool& failed;
    std::vector<char> buffer;
    size_t buffered = 0;
    juce::int64 position = 0; // where the buffered bytes go in the file
};
} // namespace evenset
