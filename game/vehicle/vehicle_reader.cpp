// The "Vehicle" block: the scene loader's reader and the vehicle's own keywords.

#include "base/core/osi_log.h"
#include "game/audio/audio.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/vehicle/block_reader.h"
#include "game/vehicle/car_parts.h"
#include "game/vehicle/engine.h"
#include "game/vehicle/rigid_body.h"
#include "game/vehicle/vehicle.h"
#include "game/vehicle/vehicle_local.h"
#include "game/vehicle/wheel.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/world.h"

#include <cstring>

using namespace car;

namespace car {

ge_NodeHandle *FindEntity(const char *name) {
    ge_Scene *scene = Scene();
    ge_NodeHandle *h = scene ? ge_GetSceneEngine()->FindEntity(scene->world, name) : nullptr;
    if (h)
        h->PlaySequence(0, 0);
    return h;
}

bool CloneEntity(ge_BlockReader &r, const char *owner) {
    if (ge_Game *game = ge_GameIfBuilt())
        game->progress += 100;
    char source[GE_NAME_MAX], target[GE_NAME_MAX];
    if (!r.ReadWord(source, sizeof source) || !r.ReadWord(target, sizeof target))
        return false;
    ge_Scene *scene = Scene();
    ge_World *world = scene ? scene->world : nullptr;
    ge_SceneEngine *engine = ge_GetSceneEngine();
    ge_NodeHandle *from = scene ? engine->FindEntity(world, source) : nullptr;
    if (!from)
        return osi_ErrorLog("Can't find source entity to clone in character %s", owner), false;
    if (engine->FindEntity(world, target))
        return true;
    char prefix[GE_NAME_MAX] = " ";
    if (const char *bar = strchr(target, '_')) {
        const size_t n = size_t(bar - target) + 1;
        memcpy(prefix, target, n);
        prefix[n] = 0;
    }
    if (!world || !world->CloneBody(from, prefix, nullptr))
        return osi_ErrorLog("Can't clone entity %s with new prefix %s in character %s", source,
                            prefix, owner),
               false;
    return true;
}

} // namespace car

namespace {

// A part block of name: the listed part of that name reads it again, or a new one reads it
// and lists itself; a new part whose block failed is freed (after undo, when given).
template <class T, class Undo>
int32_t ReadPart(ge_Vehicle *vehicle, ge_NamedList<T> &list, ge_BlockReader &r,
                 const char *partName, Undo undo) {
    const ge_BlockSource source = ge_BlockSource::Stream(*r.Stream());
    if (T *part = list.Find(partName))
        return part->Read(vehicle, source, partName, 0);
    T *part = new T(vehicle);
    ge_CopyName(part->name, partName);
    if (part->Read(vehicle, source, partName, 1))
        return 1;
    undo(part);
    delete part;
    return 0;
}

// The viscous coupling of a differential acts on its two wheels once a step, explicitly: above
// (I0 + I1) / (2 x step) it turns their spin difference round by more than the difference was,
// the wheels lock in turn and their spins run away. False after the error line.
bool DifferentialsHold(const ge_Vehicle &vehicle) {
    const float step = StepSeconds();
    for (const ge_Differential *d = vehicle.differentials.First(); d; d = NextOf(d)) {
        const ge_Wheel *a = d->wheel[0], *b = d->wheel[1];
        if (d->type != GE_DIFF_VISCOUS || !a || !b || !(step > 0))
            continue;
        const double most = (double(a->inertia) + b->inertia) / (2.0 * step);
        // The step in seconds is a float of 5 x 0.001: the bound itself is taken.
        if (d->lockingCoeff > most * (1 + 1e-6))
            return osi_ErrorLog("Vehicle %s: Differential %s LockingCoeff: %g is too stiff for "
                                "wheels %s and %s of Inertia: %g and %g (at most %g at a step of "
                                "%g s)",
                                vehicle.name, d->name, double(d->lockingCoeff), a->name, b->name,
                                double(a->inertia), double(b->inertia), most, double(step)),
                   false;
    }
    return true;
}

// A wing's force along the car is vz^2 x its drag factor, -rho x DragCoeff: x Depth: x Width:
// x its angle: a drag while the product is positive, a push ahead while it is negative. The
// body's drag, -0.5 rho Cz A vz |vz|, grows the same way. Ahead of the body's, the wings' push
// outgrows every other force as the car speeds up (dv/dt = a v^2 reaches any speed in a time
// of 1 / (a v)), so their factors together may push ahead no harder than the body holds back.
// False after the error line.
bool WingsHold(const ge_Vehicle &vehicle) {
    if (!vehicle.body)
        return true; // no body, no force
    double push = 0, most = 0;
    const ge_Wing *pusher = nullptr;
    for (const ge_Wing *w = vehicle.wings.First(); w; w = NextOf(w)) {
        push += w->dragFactor;
        if (w->dragFactor > most)
            most = w->dragFactor, pusher = w;
    }
    const ge_CarBody &b = *vehicle.body;
    const double hold = 0.5 * double(AirDensity()) * b.aeroCoeff.z * b.aeroArea;
    if (!pusher || push <= hold)
        return true;
    osi_ErrorLog("Vehicle %s: Wing %s DragCoeff: %g with Width: %g Depth: %g at %g degrees "
                 "(AppAngle: + AppAngleOffset:) pushes the car ahead (%.3g N at 1 m/s; the "
                 "wings %.3g), harder than the Body's AerodinamicCoeff: %g and AerodinamicArea: "
                 "%g hold it back (%.3g)",
                 vehicle.name, pusher->name, double(pusher->dragCoeff), double(pusher->width),
                 double(pusher->depth), double(pusher->appAngle / kDegToRad), most, push,
                 double(b.aeroCoeff.z), double(b.aeroArea), hold);
    return false;
}

} // namespace

