// Cut-scenes: the list, the definition files and their timelines, the engine files, the entity
// sets and the sounds.

#include "game/story/cutscene.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "game/audio/audio.h"
#include "game/script/script.h"
#include "game/speech/speech.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Room the speech tag takes behind a text entry's text.
constexpr size_t kTextSpare = 50;

// The whole word has to match, with case ignored: the dot in "End." counts, so a bare "end" does
// not close a timeline.
bool Is(const char *word, const char *keyword) { return strcasecmp(word, keyword) == 0; }

// Copies text into a name field; false (with a log line naming what) when it does not fit.
bool FitName(char (&out)[GE_NAME_MAX], const char *text, const char *cut, const char *what) {
    // GE_NAME_MAX includes the terminating zero. A name that is too long is refused rather than
    // cut short, and out stays as it was.
    if (strlen(text) >= GE_NAME_MAX) {
        osi_ErrorLog("Cut Scene %s: %s %.40s... longer than %d characters, entry dropped", cut,
                     what, text, GE_NAME_MAX - 1);
        return false;
    }
    ge_CopyName(out, text);
    return true;
}

// The timeline reader of one cut-scene.
class TimelineReader {
public:
    TimelineReader(ge_CutScene &cut, e3dTokenStream &stream) : cut_(cut), stream_(stream) {}

    // Takes one word per turn: a mode word changes the cut-scene, and another word starts an entry
    // that Entry reads to its end. The result is 1 when the stream ends between two entries, even
    // without "End.", and 0 only when it ends inside one.
    int32_t Read() {
        // Only the counters start over here. Slots are cleared one at a time as they are reused,
        // so after a second, shorter timeline only those below count are valid.
        cut_.count = 0;
        cut_.readerWord = 0;
        cut_.cameraCuts = 0;
        ge_Speech_Trace("\n\n// CutScene %s\n", cut_.name);
        cut_.mode = GE_CUT_MODE_NORMAL;
        // This drops GE_CUT_SOUNDS_LOADED too, and without that bit FreeSounds returns at once.
        // Sounds that are loaded must be freed before a timeline is read again.
        cut_.flags = 0;
        for (;;) {
            if (stream_.ReadToken(0, word_) < 0)
                return 1;
            if (Is(word_, "End."))
                return 1;
            if (Is(word_, "Begin"))
                continue;
            // Sets the mode alone: a GE_CUT_NOSKIP from an earlier "noskip", "open" or code entry
            // stays.
            if (Is(word_, "normal")) {
                cut_.mode = GE_CUT_MODE_NORMAL;
                continue;
            }
            if (Is(word_, "noskip")) {
                cut_.flags |= GE_CUT_NOSKIP;
                continue;
            }
            if (Is(word_, "open")) {
                cut_.mode = GE_CUT_MODE_OPEN;
                cut_.flags |= GE_CUT_NOSKIP;
                continue;
            }
            // Past the table an entry is still read whole, so the rest of the file stays in
            // step, and then dropped.
            const bool full = cut_.count >= GE_CUT_ENTRIES;
            if (full && !warned_) {
                osi_WarningLog("Cut Scene %s: more than %d entries, the rest dropped", cut_.name,
                               GE_CUT_ENTRIES);
                warned_ = true;
            }
            ge_CutSceneEntry &e = full ? spare_ : cut_.entries[cut_.count];
            // The slot may still own a text and a program from an earlier timeline or a dropped
            // entry, and Entry overwrites those pointers without freeing them.
            e.Clear();
            int32_t kept = 0;
            if (!Entry(e, &kept)) {
                // The half-read entry is emptied and count has not moved, so the entries before it
                // stay usable.
                e.Clear();
                osi_ErrorLog("Errore nel parsing %d", error_);
                return 0;
            }
            // A dropped entry leaves count alone, so the next one takes the same slot. Flags that
            // Entry set on the way, such as GE_CUT_HAS_TEXTS, remain set.
            if (kept && !full)
                ++cut_.count;
            else
                e.Clear();
        }
    }

private:
    // The next token; false with its error code kept when the stream ended.
    bool Next() {
        // Each read overwrites value_, so a caller must convert or copy one value before it asks
        // for the next.
        const int32_t r = stream_.ReadToken(0, value_);
        if (r < 0) {
            error_ = r;
            return false;
        }
        return true;
    }
    // Fails only at the end of the stream. A token that is not a number is consumed and gives 0.
    bool Int(int32_t *out) {
        if (!Next())
            return false;
        *out = static_cast<int32_t>(strtol(value_, nullptr, 10));
        return true;
    }
    // An optional integer on the same line.
    bool SameLineInt(int32_t *out) {
        // A missing number is no error here: *out and error_ keep their values and the caller
        // fills in its default.
        if (stream_.ReadToken(1, value_) < 0)
            return false;
        *out = static_cast<int32_t>(strtol(value_, nullptr, 10));
        return true;
    }
    // Two outcomes are kept apart: false means the stream ended and stops the whole timeline,
    // while a name that is too long only clears *kept, so the entry's remaining tokens are still
    // read.
    bool Name(char (&out)[GE_NAME_MAX], const char *what, int32_t *kept) {
        if (!Next())
            return false;
        if (!FitName(out, value_, cut_.name, what))
            *kept = 0;
        return true;
    }
    bool Sample(ge_CutSceneEntry &e, int32_t type, int32_t *kept) {
        e.type = type;
        if (!Int(&e.frame) || !Name(e.name, "sample name", kept))
            return false;
        // A stop entry carries no volume and does not count as having samples. For the other two,
        // "30 door 80" gives frame 30, name "door" and volume 80; without the 80 the volume is
        // 100.
        if (type != GE_CUT_STOP_SAMPLE) {
            cut_.flags |= GE_CUT_HAS_SAMPLES;
            if (!SameLineInt(&e.value))
                e.value = 100;
        }
        return true;
    }
    bool Code(ge_CutSceneEntry &e, int32_t type) {
        e.type = type;
        // One code entry is enough to keep the SKIP key from ending the whole cut-scene.
        cut_.flags |= GE_CUT_NOSKIP;
        if (!Int(&e.frame))
            return false;
        // The entry owns the program before compiling starts, so Clear frees it if the entry is
        // dropped. The compiler reads from the same stream and is given "end" as its closing word,
        // which differs from the timeline's "End.".
        e.program = new ge_ScriptProgram;
        if (!ge_ScriptCompile(e.program, stream_, cut_.scene, nullptr, "end", GE_AUDIO_GAME_EVENTS))
            osi_FatalError("Error Compiling Code in file .cut");
        return true;
    }

