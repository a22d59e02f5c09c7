/*
 * Returns the running program's file by following the link to the process's executable.
 */
#include "engine/ProgramFile.h"

namespace evenset
{
juce::File programFile()
{
    return juce::File ("/proc/self/exe").getLinkedTarget();
}
} // namespace evenset
