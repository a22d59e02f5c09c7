#include "support/BareXServer.h"

#include <dlfcn.h>
#include <initializer_list>

namespace evenset::testing
{
bool createWindowManagerAtoms()
{
    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);

    // The connection stays open for the life of the program. So does the library, never
    // closed: the memory Xlib keeps for windows hangs off its globals, which the leak
    // checker can then still see when the framework has let go of the library.
    static void* display = nullptr;

    if (display != nullptr)
        return true;

    auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);

    if (x11 == nullptr)
        return false;

    auto* openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto* internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));

    if (openDisplay == nullptr || internAtom == nullptr || (display = openDisplay (nullptr)) == nullptr)
        return false;

    for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                        "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        internAtom (display, name, 0);

    return true;
}
} // namespace evenset::testing
