// One step of a running dialog: its sentences said in turn, then the answers listed at the
// bottom of the screen and chosen with the arrows and OPERATE.

#include "game/control/control.h"
#include "game/core/keys.h"
#include "game/core/ticks.h"
#include "game/core/units.h"
#include "game/people/anim_set.h"
#include "game/people/character.h"
#include "game/screen/overlay.h"
#include "game/speech/speech.h"
#include "game/state/game_parts.h"
#include "game/state/scene.h"
#include "game/story/dialog.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/world.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int kUp = 200;   // DirectInput up arrow
constexpr int kDown = 208; // DirectInput down arrow
constexpr int32_t kOperateRow = 1;
// Red sits in the low byte, so the value is 0xFAA028 and not the 0xRRGGBB order.
constexpr uint32_t kAnswerColour = 40u | 160u << 8 | 250u << 16; // COLORREF: red, green, blue
constexpr uint32_t kSelectedColour = 0xFFFFFFu;
constexpr float kDialogFov = 48.0f;    // degrees
constexpr float kLookAtHeight = 70.0f; // engine units at world scale 1

// The selection state shared by every dialog.
struct Selection {
    bool selecting = false;
    int32_t selected = 0;
    // The arrows' state in the previous frame, so that a held key moves the selection once and not
    // in each frame.
    bool upBefore = false, downBefore = false;
    float marker = -1.0f; // 0 while selecting, -1 after a choice
    // True until the dialog's beforeProgram has run for the coming answers; each sentence sets it
    // again.
    bool beforePending = true;
} sel;

// Set when a dialog listed its answers in this frame's step of the characters.
bool answersListed = false;

bool Down(int code) { return (ge_KeyState[code] & 0x80) != 0; }

// Length times rate gives seconds, times the scene's frame rate gives ticks, cut to a whole number
// and raised to the minimum. With rate 0.125 at 30 frames a second, 40 characters give 150 ticks;
// 20 give 75, which a minimum of 140 raises to 140.
int32_t SentenceTicks(int32_t length, float rate, int32_t minimum) {
    const int32_t ticks = static_cast<int32_t>(static_cast<float>(length) * rate * ge_SceneFps);
    return ticks < minimum ? minimum : ticks;
}

// Runs a sentence's program as a thread of its own, so the dialog does not wait for it. The thread
// is started from a blank local instruction whose successor is the program's first one; an empty
// program starts nothing.
void StartDoProgram(ge_ScriptProgram &p) {
    if (!p.first)
        return;
    ge_ScriptInstruction start{};
    start.next = p.first;
    ge_ScriptStartThread(&start, &ge_ScriptTickThreads, p.last);
}

bool Offered(const ge_DialogAnswer *a) { return !(a->flags & GE_ANSWER_OFF); }

// The offered answers, bottom-up at the screen's foot; the selected one in white.
void DrawAnswers(ge_Character *owner, ge_Dialog *d) {
    answersListed = true;
    // The first pass only measures, moving y up from the foot by each line's height plus 1. Two
    // lines of height 4 start at 100 - 5 - 5 = 90, and the second pass then draws downwards from
    // there.
    float y = 100.0f;
    for (ge_DialogAnswer *a = d->answers.First(); a; a = d->answers.Next(a)) {
        if (!Offered(a) || !a->text)
            continue;
        float w = 0.0f, h = 0.0f;
        ge_MeasureText(&w, &h, "%s", ge_Speech_GetLine(owner->name, a->text, nullptr, 0));
        y -= h + 1.0f;
    }
    int32_t k = 0;
    for (ge_DialogAnswer *a = d->answers.First(); a; a = d->answers.Next(a)) {
        if (!Offered(a))
            continue;
        // k counts offered answers, including those without text, exactly as OfferedAt does. The
        // two must agree, or the white row would not be the answer that gets chosen.
        const bool white = sel.selecting && k == sel.selected;
        const float next =
            ge_Printf(1.0f, y, white ? kSelectedColour : kAnswerColour, "%s",
                      ge_Speech_GetLine(owner->name, a->text ? a->text : "", nullptr, 0));
        y = next + 1.0f;
        ++k;
    }
}

