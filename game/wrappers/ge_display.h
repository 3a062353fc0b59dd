#pragma once
// The game's wrappers of the engine's display, frame and input operations. Each reaches the
// engine only through the bound exports; without a bound engine every call gives its failure
// result. Positions handed to the engine elsewhere are fractions; here everything is pixels.

#include "engine/abi/abi.h"

#include <cstdint>

class ge_World;

// Selector of ge_EngineGet for the display object.
constexpr int32_t GE_GET_DISPLAY = 0x7FB10A;

// Data folders and the working directory.
int32_t ge_SetDataPack(const char *name);
int32_t ge_SetDataDirectory(const char *path);
int32_t ge_ChangeDirectory(const char *path);

// The engine keeps using the counter while it loads: it must outlive the loading.
void ge_SetProgressCounter(int32_t *counter);
void ge_SetWindowCloseCallback(e3dPlainCallback fn);
// Called on the main thread with the address of the 32-bit key or character code.
using ge_KeyCallback = void (*)(int32_t *key);
void ge_SetKeyDownCallback(ge_KeyCallback fn);
void ge_SetCharCallback(ge_KeyCallback fn);

// Opens the display on device `device` of the engine's list in its mode number `mode`
// (window: a host window or 0). 1, or 0 when it does not open.
int32_t ge_OpenDisplay(int32_t device, int32_t mode, e3dWord window);
// The same with the size given (depth <= 0 opens a window on the desktop).
int32_t ge_OpenDisplayWindow(int32_t device, int32_t width, int32_t height, int32_t depth,
                             e3dWord window);
// Destroys the current world, then releases the engine and closes the display, once.
void ge_CloseDisplay();
// 0 back surface, 1 front surface, 2 window handle, GE_GET_DISPLAY the display; else 0.
e3dWord ge_EngineGet(int32_t what);

// The frame rate of the limiter; 0 switches it off and makes every update one tick.
void ge_SetFrameRate(float fps);
void ge_BeginFrame(int32_t fixedStep);
// One engine update of the current world with the four callbacks (function, data pairs).
void ge_RunEngineFrame(e3dWordCallback tickBegin, e3dWord tickBeginData, e3dWordCallback tickEnd,
                       e3dWord tickEndData, e3dWordCallback stepBegin, e3dWord stepBeginData,
                       e3dWordCallback stepEnd, e3dWord stepEndData);
void ge_EndFrame();
void ge_RenderAndEndFrame();
void ge_Present();
void ge_AnimateAllBodies(int32_t steps);

// One step of the engine window's message loop: 1 while the engine runs, 0 at its end.
int32_t ge_MessageLoopStep();
// Any output may be null. 1 while the engine runs, 0 once it quits.
int32_t ge_PollInput(int32_t *ch, int32_t *key, int32_t *x, int32_t *y, int32_t *left,
                     int32_t *right);
// Fills 256 key bytes and handles the developer chords. The buffer becomes the engine's key
// buffer: it must outlive the next read.
e3dWord ge_ReadKeyboard(uint8_t *state);
// Non-zero when a key of the state (null: the last read, reading once when none) is down.
int32_t ge_AnyKeyInState(const uint8_t *state);
int32_t ge_LastChar();
void ge_SetLastChar(int32_t ch);

// Layer state the rest of the game reads.
struct ge_DisplayState {
    e3dWord deviceRI;  // render interface of the selected device, or 0
    giWindow *display; // the open display, or null
    int32_t displayOpen;
    int32_t screenWidth, screenHeight;
    ge_World *currentWorld;
    int32_t fixedStep;
    double frameFactor;
    float lastFrameRate;
    float measuredFps;
    int32_t showFps, showKeys, showVersion;
    const uint8_t *lastKeyState;
    int32_t lastChar;
};
extern ge_DisplayState ge_Display;
