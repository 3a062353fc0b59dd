// The game thread's car steps: the start vehicle and its track, the grid, the car keys of a
// tick and the fixed-step client with the model and camera update after each step.

#include "game/core/keys.h"
#include "game/core/named_list.h"
#include "game/core/user_notes.h"
#include "game/state/game_parts.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/vehicle/engine.h"
#include "game/vehicle/track.h"
#include "game/vehicle/vehicle.h"
#include "game/vehicle/vehicle_local.h"
#include "game/wrappers/entity.h"

using namespace car;

namespace {

// Key-binding rows of the car keys.
constexpr int kRowSetCar0 = 20;
constexpr int kRowSetCar4 = 24;
constexpr int kRowChangeCamType = 25;
constexpr int kRowYes = 49;
constexpr int kRowCarUp = 59;
constexpr int kRowCarDown = 60;

// After each step of the current car: its model, then the cameras with the camera type.
void AfterStep(ge_Vehicle &vehicle) {
    vehicle.UpdateVisuals();
    if (ge_Scene *scene = Scene())
        scene->UpdateCameras(&vehicle, ge_Thread.cameraType);
}

int32_t CountVehicles(const ge_Scene &scene) {
    int32_t n = 0;
    for (ge_Vehicle *v = scene.vehicles.First(); v; v = NextOf(v))
        ++n;
    return n;
}

// The position of the first vehicle of that name in the list, or -1.
int32_t PositionOf(const ge_Scene &scene, const ge_Vehicle *vehicle) {
    int32_t i = 0;
    for (ge_Vehicle *v = scene.vehicles.First(); v; v = NextOf(v), ++i)
        if (vehicle && ge_NameEquals(v->name, vehicle->name))
            return i;
    return -1;
}

ge_Vehicle *VehicleAt(const ge_Scene &scene, int32_t position) {
    ge_Vehicle *v = scene.vehicles.First();
    for (int32_t i = 0; v && i < position; ++i)
        v = NextOf(v);
    return v;
}

// The vehicle goes on the scene's start track, the track becomes current, the cameras follow.
void StartOnStartTrack(ge_Scene &scene, ge_Vehicle &vehicle, int32_t cameraType) {
    ge_Track *track = scene.FindTrack(scene.startTrack);
    vehicle.StartOnTrack(track);
    if (track)
        scene.SetTrack(track, 0);
    scene.UpdateCameras(&vehicle, cameraType);
}

// SET_CAR_0 to SET_CAR_4: the last newly pressed one picks the car at that position (modulo the
// count), which takes over the current car's pose.
void SwitchCar(ge_Scene &scene, int32_t cameraType) {
    int32_t n = -1;
    for (int32_t row = kRowSetCar0; row <= kRowSetCar4; ++row)
        if (ge_KeyBindingPressed(row))
            n = row - kRowSetCar0;
    const int32_t count = CountVehicles(scene);
    ge_Vehicle *current = scene.currentVehicle;
    if (n < 0 || count == 0 || n == PositionOf(scene, current))
        return;
    ge_Vehicle *next = VehicleAt(scene, n % count);
    if (!next)
        return;
    current->StopSounds();
    e3dVector place, aim;
    current->LocalToWorldPoint({0, 0, 0}, place);
    current->LocalToWorldPoint({0, 0, 1}, aim);
    scene.currentVehicle = next;
    StartOnStartTrack(scene, *next, cameraType);
    const float pose[6] = {place.x, place.y, place.z, aim.x, aim.y, aim.z};
    next->PlaceAt(pose);
}

} // namespace

void *ge_GameParts::FindStartVehicle(ge_Scene &scene) {
    scene.currentVehicle = scene.vehicles.Find(scene.startVehicle);
    // A name kept from an earlier place (this place's files name none) is no mistake here.
    const char *file = ge_SceneStartWordFile("StartVehicle:");
    if (!scene.currentVehicle && scene.startVehicle[0] && file[0]) {
        char names[256];
        ge_NamedList_Names(scene.vehicles, names, sizeof names);
        ge_WarnUser("StartVehicle: %s (in %s) names no vehicle, so the place has no car; its "
                    "vehicles: %s",
                    scene.startVehicle, file, names);
    }
    return scene.currentVehicle;
}

void ge_GameParts::StartVehicleOnTrack(ge_Scene &scene, int32_t cameraType) {
    if (!scene.currentVehicle)
        return;
    if (!scene.FindTrack(scene.startTrack)) {
        char names[256];
        ge_NamedList_Names(scene.tracks, names, sizeof names);
        const char *file = ge_SceneStartWordFile("StartTrack:");
        ge_WarnUser("StartTrack: %s (%s%s) names no track, so the car has no road; the place's "
                    "tracks: %s",
                    scene.startTrack[0] ? scene.startTrack : "(none)", file[0] ? "in " : "",
                    file[0] ? file : "no file of this place names one", names);
    }
    StartOnStartTrack(scene, *scene.currentVehicle, cameraType);
}

void ge_GameParts::StartVehicleEntities(ge_Scene &scene) {
    for (ge_Vehicle *v = scene.vehicles.First(); v; v = NextOf(v)) {
        if (!v->entity)
            continue;
        v->entity->PlaySequence(0, 1);
        v->entity->GetVector(&v->entityStart.x, GE_VEC_POSITION);
    }
}

void ge_GameParts::PlaceVehiclesOnGrid(ge_Scene &scene) {
    int32_t index = 0;
    for (ge_Vehicle *v = scene.vehicles.First(); v; v = NextOf(v)) {
        v->index = index++;
        if (v->engine)
            v->engine->flags |= GE_ENGINE_AUTO_SHIFT;
        v->PlaceAtStart(0, 0);
    }
    for (ge_Vehicle *v = scene.vehicles.First(); v; v = NextOf(v))
        v->EnableBody(v == scene.currentVehicle ? 1 : 0);
}

void ge_GameParts::VehicleKeys(ge_Scene &scene, int32_t *cameraType, int32_t *gridCounter) {
    if (!scene.currentVehicle)
        return;
    if (ge_KeyBindingPressed(kRowYes))
        for (ge_Vehicle *v = scene.vehicles.First(); v; v = NextOf(v))
            if (v->engine)
                v->engine->flags ^= GE_ENGINE_AUTO_SHIFT;
    if (ge_KeyBindingPressed(kRowChangeCamType)) {
        if (*cameraType == 1)
            *cameraType = 2;
        else if (*cameraType == 2)
            *cameraType = 1;
    }
    SwitchCar(scene, *cameraType);
    ge_Track *track = scene.currentTrack;
    if ((ge_KeyBindingPressed(kRowCarUp) || ge_KeyBindingPressed(kRowCarDown)) && track &&
        track->gridCount > 0) {
        if (ge_KeyBindingDown(kRowCarUp))
            ++*gridCounter;
        if (ge_KeyBindingDown(kRowCarDown))
            --*gridCounter;
        if (*gridCounter >= track->gridCount)
            *gridCounter = 0;
        if (*gridCounter < 0)
            *gridCounter = track->gridCount - 1;
        scene.currentVehicle->PlaceAtStart(0, *gridCounter);
    }
    scene.currentVehicle->HandleInput();
}

ge_StepClient *ge_GameParts::StepClient(ge_Scene &scene) {
    if (!scene.currentVehicle)
        return nullptr;
    ge_VehicleAfterStepHook = AfterStep;
    return &scene.currentVehicle->stepClient;
}

void ge_GameParts::StopVehicleSounds(ge_Scene &scene) {
    if (scene.currentVehicle)
        scene.currentVehicle->StopSounds();
}
