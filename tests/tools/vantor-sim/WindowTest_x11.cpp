// The stand-in's X11 window, driven from outside as Vantor drives it: found
// by its title, sent the broadcast ClientMessage, typed into with XTest.
#include "tests/support/ChildProcess.h"
#include "tests/tools/vantor-sim/SimTestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

const std::string Title = "iRacing.com Simulator";

// Returns an empty string when the property is absent, has another type or does not consist of
// bytes. The length of 1024 counts 32-bit units, so up to 4096 bytes are read.
std::string textProperty(Display* d, Window w, Atom property, Atom type)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(d, w, property, 0, 1024, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (actual == type && format == 8)
            text.assign(reinterpret_cast<char*>(data), count);
        // Xlib allocated the data, so it is freed even when the type did not match.
        XFree(data);
    }
    return text;
}

// The top-level window whose WM_NAME and _NET_WM_NAME both carry the title.
Window findSimulatorWindow(Display* d)
{
    const Atom netWmName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    // Up to 500 tries, 10 ms apart, give the window about five seconds to appear.
    for (int attempt = 0; attempt < 500; ++attempt) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        Window found = 0;
        // Only direct children of the root window are listed, so a window manager must not have
        // wrapped the window in a frame.
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n && !found; ++i) {
                XWindowAttributes attrs;
                // The window must be viewable as well, because the X server refuses the input
                // focus to one that is not.
                if (textProperty(d, children[i], netWmName, utf8) == Title &&
                    textProperty(d, children[i], XA_WM_NAME, XA_STRING) == Title &&
                    XGetWindowAttributes(d, children[i], &attrs) && attrs.map_state == IsViewable)
                    found = children[i];
            }
            if (children)
                XFree(children);
        }
        if (found)
            return found;
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

void sendBroadcast(Display* d, Window w, long kind, long arg1, long arg2)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "IRSDK_BROADCASTMSG", False);
    e.xclient.format = 32;
    // The kind goes in the low 16 bits and arg1 in the 16 above: kind 3 with arg1 2 gives 0x20003.
    e.xclient.data.l[0] = kind | (arg1 << 16);
    e.xclient.data.l[1] = arg2;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it has selected.
    XSendEvent(d, w, False, NoEventMask, &e);
    // No reply is awaited, so without the flush the request could stay in Xlib's buffer.
    XFlush(d);
}

class SimWindowX11 : public testing::Test
{
protected:
    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "this test needs an X server";
        sim = std::make_unique<ChildProcess>(
            std::vector<std::string>{VANTOR_SIM_EXE, "--quiet", "--runtime-dir", tmp.path()});
        ASSERT_TRUE(sim->started());
        // The line tells that the window is open, so the search starts only after it.
        ASSERT_TRUE(sim->waitForLine("window \"iRacing.com Simulator\" is open", 10s)) << sim->err;
        window = findSimulatorWindow(display);
        ASSERT_NE(window, 0u);
    }
    // gtest calls this even when SetUp failed part way, hence the null checks.
    void TearDown() override
    {
        if (sim) {
            sim->signal(SIGTERM);
            EXPECT_EQ(sim->wait(10s), 0) << sim->err;
        }
        if (display)
            XCloseDisplay(display);
    }

    // Declared before sim and therefore destroyed after it, so the folder outlives the process
    // object.
    simtest::TempDir tmp;
    Display* display = nullptr;
    std::unique_ptr<ChildProcess> sim;
    Window window = 0;
};

} // namespace

TEST_F(SimWindowX11, PrintsEveryBroadcastItReceives)
{
    // The rows include the edges: a negative arg2 must keep its sign, and an arg1 of 65535, which
    // fills its 16 bits, must not turn into -1.
    const struct
    {
        long kind, arg1, arg2;
        const char* line;
    } rows[] = {
        {8, 0, 2, "broadcast kind=8 arg1=0 arg2=2"},
        {8, 0, 14, "broadcast kind=8 arg1=0 arg2=14"},
        {3, 2, -1, "broadcast kind=3 arg1=2 arg2=-1"},
        {12, 65535, 123456789, "broadcast kind=12 arg1=65535 arg2=123456789"},
    };
    for (const auto& row : rows) {
        sendBroadcast(display, window, row.kind, row.arg1, row.arg2);
        EXPECT_TRUE(sim->waitForLine(row.line, 5s)) << row.line << "\n" << sim->out;
    }
    // A ClientMessage of another type is no broadcast.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display, "SOMETHING_ELSE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 9;
    XSendEvent(display, window, False, NoEventMask, &e);
    // Events from one client arrive in order, so once this broadcast is printed, the other message
    // has already been handled and the missing line is conclusive.
    sendBroadcast(display, window, 8, 0, 5);
    ASSERT_TRUE(sim->waitForLine("arg2=5", 5s));
    EXPECT_EQ(sim->out.find("kind=9"), std::string::npos);
}

TEST_F(SimWindowX11, PrintsKeyDownAndUpAsWindowsVirtualKeys)
{
    // Key events from XTest go to the window with the focus. XSync waits until the server has
    // processed the change, before any key is sent.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    const struct
    {
        KeySym sym;
        int vk;
    } rows[] = {{XK_Return, 13}, {XK_a, 65},     {XK_5, 53},        {XK_F5, 116},
                {XK_space, 32},  {XK_Left, 37},  {XK_Shift_L, 160}, {XK_KP_Add, 107},
                {XK_comma, 188}, {XK_Escape, 27}};
    for (const auto& row : rows) {
        const KeyCode code = XKeysymToKeycode(display, row.sym);
        // Zero means that the current keyboard map has no key for this symbol.
        ASSERT_NE(code, 0) << "no key code for keysym " << row.sym;
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XFlush(display);
        const std::string down = "key down vk=" + std::to_string(row.vk);
        const std::string up = "key up vk=" + std::to_string(row.vk);
        // The up line comes last, so waiting for it means the down line should be there too.
        ASSERT_TRUE(sim->waitForLine(up, 5s)) << up << "\n" << sim->out;
        // The line break keeps a key code from matching a longer one that begins with the same
        // digits.
        const std::size_t d = sim->out.rfind(down + "\n");
        ASSERT_NE(d, std::string::npos) << down;
        EXPECT_LT(d, sim->out.rfind(up + "\n"));
    }
}
