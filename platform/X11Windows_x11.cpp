/*
 * Finds top-level X windows, compares their titles and tells which one has the keyboard focus. It
 * prefers what the window manager publishes as properties on the root window and falls back to the
 * plain window tree and input focus when those are absent. All property reads go through
 * readProperty(), whose buffer a Property object frees. The Atoms from internAtoms() are needed by
 * the other public functions and belong to the display they were made on. Titles are brought to
 * UTF-8 before they are compared.
 */
#include "platform/X11Windows_x11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace platform::x11 {
namespace {

// Longest property read, in 32-bit units: far above any real window list
// or title, small enough to bound what a hostile client can make us copy.
constexpr long maxPropertyLength = 1L << 20;

// Owns the buffer that Xlib allocates for a property. Copying is disabled because two owners would
// free it twice.
struct Property
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;

    Property() = default;
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;
    ~Property()
    {
        if (data)
            XFree(data);
    }
};

// False when the window has no such property or is gone.
bool readProperty(Display* display, Window window, Atom name, Atom type, Property& out)
{
    unsigned long bytesAfter = 0;
    // The length limit is in 32-bit units, so at most 4 MiB of property data is read. A longer
    // value is cut there, as bytesAfter is not followed up.
    const int status =
        XGetWindowProperty(display, window, name, 0, maxPropertyLength, False, type, &out.type,
                           &out.format, &out.count, &bytesAfter, &out.data);
    // Success alone is not enough: a missing property also gives Success, with type None, and one
    // of another type gives its real type but no data.
    return status == Success && out.type != None && (type == AnyPropertyType || out.type == type);
}

std::optional<std::vector<unsigned long>> readList(Display* display, Window window, Atom name,
                                                   Atom type)
{
    Property property;
    if (!readProperty(display, window, name, type, property) || property.format != 32)
        return std::nullopt;
    // Xlib hands out 32-bit items as longs.
    const auto* items = reinterpret_cast<const unsigned long*>(property.data);
    // The count is in items, not bytes. Where long has 64 bits each item fills eight bytes, so
    // stepping through the data as 32-bit values would read it wrongly.
    return std::vector<unsigned long>(items, items + property.count);
}

// Latin-1 codes equal the first 256 Unicode code points, so each byte becomes one or two UTF-8
// bytes. For 0xE9, the upper bits give 0xC0 | 3 = 0xC3 and the lower six give 0x80 | 0x29 = 0xA9.
std::string latin1ToUtf8(const unsigned char* text, unsigned long length)
{
    std::string utf8;
    utf8.reserve(length);
    for (unsigned long i = 0; i < length; ++i) {
        const unsigned char c = text[i];
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

std::optional<std::string> netWmName(Display* display, const Atoms& atoms, Window window)
{
    Property property;
    // The type must be UTF8_STRING, so the bytes are taken without conversion. Nothing is returned
    // for a missing title, which keeps it apart from an empty one.
    if (!readProperty(display, window, atoms.netWmName, atoms.utf8String, property) ||
        property.format != 8)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(property.data), property.count);
}

// WM_NAME in whichever encoding its owner chose, as UTF-8.
std::optional<std::string> wmName(Display* display, const Atoms& atoms, Window window)
{
    Property property;
    if (!readProperty(display, window, XA_WM_NAME, AnyPropertyType, property) ||
        property.format != 8)
        return std::nullopt;
    if (property.type == XA_STRING)
        return latin1ToUtf8(property.data, property.count);
    if (property.type == atoms.utf8String)
        return std::string(reinterpret_cast<const char*>(property.data), property.count);

    // Compound text and the like: let Xlib convert it.
    XTextProperty text{property.data, property.type, property.format, property.count};
    char** list = nullptr;
    int listCount = 0;
    // Negative results are errors, while a positive one counts characters that could not be
    // converted. Comparing with Success, which is 0, therefore still accepts a partly converted
    // title.
    if (Xutf8TextPropertyToTextList(display, &text, &list, &listCount) < Success || !list)
        return std::nullopt;
    std::optional<std::string> name;
    // The text is copied before the list is freed. A property can hold several strings; the first
    // is taken as the title.
    if (listCount > 0)
        name = std::string(list[0]);
    XFreeStringList(list);
    return name;
}

bool contains(const std::vector<unsigned long>& list, unsigned long value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The window itself or its first ancestor that is a top-level window: one
// in the client list when there is one, else a child of the root window.
Window topLevelAncestor(Display* display, Window window,
                        const std::optional<std::vector<Window>>& clients)
{
    // Deep enough for any real window tree; stops a loop on a broken reply.
    for (int depth = 0; depth < 256 && window != None; ++depth) {
        // Tested before going up, so a client inside a window manager's frame is found itself.
        // Without a client list the climb goes on to the frame, the child of the root, and returns
        // that.
        if (clients && contains(*clients, window))
            return window;
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int childCount = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &childCount))
            return None;
        if (children)
            XFree(children);
        // The root has no top-level window above it, so focus on the root itself gives None.
        if (window == root)
            return None;
        if (parent == root)
            return window;
        window = parent;
    }
    return None;
}

