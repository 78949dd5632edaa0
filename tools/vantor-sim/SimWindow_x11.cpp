/*
 * Shows the simulator's window through Xlib and turns the client messages and keys it receives
 * into lines for the sink. Opening connects to the display, installs the error handlers and hands
 * the connection to the window object, which closes it when destroyed. Events are read and handled
 * inside pump, so the owner has to keep calling it. A close request sets a flag that pump returns
 * as false, while a broken connection runs the registered hook before Xlib ends the process.
 */
#include "tools/vantor-sim/SimWindow.h"

#include "platform/VirtualKeys.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstring>
#include <poll.h>

namespace vsim {

namespace {

// Xlib's error handlers are process-wide and get no pointer of ours, so the hook is kept in a
// global. Null means nothing to call.
void (*windowSystemLostHook)() = nullptr;

int onIoError(Display*)
{
    std::fprintf(stderr, "vantor-sim: the connection to the display was lost\n");
    if (windowSystemLostHook)
        windowSystemLostHook();
    return 0; // Xlib ends the process after this
}

// Xlib's default handler would end the process on a protocol error; this one prints it and carries
// on. It must not send requests to the server, and XGetErrorText does not.
int onProtocolError(Display* display, XErrorEvent* event)
{
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "vantor-sim: X error ignored: %s\n", text);
    return 0;
}

class X11SimWindow : public SimWindow
{
public:
    X11SimWindow(Display* display, std::string infoText, LineSink sink)
        : display(display), info(std::move(infoText)), sink(std::move(sink))
    {
    }

    ~X11SimWindow() override
    {
        if (gc)
            XFreeGC(display, gc);
        if (window)
            XDestroyWindow(display, window);
        // Comes last, because the calls above still need the connection.
        XCloseDisplay(display);
    }

    void create()
    {
        const int screen = DefaultScreen(display);
        window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 520, 120, 0,
                                     BlackPixel(display, screen), WhitePixel(display, screen));
        XStoreName(display, window, SimulatorWindowTitle);
        // XStoreName sets the older WM_NAME property; _NET_WM_NAME holds the same title as UTF-8
        // for window managers and programs that look there first.
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
        XChangeProperty(display, window, netWmName, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(SimulatorWindowTitle),
                        int(std::strlen(SimulatorWindowTitle)));
        XClassHint hint;
        // XClassHint takes non-const pointers, so the names live in local strings, which need to
        // last only until XSetClassHint returns.
        std::string name = "vantor-sim";
        std::string cls = SimulatorWindowClass;
        hint.res_name = name.data();
        hint.res_class = cls.data();
        XSetClassHint(display, window, &hint);

        deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        // With this protocol set, the window manager asks by message when the user closes the
        // window. Otherwise it would typically cut the connection, which ends the process through
        // onIoError.
        XSetWMProtocols(display, window, &deleteWindow, 1);
        broadcastAtom = XInternAtom(display, BroadcastMessageName, False);

        // Selected before the window is mapped, so that the first Expose is not missed. Client
        // messages need no mask.
        XSelectInput(display, window,
                     KeyPressMask | KeyReleaseMask | ExposureMask | StructureNotifyMask |
                         FocusChangeMask);
        gc = XCreateGC(display, window, 0, nullptr);
        XSetForeground(display, gc, BlackPixel(display, screen));
        XMapRaised(display, window);
        XFlush(display);
    }

    bool pump(int maxWaitMs) override
    {
        // XPending comes first because events Xlib has already read into its own queue no longer
        // show on the socket, and poll would sleep past them. It also sends buffered requests. The
        // result of poll does not matter, as the loop below looks for events either way.
        if (XPending(display) == 0 && maxWaitMs > 0) {
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            ::poll(&fd, 1, maxWaitMs);
        }
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event);
        }
        return !closed;
    }

private:
    void handle(XEvent& event)
    {
        switch (event.type) {
        case ClientMessage:
            if (event.xclient.message_type == broadcastAtom && event.xclient.format == 32) {
                // Xlib delivers format 32 data as longs, which are 8 bytes on 64-bit Linux. Only
                // the low 32 bits are kept, the second value as signed, so 0xffffffff becomes -1.
                const auto first =
                    static_cast<std::uint32_t>(event.xclient.data.l[0] & 0xffffffffL);
                const auto second = static_cast<std::int32_t>(event.xclient.data.l[1]);
                sink(broadcastLine(first, second));
            } else if (Atom(event.xclient.data.l[0]) == deleteWindow) {
                closed = true;
            }
            break;
        case KeyPress:
        case KeyRelease:
            reportKey(event.xkey);
            break;
        case Expose:
            // count tells how many Expose events are still to follow. Three uncovered areas arrive
            // as 2, 1, 0 and cause one redraw.
            if (event.xexpose.count == 0)
                draw();
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == window)
                closed = true;
            break;
        default:
            break;
        }
    }

    void reportKey(XKeyEvent& key)
    {
        // Index 0 is the key without modifiers, so A gives the same keysym with or without Shift.
        KeySym sym = XLookupKeysym(&key, 0);
        if (IsKeypadKey(sym)) {
            // Num Lock decides whether the keypad gives digits or navigation.
            char ignored[8];
            // Only the keysym is wanted, now with the modifiers applied: keypad 7 gives KP_7 with
            // Num Lock on and KP_Home with it off.
            XLookupString(&key, ignored, sizeof ignored, &sym, nullptr);
        }
        const bool down = key.type == KeyPress;
        const int vk = platform::virtualKeyForKeysym(static_cast<std::uint32_t>(sym));
        if (vk != 0) {
            sink(keyLine(down, vk));
        } else {
            // A key without a virtual key code is still reported, by its keysym in hex, so no key
            // press goes unnoticed.
            char hex[32];
            std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(sym));
            sink(std::string(down ? "key down" : "key up") + " unmapped keysym=" + hex);
        }
    }

    void draw()
    {
        const std::string title = "Vantor stand-in simulator";
        // The y values are text baselines, not top edges. The server has already filled uncovered
        // areas with the white background.
        XDrawString(display, window, gc, 16, 40, title.c_str(), int(title.size()));
        XDrawString(display, window, gc, 16, 70, info.c_str(), int(info.size()));
        XFlush(display);
    }

    // Owned: closed by the destructor.
    Display* display;
    std::string info;
    LineSink sink;
    // This and gc stay empty until create has run, and the destructor skips them if so.
    Window window = 0;
    GC gc = nullptr;
    Atom deleteWindow = 0;
    Atom broadcastAtom = 0;
    bool closed = false;
};

} // namespace

std::unique_ptr<SimWindow> openSimWindow(const std::string& infoText, LineSink sink,
                                         std::string& error)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        error = "no display (DISPLAY is not set or the X server cannot be reached)";
        return nullptr;
    }
    // Both handlers are in place before create sends its first request, so an error there is
    // printed and ignored too.
    XSetIOErrorHandler(onIoError);
    XSetErrorHandler(onProtocolError);
    auto window = std::make_unique<X11SimWindow>(display, infoText, std::move(sink));
    window->create();
    return window;
}

// Replaces the earlier hook; null removes it, which the caller must do before anything the hook
// uses goes away.
void setWindowSystemLostHook(void (*hook)())
{
    windowSystemLostHook = hook;
}

} // namespace vsim
