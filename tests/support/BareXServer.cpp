#include "support/BareXServer.h"

#include <juce_core/juce_core.h>

namespace evenset::testing
{
bool createWindowManagerAtoms()
{
    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);

    // Kept for the life of the program: the library and the connection.
    static juce::DynamicLibrary x11;
    static void* display = nullptr;

    if (display != nullptr)
        return true;

    if (x11.getNativeHandle() == nullptr && ! x11.open ("libX11.so.6"))
        return false;

    auto* openDisplay = reinterpret_cast<OpenDisplay> (x11.getFunction ("XOpenDisplay"));
    auto* internAtom = reinterpret_cast<InternAtom> (x11.getFunction ("XInternAtom"));

    if (openDisplay == nullptr || internAtom == nullptr || (display = openDisplay (nullptr)) == nullptr)
        return false;

    for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                        "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        internAtom (display, name, 0);

    return true;
}
} // namespace evenset::testing
