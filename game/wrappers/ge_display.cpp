/*
 * Opens and closes the display, runs the frame and reads input, mostly by handing operation codes
 * to the engine through ge_Do. The device is selected before opening, which uses the render
 * interface stored in ge_Display; closing deletes the current world before the display goes. A
 * frame runs through ge_BeginFrame, ge_RunEngineFrame, ge_RenderAndEndFrame and ge_Present, and
 * ge_Display carries the time factor from the first to the second. Without a current world the
 * update and the drawing are skipped, but the device's frame is still ended.
 */
#include "game/wrappers/ge_display.h"

#include "base/core/osi_clock.h"
#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "base/files/pack.h"
#include "engine/abi/device_layout.h"
#include "engine/abi/display_layout.h"
#include "engine/abi/ops.h"
#include "engine/abi/render_interface_layout.h"
#include "engine/abi/scene_layout.h"
#include "game/core/polled_input.h"
#include "game/wrappers/engine_binding.h"
#include "game/wrappers/world.h"
#include "platform/os/os.h"

#include <cstdio>
#include <cstring>

// The values are positional, so a field added or moved in ge_DisplayState needs the same change
// here.
ge_DisplayState ge_Display = {0,     nullptr, 0, 0, 0, nullptr, 0, 0.0,
                              70.0f, 0.0f,    0, 0, 0, nullptr, 0};

// The game has no type information of the engine's classes (their layout and slot order are
// the interface between the two), so the sanitizer's dynamic-type check cannot work on them.
#define GE_ENGINE_OBJECT_ACCESS __attribute__((no_sanitize("vptr")))

namespace {

// DirectInput key codes of the developer chords.
constexpr int KEY_1 = 0x02, KEY_2 = 0x03, KEY_3 = 0x04, KEY_5 = 0x06;
constexpr int KEY_L = 0x26, KEY_LSHIFT = 0x2A, KEY_RSHIFT = 0x36;
constexpr int KEY_COUNT = 256;

// The buffer of a keyboard read the layer does itself; the engine keeps reading it.
uint8_t ownKeyState[KEY_COUNT];

// The two-word blocks the key and character callbacks are handed over in; the engine copies
// the function out, the blocks stay for good measure.
ge_KeyCallback keyDownBlock[2];
ge_KeyCallback charBlock[2];

e3dWord CurrentScene() {
    ge_World *world = ge_Display.currentWorld;
    return world ? e3dWord_FromPtr(world->scene) : 0;
}

// Clears, presents, clears and presents again, so that both buffers start black.
GE_ENGINE_OBJECT_ACCESS void ClearBothBuffers(giWindow *display) {
    for (int i = 0; i < 2; i++) {
        display->Clear();
        display->Update();
    }
}

// Needs the render interface from SelectDevice. The sizes are read from the opened display, not
// from the request, so they follow what the engine gave.
GE_ENGINE_OBJECT_ACCESS int32_t FinishOpening(giWindow *display) {
    if (!display)
        return 0;
    ge_Display.display = display;
    ClearBothBuffers(display);
    // From here the game's frame begins, ends and presents; the device's pipeline only draws.
    if (auto *ri = e3dWord_Ptr<e3dRenderInterface>(ge_Display.deviceRI))
        ri->SetState(e3dRI_STATE_CALLER_FRAMES, 0, 0, 0, 0);
    ge_Display.displayOpen = 1;
    ge_Display.screenWidth = display->width;
    ge_Display.screenHeight = display->height;
    // The size the pointer's percentages and the view rays are taken against.
    ge_ScreenWidth = display->width;
    ge_ScreenHeight = display->height;
    return 1;
}

// The game's own line for a display that does not open: the fatal message that follows
// shows the game's last error line.
int32_t OpenAndFinish(int32_t width, int32_t height, int32_t depth, e3dWord window) {
    giWindow *display = ge_Engine.Open(width, height, depth, window);
    if (!display)
        osi_ErrorLog("Vexalon: the %dx%dx%d display does not open", width, height, depth);
    return FinishOpening(display);
}

void SelectDevice(int32_t device) {
    ge_Display.deviceRI = ge_Do(e3dDO_SELECT_DEVICE, 0, e3dWord_FromInt(device));
}

} // namespace

int32_t ge_SetDataPack(const char *name) {
    e3dPack_Select(name);
    return e3dWord_Int(ge_Do(e3dDO_SET_PACK, 0, 0, e3dWord_FromPtr(name)));
}

int32_t ge_SetDataDirectory(const char *path) {
    e3dPath_SetBaseDir(path);
    ge_Do(e3dDO_SET_PATH, 0, 0, e3dWord_FromPtr(path));
    return 1;
}

int32_t ge_ChangeDirectory(const char *path) {
    if (path && !os::SetCurrentDirectory(path))
        osi_WarningLog("Cannot change to the folder %s", path);
    return 1;
}

void ge_SetProgressCounter(int32_t *counter) {
    ge_Do(e3dDO_SET_PROGRESS, e3dWord_FromPtr(counter));
}

