// The scene-file loader: keywords, file lists and the blocks handed to their readers; the
// script command that loads a further scene file.

#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "base/text/token_stream.h"
#include "game/app/startup.h"
#include "game/audio/audio.h"
#include "game/core/script_world.h"
#include "game/core/units.h"
#include "game/core/user_notes.h"
#include "game/script/script.h"
#include "game/speech/speech.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/vehicle/curve.h"
#include "game/vehicle/environment.h"
#include "game/world/command_args.h"
#include "game/world/room.h"
#include "game/wrappers/entity_set.h"
#include "platform/os/os.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Number of ge_Scene::Load calls now on the stack, shared by all scenes. Nested and the
// LoadScriptFile command both call Load from inside a load, so a file that names itself would
// recurse without end if Load did not test this count against GE_SCENE_NESTING_MAX.
int32_t nesting = 0;

ge_SceneEngine *Engine() { return ge_GetSceneEngine(); }
ge_SceneReaders *Readers() { return ge_GetSceneReaders(); }

// The size comes from the array type, so a longer text is cut to N - 1 characters and still
// terminated, and a plain pointer as dst does not compile. A null text leaves an empty string.
template <size_t N> void CopyField(char (&dst)[N], const char *text) {
    snprintf(dst, N, "%s", text ? text : "");
}

// The flag belongs to the token read last, so ask before the next ReadToken. It lets a quoted "{"
// or "}" count as a name and not as a brace.
bool IsQuoted(const e3dTokenStream &s) { return (s.flags & E3D_STREAM_IN_QUOTES) != 0; }

// The engine's preparation of the world. When it fails the game logs the first cause the engine
// noted (an image it could not read, say) and what it came to (the mesh that is not prepared),
// which the fault handler states beside the fatal box that follows.
bool PrepareWorld(ge_World *world) {
    // The mark has to be set before Prepare, since the two queries below look only at error lines
    // noted after it.
    os::ErrorLines_Mark();
    if (Engine()->Prepare(world))
        return true;
    // With no error line since the mark there is nothing to report, and the failure goes back to
    // the caller without a log entry.
    char first[OSI_TEXT_MAX], last[OSI_TEXT_MAX];
    if (!os::ErrorLines_FirstSinceMark(first, sizeof first))
        return false;
    os::ErrorLines_LastSinceMark(last, sizeof last);
    // When only one error was noted, first and last are the same line; it is then logged once
    // instead of twice.
    if (strcmp(first, last) == 0)
        osi_ErrorLog("%s", first);
    else
        osi_ErrorLog("%s; %s", first, last);
    return false;
}

// Fits the environment reader to the OwnReader signature. The block's name is still read from the
// file by NamedBlock, but it is not passed on.
int32_t ReadEnvironment(ge_Scene &scene, e3dTokenStream &stream, const char *) {
    return ge_Environment_ReadBlock(scene, stream);
}

// Loading progress: the counter the progress thread draws.
void AddProgress(int32_t n) { ge_GetGame().progress += n; }

// One call of ge_Scene::Load: the stream, the two token buffers and the file-list flags.
class Loader {
public:
    explicit Loader(ge_Scene &scene) : scene_(scene), game_(ge_GetGame()) {}
    // Returns 1 when the file was read to its end, also when that end came inside an unclosed
    // list, and 0 when a reader stopped the load.
    int32_t Run(const char *name, int32_t isText);

private:
    // 1 to go on, 0 to stop the load with 0, 2 to end the file with 1.
    enum Step { kFail = 0, kGoOn = 1, kEnd = 2 };

    // A keyword of the scene file (case ignored): whether it does nothing until ge_MainPlace has
    // made the world (its arguments are then read as keywords), and what reads it.
    struct Keyword {
        const char *word;
        bool needsWorld;
        // Called with the keyword itself already consumed and its arguments still in the stream.
        // The table's lambdas capture nothing, which is what lets them convert to this plain
        // function pointer.
        Step (*read)(Loader &);
    };
    static const Keyword kKeywords[];
    // The keyword w is, or null.
    static const Keyword *FindKeyword(const char *w);
    // Whether the scene file reads w as a word of its own (a list that runs into it lacks its
    // "}"): a keyword, "Begin", "End." or the audio layer's "SetDefaultVolume".
    static bool IsKeyword(const char *w);
    // word_ and what follows it.
    Step ReadKeyword();

