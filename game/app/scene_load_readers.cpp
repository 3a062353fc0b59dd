// The block readers: curves and the environment go to the vehicle physics, samples and default
// volumes to the audio layer; the blocks whose
// readers are not there yet are skipped whole by their own end rule, with a log line.

#include "game/state/scene_load.h"

#include "game/audio/audio.h"
#include "game/script/script.h"
#include "game/state/scene.h"
#include "game/vehicle/curve.h"
#include "game/vehicle/environment.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"

#include <cstring>

namespace {

// Words a block may carry before its "{" (a polygon's point count, a panel's type string).
constexpr int32_t kWordsBeforeBrace = 2;

// Has to be asked right after the ReadToken that filled token, because the quote flag belongs to
// the stream and not to the token. The flag test keeps a brace inside a quoted text from being
// counted as a block brace.
bool IsWord(const e3dTokenStream &s, const char *token, const char *word) {
    return (s.flags & E3D_STREAM_IN_QUOTES) == 0 && strcmp(token, word) == 0;
}

// Gives 1 whether or not a block was found, so a block that cannot be skipped shows up in the
// error log only and the caller carries on from wherever the stream stopped.
int32_t Skip(ge_Scene &scene, e3dTokenStream &stream, const char *kind, const char *name) {
    osi_DebugLog("scene %s: %s %s skipped, no reader", scene.name, kind, name ? name : "");
    if (!ge_SkipBracedBlock(stream))
        osi_ErrorLog("scene %s: %s %s has no block", scene.name, kind, name ? name : "");
    return 1;
}

// A panel or icon record is a row of eight words: two names, four numbers, a folder and a
// material text.
void SkipRecord(ge_Scene &scene, e3dTokenStream &stream, const char *kind) {
    // These records have no braces to match, so their end is found by counting words; a record
    // with more or fewer than eight would leave the stream out of step with the next one.
    osi_DebugLog("scene %s: %s skipped, no reader", scene.name, kind);
    char token[E3D_STREAM_MAX_TOKEN + 1];
    for (int32_t k = 0; k < 8; ++k)
        if (stream.ReadToken(0, token) < 0)
            return;
}

} // namespace

// Leaves the stream just behind the block's closing brace. False means that no opening brace came
// in time; the words read until then are consumed and not put back.
bool ge_SkipBracedBlock(e3dTokenStream &stream) {
    char token[E3D_STREAM_MAX_TOKEN + 1];
    int32_t words = 0;
    for (;;) {
        if (stream.ReadToken(0, token) < 0)
            return false;
        if (IsWord(stream, token, "{"))
            break;
        // Two words may precede the brace: "4 x {" passes with words at 2, while a third word
        // makes it 3 and ends the search, so a missing block does not swallow the blocks after it.
        if (++words > kWordsBeforeBrace)
            return false;
    }
    // The opening brace is already read, hence 1. For "{ a { b } c }" the depth goes 1, 2, 1, 0
    // and the loop stops at the outer brace.
    int32_t depth = 1;
    while (depth > 0) {
        // A block cut off by the end of the stream still counts as skipped, so Skip logs no error
        // for it.
        if (stream.ReadToken(0, token) < 0)
            return true;
        if (IsWord(stream, token, "{"))
            ++depth;
        else if (IsWord(stream, token, "}"))
            --depth;
    }
    return true;
}

// For tables that end with the word NULL instead of a brace. Unlike the brace tests, this one
// ignores the quote flag; the end of the stream also stops it.
void ge_SkipToNull(e3dTokenStream &stream) {
    char token[E3D_STREAM_MAX_TOKEN + 1];
    while (stream.ReadToken(0, token) >= 0)
        if (strcmp(token, "NULL") == 0)
            return;
}

// The skip counts depth, so whatever is nested inside the character's braces goes with it.
int32_t ge_SceneReaders::ReadCharacter(ge_Scene &scene, e3dTokenStream &stream,
                                       const char *name) {
    return Skip(scene, stream, "ge_Character", name);
}

// The owning character is not touched here, so a null one does no harm; the same holds for the
// interface and dialog readers.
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

int32_t ge_SceneReaders::ReadVehicle(ge_Scene &scene, e3dTokenStream &stream, const char *name) {
    return Skip(scene, stream, "Vehicle", name);
}

int32_t ge_SceneReaders::ReadEnvironment(ge_Scene &scene, e3dTokenStream &stream,
                                         const char *name) {
    // The block's name is not passed on; the environment's own reader decides the result.
    return ge_Environment_ReadBlock(scene, stream);
}

int32_t ge_SceneReaders::ReadCurve(ge_Scene &scene, e3dTokenStream &stream, const char *name) {
    return ge_Curve_ReadBlock(scene, stream, name);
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

// The end rule is the word NULL, so braces within the table mean nothing here, and speaker is not
// used.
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

// Only the name is logged. There is no stream to move forward, so nothing has to be skipped.
void ge_SceneReaders::LoadCutSceneDefinition(ge_Scene &scene, const char *file) {
    osi_DebugLog("scene %s: cut-scene file %s skipped, no reader", scene.name, file);
}

void ge_SceneReaders::LoadSceneImage(ge_Scene &scene, const char *prefix, const char *file) {
    osi_DebugLog("scene %s: image %s%s skipped, no reader", scene.name, prefix, file);
}

void ge_SceneReaders::LoadSample(const char *file, const char *folder) {
    ge_LoadSound(file, folder, 0);
}

void ge_SceneReaders::DefaultVolumeWord(e3dTokenStream &stream, const char *word) {
    ge_AudioParseDefaultVolume(stream, word);
}

// Reports 1 without looking for anything that matches pattern; sprites is not used.
int32_t ge_SceneReaders::CandleEffects(ge_Scene &scene, const char *pattern, int32_t sprites) {
    osi_DebugLog("scene %s: candle effects on %s skipped, no reader", scene.name, pattern);
    return 1;
}

// Steps straight to the following instruction, so a script does not stay on the frame; null stays
// null.
ge_ScriptInstruction *ge_SceneReaders::CutSceneFrame(const char *, ge_ScriptInstruction *i) {
    return i ? i->next : nullptr;
}
