// The global game object: resets, messages, the pending save and load, the developer console
// and the named overlay images.

#include "game/state/game.h"

#include "base/core/osi_log.h"
#include "base/text/text_reader.h"
#include "game/core/key_recorder.h"
#include "game/core/keys.h"
#include "game/core/polled_input.h"
#include "game/core/script_program.h"
#include "game/core/units.h"
#include "platform/os/os.h"

#include <cmath>
#include <cstdio>
#include <cstring>

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) &&
                  std::atomic<int32_t>::is_always_lock_free,
              "the engine adds to the progress counter through its address");

namespace {

ge_Game *built;
ge_GameServices baseServices;
ge_GameServices *services = &baseServices;

// DirectInput codes the console reads directly.
constexpr int kKeyTab = 15;
constexpr int kKeyEnter = 28;
constexpr int kSkipRow = 48;

void CopyText(char *dst, size_t size, const char *text) {
    snprintf(dst, size, "%s", text ? text : "");
}

// Why a console save or load name is refused, or null: it must be a file name inside the
// folder Save (no folder part, no "..", whole in the file-name field: a cut name would be
// another file), and no name of the saving's own temporary files, which the next start removes.
const char *SaveNameRefusal(const char *name, size_t room) {
    const size_t length = strlen(name);
    if (length == 0 || length >= room || strcmp(name, ".") == 0 || strchr(name, '/') ||
        strchr(name, '\\') || strstr(name, ".."))
        return "not a file name inside the folder Save";
    if (os::IsReplacementName(name))
        return "a .tmp name is the saving's own temporary file";
    return nullptr;
}

} // namespace

ge_GameServices *ge_GetGameServices() { return services; }

ge_GameServices *ge_SetGameServices(ge_GameServices *s) {
    ge_GameServices *previous = services;
    services = s ? s : &baseServices;
    return previous == &baseServices ? nullptr : previous;
}

void ge_GameServices::ReadPrivateKeyboard(uint8_t *state) { memset(state, 0, 256); }

ge_Game::ge_Game() {
    SetGlobalScaling(0.55f);
    Reset();
    // The process's one object is the first built; others (tests) leave it in place.
    if (!built)
        built = this;
}

ge_Game::~ge_Game() {
    if (built == this)
        built = nullptr;
    ge_ScriptClear(&oneOffProgram);
}

void ge_Game::ClearScriptLists() {
    ge_ScriptClearPendingLinks();
    services->ClearStoryLists();
    pointerEntity = nullptr;
}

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
    // The first two constants are the single-precision values the parameters were tuned with.
    spotCamera[0] = 69.99999f * inverseScaling;
    spotCamera[1] = 30.000001f * inverseScaling;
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
    for (ge_NamedRecord *r = images.first; r; r = r->next)
        services->ReleaseOverlayImage(r);
    images.DeleteAll();
    services->ResetAudio();
    Reset();
    services->SetMusicVolume(4.0f * static_cast<float>(musicVolume));
}

void ge_Game::SetGlobalScaling(float scaling) {
    // A scale of 0, below 0 or not a number would make every distance of the game infinite
    // (or 0); the configuration's reader names such a value where it was read.
    if (!(scaling >= GE_GLOBAL_SCALING_MIN && scaling <= GE_GLOBAL_SCALING_MAX)) {
        osi_ErrorLog("GlobalScaling: %g is no scale; 0.55 stays", static_cast<double>(scaling));
        scaling = 0.55f;
    }
    globalScaling = scaling;
    inverseScaling = 1.0f / scaling;
    ge_WorldScale = inverseScaling;
    spotCamera[0] = 69.99999f * inverseScaling;
    spotCamera[1] = 30.000001f * inverseScaling;
    spotCamera[2] = 350.0f * inverseScaling;
    spotCamera[3] = 25.0f * inverseScaling;
    spotCamera[4] = 15.0f;
}

void ge_Game::ShowMessage(const char *text) {
    CopyText(message, sizeof message, text);
    messageTicks = GE_MESSAGE_TICKS;
}

bool ge_IsPlaceName(const char *place) {
    if (!place || !place[0] || strlen(place) >= 32)
        return false;
    if (strchr(place, '/') || strchr(place, '\\') || strchr(place, ':'))
        return false;
    return strcmp(place, ".") != 0 && strcmp(place, "..") != 0;
}

