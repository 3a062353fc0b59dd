#pragma once
// ge_Game, the one global object of the game program: configuration values, the data root and
// the current place, the restart request, the pending save and load, the loading progress,
// run-time switches that scripts and other subsystems read, and the game world (ge_Scene)
// embedded in it. Built by the first ge_GetGame() call (the top of main makes it first) and
// destroyed at exit. Game thread, except where a field says otherwise.

#include "game/core/script_program.h"
#include "game/screen/console_line.h"
#include "game/state/scene.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class TextTable;
class ge_Character;
class ge_NodeHandle;
class ge_Image2D;
class ge_AudioManager;

constexpr int GE_PATH_MAX = 1024; // text fields of up to 1023 characters
constexpr int GE_SAVE_NAME_MAX = 128;
constexpr int GE_MESSAGE_MAX = 256;
constexpr int32_t GE_MESSAGE_TICKS = 140; // how long a message to the player stays

// Load states of the pending load.
enum : int32_t {
    GE_LOAD_NONE = 0,
    GE_LOAD_AFTER_RESTART = 1, // waits for the restart to the saved game's place
    GE_LOAD_NOW = 2,
    GE_LOAD_DONE = 3, // loaded this tick; the scene's frame scripts set it back to 0
};

// The header of a saved game: the load menu's slot lines and the pending load read it.
struct ge_SaveHeader {
    int32_t valid; // 1 when the saved-game magic word was found
    char place[32];
    char image[32];
    char date[64];
    char why[128]; // when not valid: why, for a log line
};

// The longest text a saved game may have, 16 MiB. A save of the sample's adventure (Track02, 91
// entities) is about 8 KB of text, a save's text grows by at most some 260 bytes an entity (its
// name, its pose as 15 numbers), so this holds a world of some 60,000 entities, far more than a
// place's world draws at a playable frame rate; a larger text is no saved game of this data.
constexpr int32_t GE_SAVE_TEXT_MAX = 16 << 20;
// Null when size bytes, a saved game as stored, may hold a saved game's text: the size that a
// packed file announces, else the bytes' own, is at most GE_SAVE_TEXT_MAX. Otherwise why not,
// written into why (whySize bytes) for a log line, and returned. Nothing is unpacked.
const char *ge_SaveTextRefusal(const uint8_t *bytes, int64_t size, char *why, size_t whySize);

// Saved games. Fills header from the saved game at path, or with isText from the text path
// itself: words up to "End.", the end, or until all four of the header's were found;
// "KvreSaveGameFile" sets valid, "MainPlace:", "Image:" and "Date:" take the next word (cut to
// fit). The header is zeroed first. 1 when the text was read (a word that cannot be read is
// logged and ends it), 0 when it does not open or its text is longer than GE_SAVE_TEXT_MAX
// (logged; header not valid). A packed save is unpacked only as far as its header's words go,
// and the header of a file whose stamp (e3dMappedFile_Stamp) is as at one of the last eight
// reads is the one read then. Game thread.
int32_t ge_ReadSaveHeader(const char *path, ge_SaveHeader *header, int32_t isText = 0);
// Forgets the headers kept: the next read of each file reads it. After the game writes a save.
void ge_ForgetSaveHeaders();

