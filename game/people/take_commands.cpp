// The world commands that wrap a change of place in a cut-scene (chplace) and the taking of an
// object in the main character's taking animation (take, wait_take).

#include "base/core/osi_log.h"
#include "game/core/script_world.h"
#include "game/people/anim_set.h"
#include "game/people/character.h"
#include "game/people/character_commands.h"
#include "game/people/doors.h"
#include "game/people/object.h"
#include "game/script/script.h"
#include "game/state/game.h"
#include "game/state/game_thread_shared.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/world/camera_place.h"
#include "game/world/command_args.h"
#include "game/world/room.h"
#include "game/wrappers/entity.h"

using namespace ge_CommandArgs;

namespace {

using P = ge_ScriptProgram;
using I = ge_ScriptInstruction;

constexpr int32_t kDefaultTakeFrame = 10;

// chplace: whether the cut-scene of the running change has been started, and in which pass
// of the game thread (a world loaded since has other objects and cut-scenes).
bool chplaceStarted = false;
int32_t chplacePass = -1;

// The taking in progress: the object taken, the one handed over, the ticks since the start,
// and the pass whose objects they are.
struct Taking {
    ge_Object *taken = nullptr;
    ge_Object *handed = nullptr;
    int32_t ticks = 0;
    int32_t pass = -1;
} taking;

I *chplace(P *, I *i) {
    ge_Scene &scene = SceneOf(i);
    ge_SceneReaders &readers = *ge_GetSceneReaders();
    const char *cutScene = Text(i, 1);
    if (chplacePass != ge_Thread.passes)
        chplaceStarted = false;
    chplacePass = ge_Thread.passes;
    if (!chplaceStarted) {
        if (!readers.FindCutScene(cutScene)) {
            osi_FatalError("Cut Scene %s do not exist!", cutScene);
            return nullptr;
        }
        // Cleared before the start, which puts the cut-scene's bodies into the render set:
        // bodies outside it are not animated, and its camera would never end it.
        ge_GetSceneEngine()->ClearRenderSet(scene.world);
        readers.StartCutScene(cutScene, i);
        chplaceStarted = true;
    }
    I *next = readers.CutSceneFrame(cutScene, i);
    if (next == i)
        return i;
    chplaceStarted = false;
    ge_Character *character = i->owner ? i->owner : scene.mainCharacter;
    if (!character) {
        osi_FatalError("Cant execute SetPlace, don't find the main character");
        return nullptr;
    }
    ge_Room *room = static_cast<ge_Room *>(i->args[0].ptr);
    character->setplace(room);
    character->pathFlags = 0;
    scene.SetPlace(room, 0);
    scene.cameraMode = ge_RememberedCameraMode;
    return next;
}

// The take frame of the object's slot in the character's current set.
int32_t TakeFrame(const ge_Character &c, const ge_Object &o) {
    const int32_t t = o.takeAnimation - GE_SLOT_TAKE_LOW;
    if (!c.currentAnimSet || t < 0 || t > 2)
        return kDefaultTakeFrame;
    return c.currentAnimSet->takeParams[t];
}

I *take(P *, I *i) {
    ge_Character *main = SceneOf(i).mainCharacter;
    taking = Taking();
    taking.pass = ge_Thread.passes;
    if (!main)
        return i->next;
    taking.taken = main->objects.Find(Text(i, 0));
    taking.handed = main->objects.Find(Text(i, 1));
    if (!taking.taken)
        return i->next;
    if (!taking.handed)
        osi_WarningLog("take: %s is no object of %s, nothing is handed over", Text(i, 1),
                       main->name);
    const int32_t slot = taking.taken->takeAnimation;
    const int32_t sequence = main->currentAnimSet && slot >= 0 && slot < GE_ANIM_SLOTS
                                 ? main->currentAnimSet->slots[slot].sequence[0]
                                 : -1;
    if (main->entity && sequence >= 0)
        main->entity->PlaySequence(sequence, 0);
    main->lastStepSequence = -1;
    if (main->entity) {
        e3dVector p = {0, 0, 0};
        ge_NodeHandle_Position(main->entity, &p);
        main->entity->SetVector(p.x, ge_StandingY(*main), p.z, GE_VEC_POSITION);
    }
    return i->next;
}

I *wait_take(P *, I *i) {
    ge_Character *main = SceneOf(i).mainCharacter;
    if (!main)
        return i->next;
    if (taking.pass != ge_Thread.passes)
        taking = Taking();
    main->PlayAnimSounds();
    if (taking.taken && taking.ticks == TakeFrame(*main, *taking.taken)) {
        if (taking.handed)
            ge_ScriptGetWorld()->AddObjectToInventory(main, taking.handed);
        taking = Taking();
    }
    ++taking.ticks;
    if (main->entity && main->entity->PlayState() == GE_PLAYSTATE_PLAYING)
        return i;
    return i->next;
}

ge_ScriptCommand commands[] = {
    {"chplace", "rs", chplace},
    {"take", "ss", take},
    {"wait_take", nullptr, wait_take},
};

} // namespace

void ge_TakeCommands_Register() { ge_ScriptRegisterCommands(commands); }
