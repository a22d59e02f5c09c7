/*
 * Prepares the test home when it is built, and reads values back from the settings file by
 * matching the key against each child element's name attribute.
 */
#include "program/ProgramHome.h"

#include <sys/stat.h>

namespace evenset::program
{
ProgramHome::ProgramHome()
{
    file (".asoundrc").replaceWithText ("pcm.!default { type null }\nctl.!default { type hw card 0 }\n");
    runtime.createDirectory();
    ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
}

juce::String ProgramHome::storedSetting (const juce::String& key) const
{
    // A missing or unparsable file gives no XML, so the result is an empty string.
    if (const auto xml = juce::parseXML (settingsFile()))
        for (auto* value : xml->getChildIterator())
            if (value->getStringAttribute ("name") == key)
                return value->getStringAttribute ("val");
    return {};
}
} // namespace evenset::program
