#include "support/BareXServer.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>

#include <atomic>
#include <initializer_list>

namespace evenset::testing
{
namespace
{
// The X library, opened once and never closed: the memory Xlib keeps for windows hangs
// off its globals, which the leak checker can then still see when the framework has let
// go of the library.
void* xLibrary()
{
    static void* const library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    return library;
}

XErrorHandler defaultHandler = nullptr;
std::atomic<int> ignored { 0 };

int handleError (Display* display, XErrorEvent* error)
{
    const auto code = error->error_code;

    if (code == BadWindow || code == BadDrawable || (code == BadMatch && error->request_code == X_SetInputFocus))
    {
        ++ignored;
        return 0;
    }

    return defaultHandler != nullptr ? defaultHandler (display, error) : 0;
}
} // namespace

bool createWindowManagerAtoms()
{
    using OpenDisplay = Display* (*) (const char*);
    using InternAtom = Atom (*) (Display*, const char*, Bool);

    // The connection stays open for the life of the program.
    static Display* display = nullptr;

    if (display != nullptr)
        return true;

    auto* x11 = xLibrary();

    if (x11 == nullptr)
        return false;

    auto* openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto* internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));

    if (openDisplay == nullptr || internAtom == nullptr || (display = openDisplay (nullptr)) == nullptr)
        return false;

    for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                        "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        internAtom (display, name, False);

    return true;
}

bool ignoreErrorsAboutGoneWindows()
{
    using SetErrorHandler = XErrorHandler (*) (XErrorHandler);

    auto* x11 = xLibrary();
    auto* setErrorHandler = x11 != nullptr ? reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler")) : nullptr;

    if (setErrorHandler == nullptr)
        return false;

    // Setting no handler gives back Xlib's default one, the handler this one passes the
    // other errors to.
    setErrorHandler (nullptr);
    defaultHandler = setErrorHandler (handleError);
    return true;
}

int ignoredXErrors()
{
    return ignored.load();
}
} // namespace evenset::testing
