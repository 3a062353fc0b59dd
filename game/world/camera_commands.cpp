// The camera commands: camera modes and their lock, the spot camera's parameters, cameras set
// by entity, the focus camera of the room.

#include "base/core/osi_log.h"
#include "game/core/units.h"
#include "game/script/script.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/world/camera_place.h"
#include "game/world/place.h"
#include "game/world/room.h"
#include "game/world/world_commands.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/world.h"

// Script handlers that switch the scene's camera mode, choose its camera and set the spot camera's
// numbers. Each handler gets its scene through SceneOf, changes scene or game state and returns
// the next instruction, even after a failed lookup. The actual placing is left to
// ge_Scene::SetCameraMode, so whatever it reads has to be written before it is called. This
// variable carries the mode from setcamera to resetcamera. Scripts reach the handlers through the
// table at the end.
int32_t ge_RememberedCameraMode = 0;

namespace {

using P = ge_ScriptProgram;
using I = ge_ScriptInstruction;

constexpr float kDegToRad = 0.017453292519943295f;

// The instruction's own scene wins; the game's world stands in when it has none, so the result is
// always a valid reference.
ge_Scene &SceneOf(I *i) { return i->scene ? *i->scene : ge_GetGame().world; }
ge_NodeHandle *EntityArg(I *i, int slot) { return static_cast<ge_NodeHandle *>(i->args[slot].ptr); }
// The character a command places the camera for: the block's owner, or the main character
// when the block has none.
ge_Character *OwnerOf(I *i, ge_Scene &scene) { return i->owner ? i->owner : scene.mainCharacter; }

// camera becomes the current camera and the engine's active one.
void MakeCurrent(ge_Scene &scene, ge_NodeHandle *camera) {
    // The scene remembers the camera even without an engine world; only the engine call needs one.
    scene.currentCamera = camera;
    if (scene.world)
        scene.world->SelectCamera(camera);
}

// camera becomes current, active and the current room's camera.
void MakeRoomCamera(ge_Scene &scene, ge_NodeHandle *camera) {
    MakeCurrent(scene, camera);
    if (scene.currentRoom)
        scene.currentRoom->camera = camera;
}

// Script modes are numbered one above the scene's: 1, 2 and 3 become scene modes 0, 1 and 2. Other
// values change nothing.
I *SetCameraMode(P *, I *i) {
    ge_Scene &scene = SceneOf(i);
    switch (i->args[0].i) {
    case 1:
        // The waiting focus camera goes into the room first, because selecting mode 0 reads the
        // room's camera.
        if (scene.focusCamera && scene.currentRoom)
            scene.currentRoom->camera = scene.focusCamera;
        scene.SetCameraMode(scene.mainCharacter, 0);
        break;
    case 2:
        scene.SetCameraMode(scene.mainCharacter, 1);
        break;
    case 3:
        // Raised before the switch so that the first spot placement lands at once instead of
        // easing over from the position kept from its last use.
        scene.cameraRefresh = 1;
        scene.SetCameraMode(scene.mainCharacter, 2);
        break;
    default:
        break;
    }
    return i->next;
}

I *LockCameraMode(P *, I *i) {
    ge_GetGame().cameraModeLock = 1;
    return i->next;
}

I *UnLockCameraMode(P *, I *i) {
    ge_GetGame().cameraModeLock = 0;
    return i->next;
}

// Lengths arrive in blocks of 100 engine units times the world scale: with a world scale of 1, a
// height of 2 is stored as 200. Smoothing is a divisor, not a length, so it stays unscaled.
I *SetSpotCameraParameters(P *, I *i) {
    float *spot = ge_GetGame().spotCamera;
    const float blocks = 100.0f * ge_WorldScale;
    spot[0] = i->args[0].f * blocks; // height
    spot[1] = i->args[1].f * blocks; // lift
    spot[2] = i->args[2].f * blocks; // distance
    spot[3] = i->args[3].f * blocks; // pull-back
    spot[4] = i->args[4].f;          // smoothing
    return i->next;
}

I *setcamera(P *, I *i) {
    ge_Scene &scene = SceneOf(i);
    ge_NodeHandle *camera = EntityArg(i, 0);
    if (!camera) {
        osi_WarningLog("setcamera: no camera %s", i->args[0].text ? i->args[0].text : "");
        return i->next;
    }
    // Mode 3 is not remembered, so several setcamera calls in a row still lead back to the mode
    // before the first. From mode 2, two setcamera calls and one resetcamera end in mode 2 again.
    if (scene.cameraMode != 3)
        ge_RememberedCameraMode = scene.cameraMode;
    // Must come before the mode switch: mode 3 has no camera slot and no placement of its own, so
    // SetCameraMode keeps whatever camera is current.
    MakeCurrent(scene, camera);
    scene.SetCameraMode(scene.mainCharacter, 3);
    return i->next;
}

I *resetcamera(P *, I *i) {
    ge_Scene &scene = SceneOf(i);
    // SetCameraMode stores the character it is given as the scene's main character, so the block's
    // owner takes that role here.
    scene.SetCameraMode(OwnerOf(i, scene), ge_RememberedCameraMode);
    return i->next;
}

I *setfocus(P *, I *i) {
    ge_Scene &scene = SceneOf(i);
    const char *name = i->args[0].text ? i->args[0].text : "";
    ge_NodeHandle *camera = ge_GetSceneEngine()->FindEntity(scene.world, name);
    if (!camera) {
        osi_ErrorLog("ERROR, non trovo la camera %s per il set focus", name);
        return i->next;
    }
    // In another mode the camera only waits in focusCamera; the next switch to mode 0 moves it
    // into the room and clears it.
    if (scene.cameraMode != 0) {
        scene.focusCamera = camera;
        return i->next;
    }
    MakeRoomCamera(scene, camera);
    // Cleared before the switch, or mode 0 would prefer an older waiting camera to the one just
    // set.
    scene.focusCamera = nullptr;
    scene.SetCameraMode(scene.mainCharacter, 0);
    return i->next;
}

// The camera E1 put where it stands to E2 as its sequence a starts to E2's sequence 0, turned
// by f degrees about the vertical.
I *setfocus_offset_eaef(P *program, I *i) {
    ge_Scene &scene = SceneOf(i);
    ge_NodeHandle *camera = EntityArg(i, 0);
    ge_NodeHandle *other = EntityArg(i, 2);
    const int32_t sequence = i->args[1].i;
    // Both tables are indexed below, the camera's at sequence and the other's at 0, so each entity
    // must have that entry.
    if (!camera || !other || sequence < 0 || sequence >= camera->SequenceCount() ||
        other->SequenceCount() < 1) {
        osi_WarningLog("setfocus_offset_eaef: no camera, entity or sequence %s",
                       i->args[1].text ? i->args[1].text : "");
        return i->next;
    }
    ge_AnimInfo *cameraTable = camera->GetAnimTable(nullptr, nullptr, 0, 0);
    ge_AnimInfo *otherTable = other->GetAnimTable(nullptr, nullptr, 0, 0);
    if (!cameraTable || !otherTable)
        return i->next;
    float at[3] = {};
    other->GetVector(at, GE_VEC_POSITION);
    e3dVector d, turned;
    // The offset runs from the other entity's start to the camera's start, in the space the
    // sequences were made in. Turned and added to the entity's present position, it restores the
    // same arrangement there.
    cameraTable[sequence].startPosition.Sub(d, otherTable[0].startPosition);
    e3dMatrix m;
    m.SetEuler(0.0f, i->args[3].f * kDegToRad, 0.0f);
    d.Transform(turned, m);
    camera->SetVector(at[0] + turned.x, at[1] + turned.y, at[2] + turned.z, GE_VEC_POSITION);
    // The same matrix turns the offset and the camera, so the view keeps its relation to the
    // entity.
    camera->SetOrientation(1, m);
    MakeRoomCamera(scene, camera);
    scene.SetCameraMode(OwnerOf(i, scene), 0);
    if (program)
        program->lastEntity = camera;
    return i->next;
}

// The type letters stand in slot order and must match the args a handler reads: in "eaef" slots 0
// and 2 are entities, 1 the sequence and 3 the angle.
ge_ScriptCommand commands[] = {
    {"SetCameraMode", "i", SetCameraMode},
    {"LockCameraMode", nullptr, LockCameraMode},
    {"UnLockCameraMode", nullptr, UnLockCameraMode},
    {"SetSpotCameraParameters", "fffff", SetSpotCameraParameters, 0,
     "SpotHeight,MaxSpotDeltaY,SpotDistance,SpotMinDistance,SpotSmooth"},
    {"setcamera", "e", setcamera},
    {"resetcamera", "e", resetcamera},
    {"setfocus", "s", setfocus},
    {"setfocus_offset_eaef", "eaef", setfocus_offset_eaef},
};

} // namespace

void ge_CameraCommands_Register() { ge_ScriptRegisterCommands(commands); }
