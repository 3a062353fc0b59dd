/*
 * Wraps an engine body and its first node in a handle through which the game moves, turns, scales
 * and animates an entity. The constructor fixes the kind from the first node's tag, and the vector
 * calls use that kind to pick the body, camera or light they reach. Some methods write the
 * engine's records directly, others send an operation through ge_Do. RemoveFromEngine drops the
 * body and node pointers, after which the methods that need them do nothing or return a default.
 * The handle also keeps an animation table, its own or the caller's, and a flag tells which.
 */
#include "game/wrappers/entity.h"

#include "base/core/osi_log.h"
#include "engine/abi/material_layout.h"
#include "engine/abi/mesh_kinds_layout.h"
#include "engine/abi/ops.h"
#include "engine/abi/scene_layout.h"
#include "game/wrappers/callbacks.h"
#include "game/wrappers/engine_binding.h"
#include "game/wrappers/engine_records_local.h"
#include "game/wrappers/world.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

e3dWord Word(const void *p) { return e3dWord_FromPtr(p); }

void Put(float out[3], float x, float y, float z) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
}
void Put(float out[3], const e3dVector &v) { Put(out, v.x, v.y, v.z); }

// The node kind tag as an entity kind.
int32_t KindOf(uint32_t tag) {
    switch (tag) {
    case e3dTAG_CAMERA:
        return GE_KIND_CAMERA;
    case e3dTAG_LIGHT:
        return GE_KIND_LIGHT;
    case e3dTAG_MESH:
    // Pivots and meshes share one kind; the constructor keeps the difference in GE_HANDLE_PIVOT.
    case e3dTAG_PIVOT:
        return GE_KIND_MESH;
    case e3dTAG_TARGET:
        return GE_KIND_TARGET;
    default:
        return GE_KIND_NONE;
    }
}

// Writable because Name returns char *, and shared by the handles without a body, so it must stay
// empty.
char emptyName[E3D_NAME_SIZE];

GE_ENGINE_RECORDS void ChangeBodyFlags(e3dBody *body, uint32_t mask, bool on) {
    // The cast to e3dObject comes before the conversion to a word, because a base-class pointer
    // can differ from the e3dBody address and the word carries no type to correct it later.
    ge_Do(on ? e3dDO_SET_FLAGS : e3dDO_CLEAR_FLAGS, Word(static_cast<e3dObject *>(body)), mask);
}

// Animation `number` modulo the count, through the lookup table when there is one.
GE_ENGINE_RECORDS e3dAnimation *AnimationByNumber(e3dBody *body, int32_t number) {
    int32_t count = body->animations.count;
    if (count <= 0)
        return nullptr;
    // The remainder takes the sign of the number: with 4 animations 5 gives 1, while -1 stays -1
    // and becomes 3 below. The test above also keeps a count of 0 from dividing.
    number %= count;
    if (number < 0)
        number += count;
    if (body->animationTable)
        return body->animationTable[number];
    // Without a table the list is walked; the result is null if it ends before the count says.
    e3dAnimation *a = body->animations.head;
    for (int32_t i = 0; a && i < number; i++)
        a = a->next;
    return a;
}

GE_ENGINE_RECORDS void Describe(ge_AnimInfo *record, e3dAnimation *a) {
    static const e3dVector ahead = {0, 0, -1};
    record->animation = a;
    record->number = a->number;
    record->frames = a->frames;
    record->travelDistance = a->travelDistance;
    record->travelDirection = a->travelDirection;
    record->startPosition = a->startPosition;
    // The forward direction at the start is (0, 0, -1) turned by the start orientation, the same
    // convention as in GetForward.
    ahead.Transform(record->startForward, a->startOrientation);
    record->startOrientation = a->startOrientation;
}

} // namespace

