#pragma once
// The input layer: the keyboard device the OS layer opens, in the shape of the DirectInput
// calls it makes. Its state is 256 bytes, one per DirectInput key code (scan code set 1;
// extended keys are the scan code + 0x80), bit 7 set while the key is down. The window layer
// feeds the state as it pumps key events on the main thread; any thread may read it.
//
// SDL reports keys only while one of our windows has the focus, so the "background" level is
// served as well as the focus allows: losing the focus releases every key.

#include <cstdint>

namespace window {
struct WindowHandle; // the window layer's handle (platform/window/window.h)
using HWND = WindowHandle *;
} // namespace window

#define INPUT_API __attribute__((visibility("default")))

namespace input {

using HRESULT = int32_t;
enum : HRESULT {
    DI_OK = 0,
    DIERR_GENERIC = -1,
    DIERR_INVALIDPARAM = -2,
    DIERR_NOTACQUIRED = -3,
    DIERR_INPUTLOST = -4,
    DIERR_OLDVERSION = -5,
};
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }

constexpr uint32_t DIRECTINPUT_VERSION = 0x0700;

// Cooperative levels: one of exclusive and non-exclusive, one of foreground and background.
enum : uint32_t {
    DISCL_EXCLUSIVE = 0x1,
    DISCL_NONEXCLUSIVE = 0x2,
    DISCL_FOREGROUND = 0x4,
    DISCL_BACKGROUND = 0x8,
};

struct GUID {
    uint32_t id;
};
INPUT_API extern const GUID GUID_SysKeyboard;

struct DIDATAFORMAT {
    uint32_t dataSize; // bytes of one GetDeviceState
};
INPUT_API extern const DIDATAFORMAT c_dfDIKeyboard;

// One device on the system keyboard. Objects are freed by their last Release.
class INPUT_API DirectInputDevice {
public:
    // The window must exist; flags as DISCL_ above.
    HRESULT SetCooperativeLevel(window::HWND hwnd, uint32_t flags);
    // Only c_dfDIKeyboard.
    HRESULT SetDataFormat(const DIDATAFORMAT *format);
    // Needs a cooperative level and a data format.
    HRESULT Acquire();
    HRESULT Unacquire();
    // Copies the 256-byte state (size must be 256). A key pressed since this device's last
    // read shows down even when it was released meanwhile (a tap shorter than the time between
    // two reads), once. DIERR_NOTACQUIRED when not acquired; DIERR_INPUTLOST once after input
    // was lost, which also unacquires the device.
    HRESULT GetDeviceState(uint32_t size, void *data);
    // The references left; 0 frees the device.
    uint32_t Release();

private:
    friend class DirectInput;
    DirectInputDevice();
    ~DirectInputDevice();
    uint32_t refs_;
    window::HWND window_;
    uint32_t level_;
    bool formatSet_;
    bool acquired_;
    uint64_t lostSerial_;       // loss count seen when last acquired
    uint32_t seenPresses_[256]; // each key's press count at this device's last read
    uint64_t releaseSeen_;      // the release-all count at that read
};

class INPUT_API DirectInput {
public:
    // GUID_SysKeyboard only; DIERR_INVALIDPARAM otherwise. The caller releases *device.
    HRESULT CreateDevice(const GUID &guid, DirectInputDevice **device, void *outer);
    uint32_t Release();

private:
    friend HRESULT DirectInputCreate(void *, uint32_t, DirectInput **, void *);
    DirectInput();
    ~DirectInput();
    uint32_t refs_;
};

// Makes the DirectInput object; DIERR_OLDVERSION above DIRECTINPUT_VERSION. The module
// instance is not used. The caller releases *out.
INPUT_API HRESULT DirectInputCreate(void *instance, uint32_t version, DirectInput **out,
                                    void *outer);

// ---- DirectInput key codes ----

