#include "platform/input/input.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace input {

const GUID GUID_SysKeyboard = {1};
const DIDATAFORMAT c_dfDIKeyboard = {256};

namespace {

constexpr uint32_t kStateSize = 256;

std::atomic<WindowCheckFn> windowCheck{nullptr};

// The one keyboard state, written by the pumping thread and read by any. The lock also
// guards the devices' acquired state, since two threads read the keyboard.
struct KeyboardState {
    std::mutex lock;
    uint8_t keys[kStateSize] = {};
    // Each loss bumps the serial; a device acquired before it reports the loss once.
    uint64_t lossSerial = 0;
    bool acquireFails = false;
};

// Never destroyed: the keyboard may be closed by an exit handler.
KeyboardState &State() {
    static KeyboardState *state = new KeyboardState;
    return *state;
}

bool ValidLevel(uint32_t flags) {
    bool exclusive = flags & DISCL_EXCLUSIVE, nonExclusive = flags & DISCL_NONEXCLUSIVE;
    bool fore = flags & DISCL_FOREGROUND, back = flags & DISCL_BACKGROUND;
    uint32_t known = DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_BACKGROUND;
    return (flags & ~known) == 0 && exclusive != nonExclusive && fore != back;
}

} // namespace

void Keyboard_Feed(uint8_t dik, bool down) {
    KeyboardState &s = State();
    std::lock_guard<std::mutex> g(s.lock);
    s.keys[dik] = down ? 0x80 : 0;
}

void Keyboard_ReleaseAll() {
    KeyboardState &s = State();
    std::lock_guard<std::mutex> g(s.lock);
    memset(s.keys, 0, sizeof s.keys);
}

bool Keyboard_IsDown(uint8_t dik) {
    KeyboardState &s = State();
    std::lock_guard<std::mutex> g(s.lock);
    return (s.keys[dik] & 0x80) != 0;
}

void Script_LoseInput(bool acquireFails) {
    KeyboardState &s = State();
    std::lock_guard<std::mutex> g(s.lock);
    s.lossSerial++;
    s.acquireFails = acquireFails;
}

void Script_RestoreInput() {
    KeyboardState &s = State();
    std::lock_guard<std::mutex> g(s.lock);
    s.acquireFails = false;
}

// ---- DirectInputDevice ----

DirectInputDevice::DirectInputDevice()
    : refs_(1), window_(nullptr), level_(0), formatSet_(false), acquired_(false), lostSerial_(0) {}

DirectInputDevice::~DirectInputDevice() = default;

void SetWindowCheck(WindowCheckFn check) { windowCheck.store(check); }

HRESULT DirectInputDevice::SetCooperativeLevel(window::HWND hwnd, uint32_t flags) {
    WindowCheckFn check = windowCheck.load();
    if (!ValidLevel(flags) || !hwnd || (check && !check(hwnd)))
        return DIERR_INVALIDPARAM;
    window_ = hwnd;
    level_ = flags;
    return DI_OK;
}

HRESULT DirectInputDevice::SetDataFormat(const DIDATAFORMAT *format) {
    if (!format || format->dataSize != c_dfDIKeyboard.dataSize)
        return DIERR_INVALIDPARAM;
    formatSet_ = true;
    return DI_OK;
}

HRESULT DirectInputDevice::Acquire() {
    if (!formatSet_ || level_ == 0)
        return DIERR_INVALIDPARAM;
    KeyboardState &s = State();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.acquireFails)
        return DIERR_GENERIC;
    acquired_ = true;
    lostSerial_ = s.lossSerial;
    return DI_OK;
}

HRESULT DirectInputDevice::Unacquire() {
    std::lock_guard<std::mutex> g(State().lock);
    acquired_ = false;
    return DI_OK;
}

HRESULT DirectInputDevice::GetDeviceState(uint32_t size, void *data) {
    if (!data || size != kStateSize)
        return DIERR_INVALIDPARAM;
    KeyboardState &s = State();
    std::lock_guard<std::mutex> g(s.lock);
    if (!acquired_)
        return DIERR_NOTACQUIRED;
    if (lostSerial_ != s.lossSerial) {
        acquired_ = false;
        return DIERR_INPUTLOST;
    }
    memcpy(data, s.keys, kStateSize);
    return DI_OK;
}

uint32_t DirectInputDevice::Release() {
    uint32_t left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

// ---- DirectInput ----

DirectInput::DirectInput() : refs_(1) {}
DirectInput::~DirectInput() = default;

HRESULT DirectInput::CreateDevice(const GUID &guid, DirectInputDevice **device, void *outer) {
    if (!device)
        return DIERR_INVALIDPARAM;
    *device = nullptr;
    if (guid.id != GUID_SysKeyboard.id || outer)
        return DIERR_INVALIDPARAM;
    *device = new DirectInputDevice();
    return DI_OK;
}

uint32_t DirectInput::Release() {
    uint32_t left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT DirectInputCreate(void *instance, uint32_t version, DirectInput **out, void *outer) {
    if (!out)
        return DIERR_INVALIDPARAM;
    *out = nullptr;
    if (version > DIRECTINPUT_VERSION)
        return DIERR_OLDVERSION;
    if (outer)
        return DIERR_INVALIDPARAM;
    *out = new DirectInput();
    return DI_OK;
}

} // namespace input
