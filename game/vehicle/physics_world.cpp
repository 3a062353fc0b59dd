// The physics world: dynamics objects, the stepping loop and lap timing.

#include "game/vehicle/physics_world.h"

#include "base/core/osi_log.h"
#include "game/state/game.h"
#include "game/vehicle/environment.h"
#include "game/vehicle/sim_clock.h"

#include <ode/ode.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

ge_PhysicsWorld *g_physicsWorld = nullptr;

namespace {

std::mutex odeMutex;
int odeOpenCount = 0; // Begin calls not yet ended, process-wide
thread_local bool odeThreadReady = false;

// Contacts as soft as the single-precision builds made them by default; double-precision
// builds default to a far stiffer global CFM.
constexpr dReal kWorldCfm = 1e-5;

bool ValidVehicle(int32_t v) { return v >= 0 && v < GE_LAP_VEHICLES; }

// Destroys what is set and clears the three handles; the space takes the geometries left in it.
void DestroyDynamics(dxWorld *&world, dxSpace *&space, dxJointGroup *&contacts) {
    if (world)
        dWorldDestroy(world);
    if (space)
        dSpaceDestroy(space);
    if (contacts)
        dJointGroupDestroy(contacts);
    world = nullptr;
    space = nullptr;
    contacts = nullptr;
}

} // namespace

void ge_PhysicsThread_Begin() {
    std::lock_guard<std::mutex> lock(odeMutex);
    if (odeOpenCount++ == 0)
        dInitODE2(0);
    dAllocateODEDataForThread(dAllocateMaskAll);
    odeThreadReady = true;
}

void ge_PhysicsThread_End() {
    std::lock_guard<std::mutex> lock(odeMutex);
    if (odeOpenCount <= 0)
        return;
    if (--odeOpenCount == 0)
        dCloseODE();
    odeThreadReady = false;
}

ge_PhysicsWorld::ge_PhysicsWorld() {
    if (g_physicsWorld)
        return;
    g_physicsWorld = this;
    registered_ = true;
}

ge_PhysicsWorld::~ge_PhysicsWorld() {
    Shutdown();
    if (registered_ && g_physicsWorld == this)
        g_physicsWorld = nullptr;
}

int32_t ge_PhysicsWorld::Init() {
    if (!odeThreadReady)
        ge_PhysicsThread_Begin();

    ge_SimClock *fresh = new (std::nothrow) ge_SimClock;
    delete clock;
    clock = fresh;
    if (clock)
        clock->SetStep(1);

    // The cars of the pass before still hold bodies in the current world until the world
    // reset after this Init destroys them; keep it one pass longer.
    DestroyRetired();
    retiredWorld_ = world;
    retiredSpace_ = space;
    retiredContacts_ = contacts;

    world = dWorldCreate();
    space = dSimpleSpaceCreate(nullptr);
    contacts = dJointGroupCreate(0);

    const ge_Environment *env = nullptr;
    if (ge_Game *game = ge_GameIfBuilt())
        env = game->world.environment;
    ge_Environment defaults;
    if (!env)
        env = &defaults;
    if (world) {
        // Set once: a Gravity: read later from the scene reaches only the wheels' weight.
        dWorldSetGravity(world, 0, -dReal(env->gravity), 0);
        dWorldSetCFM(world, kWorldCfm);
    }

    options |= GE_PHYS_OPT_INIT;
    tyreModel = GE_TYRE_MODEL_INIT;
    if (!clock || !world || !space || !contacts) {
        osi_ErrorLog("Physics world: cannot create the clock or the dynamics world");
        return 0;
    }
    return 1;
}

void ge_PhysicsWorld::DestroyRetired() {
    DestroyDynamics(retiredWorld_, retiredSpace_, retiredContacts_);
}

void ge_PhysicsWorld::Shutdown() {
    delete clock;
    clock = nullptr;
    DestroyRetired();
    DestroyDynamics(world, space, contacts);
}