enum : uint8_t {
    DIK_ESCAPE = 0x01,
    DIK_1 = 0x02, // to DIK_9 = 0x0A
    DIK_0 = 0x0B,
    DIK_MINUS = 0x0C,
    DIK_EQUALS = 0x0D,
    DIK_BACK = 0x0E,
    DIK_TAB = 0x0F,
    DIK_Q = 0x10,
    DIK_W = 0x11,
    DIK_E = 0x12,
    DIK_R = 0x13,
    DIK_T = 0x14,
    DIK_Y = 0x15,
    DIK_U = 0x16,
    DIK_I = 0x17,
    DIK_O = 0x18,
    DIK_P = 0x19,
    DIK_LBRACKET = 0x1A,
    DIK_RBRACKET = 0x1B,
    DIK_RETURN = 0x1C,
    DIK_LCONTROL = 0x1D,
    DIK_A = 0x1E,
    DIK_S = 0x1F,
    DIK_D = 0x20,
    DIK_F = 0x21,
    DIK_G = 0x22,
    DIK_H = 0x23,
    DIK_J = 0x24,
    DIK_K = 0x25,
    DIK_L = 0x26,
    DIK_SEMICOLON = 0x27,
    DIK_APOSTROPHE = 0x28,
    DIK_GRAVE = 0x29,
    DIK_LSHIFT = 0x2A,
    DIK_BACKSLASH = 0x2B,
    DIK_Z = 0x2C,
    DIK_X = 0x2D,
    DIK_C = 0x2E,
    DIK_V = 0x2F,
    DIK_B = 0x30,
    DIK_N = 0x31,
    DIK_M = 0x32,
    DIK_COMMA = 0x33,
    DIK_PERIOD = 0x34,
    DIK_SLASH = 0x35,
    DIK_RSHIFT = 0x36,
    DIK_MULTIPLY = 0x37, // numpad *
    DIK_LMENU = 0x38,    // left Alt
    DIK_SPACE = 0x39,
    DIK_CAPITAL = 0x3A,
    DIK_F1 = 0x3B, // to DIK_F10 = 0x44
    DIK_F10 = 0x44,
    DIK_NUMLOCK = 0x45,
    DIK_SCROLL = 0x46,
    DIK_NUMPAD7 = 0x47,
    DIK_NUMPAD8 = 0x48,
    DIK_NUMPAD9 = 0x49,
    DIK_SUBTRACT = 0x4A, // numpad -
    DIK_NUMPAD4 = 0x4B,
    DIK_NUMPAD5 = 0x4C,
    DIK_NUMPAD6 = 0x4D,
    DIK_ADD = 0x4E, // numpad +
    DIK_NUMPAD1 = 0x4F,
    DIK_NUMPAD2 = 0x50,
    DIK_NUMPAD3 = 0x51,
    DIK_NUMPAD0 = 0x52,
    DIK_DECIMAL = 0x53, // numpad .
    DIK_OEM_102 = 0x56,
    DIK_F11 = 0x57,
    DIK_F12 = 0x58,
    DIK_F13 = 0x64,
    DIK_F14 = 0x65,
    DIK_F15 = 0x66,
    DIK_NUMPADEQUALS = 0x8D,
    DIK_NUMPADENTER = 0x9C,
    DIK_RCONTROL = 0x9D,
    DIK_DIVIDE = 0xB5, // numpad /
    DIK_SYSRQ = 0xB7,
    DIK_RMENU = 0xB8, // right Alt
    DIK_PAUSE = 0xC5,
    DIK_HOME = 0xC7,
    DIK_UP = 0xC8,
    DIK_PRIOR = 0xC9, // Page Up
    DIK_LEFT = 0xCB,
    DIK_RIGHT = 0xCD,
    DIK_END = 0xCF,
    DIK_DOWN = 0xD0,
    DIK_NEXT = 0xD1, // Page Down
    DIK_INSERT = 0xD2,
    DIK_DELETE = 0xD3,
    DIK_LWIN = 0xDB,
    DIK_RWIN = 0xDC,
    DIK_APPS = 0xDD,
};

// ---- the layer's own calls ----

// The window layer's test of a live window, which SetCooperativeLevel asks; the window layer
// installs it when it loads. Without it only a null handle is refused.
using WindowCheckFn = bool (*)(window::HWND hwnd);
INPUT_API void SetWindowCheck(WindowCheckFn check);

// Sets one key of the state (the window layer, as it pumps). Any thread.
INPUT_API void Keyboard_Feed(uint8_t dik, bool down);
// Releases every key (focus lost). Any thread.
INPUT_API void Keyboard_ReleaseAll();
// True while the key is down in the state. Any thread.
INPUT_API bool Keyboard_IsDown(uint8_t dik);

// Tests: the next GetDeviceState of every acquired device reports DIERR_INPUTLOST; with
// acquireFails, Acquire then fails until Script_RestoreInput.
INPUT_API void Script_LoseInput(bool acquireFails);
INPUT_API void Script_RestoreInput();

} // namespace input
