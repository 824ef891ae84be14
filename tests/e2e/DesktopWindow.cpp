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

bool windowPid (Display* display, Window window, Atom pidAtom, unsigned long& pid)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    if (XGetWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining, &data) != Success)
        return false;

    const auto found = (type == XA_CARDINAL && format == 32 && count == 1 && data != nullptr);

    if (found)
        pid = *reinterpret_cast<unsigned long*> (data);

    if (data != nullptr)
        XFree (data);

    return found;
}

juce::String windowTitle (Display* display, Window window)
{
    XTextProperty property{};

    if (XGetWMName (display, window, &property) == 0 || property.value == nullptr)
        return {};

    juce::String title (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (property.value)), (size_t) property.nitems);
    XFree (property.value);
    return title;
}

/** Depth-first over the window tree; stops at the first window that matches. */
bool visit (Display* display, Window window, const std::function<bool (Window)>& matches, Window& result)
{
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

    for (unsigned int i = 0; i < count && ! found; ++i)
        found = visit (display, children[i], matches, result);

    if (children != nullptr)
        XFree (children);

    return found;
}
} // namespace

juce::Result findProcessWindow (int pid, double timeoutSeconds, WindowInfo& info)
{
    const auto display = openDisplay();

    if (display == nullptr)
        return juce::Result::fail ("cannot open the X display " + juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}));

    const auto pidAtom = XInternAtom (display.get(), "_NET_WM_PID", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (timeoutSeconds);

    for (;;)
    {
        Window found = 0;
        const auto matches = [&] (Window window)
        {
            unsigned long owner = 0;
            XWindowAttributes attributes{};

            return windowPid (display.get(), window, pidAtom, owner) && owner == (unsigned long) pid
                   && XGetWindowAttributes (display.get(), window, &attributes) != 0 && attributes.map_state == IsViewable;
        };

        if (visit (display.get(), DefaultRootWindow (display.get()), matches, found))
        {
            XWindowAttributes attributes{};
            XGetWindowAttributes (display.get(), found, &attributes);
            Window child = 0;
            XTranslateCoordinates (display.get(), found, DefaultRootWindow (display.get()), 0, 0, &info.x, &info.y, &child);
            info.id = found;
            info.title = windowTitle (display.get(), found);
            info.width = attributes.width;
            info.height = attributes.height;
            return juce::Result::ok();
        }

        if (std::chrono::steady_clock::now() > deadline)
            return juce::Result::fail ("no viewable window of process " + juce::String (pid));

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
}

juce::Result announceWindowProtocols()
{
    const auto display = openDisplay();

    if (display == nullptr)
        return juce::Result::fail ("cannot open the X display");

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

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) windowId;
    event.xclient.message_type = XInternAtom (display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display.get(), "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;

    if (XSendEvent (display.get(), (Window) windowId, False, NoEventMask, &event) == 0)
        return juce::Result::fail ("cannot send WM_DELETE_WINDOW to window " + juce::String ((juce::int64) windowId));

    XSync (display.get(), False);
    return juce::Result::ok();
}

} // namespace tovel::e2e
