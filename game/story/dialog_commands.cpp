// The dialog commands of the script language: starting dialogs and waiting for them, testing,
// hiding and framing them, and changing their sentences and answers.

#include "base/core/osi_log.h"
#include "game/people/character.h"
#include "game/script/script.h"
#include "game/state/scene.h"
#include "game/story/dialog.h"
#include "game/story/story_script.h"

namespace {

using P = ge_ScriptProgram;
using I = ge_ScriptInstruction;

// Operand slot as a character. The cast checks nothing, so the command's operand string in the
// table below must have a "c" at this slot.
ge_Character *C(I *i, int slot = 0) { return static_cast<ge_Character *>(i->args[slot].ptr); }
// An operand without text reads as an empty string, so callers can pass the result on without a
// null test.
const char *Text(I *i, int slot) { return i->args[slot].text ? i->args[slot].text : ""; }
ge_NodeHandle *E(I *i, int slot) { return static_cast<ge_NodeHandle *>(i->args[slot].ptr); }

bool InDialog(const ge_Character *c) { return c && c->currentDialog; }

// Starts the dialog named in slot 1 for the character in slot 0. The character is remembered even
// when the name is not found, so wait_last_dialog and ifInDialog then go by whatever dialog that
// character has.
I *start_dialog(P *p, I *i) {
    ge_Character *c = C(i);
    if (!ge_Character_StartDialog(c, Text(i, 1)))
        osi_ErrorLog("non trovo il dialogo %s", Text(i, 1));
    p->lastDialogCharacter = c;
    // Mode 3 is the one LookAt in dialog_frame.cpp sets for the dialog camera. Skipping it keeps
    // the mode from before the conversation: started in mode 1, a second dialog begun while mode 3
    // is on still leaves 1 saved.
    if (i->scene && i->scene->cameraMode != 3)
        i->scene->dialogSavedCameraMode = i->scene->cameraMode;
    return i->next;
}

// Without a dialog character there is nothing to wait for.
I *wait_last_dialog(P *p, I *i) {
    // Returning the instruction itself instead of its successor keeps the program here, so the
    // test is made again when it next runs.
    if (InDialog(p->lastDialogCharacter))
        return i;
    // With the first camera point gone, LookAt does nothing until SetDialogCameras names new
    // points.
    if (i->scene)
        i->scene->dialogCameras[0] = i->scene->dialogCameras[1] = nullptr;
    return i->next;
}

I *ifInDialog(P *p, I *i) { return ge_ScriptCondition(i, InDialog(p->lastDialogCharacter)); }

I *if_Char_InDialog(P *, I *i) { return ge_ScriptCondition(i, InDialog(C(i))); }

// The owner's flag, or the main character's in a block without owner.
void SetHidden(I *i, int32_t hidden) {
    ge_Character *c = i->owner ? i->owner : (i->scene ? i->scene->mainCharacter : nullptr);
    if (c)
        c->dialogHidden = hidden;
}

// Holds the dialog instead of ending it: ge_DialogFrame returns early while the flag is set,
// currentDialog stays, and a program in wait_last_dialog goes on waiting.
I *Hide_Dialog(P *, I *i) {
    SetHidden(i, 1);
    return i->next;
}

I *Unhide_Dialog(P *, I *i) {
    SetHidden(i, 0);
    return i->next;
}

// The first point is the one LookAt requires; the second may be null, and the first then serves
// both sides.
I *SetDialogCameras(P *, I *i) {
    if (i->scene) {
        i->scene->dialogCameras[0] = E(i, 0);
        i->scene->dialogCameras[1] = E(i, 1);
    }
    return i->next;
}

I *startchat(P *, I *i) { return i->next; }

I *ModifySentence(P *, I *i) {
    ge_Character_ModifyDialogSentence(C(i), Text(i, 1), i->args[2].i, Text(i, 3),
                                      ge_ScriptCount(ge_ScriptGet(i, 4)));
    return i->next;
}

// Writes the position of the last chosen answer into slot 0, or -1 without a dialog or a choice.
// Withdrawn answers count too, so this is not the row on the screen: with A off and B, C offered,
// choosing B gives 1.
I *GetLastChoisePos(P *, I *i) {
    float position = -1.0f;
    if (ge_Dialog *d = ge_Character_FindDialog(C(i, 1), Text(i, 2))) {
        int32_t k = 0;
        for (ge_DialogAnswer *a = d->answers.First(); a && d->chosen; a = d->answers.Next(a), ++k)
            if (a == d->chosen) {
                position = static_cast<float>(k);
                break;
            }
    }
    ge_ScriptSet(i, 0, position);
    return i->next;
}

// Offers or withdraws the answer at a position, counted from 0 over the whole list as in
// GetLastChoisePos. A position outside the list changes nothing, and the answer's other flags are
// kept.
I *SetChoise(P *, I *i) {
    ge_Dialog *d = ge_Character_FindDialog(C(i), Text(i, 1));
    if (!d)
        return i->next;
    const int32_t position = ge_ScriptCount(ge_ScriptGet(i, 2));
    const bool offered = ge_ScriptGet(i, 3) != 0.0f;
    int32_t k = 0;
    for (ge_DialogAnswer *a = d->answers.First(); a; a = d->answers.Next(a), ++k) {
        if (k != position)
            continue;
        if (offered)
            a->flags &= ~GE_ANSWER_OFF;
        else
            a->flags |= GE_ANSWER_OFF;
    }
    return i->next;
}

// The letters give the operands in slot order. The trailing 1 marks the commands that return
// through ge_ScriptCondition; a new condition needs it as well.
ge_ScriptCommand commands[] = {
    {"start_dialog", "cs", start_dialog},
    {"wait_last_dialog", nullptr, wait_last_dialog},
    {"ifInDialog", nullptr, ifInDialog, 1},
    {"if_Char_InDialog", "c", if_Char_InDialog, 1},
    {"Hide_Dialog", nullptr, Hide_Dialog},
    {"Unhide_Dialog", nullptr, Unhide_Dialog},
    {"SetDialogCameras", "ee", SetDialogCameras},
    {"startchat", "c", startchat},
    {"ModifySentence", "csisn", ModifySentence},
    {"GetLastChoisePos", "ncs", GetLastChoisePos},
    {"SetChoise", "csnn", SetChoise},
};

} // namespace

void ge_DialogCommands_Register() { ge_ScriptRegisterCommands(commands); }
