#pragma once
// Sensor sets: named groups of sensor meshes held by a body. Each physics step with sensor
// testing, every activated set is tested against the sets of nearby bodies and runs a small
// entered / inside / left state machine, calling the game's callback with the set it met.
// The game installs the callback and its context, switches sets on and off (flag 0x1) and
// reads the state and contact point, so the order of the fields is part of the interface
// between the deliverables. The engine owns every record; game thread only.

#include "base/core/vector.h"
#include "base/text/set.h"
#include "engine/abi/object_layout.h"

#include <cstdint>

struct e3dScene;
class e3dTokenStream;
class e3dBody;
class e3dMesh;
struct SensorSet;

// Sensor set flags (the header's flags word).
enum e3dSensorSetFlags : std::uint32_t {
    e3dSENSORSET_ACTIVATED = 0x1, // tested at each physics step (the game sets and clears it)
    e3dSENSORSET_OR_TEST = 0x2,   // a hit when any sensor overlaps the tested sensor
    e3dSENSORSET_AND_TEST = 0x4,  // a hit when every sensor overlaps the tested sensor
    e3dSENSORSET_NOT_TEST = 0x8,  // every tested pair reports a hit with no other set
};

// Sensor set states.
enum e3dSensorSetState : std::int32_t {
    e3dSENSOR_IDLE = 0,
    e3dSENSOR_ENTERED = 1,
    e3dSENSOR_INSIDE = 2,
    e3dSENSOR_LEFT = 4,
};

// fn(set, other set or null, host context).
using e3dSensorCallback = void (*)(SensorSet *set, SensorSet *other, void *hostContext);

// Sensor kinds.
constexpr std::int32_t e3dSENSOR_KIND_CENTRE = 0; // follows the mesh's transformed centre
constexpr std::int32_t e3dSENSOR_KIND_ENTRY = 4; // follows the transformed entry after its vertices

// The kind record of a sensor mesh (mesh state bit 31); malloc'd, freed with its mesh.
struct e3dSensor {
    e3dMesh *mesh;          // the sensor mesh that owns the record
    std::int32_t word;      // 1 at creation; not read by the tests
    std::int32_t kind;      // e3dSENSOR_KIND_CENTRE or e3dSENSOR_KIND_ENTRY
    std::uint32_t value;    // from the binary mesh record; not read by the tests
    e3dVector position;     // stored position; a kind-0 refresh overwrites it
    e3dVector vector;       // from the binary mesh record; not read by the tests
    e3dVector contactPoint; // world position at the last overlap
    float radius;
    float radiusSquared;            // what the tests use
    const e3dVector *worldPosition; // set at each refresh, or null
    float refreshTime;              // environment time of the last refresh; -1 at creation
};

struct SensorSet : e3dNamedObject {
    std::int32_t state;         // e3dSensorSetState (the game reads it)
    e3dSet sensors;             // the sensor meshes (kind e3dTAG_MESH)
    e3dBody *holder;            // the body holding the set
    void *hostContext;          // the game's binding, passed to the callback (the game writes it)
    SensorSet *partner;         // the set met when the state went from idle to entered
    e3dVector contactPoint;     // sensor position at the last or-test contact (the game reads it)
    e3dSensorCallback callback; // (the game writes it)
    void *userData;             // the "userdata:" record (malloc'd), or null

    // ---- the engine's operations (engine/bodies/sensor.cpp); the game calls none ----
    // The sensor set block after "SensorSet" and the name; holder is the body named by the
    // scene's SensorSetHolder word, or null. 1, or 0 after an error line.
    std::int32_t ReadScript(e3dScene *scene, e3dTokenStream *stream, e3dBody *holderBody);
    // One test of an activated set held by holderBody against the scene's other sensor bodies.
    void Test(e3dScene *scene, e3dBody *holderBody);
    // The state machine with the result of a test and the set met.
    void SetState(bool hit, SensorSet *other);
    // Empties the sensors (the holder body is destroyed).
    void Release();
};
