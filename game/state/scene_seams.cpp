// The scene-file loader's seams: the installed engine and block readers, and the readers'
// base, which skips each block whole by its own end rule with a log line; the loader's state
// kept between files.

#include "game/state/scene_seams.h"

#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "base/text/token_stream.h"
#include "game/core/named_list.h"
#include "game/core/script_program.h"
#include "game/state/game.h"
#include "game/state/scene.h"

#include <cstdio>
#include <cstring>

int32_t ge_FixCameraEnabled = 0;
ge_SceneLoadStopCheckHookT ge_SceneLoadStopCheckHook = nullptr;
char ge_DefaultTextTableSpeaker[32] = "Narratore";
int32_t ge_LabialParams[5] = {8, 256, 256, 2, 2};

namespace {

ge_SceneEngine baseEngine;
ge_SceneEngine *engine = &baseEngine;
ge_SceneReaders baseReaders;
ge_SceneReaders *readers = &baseReaders;

// The file each of StartPlace:, StartTrack: and StartVehicle: was last read from.
char startWordFiles[3][GE_PATH_MAX];

// The keyword's slot in startWordFiles.
char *StartWordFile(const char *keyword) {
    const int which = ge_NameEquals(keyword, "StartPlace:")   ? 0
                      : ge_NameEquals(keyword, "StartTrack:") ? 1
                                                              : 2;
    return startWordFiles[which];
}

// Words a block may carry before its "{" (a polygon's point count, a panel's type string).
constexpr int32_t kWordsBeforeBrace = 2;

bool IsWord(const e3dTokenStream &s, const char *token, const char *word) {
    return (s.flags & E3D_STREAM_IN_QUOTES) == 0 && strcmp(token, word) == 0;
}

int32_t Skip(ge_Scene &scene, e3dTokenStream &stream, const char *kind, const char *name) {
    osi_DebugLog("scene %s: %s %s skipped, no reader", scene.name, kind, name ? name : "");
    if (!ge_SkipBracedBlock(stream))
        osi_ErrorLog("scene %s: %s %s has no block", scene.name, kind, name ? name : "");
    return 1;
}

// A panel or icon record is a row of eight words: two names, four numbers, a folder and a
// material text.
void SkipRecord(ge_Scene &scene, e3dTokenStream &stream, const char *kind) {
    osi_DebugLog("scene %s: %s skipped, no reader", scene.name, kind);
    char token[E3D_STREAM_MAX_TOKEN + 1];
    for (int32_t k = 0; k < 8; ++k)
        if (stream.ReadToken(0, token) < 0)
            return;
}

} // namespace

bool ge_SkipBracedBlock(e3dTokenStream &stream) {
    char token[E3D_STREAM_MAX_TOKEN + 1];
    int32_t words = 0;
    for (;;) {
        if (stream.ReadToken(0, token) < 0)
            return false;
        if (IsWord(stream, token, "{"))
            break;
        if (++words > kWordsBeforeBrace)
            return false;
    }
    int32_t depth = 1;
    while (depth > 0) {
        if (stream.ReadToken(0, token) < 0)
            return true;
        if (IsWord(stream, token, "{"))
            ++depth;
        else if (IsWord(stream, token, "}"))
            --depth;
    }
    return true;
}

void ge_SkipToNull(e3dTokenStream &stream) {
    char token[E3D_STREAM_MAX_TOKEN + 1];
    while (stream.ReadToken(0, token) >= 0)
        if (strcmp(token, "NULL") == 0)
            return;
}

int32_t ge_SceneReaders::ReadCharacter(ge_Scene &scene, e3dTokenStream &stream, const char *name) {
    return Skip(scene, stream, "ge_Character", name);
}

int32_t ge_SceneReaders::ReadVehicle(ge_Scene &scene, e3dTokenStream &stream, const char *name) {
    return Skip(scene, stream, "Vehicle", name);
}

int32_t ge_SceneReaders::ReadCharacterObject(ge_Scene &scene, ge_Character *,
                                             e3dTokenStream &stream, const char *name) {
    return Skip(scene, stream, "object", name);
}

