// The cut-scene commands, and what the scene loader, the world commands and the shutdown ask
// of the cut-scenes.

#include "base/core/osi_log.h"
#include "game/core/user_notes.h"
#include "game/script/script.h"
#include "game/state/game_parts.h"
#include "game/state/game_readers.h"
#include "game/story/cutscene.h"
#include "game/story/story_script.h"

namespace {

using I = ge_ScriptInstruction;
using P = ge_ScriptProgram;

// A null text argument becomes "", so the lookups and the "%s" formats below have a string to work
// with.
const char *Text(I *i) { return i->args[0].text ? i->args[0].text : ""; }

// Picks between the two wordings of the fatal message in Play; only play_open_cut asks for
// kDoNotExist.
enum Missing { kNonEsiste, kDoNotExist };

// The play commands: a missing cut-scene ends the program through the fatal path.
I *Play(I *i, Missing missing, int32_t open, int32_t noskip, int32_t loop, int32_t keepSpeech) {
    ge_CutScene *cut = ge_CutScene::Find(Text(i));
    if (!cut) {
        char at[1024];
        ge_DataLine_Name(i->source, at, sizeof at);
        // The cause is set before the fatal call below. With an empty place name the ": " is
        // dropped too, so the text starts with the command, as in "play_cut intro: no cut-scene
        // file ...".
        ge_NameCause("%s%s%s %s: no cut-scene file of the place defines \"%s\"", at,
                     at[0] ? ": " : "", i->command ? i->command->name : "", Text(i), Text(i));
        if (missing == kDoNotExist)
            osi_FatalError("Cut Scene %s do not exist!", Text(i));
        else
            osi_FatalError("Cut Scene %s non esiste!", Text(i));
        return nullptr;
    }
    // Start leaves this flag alone, and Frame does nothing but wait while it is set. A cut-scene
    // that was hidden or paused before would otherwise stand still after its new start.
    cut->suspended = 0;
    if (open)
        cut->mode = GE_CUT_MODE_OPEN;
    if (noskip || open)
        cut->flags |= GE_CUT_NOSKIP;
    // Start only sets the scene up. The timeline moves when wait_cut, run_cut or CutSceneFrame
    // calls Frame, so the program goes straight on to its next instruction.
    cut->Start(i, loop, keepSpeech);
    return i->next;
}

// The four numbers are open, noskip, loop and keepSpeech. The _s forms let the main character go
// on talking and refuse a skip.
I *play_cut(P *, I *i) { return Play(i, kNonEsiste, 0, 0, 0, 0); }
I *play_cut_s(P *, I *i) { return Play(i, kNonEsiste, 0, 1, 0, 1); }
I *play_open_cut(P *, I *i) { return Play(i, kDoNotExist, 1, 1, 0, 0); }
I *play_open_cut_s(P *, I *i) { return Play(i, kNonEsiste, 1, 1, 0, 1); }
// Frame counts the camera body's loop state as still playing and a skip is refused, so a looping
// cut-scene runs until stop_cut or a new start ends it.
I *loop_cut(P *, I *i) { return Play(i, kNonEsiste, 0, 1, 1, 0); }

// End reads the mode only when the cut-scene finishes, so this also works on one that is already
// running. An unknown name is passed over here, unlike in Play.
I *set_open_cut(P *, I *i) {
    if (ge_CutScene *cut = ge_CutScene::Find(Text(i))) {
        cut->mode = GE_CUT_MODE_OPEN;
        cut->flags |= GE_CUT_NOSKIP;
    }
    return i->next;
}

// With wait set, Frame returns this same instruction while the cut-scene runs. The program stays
// on the line and steps one frame each time it is executed, until Frame hands back the next one.
I *wait_cut(P *, I *i) {
    ge_CutScene *cut = ge_CutScene::Find(Text(i));
    return cut ? cut->Frame(i, 1, 0) : i->next;
}

// Steps a single frame and goes on, so the program has to come back here for each further frame.
I *run_cut(P *, I *i) {
    ge_CutScene *cut = ge_CutScene::Find(Text(i));
    if (!cut)
        return i->next;
    cut->flags |= GE_CUT_NOSKIP;
    return cut->Frame(i, 0, 0);
}

// Frame still runs the entries due at the current frame before it calls End.
I *stop_cut(P *, I *i) {
    ge_CutScene *cut = ge_CutScene::Find(Text(i));
    return cut ? cut->Frame(i, 0, 1) : i->next;
}

// Pauses the bodies and takes them out of sight, while pause_cut leaves them visible. The
// cut-scene still counts as running, so a wait_cut on it keeps waiting.
I *hide_cut(P *, I *i) {
    if (ge_CutScene *cut = ge_CutScene::Find(Text(i)))
        cut->Suspend(1);
    return i->next;
}

I *pause_cut(P *, I *i) {
    if (ge_CutScene *cut = ge_CutScene::Find(Text(i)))
        cut->Suspend(0);
    return i->next;
}

I *unhide_cut(P *, I *i) {
    if (ge_CutScene *cut = ge_CutScene::Find(Text(i)))
        cut->Unhide();
    return i->next;
}

ge_ScriptCommand commands[] = {
    {"play_cut", "s", play_cut},           {"play_cut_s", "s", play_cut_s},
    {"play_open_cut", "s", play_open_cut}, {"play_open_cut_s", "s", play_open_cut_s},
    {"set_open_cut", "s", set_open_cut},   {"loop_cut", "s", loop_cut},
    {"wait_cut", "s", wait_cut},           {"run_cut", "s", run_cut},
    {"stop_cut", "s", stop_cut},           {"hide_cut", "s", hide_cut},
    {"pause_cut", "s", pause_cut},         {"unhide_cut", "s", unhide_cut},
};

} // namespace

void ge_CutSceneCommands_Register() { ge_ScriptRegisterCommands(commands); }

// An unreadable file only gives a warning and loading goes on. A play command that names one of
// its cut-scenes later ends in the fatal error of Play.
void ge_GameReaders::LoadCutSceneDefinition(ge_Scene &scene, const char *file) {
    if (!ge_CutScene::LoadDefinition(scene, file, 0, 1))
        ge_WarnUser("%s: the cut-scene file %s cannot be read, so the cut-scenes it defines are "
                    "missing",
                    ge_DataFile(), file ? file : "");
}

void ge_GameReaders::CheckCutScenes(ge_Scene &scene) { ge_CutScene::CheckAll(scene); }

bool ge_GameReaders::FindCutScene(const char *name) { return ge_CutScene::Find(name) != nullptr; }

bool ge_GameReaders::CutScenePlaying(const char *name) {
    ge_CutScene *cut = ge_CutScene::Find(name);
    return cut && cut->Playing();
}

// Unlike Play, a missing cut-scene is reported as false instead of a fatal error, and the mode and
// flags stay as they were.
bool ge_GameReaders::StartCutScene(const char *name, ge_ScriptInstruction *instruction) {
    ge_CutScene *cut = ge_CutScene::Find(name);
    if (!cut)
        return false;
    cut->Start(instruction, 0, 0);
    return true;
}

// The same step as wait_cut: the instruction itself comes back while the cut-scene runs. For an
// unknown name the caller moves on, and a null instruction gives null.
ge_ScriptInstruction *ge_GameReaders::CutSceneFrame(const char *name,
                                                    ge_ScriptInstruction *instruction) {
    ge_CutScene *cut = ge_CutScene::Find(name);
    if (cut)
        return cut->Frame(instruction, 1, 0);
    return instruction ? instruction->next : nullptr;
}

void ge_GameParts::FreeCutScenes() { ge_CutScene::FreeAll(); }
