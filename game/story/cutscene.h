#pragma once
// Cut-scenes: pre-animated sequences of engine bodies (a camera and doubles of the actors) that
// a definition file declares, each with a timeline of events on given frames (camera cuts,
// samples, spoken texts, fades, music, environment sounds, script code). While one plays, the
// world entities whose role its bodies take over are hidden, props move onto its bodies, game
// time follows it and the SKIP key can end it. Scripts start, step, wait for, pause and stop
// them by name. Every cut-scene lives in one program-wide list from the scene load that
// declares it to the next pass's world reset or the shutdown. Game thread only.

#include "game/core/named_list.h"

#include <cstdint>
#include <string>

class e3dTokenStream;
class ge_Scene;
class ge_EntitySet;
class ge_NodeHandle;
class ge_Sound;
class ge_ScriptProgram;
struct ge_ScriptInstruction;
struct ge_SpeechEntry;

constexpr int32_t GE_CUT_ENTRIES = 64;   // timeline entries of one cut-scene
constexpr int32_t GE_CUT_FILE_MAX = 128; // engine file name with its terminating zero

// Timeline entry types.
enum ge_CutEntryType : int32_t {
    GE_CUT_CAMERA = 1,
    GE_CUT_PLAY_SAMPLE = 2,
    GE_CUT_LOOP_SAMPLE = 3,
    GE_CUT_STOP_SAMPLE = 4,
    GE_CUT_TEXT = 5,
    GE_CUT_STOP_TEXT = 6,
    GE_CUT_FADE_IN = 7,
    GE_CUT_FADE_OUT = 8,
    GE_CUT_CODE = 9,
    GE_CUT_RENDER_CODE = 10,
    GE_CUT_MUSIC = 11,
    GE_CUT_MUSIC_VOLUME = 12,
    GE_CUT_ENVSOUND = 13,
};

// Modes and flags of a cut-scene.
enum : int32_t { GE_CUT_MODE_NORMAL = 1, GE_CUT_MODE_OPEN = 2 };
enum : int32_t {
    GE_CUT_NOSKIP = 1, // the SKIP key does not end it
    GE_CUT_HAS_SAMPLES = 2,
    GE_CUT_HAS_TEXTS = 4,
    GE_CUT_SOUNDS_LOADED = 8,
};

// Handle flags of the world entities a cut-scene touches.
enum : int32_t {
    GE_HANDLE_CUT_BODY = 0x1,   // a body of some cut-scene's entity set
    GE_HANDLE_CUT_HIDDEN = 0x2, // hidden while a cut-scene body plays its role
};

// One event of a timeline.
struct ge_CutSceneEntry {
    int32_t type = 0; // ge_CutEntryType
    // Camera name or "default", sample name, speaker name or room name.
    char name[GE_NAME_MAX] = {};
    char second[GE_NAME_MAX] = {};    // environment sound name
    std::string musicPath;            // "%s/music/%s" of the data root and the file
    int32_t value = 0;                // volume, fade length or environment-sound state
    ge_SpeechEntry *speech = nullptr; // a text entry's speech line, while its sounds are loaded
    ge_Sound *sound = nullptr;        // a sample entry's sound, while loaded
    int32_t frame = 0;
    char *text = nullptr;                // owned; room for the speech tag
    ge_ScriptProgram *program = nullptr; // owned; a code entry's program

    ge_CutSceneEntry() = default;
    ~ge_CutSceneEntry();
    ge_CutSceneEntry(const ge_CutSceneEntry &) = delete;
    ge_CutSceneEntry &operator=(const ge_CutSceneEntry &) = delete;
    // Back to the empty entry: text and program freed.
    void Clear();
};

class ge_CutScene : public ge_NamedRecord {
public:
    explicit ge_CutScene(const char *name = nullptr);
    // Free, then the entries' texts and programs.
    ~ge_CutScene() override;

    // ---- the list and the definitions (cutscene.cpp) ----