// The body is referred to, not copied. A null one gives an empty handle, and a body without nodes
// keeps its pointer but stays at GE_KIND_NONE.
GE_ENGINE_RECORDS ge_NodeHandle::ge_NodeHandle(e3dBody *b, ge_EntitySet *ownerList)
    : body(nullptr), firstNode(nullptr), kind(GE_KIND_NONE), flags(0), animData(0),
      animTable(nullptr), animTableSize(0), sensorBinding(nullptr), startHandler(nullptr),
      progressHandler(nullptr), endHandler(nullptr), cameraFlags(0), cameraSettings(nullptr),
      owner(nullptr) {
    if (!b)
        return;
    body = b;
    owner = ownerList;
    // Done before the nodes are looked at, so a body without nodes has it cleared too.
    body->enabled = 0;
    firstNode = ge_NodeOfHeader(body->nodes.head);
    if (!firstNode)
        return;
    kind = KindOf(firstNode->nodeKind);
    // Tests the tag, because kind no longer tells a pivot from a mesh. A pivot does not get the
    // flesh flag.
    if (firstNode->nodeKind == e3dTAG_PIVOT)
        flags |= GE_HANDLE_PIVOT;
    else if (kind == GE_KIND_MESH) {
        e3dMesh *mesh = ge_NodeMesh(firstNode);
        if (mesh && (mesh->flags & e3dMESH_FLESH))
            flags |= GE_HANDLE_FLESH;
    }
}

ge_NodeHandle::~ge_NodeHandle() {
    // animTable may be memory the caller passed to GetAnimTable; the flag marks the one allocated
    // there, and that one alone is freed. The body stays in the engine unless RemoveFromEngine was
    // called.
    if (flags & GE_HANDLE_OWNS_TABLE)
        std::free(animTable);
    ge_ReleaseCallbacks(this);
}

GE_ENGINE_RECORDS char *ge_NodeHandle::Name() { return body ? body->name : emptyName; }

GE_ENGINE_RECORDS e3dController *ge_NodeHandle::FindNode(const char *name) {
    if (!body || !name)
        return nullptr;
    for (e3dNamedObject *n = body->nodes.head; n; n = n->next)
        if (!strncasecmp(n->name, name, E3D_NAME_SIZE))
            return ge_NodeOfHeader(n);
    return nullptr;
}

GE_ENGINE_RECORDS void ge_NodeHandle::RemoveFromEngine(ge_World *world) {
    if (!body || !world || !world->scene)
        return;
    e3dWord scene = Word(world->scene);
    // The next pointer is read after the engine calls, so the loop needs the body's node list to
    // stay intact while the objects leave the scene.
    for (e3dNamedObject *n = body->nodes.head; n; n = n->next) {
        e3dController *node = ge_NodeOfHeader(n);
        e3dWord object = Word(node->object);
        switch (node->nodeKind) {
        case e3dTAG_MESH:
            ge_Do(e3dDO_REMOVE_OBJECT, scene, e3dTAG_MESH, 0, object);
            break;
        case e3dTAG_PIVOT:
            // A pivot is removed and then deleted; the other kinds are only taken out of the
            // scene.
            ge_Do(e3dDO_REMOVE_OBJECT, scene, e3dTAG_PIVOT, 0, object);
            ge_Do(e3dDO_DELETE_OBJECT, scene, e3dTAG_PIVOT, 0, object);
            break;
        case e3dTAG_LIGHT:
            ge_Do(e3dDO_REMOVE_OBJECT, scene, e3dTAG_LIGHT, 0, object);
            break;
        case e3dTAG_CAMERA:
            ge_Do(e3dDO_REMOVE_OBJECT, scene, e3dTAG_CAMERA, 0, object);
            break;
        default:
            break;
        }
    }
    // The body goes last, because the loop above still walks its nodes.
    ge_Do(e3dDO_REMOVE_OBJECT, scene, e3dTAG_BODY, 0, Word(static_cast<e3dObject *>(body)));
    // A second call now stops at the first test. The kind, flags and animation table stay until
    // the handle is destroyed.
    body = nullptr;
    firstNode = nullptr;
}

// ---- three-float properties ----

