/*
 * Saves a variable's value and unsets it; the value constructor then sets it anew. The destructor
 * puts back the saved value, or unsets the variable if there was none.
 */
#include "support/ScopedEnvironment.h"

#include <cstdlib>

namespace evenset::fixtures
{
ScopedEnvironment::ScopedEnvironment (const char* variable) : name (variable)
{
    // Copied, since getenv's pointer may not survive a later setenv or unsetenv.
    if (const char* old = std::getenv (name))
        saved = std::make_unique<juce::String> (juce::CharPointer_UTF8 (old));
    ::unsetenv (name);
}

ScopedEnvironment::ScopedEnvironment (const char* variable, const juce::String& value) : ScopedEnvironment (variable)
{
    ::setenv (name, value.toRawUTF8(), 1);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (saved != nullptr)
        ::setenv (name, saved->toRawUTF8(), 1);
    else
        ::unsetenv (name);
}
} // namespace evenset::fixtures
