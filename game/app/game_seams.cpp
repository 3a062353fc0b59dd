// The game's one instance of each seam class, and their installation.

#include "game/app/game_seams.h"

#include "game/app/scene_engine.h"
#include "game/audio/audio.h"
#include "game/core/script_world.h"
#include "game/people/character_seams.h"
#include "game/state/game.h"
#include "game/state/game_parts.h"
#include "game/state/game_readers.h"
#include "game/state/game_script_world.h"
#include "game/world/room.h"

// Defaulted outside their classes, so the destructor bodies are generated here and other sources
// only link to them.
ge_GameReaders::~ge_GameReaders() = default;
ge_GameScriptWorld::~ge_GameScriptWorld() = default;
ge_GameParts::~ge_GameParts() = default;

// Console
void ge_GameReaders::DrawConsoleLine() { ge_GetGame().consoleLine.Draw(); }

// Built on the first call and the same object from then on, so its address can be kept until the
// process exits.
ge_GameReaders &ge_GetGameReaders() {
    static ge_GameReaders readers;
    return readers;
}

ge_GameScriptWorld &ge_GetGameScriptWorld() {
    static ge_GameScriptWorld world;
    return world;
}

ge_GameParts &ge_GetGameParts() {
    static ge_GameParts parts;
    return parts;
}

// Has to run before the game thread starts, which calls through the installed parts without a test
// for null.
void ge_InstallGameSeams() {
    ge_InstallGameSceneEngine();
    ge_InstallGameServices();
    ge_SetSceneReaders(&ge_GetGameReaders());
    ge_ScriptSetWorld(&ge_GetGameScriptWorld());
    ge_SetGameThreadParts(&ge_GetGameParts());
    ge_Room_InstallAudioHooks();
    ge_Character_InstallAudioHooks();
    ge_Character_InstallRecorderHooks();
    ge_InstallEntityAudioHooks();
}
