#pragma once
// What the engine does to free the objects it holds in lists, whatever their kind. Any thread
// that owns the engine.

#include "engine/abi/object_layout.h"

#include <cstdint>

// Release runs the object's own release or free operation; Destroy frees its members and
// memory. Both do nothing (and log once per kind) for kinds whose records are not built into
// the engine.
void e3dObject_Release(e3dNamedObject *node);
void e3dObject_Destroy(e3dNamedObject *node);

// The free operations of a kind of plain record made by a later part of the engine (particle
// systems, sensor sets): release and destroy are only given nodes that isLive says are live
// records of the kind.
struct e3dRecordKind {
    bool (*isLive)(const void *address);
    void (*release)(e3dNamedObject *node); // frees what the record holds
    void (*destroy)(e3dNamedObject *node); // frees the record
};
// Adds the operations of e3dTAG_PARTICLES or e3dTAG_SENSOR_SET (other kinds are ignored); the
// kind adds them when its first record is made, so no record is freed without them. The
// operations are not copied: they live as long as the process.
void e3dObject_AddRecordKind(std::uint32_t kind, const e3dRecordKind *operations);

// Logs once per kind and operation that a kind has no such operation, so a frame loop does
// not flood the log.
void e3dObject_WarnNoOperation(const char *what, std::uint32_t kind);
