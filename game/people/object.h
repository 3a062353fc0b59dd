#pragma once
// ge_Object, an interactive object of a character (a key, a door, a place to examine): a named
// record in its character's object list, also held by inventories. It is anchored to the world
// by an engine entity (its position and a circular range), a floor polygon or a Range shape.
// The object block of the scene file, its settings texts and flag tests, the inside rule, the
// reference point and range, the block writer and the recognition of doors. Game thread only.

#include "game/core/named_list.h"
#include "game/core/text_table.h"
#include "game/script/script.h"

#include <cstdint>
#include <string>

class e3dTokenStream;
class ge_Character;
class ge_NodeHandle;
class ge_Polygon;
class ge_Scene;
class ge_Shape;
class ge_ObjectStats;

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
    GE_OBJ_DOOR = 0x1000, // set at load for a door entity
};
constexpr int32_t GE_OBJ_DEFAULT_FLAGS = GE_OBJ_EXAMINABLE | GE_OBJ_ENABLED;

// Range states written by the character's active-object update.
enum ge_ObjectRangeState : int32_t {
    GE_RANGE_NONE = 0,
    GE_RANGE_INSIDE = 1,
    GE_RANGE_ENTERED = 2,
    GE_RANGE_LEFT = 3,
};

constexpr int32_t GE_ROOM_SCOPE_MAX = 63;
// The wildcard patterns of the door entities' models.
extern const char *const ge_DoorPatterns;

class ge_Object : public ge_NamedRecord {
public:
    // Defaults: flags examinable and Enabled, range 1.5 block units, size 1, no anchor.
    explicit ge_Object(const char *name = nullptr);
    ~ge_Object() override;

    // Reads an object block body from stream (fromText 0: the scene file, up to "}") or
    // applies a settings text (fromText 1), for owner. 1, or 0 after the error line; settings
    // applied before a failure stay.
    int32_t Parse(ge_Character *owner, e3dTokenStream &stream, int32_t fromText);
    // Parse on a text ("pickable FALSE examinable FALSE assigned TRUE").
    int32_t ParseText(ge_Character *owner, const char *text);
    // The OR of the test words of text over the current flags ("!word": 1 when clear).
    int32_t TestFlags(const char *text) const;
    // Mode 1 sets Inside, 0 clears it, -1 keeps it; the Inside bit.
    int32_t SetInside(int32_t mode);
    // Inside by the inside rule for the point; the Inside bit.
    int32_t UpdateInside(float x, float y, float z);
    // The reference point and range for distance choices.
    void GetPositionAndRange(float point[3], float *outRange) const;
    // The largest distance from the polygon's centroid to its points (0 without points).
    void ComputeRadius();
    // Appends the object as an object block.
    void Write(std::string &text) const;
    bool IsDoor() const { return (flags & GE_OBJ_DOOR) != 0; }

    ge_NodeHandle *entity = nullptr;
    ge_NodeHandle *secondLeaf = nullptr; // a double door's second leaf
    int32_t flags = GE_OBJ_DEFAULT_FLAGS;
    int32_t loadedFlags = GE_OBJ_DEFAULT_FLAGS;
    int32_t takeAnimation = 0; // 0, or the take slot 85, 86, 87
    float operationRange = 0.0f;
    ge_Polygon *polygon = nullptr;
    float range;
    ge_Shape *rangeShape = nullptr;
    float size[3] = {1.0f, 1.0f, 1.0f};
    ge_Object *nextActive = nullptr; // the owner's active-object chain
    ge_ScriptProgram examine, operate, in, out, run;
    ge_Character *character = nullptr; // the character whose entity is this object's entity
    TextTable examineTexts;
    ge_ObjectStats *statistics = nullptr; // owned; made with the object (null: no memory)
    int32_t examineAnimation = -1;
    int32_t rangeState = GE_RANGE_NONE;
    float radius = 0.0f;
    char roomScope[GE_ROOM_SCOPE_MAX + 1] = {};

private:
    // The end steps after a block or a text.
    int32_t Finish(ge_Character *owner, int32_t fromText);
    void RecogniseDoor(ge_Scene &scene);
};

// 1 when the entity name is a door's (one of the door patterns, case ignored).
bool ge_IsDoorName(const char *entityName);
