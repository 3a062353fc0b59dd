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
    // Presses of each key, counted when it goes down: a press and its release pumped between
    // two reads of a device still show as one read with the key down.
    uint32_t presses[kStateSize] = {};
    // Each release of every key (the focus lost) bumps it; presses from before do not show.
    uint64_t releaseSerial = 0;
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
    if (down && !s.keys[dik])
        ++s.presses[dik];
    s.keys[dik] = down ? 0x80 : 0;
}

void Keyboard_ReleaseAll() {
    KeyboardState &s = State();
    std::lock_guard<std::mutex> g(s.lock);
    memset(s.keys, 0, sizeof s.keys);
    ++s.releaseSerial;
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
    : refs_(1), window_(nullptr), level_(0), formatSet_(false), acquired_(false), lostSerial_(0),
      seenPresses_(), releaseSeen_(0) {}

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
    // Presses made before the device was acquired are not its to report.
    memcpy(seenPresses_, s.presses, sizeof seenPresses_);
    releaseSeen_ = s.releaseSerial;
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
    if (releaseSeen_ != s.releaseSerial) {
        memcpy(seenPresses_, s.presses, sizeof seenPresses_);
        releaseSeen_ = s.releaseSerial;
    }
    uint8_t *out = static_cast<uint8_t *>(data);
    for (uint32_t i = 0; i < kStateSize; ++i) {
        out[i] = s.keys[i] | (s.presses[i] != seenPresses_[i] ? 0x80 : 0);
        seenPresses_[i] = s.presses[i];
    }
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
