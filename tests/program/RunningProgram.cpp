/*
 * Starts the program as a forked child and watches its main window through a private Xvfb and an
 * Xlib connection. RunningProgram reaps its child through hasExited, which waitForExit, sendSignal
 * and the destructor all call, so the status is taken from waitpid just once. ProgramWindow's Impl
 * builds its PrivateDisplay, which sets DISPLAY, before the connection is opened. The window
 * methods act on the window that waitForWindowOf stores.
 */
#include "program/RunningProgram.h"

#include "app/look/Skin.h"
#include "support/ComponentRendering.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace evenset::program
{
namespace
{
double steadySeconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

juce::File programFile()
{
    return juce::File (EVENSET_PROGRAM);
}

namespace
{
RunningProgram::ArgumentBytes utf8Arguments (const juce::StringArray& arguments)
{
    RunningProgram::ArgumentBytes bytes;
    for (const auto& a : arguments)
        bytes.arguments.push_back (a.toStdString());
    return bytes;
}
} // namespace

RunningProgram::RunningProgram (const juce::StringArray& arguments, const juce::File& output)
    : RunningProgram (utf8Arguments (arguments), output)
{
}

RunningProgram::RunningProgram (const ArgumentBytes& bytes, const juce::File& output) : outputFile (output)
{
    // Everything the child needs is made before the fork; the child only redirects its
    // output and runs the program.
    std::vector<std::string> strings { programFile().getFullPathName().toStdString() };
    strings.insert (strings.end(), bytes.arguments.begin(), bytes.arguments.end());
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    // O_CLOEXEC keeps this descriptor out of the program; the dup2 copies on 1 and 2 do not carry
    // the flag, so they stay open. A failed open leaves the child's output where the test's own
    // output goes.
    const int fd = ::open (outputFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    // Taken just before the fork, so the measured time includes creating the process.
    startSeconds = steadySeconds();
    pid = ::fork();

    // 127 is the status when execv fails, the shell's code for a command that could not run.
    if (pid == 0)
    {
        if (fd >= 0)
        {
            ::dup2 (fd, 1);
            ::dup2 (fd, 2);
        }
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }

    if (fd >= 0)
        ::close (fd);
}

RunningProgram::~RunningProgram()
{
    // A child that is still running is killed and then reaped, with up to 5 s of waiting, so it
    // does not outlive the test as a zombie.
    if (pid > 0 && ! hasExited())
    {
        ::kill (pid, SIGKILL);
        int exitStatus = 0;
        waitForExit (5000, exitStatus);
    }
}

bool RunningProgram::hasExited()
{
    if (reaped || pid <= 0)
        return true;

    int s = 0;
    // WNOHANG returns at once; the status is stored only when waitpid reports the child, after
    // which reaped stops further calls on a pid that is gone.
    if (::waitpid (pid, &s, WNOHANG) == pid)
    {
        reaped = true;
        // A normal exit gives its exit code; a signal gives 128 plus its number, so SIGKILL (9)
        // reads as 137.
        status = WIFEXITED (s) ? WEXITSTATUS (s) : 128 + WTERMSIG (s);
    }
    return reaped;
}

bool RunningProgram::waitForExit (int timeoutMs, int& exitStatus)
{
    const auto end = steadySeconds() + timeoutMs / 1000.0;

    while (! hasExited())
    {
        if (steadySeconds() > end)
            return false;
        juce::Thread::sleep (5);
    }
    exitStatus = status;
    return true;
}

void RunningProgram::sendSignal (int signal)
{
    // No signal is sent to a pid that has already been reaped, because that number may have been
    // reused.
    if (pid > 0 && ! hasExited())
        ::kill (pid, signal);
}

juce::String RunningProgram::getOutput() const
{
    return outputFile.loadFileAsString();
}

// An X server of the test's own: programs of other tests that run at the same time
// would otherwise open their windows in the same place on a shared screen, and a
// capture would show whichever window is on top.
class PrivateDisplay
{
public:
    PrivateDisplay()
    {
        if (const char* previous = std::getenv ("DISPLAY"))
            previousDisplay = previous;

        int fds[2];
        if (::pipe2 (fds, O_CLOEXEC) != 0)
            return;

        server = ::fork();
        if (server == 0)
        {
            // The server writes the number of the display it took to this descriptor.
            ::dup2 (fds[1], 3);
            const int devNull = ::open ("/dev/null", O_WRONLY);
            ::dup2 (devNull, 1);
            ::dup2 (devNull, 2);
            ::execlp ("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                      (char*) nullptr);
            ::_exit (127);
        }
        ::close (fds[1]);

        std::string number;
        char c = 0;
        // Reading stops at the newline or at end of file; the parent's write end is already
        // closed, so a server that dies without writing ends the read instead of blocking it.
        while (server > 0 && ::read (fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close (fds[0]);

        // An empty number, after a failed fork or a server that wrote nothing, leaves DISPLAY as
        // it was.
        if (! number.empty())
            ::setenv ("DISPLAY", (":" + number).c_str(), 1);
    }

    ~PrivateDisplay()
    {
        if (server > 0)
        {
            ::kill (server, SIGTERM);
            ::waitpid (server, nullptr, 0);
        }
        // DISPLAY goes back to the value it had before, or is removed when there was none.
        if (previousDisplay.empty())
            ::unsetenv ("DISPLAY");
        else
            ::setenv ("DISPLAY", previousDisplay.c_str(), 1);
    }

private:
    pid_t server = -1;
    std::string previousDisplay;
};

struct ProgramWindow::Impl
{
    // Declared first so that it is built, and DISPLAY is set, before the constructor opens the
    // connection, and so that it is destroyed only after the destructor has closed that
    // connection.
    PrivateDisplay privateDisplay;
    Display* display = nullptr;
    Window window = 0;

    Atom atom (const char* name) const { return XInternAtom (display, name, False); }

    // Every item of a window property of 32-bit values.
    std::vector<unsigned long> cardinals (Window w, Atom property, Atom type)
    {
        std::vector<unsigned long> values;
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;

        // The length is counted in 32-bit units, up to 1 << 20 of them; items in any other format
        // are dropped.
        if (XGetWindowProperty (display, w, property, 0, 1 << 20, False, type, &actualType, &format, &count, &left, &data)
                == Success
            && data != nullptr)
        {
            if (format == 32)
                values.assign (reinterpret_cast<unsigned long*> (data), reinterpret_cast<unsigned long*> (data) + count);
            XFree (data);
        }
        return values;
    }

    // Among the windows under parent (a window manager puts each program's window inside
    // a frame of its own, one or two levels down).
    Window findWindowOf (pid_t pid, Window parentWindow, int levels)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;

        if (! XQueryTree (display, parentWindow, &root, &parent, &children, &count))
            return 0;

        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            XWindowAttributes attributes {};
            if (! XGetWindowAttributes (display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;

            const auto pids = cardinals (children[i], atom ("_NET_WM_PID"), XA_CARDINAL);
            // Only the main window, not a menu or a tooltip of the program.
            if (! pids.empty() && (pid_t) pids[0] == pid && attributes.width >= 1000 && attributes.height >= 700)
                found = children[i];
            else if (levels > 1)
                found = findWindowOf (pid, children[i], levels - 1);
        }

        if (children != nullptr)
            XFree (children);
        return found;
    }

    Window findWindowOf (pid_t pid) { return findWindowOf (pid, DefaultRootWindow (display), 3); }
};

ProgramWindow::ProgramWindow() : impl (std::make_unique<Impl>())
{
    // Windows come and go while they are looked at; the test main ignores the errors of
    // requests about windows that have just gone.
    impl->display = XOpenDisplay (nullptr);

    // A window manager makes these atoms before any program starts; the framework only
    // looks them up, and on a bare display without them its windows would accept no
    // close request. This connection keeps them (and the display) alive.
    if (impl->display != nullptr)
        for (const auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_STATE",
                                  "WM_CHANGE_STATE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
                                  "_NET_WM_ICON", "_NET_WM_NAME", "_NET_WM_PID" })
            XInternAtom (impl->display, name, False);
}

// The connection closes here, before impl, and with it the private Xvfb, is destroyed.
ProgramWindow::~ProgramWindow()
{
    if (impl->display != nullptr)
        XCloseDisplay (impl->display);
}

bool ProgramWindow::isDisplayOpen() const
{
    return impl->display != nullptr;
}

bool ProgramWindow::hasWindowOf (pid_t pid)
{
    return impl->display != nullptr && impl->findWindowOf (pid) != 0;
}

bool ProgramWindow::waitForWindowOf (pid_t pid, int timeoutMs)
{
    if (impl->display == nullptr)
        return false;

    const auto end = steadySeconds() + timeoutMs / 1000.0;
    while ((impl->window = impl->findWindowOf (pid)) == 0)
    {
        if (steadySeconds() > end)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

juce::String ProgramWindow::getTitle()
{
    // _NET_WM_NAME (UTF-8) as desktops show it, else WM_NAME.
    for (const auto* name : { "_NET_WM_NAME", "WM_NAME" })
    {
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;

        // A title stored in any format other than 8-bit is taken as empty, and the next property
        // is tried.
        if (XGetWindowProperty (impl->display, impl->window, impl->atom (name), 0, 1024, False, AnyPropertyType,
                                &actualType, &format, &count, &left, &data)
                == Success
            && data != nullptr)
        {
            const auto title = format == 8 ? juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) count)
                                           : juce::String();
            XFree (data);
            if (title.isNotEmpty())
                return title;
        }
    }
    return {};
}

juce::Rectangle<int> ProgramWindow::getBounds()
{
    XWindowAttributes attributes {};
    XGetWindowAttributes (impl->display, impl->window, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    // Translating the window's own origin to root coordinates gives its screen position, however
    // many frames it sits in.
    XTranslateCoordinates (impl->display, impl->window, DefaultRootWindow (impl->display), 0, 0, &x, &y, &child);
    return { x, y, attributes.width, attributes.height };
}

bool ProgramWindow::getSizeLimits (juce::Point<int>& minimum, juce::Point<int>& maximum)
{
    XSizeHints hints {};
    long supplied = 0;
    // False when the window has no size hints; otherwise both points are filled in, but the result
    // is true only when the minimum and the maximum were both set.
    if (! XGetWMNormalHints (impl->display, impl->window, &hints, &supplied))
        return false;

    minimum = { hints.min_width, hints.min_height };
    maximum = { hints.max_width, hints.max_height };
    return (hints.flags & PMinSize) != 0 && (hints.flags & PMaxSize) != 0;
}

juce::Point<int> ProgramWindow::getIconSize()
{
    const auto icon = impl->cardinals (impl->window, impl->atom ("_NET_WM_ICON"), XA_CARDINAL);
    // _NET_WM_ICON begins with the width and height of its first image, and the pixels follow.
    if (icon.size() < 2)
        return {};
    return { (int) icon[0], (int) icon[1] };
}

juce::Image ProgramWindow::capture()
{
    return capture (getBounds().withZeroOrigin());
}

juce::Image ProgramWindow::capture (juce::Rectangle<int> area)
{
    XImage* x = XGetImage (impl->display, impl->window, area.getX(), area.getY(), (unsigned) area.getWidth(),
                           (unsigned) area.getHeight(), AllPlanes, ZPixmap);
    if (x == nullptr)
        return {};

    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < area.getHeight(); ++y)
        for (int xx = 0; xx < area.getWidth(); ++xx)
        {
            // Pixels are read as 0xRRGGBB, as the 24-bit screen gives them: 0x336699 becomes red
            // 0x33, green 0x66 and blue 0x99.
            const auto p = XGetPixel (x, xx, y);
            pixels.setPixelColour (xx, y, juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff),
                                                        (juce::uint8) (p & 0xff)));
        }

    XDestroyImage (x);
    return image;
}

bool ProgramWindow::requestClose()
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = impl->window;
    event.xclient.message_type = impl->atom ("WM_PROTOCOLS");
    event.xclient.format = 32;
    // The message names the protocol in l[0] and a timestamp in l[1], and is sent straight to the
    // window with no event mask.
    event.xclient.data.l[0] = (long) impl->atom ("WM_DELETE_WINDOW");
    event.xclient.data.l[1] = CurrentTime;

    const bool sent = XSendEvent (impl->display, impl->window, False, NoEventMask, &event) != 0;
    XFlush (impl->display);
    return sent;
}
// The area is measured from the bottom right: in a 1180 x 780 window it starts at x 932, y 672 and
// is 214 x 44. More than 40 pixels within 40 of the text colour count as drawn.
bool showsPlanFigures (const juce::Image& window, int skin)
{
    // The before and after columns of the panel's second and third rows.
    evenset::setSkin (skin);
    const juce::Rectangle<int> figures (window.getWidth() - 376 + 16 + 112, window.getHeight() - 166 + 12 + 24 + 22, 214, 44);
    return evenset::testing::countPixelsNear (window, figures, evenset::palette::text, 40) > 40;
}

bool showsDropZoneMessage (const juce::Image& window, int skin)
{
    evenset::setSkin (skin);
    const juce::Rectangle<int> zone (16, 72, window.getWidth() - 32, window.getHeight() - 316);
    // The row lies 140 pixels below the top of a 140-pixel block centred in the zone: in a 1180 x
    // 780 window the zone is 1148 x 464 at 16, 72, so the row is at x 36, y 374 and is 1108 x 26.
    const juce::Rectangle<int> row (zone.getX() + 20, zone.getY() + (zone.getHeight() - 140) / 2 + 30 + 110,
                                    zone.getWidth() - 40, 26);
    return evenset::testing::countPixelsNear (window, row, evenset::palette::red, 40) > 60;
}

int closeAndWaitForExit (ProgramWindow& window, RunningProgram& program, int timeoutMs)
{
    int status = -1;
    // The result is -1 also when the request could not be sent; a program ended by a signal reads
    // 128 plus the signal's number, never -1.
    if (! window.requestClose() || ! program.waitForExit (timeoutMs, status))
        return -1;
    return status;
}

juce::Image waitForWindowImage (ProgramWindow& window, const std::function<bool (const juce::Image&)>& done,
                                int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // With a timeout of 0 no capture is taken at all, unlike waitUntil, which checks its condition
    // once.
    while (juce::Time::getMillisecondCounter() < end)
    {
        const auto image = window.capture();
        if (image.isValid() && done (image))
            return image;
        juce::Thread::sleep (50);
    }
    return {};
}
} // namespace evenset::program
