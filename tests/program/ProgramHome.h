#pragma once

// A home of the program's own for one test: HOME, the settings folder and the runtime
// folder (where the one-instance socket lives, closed to other users) inside a
// temporary folder, named in the environment while the object lives. Its .asoundrc
// sends the sound to a null ALSA output.

#include "support/AudioFixtures.h"
#include "support/ScopedEnvironment.h"

namespace evenset::program
{
class ProgramHome : public evenset::fixtures::TempFolder
{
public:
    ProgramHome();

    // The program's settings file under this home.
    juce::File settingsFile() const { return config.getChildFile ("Corvatine/Evenset.settings"); }

    // A value of the settings file as the program last wrote it; empty while the file or
    // the key is missing.
    juce::String storedSetting (const juce::String& key) const;

    const juce::File config { folder().getChildFile ("config") };
    const juce::File runtime { folder().getChildFile ("runtime") };

private:
    evenset::fixtures::ScopedEnvironment homeVariable { "HOME", folder().getFullPathName() };
    evenset::fixtures::ScopedEnvironment configVariable { "XDG_CONFIG_HOME", config.getFullPathName() };
    evenset::fixtures::ScopedEnvironment runtimeVariable { "XDG_RUNTIME_DIR", runtime.getFullPathName() };
};
} // namespace evenset::program