// The dialog camera looks at target: only with camera point A and an interlocutor. From point
// B when the vertical part of the interlocutor's forward x the way to the owner is positive
// (the owner on that side of him), else from A.
void LookAt(ge_Character *owner, ge_Dialog *d, ge_Character *target) {
    ge_Scene *scene = owner->scene;
    ge_Character *other = d->interlocutor;
    if (!scene || !target || !other || !scene->dialogCameras[0])
        return;
    ge_NodeHandle *camera = scene->cameras[GE_CAM_DIALOG];
    if (!camera)
        return;
    // Without an entity the interlocutor counts as standing at the origin and facing along
    // negative z.
    float forward[3] = {0.0f, 0.0f, -1.0f}, from[3] = {}, to[3] = {};
    if (other->entity) {
        other->entity->GetForward(forward);
        other->entity->GetVector(from, GE_VEC_POSITION);
    }
    if (owner->entity)
        owner->entity->GetVector(to, GE_VEC_POSITION);
    // Height plays no part; only x and z decide the side. With forward (0, 0, -1) and the owner 2
    // units towards negative x, side is -1 * -2 = 2, which picks point B; at 2 units towards
    // positive x it is -2, which picks A.
    const float dx = to[0] - from[0], dz = to[2] - from[2];
    const float side = forward[2] * dx - forward[0] * dz;
    ge_NodeHandle *point = side > 0.0f && scene->dialogCameras[1] ? scene->dialogCameras[1]
                                                                  : scene->dialogCameras[0];
    float eye[3] = {}, at[3] = {};
    point->GetVector(eye, GE_VEC_POSITION);
    target->DialogLookAtPoint(at, nullptr);
    camera->SetVectorV(eye, GE_VEC_POSITION);
    camera->SetVectorV(at, GE_VEC_TARGET);
    camera->SetVector(kDialogFov, 0.0f, 0.0f, GE_VEC_FOV);
    scene->currentCamera = camera;
    if (scene->world)
        scene->world->SelectCamera(camera);
    // start_dialog tests for this same 3 when it saves the camera mode, so the two values must
    // change together.
    scene->SetCameraMode(scene->mainCharacter, 3);
}

// Turns a row on the screen into its answer. k advances only on offered answers because the test
// before && fails first for the others: with A off and B, C offered, position 1 is C. Null when
// the position is past the last row.
ge_DialogAnswer *OfferedAt(ge_Dialog *d, int32_t position) {
    int32_t k = 0;
    for (ge_DialogAnswer *a = d->answers.First(); a; a = d->answers.Next(a))
        if (Offered(a) && k++ == position)
            return a;
    return nullptr;
}

} // namespace

void ge_DialogResetSelection() { sel = Selection(); }

bool ge_DialogAnswersListed() { return answersListed; }

// The point a camera aims at: the pivot of the animation set's look-at node when there is one,
// else the entity's position raised by 70 units times the world scale. fromNode may be null;
// otherwise it receives 1 for the node and 0 for the raised position. Without an entity the result
// is just that height above the origin.
void ge_Character::DialogLookAtPoint(float out[3], int32_t *fromNode) {
    const char *node = currentAnimSet ? currentAnimSet->lookAtNode : nullptr;
    out[0] = out[1] = out[2] = 0.0f;
    if (entity && node && node[0]) {
        entity->GetChildPivot(node, out);
        if (fromNode)
            *fromNode = 1;
        return;
    }
    if (entity)
        entity->GetVector(out, GE_VEC_POSITION);
    out[1] += kLookAtHeight * ge_WorldScale;
    if (fromNode)
        *fromNode = 0;
}

