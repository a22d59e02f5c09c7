/*
 * Gives a FileState made of the file's full path, size and last modification time.
 */
#include "engine/CountedLengths.h"

namespace evenset
{
FileState FileState::of (const juce::File& file)
{
    return { file.getFullPathName(), file.getSize(), file.getLastModificationTime() };
}
} // namespace evenset
