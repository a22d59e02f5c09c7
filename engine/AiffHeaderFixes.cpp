#include "engine/HeaderFixes.h"

namespace evenset
{
namespace
{
constexpr int64_t walkLimit = 64 * 1024 * 1024;

// The framework reads the FORM size and the frame count as signed 32-bit numbers.
constexpr int64_t largestSignedSize = 0x7FFFFFFF;

uint32_t chunkId (const char* name)
{
    return juce::ByteOrder::littleEndianInt (name);
}
} // namespace

bool findAiffFixes (const juce::File& file, HeaderFixes& fixes, int64_t* soundDataBytes)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;

    const int64_t fileSize = file.getSize();

    if ((uint32_t) in.readInt() != chunkId ("FORM"))
        return false;
    const auto formSize = (uint32_t) in.readIntBigEndian();
    const auto kind = (uint32_t) in.readInt();
    if (kind != chunkId ("AIFF") && kind != chunkId ("AIFC"))
        return false;

    bool hasComm = false;
    int64_t commBody = -1;
    uint32_t frames = 0;
    int64_t bytesPerFrame = 0;

    for (int64_t position = 12;;)
    {
        if (position + 8 > fileSize || position >= walkLimit)
            return false;

        in.setPosition (position);
        const auto id = (uint32_t) in.readInt();
        const auto size = (uint32_t) in.readIntBigEndian();
        const int64_t remaining = fileSize - position - 8;

        if (id == chunkId ("COMM"))
        {
            if (size < 18 || size > remaining)
                return false;
            hasComm = true;
            commBody = position + 8;
            const auto channels = (uint16_t) in.readShortBigEndian();
            frames = (uint32_t) in.readIntBigEndian();
            const auto bits = (uint16_t) in.readShortBigEndian();
            bytesPerFrame = (int64_t) channels * bits / 8;
        }
        else if (id == chunkId ("SSND"))
        {
            if (! hasComm || remaining < 8)
                return false;

            const auto soundOffset = (uint32_t) in.readIntBigEndian();
            const int64_t framesHeld = bytesPerFrame > 0 ? (remaining - soundOffset - 8) / bytesPerFrame : 0;
            auto framesKept = (int64_t) frames;

            if (size > remaining)
            {
                addFixBigEndian32 (fixes, position + 4, (uint64_t) remaining);
                if (framesHeld < frames)
                {
                    framesKept = juce::jmax ((int64_t) 0, framesHeld);
                    addFixBigEndian32 (fixes, commBody + 2, (uint64_t) framesKept);
                }
            }

            if (formSize + (int64_t) 8 != fileSize && formSize + (int64_t) 9 != fileSize)
                addFixBigEndian32 (fixes, 4, (uint64_t) (fileSize - 8));

            // Above 2 GiB the framework can't read the sizes, right or repaired: give
            // it the largest FORM size it reads, an SSND chunk that reaches past that
            // (so its chunk walk ends there rather than stepping through the sound),
            // and the real sound data size beside them.
            if (fileSize - 8 > largestSignedSize)
            {
                addFixBigEndian32 (fixes, 4, (uint64_t) largestSignedSize);
                addFixBigEndian32 (fixes, position + 4, (uint64_t) juce::jmin (remaining, (int64_t) 0xFFFFFFFE));
                if (soundDataBytes != nullptr)
                    *soundDataBytes = juce::jmin (framesKept, juce::jmax ((int64_t) 0, framesHeld)) * bytesPerFrame;
            }
            return true;
        }
        else if (size > remaining)
        {
            return false;
        }

        position += 8 + (int64_t) size + (size & 1);
    }
}
} // namespace evenset