namespace {

// The floats of a record that one index of GetVector and SetVector reaches, for x, y and z in
// turn: a null one is 0 to a get and left alone by a set. None at all: the index reaches nothing.
struct Floats {
    float *at[3];
};
// These helpers return addresses inside the record, so one index table serves both reading and
// writing.
Floats Xyz(e3dVector &v) { return {{&v.x, &v.y, &v.z}}; }
Floats Rgb(float (&c)[3]) { return {{&c[0], &c[1], &c[2]}}; }
Floats Two(float &a, float &b) { return {{&a, &b, nullptr}}; }
Floats One(float &a) { return {{&a, nullptr, nullptr}}; }
constexpr Floats kNone = {{nullptr, nullptr, nullptr}};

GE_ENGINE_RECORDS Floats CameraFloats(e3dCamera &c, int32_t index, bool set) {
    switch (index) {
    case GE_VEC_POSITION:
        return Xyz(c.Source);
    case GE_VEC_TARGET:
        return Xyz(c.Target);
    case GE_VEC_RANGES:
        // The third place is null: ranges of 10 and 500 read as (10, 500, 0), and a set ignores z.
        return Two(c.Ranges[0], c.Ranges[1]);
    case GE_VEC_FOV:
        return One(c.FOV);
    case GE_VEC_FOG_COLOUR:
        return Rgb(c.fogColour);
    case GE_VEC_ASPECT: // read only
        return set ? kNone : One(c.aspect);
    case GE_VEC_ROLL: // written only
        return set ? One(c.Roll) : kNone;
    default:
        return kNone;
    }
}

GE_ENGINE_RECORDS Floats LightFloats(e3dLight &l, int32_t index, bool set) {
    switch (index) {
    case GE_VEC_POSITION:
        return Xyz(l.view.Source);
    case GE_VEC_TARGET:
        return Xyz(l.view.Target);
    case GE_VEC_COLOUR:
        return Rgb(l.colour);
    case GE_VEC_FALLOFF:
        return One(l.fallOff);
    case GE_VEC_HOTSPOT:
        return One(l.hotSpot);
    case GE_VEC_RANGES:
        return Two(l.nearRange, l.farRange);
    case GE_VEC_LIGHTMAP_DIFFUSE:
        // Without a light map a get reads the target and a set writes nothing.
        if (l.lightMap)
            return Rgb(l.lightMap->diffuse);
        return set ? kNone : Xyz(l.view.Target);
    default:
        // A get by the field of view's index reads the fall-off, by any index above it the target.
        if (set || index < GE_VEC_FOV)
            return kNone;
        return index == GE_VEC_FOV ? One(l.fallOff) : Xyz(l.view.Target);
    }
}

// What index reaches in the camera or light of a node of that kind.
GE_ENGINE_RECORDS Floats NodeFloats(e3dController *node, int32_t kind, int32_t index, bool set) {
    if (kind == GE_KIND_CAMERA) {
        e3dCamera *c = ge_NodeCamera(node);
        return c ? CameraFloats(*c, index, set) : kNone;
    }
    if (kind == GE_KIND_LIGHT) {
        e3dLight *l = ge_NodeLight(node);
        return l ? LightFloats(*l, index, set) : kNone;
    }
    return kNone;
}

} // namespace

GE_ENGINE_RECORDS void ge_NodeHandle::GetVector(float out[3], int32_t index) {
    if (!body || !firstNode || !out)
        return;
    if (kind == GE_KIND_MESH) {
        if (index == GE_VEC_POSITION) {
            // An unlocked body answers from its own position, any other from the first node. If
            // that node has no position, out keeps what it held, and ge_NodeHandle_Position relies
            // on this.
            if (body->flags & e3dBODY_UNLOCKED)
                Put(out, body->position);
            else if (firstNode->position)
                Put(out, *firstNode->position);
        } else if (index == GE_VEC_BOX_CENTRE) {
            if (e3dMesh *m = ge_NodeMesh(firstNode))
                Put(out, m->boxCentre);
        }
        return;
    }
    const Floats f = NodeFloats(firstNode, kind, index, false);
    // A null first address means the index reaches nothing, so out is left alone instead of being
    // zeroed. A field of view of 60 reads as (60, 0, 0).
    if (!f.at[0])
        return;
    for (int k = 0; k < 3; ++k)
        out[k] = f.at[k] ? *f.at[k] : 0.0f;
}