// What the game object and the layers below the game's top reach in code built above them
// (saved games, overlay images, the audio manager, the story's lists, the console's keyboard
// and the engine's character callback, the key recorder, the quit). The base class is what
// the game does while those are missing: no saved game opens, no image loads, nothing else
// happens. Game thread unless a method says otherwise.
class ge_GameServices {
public:
    virtual ~ge_GameServices() = default;
    // Saved games: 1 when the file's text was read (header filled), else 0 (header->why says
    // why when it can).
    virtual int32_t ReadSaveHeader(const char *path, ge_SaveHeader *header) { return 0; }
    // Restores a saved game of the current place; 1 on success, 0 when it does not open or is
    // refused (nothing changed then).
    virtual int32_t LoadGame(const char *path) { return 0; }
    // 1 when the saved game reads whole and clean as far as it can without its place's world
    // (before a restart into that place), else 0.
    virtual int32_t CheckSaveGame(const char *path) { return 0; }
    virtual int32_t SaveGame(const char *path) { return 0; }
    // After a load in place: the main character into its room, that room the current place.
    virtual void PlaceMainCharacter() {}
    // Overlay images: a new record named name (null when images cannot be made), loading one
    // from its file, releasing its surface, blitting it (colour key on or off).
    virtual ge_NamedRecord *NewOverlayImage(const char *name) { return nullptr; }
    virtual int32_t LoadOverlayImage(ge_NamedRecord *image, const char *path) { return 0; }
    virtual void ReleaseOverlayImage(ge_NamedRecord *image) {}
    virtual void BlitOverlayImage(ge_NamedRecord *image, int32_t colourKey) {}
    // The audio manager: reset, and the MUSIC class volume to apply at the next update.
    virtual void ResetAudio() {}
    virtual void SetMusicVolume(float volume) {}
    // The story's lists: text tables, speech lines, hit effects, panels, icons.
    virtual void ClearStoryLists() {}
    // The console's "Collision true": the main character's position from its entity, bit 1
    // of its flags cleared.
    virtual void RestoreMainCharacterCollision() {}
    // The keyboard read into a private 256-byte state, for the console line's editing on the
    // main thread. The base reads no key down.
    virtual void ReadPrivateKeyboard(uint8_t *state);
    // The key recorder: runs one of its modes on the key state (1 record a frame, 2 play a
    // frame, 3 save, 4 play from the start, 5 and 7 start recording, 6 load the next).
    virtual void RunKeyRecorder(int32_t mode) {}
    // A key down on the real keyboard (not a played-back state).
    virtual bool RealKeyDown() { return false; }
    // The main character's state code, or -1 when there is none.
    virtual int32_t MainCharacterState() { return -1; }
    // 1 while the scene's menu interface is open.
    virtual int32_t MenuOpen() { return 0; }
    // Registers ge_ConsoleCharCallback as the engine's character callback.
    virtual void RegisterCharacterCallback() {}
    // The quit of the inventory ring's quit entry (as the ABORT key and quit_game quit): the
    // quit flags, then the game thread unwinds to its top and runs the shutdown.
    virtual void QuitGame() {}
};

