#include "game/app/startup.h"

#include "base/core/osi_log.h"
#include "base/image/pixel_format.h"
#include "base/text/macro.h"
#include "game/audio/audio.h"
#include "game/core/keys.h"
#include "game/state/game.h"
#include "game/wrappers/engine_binding.h"

void ge_StaticStartUp() {
    // The game object registers its destructor as an exit handler when it is built, before
    // the binding registers ge_UnloadEngine, so the engine goes first at exit.
    ge_GetGame();
    // The key-binding table starts with every latched state 0 (zero-initialised); the
    // defaults come from the main routine.
    ge_Audio();
    e3dMacros_Reset();
    osi_ClearLogs();
    ge_BindEngineStatic();
    e3dPixelFormat_InitDefaults();
}
