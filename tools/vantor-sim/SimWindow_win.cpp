/*
 * Shows the simulator's window on Windows and turns the broadcast messages and keys it receives
 * into lines for the sink. Creating the window hands the object's address to the window procedure,
 * which stores it in the window and forwards later messages to the object. Messages are dispatched
 * from pump, so the owner has to keep calling it, on the thread that created the window. Closing
 * the window sets a flag that pump reports as false.
 */
#include "tools/vantor-sim/SimWindow.h"

#include <windows.h>

namespace vsim {

namespace {

std::wstring widen(const std::string& text)
{
    // MultiByteToWideChar treats a length of zero as an error, so empty text is answered here.
    if (text.empty())
        return {};
    // The first call only counts. The length is passed explicitly, so no terminator is included:
    // the two UTF-8 bytes of é give n = 1. Failure gives 0 and ends as an empty string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(std::size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

class Win32SimWindow : public SimWindow
{
public:
    Win32SimWindow(std::string infoText, LineSink sink)
        : info(widen(infoText)), sink(std::move(sink))
    {
    }

    ~Win32SimWindow() override
    {
        if (hwnd) {
            // DestroyWindow sends WM_DESTROY while it runs. With the pointer cleared, windowProc
            // no longer calls into an object that is being destroyed.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            DestroyWindow(hwnd);
        }
    }

    bool create(std::string& error)
    {
        // Windows gives every process that registers this name the same message number, which is
        // how senders and this window agree on it. Zero means failure, and handle tests for that.
        broadcastMessage = RegisterWindowMessageW(widen(BroadcastMessageName).c_str());
        const std::wstring className = widen(SimulatorWindowClass);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &Win32SimWindow::windowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        // Win32 wants a system colour index plus one here, so that index 0 differs from no brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = className.c_str();
        // A class left registered by an earlier window in this process serves just as well.
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            error =
                "cannot register the window class (error " + std::to_string(GetLastError()) + ")";
            return false;
        }
        // The last argument comes back as lpCreateParams in WM_NCCREATE. Messages already arrive
        // during this call, before hwnd is assigned, so handle works with the window it is passed.
        hwnd = CreateWindowExW(0, className.c_str(), widen(SimulatorWindowTitle).c_str(),
                               WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 540, 160, nullptr,
                               nullptr, wc.hInstance, this);
        if (!hwnd) {
            error = "cannot create the window (error " + std::to_string(GetLastError()) + ")";
            return false;
        }
        ShowWindow(hwnd, SW_SHOW);
        UpdateWindow(hwnd);
        return true;
    }

    bool pump(int maxWaitMs) override
    {
        // Without MWMO_INPUTAVAILABLE, input that was seen but left in the queue would not end the
        // wait. Negative waits become 0, since -1 as a DWORD would be INFINITE.
        MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(maxWaitMs > 0 ? maxWaitMs : 0), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                closed = true;
            DispatchMessageW(&msg);
        }
        return !closed;
    }

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            const auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        }
        // Null for messages that come before WM_NCCREATE and after the destructor has cleared it;
        // those get the default handling.
        auto* self = reinterpret_cast<Win32SimWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && self->handle(hwnd, message, wParam, lParam))
            return 0;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    bool handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (broadcastMessage != 0 && message == broadcastMessage) {
            // The arguments are 64 bits wide in a 64-bit build; only the low 32 bits count, the
            // second read as signed, so 0xffffffff becomes -1.
            sink(broadcastLine(static_cast<std::uint32_t>(wParam & 0xffffffffu),
                               static_cast<std::int32_t>(lParam)));
            return true;
        }
        switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            sink(keyLine(true, int(wParam & 0xffff)));
            // System keys are reported but still passed on, so that Alt+F4 keeps closing the
            // window.
            return message == WM_KEYDOWN;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            sink(keyLine(false, int(wParam & 0xffff)));
            return message == WM_KEYUP;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // BeginPaint marks the area as drawn. Without it Windows would keep producing WM_PAINT
            // and the loop in pump would not finish.
            HDC dc = BeginPaint(window, &ps);
            const std::wstring title = L"Vantor stand-in simulator";
            TextOutW(dc, 16, 20, title.c_str(), int(title.size()));
            TextOutW(dc, 16, 50, info.c_str(), int(info.size()));
            EndPaint(window, &ps);
            return true;
        }
        case WM_DESTROY:
            // Reached when the user closes the window, as the default handling of WM_CLOSE
            // destroys it. Forgetting the handle keeps the destructor from destroying it again.
            closed = true;
            hwnd = nullptr;
            return true;
        default:
            return false;
        }
    }

    std::wstring info;
    LineSink sink;
    HWND hwnd = nullptr;
    UINT broadcastMessage = 0;
    bool closed = false;
};

} // namespace

std::unique_ptr<SimWindow> openSimWindow(const std::string& infoText, LineSink sink,
                                         std::string& error)
{
    auto window = std::make_unique<Win32SimWindow>(infoText, std::move(sink));
    if (!window->create(error))
        return nullptr;
    return window;
}

// The hook is dropped: nothing on Windows calls it.
void setWindowSystemLostHook(void (*)()) {}

} // namespace vsim
