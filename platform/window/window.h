#pragma once
// The window layer: windows with a window procedure, one message queue and the message loop,
// in place of the window functions the engine's display code calls. Two back ends behind this
// header: SDL2 video and events, and a headless one that plays a scripted event queue. The
// back end is chosen at the first window (headless when os::IsHeadless()), or by SelectBackend.
//
// Our windows have no frame of their own: the size given and reported is the client area's,
// and window positions are the client area's origin on the screen.
//
// Threads: windows are created, pumped and destroyed on one thread, the main thread (SDL wants
// its video and events there). PostMessage, PostQuitMessage, RunOnMainThread, IsWindow,
// GetForegroundWindow, RegisterWindowMessage and the Script_ calls may be used from any thread.

#include <cstdint>

#define WINDOW_API __attribute__((visibility("default")))

namespace window {

struct WindowHandle; // never defined: a handle is a number, so a stale one is harmless
using HWND = WindowHandle *;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using WNDPROC = LRESULT (*)(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);

struct POINT {
    int32_t x, y;
};

struct RECT {
    int32_t left, top, right, bottom;
};

struct MSG {
    HWND hwnd; // null for messages to the thread (WM_QUIT)
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
    uint32_t time; // os::GetTickCount() when queued
    POINT pt;      // pointer position in client pixels when queued
};

// Messages. Key messages carry a virtual-key code in wParam and, in lParam, the repeat count
// (1), the DirectInput code's low 7 bits at bit 16, the extended-key bit 24, Alt held at bit 29,
// the previous state (repeat or release) at bit 30 and release at bit 31.
enum : uint32_t {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,      // sent inside CreateWindowEx
    WM_DESTROY = 0x0002,     // sent inside DestroyWindow
    WM_MOVE = 0x0003,        // lParam: client origin on the screen, x low word, y high word
    WM_ACTIVATE = 0x0006,    // wParam: WA_ACTIVE or WA_INACTIVE
    WM_CLOSE = 0x0010,       // the user asks to close; DefWindowProc destroys the window
    WM_QUIT = 0x0012,        // wParam: the exit code of PostQuitMessage
    WM_ACTIVATEAPP = 0x001C, // wParam: 1 when the application becomes active, 0 when not
    WM_SETCURSOR = 0x0020,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,       // wParam: character (Latin-1); lParam bit 29: Alt held
    WM_SYSKEYDOWN = 0x0104, // Alt, F10, or any key while Alt is held
    WM_SYSKEYUP = 0x0105,
    WM_MOUSEMOVE = 0x0200, // wParam: MK_ flags; lParam: client x low word, y high word
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_MOUSEWHEEL = 0x020A, // wParam: MK_ flags, high word the turn (WHEEL_DELTA a notch, up
                            // positive); lParam: client x low word, y high word
    WM_USER = 0x0400,
    WM_APP = 0x8000,
    WM_REGISTERED_FIRST = 0xC000, // RegisterWindowMessage hands out numbers from here
};

enum : uint32_t { WA_INACTIVE = 0, WA_ACTIVE = 1 };
constexpr int32_t WHEEL_DELTA = 120;
enum : uint32_t { MK_LBUTTON = 0x1, MK_RBUTTON = 0x2 };
enum : uint32_t { PM_NOREMOVE = 0, PM_REMOVE = 1 };

// Window styles. A popup without a caption is borderless; one with WS_EX_TOPMOST covering the
// screen stands for a full-screen window.
enum : uint32_t {
    WS_POPUP = 0x80000000u,
    WS_VISIBLE = 0x10000000u,
    WS_CAPTION = 0x00C00000u,
    WS_THICKFRAME = 0x00040000u, // resizable: its picture is shown scaled, as in full screen
    WS_OVERLAPPEDWINDOW = 0x00CF0000u,
};
enum : uint32_t { WS_EX_TOPMOST = 0x00000008u };
enum : uint32_t { CS_VREDRAW = 0x1, CS_HREDRAW = 0x2 };
constexpr int32_t CW_USEDEFAULT = INT32_MIN;

enum : int32_t { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5 };
enum : int32_t { SM_CXSCREEN = 0, SM_CYSCREEN = 1 };
enum : int32_t { GWLP_USERDATA = -21 };
enum : uint32_t { SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4 };

// Virtual-key codes of WM_KEYDOWN (layout of a US keyboard). Letters and digits are their
// upper-case characters ('A', '0').
enum : uint8_t {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12, // Alt
    VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_LWIN = 0x5B,
    VK_RWIN = 0x5C,
    VK_APPS = 0x5D,
    VK_NUMPAD0 = 0x60, // to VK_NUMPAD9 = 0x69
    VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B,
    VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    VK_F1 = 0x70, // to VK_F15 = 0x7E
    VK_F10 = 0x79,
    VK_F11 = 0x7A,
    VK_F12 = 0x7B,
    VK_NUMLOCK = 0x90,
    VK_SCROLL = 0x91,
    VK_OEM_1 = 0xBA, // ;:
    VK_OEM_PLUS = 0xBB,
    VK_OEM_COMMA = 0xBC,
    VK_OEM_MINUS = 0xBD,
    VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF, // /?
    VK_OEM_3 = 0xC0, // `~
    VK_OEM_4 = 0xDB, // [{
    VK_OEM_5 = 0xDC, // backslash
    VK_OEM_6 = 0xDD, // ]}
    VK_OEM_7 = 0xDE, // '"
    VK_OEM_102 = 0xE2,
};

// ---- window classes and windows (main thread) ----

struct WNDCLASS {
    uint32_t style;
    WNDPROC lpfnWndProc;
    const char *lpszClassName;
};

// Registers a class by name. 0 when the name is taken with the same procedure, the procedure
// or name is missing; otherwise a nonzero class number. A name taken with another procedure
// (another module's class) is registered again: windows made after it get the new procedure.
WINDOW_API uint16_t RegisterClass(const WNDCLASS *cls);

// Creates a window of a registered class with a client area of width x height (CW_USEDEFAULT
// for x or y places it where the back end likes). WM_CREATE is sent before it returns; a
// result of -1 from it fails the creation. Shown at once with WS_VISIBLE. Null on failure.
WINDOW_API HWND CreateWindowEx(uint32_t exStyle, const char *className, const char *title,
                               uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height);
// Sends WM_DESTROY, then removes the window and every message still queued for it.
WINDOW_API bool DestroyWindow(HWND hwnd);
// The default reactions: WM_CLOSE destroys the window; everything else gives 0.
WINDOW_API LRESULT DefWindowProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure at once; 0 for an unknown window.
WINDOW_API LRESULT SendMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);