void ge_PhysicsWorld::StepDynamics() {
    if (!world || !clock)
        return;
    dWorldStep(world, dReal(clock->stepSeconds));
    if (contacts)
        dJointGroupEmpty(contacts);
}

int32_t ge_PhysicsWorld::RunTick(ge_StepClient &client) {
    if (!world || !clock || clock->stepMs <= 0)
        return 0;
    clock->UpdateReal();
    // The target is read once per tick; 64-bit so that a huge catch-up cannot wrap.
    int64_t target = std::min<int64_t>(clock->realMs, int64_t(clock->frameStartMs) + catchUpMs);
    int32_t steps = 0;
    while (clock->simulatedMs < target) {
        client.BeforeStep();
        StepDynamics();
        client.AfterStep();
        clock->Advance(clock->stepMs);
        ++steps;
    }
    clock->frameStartMs = clock->simulatedMs;
    return steps;
}

int32_t ge_PhysicsWorld::Now() const { return clock ? clock->simulatedMs : 0; }

int32_t ge_PhysicsWorld::OnGateCrossed(int32_t v, int32_t gateCount) {
    if (!ValidVehicle(v) || gateCount <= 0)
        return 0;
    int32_t now = Now();
    int32_t completed = 0;
    int32_t g = nextGate[v];
    if (g == 0) {
        int32_t *records = lapRecords[v];
        int32_t k = lapCounter[v];
        if (k < 0 || k >= GE_LAP_RECORDS) {
            // No lap yet (or a counter the tables cannot hold): this crossing starts lap 0.
            lapCounter[v] = 0;
            records[0] = now;
        } else {
            completed = now - records[k];
            records[k] = completed;
            if (bestLap[v] == 0 || completed < bestLap[v])
                bestLap[v] = completed;
            if (k + 1 == GE_LAP_RECORDS) {
                // The row is full: the oldest lap makes room, so the last lap stays readable.
                memmove(records, records + 1, sizeof(int32_t) * (GE_LAP_RECORDS - 1));
                --k;
            }
            records[k + 1] = now;
            lapCounter[v] = k + 1;
        }
    }
    nextGate[v] = (g + 1) % gateCount;
    if (nextGate[v] < 0)
        nextGate[v] = 0;
    return completed;
}

int32_t ge_PhysicsWorld::GetCurrentLapTime(int32_t v) const {
    if (!ValidVehicle(v) || lapCounter[v] < 0 || lapCounter[v] >= GE_LAP_RECORDS)
        return 0;
    return Now() - lapRecords[v][lapCounter[v]];
}

int32_t ge_PhysicsWorld::GetBestLapTime(int32_t v) const {
    return ValidVehicle(v) ? bestLap[v] : 0;
}

int32_t ge_PhysicsWorld::GetLastLapTime(int32_t v) const {
    if (!ValidVehicle(v) || lapCounter[v] < 1 || lapCounter[v] >= GE_LAP_RECORDS)
        return 0;
    return lapRecords[v][lapCounter[v] - 1];
}

int32_t ge_PhysicsWorld::GetNextGate(int32_t v) const { return ValidVehicle(v) ? nextGate[v] : 0; }

void ge_PhysicsWorld::ResetLapTimes() {
    for (int v = 0; v < GE_LAP_VEHICLES; ++v) {
        nextGate[v] = 0;
        bestLap[v] = 0;
        std::fill(lapRecords[v], lapRecords[v] + GE_LAP_RECORDS, 0);
        lapCounter[v] = -1;
    }
}

void ge_PhysicsWorld::ResetVehicleLap(int32_t v) {
    if (!ValidVehicle(v))
        return;
    nextGate[v] = 0;
    if (lapCounter[v] >= 0 && lapCounter[v] < GE_LAP_RECORDS)
        lapRecords[v][lapCounter[v]] = 0;
}
