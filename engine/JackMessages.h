#pragma once

namespace evenset
{
// Keeps the JACK client library quiet. Scanning for audio devices asks JACK for its
// server, and with no server running (the usual case on a desktop) the library prints
// several lines to standard error at every start; the device list already says what
// is there. Does nothing when the library is not installed.
void silenceJackMessages();
} // namespace evenset