    // Reads a definition file (or, with isText, the text itself) into the list: its cut-scenes
    // and their timelines; with loadEngine each one's engine file is loaded too. 1, or 0 when
    // the file does not open ("e3d: Cant open %s script!").
    static int32_t LoadDefinition(ge_Scene &scene, const char *file, int32_t isText,
                                  int32_t loadEngine);
    // Reads this cut-scene's timeline from stream up to its "End." (ParseCutText: from a
    // text). 1, or 0 after "Errore nel parsing %d" when the stream ends inside an entry (the
    // entries before it are kept).
    int32_t ParseCutFile(e3dTokenStream &stream);
    int32_t ParseCutText(const char *text);
    // Loads the engine file into the scene's world (dataDir, when given, becomes the data
    // directory first). A failure is fatal: "Error Loading p3d&anj cutscene File %s".
    int32_t LoadScene(const char *dataDir, int32_t engineFlag);
    // Builds the entity set of every listed cut-scene that has none (after the world is
    // prepared).
    static void CheckAll(ge_Scene &scene);
    // The samples and speech lines of the timeline, loaded once / freed once.
    void LoadSounds();
    void FreeSounds();
    // Frees every cut-scene and empties the list (the shutdown, and every pass's world reset).
    static void FreeAll();
    // The sounds, the texts and the entity set freed (the cut-scene stays listed).
    void Free();
    // Frees this cut-scene, unlinks it and deletes it.
    void Remove();
    // FreeAll, then the definition file read again without its engine files, then CheckAll.
    static void ReloadAll(ge_Scene &scene, const char *file);
    // The listed cut-scene of that name (case ignored), or null.
    static ge_CutScene *Find(const char *name);
    // The list, for walking it.
    static ge_NamedList<ge_CutScene> &List();

    // ---- playing (cutscene_play.cpp) ----

    // Starts the cut-scene for instruction (the bodies from their first frame, looping with
    // loop; the main character's speech stopped unless keepSpeech).
    void Start(ge_ScriptInstruction *instruction, int32_t loop, int32_t keepSpeech);
    // One step, once per tick from the instruction that waits on or drives it: the entries of
    // this frame fire, the skip is looked at, and the cut-scene ends when its camera body has
    // stopped, stop is set or a skip was taken. Returns instruction itself while it goes on with
    // wait set, else the instruction's successor.
    ge_ScriptInstruction *Frame(ge_ScriptInstruction *instruction, int32_t wait, int32_t stop);
    // Props onto the bodies (the scene's OverrideSubObject entries) and back to their owners.
    void BindBodies();
    void UnbindBodies();
    // Every body paused (with hide, state mask 4 too); suspended. Unhide undoes both.
    void Suspend(int32_t hide);
    void Unhide();
    // True while the camera body plays (play state 2).
    bool Playing();

    ge_Scene *scene = nullptr; // the world it was declared in
    int32_t zero = 0;
    int32_t mode = GE_CUT_MODE_NORMAL;
    int32_t flags = 0;
    int32_t cursor = 0; // the next entry to fire
    int32_t count = 0;  // entries in use
    int32_t frame = 0;  // steps since the start
    int32_t readerWord = 0;
    int32_t cameraCuts = 0;
    int32_t suspended = 0;
    ge_CutSceneEntry entries[GE_CUT_ENTRIES];
    ge_EntitySet *bodies = nullptr; // owned; null when no entity matched
    ge_NodeHandle *cameraBody = nullptr;
    int32_t length = -1; // frames of the camera body's first sequence; -1 without camera
    ge_NodeHandle *replacedMain = nullptr; // the main character's entity a body replaces
    ge_NodeHandle *mainDouble = nullptr;   // and that body
    int32_t starting = 0;                  // set by Start, cleared after the first frame
    int32_t running = 0;                   // from Start to the end of the step that ends it
    char engineFile[GE_CUT_FILE_MAX] = {};

private:
    void End(int32_t skipped);
};

// The 12 commands and the seams live in cutscene_commands.cpp.
