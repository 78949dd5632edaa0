// window-probe: the end-to-end test's hands and eyes on the Windows desktop
// under Wine. It finds top-level windows by their exact title and reports or
// changes what the test needs, one command per run:
//
//   window-probe wait TITLE MS        wait until the window exists
//   window-probe size TITLE           print "client W H", "frame W H" and
//                                     "minimum W H" (the least client area)
//   window-probe foreground TITLE     make it the foreground window and check
//   window-probe close TITLE          post WM_CLOSE to it
//   window-probe own TITLE SECONDS    open a window of its own, take the
//                                     foreground, press F24 (vk 135) and
//                                     report every key it gets
//
// Exit status 0 on success, 1 when the window is missing or the change did
// not take, 2 on a usage error. Lines go to stdout, flushed at once.

#include <windows.h>

#include <shellapi.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

void printLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

HWND findWindow(const wchar_t* title)
{
    return FindWindowW(nullptr, title);
}

// Polls, so a window that appears or a change that lands late is still seen.
template <typename Condition> bool waitFor(DWORD timeoutMs, Condition condition)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(50);
    }
}

int waitCommand(const wchar_t* title, DWORD timeoutMs)
{
    if (!waitFor(timeoutMs, [&] { return findWindow(title) != nullptr; })) {
        printLine("no window titled %ls", title);
        return 1;
    }
    printLine("found %ls", title);
    return 0;
}

int sizeCommand(const wchar_t* title)
{
    const HWND window = findWindow(title);
    RECT client{}, frame{};
    if (!window || !GetClientRect(window, &client) || !GetWindowRect(window, &frame)) {
        printLine("no window titled %ls", title);
        return 1;
    }
    const long clientWidth = client.right - client.left, clientHeight = client.bottom - client.top;
    const long frameWidth = frame.right - frame.left, frameHeight = frame.bottom - frame.top;
    printLine("client %ld %ld", clientWidth, clientHeight);
    printLine("frame %ld %ld", frameWidth, frameHeight);
    // The smallest size the window lets itself be given, as the frame a user
    // could drag it to, taken back to its client area.
    MINMAXINFO limits{};
    DWORD_PTR answered = 0;
    if (SendMessageTimeoutW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits),
                            SMTO_ABORTIFHUNG, 5000, &answered)) {
        printLine("minimum %ld %ld", limits.ptMinTrackSize.x - (frameWidth - clientWidth),
                  limits.ptMinTrackSize.y - (frameHeight - clientHeight));
    }
    return 0;
}

// Windows lets a process hand the foreground on only while it may set it
// itself; attaching to the foreground thread's input gives that right.
bool bringToForeground(HWND window)
{
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    const DWORD self = GetCurrentThreadId();
    const HWND current = GetForegroundWindow();
    const DWORD other = current ? GetWindowThreadProcessId(current, nullptr) : 0;
    const bool attached = other && other != self && AttachThreadInput(self, other, TRUE);
    SetForegroundWindow(window);
    BringWindowToTop(window);
    if (attached)
        AttachThreadInput(self, other, FALSE);
    return waitFor(5000, [&] { return GetForegroundWindow() == window; });
}

int foregroundCommand(const wchar_t* title)
{
    const HWND window = findWindow(title);
    if (!window) {
        printLine("no window titled %ls", title);
        return 1;
    }
    if (!bringToForeground(window)) {
        printLine("%ls did not become the foreground window", title);
        return 1;
    }
    printLine("foreground %ls", title);
    return 0;
}

int closeCommand(const wchar_t* title)
{
    const HWND window = findWindow(title);
    if (!window || !PostMessageW(window, WM_CLOSE, 0, 0)) {
        printLine("no window titled %ls", title);
        return 1;
    }
    printLine("closing %ls", title);
    return 0;
}

LRESULT CALLBACK ownWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        printLine("key down vk=%u", unsigned(wParam & 0xffff));
        return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        printLine("key up vk=%u", unsigned(wParam & 0xffff));
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

int ownCommand(const wchar_t* title, DWORD seconds)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ownWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"VantorWindowProbe";
    if (!RegisterClassExW(&wc)) {
        printLine("cannot register the window class (error %lu)", GetLastError());
        return 1;
    }
    const HWND window = CreateWindowExW(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW, 40, 40,
                                        320, 120, nullptr, nullptr, wc.hInstance, nullptr);
    if (!window) {
        printLine("cannot create the window (error %lu)", GetLastError());
        return 1;
    }
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    // Keep the messages flowing while the foreground is being taken.
    MSG msg;
    const DWORD start = GetTickCount();
    while (GetForegroundWindow() != window && GetTickCount() - start < 5000) {
        SetForegroundWindow(window);
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        Sleep(20);
    }
    if (GetForegroundWindow() != window) {
        printLine("%ls did not become the foreground window", title);
        return 1;
    }
    printLine("foreground %ls", title);

    // A key of its own first: it shows that synthesized input reaches this
    // window, so silence afterwards means nothing was sent.
    INPUT keys[2]{};
    keys[0].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = VK_F24;
    keys[1] = keys[0];
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, keys, sizeof(INPUT));

    SetTimer(window, 1, seconds * 1000, nullptr);
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == window) {
            DestroyWindow(window);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

int usage()
{
    std::fputs("usage: window-probe wait TITLE MS | size TITLE | foreground TITLE | close TITLE"
               " | own TITLE SECONDS\n",
               stderr);
    return 2;
}

DWORD number(const wchar_t* text)
{
    return DWORD(std::wcstoul(text, nullptr, 10));
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 3)
        return usage();
    const std::wstring command = argv[1];
    const wchar_t* title = argv[2];
    if (command == L"wait" && argc == 4)
        return waitCommand(title, number(argv[3]));
    if (command == L"size" && argc == 3)
        return sizeCommand(title);
    if (command == L"foreground" && argc == 3)
        return foregroundCommand(title);
    if (command == L"close" && argc == 3)
        return closeCommand(title);
    if (command == L"own" && argc == 4)
        return ownCommand(title, number(argv[3]));
    return usage();
}