int32_t ge_SceneReaders::ReadCharacterInterface(ge_Scene &scene, ge_Character *,
                                                e3dTokenStream &stream, const char *name) {
    return Skip(scene, stream, "interface", name);
}

int32_t ge_SceneReaders::ReadCharacterDialog(ge_Scene &scene, ge_Character *,
                                             e3dTokenStream &stream, const char *name) {
    return Skip(scene, stream, "dialog", name);
}

int32_t ge_SceneReaders::ReadPolygon(ge_Scene &scene, e3dTokenStream &stream, const char *name) {
    return Skip(scene, stream, "ge_Polygon", name);
}

int32_t ge_SceneReaders::ReadShape(ge_Scene &scene, e3dTokenStream &stream, const char *name) {
    return Skip(scene, stream, "ge_Shape", name);
}

int32_t ge_SceneReaders::ReadRoom(ge_Scene &scene, e3dTokenStream &stream, const char *name) {
    return Skip(scene, stream, "room", name);
}

int32_t ge_SceneReaders::ReadTrack(ge_Scene &scene, e3dTokenStream &stream, const char *name) {
    return Skip(scene, stream, "Track", name);
}

int32_t ge_SceneReaders::ReadMenu(ge_Scene &scene, e3dTokenStream &stream, const char *name) {
    return Skip(scene, stream, "ge_MenuInterface", name);
}

void ge_SceneReaders::ReadTextTable(ge_Scene &scene, e3dTokenStream &stream, const char *name,
                                    const char *speaker) {
    osi_DebugLog("scene %s: TextTable %s skipped, no reader", scene.name, name ? name : "");
    ge_SkipToNull(stream);
}

void ge_SceneReaders::ReadSpeechPanel(ge_Scene &scene, e3dTokenStream &stream) {
    SkipRecord(scene, stream, "SpeechPanel:");
}

void ge_SceneReaders::ReadSpeechIcon(ge_Scene &scene, e3dTokenStream &stream) {
    SkipRecord(scene, stream, "SpeechIcon:");
}

void ge_SceneReaders::LoadCutSceneDefinition(ge_Scene &scene, const char *file) {
    osi_DebugLog("scene %s: cut-scene file %s skipped, no reader", scene.name, file);
}

void ge_SceneReaders::LoadSceneImage(ge_Scene &scene, const char *prefix, const char *file) {
    osi_DebugLog("scene %s: image %s%s skipped, no reader", scene.name, prefix, file);
}

int32_t ge_SceneReaders::CandleEffects(ge_Scene &scene, const char *pattern, int32_t sprites) {
    osi_DebugLog("scene %s: candle effects on %s skipped, no reader", scene.name, pattern);
    return 1;
}

ge_ScriptInstruction *ge_SceneReaders::CutSceneFrame(const char *, ge_ScriptInstruction *i) {
    return i ? i->next : nullptr;
}

ge_SceneEngine *ge_GetSceneEngine() { return engine; }

ge_SceneEngine *ge_SetSceneEngine(ge_SceneEngine *e) {
    ge_SceneEngine *previous = engine;
    engine = e ? e : &baseEngine;
    return previous == &baseEngine ? nullptr : previous;
}

ge_SceneReaders *ge_GetSceneReaders() { return readers; }

ge_SceneReaders *ge_SetSceneReaders(ge_SceneReaders *r) {
    ge_SceneReaders *previous = readers;
    readers = r ? r : &baseReaders;
    return previous == &baseReaders ? nullptr : previous;
}

void ge_SceneSetDataDirectory(const char *path) {
    e3dPath_SetBaseDir(path);
    engine->SetDataDirectory(path);
}

const char *ge_SceneStartWordFile(const char *keyword) { return StartWordFile(keyword); }

void ge_SceneSetStartWordFile(const char *keyword, const char *file) {
    snprintf(StartWordFile(keyword), GE_PATH_MAX, "%s", file ? file : "");
}

void ge_SceneForgetStartWordFiles() {
    for (char *file : startWordFiles)
        file[0] = 0;
}
