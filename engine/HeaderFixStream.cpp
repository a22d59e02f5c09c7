/*
 * A juce::InputStream that hands every call on to the file stream it owns, and after each read
 * lays over the bytes just read the patches whose offsets fall among them. Length, position and
 * seeking come straight from the file.
 */
#include "engine/HeaderFixStream.h"

namespace evenset
{
void overlayFixes (const HeaderFixes& fixes, int64_t start, void* bytes, int count)
{
    // Returns at once when nothing was read, when there are no patches, or when every patch lies
    // before start; the map's last key is its largest.
    if (count <= 0 || fixes.empty() || fixes.rbegin()->first < start)
        return;
    auto* b = static_cast<uint8_t*> (bytes);
    // The map is ordered, so the two lower_bound calls bracket exactly the offsets in range: start
    // 40 and count 8 cover 40..47.
    const auto end = fixes.lower_bound (start + count);
    for (auto it = fixes.lower_bound (start); it != end; ++it)
        b[it->first - start] = it->second;
}
} // namespace evenset

HeaderFixStream::HeaderFixStream (std::unique_ptr<juce::FileInputStream> fileStream, evenset::HeaderFixes patches)
    : file (std::move (fileStream)), fixes (std::move (patches))
{
}

HeaderFixStream::~HeaderFixStream() = default;

juce::int64 HeaderFixStream::getTotalLength()
{
    return file->getTotalLength();
}

bool HeaderFixStream::isExhausted()
{
    return file->isExhausted();
}

int HeaderFixStream::read (void* destBuffer, int maxBytesToRead)
{
    // The position is taken before the read, which moves it.
    const auto start = file->getPosition();
    const int count = file->read (destBuffer, maxBytesToRead);
    evenset::overlayFixes (fixes, start, destBuffer, count);
    return count;
}

juce::int64 HeaderFixStream::getPosition()
{
    return file->getPosition();
}

bool HeaderFixStream::setPosition (juce::int64 newPosition)
{
    return file->setPosition (newPosition);
}
