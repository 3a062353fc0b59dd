#pragma once
// ge_Object, an interactive object of a character (a key, a door, a place to examine): a named
// record in its character's object list, also held by inventories. It is anchored to the
// world by an engine entity (its position and a circular range), a floor polygon or a Range
// shape. Game thread only.

#include "game/script/script.h"
#include "game/story/text_table.h"
#include "game/world/named_list.h"

#include <cstdint>

class ge_NodeHandle;
class ge_Polygon;
class ge_Shape;
class ge_Character;

// Flag bits.
enum ge_ObjectFlag : int32_t {
    GE_OBJ_PICKABLE = 0x1,
    GE_OBJ_EXAMINABLE = 0x2,
    GE_OBJ_OPERATED = 0x4,
    GE_OBJ_EXAMINATED = 0x8,
    GE_OBJ_AUTOCAMERA = 0x10,
    GE_OBJ_RANDOMPOS = 0x20,
    GE_OBJ_COMBINED = 0x40,
    GE_OBJ_ASSIGNED = 0x80,
    GE_OBJ_ENABLED = 0x100,
    GE_OBJ_INSIDE = 0x200,
    GE_OBJ_COLLISION = 0x400,
    GE_OBJ_SOUNDSTATE = 0x800,
    GE_OBJ_DOOR = 0x1000,
};

constexpr int32_t GE_OBJ_DEFAULT_FLAGS = GE_OBJ_EXAMINABLE | GE_OBJ_ENABLED;

// Range states written by the owner's active-object update.
enum ge_ObjectRangeState : int32_t {
    GE_RANGE_NONE = 0,
    GE_RANGE_INSIDE = 1,
    GE_RANGE_ENTERED = 2,
    GE_RANGE_LEFT = 3,
};

class ge_Object : public ge_NamedRecord {
public:
    // The defaults: examinable and enabled, range 1.5 m, size 1.
    explicit ge_Object(const char *name = nullptr);

    // Mode 1 sets the Inside flag, 0 clears it, -1 leaves it; the Inside bit.
    int32_t SetInside(int32_t mode);
    // The Inside flag by the inside rule for (x, y, z): within the polygon, or strictly within
    // the range (of the range shape, else of the entity) in the floor plane. The Inside bit.
    int32_t UpdateInside(float x, float y, float z);
    // The reference point and range for distance choices: the range shape's A and radius, else
    // the entity's position (a door's pivot, a double door's mid-pivot) and the range.
    void GetPositionAndRange(float point[3], float *outRange);

    ge_NodeHandle *entity = nullptr;
    ge_NodeHandle *secondLeaf = nullptr;
    int32_t flags = GE_OBJ_DEFAULT_FLAGS;
    int32_t loadedFlags = GE_OBJ_DEFAULT_FLAGS;
    int32_t takeAnimation = 0;
    float operationRange = 0.0f;
    ge_Polygon *polygon = nullptr;
    float range = 0.0f;
    ge_Shape *rangeShape = nullptr;
    float size[3] = {1.0f, 1.0f, 1.0f};
    ge_Object *nextActive = nullptr; // the owner's active-object list
    ge_ScriptProgram examine, operate, in, out, run;
    ge_Character *character = nullptr; // the character whose entity this object's entity is
    TextTable examineTexts;
    void *statistics = nullptr;
    int32_t examineAnimation = -1;
    int32_t rangeState = GE_RANGE_NONE;
    float radius = 0.0f;
    char roomScope[64] = {};
};
