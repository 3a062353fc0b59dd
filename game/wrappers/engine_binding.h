#pragma once
// The binding of the engine library: it is loaded by file name at start-up and its nine
// exports looked up by name; the rest of the game reaches the engine only through ge_Engine.

#include "engine/abi/abi.h"

#include <cstdint>

struct e3dDeviceRecord;

// The nine bound exports, in their look-up order. All null while no engine is bound.
struct ge_EngineExports {
    e3dBeginFn Begin;
    e3dOpenFn Open;
    e3dGetFn Get;
    e3dDoFn Do;
    e3dDoAFn DoA;
    e3dCreateFn Create;
    e3dProcessCommandFn ProcessCommand;
    e3dGetSystemStatusFn GetSystemStatus;
    e3dSetCallBackFn SetCallBack;
};
extern ge_EngineExports ge_Engine;

// True while an engine is bound.
bool ge_EngineBound();

// e3dDo_ through the binding; 0 when no engine is bound.
e3dWord ge_Do(int32_t op, e3dWord a1 = 0, e3dWord a2 = 0, e3dWord a3 = 0, e3dWord a4 = 0,
              e3dWord a5 = 0, e3dWord a6 = 0, e3dWord a7 = 0, e3dWord a8 = 0, e3dWord a9 = 0,
              e3dWord a10 = 0);

// The four build-time locations tried, in order, when the library named by the settings
// does not bind. A leading "$ORIGIN" stands for the program's folder.
constexpr int GE_ENGINE_FALLBACK_COUNT = 4;
extern const char *const ge_EngineFallbacks[GE_ENGINE_FALLBACK_COUNT];

// Start-up step of the binding: ge_BindEngine, then ge_UnloadEngine as an exit handler.
void ge_BindEngineStatic();
// Reads the settings ("vexalon.cfg" in the working directory, then the one in the program's
// folder), sets the frame clock and binds the engine; the game's sets then know where engine
// records keep their names. Returns only when an engine is bound;
// otherwise shows "There is an error opening the 3D Engine 3D!" and ends the process with 1.
void ge_BindEngine();
// The same sequence from the given settings files (null: skipped) and fall-back locations.
// 1 when bound; 0 when nothing bound (no box, no exit: the caller decides).
int32_t ge_BindEngineFrom(const char *cwdSettings, const char *systemSettings,
                          const char *const *fallbacks, int32_t fallbackCount);
// Why each library tried by the last ge_BindEngineFrom did not bind: one line each, naming
// the file with its folder and the loader's reason ("" when nothing failed).
const char *ge_EngineBindFailures();
// The end when nothing binds: those lines on standard error, the message box, then exit
// code 1.
[[noreturn]] void ge_ReportNoEngine();
// Loads the library at path, looks up the nine names, calls e3dBegin and checks the engine's
// interface id. 1 when all went well; otherwise 0 with nothing bound and the library freed.
int32_t ge_TryLoadEngine(const char *path);
// Exit handler: closes the display (releasing the engine) and unloads the library. Safe to
// call more than once and without a binding.
void ge_UnloadEngine();

// The version text the engine gave at binding ("" before).
const char *ge_EngineVersion();
// The engine's device list fetched while binding; *count receives its length (0 without).
e3dDeviceRecord *ge_GetDeviceList(int32_t *count);
// Switches the engine's three logs, then the game's debug, error and warning logs.
void ge_SetEngineLogs(int32_t on);

// The library path that the settings' file name stands for, try number `which` (0, 1, ...):
// a name without a folder ending in ".dll" means "lib<name>.so" beside the program, then on
// the library search path; another bare name the same without the change; a path as written.
// Null past the last candidate.
const char *ge_EngineLibraryCandidate(const char *rundll, int32_t which, char *buf, size_t size);