// The installed services, never null (the base class until the game installs its own).
ge_GameServices *ge_GetGameServices();
// Installs services (null puts the base class back); returns the previous ones.
ge_GameServices *ge_SetGameServices(ge_GameServices *services);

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

    // Reads a configuration file ("%s/%s" of the configuration folder and fileName), or with
    // isText the text fileName itself. 1 when read to its end or to "End."; 0 when it does not
    // open (logged; nothing changes) or a text value cannot be read (what came before stays).
    int32_t ReadConfigFile(const char *fileName, int32_t isText = 0);
    // Writes System.gsc's eight lines to "%s/%s" of the configuration folder and fileName,
    // replacing the file. 1, or 0 when it cannot be written (logged).
    int32_t WriteSystemConfig(const char *fileName) const;
    // GlobalScaling: and what follows from it: its inverse, the world scale and the spot
    // camera parameters (the fifth 15).
    void SetGlobalScaling(float scaling);
    // A message to the player for GE_MESSAGE_TICKS ticks.
    void ShowMessage(const char *text);

    // The gameplay files of the place in order (names: null-terminated; extension appended
    // when given). 1, or 0 at once for an empty list; a file that does not load is fatal.
    int32_t LoadGameplayScripts(const char *const *names, const char *extension);

    // Once per tick: a pending load by name, a save by name, the menu's load or save.
    void DoPendingSaveLoad();
    // The developer console's keys, once per tick while Console: is not 0.
    void ConsoleKeys();
    // Runs one console line: "Load" file, "Save" file, "Collision" true|false. Returns 0.
    int32_t ConsoleCommand(const char *line);
    // The engine's character callback (main thread): keeps the character as the last one and,
    // while the console is open, lets the line editor edit the line with the keyboard read then.
    void ConsoleChar(const char *character);

    // Finds the overlay image of that name (without regard to case) and loads it again, or
    // appends a new one and loads it. The record, or null when none could be made.
    ge_NamedRecord *LoadNamedImage(const char *fileName);
    // Blits the named overlay image without colour key: 1, or 0 when there is none.
    int32_t ShowNamedImage(const char *name);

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
    int32_t placeTooLong = 0; // StartMainplace:'s value was longer than a text value may be
    char configFolder[GE_PATH_MAX] = {};
    int32_t allInRoot = 0;
    int32_t restartRequest = 0;
    char restartPlace[GE_PATH_MAX] = {};
    // What asked for restartPlace (a script command, by its file and line), and what named the
    // place played now ("" for StartMainplace:): the line of a place that does not load says.
    char restartOrigin[GE_PATH_MAX] = {};
    char placeOrigin[GE_PATH_MAX] = {};
    int32_t skipSceneLoad = 0;
    int32_t cameraModeLock = 0;
    float topCameraHeight = 3.0f;
    // Cameras: the fly camera's ground position (world units; no reset).
    float flyX = 0.0f;
    float flyZ = 0.0f;
    int32_t portalViews = 1;
    float spotCamera[5] = {};
    float globalScaling = 0.55f;
    float inverseScaling = 1.0f / 0.55f;
    ge_AudioManager *audio = nullptr;
    int32_t busy = 0;
    char scriptExtension[32] = ".isc";
    std::atomic<int32_t> quitRequest{0};
    ge_ScriptProgram oneOffProgram;
    char oneOffText[2048] = {};
    int32_t interfaceDisabled = 0;
    int32_t loadState = 0;
    int32_t saveRequest = 0;
    char saveLoadFile[128] = {};
    char message[256] = {};
    int32_t messageTicks = 0;
    // Shared with the loading progress thread; the engine adds to progress through its address.
    std::atomic<int32_t> progress{0};
    std::atomic<int32_t> progressTotal{0};
    std::atomic<int32_t> progressDrawn{0};
    std::atomic<int32_t> progressDone{0};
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
    int32_t view3d = 1;      // while 0 the game frame draws no 3D view

    // The key recorder's file and the character it follows (scene keyword Move_Rec:).
    char recorderFile[32] = {};
    char recorderCharacter[32] = {};

    // Beside the object in the original layout; here with it.
    int32_t consoleOpen = 0;
    int32_t consolePrevTab = 0;
    int32_t consolePrevEnter = 0;
    ge_LineEditor consoleLine;
    int32_t collision = 1; // character walking tests collisions while 1
    // Character place: the developer dump switch (0; nothing turns it on).
    int32_t developerDump = 0;
    ge_NodeHandle *pointerEntity = nullptr;
    int32_t demoPrevF7 = 0;
    int32_t demoPrevF10 = 0;
};

// The game object's named overlay images (ge_Game::LoadNamedImage, ge_Game::ShowNamedImage).
ge_NamedRecord *ge_LoadNamedImage(const char *fileName);
int32_t ge_ShowNamedImage(const char *name);

// The demo hot keys F6 to F10 and the idle demo, once per frame; nothing in the game loop
// calls them, a loop that offers a recorded demo would.
void ge_DemoKeys();
void ge_IdleDemo();

// The engine's character callback: hands the character to the game object's console.
void ge_ConsoleCharCallback(const char *character);
// The pending-save-load and console path check: a place name of a saved game is taken only
// as one folder name (no separator, no "..", not empty, not too long).
bool ge_IsPlaceName(const char *place);

// The game object, built on the first call.
ge_Game &ge_GetGame();
// The game object once built, else null (for code that may run while it is being built).
ge_Game *ge_GameIfBuilt();