// Shows or hides (SW_HIDE) the window; the previous visibility. Showing makes it the
// foreground window, which sends WM_ACTIVATEAPP and WM_ACTIVATE when it was not.
WINDOW_API bool ShowWindow(HWND hwnd, int32_t command);
WINDOW_API bool UpdateWindow(HWND hwnd);
// Client-area rectangle (0, 0, width, height) and its place on the screen.
WINDOW_API bool GetClientRect(HWND hwnd, RECT *rect);
WINDOW_API bool GetWindowRect(HWND hwnd, RECT *rect);
WINDOW_API bool ClientToScreen(HWND hwnd, POINT *point);
// With no frame to add, the rectangle stays as it is; true.
WINDOW_API bool AdjustWindowRectEx(RECT *rect, uint32_t style, bool menu, uint32_t exStyle);
// Moves (x, y: client origin) and sizes (cx, cy: client size) as the SWP_ flags allow; a move
// sends WM_MOVE. The z-order argument is ignored.
WINDOW_API bool SetWindowPos(HWND hwnd, HWND insertAfter, int32_t x, int32_t y, int32_t cx,
                             int32_t cy, uint32_t flags);
// GWLP_USERDATA only; other indexes give 0. Set returns the previous value.
WINDOW_API intptr_t SetWindowLongPtr(HWND hwnd, int32_t index, intptr_t value);
WINDOW_API intptr_t GetWindowLongPtr(HWND hwnd, int32_t index);
// SM_CXSCREEN, SM_CYSCREEN: the desktop size (headless: the virtual screen); else 0.
WINDOW_API int32_t GetSystemMetrics(int32_t index);

// ---- any thread ----

// Counts shows and hides; the pointer shows while the count is 0 or more. Returns the count.
// Called off the pumping thread, the pointer changes at that thread's next pump.
WINDOW_API int32_t ShowCursor(bool show);

WINDOW_API bool IsWindow(HWND hwnd);
// The window that has the keyboard focus, or null.
WINDOW_API HWND GetForegroundWindow();
// The same number for the same name (case ignored), from WM_REGISTERED_FIRST; 0 for null.
WINDOW_API uint32_t RegisterWindowMessage(const char *name);
// Queues a message for the window (null: for the main thread). False when the window does not
// exist.
WINDOW_API bool PostMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
// Makes the main thread's message loop end: once no other message waits, GetMessage gives
// WM_QUIT with the code.
WINDOW_API void PostQuitMessage(int32_t exitCode);
// Runs fn(arg) on the main thread at its next pump (GetMessage or PeekMessage), in order.
WINDOW_API void RunOnMainThread(void (*fn)(void *arg), void *arg);

