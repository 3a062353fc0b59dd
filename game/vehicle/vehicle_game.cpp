// The car in the game: its place on a track, the 3D model, the sky and the wheels after each
// step, the engine and skid sounds, the camera view of the car and the cameras that follow it,
// and making a track current.

#include "base/core/osi_log.h"
#include "game/audio/audio.h"
#include "game/audio/sound_set.h"
#include "game/core/units.h"
#include "game/state/game.h"
#include "game/state/game_thread_shared.h"
#include "game/state/scene.h"
#include "game/vehicle/engine.h"
#include "game/vehicle/rigid_body.h"
#include "game/vehicle/track.h"
#include "game/vehicle/vehicle.h"
#include "game/vehicle/vehicle_local.h"
#include "game/vehicle/wheel.h"
#include "game/world/camera_place.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/ge_display.h"
#include "game/wrappers/world.h"
#include "platform/sound/sound.h"

#include <cmath>

using namespace car;

namespace {

// Carries the simulated car over into the picture and the sound. StartOnTrack starts the samples,
// then UpdateVisuals turns the body's pose into places for the model, the sky and the wheels and
// ends in UpdateSounds. UpdateCameras reads the placed model back through ge_Vehicle_CameraView,
// so it has to run after UpdateVisuals or the view lags behind. Poses are kept in physics units
// and multiplied by EngineScale on their way to the engine.
constexpr char kSkyName[] = "track07_dummy_Sky";
constexpr float kTwoPi = 6.2831853f;
constexpr float kRadPerSecToHz = 0.15915494f;

// The engine sample's last frequency: forgotten when a car starts on a track, so a new car's
// sound follows its own engine.
float lastEngineFrequency = 999.0f;

// The sky of the pass: looked up once per pass (a new pass has a new world), and a missing sky
// is logged once per pass.
struct SkyCache {
    int32_t pass = -1;
    ge_World *world = nullptr;
    ge_NodeHandle *sky = nullptr;
};
SkyCache skyCache;

ge_NodeHandle *PassSky(ge_Scene *scene) {
    ge_World *world = scene ? scene->world : nullptr;
    // The world is compared as well as the pass, because a handle found in one world means nothing
    // in another. A failed lookup is kept too, so null is returned without a new search.
    if (skyCache.pass != ge_Thread.passes || skyCache.world != world) {
        skyCache.pass = ge_Thread.passes;
        skyCache.world = world;
        skyCache.sky = world ? world->entities.Find(kSkyName) : nullptr;
        if (!skyCache.sky)
            osi_ErrorLog("Can't find Entity %s", kSkyName);
    }
    return skyCache.sky;
}

float EngineScale() { return 100.0f * ge_WorldScale; }

// The world direction of a vehicle vector through the pose (a point's image minus the body's
// position), as the model placement takes it.
e3dVector WorldDirection(const ge_Vehicle &v, const e3dVector &local) {
    // Subtracting the image of the origin cancels the body's position, which leaves the turned
    // direction alone.
    e3dVector p, origin;
    v.LocalToWorldPoint(local, p);
    v.LocalToWorldPoint({0, 0, 0}, origin);
    return Normalised(p - origin);
}

} // namespace

void ge_Vehicle_ForgetPassSky() { skyCache = SkyCache(); }

// The track may be null when its name was not found; the sounds start all the same. With audio off
// both sample pointers are dropped, and the null tests in StopSounds and UpdateSounds then skip
// them.
void ge_Vehicle::StartOnTrack(ge_Track *newTrack) {
    track = newTrack;
    if (!ge_AudioIsOn()) {
        engineSample = nullptr;
        skidSample = nullptr;
    }
    if (skidSample && !ge_Sound_IsEmpty(skidSample)) {
        ge_Sound_PlayInClass(skidSample, 1, GE_AUDIO_OBJECT, nullptr);
        // The skid sample plays from the start but silent; UpdateSounds only changes its volume.
        ge_Sound_SetVolume(skidSample, 0.0f);
    }
    if (engineSample && !ge_Sound_IsEmpty(engineSample)) {
        ge_Sound_PlayInClass(engineSample, 1, GE_AUDIO_OBJECT, nullptr);
        if (engineSample->channel >= 0)
            sound::FSOUND_SetFrequency(engineSample->channel, 2000);
    }
    // Matches the frequency set above, so UpdateSounds sends a new one only once the engine asks
    // for something other than 2000.
    lastEngineFrequency = 2000.0f;
}