    // One entry after its word (word_); *kept says whether it goes into the table.
    bool Entry(ge_CutSceneEntry &e, int32_t *kept) {
        *kept = 1;
        const ge_Game &game = ge_GetGame();
        if (Is(word_, "play_text") || Is(word_, "text")) {
            e.type = GE_CUT_TEXT;
            cut_.flags |= GE_CUT_HAS_TEXTS;
            // The tests run from left to right, which is the order of the tokens in the file:
            // frame, speaker, text.
            if (!Int(&e.frame) || !Name(e.name, "speaker", kept) || !Next())
                return false;
            // An empty text keeps its entry but leaves e.text null, which LoadSounds checks for.
            if (value_[0] && *kept) {
                // A text of 20 characters gets 70 bytes: the text, its zero and 49 more. The full
                // size goes to ge_Speech_RegisterLine. The block comes from malloc because Clear
                // and Free release it with free.
                const size_t size = strlen(value_) + kTextSpare;
                e.text = static_cast<char *>(malloc(size));
                snprintf(e.text, size, "%s", value_);
                ge_Speech_RegisterLine(e.name, e.text, static_cast<int32_t>(size));
            }
            return true;
        }
        if (Is(word_, "stop_text")) {
            e.type = GE_CUT_STOP_TEXT;
            return Int(&e.frame) && Name(e.name, "speaker", kept);
        }
        if (Is(word_, "fade_in") || Is(word_, "fade_out")) {
            e.type = Is(word_, "fade_in") ? GE_CUT_FADE_IN : GE_CUT_FADE_OUT;
            return Int(&e.frame) && Int(&e.value);
        }
        if (Is(word_, "play_sample") || Is(word_, "sample"))
            return Sample(e, GE_CUT_PLAY_SAMPLE, kept);
        if (Is(word_, "loop_sample"))
            return Sample(e, GE_CUT_LOOP_SAMPLE, kept);
        if (Is(word_, "stop_sample"))
            return Sample(e, GE_CUT_STOP_SAMPLE, kept);
        if (Is(word_, "play_music") || Is(word_, "music")) {
            e.type = GE_CUT_MUSIC;
            if (!Int(&e.frame) || !Next())
                return false;
            // The path must be built before SameLineInt, which reads into value_ as well.
            e.musicPath = std::string(game.gamePath) + "/music/" + value_;
            // Without a volume on the line, the entry takes the one requested at the moment the
            // file is read, not the one in force when it fires.
            if (!SameLineInt(&e.value))
                e.value = static_cast<int32_t>(ge_Audio().requestedMusicVolume);
            return true;
        }
        if (Is(word_, "set_music_volume") || Is(word_, "music_volume")) {
            e.type = GE_CUT_MUSIC_VOLUME;
            if (!Int(&e.frame))
                return false;
            if (!SameLineInt(&e.value))
                e.value = static_cast<int32_t>(ge_Audio().requestedMusicVolume);
            return true;
        }
        if (Is(word_, "set_envsound") || Is(word_, "envsound")) {
            e.type = GE_CUT_ENVSOUND;
            return Int(&e.frame) && Name(e.name, "room", kept) &&
                   Name(e.second, "environment sound", kept) && Int(&e.value);
        }
        if (Is(word_, "execute_code") || Is(word_, "code"))
            return Code(e, GE_CUT_CODE);
        if (Is(word_, "execute_code_render") || Is(word_, "rcode"))
            return Code(e, GE_CUT_RENDER_CODE);
        // A word that matched no keyword is a camera name, so a misspelled keyword also lands here
        // and the token after it is read as the frame. "default 0" gives camera "default" at frame
        // 0.
        e.type = GE_CUT_CAMERA;
        if (!FitName(e.name, word_, cut_.name, "camera"))
            *kept = 0;
        if (!Int(&e.frame))
            return false;
        // Counts only cuts that reach the table. count has not been raised for this entry yet, so
        // at 63 it still takes the last slot and is counted.
        if (*kept && cut_.count < GE_CUT_ENTRIES)
            ++cut_.cameraCuts;
        return true;
    }