    // A required token into value_; false after "Errore nel parsing %d".
    bool Value(uint8_t lineMode = 0);
    // An optional token on the keyword's line; false when the line ended.
    bool SameLineValue();
    bool Int(int32_t *out);
    bool Float(float *out);
    // count required words, each cut to its field.
    template <size_t N> bool Words(char (*out)[N], int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            if (!Value())
                return false;
            snprintf(out[i], N, "%s", value_);
        }
        return true;
    }
    // A braced file list: each file name to fn. kEnd when the text ended inside it.
    // The list's error line names the scene: "error nella room: %s", or with inScene
    // "error in scene: %s". opened: the list's "{" is read already.
    template <class Fn> Step FileList(bool inScene, Fn fn, bool opened = false);
    // The lines for a list of word_ whose "}" is missing: a "{" inside it (once a list, by
    // *said), or the text ending inside it.
    void WarnBraceInList(bool *said);
    void WarnListNotClosed();

    // The keywords' readers, each after its keyword.
    Step Image(ge_Image2D **slot);
    Step TextTableBlock();
    Step Fps();
    Step ImageData();
    Step MainPlace();
    using BlockReader = int32_t (ge_SceneReaders::*)(ge_Scene &, e3dTokenStream &, const char *);
    using OwnReader = int32_t (*)(ge_Scene &, e3dTokenStream &, const char *);
    // A named block: progress more for it, its name, then read with the name cut to a
    // record's name.
    template <class Read> Step NamedBlock(int32_t progress, Read read);
    // A block of the readers of the subsystems around the world model, or of the loader's
    // own (the vehicle physics' environment and curves).
    Step Block(BlockReader reader, int32_t progress = 0);
    Step Block(OwnReader reader);
    Step Character();
    Step StartName(char (&dst)[GE_NAME_MAX]);
    Step MoveRec();
    Step EngineText();
    Step LabialParams();
    // The three spellings of the labial keyword: three words, four words with an anim set in
    // second place, or three words with the first parameter halved.
    enum LabialForm { kLabialPlain, kLabialWithAnimSet, kLabialHalved };
    Step LabialInfo(LabialForm form);
    Step MorphInfo(bool cutSceneOnly);
    Step SampleData();
    Step SetPath();
    Step Message();
    Step Data();
    Step Folder(const char *extension);
    Step DefaultSequence(ge_GenericArray *(&table)[GE_SCENE_TABLE]);
    Step OverrideSubObject();
    Step Shortcut();
    Step CutScenes();
    Step PortalRange();
    Step Room();
    Step Candles(bool sprites);
    Step SavedStateEntities();
    Step AutoDemoTime();
    Step Startup();
    Step ScriptBlock(ge_ScriptProgram *program);
    // Data (and with changeDir current) directory of folder under the place folder, unless
    // AllInRoot; the directory part of later names ("" under AllInRoot) into dir.
    void PlaceFolder(const char *folder, bool changeDir, char *dir, size_t size);
    Step Nested(const char *folder, const char *extension);
    Step EngineFiles(bool absolute, int32_t *loadedFlag, int32_t otherFlag, bool skipScn);
    Step FinishWorld();
    Step Generic();
    bool HasWorld() const { return scene_.world != nullptr; }

    ge_Scene &scene_;
    ge_Game &game_;
    e3dTokenStream stream_;
    // The current keyword. It stays unchanged while its reader runs, so the messages and StartName
    // can still name it.
    char word_[E3D_STREAM_MAX_TOKEN + 1];
    // The latest argument. Each Value or SameLineValue writes over it, so a reader that needs an
    // argument after reading another token must copy it out first.
    char value_[E3D_STREAM_MAX_TOKEN + 1];
    // These two let the later of the static_data and dinamic_data blocks prepare the world. They
    // belong to one Loader, so a static block in one file and a dynamic block in a file nested in
    // it do not pair up.
    int32_t staticLoaded_ = 0;
    int32_t dynamicLoaded_ = 0;
    ge_UnknownWords unknown_;
    bool roomsTraced_ = false;  // the tracer's heading for this file's room hints is written
    bool failureNamed_ = false; // the failure that stops the file has its line already
};

// Line mode 0 lets the token stand on a later line than the keyword. A negative result, such as
// the end of the text, is logged here, so callers simply return kFail.
bool Loader::Value(uint8_t lineMode) {
    const int32_t r = stream_.ReadToken(lineMode, value_);
    if (r < 0) {
        osi_ErrorLog("Errore nel parsing %d", r);
        return false;
    }
    return true;
}

// Nothing is logged on false, because a line that ends without the optional word is normal.
// Callers do not use value_ in that case.
bool Loader::SameLineValue() { return stream_.ReadToken(1, value_) >= 0; }

// An x in second place selects base 16, anything else base 10: "0x1F" gives 31 and "012" gives 12,
// not octal 10. Text that is no number gives 0 and still returns true; false means only that no
// token came, and then *out is untouched. Testing value_[0] first keeps an empty token from being
// looked at past its terminator.
bool Loader::Int(int32_t *out) {
    if (!Value())
        return false;
    *out = static_cast<int32_t>(
        strtol(value_, nullptr, value_[0] && (value_[1] == 'x' || value_[1] == 'X') ? 16 : 10));
    return true;
}

// As with Int, text that is no number is read as 0 and counts as success; only a missing token
// returns false.
bool Loader::Float(float *out) {
    if (!Value())
        return false;
    *out = static_cast<float>(atof(value_));
    return true;
}

// The flag is owned by the loop that reads the list, so one list warns once however many braces it
// holds, while the next list can warn again.
void Loader::WarnBraceInList(bool *said) {
    if (*said)
        return;
    *said = true;
    ge_WarnUser("%s line %d: \"{\" inside the list of \"%s\": is a \"}\" missing above it?",
                ge_DataFile(), ge_StreamLine(stream_), word_);
}

void Loader::WarnListNotClosed() {
    ge_WarnUser("%s line %d: the file ends inside the list of \"%s\": no \"}\" closes it",
                ge_DataFile(), ge_StreamLine(stream_), word_);
}

// Reads names until an unquoted "}", the end of the text, or the first result of fn that is not
// kGoOn, which is passed on. The opening "{" is not insisted on: names before it reach fn as well,
// and opened only decides whether a further "{" is worth a warning. fn receives value_ itself and
// must leave it alone, because the failure line below prints it.
template <class Fn> Loader::Step Loader::FileList(bool inScene, Fn fn, bool opened) {
    bool braceSaid = false;
    for (;;) {
        if (stream_.ReadToken(0, value_) < 0) {
            // The text ended inside the list: no "}" can come, so the file ends here.
            if (inScene)
                osi_ErrorLog("error in scene: %s", scene_.name);
            else
                osi_ErrorLog("error nella room: %s", scene_.name);
            WarnListNotClosed();
            return kEnd;
        }
        if (!IsQuoted(stream_) && strcmp(value_, "}") == 0)
            return kGoOn;
        if (!IsQuoted(stream_) && strcmp(value_, "{") == 0) {
            // A second "{" opens the next block, most likely: this list lacks its "}".
            if (opened)
                WarnBraceInList(&braceSaid);
            opened = true;
            continue;
        }
        // Whether a name that fails stops the file is up to fn: the sound and image lists return
        // kGoOn whatever happens, while the scene-file lists return kFail.
        Step s = fn(value_);
        // Setting failureNamed_ keeps Run from adding its general failure line after this more
        // exact one.
        if (s == kFail && !failureNamed_) {
            failureNamed_ = true;
            // If a list lacks its "}", the next keyword is taken for a file name and fails to
            // load. Recognising it lets the message point to the missing brace rather than to a
            // missing file.
            const bool keyword = !IsQuoted(stream_) && IsKeyword(value_);
            ge_WarnUser("%s line %d: \"%s\" of the list of \"%s\" cannot be loaded%s; the rest "
                        "of the file is not read",
                        ge_DataFile(), ge_StreamLine(stream_), value_, word_,
                        keyword ? " (it is a keyword: is a \"}\" missing above it?)" : "");
        }
        if (s != kGoOn)
            return s;
    }
}

