#pragma once
// What the window layer's files share: the window records, the back-end interface and the
// neutral device events that both back ends turn into messages.

#include "platform/window/window.h"

#include <string>
#include <vector>

union SDL_Event;

namespace window {

// One window. Position and size are the client area's.
struct WindowRec {
    uint32_t id = 0;
    WNDPROC proc = nullptr;
    std::string title;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    intptr_t userData = 0;
    bool visible = false;
    bool defaultPlace = false;         // created at CW_USEDEFAULT: the back end picks the place
    bool closeRequested = false;       // a close from the device is queued or handled
    bool gone = false;                 // the device destroyed the native window itself
    void (*repaint)(void *) = nullptr; // SetRepaint
    void *repaintArg = nullptr;
    void *native = nullptr; // the back end's window
    uint32_t nativeId = 0;  // the back end's number for it
};

// A device event, as both back ends report it. window is our window number (0: none).
struct Event {
    // Gone: the native window was destroyed from outside; the window is closed as for Close.
    // Repaint: the window's picture must be shown again (size changed, uncovered).
    enum Kind : uint8_t {
        Key,
        Text,
        MouseMove,
        MouseButton,
        Close,
        Moved,
        Focus,
        QuitAll,
        Wheel,
        Gone,
        Repaint
    };
    Kind kind = Key;
    uint32_t window = 0;
    uint8_t dik = 0;      // Key
    bool down = false;    // Key, MouseButton, Focus (gained)
    bool repeat = false;  // Key
    int32_t x = 0, y = 0; // MouseMove, Moved; MouseButton: x is the button (0 left, 1 right);
                          // Wheel: y is the turn in notches, up positive
    uint32_t ch = 0;      // Text
};

// A back end: native windows, the device's event queue and a way to wake a waiting pump.
// Everything runs on the main thread except Wake and Script.
class BackendImpl {
public:
    virtual ~BackendImpl() = default;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual bool Create(WindowRec &w) = 0;
    virtual void Destroy(WindowRec &w) = 0;
    virtual void Show(WindowRec &w, bool show) = 0;
    // The record's position or size changed.
    virtual void Place(WindowRec &w) = 0;
    virtual void ScreenSize(int32_t &width, int32_t &height) = 0;
    virtual void ShowPointer(bool show) = 0;
    // Full screen with the record's size as the picture's; false when not done.
    virtual bool SetFullScreen(WindowRec &w, bool on) { return false; }
    // Whether the window covers the screen now (by SetFullScreen or the window manager).
    virtual bool IsFullScreen(const WindowRec &w) { return false; }
    // The screen's mode sizes (x width, y height), up to capacity; their number.
    virtual int32_t ScreenModes(POINT *sizes, int32_t capacity) { return 0; }
    // Hands the device's pending events to Deliver. With wait, first blocks until an event
    // arrives or Wake is called (a Wake before the wait counts).
    virtual void Pump(bool wait) = 0;
    virtual void Wake() = 0;
    // Queues a scripted event so that a later Pump delivers it.
    virtual void Script(const Event &e) = 0;
    virtual Backend Kind() const = 0;
};

BackendImpl *NewHeadlessBackend();
BackendImpl *NewSdlBackend();
// A started SDL back end on a driver with a screen; null, with the reason on standard error,
// when SDL video does not start or lands on a driver without one (dummy, offscreen).
BackendImpl *StartSdlBackendOnScreen();
// SDL on X11: our windows' X errors once another client destroyed them (see
// window_sdl_x11.cpp). Start after SDL video starts (nothing on another driver), Stop before
// it ends; Watch a new window; Gone: the server no longer has it (SDL must not show, move or
// resize it then: it trusts the answers that fail); DestroyWindow destroys an SDL window (on
// any driver); NoteEvent takes SDL's window-manager events; TakeGone returns the SDL numbers
// of windows newly found gone. Main thread.
void X11_Start();
void X11_Stop();
void X11_Watch(void *sdlWindow);
bool X11_Gone(void *sdlWindow);
void X11_DestroyWindow(void *sdlWindow);
void X11_NoteEvent(const SDL_Event &e);
std::vector<uint32_t> X11_TakeGone();
// True once a connection to the X server broke (the server ended): Xlib's calls on it do
// nothing from then on, instead of ending the process. Any thread.
bool X11_DisplayLost();
// On X11 waits until the connection of our windows or wakeFd has something to read, or
// timeoutMs passed, and returns true; false on another driver, where SDL waits itself.
// Main thread.
bool X11_Wait(int wakeFd, int timeoutMs);
// Shows X8R8G8B8 pixels in an SDL window's client area. Main thread.
bool SdlPaintClient(void *native, const void *pixels, int32_t width, int32_t height, int32_t pitch);

// Turns a device event into queued messages and keyboard state. Main thread.
void Deliver(const Event &e);
// Our window number for a back-end number (0 when none), and the reverse. Any thread.
uint32_t WindowFromNative(uint32_t nativeId);
uint32_t NativeOfWindow(uint32_t id);
// The characters of a UTF-8 text; a byte that starts no valid sequence is taken as itself.
std::vector<uint32_t> DecodeUtf8(const char *utf8);
// The headless desktop size (SetVirtualScreenSize).
void VirtualScreenSize(int32_t &width, int32_t &height);
// Our window number of a handle.
inline uint32_t IdOf(HWND hwnd) { return (uint32_t)(uintptr_t)hwnd; }
inline HWND HandleOf(uint32_t id) { return (HWND)(uintptr_t)id; }

} // namespace window
