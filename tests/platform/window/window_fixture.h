#pragma once
// A window whose procedure records every message, on the back end a test asks for.

#include "platform/input/input.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace wtest {

using namespace window;

struct Seen {
    HWND hwnd;
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
};

inline std::vector<Seen> &Log() {
    static std::vector<Seen> log;
    return log;
}

// A test's own reaction to a message; its result replaces the default processing's.
using Reaction = std::function<bool(HWND, uint32_t, WPARAM, LPARAM, LRESULT *)>;
inline Reaction &OnMessage() {
    static Reaction reaction;
    return reaction;
}

inline LRESULT RecordingProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    Log().push_back({hwnd, message, wParam, lParam});
    LRESULT result = 0;
    if (OnMessage() && OnMessage()(hwnd, message, wParam, lParam, &result))
        return result;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

inline const char *ClassName() {
    static const bool registered = [] {
        WNDCLASS cls{CS_HREDRAW | CS_VREDRAW, RecordingProc, "TestApp"};
        return RegisterClass(&cls) != 0;
    }();
    (void)registered;
    return "TestApp";
}

// The messages of one kind the window received, in order.
inline std::vector<Seen> Received(uint32_t message) {
    std::vector<Seen> out;
    for (const Seen &s : Log())
        if (s.message == message)
            out.push_back(s);
    return out;
}

class WindowTest : public testing::Test {
protected:
    void Open(Backend backend, uint32_t style = WS_POPUP | WS_CAPTION) {
        ASSERT_TRUE(SelectBackend(backend));
        Log().clear();
        OnMessage() = nullptr;
        hwnd = CreateWindowEx(0, ClassName(), "3D Application", style, 10, 20, 320, 240);
        ASSERT_NE(hwnd, nullptr);
        ShowWindow(hwnd, SW_SHOWNORMAL);
    }

    void TearDown() override {
        OnMessage() = nullptr;
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        input::Keyboard_ReleaseAll();
        SelectBackend(Backend::Headless);
    }

    // Dispatches everything the queue holds now (translated); true when WM_QUIT came.
    bool PumpAll() {
        bool quit = false;
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                quit = true;
                continue;
            }
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        return quit;
    }

    HWND hwnd = nullptr;
};

} // namespace wtest