// The sample pointers stay set, so a later StartOnTrack can play them again.
void ge_Vehicle::StopSounds() {
    if (engineSample)
        ge_Sound_Stop(engineSample);
    if (skidSample)
        ge_Sound_Stop(skidSample);
}

// Without a body there is no pose, and the return also skips UpdateSounds and with it the engine's
// ManualShift.
void ge_Vehicle::UpdateVisuals() {
    if (!body)
        return;
    const float scale = EngineScale();
    e3dVector offset, model;
    // The offset is given in vehicle coordinates, so it is turned with the body before it is
    // added; otherwise the model would slide off a tilted car.
    LocalToWorldVector(modelOffset, offset);
    model = (body->position + offset) * scale;
    if (entity) {
        entity->SetVectorV(&model.x, GE_VEC_POSITION);
        // The model's +z goes backwards, its +y up.
        e3dMatrix m;
        if (ge_LookAtFrame(m, {0, 0, 0}, WorldDirection(*this, {0, 0, -1}),
                           WorldDirection(*this, {0, 1, 0})))
            entity->SetOrientation(3, m);
    }
    if (ge_NodeHandle *sky = PassSky(Scene())) {
        sky->PlaySequence(0, 0);
        // The sky is moved to the model's own position, so the car does not drive away from its
        // centre.
        sky->SetVectorV(&model.x, GE_VEC_POSITION);
    }
    for (ge_Wheel *w = wheels.First(); w; w = NextOf(w)) {
        if (!w->entity)
            continue;
        e3dVector hub;
        LocalToWorldPoint(w->hubLocal, hub);
        hub = hub * scale;
        w->entity->SetVectorV(&hub.x, GE_VEC_POSITION);
        // At spin 0 the ahead vector is (0, 1, 0); after a quarter turn a is three quarters of a
        // turn and the vector is (0, 0, 1), so the top of the wheel rolls forward.
        const float a = kTwoPi - w->spinAngle;
        const e3dVector ahead = w->TurnBySteer({0, std::cos(a), -std::sin(a)});
        // The up hint changes sign at half a turn, together with the z part of ahead. Their cross
        // product therefore keeps pointing to the same side, and the wheel model does not flip
        // over in the second half of its turn.
        const e3dVector up = w->TurnBySteer({0, a > kTwoPi / 2 ? 1.0f : -1.0f, 0});
        e3dMatrix m;
        if (ge_LookAtFrame(m, {0, 0, 0}, WorldDirection(*this, ahead), WorldDirection(*this, up)))
            w->entity->SetOrientation(3, m);
    }
    UpdateSounds();
}

void ge_Vehicle::UpdateSounds() {
    float skid = 0.0f;
    for (ge_Wheel *w = wheels.First(); w; w = NextOf(w))
        skid += w->ComputeSkid();
    if (engineSample && engine) {
        // The sample plays at 22000 Hz when the engine turns at engineSampleRpm. For example, an
        // omega of 314.16 rad/s is 3000 rpm, and with engineSampleRpm 6000 that gives 11000 Hz.
        double f = double(engine->omega) * kRadPerSecToHz * 60.0 * 22000.0;
        f = engineSampleRpm != 0.0f ? f / engineSampleRpm : 60000.0;
        // A runaway omega that is no longer finite falls back to the lowest frequency, and the
        // conversion saturates before the clamp to 2000..60000.
        int32_t hz = std::isfinite(f) ? SaturatedInt(f) : 2000;
        hz = hz < 2000 ? 2000 : hz > 60000 ? 60000 : hz;
        if (float(hz) != lastEngineFrequency) {
            if (engineSample->channel >= 0)
                sound::FSOUND_SetFrequency(engineSample->channel, hz);
            lastEngineFrequency = float(hz);
        }
    }
    if (skidSample && skidSample->channel >= 0) {
        // The skid is summed over the wheels and can pass 1, hence the clamp: 0.5 gives 127, 1.5
        // gives 255.
        const int32_t volume = SaturatedInt(double(skid) * 255.0);
        sound::FSOUND_SetVolume(skidSample->channel, volume < 0 ? 0 : volume > 255 ? 255 : volume);
    }
    if (engine)
        engine->ManualShift();
}

// Takes engine units, without EngineScale, and moves the model but not the body, so the next
// UpdateVisuals of a car with a body overwrites it. A non-zero lift adds the animation's start
// height times the y scale: y 10, scale 2 and start height 3 give 16.
void ge_Vehicle::SetModelPosition(float x, float y, float z, int32_t lift) {
    if (!entity)
        return;
    if (lift) {
        if (!animTable)
            animTable = entity->GetAnimTable(nullptr, nullptr, 0, 0);
        float scale[3] = {1, 1, 1};
        entity->GetScale(scale);
        if (animTable)
            y += scale[1] * animTable->startPosition.y;
    }
    const float p[3] = {x, y, z};
    entity->SetVectorV(p, GE_VEC_POSITION);
}