namespace {

const char *const kNotValid = "Not a valid save file!";

// A saved game of a place this data has no folder for would restart into nothing.
bool PlaceFolderExists(const ge_Game &game, const char *place) {
    char real[GE_PATH_MAX];
    return os::FindNameNoCase(game.gamePath, place, real, sizeof real);
}

// A load refused for its header: the player's message, and a log line naming the save and why.
void RefuseHeader(ge_Game &game, const char *path, const char *why) {
    osi_ErrorLog("Saved game %s not loaded: %s", path, why);
    game.ShowMessage(kNotValid);
}

// The header decides: a game of this place loads in place; another place's game restarts
// there (the load waits for the restart); anything else is refused, as is a save that does not
// read whole and clean (the load and the check log why), and the game goes on as it was.
// saveName is the name the load keeps for after the restart.
void LoadSaved(ge_Game &game, const char *path, const char *saveName) {
    ge_SaveHeader header = {};
    const bool valid = services->ReadSaveHeader(path, &header) && header.valid;
    header.place[sizeof header.place - 1] = 0;
    header.why[sizeof header.why - 1] = 0;
    char why[GE_NAME_MAX + 64];
    if (!valid) {
        RefuseHeader(game, path, header.why[0] ? header.why : "its header is not valid");
    } else if (ge_NameEquals(header.place, game.place)) {
        if (services->LoadGame(path))
            services->PlaceMainCharacter();
        else
            game.ShowMessage(kNotValid);
    } else if (!ge_IsPlaceName(header.place)) {
        snprintf(why, sizeof why, "its place \"%s\" is not one folder name", header.place);
        RefuseHeader(game, path, why);
    } else if (!PlaceFolderExists(game, header.place)) {
        snprintf(why, sizeof why, "its place %s has no folder in the data", header.place);
        RefuseHeader(game, path, why);
    } else if (services->CheckSaveGame(path)) {
        game.restartRequest = 1;
        CopyText(game.restartPlace, sizeof game.restartPlace, header.place);
        CopyText(game.saveLoadFile, sizeof game.saveLoadFile, saveName);
        game.loadState = GE_LOAD_AFTER_RESTART;
    } else {
        game.ShowMessage(kNotValid);
    }
}

// A cut-scene, film or door sequence running this tick refuses the save.
void SaveUnlessBusy(ge_Game &game, const char *path, const char *refusal) {
    if (!game.busy)
        services->SaveGame(path);
    else
        game.ShowMessage(refusal);
}

} // namespace

void ge_Game::DoPendingSaveLoad() {
    char path[GE_PATH_MAX + GE_SAVE_NAME_MAX + 16];
    if (loadState == GE_LOAD_NOW) {
        loadState = GE_LOAD_DONE;
        snprintf(path, sizeof path, "%s/Save/%s", gamePath, saveLoadFile);
        char name[GE_SAVE_NAME_MAX];
        CopyText(name, sizeof name, saveLoadFile);
        LoadSaved(*this, path, name);
    }
    if (saveRequest) {
        snprintf(path, sizeof path, "%s/Save/%s", gamePath, saveLoadFile);
        SaveUnlessBusy(*this, path, "Can't save now!");
        saveRequest = 0;
    }
    if (!world.menu || services->MenuOpen())
        return;
    if (menuLoadRequest) {
        snprintf(path, sizeof path, "%s/Save/Save%02d.sav", gamePath, menuSlot);
        char name[GE_SAVE_NAME_MAX];
        snprintf(name, sizeof name, "Save%02d.sav", menuSlot);
        LoadSaved(*this, path, name);
        menuLoadRequest = 0;
    }
    if (menuSaveRequest) {
        snprintf(path, sizeof path, "%s/Save/Save%02d.sav", gamePath, menuSlot);
        SaveUnlessBusy(*this, path, "Can't to save now!");
        menuSaveRequest = 0;
    }
}

void ge_Game::ConsoleKeys() {
    const int32_t tab = ge_KeyState[kKeyTab] & GE_KEY_DOWN;
    const int32_t enter = ge_KeyState[kKeyEnter] & GE_KEY_DOWN;
    if (!consoleOpen) {
        if (tab && !consolePrevTab)
            consoleOpen = 1;
        consolePrevTab = tab;
        return;
    }
    if (tab && !consolePrevTab) {
        consoleOpen = 0;
    } else if (enter && !consolePrevEnter) {
        // Taken and emptied in one step: the main thread may be editing the line.
        char line[GE_LINE_MAX + 1];
        consoleLine.TakeLine(line, true);
        ConsoleCommand(line);
    } else if (ge_KeyBindingDown(kSkipRow)) {
        consoleLine.Clear();
    } else {
        services->RegisterCharacterCallback();
    }
    consolePrevEnter = enter;
    consolePrevTab = tab;
    // No binding may see the keys typed into the console, the Abort binding's ESC neither: TAB
    // closes the console first.
    memset(ge_KeyState, 0, sizeof ge_KeyState);
    ge_KeyState[kKeyTab] = static_cast<uint8_t>(tab);
    ge_KeyState[kKeyEnter] = static_cast<uint8_t>(enter);
}