// Advances the owner's dialog by one step: a sentence if one is left, else the answers. Returns
// the dialog that is current afterwards, or null when the conversation is over, on which
// CharactersFrame clears currentDialog.
ge_Dialog *ge_DialogFrame(ge_Character *owner) {
    ge_Dialog *d = ge_Character_CurrentDialog(owner);
    if (!d)
        return nullptr;
    // waitTicks points at the tick counter of whoever spoke last, which may be another character.
    // Nothing moves on until that counter has run down or while the dialog is hidden.
    if (owner->dialogHidden || (owner->waitTicks && *owner->waitTicks > 0))
        return d;
    if (ge_DialogSentence *s = owner->dialogSentence) {
        ge_Character *speaker = s->speaker;
        if (speaker)
            LookAt(owner, d, speaker);
        // Comes after LookAt, so the camera side for this sentence is still judged from the
        // earlier interlocutor.
        if (speaker && speaker != owner)
            d->interlocutor = speaker;
        if (speaker) {
            speaker->Say(s->text, 0, 0, 1);
            speaker->sentenceTicks = SentenceTicks(s->length, speaker->speakingRate, 140);
            // The owner waits on the speaker's own counter, not on a copy of its value.
            owner->waitTicks = &speaker->sentenceTicks;
        }
        StartDoProgram(s->doProgram);
        // After the last sentence this becomes null, and the next call that is not held goes on to
        // the answers.
        owner->dialogSentence = d->sentences.Next(s);
        sel.beforePending = true;
        return d;
    }
    int32_t n = 0;
    for (ge_DialogAnswer *a = d->answers.First(); a; a = d->answers.Next(a))
        n += Offered(a) ? 1 : 0;
    // Without an offered answer the conversation is over (a choice could never be made).
    if (n == 0)
        return owner->waitTicks && *owner->waitTicks > 0 ? d : nullptr;
    // Once per listing, not per frame: turns the camera to the owner and runs the program meant to
    // come before the answers.
    if (sel.beforePending) {
        LookAt(owner, d, owner);
        ge_ScriptRun(&d->beforeProgram);
        sel.beforePending = false;
    }
    const bool up = Down(kUp), down = Down(kDown);
    // The first arrow press only opens the selection at row 0. Marking both keys as already down
    // keeps that same press from also moving it.
    if ((up || down) && !sel.selecting) {
        sel.selecting = true;
        sel.marker = 0.0f;
        sel.selected = 0;
        sel.upBefore = sel.downBefore = true;
    }
    if (sel.selecting && sel.marker == 0.0f) {
        if (up && !sel.upBefore)
            --sel.selected;
        if (down && !sel.downBefore)
            ++sel.selected;
        sel.upBefore = up;
        sel.downBefore = down;
    }
    // The selection stops at both ends instead of wrapping. n is at least 1 here, so the result
    // lies in 0..n - 1.
    if (sel.selected < 0)
        sel.selected = 0;
    if (sel.selected >= n)
        sel.selected = n - 1;
    if (sel.selecting && sel.marker != 0.0f) {
        sel.marker = -1.0f;
        sel.selecting = false;
    }
    DrawAnswers(owner, d);
    // Null until an arrow has opened the selection, so OPERATE alone chooses nothing.
    ge_DialogAnswer *chosen = sel.selecting ? OfferedAt(d, sel.selected) : nullptr;
    if (!ge_KeyBindingDown(kOperateRow) || !chosen)
        return d;
    // Stored before afterProgram runs, so that GetLastChoisePos in that program already finds this
    // choice.
    d->chosen = chosen;
    ge_ScriptRun(&d->afterProgram);
    sel.marker = -1.0f;
    sel.selecting = false;
    owner->Say(chosen->text, 0, 0, 1);
    const int32_t minimum = static_cast<int32_t>(2.0f * ge_SceneFps);
    const int32_t length =
        chosen->text
            ? static_cast<int32_t>(strlen(ge_Speech_GetLine(owner->name, chosen->text, nullptr, 0)))
            : 0;
    // The inner cast cuts the duration to whole seconds first, unlike SentenceTicks. With 50
    // characters at rate 0.0625 and 30 frames a second, 3.125 becomes 3 and gives 90 ticks; the
    // minimum of two seconds is 60.
    const int32_t ticks = static_cast<int32_t>(
        static_cast<float>(static_cast<int32_t>(static_cast<float>(length) * owner->speakingRate)) *
        ge_SceneFps);
    owner->sentenceTicks = ticks < minimum ? minimum : ticks;
    owner->waitTicks = &owner->sentenceTicks;
    LookAt(owner, d, owner);
    // A chosen answer is withdrawn from later listings unless it is marked as fixed. This comes
    // before the exit test, so it holds for exit answers too.
    if (!(chosen->flags & GE_ANSWER_FIX))
        chosen->flags |= GE_ANSWER_OFF;
    if (chosen->flags & GE_ANSWER_EXIT) {
        owner->currentDialog = nullptr;
        return nullptr;
    }
    // The result is not tested; what the owner has as current dialog afterwards decides whether
    // the conversation goes on.
    ge_Character_StartDialog(owner, chosen->nextDialog);
    return ge_Character_CurrentDialog(owner);
}

// Runs the characters' control first, then calls Say without text for those with ticks or
// sentences left. A character whose saidTick is already ge_TickCounter + 1 is passed over for this
// tick.
void ge_GameParts::CharactersTick(ge_Scene &scene) {
    ge_CharactersControl(scene);
    for (ge_Character *c = scene.characters.First(); c; c = scene.characters.Next(c))
        if ((c->sentenceTicks > 0 || c->sentenceCount > 0) && c->saidTick != ge_TickCounter + 1)
            c->Say(nullptr, 0, 0, 0);
}

void ge_GameParts::CharactersFrame(ge_Scene &scene) {
    // Cleared before the loop, so ge_DialogAnswersListed tells only of the latest pass;
    // DrawAnswers sets it again.
    answersListed = false;
    for (ge_Character *c = scene.characters.First(); c; c = scene.characters.Next(c))
        if (c->currentDialog && !ge_DialogFrame(c))
            c->currentDialog = nullptr;
}