// Two kinds of "no window" are kept apart: nullopt means the window manager does not tell, so the
// caller has to look elsewhere, while None means it tells that no window is active.
std::optional<Window> activeWindow(Display* display, const Atoms& atoms)
{
    const Window root = DefaultRootWindow(display);
    const auto supported = readList(display, root, atoms.netSupported, XA_ATOM);
    if (!supported || !contains(*supported, atoms.netActiveWindow))
        return std::nullopt;
    const auto active = readList(display, root, atoms.netActiveWindow, XA_WINDOW);
    if (!active)
        return std::nullopt;
    return active->empty() ? None : active->front();
}

} // namespace

Atoms internAtoms(Display* display)
{
    char netClientList[] = "_NET_CLIENT_LIST";
    char netActiveWindow[] = "_NET_ACTIVE_WINDOW";
    char netSupported[] = "_NET_SUPPORTED";
    char netWmName[] = "_NET_WM_NAME";
    char utf8String[] = "UTF8_STRING";
    // Names, indices and the members of Atoms are matched by position, so a change to one order
    // must be made in all. The names are arrays because XInternAtoms takes pointers to non-const
    // char.
    char* names[] = {netClientList, netActiveWindow, netSupported, netWmName, utf8String};
    Atom values[5] = {};
    // One call asks for all five names together; False makes the server create those that do not
    // exist yet.
    XInternAtoms(display, names, 5, False, values);
    return Atoms{values[0], values[1], values[2], values[3], values[4]};
}

std::optional<std::vector<Window>> clientList(Display* display, const Atoms& atoms)
{
    return readList(display, DefaultRootWindow(display), atoms.netClientList, XA_WINDOW);
}

std::vector<Window> topLevelWindows(Display* display, const Atoms& atoms)
{
    // A published client list is used even when it is empty, and in its own order. The
    // top-to-bottom order below applies to the fallback alone.
    if (auto clients = clientList(display, atoms))
        return std::move(*clients);

    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int childCount = 0;
    // Direct children of the root can include window manager frames and menus, so these need not
    // be the application windows that a client list names.
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &childCount))
        return {};
    // The server lists them bottom to top.
    std::vector<Window> windows(children, children + childCount);
    if (children)
        XFree(children);
    std::reverse(windows.begin(), windows.end());
    return windows;
}

bool hasTitle(Display* display, const Atoms& atoms, Window window, const std::string& titleUtf8)
{
    // A missing title is unequal to every string, even an empty titleUtf8. WM_NAME is tried as
    // well when the newer property exists but differs, so either one can match, and it must match
    // exactly.
    if (netWmName(display, atoms, window) == titleUtf8)
        return true;
    return wmName(display, atoms, window) == titleUtf8;
}

Window focusedTopLevelWindow(Display* display, const Atoms& atoms)
{
    // The optional is tested, not the window in it: a reported None is returned as the answer and
    // does not lead on to the input focus.
    if (const auto active = activeWindow(display, atoms))
        return *active;

    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    if (focus == None)
        return None;
    const auto clients = clientList(display, atoms);
    if (focus == PointerRoot) {
        // Keys go to the deepest window under the pointer.
        focus = DefaultRootWindow(display);
        // Each round asks for the child of focus that holds the pointer and steps into it, until
        // there is none. The bound ends the descent if windows keep changing meanwhile.
        for (int depth = 0; depth < 256; ++depth) {
            Window root = None;
            Window child = None;
            int rootX = 0, rootY = 0, x = 0, y = 0;
            unsigned int mask = 0;
            // This is false when the pointer is on another screen, where no window under this root
            // can be receiving the keys.
            if (!XQueryPointer(display, focus, &root, &child, &rootX, &rootY, &x, &y, &mask))
                return None;
            if (child == None)
                break;
            focus = child;
        }
    }
    // The focus is often on an inner window, such as a text field, so it is traced up to the
    // window that contains it.
    return topLevelAncestor(display, focus, clients);
}

} // namespace platform::x11