// The program is cleared first, so a second block for the same program replaces the earlier one.
// The compiler takes its words from the loader's own stream, with "end" as the closing word, and
// so moves the stream on for Run.
Loader::Step Loader::ScriptBlock(ge_ScriptProgram *program) {
    ge_ScriptClear(program);
    if (!ge_ScriptCompile(program, stream_, &scene_, nullptr, "end", GE_AUDIO_GAME_EVENTS)) {
        osi_ErrorLog("Error Compiling Code");
        return kFail;
    }
    return kGoOn;
}

Loader::Step Loader::StartName(char (&dst)[GE_NAME_MAX]) {
    if (!Value())
        return kFail;
    ge_CopyName(dst, value_);
    // Notes which file gave this start word; it has to happen while word_ still holds the keyword
    // and ge_DataFile() still names this file.
    ge_SceneSetStartWordFile(word_, ge_DataFile());
    // A second word on the same line names the start shape. It is looked up at once, so the shape
    // must be known by this point in the load, and an unknown one stops the file. Without the
    // word, startShape keeps the value it had.
    if (!SameLineValue())
        return kGoOn;
    ge_Shape *shape = Readers()->FindShape(scene_, value_);
    if (!shape) {
        osi_ErrorLog("ge_Shape StartPlace %s non trovato!!!", value_);
        return kFail;
    }
    scene_.startShape = shape;
    ge_CopyName(scene_.startShapeName, value_);
    return kGoOn;
}

// With gamePath "g", place "p" and folder "videos", dir becomes "g/p/videos". Under AllInRoot
// neither directory is touched and dir is empty, which callers must test before putting it in
// front of a name.
void Loader::PlaceFolder(const char *folder, bool changeDir, char *dir, size_t size) {
    if (game_.allInRoot) {
        dir[0] = 0;
        return;
    }
    snprintf(dir, size, "%s/%s/%s", game_.gamePath, game_.place, folder);
    ge_SceneSetDataDirectory(dir);
    if (changeDir)
        e3dPath_ChangeDir(dir);
}

// Each file goes through scene_.Load and so gets a Loader, stream and buffers of its own; this
// file's value_ and flags are not disturbed. The change of current directory is not undone when
// the list ends. A null extension leaves the names as written.
Loader::Step Loader::Nested(const char *folder, const char *extension) {
    char dir[GE_PATH_MAX * 2];
    PlaceFolder(folder, true, dir, sizeof dir);
    return FileList(true, [&](const char *file) {
        char path[E3D_STREAM_MAX_TOKEN + 64];
        snprintf(path, sizeof path, "%s%s", file, extension ? extension : "");
        if (!scene_.Load(path)) {
            osi_FatalError("Error loading script file %s", path);
            return kFail;
        }
        return kGoOn;
    });
}

// static_data calls this with absolute, dinamic_data with relative bodies, and pil_data with
// absolute ones but no flag. The two engine settings must come before the list, since they are
// meant for the files it loads.
Loader::Step Loader::EngineFiles(bool absolute, int32_t *loadedFlag, int32_t otherFlag,
                                 bool skipScn) {
    Engine()->ParseText(scene_.world, absolute ? "bodies_are_absolute" : "bodies_are_relative");
    Engine()->ParseText(scene_.world, absolute ? "bodies_are_locked" : "bodies_are_unlocked");
    Step s = FileList(false, [&](const char *file) {
        // pil_data passes skipScn as false, so its files get 0 here whatever game_.skipSceneLoad
        // says.
        return Engine()->LoadSceneFile(scene_.world, file, skipScn ? game_.skipSceneLoad : 0)
                   ? kGoOn
                   : kFail;
    });
    // With no flag to set, as for pil_data, the block ends here and does not prepare the world.
    if (s != kGoOn || !loadedFlag)
        return s;
    *loadedFlag = 1;
    // The first of the two kinds finds otherFlag 0 and only sets its own flag; the second finds 1
    // and prepares the world. For example, static_data sets staticLoaded_ to 1, and a following
    // dinamic_data then calls PrepareWorld once its own files are in.
    if (otherFlag && !PrepareWorld(scene_.world))
        return kFail;
    return kGoOn;
}

// Run by "initialize". The order matters: extras, labial materials, panels and icons are made
// before the world is prepared, while the cut-scene check, the entity shapes and the camera lookup
// come after it. A new step has to go on the right side of PrepareWorld.
Loader::Step Loader::FinishWorld() {
    Readers()->LoadExtras(scene_, "../mpx/extras", "layers.mat");
    Readers()->MakeLabialMaterials(scene_);
    Readers()->CreatePanelsAndIcons(scene_);
    if (!PrepareWorld(scene_.world)) {
        osi_FatalError("Error Initializing Scripts");
        return kFail;
    }
    Readers()->CheckCutScenes(scene_);
    if (!Readers()->MakeEntityShapes(scene_))
        return kFail;
    // Slot c of scene_.cameras goes with name c of ge_BuiltInCameraNames, so both must keep the
    // same order and hold GE_CAM_COUNT entries.
    for (int32_t c = 0; c < GE_CAM_COUNT; ++c)
        scene_.cameras[c] = Engine()->FindEntity(scene_.world, ge_BuiltInCameraNames[c]);
    return kGoOn;
}

