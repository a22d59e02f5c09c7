#pragma once

// Environment variables set for the length of a test: the settings folder, the socket
// folder, the display and the locale are all read from the environment.

#include <juce_core/juce_core.h>

#include <memory>

namespace evenset::fixtures
{
// Sets (or, with no value, unsets) an environment variable and restores the previous
// state when it goes.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* name, const juce::String& value);
    explicit ScopedEnvironment (const char* name);
    ~ScopedEnvironment();

private:
    const char* name;
    std::unique_ptr<juce::String> saved;
    JUCE_DECLARE_NON_COPYABLE (ScopedEnvironment)
};
} // namespace evenset::fixtures
