/*
 * Relabels a finished WAV or RF64 file's samples as integer PCM by rewriting a few bytes in place.
 * It checks the RIFF or RF64 and WAVE ids, then walks at most eight chunks to the format chunk and
 * reads its tag. PCM needs no change. Float gets its 2-byte tag set to 1. An extensible header
 * gets the first 4 bytes of its sub-format set to 1 when they read 3.
 */
#include "engine/WavSampleFormat.h"

#include <cstdint>

namespace evenset
{
namespace
{
constexpr uint16_t pcmTag = 1, floatTag = 3, extensibleTag = 0xfffe;
constexpr int64_t subFormatOffset = 24; // in an extensible format chunk: the GUID's first 4 bytes
constexpr int chunksToSearch = 8;       // the writer puts the format chunk second or third
const uint8_t pcmLittleEndian[] = { 1, 0, 0, 0 };

// Moves to position before writing, so only count bytes change. It flushes before checking the
// status, so a failed write shows up in the result.
bool overwrite (const juce::File& file, int64_t position, const uint8_t* bytes, size_t count)
{
    juce::FileOutputStream out (file);
    return out.openedOk() && out.setPosition (position) && out.write (bytes, count) && (out.flush(), out.getStatus().wasOk());
}
} // namespace

bool markWavSamplesAsIntegers (const juce::File& wav)
{
    juce::FileInputStream in (wav);
    if (! in.openedOk())
        return false;

    char riff[4], wave[4];
    in.read (riff, 4);
    in.readInt();
    in.read (wave, 4);
    const juce::String kind (riff, 4);
    if ((kind != "RIFF" && kind != "RF64") || juce::String (wave, 4) != "WAVE")
        return false;

    for (int chunk = 0; chunk < chunksToSearch && ! in.isExhausted(); ++chunk)
    {
        char id[4];
        if (in.read (id, 4) != 4)
            return false;
        // Read as unsigned, so chunk sizes of 2 GiB or more don't become negative.
        const auto size = (int64_t) (uint32_t) in.readInt();
        const auto data = in.getPosition();

        if (juce::String (id, 4) == "fmt ")
        {
            const auto tag = (uint16_t) in.readShort();
            if (tag == pcmTag)
                return true;
            if (tag == floatTag)
                return overwrite (wav, data, pcmLittleEndian, 2);
            if (tag == extensibleTag && size >= subFormatOffset + 4 && in.setPosition (data + subFormatOffset))
            {
                const auto subFormat = (uint32_t) in.readInt();
                return subFormat == pcmTag || (subFormat == floatTag && overwrite (wav, data + subFormatOffset, pcmLittleEndian, 4));
            }
            return false;
        }

        if (! in.setPosition (data + size + (size & 1)))
            return false;
    }
    return false;
}
} // namespace evenset