// A block whose name is already known refills the existing array instead of making a second one.
// Pointers that DefaultSequence has stored therefore stay valid and see the new values.
Loader::Step Loader::Generic() {
    if (!Value())
        return kFail;
    ge_GenericArray *array = scene_.FindGenericArray(value_);
    if (!array) {
        array = new ge_GenericArray(value_);
        scene_.genericArrays.Append(array);
    }
    // Old values are dropped by resetting the count alone; the terminating -1 written at either
    // exit marks the new end.
    array->count = 0;
    bool opened = false, braceSaid = false;
    for (;;) {
        if (stream_.ReadToken(0, value_) < 0) {
            osi_ErrorLog("error in scene: %s", scene_.name);
            WarnListNotClosed();
            // The array is terminated on this way out too, so readers that stop at -1 do not run
            // on into old values.
            array->values[array->count] = -1;
            return kEnd;
        }
        if (strcmp(value_, "}") == 0)
            break;
        if (strcmp(value_, "{") == 0) {
            if (opened)
                WarnBraceInList(&braceSaid);
            opened = true;
            continue;
        }
        // The last slot is kept for the terminating -1.
        if (array->count < GE_GENERIC_ARRAY_MAX - 1)
            array->values[array->count++] = static_cast<int32_t>(strtol(value_, nullptr, 10));
        else if (array->count == GE_GENERIC_ARRAY_MAX - 1)
            osi_ErrorLog("GenericArray %s: values past %d dropped", array->name,
                         GE_GENERIC_ARRAY_MAX - 1);
    }
    // The terminator is not counted. At most GE_GENERIC_ARRAY_MAX - 1 values are stored, so this
    // index is still inside the array.
    array->values[array->count] = -1;
    return kGoOn;
}

// Index of the next entry of a 16-entry table, or -1 (logged) when it is full.
int32_t NextEntry(int32_t &count, const char *what) {
    // count refers to the scene's own counter, so taking an entry also makes the table longer:
    // with 3 entries in use it returns 3 and leaves 4. Callers ask only after reading all their
    // arguments, so a full table drops the entry but leaves the stream at the next keyword.
    if (count >= GE_SCENE_TABLE) {
        osi_ErrorLog("%s: more than %d entries, the rest are dropped", what, GE_SCENE_TABLE);
        return -1;
    }
    return count++;
}

// Callers test the index after reading the rest of the arguments. A bad index then costs only this
// one entry, and the load goes on with the next keyword.
bool TableIndex(int32_t i, const char *what) {
    if (i >= 0 && i < GE_SCENE_TABLE)
        return true;
    osi_ErrorLog("%s: index %d outside 0 to %d", what, i, GE_SCENE_TABLE - 1);
    return false;
}

Loader::Step Loader::Image(ge_Image2D **slot) {
    if (!Value())
        return kFail;
    // An image already in the slot is kept and the new name is read but not used. An image that
    // cannot be loaded is logged and leaves the slot null; it does not stop the load.
    if (!*slot) {
        *slot = Engine()->LoadImage(value_);
        if (!*slot)
            osi_ErrorLog("Error Loading image %s", value_);
        else if (slot == &scene_.showImage)
            Engine()->ShowLoadingImage(*slot);
    }
    // The slot's address tells which keyword is being read. Only ProgressBar: has a second
    // argument, the total that goes with the counter AddProgress raises.
    if (slot == &scene_.progressImage) {
        Engine()->StartProgressThread(&scene_);
        int32_t total;
        if (!Int(&total))
            return kFail;
        game_.progressTotal = total;
    }
    return kGoOn;
}

Loader::Step Loader::TextTableBlock() {
    if (!Value())
        return kFail;
    // The name must be copied before the optional speaker is read, because SameLineValue reuses
    // value_.
    char tableName[GE_NAME_MAX];
    ge_CopyName(tableName, value_);
    const bool speaker = SameLineValue();
    Readers()->ReadTextTable(scene_, stream_, tableName, speaker ? value_ : nullptr);
    return kGoOn;
}

Loader::Step Loader::Fps() {
    if (!Value())
        return kFail;
    // Seconds become ticks by this rate all over the game, and ticks are ints: a rate outside
    // these bounds would overflow them.
    float fps;
    // A rejected value leaves the former rate in force. The range test is written as "not inside",
    // so a NaN, which fails every comparison, is turned away as well. ge_SceneFps is global and
    // AutoDemoTime: multiplies by it, so Fps: has to come earlier in the file to affect that line.
    if (!ge_ParseNumber(value_, &fps))
        ge_WarnNotANumber(stream_, "Fps:", value_, ge_SceneFps);
    else if (!(fps >= GE_SCENE_FPS_MIN && fps <= GE_SCENE_FPS_MAX))
        ge_WarnUser("%s: Fps: %s is outside %g to %g; %g kept", ge_DataFile(), value_,
                    GE_SCENE_FPS_MIN, GE_SCENE_FPS_MAX, ge_SceneFps);
    else
        ge_SceneFps = fps;
    return kGoOn;
}

// Unlike PlaceFolder, this leaves the data directory alone and hands the path over as a prefix
// ending in "/". Under AllInRoot the prefix is empty.
Loader::Step Loader::ImageData() {
    if (!Value())
        return kFail;
    char prefix[GE_PATH_MAX * 2];
    if (game_.allInRoot)
        prefix[0] = 0;
    else
        snprintf(prefix, sizeof prefix, "%s/%s/%s/", game_.gamePath, game_.place, value_);
    return FileList(false, [&](const char *file) {
        Readers()->LoadSceneImage(scene_, prefix, file);
        return kGoOn;
    });
}

// Once CreateWorld has set scene_.world, HasWorld is true and the keywords marked kNeedsWorld
// start to work, so this word must come before them.
Loader::Step Loader::MainPlace() {
    if (!Value())
        return kFail;
    return scene_.CreateWorld(value_) ? kGoOn : kFail;
}

// Progress is added before the name is read, on top of the 1 Run adds for each word. Any nonzero
// result of read counts as success; zero becomes kFail and ends the file.
template <class Read> Loader::Step Loader::NamedBlock(int32_t progress, Read read) {
    AddProgress(progress);
    if (!Value())
        return kFail;
    char blockName[GE_NAME_MAX];
    ge_CopyName(blockName, value_);
    return read(blockName) ? kGoOn : kFail;
}

Loader::Step Loader::Block(BlockReader reader, int32_t progress) {
    return NamedBlock(
        progress, [&](const char *name) { return (Readers()->*reader)(scene_, stream_, name); });
}

Loader::Step Loader::Block(OwnReader reader) {
    return NamedBlock(0, [&](const char *name) { return reader(scene_, stream_, name); });
}

