#pragma once
// Engine-side entry points of sensors and sensor sets: making sensor records for meshes,
// making and copying sets, the refresh and overlap tests, the body's sensor sphere and
// installing the block reader. Game thread only.

#include "engine/abi/sensor_layout.h"

#include <cstdint>

struct e3dScene;
class e3dBody;
struct e3dSensorSphere;
class e3dMesh;

// Makes the mesh a sensor: a new sensor record (word 1, kind 0, the value, radius and its
// square, the two vectors of the binary mesh record, refresh time -1) becomes its kind record
// (an earlier one is freed), state bit 31 and mesh flags 0x2 and 0x4 are set. The record, or
// null when memory runs out (the mesh is then left as it was).
e3dSensor *e3dSensor_New(e3dMesh *mesh, std::uint32_t value, float radius,
                         const e3dVector &firstVector, const e3dVector &secondVector);
// A copy of source owned by mesh (its kind record): no world position, refresh time 0. Null
// when memory runs out or either is null.
e3dSensor *e3dSensor_Copy(const e3dSensor *source, e3dMesh *mesh);
// The sensor record of a mesh, or null when the mesh is no sensor.
e3dSensor *e3dSensor_Of(e3dMesh *mesh);

// A new sensor set named name (cut to 31 characters): flags 0x2 | the scene's default
// sensor-set flags, state 0, no sensors, holder, callback or context. It is in no list.
// Null when memory runs out.
SensorSet *e3dScene_NewSensorSet(e3dScene *scene, const char *name);
// True for the address of a set made by e3dScene_NewSensorSet and not freed yet.
bool e3dSensorSet_IsLive(const void *address);
// Releases and frees a set made by e3dScene_NewSensorSet (its user data with it).
void e3dSensorSet_Free(SensorSet *set);
// Releases and frees every sensor set of the body and empties its sensor-set set.
void e3dSensorSet_FreeAll(e3dBody *body);

// The copy of source for a cloned body: a new set named prefix + the part of the source's name
// after its first '_', held by holder, with the source's flags, state 0, no context, partner
// or callback, and for each sensor mesh of the source the scene's mesh of the same prefixed
// name. It is not added to the holder. Null when a sensor mesh has no copy in the scene (then
// *missing, when given, gets that prefixed name in a static buffer) or memory runs out.
SensorSet *e3dSensorSet_Copy(e3dScene *scene, const SensorSet *source, e3dBody *holder,
                             const char *prefix, const char **missing);

// Refreshes the sensor's world position for the environment's time.
void e3dSensor_UpdatePosition(e3dSensor *sensor, e3dScene *scene);
// True when two kind-0 sensors overlap; both contact points then become a's world position.
bool e3dSensor_Overlap(e3dSensor *a, e3dSensor *b);

// The sphere around the sensors of the body's activated sensor sets, each refreshed first,
// into out: their average position and the largest squared reach from it. False, with out
// untouched, when no such set holds a sensor.
bool e3dSensorSet_BodySphere(e3dScene *scene, e3dBody *body, e3dSensorSphere *out);
// The body's sensor sphere for this step; a body with no sensor in an activated set gets size
// -1 (it meets no other body). False then.
bool e3dSensorSet_UpdateSphere(e3dScene *scene, e3dBody *body);

// Installs the "SensorSet" block reader.
void e3dSensorSet_Install();