bool ge_Vehicle_CameraView(ge_Vehicle &vehicle, ge_VehicleCameraView *view) {
    if (!vehicle.entity || !view)
        return false;
    const float scale = EngineScale();
    vehicle.entity->GetVector(&view->entityPosition.x, GE_VEC_POSITION);
    view->entityOrientation.SetIdentity();
    vehicle.entity->GetOrientation(view->entityOrientation);
    view->chaseDistance = vehicle.spotCamera[2] * scale;
    const float *c = vehicle.externalCamera;
    vehicle.LocalToWorldPoint({c[0], c[1], c[2]}, view->fixedEye);
    vehicle.LocalToWorldPoint({c[3], c[4], c[5]}, view->fixedTarget);
    // Scaled only after the transform, because the body's position inside it is in physics units
    // too.
    view->fixedEye = view->fixedEye * scale;
    view->fixedTarget = view->fixedTarget * scale;
    if (vehicle.body)
        view->bodyRotation = vehicle.body->rotation;
    else
        view->bodyRotation.SetIdentity();
    return true;
}

// A negative mode keeps the current one. Mode 1 is the fixed camera and mode 2 the chase camera;
// other modes, or a missing vehicle, model or spot camera, fall through to PlaceFreeCamera.
int32_t ge_Scene::UpdateCameras(ge_Vehicle *vehicle, int32_t mode) {
    if (mode >= 0) {
        if (mode != cameraMode)
            SelectCamera(mode);
        cameraMode = mode;
    }
    ge_VehicleCameraView view;
    ge_NodeHandle *spot = cameras[GE_CAM_SPOT];
    if ((cameraMode == 1 || cameraMode == 2) && vehicle && spot &&
        ge_Vehicle_CameraView(*vehicle, &view)) {
        const ge_CameraPlace place =
            cameraMode == 1 ? ge_PlaceFixedCamera(view)
                            : ge_PlaceChaseCamera(view, ge_GetGame().spotCamera, &cameraRefresh,
                                                  ge_ReadCameraYawKeys(), ge_ChaseCamera);
        ge_CameraApply(spot, place);
        currentCamera = spot;
    } else {
        PlaceFreeCamera(cameraMode);
    }
    if (world && currentCamera)
        world->SelectCamera(currentCamera);
    return 1;
}

// With keep set, the track's sets are added to those already rendered, while the current track,
// its sounds and the camera refresh stay untouched. The frame rate is 0 during the change and
// restored at the end.
int32_t ge_Scene::SetTrack(ge_Track *track, int32_t keep) {
    ge_SetFrameRate(0.0f);
    if (world && !keep)
        world->ClearRenderSet();
    if (world && track) {
        world->AddSetToRender(track->background);
        world->AddSetToRender(track->objects);
    }
    if (world && otherEntities)
        world->AddSetToRender(otherEntities);
    for (ge_Vehicle *v = vehicles.First(); v && track; v = NextOf(v)) {
        // Only cars already assigned to this track are switched, so StartOnTrack must come before
        // SetTrack; otherwise the current car's body is not enabled here and its model not added
        // for rendering.
        if (v->track != track)
            continue;
        if (v != currentVehicle) {
            v->EnableBody(0);
            continue;
        }
        v->EnableBody(1);
        if (!world)
            continue;
        world->AddSingle(v->entity, 1);
        for (ge_Wheel *w = v->wheels.First(); w; w = NextOf(w))
            world->AddSingle(w->entity, 1);
    }
    if (!keep) {
        currentTrack = track;
        cameraRefresh = 1;
        // Cleared before the activation, so a null track leaves no earlier set current.
        ge_Audio().currentSet = nullptr;
        if (track)
            ge_SoundSet_Activate(&track->sounds);
    }
    ge_SetFrameRate(ge_SceneFps);
    return 1;
}

ge_Track *ge_Scene::FindTrack(const char *trackName) const { return tracks.Find(trackName); }

int32_t ge_Scene::SetTrackByName(const char *trackName, int32_t keep) {
    // SetTrack without a track would empty the render sets and forget the current track.
    if (ge_Track *track = FindTrack(trackName))
        return SetTrack(track, keep);
    return 1;
}
