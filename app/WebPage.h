#pragma once

#include <juce_core/juce_core.h>

namespace evenset
{
// Whether the text is an address that may be handed to the system's browser launcher:
// "https://" followed by a host and only the printable ASCII characters that addresses
// use, none that the launcher's shell command would interpret ($, `, ", \, spaces and
// control characters). Addresses that come from the network pass through this first.
bool isSafeWebAddress (const juce::String& address);

// Opens a safe web address in the default browser (xdg-open on Linux, through
// juce::URL::launchInDefaultBrowser). Returns false, and opens nothing, for an
// address that isn't safe or when no launcher could be started; nothing else happens
// when no browser is installed.
bool openWebPage (const juce::String& address);
} // namespace evenset