    ge_CutScene &cut_;
    e3dTokenStream &stream_;
    // Kept apart from value_ because Entry goes on comparing the keyword and uses it as the camera
    // name.
    char word_[E3D_STREAM_MAX_TOKEN + 1] = {};
    char value_[E3D_STREAM_MAX_TOKEN + 1] = {};
    int32_t error_ = 0;
    bool warned_ = false;
    ge_CutSceneEntry spare_;
};

// Entries out of frame order never fire and hold back the rest: worth a warning at load.
void WarnFrameOrder(const ge_CutScene &cut) {
    // Compares neighbours and reports the first drop only: frames 10, 40, 30 warn about entry 2.
    // Equal frames are in order.
    for (int32_t i = 1; i < cut.count; ++i)
        if (cut.entries[i].frame < cut.entries[i - 1].frame) {
            osi_WarningLog("Cut Scene %s: entry %d (frame %d) comes after frame %d and never "
                           "fires",
                           cut.name, i, cut.entries[i].frame, cut.entries[i - 1].frame);
            return;
        }
}

} // namespace

// ---- entries and records ----

ge_CutSceneEntry::~ge_CutSceneEntry() { Clear(); }

// May be called again on an empty entry, since free and delete accept null. speech and sound are
// only forgotten here, so FreeSounds has to release them first, while type and name still tell
// what to release.
void ge_CutSceneEntry::Clear() {
    free(text);
    text = nullptr;
    delete program;
    program = nullptr;
    type = 0;
    name[0] = second[0] = 0;
    musicPath.clear();
    value = 0;
    speech = nullptr;
    sound = nullptr;
    frame = 0;
}

ge_CutScene::ge_CutScene(const char *name) : ge_NamedRecord(name) {}

// Runs before the entries' own destructors, so FreeSounds still finds their names and types.
ge_CutScene::~ge_CutScene() { Free(); }

ge_NamedList<ge_CutScene> &ge_CutScene::List() {
    // Never destroyed: the audio layer its sounds belong to may be gone at exit.
    static auto *list = new ge_NamedList<ge_CutScene>;
    return *list;
}

ge_CutScene *ge_CutScene::Find(const char *name) { return name ? List().Find(name) : nullptr; }

// ---- definitions ----

