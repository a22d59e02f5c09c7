#include "engine/CheckedOutputStream.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace evenset
{
CheckedOutputStream::CheckedOutputStream (int descriptor, bool& failedFlag)
    : fd (descriptor), failed (failedFlag), buffer (32768)
{
}

CheckedOutputStream::~CheckedOutputStream()
{
    check (writeBuffered());
}

bool CheckedOutputStream::check (bool ok)
{
    if (! ok)
        failed = true;
    return ok;
}

bool CheckedOutputStream::writeAll (const char* data, size_t numBytes)
{
    // The disk may take part of a write; the rest is offered again until it refuses.
    while (numBytes > 0)
    {
        const auto written = ::write (fd, data, numBytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        numBytes -= (size_t) written;
        position += written;
    }
    return true;
}

bool CheckedOutputStream::writeBuffered()
{
    const auto count = buffered;
    buffered = 0;
    return writeAll (buffer.data(), count);
}

void CheckedOutputStream::flush()
{
    check (writeBuffered() && ::fsync (fd) == 0);
}

bool CheckedOutputStream::setPosition (juce::int64 newPosition)
{
    if (! check (writeBuffered()))
        return false;
    if (! check (::lseek (fd, (off_t) newPosition, SEEK_SET) == (off_t) newPosition))
        return false;
    position = newPosition;
    return true;
}

juce::int64 CheckedOutputStream::getPosition()
{
    return position + (juce::int64) buffered;
}

bool CheckedOutputStream::write (const void* data, size_t numBytes)
{
    if (buffered + numBytes <= buffer.size())
    {
        std::memcpy (buffer.data() + buffered, data, numBytes);
        buffered += numBytes;
        return true;
    }

    // What does not fit goes out with the buffer's bytes before it: a block larger than
    // the buffer is written straight from where it is.
    if (! check (writeBuffered()))
        return false;
    if (numBytes < buffer.size())
    {
        std::memcpy (buffer.data(), data, numBytes);
        buffered = numBytes;
        return true;
    }
    return check (writeAll (static_cast<const char*> (data), numBytes));
}
} // namespace evenset