void ge_SetWindowCloseCallback(e3dPlainCallback fn) {
    // This operation takes the function's address itself; the two below take the address of a
    // block that holds it.
    ge_Do(e3dDO_SET_CLOSE_CALLBACK, reinterpret_cast<e3dWord>(fn));
}

void ge_SetKeyDownCallback(ge_KeyCallback fn) {
    keyDownBlock[0] = fn;
    keyDownBlock[1] = nullptr;
    ge_Do(e3dDO_SET_KEYDOWN_CALLBACK, e3dWord_FromPtr(keyDownBlock));
}

void ge_SetCharCallback(ge_KeyCallback fn) {
    charBlock[0] = fn;
    charBlock[1] = nullptr;
    ge_Do(e3dDO_SET_CHAR_CALLBACK, e3dWord_FromPtr(charBlock));
}

int32_t ge_OpenDisplay(int32_t device, int32_t mode, e3dWord window) {
    if (!ge_Engine.Open)
        return 0;
    SelectDevice(device);
    int32_t count = 0;
    e3dDeviceRecord *devices = ge_GetDeviceList(&count);
    int32_t width = 0, height = 0, depth = 0;
    // The order of the tests matters: the indices are proved in range before the arrays are read.
    // A mode is a text of three numbers, so "800 600 16" gives width 800, height 600 and depth 16,
    // and a text with fewer numbers is refused.
    if (!devices || device < 0 || device >= count || mode < 0 ||
        mode >= devices[device].modeCount || !devices[device].modes ||
        !devices[device].modes[mode] ||
        std::sscanf(devices[device].modes[mode], "%d %d %d", &width, &height, &depth) != 3) {
        osi_ErrorLog("Vexalon: device %d has no mode %d", device, mode);
        return 0;
    }
    osi_ErrorLog("Vexalon: opening %dx%dx%d display", width, height, depth);
    return OpenAndFinish(width, height, depth, window);
}

int32_t ge_OpenDisplayWindow(int32_t device, int32_t width, int32_t height, int32_t depth,
                             e3dWord window) {
    if (!ge_Engine.Open)
        return 0;
    SelectDevice(device);
    return OpenAndFinish(width, height, depth, window);
}

void ge_CloseDisplay() {
    if (ge_World *world = ge_Display.currentWorld) {
        // Cleared before the delete, so code that the world's destructor runs finds no current
        // world instead of one half destroyed. The world goes even when no display is open.
        ge_Display.currentWorld = nullptr;
        delete world;
    }
    if (!ge_Display.displayOpen)
        return;
    ge_Do(e3dDO_RELEASE);
    ge_Do(e3dDO_CLOSE_DISPLAY);
    ge_Display.displayOpen = 0;
    ge_Display.display = nullptr; // the engine frees it
    ge_Display.deviceRI = 0;
}

e3dWord ge_EngineGet(int32_t what) {
    // The game's numbers 0, 1 and 2 go to the engine as 3, 2 and 4, and give 0 when the engine's
    // Get is null.
    switch (what) {
    case 0:
        return ge_Engine.Get ? ge_Engine.Get(3, 0, nullptr) : 0;
    case 1:
        return ge_Engine.Get ? ge_Engine.Get(2, 0, nullptr) : 0;
    case 2:
        return ge_Engine.Get ? ge_Engine.Get(4, 0, nullptr) : 0;
    case GE_GET_DISPLAY:
        return e3dWord_FromPtr(ge_Display.display);
    default:
        return 0;
    }
}

void ge_SetFrameRate(float fps) {
    osi_SetFrameRate(fps);
    // 0 stands for the fixed step and leaves lastFrameRate as it was: after 60 and then 0,
    // fixedStep is 1 and lastFrameRate is still 60.
    if (fps == 0.0f) {
        ge_Display.fixedStep = 1;
    } else {
        ge_Display.fixedStep = 0;
        ge_Display.lastFrameRate = fps;
    }
}

void ge_BeginFrame(int32_t fixedStep) {
    if (!ge_Display.deviceRI)
        return;
    // Replaces what ge_SetFrameRate chose. The clock is ticked for a fixed step too;
    // ge_RunEngineFrame then puts 1.0 over the factor when bit 0 is set.
    ge_Display.fixedStep = fixedStep;
    ge_Do(e3dDO_RI_BEGIN_FRAME, ge_Display.deviceRI);
    ge_Display.frameFactor = osi_FrameTick();
}

