/*
 * Locates a program's window, prepares the display for closing it, and sends the close request,
 * all by talking to the X server through Xlib. Each public function opens its own display
 * connection and drops it on return, so the only thing carried from one call to the next is the
 * window id. The search walks the window tree from the root, matches on process id and map state,
 * and is repeated until the answer holds still. Announcing the protocol atoms has to come before
 * the program looks them up, or the later close request reaches a window that never offered to
 * take it.
 */
#include "DesktopWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace tovel::e2e
{
namespace
{
using DisplayPtr = std::unique_ptr<Display, decltype (&XCloseDisplay)>;

DisplayPtr openDisplay()
{
    return DisplayPtr (XOpenDisplay (nullptr), &XCloseDisplay);
}

// Leaves pid untouched when the window carries no usable process id.
bool windowPid (Display* display, Window window, Atom pidAtom, unsigned long& pid)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    if (XGetWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining, &data) != Success)
        return false;

    // Success only says that the request was answered: a window without the property gives type
    // None and a count of 0, so type, format and count are checked too.
    const auto found = (type == XA_CARDINAL && format == 32 && count == 1 && data != nullptr);

    // Xlib returns format 32 items as unsigned long, which is 64 bits wide on 64-bit Linux, so the
    // cast must not be to a 32-bit type.
    if (found)
        pid = *reinterpret_cast<unsigned long*> (data);

    // Xlib may allocate data even when the property has the wrong type, so it is released whether
    // or not it was used.
    if (data != nullptr)
        XFree (data);

    return found;
}

// A window without a name gives an empty title, which is not an error for the search.
juce::String windowTitle (Display* display, Window window)
{
    XTextProperty property {};

    if (XGetWMName (display, window, &property) == 0 || property.value == nullptr)
        return {};

    juce::String title (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (property.value)), (size_t) property.nitems);
    XFree (property.value);
    return title;
}

/** Depth-first over the window tree; stops at the first window that matches. */
bool visit (Display* display, Window window, const std::function<bool (Window)>& matches, Window& result)
{
    // The parent is tested before its children, so the outermost matching window wins over any
    // child window that also carries the process id.
    if (matches (window))
    {
        result = window;
        return true;
    }

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return false;

    auto found = false;

    // A match ends the loop but not the function, so the child list is still freed below.
    for (unsigned int i = 0; i < count && ! found; ++i)
        found = visit (display, children[i], matches, result);

    if (children != nullptr)
        XFree (children);

    return found;
}

/** The first viewable window of the process, with its place on the screen. */
bool viewableWindowOf (Display* display, Atom pidAtom, int pid, WindowInfo& info)
{
    Window found = 0;
    const auto matches = [&] (Window window)
    {
        unsigned long owner = 0;
        XWindowAttributes attributes {};

        // The attributes are asked for only once the process id fits. IsViewable also requires
        // every ancestor to be mapped, which a merely mapped window does not guarantee.
        return windowPid (display, window, pidAtom, owner) && owner == (unsigned long) pid
               && XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    };

    if (! visit (display, DefaultRootWindow (display), matches, found))
        return false;

    XWindowAttributes attributes {};
    XGetWindowAttributes (display, found, &attributes);
    Window child = 0;
    // The position in the attributes is relative to the parent, which can be a window manager's
    // frame, so the window's own origin is translated to root coordinates instead.
    XTranslateCoordinates (display, found, DefaultRootWindow (display), 0, 0, &info.x, &info.y, &child);
    info.id = found;
    info.title = windowTitle (display, found);
    info.width = attributes.width;
    info.height = attributes.height;
    return true;
}

bool sameWindowAndPlace (const WindowInfo& a, const WindowInfo& b)
{
    return a.id == b.id && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.title == b.title;
}
} // namespace

juce::Result findProcessWindow (int pid, double timeoutSeconds, WindowInfo& info)
{
    const auto display = openDisplay();

    if (display == nullptr)
        return juce::Result::fail ("cannot open the X display " + juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}));

    const auto pidAtom = XInternAtom (display.get(), "_NET_WM_PID", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (timeoutSeconds);

    // The window a user sees is the one that has settled. JUCE 8's standalone window
    // makes its native window anew after placing it (setting whether it can be resized
    // does that there), and on a bare display that window first shows at 0,0 at 128 x 128
    // and takes its place tens of milliseconds later. So the window counts once it has
    // kept its place and size for half a second.
    constexpr auto settleTime = std::chrono::milliseconds (500);
    // Starts with id 0, which no found window has, so the first sighting always differs and starts
    // the clock.
    WindowInfo seen;
    auto seenSince = std::chrono::steady_clock::now();

    for (;;)
    {
        WindowInfo current;

        if (viewableWindowOf (display.get(), pidAtom, pid, current))
        {
            const auto now = std::chrono::steady_clock::now();

            if (! sameWindowAndPlace (current, seen))
            {
                seen = current;
                seenSince = now;
            }
            else if (now - seenSince >= settleTime)
            {
                info = seen;
                return juce::Result::ok();
            }
        }
        else
        {
            // A window that disappears loses its settling time, and id 0 makes a timeout report
            // that no window is there rather than one that did not settle.
            seen = {};
        }

        // Tested after the look, so even a timeout of 0 looks once.
        if (std::chrono::steady_clock::now() > deadline)
            return juce::Result::fail (seen.id == 0 ? "no viewable window of process " + juce::String (pid)
                                                    : "the window of process " + juce::String (pid) + " did not settle");

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
}

juce::Result announceWindowProtocols()
{
    const auto display = openDisplay();

    if (display == nullptr)
        return juce::Result::fail ("cannot open the X display");

    // False for only_if_exists makes the server create an atom it does not know yet.
    for (auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS" })
        if (XInternAtom (display.get(), name, False) == None)
            return juce::Result::fail (juce::String ("cannot create the atom ") + name);

    XSync (display.get(), False);
    return juce::Result::ok();
}

juce::Result requestWindowClose (unsigned long windowId)
{
    const auto display = openDisplay();

    if (display == nullptr)
        return juce::Result::fail ("cannot open the X display");

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) windowId;
    event.xclient.message_type = XInternAtom (display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display.get(), "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;

    // A zero return means only that the event could not be encoded; a nonzero one does not prove
    // that the program acted on it. With an empty event mask the server delivers to the client
    // that created the window.
    if (XSendEvent (display.get(), (Window) windowId, False, NoEventMask, &event) == 0)
        return juce::Result::fail ("cannot send WM_DELETE_WINDOW to window " + juce::String ((juce::int64) windowId));

    XSync (display.get(), False);
    return juce::Result::ok();
}

} // namespace tovel::e2e