Loader::Step Loader::Character() {
    if (!Value())
        return kFail;
    // "MainChar" stands for the character that is already the main one and is replaced by its real
    // name before the block is read. While there is no main character, the word itself is used as
    // the name.
    if (ge_NameEquals(value_, "MainChar") && scene_.mainCharacter)
        CopyField(value_, ge_ScriptGetWorld()->CharacterName(scene_.mainCharacter));
    char blockName[GE_NAME_MAX];
    ge_CopyName(blockName, value_);
    return Readers()->ReadCharacter(scene_, stream_, blockName) ? kGoOn : kFail;
}

Loader::Step Loader::MoveRec() {
    if (!Value())
        return kFail;
    CopyField(game_.recorderFile, value_);
    if (!Value())
        return kFail;
    CopyField(game_.recorderCharacter, value_);
    return kGoOn;
}

Loader::Step Loader::EngineText() {
    if (!Value())
        return kFail;
    Engine()->ParseText(scene_.world, value_);
    return kGoOn;
}

// Fills the global parameters that LabialInfo copies into each entry. Only entries read after this
// line get the new numbers; earlier ones keep their copies.
Loader::Step Loader::LabialParams() {
    for (int32_t &p : ge_LabialParams)
        if (!Int(&p))
            return kFail;
    return kGoOn;
}

// The words are character, optional anim set, material, texture. Material and texture are taken
// from the end: with three words they are names[1] and names[2], with four names[2] and names[3].
Loader::Step Loader::LabialInfo(LabialForm form) {
    const bool withSet = form == kLabialWithAnimSet;
    const bool halved = form == kLabialHalved;
    char names[4][E3D_STREAM_MAX_TOKEN + 1];
    const int32_t n = withSet ? 4 : 3;
    if (!Words(names, n))
        return kFail;
    const int32_t e = NextEntry(scene_.labialCount, word_);
    if (e < 0)
        return kGoOn;
    ge_LabialInfo &info = scene_.labials[e];
    // Clearing the entry first leaves animSet empty for the two forms that do not give one.
    info = {};
    CopyField(info.character, names[0]);
    if (withSet)
        CopyField(info.animSet, names[1]);
    CopyField(info.material, names[n - 2]);
    CopyField(info.texture, names[n - 1]);
    memcpy(info.params, ge_LabialParams, sizeof info.params);
    // Only the first parameter is halved, by integer division, so 5 becomes 2. The global value is
    // not changed, and later plain entries still get it in full.
    if (halved)
        info.params[0] = ge_LabialParams[0] / 2;
    info.kind = halved ? 3 : 0;
    return kGoOn;
}

// Reads three words, then two numbers, and only then claims a table entry, so a line that breaks
// off does not leave a half-filled entry.
Loader::Step Loader::MorphInfo(bool cutSceneOnly) {
    char names[3][E3D_STREAM_MAX_TOKEN + 1];
    if (!Words(names, 3))
        return kFail;
    int32_t frames, second;
    if (!Int(&frames) || !Int(&second))
        return kFail;
    const int32_t e = NextEntry(scene_.morphCount, word_);
    if (e < 0)
        return kGoOn;
    ge_MorphInfo &info = scene_.morphs[e];
    info = {};
    CopyField(info.character, names[0]);
    CopyField(info.animSet, names[1]);
    CopyField(info.baseName, names[2]);
    info.frames = frames;
    info.second = second;
    info.cutSceneOnly = cutSceneOnly ? 1 : 0;
    return kGoOn;
}

Loader::Step Loader::SampleData() {
    if (!Value())
        return kFail;
    // The folder is copied because FileList writes each file name into value_. It goes to
    // ge_LoadSound as written, without the place folder in front.
    char folder[E3D_STREAM_MAX_TOKEN + 1];
    CopyField(folder, value_);
    return FileList(false, [&](const char *file) {
        ge_LoadSound(file, folder, 0);
        return kGoOn;
    });
}

Loader::Step Loader::SetPath() {
    if (!Value())
        return kFail;
    // The path is used as written, without the game path or place, and the current directory does
    // not change.
    ge_SceneSetDataDirectory(value_);
    return kGoOn;
}

Loader::Step Loader::Message() {
    if (!Value())
        return kFail;
    // The text goes through "%s" so that a percent sign in it is not taken for a format.
    osi_ShowMessage("%s", value_);
    return kGoOn;
}

Loader::Step Loader::Data() {
    if (!Value())
        return kFail;
    char dir[GE_PATH_MAX * 2];
    // Only the data directory is set here, not the current one; the file names below are handed to
    // the engine without a path.
    PlaceFolder(value_, false, dir, sizeof dir);
    return FileList(false, [&](const char *file) {
        return Engine()->LoadSceneFile(scene_.world, file, game_.skipSceneLoad) ? kGoOn : kFail;
    });
}

Loader::Step Loader::Folder(const char *extension) {
    if (!Value())
        return kFail;
    char folder[E3D_STREAM_MAX_TOKEN + 1];
    CopyField(folder, value_);
    return Nested(folder, extension);
}

// The array is looked up now, so its GenericArray block must already have been read. A name not
// found leaves the table entry null, even if the array is defined later.
Loader::Step Loader::DefaultSequence(ge_GenericArray *(&table)[GE_SCENE_TABLE]) {
    int32_t i;
    if (!Int(&i) || !Value())
        return kFail;
    if (TableIndex(i, word_))
        table[i] = scene_.FindGenericArray(value_);
    return kGoOn;
}

Loader::Step Loader::OverrideSubObject() {
    int32_t i;
    if (!Int(&i))
        return kFail;
    // The words go into a local entry first, so a line that breaks off or has a bad index leaves
    // the scene's table as it was.
    ge_OverrideSubObject entry = {};
    if (!Words(entry.words, 6))
        return kFail;
    if (TableIndex(i, word_))
        scene_.overrides[i] = entry;
    return kGoOn;
}