GE_ENGINE_RECORDS void ge_NodeHandle::SetVector(float x, float y, float z, int32_t index) {
    if (!body || !firstNode)
        return;
    // For a mesh the index is not looked at: any call moves the body. On a body that is not
    // unlocked GetVector reads the node, so the new value need not show there at once.
    if (kind == GE_KIND_MESH) {
        body->position = {x, y, z};
        return;
    }
    const Floats f = NodeFloats(firstNode, kind, index, true);
    const float v[3] = {x, y, z};
    for (int k = 0; k < 3; ++k)
        if (f.at[k])
            *f.at[k] = v[k];
}

void ge_NodeHandle::SetVectorV(const float v[3], int32_t index) {
    if (v)
        SetVector(v[0], v[1], v[2], index);
}

GE_ENGINE_RECORDS void ge_NodeHandle::SetScaledPosition(const float v[3]) {
    if (!body || !v)
        return;
    // The x scale serves all three axes: with scale.x at 2, (1, 5, 3) is stored as (2, 10, 6).
    float s = body->scale.x;
    SetVector(v[0] * s, v[1] * s, v[2] * s, GE_VEC_POSITION);
}

GE_ENGINE_RECORDS void ge_NodeHandle::SetMeshAnimParams(int32_t index, float a, float b, float c,
                                                        float d) {
    constexpr int32_t SPRITE_RECT = 10;
    if (kind != GE_KIND_MESH || index != SPRITE_RECT)
        return;
    e3dMesh *mesh = ge_NodeMesh(firstNode);
    // The sprite flag is what makes the cast of kindRecord below valid, so it has to be tested
    // first.
    if (!mesh || !(mesh->flags & e3dMESH_SPRITE) || !mesh->kindRecord)
        return;
    float *rect = static_cast<e3dSprite *>(mesh->kindRecord)->rect;
    rect[0] = a;
    rect[1] = b;
    rect[2] = c;
    rect[3] = d;
}

// ---- orientation ----

GE_ENGINE_RECORDS void ge_NodeHandle::Rotate(int32_t mode, float a, float b, float c, float d) {
    if (!body)
        return;
    e3dMatrix r;
    // Modes 0 and 1 build the turn from an axis and angle, 2 and 3 from Euler angles, where d is
    // ignored. Then 0 and 2 multiply it onto the present orientation, while 1 and 3 replace that.
    // Any other mode leaves the body as it was.
    switch (mode) {
    case 0:
    case 1:
        r.SetAxisAngle(a, b, c, d);
        break;
    case 2:
    case 3:
        r.SetEuler(a, b, c);
        break;
    default:
        return;
    }
    if (mode == 0 || mode == 2)
        body->orientation.MulAssign(r);
    else
        body->orientation = r;
}

void ge_NodeHandle::RotateV(int32_t mode, const float v[3], float d) {
    if (v)
        Rotate(mode, v[0], v[1], v[2], d);
}

GE_ENGINE_RECORDS void ge_NodeHandle::SetOrientation(int32_t mode, const e3dMatrix &m) {
    if (!body)
        return;
    // Odd modes replace and even ones multiply, as in Rotate, so a mode number means the same in
    // both.
    if (mode == 1 || mode == 3)
        body->orientation = m;
    else if (mode == 0 || mode == 2)
        body->orientation.MulAssign(m);
}

