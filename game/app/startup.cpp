#include "game/app/startup.h"

#include "base/core/osi_log.h"
#include "base/image/pixel_format.h"
#include "base/text/macro.h"
#include "game/audio/audio.h"
#include "game/control/hitfx.h"
#include "game/core/keys.h"
#include "game/film/film.h"
#include "game/people/character_commands.h"
#include "game/script/script.h"
#include "game/state/game.h"
#include "game/story/story_script.h"
#include "game/world/world_commands.h"
#include "game/wrappers/engine_binding.h"

void ge_RegisterScriptCommands() {
    ge_ScriptFlowCommands_Register();
    ge_ScriptVariableCommands_Register();
    ge_ScriptThreadCommands_Register();
    ge_AudioCommands_Register();
    ge_WorldCommands_Register();
    ge_EntityCommands_Register();
    ge_PlaceCommands_Register();
    ge_CameraCommands_Register();
    ge_CharacterCommands_Register();
    ge_CharacterStateCommands_Register();
    ge_DoorCommands_Register();
    ge_TakeCommands_Register();
    ge_SpeechCommands_Register();
    ge_InventoryCommands_Register();
    ge_HitFxCommands_Register();
    ge_MenuCommands_Register();
    ge_MenuScreenCommands_Register();
    ge_CutSceneCommands_Register();
    ge_DialogCommands_Register();
    ge_SoundCommands_Register();
    ge_FilmCommands_Register();
    ge_LoadScriptFileCommand_Register();
    ge_QuitGameCommand_Register();
}

void ge_StaticStartUp() {
    ge_RegisterScriptCommands();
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
