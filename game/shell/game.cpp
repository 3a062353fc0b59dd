// The global game object.

#include "game/shell/game.h"
#include "game/shell/units.h"

namespace {

// Builds the single game object on first use and puts its run-time state back to defaults, at
// construction and before a restart. This pointer tracks the object's life separately, so asking
// whether it exists never builds it.
ge_Game *built;

} // namespace

ge_Game::ge_Game() {
    Reset();
    // Set last, so ge_GameIfBuilt still gives null while Reset runs inside the constructor.
    built = this;
}

ge_Game::~ge_Game() {
    if (built == this)
        built = nullptr;
    ge_ScriptClear(&oneOffProgram);
}

void ge_Game::ClearScriptLists() { ge_ScriptClearPendingLinks(); }

void ge_Game::Reset() {
    ClearScriptLists();
    startTime = 0;
    doorFlag = 0;
    keyRecorderMode = 0;
    idleCounter = 0;
    saveRequest = 0;
    toolMode = 0;
    speechTracing = 0;
    speechTestMode = 0;
    speechEnumeration = 0;
    speechTracingOnlyCutScene = 1;
    place[0] = 0;
    allInRoot = 0;
    skipSceneLoad = 0;
    cameraModeLock = 0;
    topCameraHeight = 3.0f;
    portalViews = 1;
    // Scaled with the current inverseScaling, which Reset itself leaves alone.
    spotCamera[0] = 70.0f * inverseScaling;
    spotCamera[1] = 30.0f * inverseScaling;
    spotCamera[2] = 350.0f * inverseScaling;
    spotCamera[3] = 25.0f * inverseScaling;
    spotCamera[4] = 1.0f;
    ge_ScriptClearThreadTables();
    view3d = 1;
    busy = 0;
    playedLastTick = 0;
    playing = 0;
    ge_ScriptClear(&oneOffProgram);
    interfaceDisabled = 0;
    combatMusicDisabled = 0;
    progress = progressTotal = progressDrawn = progressDone = 0;
    menuInterfaceFlag = 0;
    escapeFlag = 0;
}

void ge_Game::ResetForRestart() {
    creditsTable = nullptr;
    images.DeleteAll();
    Reset();
}

ge_Game &ge_GetGame() {
    static ge_Game game;
    return game;
}

ge_Game *ge_GameIfBuilt() { return built; }