GE_ENGINE_RECORDS void ge_NodeHandle::GetOrientation(e3dMatrix &out) {
    if (!body)
        return;
    // The same choice between body and node as GetVector makes for a position; out stays unchanged
    // when the node has no orientation.
    if (body->flags & e3dBODY_UNLOCKED) {
        out = body->orientation;
        return;
    }
    if (!firstNode || !firstNode->orientation)
        return;
    e3dVector rows[3];
    for (int r = 0; r < 3; r++)
        rows[r] = firstNode->orientation->Row(r);
    e3dMatrix_FromRows(rows, out);
}

// The body's orientation, which Rotate and SetOrientation change at once (the first node
// takes it only at the next animation step).
GE_ENGINE_RECORDS void ge_NodeHandle::GetForward(float out[3]) {
    // The node's orientation has to exist, but the direction comes from the body's.
    if (!out || !body || !firstNode || !firstNode->orientation)
        return;
    static const e3dVector ahead = {0, 0, -1};
    e3dVector f;
    ahead.Transform(f, body->orientation);
    Put(out, f);
}

GE_ENGINE_RECORDS void ge_NodeHandle::SetChildOrientation(const char *name, int32_t mode,
                                                          const e3dMatrix &m) {
    e3dController *node = FindNode(name);
    if (!node || !node->orientation)
        return;
    // Writes through the node's own pointer and leaves the body's orientation alone. An unknown
    // name changes nothing.
    if (mode == 1 || mode == 3)
        *node->orientation = m;
    else if (mode == 0 || mode == 2)
        node->orientation->MulAssign(m);
}

GE_ENGINE_RECORDS void ge_NodeHandle::GetChildPivot(const char *name, float out[3]) {
    e3dController *node = FindNode(name);
    // When the name is not found out is not written, so the caller should give it a value
    // beforehand.
    if (node && node->position && out)
        Put(out, *node->position);
}

// ---- scale ----

GE_ENGINE_RECORDS void ge_NodeHandle::SetScale(float x, float y, float z, int32_t) {
    if (!body)
        return;
    body->scale = {x, y, z};
    // The engine receives the address of the stored scale, so the assignment above must come
    // first.
    ge_Do(e3dDO_SCALE_ANIMATIONS, Word(static_cast<e3dObject *>(body)), 0, 0, Word(&body->scale));
}

void ge_NodeHandle::SetScaleV(const float v[3], int32_t unused) {
    if (v)
        SetScale(v[0], v[1], v[2], unused);
}

GE_ENGINE_RECORDS void ge_NodeHandle::GetScale(float out[3]) {
    if (body && out)
        Put(out, body->scale);
}

// ---- animations ----

GE_ENGINE_RECORDS void ge_NodeHandle::PlaySequence(int32_t number, int32_t loop) {
    if (!body)
        return;
    ge_Do(e3dDO_PLAY_ANIMATION, Word(static_cast<e3dObject *>(body)), e3dWord_FromInt(number));
    // Set or cleared on each start, so looping does not carry over from the sequence before.
    ChangeBodyFlags(body, e3dBODY_LOOP, loop != 0);
}

GE_ENGINE_RECORDS void ge_NodeHandle::PlaySequenceByName(const char *name, int32_t loop) {
    if (!body || !name)
        return;
    // The number is passed as 0 and the name in the argument after it; a name the body lacks is
    // left to the engine to deal with.
    ge_Do(e3dDO_PLAY_ANIMATION, Word(static_cast<e3dObject *>(body)), 0, Word(name));
    ChangeBodyFlags(body, e3dBODY_LOOP, loop != 0);
}

GE_ENGINE_RECORDS int32_t ge_NodeHandle::FindSequence(const char *name) {
    if (!body || !name)
        return -1;
    // Counts places in the list from 0, which is the number AnimationByNumber takes.
    int32_t i = 0;
    for (e3dAnimation *a = body->animations.head; a; a = a->next, i++)
        if (!strncasecmp(a->name, name, E3D_NAME_SIZE))
            return i;
    return -1;
}