int32_t ge_Game::ConsoleCommand(const char *line) {
    if (!line)
        return 0;
    e3dTextReader_SetString(line, static_cast<int32_t>(strlen(line)));
    char word[E3D_TR_DEFAULT_MAX_TOKEN + 1];
    char value[E3D_TR_DEFAULT_MAX_TOKEN + 1];
    while (e3dTextReader_ReadToken(0, word) >= 0) {
        const bool load = ge_NameEquals(word, "Load");
        if (load || ge_NameEquals(word, "Save")) {
            if (e3dTextReader_ReadToken(0, value) < 0)
                break;
            if (const char *why = SaveNameRefusal(value, sizeof saveLoadFile)) {
                osi_ErrorLog("Console: %s %s refused: %s", word, value, why);
                char refusal[GE_MESSAGE_MAX];
                snprintf(refusal, sizeof refusal, "%s %s refused: %s", word, value, why);
                ShowMessage(refusal);
                continue;
            }
            if (load)
                loadState = GE_LOAD_NOW;
            else
                saveRequest = 1;
            CopyText(saveLoadFile, sizeof saveLoadFile, value);
        } else if (ge_NameEquals(word, "Collision")) {
            if (e3dTextReader_ReadToken(0, value) < 0)
                break;
            if (ge_NameEquals(value, "false")) {
                collision = 0;
            } else if (ge_NameEquals(value, "true")) {
                collision = 1;
                if (world.mainCharacter)
                    services->RestoreMainCharacterCollision();
            }
        }
    }
    e3dTextReader_SetOption(E3D_TR_RESET, 0);
    return 0;
}

void ge_Game::ConsoleChar(const char *character) {
    if (!character)
        return;
    const int32_t c = static_cast<unsigned char>(*character);
    ge_LastCharacter.store(c);
    if (!consoleOpen)
        return;
    uint8_t state[256];
    services->ReadPrivateKeyboard(state);
    consoleLine.EditWith(state, state, c);
}

void ge_ConsoleCharCallback(const char *character) { ge_GetGame().ConsoleChar(character); }

ge_NamedRecord *ge_Game::LoadNamedImage(const char *fileName) {
    if (!fileName)
        return nullptr;
    ge_NamedRecord *image = images.FindRecord(fileName);
    if (image) {
        services->ReleaseOverlayImage(image);
    } else {
        image = services->NewOverlayImage(fileName);
        if (!image)
            return nullptr;
        images.AppendRecord(image);
    }
    services->LoadOverlayImage(image, fileName);
    return image;
}

int32_t ge_Game::ShowNamedImage(const char *imageName) {
    ge_NamedRecord *image = images.FindRecord(imageName);
    if (!image)
        return 0;
    services->BlitOverlayImage(image, 0);
    return 1;
}

ge_NamedRecord *ge_LoadNamedImage(const char *fileName) {
    return ge_GetGame().LoadNamedImage(fileName);
}

int32_t ge_ShowNamedImage(const char *name) { return ge_GetGame().ShowNamedImage(name); }

namespace {

constexpr int kKeyF6 = 64, kKeyF7 = 65, kKeyF8 = 66, kKeyF9 = 67, kKeyF10 = 68;
constexpr int32_t kRecorderRead = 0, kRecorderRecord = 1, kRecorderPlay = 2;
constexpr int32_t kMainCharacterBusyState = 29; // the idle counter waits while it lasts

bool Down(int code) { return (ge_KeyState[code] & GE_KEY_DOWN) != 0; }

} // namespace

void ge_DemoKeys() {
    ge_Game &game = ge_GetGame();
    int32_t &mode = game.keyRecorderMode;
    if (Down(kKeyF6) && mode == kRecorderRead) {
        services->RunKeyRecorder(7);
        mode = kRecorderRecord;
    }
    const int32_t f7 = Down(kKeyF7);
    if (f7 && !game.demoPrevF7) {
        if (mode == kRecorderRecord) {
            services->RunKeyRecorder(3);
        } else if (mode == kRecorderRead) {
            services->RunKeyRecorder(5);
            mode = kRecorderRecord;
        }
    }
    game.demoPrevF7 = f7;
    if (Down(kKeyF8))
        mode = kRecorderRead;
    if (Down(kKeyF9) && mode == kRecorderRead) {
        services->RunKeyRecorder(4);
        mode = kRecorderPlay;
    }
    const int32_t f10 = Down(kKeyF10);
    if (f10 && !game.demoPrevF10 && mode == kRecorderPlay)
        services->RunKeyRecorder(6);
    game.demoPrevF10 = f10;
}

void ge_IdleDemo() {
    ge_Game &game = ge_GetGame();
    if (game.keyRecorderMode == kRecorderPlay) {
        // A key on the real keyboard ends the demo.
        if (services->RealKeyDown())
            game.keyRecorderMode = kRecorderRead;
        return;
    }
    if (ge_AnyKeyDown(ge_KeyState)) {
        game.idleCounter = 0;
        return;
    }
    if (services->MainCharacterState() == kMainCharacterBusyState)
        return;
    if (++game.idleCounter <= game.world.autoDemoTime)
        return;
    char path[GE_PATH_MAX + 32];
    snprintf(path, sizeof path, "initdemo.sav");
    ge_ClearKeyState();
    services->LoadGame(path);
    game.idleCounter = 0;
    services->RunKeyRecorder(4);
    ge_ClearKeyState();
    game.keyRecorderMode = kRecorderPlay;
}

ge_Game &ge_GetGame() {
    static ge_Game game;
    // The process's object wins over any other built before it (tests build their own).
    static const bool registered = (built = &game, true);
    (void)registered;
    return game;
}

ge_Game *ge_GameIfBuilt() { return built; }