Loader::Step Loader::Shortcut() {
    int32_t i;
    if (!Int(&i))
        return kFail;
    // An index outside the table still compiles its block, into a program nothing runs; it
    // lives as long as the process, since the program register keeps its address.
    static ge_ScriptProgram spare;
    const bool inTable = i >= 0 && i < GE_SHORTCUTS;
    if (!inTable)
        osi_ErrorLog("shortcut: index %d outside 0 to %d", i, GE_SHORTCUTS - 1);
    ge_ScriptProgram *program = inTable ? &scene_.shortcutPrograms[i] : &spare;
    Step s = ScriptBlock(program);
    // Index 0 is treated like an index outside the table: its block is compiled, which carries the
    // stream past it, and then emptied, so shortcut 0 ends up with no program.
    if (program == &spare || i == 0)
        ge_ScriptClear(program);
    return s;
}

Loader::Step Loader::CutScenes() {
    char folder[E3D_STREAM_MAX_TOKEN + 1];
    // A "{" on the line opens the list (the file list skips it) rather than naming a folder.
    const bool sameLine = SameLineValue();
    const bool opened = sameLine && !IsQuoted(stream_) && strcmp(value_, "{") == 0;
    const bool named = sameLine && !opened;
    // With no folder on the keyword's line the folder is "videos". A quoted "{" counts as a folder
    // name, since only an unquoted one opens the list.
    CopyField(folder, named ? value_ : "videos");
    char dir[GE_PATH_MAX * 2];
    PlaceFolder(folder, true, dir, sizeof dir);
    return FileList(
        false,
        [&](const char *file) {
            char path[GE_PATH_MAX * 3];
            const char *name = e3dPath_ChangeExtension(file, game_.scriptExtension);
            // Under AllInRoot the name stands alone (not "/name", which would be absolute).
            if (dir[0])
                snprintf(path, sizeof path, "%s/%s", dir, name);
            else
                snprintf(path, sizeof path, "%s", name);
            // The file is listed before its definition is read, and the result of that read is not
            // looked at, so one cut scene cannot stop the list.
            scene_.cutSceneFiles.Add(path);
            Readers()->LoadCutSceneDefinition(scene_, path);
            return kGoOn;
        },
        opened);
}

Loader::Step Loader::PortalRange() {
    float v;
    if (!Float(&v))
        return kFail;
    // The scale is applied now, with the value ge_WorldScale has at this moment: 3 with a scale of
    // 0.5 is stored as 150.
    scene_.portalRange = v * 100.0f * ge_WorldScale;
    return kGoOn;
}

// The heading is written after the first room's name has been read and before ReadRoom runs, so it
// stands above the hints. A file without rooms writes none, and a nested file, having its own
// Loader, writes its own.
Loader::Step Loader::Room() {
    return NamedBlock(1, [&](const char *name) {
        if (!roomsTraced_ && game_.speechTracing && !game_.speechTracingOnlyCutScene) {
            roomsTraced_ = true;
            ge_Speech_Trace("\n// Hints per room for Main Character\n");
        }
        return Readers()->ReadRoom(scene_, stream_, name);
    });
}

// The text ending here fails the load, unlike in FileList, where it ends the file with success.
Loader::Step Loader::Candles(bool sprites) {
    if (stream_.ReadToken(0, value_) < 0) {
        osi_ErrorLog("error nella room: %s", scene_.name);
        return kFail;
    }
    return Readers()->CandleEffects(scene_, value_, sprites) ? kGoOn : kFail;
}

Loader::Step Loader::SavedStateEntities() {
    if (stream_.ReadToken(0, value_) < 0) {
        osi_ErrorLog("error nella scena");
        return kFail;
    }
    // The former set is deleted so that a repeated line replaces it instead of leaking it. The
    // token is read first, so a file that ends at the keyword keeps the old set.
    delete scene_.savedStateEntities;
    scene_.savedStateEntities = Engine()->MakeEntitySet(scene_.world, value_, "createdset");
    return kGoOn;
}

Loader::Step Loader::AutoDemoTime() {
    float seconds;
    if (!Float(&seconds))
        return kFail;
    // The product is made in double and checked before the cast, because converting a value
    // outside the int32_t range is undefined. 90 seconds at a rate of 30 give 2700; a result that
    // is infinite, NaN or 2e9 and more in size gives 0.
    const double frames = static_cast<double>(seconds) * ge_SceneFps;
    scene_.autoDemoTime =
        std::isfinite(frames) && std::fabs(frames) < 2e9 ? static_cast<int32_t>(frames) : 0;
    return kGoOn;
}

// The program runs at once, in the middle of the load, so it finds only what has been read up to
// this line. The runtime: and begintime: blocks are only compiled here.
Loader::Step Loader::Startup() {
    Step s = ScriptBlock(&scene_.startupProgram);
    if (s == kGoOn)
        ge_ScriptRun(&scene_.startupProgram);
    return s;
}

constexpr bool kAnyTime = false;
constexpr bool kNeedsWorld = true;

