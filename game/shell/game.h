#pragma once
// ge_Game, the one global object of the game program: configuration values, the data root and
// the current place, the restart request, the pending save and load, the loading progress,
// run-time switches that scripts and other subsystems read, and the game world (ge_Scene)
// embedded in it. Built by the first ge_GetGame() call (the top of main makes it first) and
// destroyed at exit. Game thread, except where a field says otherwise.

#include "game/script/script.h"
#include "game/world/scene.h"

#include <cstdint>

class TextTable;
class ge_Image2D;
class ge_AudioManager;

constexpr int GE_PATH_MAX = 1024; // text fields of up to 1023 characters

class ge_Game {
public:
    ge_Game();
    ~ge_Game();
    ge_Game(const ge_Game &) = delete;
    ge_Game &operator=(const ge_Game &) = delete;

    // The run-time reset: script lists, developer switches, thread tables, flags.
    void Reset();
    // The reset before a restart pass.
    void ResetForRestart();
    // Frees the pending-link list (and, as they land, the text tables, speech lines, panels,
    // icons and hit effects).
    void ClearScriptLists();

    TextTable *creditsTable = nullptr; // not owned
    char creditsLine[320] = {};
    uint32_t creditsColour = 0xFFFFFF;
    ge_Scene world;
    ge_NamedList<ge_Image2D> images;
    int64_t startTime = 0;
    int32_t keyRecorderMode = 0;
    int32_t toolMode = 0;
    int32_t speechTracing = 0;
    int32_t speechTracingOnlyCutScene = 1;
    int32_t speechTestMode = 0;
    int32_t speechEnumeration = 0;
    int32_t skipRequest = 0;
    int32_t idleCounter = 0;
    int32_t doorFlag = 0;
    char gamePath[GE_PATH_MAX] = {};
    char place[GE_PATH_MAX] = {};
    char configFolder[GE_PATH_MAX] = {};
    int32_t allInRoot = 0;
    int32_t restartRequest = 0;
    char restartPlace[GE_PATH_MAX] = {};
    int32_t skipSceneLoad = 0;
    int32_t cameraModeLock = 0;
    float topCameraHeight = 3.0f;
    int32_t portalViews = 1;
    float spotCamera[5] = {};
    float globalScaling = 0.55f;
    float inverseScaling = 1.0f / 0.55f;
    ge_AudioManager *audio = nullptr;
    int32_t busy = 0;
    char scriptExtension[32] = ".isc";
    int32_t quitRequest = 0;
    ge_ScriptProgram oneOffProgram;
    char oneOffText[2048] = {};
    int32_t interfaceDisabled = 0;
    int32_t loadState = 0;
    int32_t saveRequest = 0;
    char saveLoadFile[128] = {};
    char message[256] = {};
    int32_t messageTicks = 0;
    int32_t progress = 0;
    int32_t progressTotal = 0;
    int32_t progressDrawn = 0;
    int32_t progressDone = 0;
    int32_t menuLoadRequest = 0;
    int32_t menuSaveRequest = 0;
    int32_t menuSlot = 0;
    int32_t playedLastTick = 0;
    int32_t playing = 0;
    int32_t audioOn = 1;
    int32_t audioDevice = 0;
    int32_t audioQuality = 0;
    int32_t videoDevice = 0;
    int32_t videoResolution = -1;
    int32_t shadowsType = 1;
    int32_t shadowsQuality = 1;
    int32_t musicVolume = 25;
    int32_t antialiasing = 0;
    int32_t console = 0;
    int32_t aviFromCD = 1;
    int32_t menuInterfaceFlag = 0;
    int32_t escapeFlag = 0;
    int32_t combatMusicDisabled = 0;
    int32_t combatState = 0; // non-zero while the combat music is on (the audio reset clears it)
    int32_t view3d = 1; // while 0 the game frame draws no 3D view
};

// The game object, built on the first call.
ge_Game &ge_GetGame();
// The game object once built, else null (for code that may run while it is being built).
ge_Game *ge_GameIfBuilt();
