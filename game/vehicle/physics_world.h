#pragma once
// ge_PhysicsWorld, what every car of the racing model shares: the dynamics world, the collision
// space and the contact-joint group, the fixed-step clock, two model settings that the wheels
// and the car body read, and the lap-timing tables. One instance for the program, reached
// through g_physicsWorld; the game thread builds and initialises it at the start of each pass,
// before the scene files are read. Game thread only: the thread that steps must also be the one
// that opened the dynamics library (ge_PhysicsThread_Begin).

#include <cstdint>

class ge_SimClock;
class ge_Environment;

// The dynamics library's own handle types (its dWorldID, dSpaceID and dJointGroupID are pointers
// to these), so that callers need not include its headers.
struct dxWorld;
struct dxSpace;
struct dxJointGroup;

constexpr int GE_LAP_VEHICLES = 50;  // rows of the lap-timing tables, by vehicle index
constexpr int GE_LAP_RECORDS = 1000; // lap records per vehicle

// Bits of ge_PhysicsWorld::options that the car body and the wheels test.
enum : uint32_t {
    GE_PHYS_OPT_1 = 0x1,
    GE_PHYS_OPT_2 = 0x2,
    GE_PHYS_OPT_8 = 0x8,
    GE_PHYS_OPT_40 = 0x40,
    GE_PHYS_OPT_80 = 0x80,
    GE_PHYS_OPT_10000 = 0x10000,
    GE_PHYS_OPT_INIT = GE_PHYS_OPT_8 | GE_PHYS_OPT_40 | GE_PHYS_OPT_10000, // what Init sets
};
constexpr int32_t GE_TYRE_MODEL_INIT = 3; // tyreModel after Init

// Opens the dynamics library on the calling thread (its first call in the process initialises
// the library; every call prepares the calling thread's data). Pairs with ge_PhysicsThread_End,
// which closes the library when the last Begin is ended; destroy every world before that.
// Init begins the calling thread by itself when nothing has; such a start is never ended.
void ge_PhysicsThread_Begin();
void ge_PhysicsThread_End();

// What the stepping loop calls around each dynamics step (the current vehicle).
class ge_StepClient {
public:
    virtual ~ge_StepClient() = default;
    // Forces, torques and this step's contact joints.
    virtual void BeforeStep() = 0;
    // After the world has moved and the contacts are gone: read-back, gates, visuals, cameras.
    virtual void AfterStep() = 0;
};

class ge_PhysicsWorld {
public:
    // Registers this instance in g_physicsWorld when none is registered; a later instance
    // stays unregistered and inert, so the first stays the only world.
    ge_PhysicsWorld();
    // Shutdown; a registered instance unregisters itself.
    ~ge_PhysicsWorld();
    ge_PhysicsWorld(const ge_PhysicsWorld &) = delete;
    ge_PhysicsWorld &operator=(const ge_PhysicsWorld &) = delete;

    // Once per game pass, after the scene's environment exists and before any car is read: a new
    // clock (step 1 ms; the game thread then sets 5 ms, resets and starts it), a new dynamics
    // world with the environment's gravity pointing down (the defaults when the scene has no
    // environment yet), space and contact group; the option bits and tyre model of Init.
    // The world, space and group of the pass before are kept until the next Init, because that
    // pass's cars, destroyed by the world reset that follows, still hold bodies and geometries
    // in them. Returns 1; 0 when the clock or the dynamics world cannot be made.
    int32_t Init();
    // Deletes the clock and destroys the world, space (with the geometries left in it) and
    // contact group, also those kept from the pass before. Destroy the cars first.
    void Shutdown();

    // One tick of the fixed-step loop: reads the real time once; while the simulated time is
    // below it (but at most catchUpMs beyond where the previous tick ended): client.BeforeStep,
    // StepDynamics, client.AfterStep, one step on the clock. A lag beyond catchUpMs is carried
    // to the next tick. Returns the steps taken; 0 before Init or with a step of 0 ms or less.
    int32_t RunTick(ge_StepClient &client);
    // One dynamics step of the clock's step length, then the contact joints are removed.
    void StepDynamics();

    // Lap timing by vehicle index (the vehicle's index field, 0 to GE_LAP_VEHICLES - 1; other
    // indexes read 0 and change nothing); times in simulated milliseconds.
    // The vehicle has crossed its next gate of a track with gateCount gates: gate 0 starts the
    // first lap or completes the running one; every gate moves the next gate on. Nothing when
    // gateCount is 0 or less. Returns the duration of the lap just completed, else 0.
    int32_t OnGateCrossed(int32_t vehicle, int32_t gateCount);
    // The running lap's time so far; 0 while no lap has started.
    int32_t GetCurrentLapTime(int32_t vehicle) const;
    // The shortest completed lap; 0 while there is none.
    int32_t GetBestLapTime(int32_t vehicle) const;
    // The last completed lap; 0 while there is none.
    int32_t GetLastLapTime(int32_t vehicle) const;
    // The gate the vehicle must cross next; 0 for an index outside the tables.
    int32_t GetNextGate(int32_t vehicle) const;
    // Every row back to no lap: next gate 0, no best lap, records 0, lap counter -1.
    void ResetLapTimes();
    // Next gate 0; a running lap counts again from simulated time 0.
    void ResetVehicleLap(int32_t vehicle);

    // Bits 1 and 2 of the second option word; nothing reads them.
    void SetOption2Bit1() { options2 |= 0x2u; }
    void ClearOption2Bit1() { options2 &= ~0x2u; }
    void SetOption2Bit2() { options2 |= 0x4u; }
    void ClearOption2Bit2() { options2 &= ~0x4u; }

    // The simulated time now; 0 without a clock.
    int32_t Now() const;

    int32_t nextGate[GE_LAP_VEHICLES] = {};
    int32_t lapRecords[GE_LAP_VEHICLES][GE_LAP_RECORDS] =
        {}; // start of the running lap, else durations
    int32_t bestLap[GE_LAP_VEHICLES] = {};
    int32_t lapCounter[GE_LAP_VEHICLES] = {}; // running lap's record; -1 while none started
    ge_SimClock *clock = nullptr;             // owned
    uint32_t options2 = 0;
    int32_t catchUpMs = 500;          // most simulated time one tick may add past the last tick
    float slipReversalDamping = 0.3f; // wheel slip reversal factor
    int32_t tyreModel = 0;
    uint32_t options = 0; // GE_PHYS_OPT_* bits
    dxWorld *world = nullptr;
    dxSpace *space = nullptr;
    dxJointGroup *contacts = nullptr;

private:
    void DestroyRetired();

    bool registered_ = false;
    // The previous pass's dynamics objects, destroyed at the next Init or at Shutdown.
    dxWorld *retiredWorld_ = nullptr;
    dxSpace *retiredSpace_ = nullptr;
    dxJointGroup *retiredContacts_ = nullptr;
};

// The one physics world; null until the first is built, and again once it is destroyed.
extern ge_PhysicsWorld *g_physicsWorld;