int32_t ge_Vehicle::Read(ge_Scene &scene, const ge_BlockSource &source, const char *blockName,
                         int32_t isNew) {
    if (!name[0])
        ge_CopyName(name, blockName);
    ge_BlockReader r(source);
    char word[GE_NAME_MAX];
    char other[GE_NAME_MAX];
    auto noUndo = [](auto *) {};
    while (r.Next()) {
        if (r.Is("EngineSample:") || r.Is("SkidSample:")) {
            ge_Sound **sample = r.Is("EngineSample:") ? &engineSample : &skidSample;
            if (!r.ReadWord(word, sizeof word))
                return 0;
            *sample = ge_FindSound(word, GE_SOUND_LIST_SAMPLES);
        } else if (r.Is("EngineSampleRpm:")) {
            r.ReadFloat(&engineSampleRpm);
        } else if (r.Is("MinFreq:")) {
            r.ReadFloat(&minFreq);
        } else if (r.Is("BaseFreq:")) {
            r.ReadFloat(&baseFreq);
        } else if (r.Is("MaxFreq:")) {
            r.ReadFloat(&maxFreq);
        } else if (r.Is("ChHighFreq:")) {
            r.ReadFloat(&chHighFreq);
        } else if (r.Is("ChLowFreq:")) {
            r.ReadFloat(&chLowFreq);
        } else if (r.Is("CenterOfGravity:")) {
            r.ReadFloats(&centerOfGravity.x, 3);
        } else if (r.Is("Body")) {
            if (!body)
                body = new ge_CarBody(this);
            if (!body->Read(this, ge_BlockSource::Stream(*r.Stream()), nullptr, isNew))
                return 0;
        } else if (r.Is("Wheel")) {
            if (!r.ReadWord(word, sizeof word))
                return 0;
            if (!ReadPart(this, wheels, r, word, noUndo))
                return 0;
        } else if (r.Is("Wing")) {
            if (!r.ReadWord(word, sizeof word))
                return 0;
            if (!ReadPart(this, wings, r, word, noUndo))
                return 0;
        } else if (r.Is("Suspension")) {
            if (!r.ReadWord(word, sizeof word))
                return 0;
            if (!ReadPart(this, suspensions, r, word, noUndo))
                return 0;
        } else if (r.Is("Antirollbar:")) {
            float rate = 0;
            if (!r.ReadWord(word, sizeof word) || !r.ReadWord(other, sizeof other))
                return osi_ErrorLog("Errore nel parsing Antirollbar %s", r.Token()), 0;
            r.ReadFloat(&rate);
            ge_Suspension *a = suspensions.Find(word);
            ge_Suspension *b = suspensions.Find(other);
            if (!a || !b)
                return osi_ErrorLog("Non esiste la sospensione %s", a ? other : word), 0;
            a->antirollPartner = b;
            b->antirollPartner = a;
            a->antirollRate = b->antirollRate = rate;
        } else if (r.Is("Differential")) {
            if (!r.ReadWord(word, sizeof word))
                return 0;
            if (!engine)
                return osi_ErrorLog("Vehicle %s: Differential %s needs the Engine block first",
                                    name, word),
                       0;
            auto unlink = [this](ge_Differential *d) {
                for (ge_Wheel *w = wheels.First(); w; w = NextOf(w))
                    if (w->differential == d)
                        w->differential = nullptr;
            };
            if (!ReadPart(this, differentials, r, word, unlink))
                return 0;
            if (ge_Differential *d = differentials.Find(word))
                d->engine = engine;
        } else if (r.Is("Steering")) {
            if (steering)
                return osi_ErrorLog(
                           "Impossibile definire piu' di uno steering data block nel veicolo %s",
                           name),
                       0;
            steering = new ge_Steering(this);
            if (!steering->Read(this, ge_BlockSource::Stream(*r.Stream())))
                return 0;
        } else if (r.Is("Engine")) {
            if (engine)
                return osi_ErrorLog("Impossibile definire piu' di un engine nel veicolo %s", name),
                       0;
            engine = new ge_Engine(this);
            if (!engine->Read(this, ge_BlockSource::Stream(*r.Stream()), nullptr, isNew))
                return 0;
        } else if (r.Is("entity:")) {
            if (!r.ReadWord(word, sizeof word))
                return 0;
            entity = FindEntity(word);
            if (!entity)
                return osi_ErrorLog("Can't find Entity %s", word), 0;
            animTable = entity->GetAnimTable(nullptr, nullptr, 0, 0);
        } else if (r.Is("Track:")) {
            if (!r.ReadWord(other, sizeof other) || !r.ReadWord(word, sizeof word))
                return 0;
            track = scene.FindTrack(word);
        } else if (r.Is("CloneEntityFrom:")) {
            if (!CloneEntity(r, name))
                return 0;
        } else if (r.Is("ModelOffset:")) {
            r.ReadFloats(&modelOffset.x, 3);
        } else if (r.Is("Desc:")) {
            if (!r.ReadWord(desc, sizeof desc))
                return 0;
        } else if (r.Is("SteerSpeedRatio:")) {
            r.ReadFloat(&steerSpeedRatio);
        } else if (r.Is("SteerSpeedRatioRet:")) {
            r.ReadFloat(&steerSpeedRatioRet);
        } else if (r.Is("SpotCameraCoord:")) {
            r.ReadFloats(spotCamera, 3);
        } else if (r.Is("ExternalCameraCoord:")) {
            r.ReadFloats(externalCamera, 6);
        }
    }
    if (r.RefusedNumber("Vehicle", name))
        return 0;
    if (!DifferentialsHold(*this) || !WingsHold(*this))
        return 0;
    if (isNew)
        scene.vehicles.Append(this);
    return 1;
}

int32_t ge_GameReaders::ReadVehicle(ge_Scene &scene, e3dTokenStream &stream, const char *name) {
    if (ge_Vehicle *v = scene.vehicles.Find(name))
        return v->Read(scene, ge_BlockSource::Stream(stream), name, 0);
    ge_Vehicle *v = new ge_Vehicle;
    if (v->Read(scene, ge_BlockSource::Stream(stream), name, 1))
        return 1;
    delete v;
    return 0;
}
