#pragma once
// The header every named engine record begins with, the kind tags, and the header of the
// engine's intrusive object lists. Both deliverables read these fields directly.

#include <cstddef>
#include <cstdint>

// Kind tags; they double as the chunk identifiers of binary scene files.
enum e3dObjectTag : std::uint32_t {
    e3dTAG_MATERIAL = 0xF000AABB,
    e3dTAG_CAMERA = 0xF001AABB,
    e3dTAG_LIGHT = 0xF002AABB,
    e3dTAG_MESH = 0xF003AABB,
    e3dTAG_BODY_CHUNK = 0xF004AABB, // body chunk of the older binary form
    e3dTAG_PIVOT = 0xF005AABB,      // body node with its own pivot object
    e3dTAG_TARGET = 0xF006AABB,     // body node that follows a camera's or light's target
    e3dTAG_ANIMATION = 0xF007AABB,  // chunk only
    e3dTAG_SENSOR_SET = 0xF008AABB,
    e3dTAG_TEXTURE = 0xF009AABB, // texture or pixmap
    e3dTAG_BODY = 0xF044AABB,
    e3dTAG_PARTICLES = 0xF503AABB,
    // Sub-kinds of the object table rows.
    e3dTAG_CAMERA_TARGET = 0xF011AABB,
    e3dTAG_SPOT_LIGHT = 0xF022AABB,
    e3dTAG_LIGHT_TARGET = 0xF032AABB,
    e3dTAG_MESH_SUB1 = 0xF103AABB,
    e3dTAG_MESH_SUB2 = 0xF203AABB,
    e3dTAG_MESH_SUB3 = 0xF303AABB,
    e3dTAG_MESH_SENSOR = 0xF403AABB,
    // Ends a record sequence in binary files.
    e3dTAG_END = 0xFFFFED00,
};

// Names hold at most this many characters plus the terminating zero.
constexpr int E3D_NAME_SIZE = 32;
constexpr int E3D_NAME_MAX = E3D_NAME_SIZE - 1;

// The named header: name, kind tag, list links and flags. List links point at the
// neighbour's header, which is where its name is; a record with a table of operations keeps
// the header right after the table (see e3dObject). Names are compared without regard to case.
struct e3dNamedObject {
    char name[E3D_NAME_SIZE];
    std::uint32_t kind;
    e3dNamedObject *prev;
    e3dNamedObject *next;
    std::uint32_t flags;
};

static_assert(offsetof(e3dNamedObject, name) == 0, "the name comes first");
static_assert(offsetof(e3dNamedObject, kind) == E3D_NAME_SIZE, "the kind tag follows the name");
static_assert(offsetof(e3dNamedObject, prev) < offsetof(e3dNamedObject, next) &&
                  offsetof(e3dNamedObject, next) < offsetof(e3dNamedObject, flags),
              "links, then flags");

// The root of every engine record with a table of operations (meshes, pivots, cameras,
// materials, textures and pixmaps, bodies, body nodes): the table first, then the named
// header. Engine objects are freed by their kind's own operations, never by the game.
// The engine counts every such object while it lives, so addresses handed in by the game can
// be checked before use (engine/core/object_count.cpp).
class e3dObject : public e3dNamedObject {
public:
    e3dObject();
    e3dObject(const e3dObject &other);
    e3dObject &operator=(const e3dObject &) = default;
    virtual ~e3dObject();
};

// The header of an object with a table of operations.
inline e3dNamedObject *e3dObject_Header(e3dObject *object) { return object; }
// The object whose header this is. Only for headers of objects with a table of operations.
inline e3dObject *e3dObject_FromHeader(e3dNamedObject *header) {
    return static_cast<e3dObject *>(header);
}

// True for the kinds whose records have a table of operations (their value is an e3dObject).
constexpr bool e3dObject_KindHasOperations(std::uint32_t kind) {
    return kind == e3dTAG_MATERIAL || kind == e3dTAG_CAMERA || kind == e3dTAG_MESH ||
           kind == e3dTAG_BODY || kind == e3dTAG_PIVOT || kind == e3dTAG_TARGET ||
           kind == e3dTAG_TEXTURE;
}

// The header of a list: count, capacity of the index array, head, tail, index array (an
// array of node addresses built on demand for access by position, or null).
struct e3dObjectList {
    std::int32_t count;
    std::int32_t capacity;
    e3dNamedObject *head;
    e3dNamedObject *tail;
    e3dNamedObject **index;
};

static_assert(offsetof(e3dObjectList, count) == 0, "count comes first");

// Where the name of a set value lies, by kind (the sets of values use it to find, sort and
// select engine objects): kind 0, lights and sensor sets hold their name first (kind 0 is
// also a plain text); materials, cameras, meshes and bodies keep it after their table of
// operations; other kinds have no name (null). A null value has no name either.
inline const char *e3dObject_NameOfValue(std::uintptr_t value, std::uint32_t kind) {
    if (!value)
        return nullptr;
    switch (kind) {
    case 0:
    case e3dTAG_LIGHT:
    case e3dTAG_SENSOR_SET:
        return reinterpret_cast<const char *>(value);
    case e3dTAG_MATERIAL:
    case e3dTAG_CAMERA:
    case e3dTAG_MESH:
    case e3dTAG_BODY:
        // Through the header (an upcast): no dynamic-type check, so code that does not link
        // the engine's objects (the game, the base library's tests) can use it.
        return e3dObject_Header(reinterpret_cast<e3dObject *>(value))->name;
    default:
        return nullptr;
    }
}

// The set value that stands for a list node, by kind: the record itself for plain records
// (kind 0 and sensor sets), the object before the header for meshes and bodies; 0 for other
// kinds, which a list of values cannot be filled from.
inline std::uintptr_t e3dObject_ValueOfNode(e3dNamedObject *node, std::uint32_t kind) {
    if (!node)
        return 0;
    switch (kind) {
    case 0:
    case e3dTAG_SENSOR_SET:
        return reinterpret_cast<std::uintptr_t>(node);
    case e3dTAG_MESH:
    case e3dTAG_BODY:
        return reinterpret_cast<std::uintptr_t>(e3dObject_FromHeader(node));
    default:
        return 0;
    }
}
