#pragma once
// Animatable properties: named, typed views of fields of scene objects. A property link makes
// one property follow another every frame (copied, multiplied or added, converted to the
// target's type). Each kind keeps its properties in an e3dList of malloc'd records built on
// first use; the scene keeps its links in an e3dList of target properties.

#include <cstdint>

// Type codes: the low 16 bits are the value's size in bytes.
enum e3dPropertyType : std::uint32_t {
    e3dPROP_FLAG = 0x10004, // 32-bit integer, 0 or not 0
    e3dPROP_FLOAT = 0x20004,
    e3dPROP_INT = 0x30004,
    e3dPROP_VECTOR = 0x4000C,   // three floats
    e3dPROP_ROTATION = 0x50024, // e3dMatrix
};

// Link modes (0 and 1 both assign).
enum e3dPropertyMode : std::int32_t {
    e3dPROP_ASSIGN = 1,
    e3dPROP_MULTIPLY = 2,
    e3dPROP_ADD = 3,
};

struct e3dPropertyRef {
    char name[32];
    std::uint32_t zero[3];
    std::uint32_t type;
    e3dPropertyRef *source; // the property this one follows, or null
    void *value;            // into the owning object
    float minimum;          // -32000 at construction
    float maximum;          // 32000 at construction
    std::int32_t mode;
};
