#include "engine/CheckedOutputStream.h"

namespace evenset
{
CheckedOutputStream::CheckedOutputStream (std::unique_ptr<juce::FileOutputStream> file, bool& failedFlag)
    : stream (std::move (file)), failed (failedFlag)
{
}

CheckedOutputStream::~CheckedOutputStream()
{
    // Closing writes out the buffer without forcing the file to disk, like the plain
    // file stream; what the disk did not take shows in the file's size afterwards.
    const auto file = stream->getFile();
    check (true);
    stream.reset();
    if (file.getSize() < end)
        failed = true;
}

bool CheckedOutputStream::check (bool ok)
{
    if (! ok || stream->getStatus().failed())
        failed = true;
    return ok;
}

void CheckedOutputStream::flush()
{
    stream->flush();
    check (stream->getFile().getSize() >= end);
}

bool CheckedOutputStream::setPosition (juce::int64 newPosition)
{
    return check (stream->setPosition (newPosition));
}

juce::int64 CheckedOutputStream::getPosition()
{
    return stream->getPosition();
}

bool CheckedOutputStream::write (const void* data, size_t numBytes)
{
    const bool ok = stream->write (data, numBytes);
    end = juce::jmax (end, stream->getPosition());
    return check (ok);
}
} // namespace evenset