// ---- the message loop (main thread) ----

// Waits for the next message of the window (null: any) within [first, last] (0, 0: any);
// WM_QUIT always matches. Returns 0 for WM_QUIT, -1 when msg is null, else 1.
WINDOW_API int32_t GetMessage(MSG *msg, HWND hwnd, uint32_t first, uint32_t last);
// As GetMessage without waiting: false when nothing matches. PM_REMOVE takes the message.
WINDOW_API bool PeekMessage(MSG *msg, HWND hwnd, uint32_t first, uint32_t last, uint32_t remove);
// For WM_KEYDOWN of Backspace, Tab, Enter and Escape, queues the WM_CHAR that the key types
// (8, 9, 13, 27) to come next; printable characters arrive from the back end's text input.
// True when a character was queued.
WINDOW_API bool TranslateMessage(const MSG *msg);
// Calls the procedure of the message's window; 0 for thread messages and unknown windows.
WINDOW_API LRESULT DispatchMessage(const MSG *msg);

// ---- the layer's own settings (main thread, before the first window) ----

enum class Backend { Headless, Sdl };
// Switches back end while no window exists. False when windows exist or SDL video does not
// start (the back end then stays as it was).
WINDOW_API bool SelectBackend(Backend backend);
WINDOW_API Backend CurrentBackend();
// The headless desktop size (1024 x 768 until set).
WINDOW_API void SetVirtualScreenSize(int32_t width, int32_t height);
// The back end's own window (an SDL_Window*), or null headless and once the window was
// destroyed from outside (nothing may draw into it then). Main thread.
WINDOW_API void *GetNativeWindow(HWND hwnd);
// fn(arg) runs on the main thread whenever the window's picture must be shown again: its size
// changed (a resize, a maximise, full screen) or it was uncovered. A null fn removes it when
// arg is the one set. Any thread.
WINDOW_API void SetRepaint(HWND hwnd, void (*fn)(void *), void *arg);
// Shows X8R8G8B8 pixels (width x height, pitch bytes a row, scaled to the client area) in the
// window, for windows drawn by their owner. False headless or when nothing was shown. Main
// thread.
WINDOW_API bool PaintClient(HWND hwnd, const void *pixels, int32_t width, int32_t height,
                            int32_t pitch);

// Full screen: the window covers the whole desktop and its width x height picture is shown
// scaled with its aspect kept (black bars); pointer positions still come in the window's own
// pixels. False headless or when the back end refuses. Main thread. A resizable window
// (WS_THICKFRAME) also switches with Alt+Enter, whose Enter reaches neither the keyboard state
// nor the window's messages; back from full screen it has its picture's size again.
WINDOW_API bool SetFullScreen(HWND hwnd, bool on);
// Whether the window covers the screen now (SetFullScreen, Alt+Enter or the window manager's
// own request). False headless. Main thread.
WINDOW_API bool IsFullScreen(HWND hwnd);
// The sizes the screen can show: the display's modes and the desktop's, each once, at most
// capacity of them (x width, y height). Their number; 0 headless. Main thread.
WINDOW_API int32_t GetScreenModes(POINT *sizes, int32_t capacity);
// Where a width x height picture goes in an area of areaWidth x areaHeight: as large as fits
// with its aspect kept, centred. Empty for empty sizes.
WINDOW_API RECT FitRect(int32_t width, int32_t height, int32_t areaWidth, int32_t areaHeight);

// ---- scripted events (any thread; tests) ----
// Each goes through the current back end's own event queue (SDL: SDL_PushEvent) and reaches
// the message queue when the main thread pumps, exactly as the device's events do.

// A key by DirectInput code; it also updates the input layer's keyboard state when pumped.
// Types no character: Script_Text does, as text input does on SDL.
WINDOW_API void Script_Key(HWND hwnd, uint8_t dik, bool down, bool repeat = false);
// Characters of a UTF-8 text; those above 255 are dropped.
WINDOW_API void Script_Text(HWND hwnd, const char *utf8);
WINDOW_API void Script_MouseMove(HWND hwnd, int32_t x, int32_t y);
// button 0 is the left one, 1 the right one.
WINDOW_API void Script_MouseButton(HWND hwnd, int32_t button, bool down);
// Notches of the wheel, up (away from the user) positive.
WINDOW_API void Script_MouseWheel(HWND hwnd, int32_t notches);
WINDOW_API void Script_Close(HWND hwnd);
WINDOW_API void Script_Move(HWND hwnd, int32_t x, int32_t y);
WINDOW_API void Script_Focus(HWND hwnd, bool gained);

} // namespace window