// No two words are alike without regard to case, so the order decides nothing.
const Loader::Keyword Loader::kKeywords[] = {
    {"ShowImage:", kAnyTime, [](Loader &l) { return l.Image(&l.scene_.showImage); }},
    {"CDWarningImage:", kAnyTime, [](Loader &l) { return l.Image(&l.scene_.cdWarningImage); }},
    {"ProgressBar:", kAnyTime, [](Loader &l) { return l.Image(&l.scene_.progressImage); }},
    {"DefaultTextTableSpeaker:", kAnyTime,
     [](Loader &l) {
         if (!l.Value())
             return kFail;
         CopyField(ge_DefaultTextTableSpeaker, l.value_);
         return kGoOn;
     }},
    {"TextTable", kAnyTime, [](Loader &l) { return l.TextTableBlock(); }},
    {"FixCameraEnabled", kAnyTime,
     [](Loader &) {
         // The flag is global and the loader only ever sets it, so a scene file without this word
         // does not turn it off.
         ge_FixCameraEnabled = 1;
         return kGoOn;
     }},
    {"ShowInfo", kAnyTime,
     [](Loader &l) {
         l.scene_.showInfo = 1;
         return kGoOn;
     }},
    {"Fps:", kAnyTime, [](Loader &l) { return l.Fps(); }},
    {"image_data", kAnyTime, [](Loader &l) { return l.ImageData(); }},
    {"ge_MainPlace", kAnyTime, [](Loader &l) { return l.MainPlace(); }},
    {"ge_Character", kAnyTime, [](Loader &l) { return l.Character(); }},
    {"Vehicle", kAnyTime, [](Loader &l) { return l.Block(&ge_SceneReaders::ReadVehicle); }},
    {"Enviroment", kAnyTime, [](Loader &l) { return l.Block(ReadEnvironment); }},
    {"Curve", kAnyTime, [](Loader &l) { return l.Block(ge_Curve_ReadBlock); }},
    {"ge_Polygon", kAnyTime, [](Loader &l) { return l.Block(&ge_SceneReaders::ReadPolygon); }},
    {"ge_Vector", kAnyTime, [](Loader &l) { return l.Block(&ge_SceneReaders::ReadShape, 1); }},
    {"ge_Shape", kAnyTime, [](Loader &l) { return l.Block(&ge_SceneReaders::ReadShape, 1); }},
    {"StartPlace:", kAnyTime, [](Loader &l) { return l.StartName(l.scene_.startPlace); }},
    {"StartTrack:", kAnyTime, [](Loader &l) { return l.StartName(l.scene_.startTrack); }},
    {"StartVehicle:", kAnyTime, [](Loader &l) { return l.StartName(l.scene_.startVehicle); }},
    {"Move_Rec:", kAnyTime, [](Loader &l) { return l.MoveRec(); }},
    {"engine3d:", kNeedsWorld, [](Loader &l) { return l.EngineText(); }},
    {"LabialParams:", kAnyTime, [](Loader &l) { return l.LabialParams(); }},
    {"LabialInfo:", kAnyTime, [](Loader &l) { return l.LabialInfo(kLabialPlain); }},
    {"LabialInfoAnimSet:", kAnyTime, [](Loader &l) { return l.LabialInfo(kLabialWithAnimSet); }},
    {"LabialInfo_min:", kAnyTime, [](Loader &l) { return l.LabialInfo(kLabialHalved); }},
    {"MorphInfo:", kAnyTime, [](Loader &l) { return l.MorphInfo(false); }},
    {"MorphInfo_CutSceneOnly:", kAnyTime, [](Loader &l) { return l.MorphInfo(true); }},
    {"SpeechPanel:", kAnyTime,
     [](Loader &l) {
         // The reader's result is not used, so a speech panel cannot stop the file; the same goes
         // for the icon below.
         Readers()->ReadSpeechPanel(l.scene_, l.stream_);
         return kGoOn;
     }},
    {"SpeechIcon:", kAnyTime,
     [](Loader &l) {
         Readers()->ReadSpeechIcon(l.scene_, l.stream_);
         return kGoOn;
     }},
    {"initialize", kNeedsWorld, [](Loader &l) { return l.FinishWorld(); }},
    {"sample_data", kAnyTime, [](Loader &l) { return l.SampleData(); }},
    {"static_data", kNeedsWorld,
     [](Loader &l) { return l.EngineFiles(true, &l.staticLoaded_, l.dynamicLoaded_, true); }},
    {"dinamic_data", kNeedsWorld,
     [](Loader &l) { return l.EngineFiles(false, &l.dynamicLoaded_, l.staticLoaded_, true); }},
    {"setpath:", kAnyTime, [](Loader &l) { return l.SetPath(); }},
    {"message:", kAnyTime, [](Loader &l) { return l.Message(); }},
    {"data", kNeedsWorld, [](Loader &l) { return l.Data(); }},
    {"Shape", kNeedsWorld, [](Loader &l) { return l.Folder(nullptr); }},
    {"GScript", kNeedsWorld, [](Loader &l) { return l.Folder(nullptr); }},
    {"DefaultLabialSequence:", kAnyTime,
     [](Loader &l) { return l.DefaultSequence(l.scene_.defaultLabialSequences); }},
    {"DefaultMorphSequence:", kAnyTime,
     [](Loader &l) { return l.DefaultSequence(l.scene_.defaultMorphSequences); }},
    {"OverrideSubObject:", kAnyTime, [](Loader &l) { return l.OverrideSubObject(); }},
    {"GenericArray", kAnyTime, [](Loader &l) { return l.Generic(); }},
    {"Script", kNeedsWorld, [](Loader &l) { return l.Folder(l.game_.scriptExtension); }},
    {"shortcut:", kAnyTime, [](Loader &l) { return l.Shortcut(); }},
    {"cutscenes", kNeedsWorld, [](Loader &l) { return l.CutScenes(); }},
    {"pil_data", kNeedsWorld, [](Loader &l) { return l.EngineFiles(true, nullptr, 0, false); }},
    {"portal_range:", kAnyTime, [](Loader &l) { return l.PortalRange(); }},
    {"room", kAnyTime, [](Loader &l) { return l.Room(); }},
    {"Track", kAnyTime, [](Loader &l) { return l.Block(&ge_SceneReaders::ReadTrack, 1); }},
    {"candlefx_on_lights:", kNeedsWorld, [](Loader &l) { return l.Candles(false); }},
    {"candlefx_on_sprites:", kNeedsWorld, [](Loader &l) { return l.Candles(true); }},
    {"SavedStateEntities:", kNeedsWorld, [](Loader &l) { return l.SavedStateEntities(); }},
    {"AutoDemoTime:", kAnyTime, [](Loader &l) { return l.AutoDemoTime(); }},
    {"ShdMaxIntensity:", kAnyTime,
     [](Loader &l) { return l.Float(&l.scene_.shadowMax) ? kGoOn : kFail; }},
    {"ShdMinIntensity:", kAnyTime,
     [](Loader &l) { return l.Float(&l.scene_.shadowMin) ? kGoOn : kFail; }},
    {"startup:", kAnyTime, [](Loader &l) { return l.Startup(); }},
    {"runtime:", kAnyTime, [](Loader &l) { return l.ScriptBlock(&l.scene_.runtimeProgram); }},
    {"begintime:", kAnyTime, [](Loader &l) { return l.ScriptBlock(&l.scene_.begintimeProgram); }},
    {"ge_MenuInterface", kAnyTime, [](Loader &l) { return l.Block(&ge_SceneReaders::ReadMenu); }},
};