int32_t ge_CutScene::LoadDefinition(ge_Scene &scene, const char *file, int32_t isText,
                                    int32_t loadEngine) {
    if (!file)
        return 0;
    e3dTokenStream stream;
    // A text is read without its terminating zero, which would read as one more word.
    if (isText ? !stream.OpenString(file, static_cast<int32_t>(strlen(file)))
               : !stream.OpenRead(file)) {
        osi_ErrorLog("e3d: Cant open %s script!", file);
        return 0;
    }
    ge_SceneEngine &engine = *ge_GetSceneEngine();
    // Holds for the declarations that follow, until the next "sub_mr" or "sub_mrrr" changes it.
    bool longNames = false;
    char word[E3D_STREAM_MAX_TOKEN + 1];
    char text[E3D_STREAM_MAX_TOKEN + 1];
    while (stream.ReadToken(0, word) >= 0) {
        if (Is(word, "End."))
            break;
        if (Is(word, "Begin"))
            continue;
        if (Is(word, "sub_mr") || Is(word, "sub_mrrr")) {
            longNames = Is(word, "sub_mrrr");
            continue;
        }
        if (Is(word, "engine3d:") || Is(word, "script:")) {
            if (stream.ReadToken(0, text) >= 0)
                engine.ParseText(scene.world, text);
            continue;
        }
        // A declaration: the engine file, and before its first "_" the cut-scene's name.
        size_t length = strlen(word);
        // length must shrink along with the word, because the copy of the engine file name below
        // uses it. "r12_gate:" becomes "r12_gate" with length 8.
        if (length && word[length - 1] == ':')
            word[--length] = 0;
        // For "r12_gate" this is 3, so the name is "r12" and the engine file "r12_gate". Without a
        // "_" the whole word is the name.
        const size_t nameLength = strcspn(word, "_");
        auto *cut = new ge_CutScene;
        cut->scene = &scene;
        const bool fits = nameLength < GE_NAME_MAX && length < GE_CUT_FILE_MAX;
        if (fits) {
            memcpy(cut->name, word, nameLength);
            cut->name[nameLength] = 0;
            memcpy(cut->engineFile, word, length + 1);
            // A word starting with "d" sends no subprefix line of its own.
            if (word[0] != 'd') {
                char prefix[GE_NAME_MAX + 16];
                // The name's first character is replaced by a fixed "r" and up to 2 or 4 of the
                // next ones follow: "r12" gives "subprefix r12_". An empty name has nothing behind
                // its first character, hence the empty string.
                snprintf(prefix, sizeof prefix, "subprefix r%.*s_", longNames ? 4 : 2,
                         nameLength ? cut->name + 1 : "");
                engine.ParseText(scene.world, prefix);
            }
        } else {
            osi_ErrorLog("Cut Scene %.40s...: name or engine file too long, refused", word);
        }
        // A refused cut-scene is read too, otherwise its timeline's words would be taken for
        // declarations. The result is not looked at: a timeline that broke off is still listed
        // with the entries it has.
        cut->ParseCutFile(stream);
        if (!fits) {
            delete cut;
            continue;
        }
        // From here the list owns the record; FreeAll or Remove deletes it.
        List().Append(cut);
        // Loaded now, before the next declaration can send another subprefix.
        if (loadEngine)
            cut->LoadScene(nullptr, 1);
    }
    engine.ParseText(scene.world, "unsubprefix");
    stream.Close();
    return 1;
}

int32_t ge_CutScene::ParseCutFile(e3dTokenStream &stream) {
    const int32_t result = TimelineReader(*this, stream).Read();
    // Also runs after a failed read, over the entries that were kept.
    WarnFrameOrder(*this);
    return result;
}

int32_t ge_CutScene::ParseCutText(const char *text) {
    if (!text)
        return 0;
    e3dTokenStream stream;
    stream.OpenString(text, static_cast<int32_t>(strlen(text)));
    const int32_t result = ParseCutFile(stream);
    stream.Close();
    return result;
}

int32_t ge_CutScene::LoadScene(const char *dataDir, int32_t engineFlag) {
    ge_SceneEngine &engine = *ge_GetSceneEngine();
    ge_World *world = scene ? scene->world : nullptr;
    engine.ParseText(world, "bodies_are_absolute");
    engine.ParseText(world, "bodies_are_locked");
    // The directory is not set back afterwards. LoadDefinition passes null and so leaves it alone.
    if (dataDir)
        ge_SceneSetDataDirectory(dataDir);
    (void)engineFlag;
    if (!engine.LoadSceneFile(world, engineFile, 0)) {
        osi_FatalError("Error Loading p3d&anj cutscene File %s", name);
        return 0;
    }
    engine.ParseText(world, "LightsAreEnabled");
    return 1;
}

