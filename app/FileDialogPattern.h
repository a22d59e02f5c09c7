#pragma once

#include <juce_core/juce_core.h>

namespace evenset
{
// The pattern a file dialog is given for a pattern of wildcards, dots and letters such as
// "*.wav;*.mp3". The platform's dialogs on Linux (zenity, kdialog) match it as written,
// letter case included, so for them each letter stands for both of its cases
// ("*.[wW][aA][vV];*.[mM][pP]3") and UPPER.WAV is listed beside Night Set.wav; the
// framework's own dialog already ignores case but knows no [...] sets, and gets the
// pattern as it is.
juce::String dialogPattern (const juce::String& pattern, bool platformDialog);
} // namespace evenset