GE_ENGINE_RECORDS int32_t ge_NodeHandle::FindSecondarySequence(const char *name) {
    if (!body || !name)
        return -1;
    int32_t i = 0;
    // This is a separate list, so its numbers are not interchangeable with those of FindSequence.
    for (e3dSequence *s = body->sequences.head; s; s = s->next, i++)
        if (!strncasecmp(s->name, name, E3D_NAME_SIZE))
            return i;
    return -1;
}

GE_ENGINE_RECORDS int32_t ge_NodeHandle::SequenceCount() {
    return body ? body->animations.count : 0;
}

GE_ENGINE_RECORDS int32_t ge_NodeHandle::CurrentSequenceNumber() {
    // 0 can mean that no animation is current or that the current one has number 0.
    return body && body->currentAnimation ? body->currentAnimation->number : 0;
}

GE_ENGINE_RECORDS int32_t ge_NodeHandle::GetSequence(int32_t *frame) {
    if (!body)
        return 0;
    if (frame)
        *frame = static_cast<int32_t>(body->frame);
    return body->currentAnimationNumber;
}

GE_ENGINE_RECORDS int32_t ge_NodeHandle::PlayState() {
    if (!body)
        return GE_PLAYSTATE_PLAYING;
    // Looping is tested first, so a looping body reports that even while its ended flag is set.
    if (body->flags & e3dBODY_LOOP)
        return GE_PLAYSTATE_LOOP;
    if (body->flags & e3dBODY_ENDED)
        return GE_PLAYSTATE_ENDED;
    return GE_PLAYSTATE_PLAYING;
}

namespace {
uint32_t BodyFlagOfPlayFlag(int32_t flag) {
    switch (flag) {
    case GE_PLAY_ENDED:
        return e3dBODY_ENDED;
    case GE_PLAY_LOOP:
        return e3dBODY_LOOP;
    case GE_PLAY_PAUSED:
        return e3dBODY_PAUSED;
    default:
        // No bit at all; TestPlayFlag then answers 0 and SetPlayFlag does nothing.
        return 0;
    }
}
} // namespace

GE_ENGINE_RECORDS int32_t ge_NodeHandle::TestPlayFlag(int32_t flag) {
    uint32_t bit = BodyFlagOfPlayFlag(flag);
    return body && bit && (body->flags & bit) ? 1 : 0;
}

GE_ENGINE_RECORDS void ge_NodeHandle::SetPlayFlag(int32_t flag, int32_t on) {
    uint32_t bit = BodyFlagOfPlayFlag(flag);
    if (body && bit)
        ChangeBodyFlags(body, bit, on != 0);
}

GE_ENGINE_RECORDS int32_t ge_NodeHandle::SetSequenceTime(int32_t number, float *value) {
    if (body)
        ge_Do(e3dDO_PLAY_SEQUENCE, Word(static_cast<e3dObject *>(body)), e3dWord_FromInt(number), 0,
              Word(value));
    // The result is 1 even without a body, so it says nothing about success.
    return 1;
}

GE_ENGINE_RECORDS int32_t ge_NodeHandle::RunPathSequence(int32_t sequence, float (*points)[3],
                                                         int32_t count) {
    if (!body)
        return 0;
    // The points go in the third argument; the sequence number and count go in the eighth and
    // ninth, so the zeros between them must stay.
    return e3dWord_Int(ge_Do(e3dDO_RUN_PATH_SEQUENCE, Word(static_cast<e3dObject *>(body)), 0,
                             Word(points), 0, 0, 0, 0, e3dWord_FromInt(sequence),
                             e3dWord_FromInt(count)));
}

GE_ENGINE_RECORDS int32_t ge_NodeHandle::Animate(int32_t steps) {
    if (!body)
        return 0;
    return e3dWord_Int(
        ge_Do(e3dDO_ANIMATE, Word(static_cast<e3dObject *>(body)), e3dWord_FromInt(steps)));
}

