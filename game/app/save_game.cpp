// Saved games: the writer steps, the text's order, the safe packed write, the loader's key loop
// and the keys of the game object, the script variables, arrays and threads.

#include "game/app/save_game.h"

#include "base/core/osi_log.h"
#include "base/files/mapped_file.h"
#include "base/text/token_stream.h"
#include "game/app/save_game_local.h"
#include "game/audio/sound_set.h"
#include "game/core/units.h"
#include "game/script/script.h"
#include "game/startup/startup_choices.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/world/room.h"
#include "game/wrappers/ge_display.h"
#include "platform/os/os.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

const char *const ge_SaveMagic = "KvreSaveGameFile";

namespace {

// The titles of the six start tracks in a saved game's date.
const char *const kTrackTitles[GE_START_TRACKS] = {"Intro",   "Track 2", "Track 3",
                                                   "Track 4", "Track 5", "Track 6"};
const char *const kOldVersionMessage =
    "Error restoring ge_Script code: you load an old version of saving file";
const char *const kCannotWrite = "Can't open file to save game";
const char *const kCannotOpen = "it does not open";

// The word of the check line that closes a saved game: the CRC-32 of the text before it.
const char *const kCheckKey = "Check:";

// CRC-32 (the polynomial of zlib and PNG, reflected 0xEDB88320).
uint32_t Crc32(const char *data, size_t size) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        c = table[(c ^ (uint8_t)data[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

// The open save text: a token stream whose writes append to a text in memory.
class SaveText : public e3dTokenStream {
public:
    std::string text;
};

SaveText &Out() {
    static SaveText out;
    return out;
}

bool AppendText(e3dTokenStream *stream, const void *src, int32_t count) {
    if (count < 0)
        return false;
    static_cast<SaveText *>(stream)->text.append(static_cast<const char *>(src), (size_t)count);
    return true;
}

// The folder holding path (one level: the data root's Save folder).
void MakeFolderOf(const char *path) {
    const char *slash = strrchr(path, '/');
    if (!slash || slash == path)
        return;
    std::string folder(path, (size_t)(slash - path));
    if (!os::PathExists(folder.c_str()))
        os::MakeDirectory(folder.c_str());
}

void WriteVariables(ge_Scene &scene) {
    for (ge_ScriptVariable *v = scene.variables.First(); v; v = scene.variables.Next(v)) {
        if (ge_SaveGame_HasPrefix(v->name, "if_"))
            continue;
        ge_SaveFile_Word("Var:");
        ge_SaveFile_Word(v->name);
        ge_SaveFile_Floats(1, &v->value);
        ge_SaveFile_NewLine();
    }
    for (ge_ScriptArray *a = scene.arrays.First(); a; a = scene.arrays.Next(a)) {
        ge_SaveFile_Word("Array:");
        ge_SaveFile_Word(a->name);
        ge_SaveFile_Ints(1, &a->count);
        for (int32_t i = 0; i < a->count; ++i)
            ge_SaveFile_Floats(1, &a->elements[i].value);
        ge_SaveFile_NewLine();
    }
}

void WriteText(ge_Game &game, ge_Scene &scene) {
    ge_SaveFile_Word(ge_SaveMagic);
    ge_SaveFile_NewLine();
    ge_SaveFile_Word("Image: \"none\"");
    ge_SaveFile_NewLine();
    ge_SaveFile_Word("MainPlace:");
    ge_SaveFile_Word(game.place[0] ? game.place : "none");
    char date[64], quoted[72];
    ge_SaveGame_DateText(date, sizeof date, game.place, time(nullptr));
    snprintf(quoted, sizeof quoted, "\"%s\"", date);
    ge_SaveFile_Word("Date:");
    ge_SaveFile_Word(quoted);
    ge_SaveFile_NewLine();
    ge_SaveGame_WriteEntityTable(scene);
    ge_SaveGame_WriteCharacters(scene);
    ge_SaveGame_WriteRooms(scene);
    const int32_t disabled[2] = {scene.weaponChangeDisabled, game.interfaceDisabled};
    ge_SaveFile_Word("Disabled:");
    ge_SaveFile_Ints(2, disabled);
    ge_SaveFile_Word("Disabled1:");
    ge_SaveFile_Ints(1, &game.combatMusicDisabled);
    ge_SaveFile_NewLine();
    ge_SaveGame_WriteCamera(scene);
    WriteVariables(scene);
    ge_SaveGame_WriteEntities(scene);
    ge_SaveFile_NewLine();
    ge_SaveFile_Word("InithCharacters");
    ge_SaveFile_NewLine();
    ge_SaveGame_WriteCharacterHeights(scene);
    ge_SaveFile_Threads(&ge_ScriptTickThreads, 0);
    ge_SaveFile_Threads(&ge_ScriptFrameThreads, 1);
    // "Music:" and two blanks, then the audio lines.
    ge_SaveFile_Word("Music:");
    ge_SaveFile_Blank();
    ge_WriteAudioState(Out());
    ge_SaveFile_NewLine();
    ge_SaveFile_Word("End.");
    ge_SaveFile_NewLine();
    // The check line after "End." (where readers stop): the CRC-32 of all the text before it.
    char check[16];
    snprintf(check, sizeof check, "%08X", Crc32(Out().text.data(), Out().text.size()));
    ge_SaveFile_Word(kCheckKey);
    ge_SaveFile_Word(check);
    ge_SaveFile_NewLine();
}

} // namespace

// ---- writer steps ----

void ge_SaveFile_Open() {
    SaveText &out = Out();
    out.text.clear();
    out.write = AppendText;
}

void ge_SaveFile_Close() {
    SaveText &out = Out();
    out.text.clear();
    out.text.shrink_to_fit();
    out.write = nullptr;
}

void ge_SaveFile_Word(const char *word) {
    if (word)
        Out().Printf("%s ", word);
}

void ge_SaveFile_NewLine() { Out().Write("\n", 1); }

void ge_SaveFile_Blank() { Out().Write(" ", 1); }

void ge_SaveFile_Ints(int32_t n, const int32_t *values) {
    for (int32_t i = 0; values && i < n; ++i)
        Out().Printf("%d ", values[i]);
}

void ge_SaveFile_Floats(int32_t n, const float *values) {
    for (int32_t i = 0; values && i < n; ++i)
        Out().Printf("%f ", (double)values[i]);
}

void ge_SaveFile_Threads(const ge_ScriptThreadTable *table, int32_t number) {
    if (!table)
        return;
    for (const ge_ScriptInstruction *ins : table->slots) {
        if (!ins || !ins->program || !ins->command)
            continue;
        // Only a registered program can be found again by its number.
        const int32_t program = ins->program->programNumber;
        if (ge_ScriptProgramByNumber(program) != ins->program)
            continue;
        const int32_t values[3] = {number, program, ge_ScriptInstructionPosition(ins)};
        ge_SaveFile_Word("Thread:");
        ge_SaveFile_Ints(3, values);
        ge_SaveFile_Word(ins->command->name);
    }
}

// ---- threads ----

void ge_ClearThreadTable(ge_ScriptThreadTable *table) {
    if (!table || !table->slots[0])
        return;
    for (ge_ScriptInstruction *&slot : table->slots)
        slot = nullptr;
}

int32_t ge_RestoreThreadLine(ge_ScriptThreadTable *table, int32_t program, int32_t line,
                             const char *command) {
    ge_ScriptProgram *p = ge_ScriptProgramByNumber(program);
    ge_ScriptInstruction *at = ge_ScriptInstructionAt(p, line);
    if (!table || !at || !at->command || !command || strcasecmp(at->command->name, command) != 0)
        return 0;
    // The thread starts at begin's next, as for the sensor callbacks' stand-alone begin.
    ge_ScriptInstruction begin = {};
    begin.next = at;
    ge_ScriptStartThread(&begin, table, p->last);
    return 1;
}

// ---- the text ----

bool ge_SaveGame_HasPrefix(const char *name, const char *prefix) {
    const char *underscore = name ? strchr(name, '_') : nullptr;
    if (!underscore)
        return false;
    const size_t length = (size_t)(underscore - name) + 1;
    return length == strlen(prefix) && strncasecmp(name, prefix, length) == 0;
}

void ge_SaveGame_DateText(char *out, size_t size, const char *place, time_t when) {
    if (!out || size == 0)
        return;
    const char *title = "";
    for (int32_t i = 0; place && i < GE_START_TRACKS; ++i)
        if (ge_NameEquals(place, ge_StartTracks[i]))
            title = kTrackTitles[i];
    struct tm local = {};
    if (const struct tm *t = localtime(&when))
        local = *t;
    snprintf(out, size, "%02d/%02d/%02d %02d:%02d %s", local.tm_mday, local.tm_mon + 1,
             local.tm_year % 100, local.tm_hour, local.tm_min, title);
}

int32_t ge_PackSaveFile(const char *path) {
    const std::string &text = Out().text;
    if (!path || text.empty() || text.size() > (size_t)INT32_MAX / 2)
        return 0;
    int32_t size = 0;
    uint8_t *block = e3dPackedFile_Pack(text.data(), (int32_t)text.size(), &size);
    if (!block)
        return 0;
    const bool ok = os::ReplaceFileContents(path, block, (size_t)size);
    free(block);
    return ok ? 1 : 0;
}

int32_t ge_SaveGame(const char *path) {
    ge_Game &game = ge_GetGame();
    ge_Scene &scene = game.world;
    ge_SetFrameRate(0.0f);
    if (scene.focusCamera) {
        if (scene.currentRoom)
            scene.currentRoom->camera = scene.focusCamera;
        scene.focusCamera = nullptr;
    }
    ge_SaveFile_Open();
    WriteText(game, scene);
    if (path)
        MakeFolderOf(path);
    const int32_t written = path ? ge_PackSaveFile(path) : 0;
    ge_SaveFile_Close();
    // The menu's pages show the slot as it is now.
    ge_ForgetSaveHeaders();
    ge_SetFrameRate(ge_SceneFps);
    if (!written) {
        osi_ErrorLog("%s", kCannotWrite);
        game.ShowMessage(kCannotWrite);
        return 0;
    }
    return 1;
}

// ---- loading ----

ge_SaveLoad::ge_SaveLoad(e3dTokenStream &in, ge_Scene &scene, Pass pass)
    : in(in), scene(scene), pass(pass), word_((size_t)in.TokenLimit() + 1) {}

bool ge_SaveLoad::NextKey() {
    if (failed)
        return false;
    const int32_t r = in.ReadToken(0, word_.data());
    if (r == e3dTokenStream::TOKEN_END || r == e3dTokenStream::TOKEN_LINE_COMMENT_AT_END)
        return false;
    return r >= 0 || Fail(r);
}

bool ge_SaveLoad::Fail(int32_t result) {
    osi_ErrorLog("Errore nel parsing %d", result);
    failed = true;
    return false;
}

bool ge_SaveLoad::Word() {
    if (failed)
        return false;
    const int32_t r = in.ReadToken(0, word_.data());
    return r >= 0 || Fail(r);
}

bool ge_SaveLoad::Name(char (&out)[GE_NAME_MAX]) {
    if (!Word())
        return false;
    ge_CopyName(out, word_.data());
    return true;
}

namespace {

bool NoNumber(ge_SaveLoad &load) {
    osi_ErrorLog("Saved game: \"%s\" where a number belongs", load.word());
    load.failed = true;
    return false;
}

} // namespace

bool ge_SaveLoad::Int(int32_t &value) {
    if (!Word())
        return false;
    const char *w = word_.data();
    const bool hex = w[0] && (w[1] == 'x' || w[1] == 'X');
    const char *digits = hex ? w + 2 : w;
    char *end = nullptr;
    errno = 0;
    long long v = 0;
    if (hex)
        v = (long long)(uint32_t)strtoul(digits, &end, 16);
    else
        v = strtoll(digits, &end, 10);
    if (end == digits || *end || (hex && !isxdigit((unsigned char)*digits)))
        return NoNumber(*this);
    value = (int32_t)(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    return true;
}

bool ge_SaveLoad::Float(float &value) {
    if (!Word())
        return false;
    char *end = nullptr;
    const float v = strtof(word_.data(), &end);
    if (end == word_.data() || *end)
        return NoNumber(*this);
    value = std::isfinite(v) ? v : 0.0f;
    return true;
}

bool ge_SaveLoad::Floats(float *values, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (!Float(values[i]))
            return false;
    return true;
}

ge_NodeHandle *ge_SaveLoad::Entity(int32_t index) const {
    return index >= 0 && (size_t)index < entities.size() ? entities[(size_t)index] : nullptr;
}

namespace {

void LoadVariable(ge_SaveLoad &load) {
    char name[GE_NAME_MAX];
    float value = 0.0f;
    if (!load.Name(name) || !load.Float(value) || !load.Restoring())
        return;
    ge_ScriptVariable *v = load.scene.FindVariable(name);
    if (v && !ge_SaveGame_HasPrefix(v->name, "if_"))
        v->value = value;
}

void LoadArray(ge_SaveLoad &load) {
    char name[GE_NAME_MAX];
    int32_t count = 0;
    if (!load.Name(name) || !load.Int(count))
        return;
    ge_ScriptArray *a = load.Restoring() ? load.scene.FindArray(name) : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        float value = 0.0f;
        if (!load.Float(value))
            return;
        if (a && i < a->count)
            a->elements[i].value = value;
    }
}

void LoadThread(ge_SaveLoad &load) {
    int32_t table = 0, program = 0, line = 0;
    if (!load.Int(table) || !load.Int(program) || !load.Int(line) || !load.Word() ||
        !load.Restoring())
        return;
    ge_ScriptThreadTable *t = table == 0 ? &ge_ScriptTickThreads : &ge_ScriptFrameThreads;
    if (!ge_RestoreThreadLine(t, program, line, load.word()))
        ge_GetGame().ShowMessage(kOldVersionMessage);
}

// The keys of the game object and the script language; false for any other word.
bool LoadGameKey(ge_SaveLoad &load, ge_Game &game, const char *key) {
    int32_t values[2] = {};
    if (strcasecmp(key, ge_SaveMagic) == 0) {
        if (load.Restoring())
            ge_SaveGame_EmptyInventories(load.scene);
    } else if (strcasecmp(key, "MainPlace:") == 0 || strcasecmp(key, "Image:") == 0 ||
               strcasecmp(key, "Date:") == 0) {
        load.Word();
    } else if (strcasecmp(key, "Disabled:") == 0) {
        if (load.Int(values[0]) && load.Int(values[1]) && load.Restoring()) {
            load.scene.weaponChangeDisabled = values[0];
            game.interfaceDisabled = values[1];
        }
    } else if (strcasecmp(key, "Disabled1:") == 0) {
        if (load.Int(values[0]) && load.Restoring())
            game.combatMusicDisabled = values[0];
    } else if (strcasecmp(key, "Music:") == 0) {
        if (!ge_ReadAudioState(load.in, load.Restoring()))
            load.failed = true;
    } else if (strcasecmp(key, "Var:") == 0) {
        LoadVariable(load);
    } else if (strcasecmp(key, "Array:") == 0) {
        LoadArray(load);
    } else if (strcasecmp(key, "Thread:") == 0) {
        LoadThread(load);
    } else if (strcasecmp(key, "InithCharacters") == 0) {
        if (load.Restoring())
            ge_SaveGame_InitCharacterPositions(load.scene);
        load.charactersInitialised = true;
    } else {
        return false;
    }
    return true;
}

// Reads the text of in up to "End." in one pass: where the text after "End." begins, or -1
// when it did not read whole and clean.
int32_t ReadKeys(e3dTokenStream &in, ge_Scene &scene, ge_SaveLoad::Pass pass) {
    // A saved game is data: no macro directive of it is carried out.
    in.flags &= ~(uint32_t)E3D_STREAM_MACROS;
    ge_SaveLoad load(in, scene, pass);
    ge_Game &game = ge_GetGame();
    char key[E3D_STREAM_MAX_TOKEN + 1];
    int32_t end = -1;
    while (load.NextKey()) {
        snprintf(key, sizeof key, "%s", load.word());
        if (strcasecmp(key, "End.") == 0) {
            end = in.Tell();
            break;
        }
        if (!LoadGameKey(load, game, key) && !ge_SaveGame_LoadWorldKey(load, key))
            ge_SaveGame_LoadStoryKey(load, key);
    }
    if (load.Restoring() && !load.charactersInitialised)
        ge_SaveGame_InitCharacterPositions(scene);
    return load.failed ? -1 : end;
}

// A saved game's text as read: packed data expanded only when whole, or the text given.
class SavedText {
public:
    SavedText() = default;
    SavedText(const SavedText &) = delete;
    SavedText &operator=(const SavedText &) = delete;
    ~SavedText() {
        e3dMappedFile_Close(file);
        free(block);
    }

    // Null, or why the text cannot be read (logged with the cause).
    const char *Read(const char *path, int32_t isText) {
        if (isText) {
            text = path;
            size = (int32_t)strlen(path);
            return nullptr;
        }
        if (!(file = e3dMappedFile_OpenStored(path))) {
            osi_ErrorLog("e3d: Cant open %s file!", path);
            return kCannotOpen;
        }
        text = (const char *)file->data;
        size = file->size;
        if (const char *why = ge_SaveTextRefusal(file->data, file->size, tooLong, sizeof tooLong))
            return why;
        if (!e3dPackedFile_IsPacked(file->data, file->size))
            return nullptr;
        if (!(block = e3dPackedFile_ExpandWhole(file->data, file->size, &size, path)))
            return "its packed data is damaged or cut short";
        text = (const char *)block;
        return nullptr;
    }

    // Null, or why the check line of the text (the last line that begins with "Check:", when
    // there is one) does not hold: its value is the CRC-32 of the text before the line, and
    // nothing but blanks follows it.
    const char *Check() {
        const std::string_view all(text, (size_t)size);
        const std::string key = std::string("\n") + kCheckKey;
        size_t line = all.rfind(key);
        if (line != std::string_view::npos)
            ++line;
        else if (all.compare(0, key.size() - 1, kCheckKey) == 0)
            line = 0;
        else
            return nullptr;
        checkLine = (int32_t)line;
        const std::string value(all.substr(line + key.size() - 1));
        const size_t digits = std::min(value.find_first_not_of(" \t"), value.size());
        const size_t after =
            std::min(value.find_first_not_of("0123456789abcdefABCDEF", digits), value.size());
        if (after == digits || after - digits > 8 ||
            value.find_first_not_of(" \t\r\n", after) != std::string::npos)
            return "its check line is damaged";
        if ((uint32_t)strtoul(value.c_str() + digits, nullptr, 16) != Crc32(text, line))
            return "its text does not match its check line";
        return nullptr;
    }

    // Whether only blanks, or blanks and the check line, follow "End." (which ends at end): a
    // check line damaged past recognition leaves a word there.
    bool EndsAt(int32_t end) const {
        while (end < size && isspace((unsigned char)text[end]))
            ++end;
        return end == size || end == checkLine;
    }

    // The text read as a stream.
    void Open(e3dTokenStream &in) const { in.OpenString(text, size); }

private:
    e3dMappedFile *file = nullptr;
    uint8_t *block = nullptr;
    const char *text = "";
    int32_t size = 0;
    int32_t checkLine = -1; // where the check line begins, when there is one
    char tooLong[128] = {}; // why a text too long for a saved game is refused
};

// Reads the saved game at path (or the text path) into saved and checks it without changing
// anything: 1 when it reads whole and clean, else 0 with a line naming path and why.
int32_t ReadAndCheck(SavedText &saved, const char *path, int32_t isText, ge_SaveLoad::Pass pass) {
    const char *why = saved.Read(path, isText);
    if (why == kCannotOpen)
        return 0;
    if (!why)
        why = saved.Check();
    if (!why) {
        e3dTokenStream in;
        saved.Open(in);
        const int32_t end = ReadKeys(in, ge_GetGame().world, pass);
        if (end < 0)
            why = "it does not read whole up to \"End.\"";
        else if (!saved.EndsAt(end))
            why = "something that is no check line follows \"End.\"";
    }
    if (why)
        osi_ErrorLog("Saved game %s not loaded: %s", isText ? "text" : path, why);
    return why ? 0 : 1;
}

} // namespace

int32_t ge_CheckSavedGame(const char *path, int32_t isText) {
    SavedText saved;
    return path ? ReadAndCheck(saved, path, isText, ge_SaveLoad::CHECK_TEXT) : 0;
}

int32_t ge_LoadGame(const char *path, int32_t isText) {
    // Nothing changes before the whole text has read clean against this world.
    SavedText saved;
    if (!path || !ReadAndCheck(saved, path, isText, ge_SaveLoad::CHECK_WORLD))
        return 0;
    ge_Game &game = ge_GetGame();
    ge_Scene &scene = game.world;
    ge_SceneEngine &engine = *ge_GetSceneEngine();
    ge_SetFrameRate(0.0f);
    engine.ClearRenderSet(scene.world);
    ge_ClearThreadTable(&ge_ScriptTickThreads);
    ge_ClearThreadTable(&ge_ScriptFrameThreads);
    {
        e3dTokenStream in;
        saved.Open(in);
        ReadKeys(in, scene, ge_SaveLoad::RESTORE);
    }

    // The portal views are drawn again at their next update; a fade from black.
    if (scene.currentRoom)
        for (ge_Portal *p = scene.currentRoom->portals.First(); p;
             p = scene.currentRoom->portals.Next(p))
            p->visibility = 0;
    engine.ParseText(scene.world, "Master_Color 0 0 0 255");
    engine.ParseText(scene.world, "Master_Color_Fade_In 100");
    engine.ParseText(scene.world, "ResetParticles");
    ge_SetFrameRate(ge_SceneFps);
    ge_ScriptRun(&scene.begintimeProgram);
    ge_SaveGame_PlaceFixUps(scene, game.place);
    return 1;
}