void ge_CutScene::CheckAll(ge_Scene &scene) {
    ge_SceneEngine &engine = *ge_GetSceneEngine();
    for (ge_CutScene *cut = List().First(); cut; cut = List().Next(cut)) {
        // A set that matched nothing stays null, so that cut-scene is tried again on the next
        // call.
        if (cut->bodies || cut->scene != &scene)
            continue;
        ge_GetGame().progress += 2;
        char pattern[GE_NAME_MAX + 4];
        // Cut-scene "r12" collects the entities that match "r12_*".
        snprintf(pattern, sizeof pattern, "%s_*", cut->name);
        cut->bodies = engine.MakeEntitySet(scene.world, pattern, "createdset");
        cut->length = -1;
        if (!cut->bodies)
            continue;
        for (ge_EntitySet::Node *n = cut->bodies->head; n; n = n->next) {
            ge_NodeHandle *body = n->handle;
            // The mark joins the handle's other flags: the render mark and the table
            // ownership must stay.
            body->flags = (body->flags & ~GE_HANDLE_CUT_HIDDEN) | GE_HANDLE_CUT_BODY;
            if (body->kind == GE_KIND_LIGHT)
                osi_DebugLog("WARNING: Light %s in cut scene %s", body->Name(), cut->name);
            // With several cameras in the set the last one decides the length; one without
            // sequences gives -1.
            if (body->kind == GE_KIND_CAMERA) {
                ge_AnimInfo *table = body->SequenceCount() > 0
                                         ? body->GetAnimTable(nullptr, nullptr, 0, 0)
                                         : nullptr;
                cut->length = table ? table[0].frames : -1;
            }
        }
        osi_DebugLog("Cut: %s Lenght: %d", cut->name, cut->length);
    }
}

// ---- sounds ----

void ge_CutScene::LoadSounds() {
    if (flags & GE_CUT_SOUNDS_LOADED)
        return;
    const ge_Game &game = ge_GetGame();
    for (int32_t i = 0; i < count; ++i) {
        ge_CutSceneEntry &e = entries[i];
        char file[GE_NAME_MAX + 8];
        snprintf(file, sizeof file, "%s.mp3", e.name);
        switch (e.type) {
        case GE_CUT_PLAY_SAMPLE:
        case GE_CUT_LOOP_SAMPLE: {
            const std::string path = std::string(game.gamePath) + "/sound/" + file;
            e.sound = ge_StreamLoad(path.c_str(), GE_SOUND_LIST_CUTSCENE);
            break;
        }
        case GE_CUT_STOP_SAMPLE:
            // Only looks the sound up, so the entry that loads it must come earlier in the table.
            // The pointer is shared, which is why FreeSounds merely forgets it for a stop entry.
            e.sound = ge_FindSound(file, GE_SOUND_LIST_CUTSCENE);
            break;
        case GE_CUT_TEXT:
            if (e.text)
                ge_Speech_LoadLine(e.name, e.text, &e.speech, 1);
            break;
        default:
            break;
        }
    }
    // Set whatever the loads returned, so a sound that failed is not tried again until FreeSounds
    // has run.
    flags |= GE_CUT_SOUNDS_LOADED;
}

void ge_CutScene::FreeSounds() {
    if (!(flags & GE_CUT_SOUNDS_LOADED))
        return;
    for (int32_t i = 0; i < count; ++i) {
        ge_CutSceneEntry &e = entries[i];
        char file[GE_NAME_MAX + 8];
        snprintf(file, sizeof file, "%s.mp3", e.name);
        switch (e.type) {
        case GE_CUT_TEXT:
            ge_Speech_FreeEntrySample(e.speech);
            e.speech = nullptr;
            break;
        case GE_CUT_PLAY_SAMPLE:
        case GE_CUT_LOOP_SAMPLE:
            // Unloads by file name, once per entry as in LoadSounds: two entries with the same
            // sample make two loads and two unloads.
            ge_UnloadSound(file, GE_SOUND_LIST_CUTSCENE);
            e.sound = nullptr;
            break;
        case GE_CUT_STOP_SAMPLE:
            e.sound = nullptr;
            break;
        default:
            break;
        }
    }
    flags &= ~GE_CUT_SOUNDS_LOADED;
}

// ---- freeing ----

void ge_CutScene::Free() {
    // Has to come first, while the entries still hold their speech lines and sounds.
    FreeSounds();
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].type == GE_CUT_TEXT) {
            free(entries[i].text);
            // Cleared because the entry's own Clear frees the same pointer later. The programs
            // stay until then.
            entries[i].text = nullptr;
        }
    delete bodies;
    // With a null set, CheckAll builds a new one for a cut-scene that stays listed.
    bodies = nullptr;
    cameraBody = nullptr;
    replacedMain = mainDouble = nullptr;
}

void ge_CutScene::Remove() {
    // Unlinked first so that the list does not keep a deleted record. The caller's pointer is dead
    // after this call.
    List().Unlink(this);
    delete this;
}

void ge_CutScene::FreeAll() { List().DeleteAll(); }

void ge_CutScene::ReloadAll(ge_Scene &scene, const char *file) {
    // Emptying the list first keeps the second reading from listing the same names twice. If the
    // file does not open, the list stays empty. Pointers obtained from Find before this call are
    // no longer valid.
    FreeAll();
    LoadDefinition(scene, file, 0, 0);
    CheckAll(scene);
}