// Fills one record for each name, or for each animation when names is null, and remembers the
// table for later calls. Memory allocated here belongs to the handle, so the caller must not free
// it and must expect a later call to replace it.
GE_ENGINE_RECORDS ge_AnimInfo *ge_NodeHandle::GetAnimTable(ge_AnimInfo *table,
                                                           const char *const *names, int32_t count,
                                                           int32_t stride) {
    if (!body)
        return nullptr;
    if (stride <= 0)
        stride = static_cast<int32_t>(sizeof(ge_AnimInfo));
    int32_t available = body->animations.count;
    // A count of 0 asks for everything; a list of names must then end with a null pointer.
    if (count == 0) {
        if (!names) {
            count = available;
        } else {
            while (names[count])
                count++;
            osi_ErrorLog("num anims %d", count);
        }
    }
    // The count is capped by the body's animations, so with 12 names and 8 animations only the
    // first 8 names are looked up.
    if (count > available)
        count = available;
    if (count < 0)
        count = 0;
    if (table && table != animTable && (flags & GE_HANDLE_OWNS_TABLE)) {
        // A table of the caller's replaces the handle's own.
        std::free(animTable);
        animTable = nullptr;
        flags &= ~GE_HANDLE_OWNS_TABLE;
    }
    // The size includes the end record: a table made for 4 holds 5, so a request for 6 needs 7 and
    // replaces it, while one for 3 uses it again.
    if (!table && animTable && (flags & GE_HANDLE_OWNS_TABLE) && animTableSize < count + 1) {
        // The cached table is too small for this count: a larger one replaces it.
        std::free(animTable);
        animTable = nullptr;
        flags &= ~GE_HANDLE_OWNS_TABLE;
    }
    // Null means the table of the last successful call, which may be the caller's, so that memory
    // must still exist and be large enough.
    if (!table)
        table = animTable;
    if (!table) {
        // One record more than asked for: it keeps a null animation and the number -1, which mark
        // the end.
        table =
            static_cast<ge_AnimInfo *>(std::calloc(static_cast<size_t>(count) + 1, sizeof *table));
        if (!table)
            return nullptr;
        for (int32_t i = 0; i <= count; i++) {
            table[i].animation = nullptr;
            table[i].number = -1;
        }
        flags |= GE_HANDLE_OWNS_TABLE;
        animTableSize = count + 1;
        stride = static_cast<int32_t>(sizeof(ge_AnimInfo));
    } else if (table == animTable && (flags & GE_HANDLE_OWNS_TABLE)) {
        // The handle's own records lie close together, so a stride meant for the caller's memory
        // must not apply to them.
        stride = static_cast<int32_t>(sizeof(ge_AnimInfo));
    }
    char *base = reinterpret_cast<char *>(table);
    for (int32_t i = 0; i < count; i++) {
        // The stride is in bytes, so a record may sit inside a larger structure: with 128, record
        // 2 starts at byte 256.
        ge_AnimInfo *record =
            reinterpret_cast<ge_AnimInfo *>(base + static_cast<size_t>(i) * stride);
        e3dAnimation *a = nullptr;
        if (!names) {
            a = body->animations.head;
            for (int32_t k = 0; a && k < i; k++)
                a = a->next;
        } else {
            int32_t number = FindSequence(names[i]);
            if (number < 0) {
                osi_ErrorLog("Cant Find %s animation in body %s", names[i], body->name);
                return nullptr;
            }
            a = AnimationByNumber(body, number);
        }
        // When the list ends early the record keeps what it held.
        if (a)
            Describe(record, a);
    }
    animTable = table;
    return table;
}

bool ge_NodeHandle_Position(ge_NodeHandle *entity, e3dVector *out) {
    if (!entity || !entity->body || !entity->firstNode || !out)
        return false;
    // GetVector leaves what a kind does not give.
    float v[3] = {std::nanf(""), std::nanf(""), std::nanf("")};
    entity->GetVector(v, GE_VEC_POSITION);
    // A NaN left over means GetVector wrote no position, as for a target node or a mesh node
    // without one. out is then left as it was.
    if (std::isnan(v[0]) || std::isnan(v[1]) || std::isnan(v[2]))
        return false;
    *out = {v[0], v[1], v[2]};
    return true;
}
