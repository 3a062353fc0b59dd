/*
 * Owns one DirectInput keyboard in a single file-wide state. Opening is a chain in which each step
 * needs the one before: interface, device, cooperative level, data format, acquisition. Reading
 * polls the device, and closing releases it before the interface that made it.
 */
#include "base/core/osi_keyboard.h"

#include "platform/input/input.h"

namespace {

struct KeyboardState {
    input::DirectInput *directInput = nullptr;
    input::DirectInputDevice *device = nullptr;
    window::HWND window = nullptr;
};

KeyboardState keyboard;

} // namespace

bool osi_KeyboardInit(int32_t unused, window::HWND hwnd, void *instance) {
    // Without this, opening twice would overwrite the two pointers and leak the objects behind
    // them.
    osi_KeyboardClose();
    keyboard.window = hwnd;
    if (!input::SUCCEEDED(input::DirectInputCreate(instance, input::DIRECTINPUT_VERSION,
                                                   &keyboard.directInput, nullptr)))
        return false;
    if (!input::SUCCEEDED(
            keyboard.directInput->CreateDevice(input::GUID_SysKeyboard, &keyboard.device, nullptr)))
        return false;
    if (!input::SUCCEEDED(keyboard.device->SetCooperativeLevel(hwnd, input::DISCL_NONEXCLUSIVE |
                                                                         input::DISCL_BACKGROUND)))
        return false;
    // DirectInput wants the format set before Acquire; this one gives the 256-byte state that
    // osi_KeyboardRead asks for.
    if (!input::SUCCEEDED(keyboard.device->SetDataFormat(&input::c_dfDIKeyboard)))
        return false;
    return input::SUCCEEDED(keyboard.device->Acquire());
}

bool osi_KeyboardRead(int32_t unused, uint8_t *state) {
    // Tested before state, so a null state still yields true while no keyboard is open.
    if (!keyboard.device)
        return true;
    if (!state)
        return false;
    input::HRESULT hr = keyboard.device->GetDeviceState(256, state);
    if (hr == input::DIERR_INPUTLOST)
        return input::SUCCEEDED(keyboard.device->Acquire());
    return input::SUCCEEDED(hr);
}

int osi_KeyboardClose() {
    if (keyboard.device) {
        keyboard.device->Unacquire();
        keyboard.device->Release();
        // The null pointer makes a second close do nothing and tells osi_KeyboardRead that there
        // is no keyboard.
        keyboard.device = nullptr;
    }
    if (keyboard.directInput) {
        keyboard.directInput->Release();
        keyboard.directInput = nullptr;
    }
    return 1;
}

int osi_KeyboardStub(window::HWND hwnd, uintptr_t wParam) { return 0; }
