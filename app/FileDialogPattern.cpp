/*
 * Rewrites a wildcard pattern for the platform's dialogs, which match letter case as written,
 * turning each letter into a set of its two cases; the framework's own dialog gets the pattern
 * unchanged.
 */
#include "app/FileDialogPattern.h"

namespace evenset
{
juce::String dialogPattern (const juce::String& pattern, bool platformDialog)
{
    if (! platformDialog)
        return pattern;

    juce::String anyCase;
    for (auto p = pattern.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        const auto lower = juce::CharacterFunctions::toLowerCase (c);
        const auto upper = juce::CharacterFunctions::toUpperCase (c);

        // Characters with no case, such as '*', '.', ';' and digits, pass as they are, while 'w'
        // becomes "[wW]".
        if (lower == upper)
            anyCase += juce::String::charToString (c);
        else
            anyCase += "[" + juce::String::charToString (lower) + juce::String::charToString (upper) + "]";
    }
    return anyCase;
}
} // namespace evenset