const Loader::Keyword *Loader::FindKeyword(const char *w) {
    for (const Keyword &k : kKeywords)
        if (ge_NameEquals(w, k.word))
            return &k;
    return nullptr;
}

// Serves only the hint in FileList's failure message. A word that Run or ReadKeyword handles
// outside the table has to be added here by hand.
bool Loader::IsKeyword(const char *w) {
    return ge_NameEquals(w, "End.") || ge_NameEquals(w, "Begin") || FindKeyword(w) ||
           ge_NameEquals(w, "SetDefaultVolume");
}

Loader::Step Loader::ReadKeyword() {
    unknown_.Next();
    const Keyword *k = FindKeyword(word_);
    // A keyword that comes too early falls through without its arguments being consumed, and Run
    // then meets them as words of their own.
    if (k && (!k->needsWorld || HasWorld()))
        return k->read(*this);
    // A word no keyword reads: the audio layer's "SetDefaultVolume" class volume. A keyword
    // that waits for the world is not named as unknown.
    if (!k && !ge_NameEquals(word_, "SetDefaultVolume"))
        unknown_.Unknown(stream_, word_);
    // Receives every word that no reader took, including keywords still waiting for the world.
    // Whatever it makes of the word, the load goes on.
    ge_AudioParseDefaultVolume(stream_, word_);
    return kGoOn;
}

// With isText set, name is the scene text itself and not a path. Each turn of the loop takes one
// keyword, and its reader consumes the arguments, so the next token is a keyword again.
int32_t Loader::Run(const char *name, int32_t isText) {
    if (!name)
        return 0;
    if (isText ? !stream_.OpenString(name, -1) : !stream_.OpenRead(name))
        return osi_ErrorLog("e3d: Cant open %s script!", name);
    // Gives ge_DataFile() the name that the warnings print. It must live as long as the loop,
    // because the readers ask for it while they run.
    const ge_DataFileScope file(isText ? "(scene text)" : name);
    for (;;) {
        if (stream_.ReadToken(0, word_) < 0)
            break;
        AddProgress(1);
        // The hook is optional and is called once for each word. It may leave by unwinding, which
        // is why Load counts its depth with a destructor.
        if (ge_SceneLoadStopCheckHook)
            ge_SceneLoadStopCheckHook();
        // Whatever follows "End." is not read. A text that simply stops without it is accepted
        // just the same.
        if (ge_NameEquals(word_, "End."))
            break;
        if (ge_NameEquals(word_, "Begin"))
            continue;
        // The result is thrown away on purpose: a note left by an earlier keyword would otherwise
        // keep the general line below from being written for this one.
        ge_TakeFailureNamed();
        const Step s = ReadKeyword();
        if (s == kFail) {
            // The general line appears only when neither FileList nor the code it called has named
            // the failure, so the user gets one explanation and not two.
            if (!failureNamed_ && !ge_TakeFailureNamed())
                ge_WarnUser("%s line %d: reading \"%s\" fails here; the rest of the file is not "
                            "read",
                            ge_DataFile(), ge_StreamLine(stream_), word_);
            stream_.Close();
            return 0;
        }
        // An unclosed list ends this file but still returns 1, so a file that loads this one
        // through Nested carries on.
        if (s == kEnd)
            break;
    }
    stream_.Close();
    ge_Room_ForgetCarriedHints();
    return 1;
}

} // namespace

int32_t ge_Scene::Load(const char *fileName, int32_t isText) {
    // Tested before counting up, so exactly GE_SCENE_NESTING_MAX files can be open inside one
    // another; the next one is logged and not opened.
    if (nesting >= GE_SCENE_NESTING_MAX)
        return osi_ErrorLog("e3d: %s nested deeper than %d scene files", fileName ? fileName : "",
                            GE_SCENE_NESTING_MAX);
    // The depth goes back down also when a stop unwinds through the load.
    struct Depth {
        Depth() { ++nesting; }
        ~Depth() { --nesting; }
    } depth;
    // The loader lives on the stack with its token buffers, so each level of nesting takes that
    // much more stack; keep this in mind when raising the limit.
    Loader loader(*this);
    return loader.Run(fileName, isText);
}

namespace {

using ge_CommandArgs::SceneOf;
using ge_CommandArgs::Text;

// LoadScriptFile folder file: a further scene file, from the folder under the place folder
// (unless AllInRoot), read into the instruction's scene; a file that fails ends the program.
ge_ScriptInstruction *LoadScriptFile(ge_ScriptProgram *, ge_ScriptInstruction *i) {
    ge_Game &game = ge_GetGame();
    // Sets up the directories as Nested does for a file list. The current directory stays changed
    // after the command, for the rest of the program as well.
    if (!game.allInRoot) {
        char dir[GE_PATH_MAX * 3];
        std::snprintf(dir, sizeof dir, "%s/%s/%s", game.gamePath, game.place, Text(i, 0));
        ge_SceneSetDataDirectory(dir);
        e3dPath_ChangeDir(dir);
    }
    char file[GE_SCRIPT_TOKEN_MAX + 64];
    std::snprintf(file, sizeof file, "%s%s", Text(i, 1), game.scriptExtension);
    // This runs a complete load with its own Loader, possibly while another file is being read, as
    // when a startup: block holds the command. Returning null ends the program; otherwise it goes
    // on with the next instruction.
    if (!SceneOf(i).Load(file)) {
        osi_FatalError("Error loading script file %s", file);
        return nullptr;
    }
    return i->next;
}

// "ss" stands for the two text arguments, the folder and the file, which the handler fetches as 0
// and 1. The object has static lifetime, so its address stays good after registration.
ge_ScriptCommand loadScriptFileCommand{"LoadScriptFile", "ss", LoadScriptFile};

} // namespace

// Must run before any script that uses LoadScriptFile is compiled, since the command's name is not
// registered until then.
void ge_LoadScriptFileCommand_Register() { ge_ScriptRegisterCommands(&loadScriptFileCommand, 1); }