void ge_RunEngineFrame(e3dWordCallback tickBegin, e3dWord tickBeginData, e3dWordCallback tickEnd,
                       e3dWord tickEndData, e3dWordCallback stepBegin, e3dWord stepBeginData,
                       e3dWordCallback stepEnd, e3dWord stepEndData) {
    if (ge_Display.fixedStep & 1)
        ge_Display.frameFactor = 1.0;
    ge_World *world = ge_Display.currentWorld;
    if (!world || !world->scene)
        return; // nothing to update: the engine would only log a missing scene
    world->WriteRenderSets();
    // The record wants both begins and then both ends, while the parameters come in begin and end
    // pairs, so the order here is not the parameter order. The record lives on the stack and
    // serves this call only.
    e3dFrameCallbacks callbacks = {tickBegin, tickBeginData, stepBegin, stepBeginData,
                                   tickEnd,   tickEndData,   stepEnd,   stepEndData};
    ge_Do(e3dDO_UPDATE_CALLBACKS, CurrentScene(), 0, 0, e3dWord_FromPtr(&callbacks),
          e3dWord_FromFloat((float)ge_Display.frameFactor));
    if (ge_Display.showFps)
        ge_Display.measuredFps = (float)osi_GetFps();
}

void ge_EndFrame() {
    if (ge_Display.deviceRI)
        ge_Do(e3dDO_RI_END_FRAME, ge_Display.deviceRI);
}

void ge_RenderAndEndFrame() {
    if (ge_World *world = ge_Display.currentWorld) {
        if (world->scene) {
            // Written here too, so that changes to the sets since the update reach this frame's
            // drawing, as they do in a frame without an update.
            world->WriteRenderSets();
            ge_Do(e3dDO_RENDER_PIPELINE, CurrentScene());
        }
    }
    ge_EndFrame();
}

void ge_Present() { ge_Do(e3dDO_PRESENT); }

GE_ENGINE_OBJECT_ACCESS void ge_AnimateAllBodies(int32_t steps) {
    ge_World *world = ge_Display.currentWorld;
    if (!world || !world->scene)
        return;
    // The next pointer is read after the operation, so nothing that runs during it may free the
    // body.
    for (e3dNamedObject *body = world->scene->bodies.head; body; body = body->next)
        ge_Do(e3dDO_ANIMATE, e3dWord_FromPtr(static_cast<e3dObject *>(body)),
              e3dWord_FromInt(steps));
}

int32_t ge_MessageLoopStep() { return e3dWord_Int(ge_Do(e3dDO_WAIT_MESSAGE)) != 0 ? 1 : 0; }

int32_t ge_PollInput(int32_t *ch, int32_t *key, int32_t *x, int32_t *y, int32_t *left,
                     int32_t *right) {
    ge_Do(e3dDO_GET_MOUSE_POS, e3dWord_FromPtr(x), 0, e3dWord_FromPtr(y));
    ge_Do(e3dDO_GET_MOUSE_BUTTONS, e3dWord_FromPtr(left), 0, e3dWord_FromPtr(right));
    return e3dWord_Int(ge_Do(e3dDO_GET_CHAR_KEY, e3dWord_FromPtr(ch), 0, e3dWord_FromPtr(key)));
}

// The buffer needs 256 entries and must outlive the call: its address is kept in lastKeyState, and
// ge_AnyKeyInState reads it later.
e3dWord ge_ReadKeyboard(uint8_t *state) {
    if (!state)
        return 0;
    e3dWord result = ge_Do(e3dDO_READ_KEYBOARD, e3dWord_FromPtr(state));
    // Both Shift keys with L open the developer chords. The keys used are zeroed so that the
    // caller does not see them, except the left Shift, which stays down. Several digits may act in
    // one read.
    if (state[KEY_RSHIFT] && state[KEY_L] && state[KEY_LSHIFT]) {
        state[KEY_L] = 0;
        state[KEY_RSHIFT] = 0;
        if (state[KEY_1]) {
            state[KEY_1] = 0;
            ge_Display.showFps ^= 1;
        }
        if (state[KEY_2]) {
            state[KEY_2] = 0;
            ge_Display.showKeys ^= 1;
        }
        if (state[KEY_3]) {
            state[KEY_3] = 0;
            ge_Display.showVersion ^= 1;
        }
        if (state[KEY_5]) {
            state[KEY_5] = 0;
            float rate = ge_Display.lastFrameRate;
            // Sets the clock to 0 and back to the last rate; for a nonzero rate fixedStep goes to
            // 1 and ends at 0.
            ge_SetFrameRate(0.0f);
            ge_SetFrameRate(rate);
        }
    }
    ge_Display.lastKeyState = state;
    return result;
}

int32_t ge_AnyKeyInState(const uint8_t *state) {
    // Null asks about the last buffer read. When there is none yet, ge_ReadKeyboard fills
    // ownKeyState and stores it as the last, so later null calls look at the stored buffer without
    // a new read.
    if (!state) {
        if (!ge_Display.lastKeyState)
            ge_ReadKeyboard(ownKeyState);
        state = ge_Display.lastKeyState ? ge_Display.lastKeyState : ownKeyState;
    }
    for (int i = 0; i < KEY_COUNT; i++)
        if (state[i] & 0x80)
            return 1;
    return 0;
}

// Reading leaves the character in place; a caller that wants it once has to overwrite it with
// ge_SetLastChar.
int32_t ge_LastChar() { return ge_Display.lastChar; }

void ge_SetLastChar(int32_t ch) { ge_Display.lastChar = ch; }
