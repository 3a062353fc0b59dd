// Every e3dObject is counted from its construction to its destruction, so addresses the game
// hands in can be checked before they are used.

#include "engine/core/object_list.h"

#include <unordered_set>

namespace {

// Built on first use, so static engine objects that register here are destroyed before it.
std::unordered_set<const void *> &LiveObjects() {
    static std::unordered_set<const void *> live;
    return live;
}

} // namespace

e3dObject::e3dObject() : e3dNamedObject{} { LiveObjects().insert(this); }

e3dObject::e3dObject(const e3dObject &other) : e3dNamedObject(other) {
    prev = next = nullptr;
    LiveObjects().insert(this);
}

e3dObject::~e3dObject() { LiveObjects().erase(this); }

bool e3dObject_IsLive(const void *address) { return address && LiveObjects().count(address) != 0; }
