#pragma once
// The state behind the exports and the operation dispatchers, and the engine side of the nine
// exports (engine/dispatch/exports.cpp only forwards to these and catches). Everything runs on
// the caller's thread without locks, as the game expects. The state the rest of the engine
// reads too is kept below: engine/core/engine_state.h, the window procedure's in
// engine/display/gi.h, the module instance in engine/device/engine_display.h and the current render
// interface in engine/render/ri.h.

#include "engine/abi/abi.h"
#include "engine/abi/device_layout.h"
#include "engine/abi/ops.h"
#include "engine/abi/scene_layout.h"

#include <cstdint>
#include <ctime>

// ---- the dispatcher's state ----

extern std::int32_t e3dWindowShowMode;
extern std::time_t e3dStartTime;
extern e3dDeviceRecord *e3dDeviceList; // the records last handed out by e3dGet 1
// The engine's quit flag is the OS layer's (osi_QuitFlag, osi_SetQuitFlag): the window, the
// display and the release operations set it, the fatal path too, and the pump reports it.
extern std::uint32_t e3dSystemStatus;

// ---- state of the operations ----

extern std::uint8_t *e3dKeyBuffer; // caller's 256 bytes, kept after operation 7
extern char *e3dLogBuffer;         // caller's buffer of operation 27's word callback
extern std::int32_t e3dLogSwitch;
extern bool e3dFrameLimiterOn;
extern bool e3dFrameRateChanged;
extern float e3dFlySpeed;
extern float e3dFlyStep;
constexpr int E3D_VERSION_TEXT_SIZE = 256;
extern char e3dVersionText[E3D_VERSION_TEXT_SIZE];

// The statistics hook is the host's statistics callback.
using e3dStatsHookT = e3dStatsCallback;
// Callbacks set through e3dSetCallBack_. Optional, and switched at run time by the host: null
// (0) until it sets them; the game sets none.
extern e3dWord e3dProcessCallbackA;
extern e3dWord e3dProcessCallbackB;
extern e3dWord e3dPreFrameCallback;
extern e3dStatsHookT e3dStatsHook;

// The version string inside the version text; it carries the interface id.
extern const char *const e3dVersionString;

// ---- the exports, engine side ----

e3dWord e3dLib_Begin(e3dWord module);
giWindow *e3dLib_Open(std::int32_t width, std::int32_t height, std::int32_t depth, e3dWord window);
e3dWord e3dLib_Get(std::int32_t what, e3dWord a, std::int32_t *count);
e3dWord e3dLib_Create(std::int32_t kind, e3dWord a, e3dWord b);
e3dWord e3dLib_SetCallBack(std::int32_t type, e3dWord fn);
std::uint32_t e3dLib_GetSystemStatus();
const char *e3dLib_ProcessCommand(const char *text);

// The dispatchers: a[1]..a[10] (a[0] unused) and a[1]..a[14].
constexpr int E3D_DO_ARGS = 10;
constexpr int E3D_DOA_ARGS = 14;
e3dWord e3dDispatch_Do(std::int32_t op, const e3dWord (&a)[E3D_DO_ARGS + 1]);
e3dWord e3dDispatch_DoA(std::int32_t ch, const e3dWord (&a)[E3D_DOA_ARGS + 1]);

// The device list e3dGet 1 hands out, from the registry's n records: null (count not written)
// without records or when no record has modes; otherwise records without modes share the
// modes of the record with the most (the first of a tie), count receives n, and the array is
// returned.
e3dDeviceRecord *e3dDispatch_ShareDeviceModes(e3dDeviceRecord *records, std::int32_t n,
                                              std::int32_t *count);

// Starts the engine's process-wide state once the library is loaded (after its logs are
// cleared): the fatal path's shutdown callback, the sets' view of engine objects (their names
// and list nodes), then every part's Install, which fills the hook tables and the block
// readers. Calling it again does no harm.
void e3dEngine_Start();

// Run by the fatal-error path: closes what the engine holds open and frees the scenes.
void e3dShutdown();
