// Bodies: construction and destruction, linking nodes, the body block of the scene language,
// binary node records, bounds and the sensor sphere.

#include "engine/bodies/body.h"

#include "base/core/osi_log.h"
#include "engine/abi/scene_layout.h"
#include "engine/bodies/body_local.h"
#include "engine/bodies/controller.h"
#include "engine/bodies/physics_local.h"
#include "engine/bodies/sensor.h"
#include "engine/core/engine_state.h"
#include "engine/core/object_list.h"
#include "engine/core/property_list.h"
#include "engine/language/block_tokens.h"
#include "engine/objects/mesh.h"
#include "engine/objects/mesh_kinds.h"
#include "engine/render/update.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>

// Makes bodies, fills them with nodes, measures them and tears them down. A body enters the scene
// through e3dScene_NewBody, then gets its nodes from a text block or from binary records; both end
// in LinkObject, which finds the father among the nodes already linked, so fathers must come
// first. Meshes linked there are also gathered in a set, from which ComputeBounds later builds the
// box and radius. The token reader here skips tokens that are too long and stops at the end of the
// stream.
bool e3dBody_NextToken(e3dTokenStream *stream, e3dBodyToken &token, std::uint8_t lineMode) {
    for (;;) {
        std::int32_t n = stream->ReadToken(lineMode, token.data());
        if (n > 0)
            return true;
        if (n == e3dTokenStream::TOKEN_TOO_LONG || n == e3dTokenStream::TOKEN_STRING_TOO_LONG)
            continue;
        if (n == 0 && !stream->AtEnd())
            continue;
        return false;
    }
}

namespace {

// Start value for minimum and maximum searches, and the distance held by an unused slot.
constexpr float kFar = 1e37f;

void ResetDistanceSlots(e3dBody *body, std::int32_t from) {
    // Slots below from keep their contents: from 2 resets slots 2 and 3, and a negative from
    // resets all four.
    for (std::int32_t i = from < 0 ? 0 : from; i < 4; ++i) {
        body->distanceSlots[i] = kFar;
        body->distanceSlotValues[i] = 0;
    }
}

// A mesh's share of the body's bounds: the box of its eight box corners as the last visibility
// test placed them (the pass-2 buffer, which every pass fills with the corners in the scene's
// space), and its own box in mesh space. False when the mesh does not count: hidden or fake
// unless drawn anyway, or never made ready for a transform.
bool MeshBounds(const e3dMesh *mesh, e3dVector *min, e3dVector *max, e3dVector *ownMin,
                e3dVector *ownMax) {
    if ((mesh->flags & (e3dMESH_HIDDEN | e3dMESH_FAKE)) && !(mesh->flags & e3dMESH_DRAW_ANYWAY))
        return false;
    const e3dTransformedVertex *placed = mesh->passBuffers[2];
    if (!placed || !mesh->vertices)
        return false;
    // The box corners take the last slots of the vertex array: with 100 slots and 8 corners, they
    // are 92 to 99.
    const std::int32_t first = e3dMesh_VertexSlots(mesh) - E3D_BOX_VERTICES;
    *min = *ownMin = {kFar, kFar, kFar};
    *max = *ownMax = {-kFar, -kFar, -kFar};
    for (std::int32_t k = first; k < first + E3D_BOX_VERTICES; ++k) {
        // The third coordinate is in the field named w.
        const e3dVector corner{placed[k].x, placed[k].y, placed[k].w};
        min->MinAssign(corner);
        max->MaxAssign(corner);
        // The same slot numbers hold the corners in the mesh's own vertex array, so one loop gives
        // both boxes.
        ownMin->MinAssign(mesh->vertices[k]);
        ownMax->MaxAssign(mesh->vertices[k]);
    }
    return true;
}

// Drawn: neither a bone nor a sensor mesh, or a bone whose record found its flesh.
bool MeshIsActive(const e3dMesh *mesh) {
    if (mesh->flags & e3dMESH_BONE) {
        const e3dBone *bone = e3dMesh_Bone(mesh);
        return bone && bone->fleshMesh;
    }
    return !(mesh->state & e3dMESHSTATE_SENSOR);
}

} // namespace

e3dAnimation *e3dBody::NewAnimation(const char *animationName) {
    // Zeroed memory from calloc, so the destructor must release it with std::free and not delete.
    // The record is in no list yet; the caller appends it.
    e3dAnimation *a = static_cast<e3dAnimation *>(std::calloc(1, sizeof(e3dAnimation)));
    if (!a)
        return nullptr;
    if (animationName) {
        std::strncpy(a->name, animationName, E3D_NAME_SIZE);
        // strncpy leaves no terminator when the name fills the field.
        a->name[E3D_NAME_SIZE - 1] = 0;
    }
    return a;
}

// The work box starts inside out, its minimum at the far value and its maximum at the negative
// one, so the first mesh measured sets both.
e3dBody::e3dBody()
    : currentAnimationNumber(0), enabled(1), userTag(0), frame(0), nodes{}, animations{},
      animationTable(nullptr), currentAnimation(nullptr), sequences{}, sequenceTable(nullptr),
      currentSequence(nullptr), pathEndPoint{}, pathStep{}, pathPoints(nullptr), sequenceState(0),
      pathState(0), pathLoopCount(0), pathRest(0), pathRate(0), sequenceCursor(nullptr),
      exitCursor(nullptr), pathLoopCursor(nullptr), pathEndEntry(nullptr),
      pathFirstAnimation(nullptr), blendEntry(nullptr), scale{1, 1, 1}, position{},
      lastRootPosition{}, rootStartPosition{}, boundsMin{}, boundsMax{}, boundsCentre{},
      boundsRadius(0), boundsRadiusSquared(0),
      distanceSlotCount(0), workMax{-kFar, -kFar, -kFar}, workMin{kFar, kFar, kFar},
      startCallback(nullptr), progressCallback(nullptr), endCallback(nullptr),
      sensorSphere(nullptr), lastEvaluatedFrame(0), hostContext(nullptr),
      ownUserData(nullptr), stillPose{} {
    kind = e3dTAG_BODY;
    orientation.SetIdentity();
    ResetDistanceSlots(this, 0);
    // May be null when memory runs out; SensorSphere checks for that before writing.
    sensorSphere = static_cast<e3dSensorSphere *>(std::calloc(1, sizeof(e3dSensorSphere)));
}

e3dBody::~e3dBody() {
    e3dPropertyList_Free(&properties);
    // Sensors and physics are told while the nodes still exist, since the nodes are deleted
    // further down.
    e3dSensorSet_FreeAll(this);
    e3dPhysics_ForgetObject(static_cast<e3dObject *>(this));
    if (nodes.head)
        static_cast<e3dController *>(e3dObject_FromHeader(nodes.head))->father = nullptr;
    flags &= ~std::uint32_t(e3dBODY_ANIMATE_FIRST);
    // A body that shares its animations does not own the animation and sequence records and leaves
    // them alone. The index arrays are released in either case.
    if (!(flags & e3dBODY_SHARES_ANIMATIONS)) {
        for (e3dSequence *s = sequences.head; s;) {
            // The link is read before the record is freed, as in the loops below.
            e3dSequence *next = s->next;
            e3dSequence_Free(s);
            s = next;
        }
        for (e3dAnimation *a = animations.head; a;) {
            e3dAnimation *next = a->next;
            std::free(a);
            a = next;
        }
    }
    // The lookup tables are the lists' index arrays.
    std::free(sequences.index);
    std::free(animations.index);
    for (e3dNamedObject *n = nodes.head; n;) {
        e3dNamedObject *next = n->next;
        e3dController *node = static_cast<e3dController *>(e3dObject_FromHeader(n));
        // A mesh that outlives its body must not keep the freed node.
        if (e3dMesh *m = node->nodeKind == e3dTAG_MESH ? e3dMesh_Known(node->object) : nullptr)
            if (m->bodyNode == node)
                m->bodyNode = nullptr;
        // The keys are released before the node that leads to them.
        node->FreeKeys();
        delete node;
        n = next;
    }
    std::free(nodes.index);
    std::free(sensorSphere);
    // Only the body's own user record is freed; a different hostContext set from outside is not
    // touched.
    e3dUserRecord_Free(ownUserData);
}

e3dController *e3dBody::FindNode(const char *nodeName) const {
    e3dNamedObject *n = nodeName ? e3dObjectList_Find(&nodes, nodeName) : nullptr;
    return n ? static_cast<e3dController *>(e3dObject_FromHeader(n)) : nullptr;
}

// Returns the new node, or null with nothing appended. The body takes over the node and deletes it
// in its destructor.
e3dController *e3dBody::LinkObject(e3dScene *scene, bool pivot, const e3dVector &pivotPoint,
                                   const e3dVector &pivotOffset, const char *nodeName,
                                   const char *fatherName) {
    if (!nodeName)
        return nullptr;
    e3dController *fatherNode = nullptr;
    // A null father or the word NULL in any case makes a root. Another name must already be
    // linked, or the call fails.
    if (fatherName && strcasecmp(fatherName, "NULL")) {
        fatherNode = FindNode(fatherName);
        if (!fatherNode) {
            osi_ErrorLog("Can't Find Object %s as a Father for %s", fatherName, nodeName);
            return nullptr;
        }
    }
    char objectPart[E3D_NAME_SIZE];
    e3dName_Set(objectPart, nodeName);
    const char *subName = "";
    // The name is split at the first dot: "arm.hand" looks for the object "arm" with the sub-name
    // "hand". The sub-name points into the caller's string, four characters in, so that string
    // must last through the call.
    if (char *dot = std::strchr(objectPart, '.')) {
        *dot = 0;
        subName = nodeName + (dot - objectPart) + 1;
    }
    // Read before the append below changes the count.
    bool firstNode = nodes.count == 0;
    e3dController *node = pivot ? e3dController_NewPivot(this, objectPart, pivotPoint, pivotOffset)
                                : e3dScene_LinkBodyObject(scene, this, objectPart, subName);
    if (!node)
        return nullptr;
    node->body = this;
    node->father = fatherNode;
    // PositionRoot places nodes that carry this flag, as well as those without a father.
    if (!fatherNode)
        node->flags |= e3dNODE_ROOT;
    if (firstNode && pivot)
        flags |= e3dBODY_PIVOT_ROOT;
    // The node keeps the full name, dot included, so that is the name a child must give for its
    // father.
    e3dName_Set(node->name, nodeName);
    e3dObjectList_Append(&nodes, node);
    // The set ComputeBounds walks. It holds addresses as plain numbers, and ComputeBounds checks
    // each with e3dMesh_Known before use.
    if (node->nodeKind == e3dTAG_MESH && node->object)
        meshes.Add(reinterpret_cast<std::uintptr_t>(node->object));
    return node;
}

namespace {

// Floats in order while each one reads; the others keep their values.
int ReadFloats(e3dTokenStream *stream, float *out, int count) {
    int i = 0;
    while (i < count && stream->ReadFloat(&out[i]))
        ++i;
    return i;
}

} // namespace

// Reads up to the closing brace or the end of the stream, and both give 1. Words it does not know
// are passed over; a failed object or sequence gives 0, with the nodes linked before it kept.
std::int32_t e3dBody::ReadScript(e3dScene *scene, e3dTokenStream *stream) {
    if (!stream)
        return 0;
    e3dBodyToken token(stream);
    while (e3dBody_NextToken(stream, token)) {
        const char *w = token.c_str();
        if (!std::strcmp(w, "}"))
            break;
        if (!std::strcmp(w, "{"))
            continue;
        if (!strcasecmp(w, "userdata:")) {
            // Through the user-record reader, so its text blocks are freed with it.
            bool hostHadIt = hostContext == ownUserData;
            e3dUserRecord_Read(stream, &ownUserData);
            if (ownUserData || hostHadIt)
                hostContext = ownUserData;
        } else if (!strcasecmp(w, "seq")) {
            if (!e3dBody_NextToken(stream, token)) {
                if (e3dExtraLogs)
                    osi_ErrorLog("Errore nel parsing %d", -1);
                return 0;
            }
            // A sequence name met again continues the existing sequence instead of making a second
            // one.
            e3dSequence *sequence = FindSequence(token.c_str());
            if (!sequence)
                sequence = NewSequence(token.c_str());
            if (!sequence || !ReadSequence(sequence, stream))
                return 0;
        } else if (!strcasecmp(w, "object")) {
            // Three separate tokens, because all three words are needed at once in the call below.
            e3dBodyToken kindWord(stream), nodeName(stream), fatherName(stream);
            if (!e3dBody_NextToken(stream, kindWord) || !e3dBody_NextToken(stream, nodeName) ||
                !e3dBody_NextToken(stream, fatherName))
                return 0;
            bool dummy = !strcasecmp(kindWord.c_str(), "dummy");
            // Pivot point first, then pivot offset; numbers that are not given stay zero. Only
            // dummies have them.
            float six[6] = {};
            if (dummy)
                ReadFloats(stream, six, 6);
            if (!LinkObject(scene, dummy, {six[0], six[1], six[2]}, {six[3], six[4], six[5]},
                            nodeName.c_str(), fatherName.c_str()))
                return 0;
        } else if (!strcasecmp(w, "Position")) {
            // Starts from the current position so that missing numbers keep their value: a single
            // 5 on {1, 2, 3} gives {5, 2, 3}.
            float p[3] = {position.x, position.y, position.z};
            ReadFloats(stream, p, 3);
            position = {p[0], p[1], p[2]};
        }
    }
    return 1;
}

// Returns the position just after the end tag, or null on failure. Nodes linked before a failure
// stay with the body.
const std::uint8_t *e3dBody::ReadBinary(e3dScene *scene, const std::uint8_t *data,
                                        std::size_t size) {
    if (!data)
        return nullptr;
    e3dByteCursor in{data, size, 0};
    for (;;) {
        std::uint32_t word = 0;
        if (!in.ReadU32(word)) {
            osi_ErrorLog("e3d: body %s: node records cut short", name);
            return nullptr;
        }
        if (word == e3dTAG_END)
            return in.Here();
        float six[6] = {};
        // Only a pivot record has six numbers before its names. Any other word but the end tag is
        // taken as an object to be found by name in the scene.
        bool pivot = word == e3dTAG_PIVOT;
        if (pivot)
            for (float &f : six)
                if (!in.ReadF32(f)) {
                    osi_ErrorLog("e3d: body %s: node records cut short", name);
                    return nullptr;
                }
        // One test covers both fixed-size names before they are copied.
        if (in.Remaining() < 2 * E3D_NAME_SIZE) {
            osi_ErrorLog("e3d: body %s: node records cut short", name);
            return nullptr;
        }
        char nodeName[E3D_NAME_SIZE], fatherName[E3D_NAME_SIZE];
        std::memcpy(nodeName, in.Here(), E3D_NAME_SIZE);
        std::memcpy(fatherName, in.Here() + E3D_NAME_SIZE, E3D_NAME_SIZE);
        // The data need not hold terminators, so the last byte of each name is forced to zero.
        nodeName[E3D_NAME_SIZE - 1] = fatherName[E3D_NAME_SIZE - 1] = 0;
        in.Skip(2 * E3D_NAME_SIZE);
        if (!LinkObject(scene, pivot, {six[0], six[1], six[2]}, {six[3], six[4], six[5]}, nodeName,
                        fatherName))
            return nullptr;
    }
}

std::int32_t e3dBody::ComputeBounds(std::int32_t mode) {
    // Starts inside out, so the first mesh that counts sets every side.
    e3dVector min{kFar, kFar, kFar}, max{-kFar, -kFar, -kFar};
    for (e3dSetNode *n = meshes.head; n; n = n->next) {
        // Meshes that are no longer known, or that do not count, are left out without failing the
        // call.
        const e3dMesh *mesh = e3dMesh_Known(reinterpret_cast<const void *>(n->value));
        e3dVector mn, mx, own0, own1;
        if (!mesh || !MeshBounds(mesh, &mn, &mx, &own0, &own1))
            continue;
        min.MinAssign(mn);
        max.MaxAssign(mx);
        // The work box is in mesh space and is not reset here, so it goes on widening from call to
        // call.
        workMin.MinAssign(own0);
        workMax.MaxAssign(own1);
    }
    // Any mode but 1 also clears the distance slots from distanceSlotCount up; the ones below it
    // are kept.
    if (mode != 1)
        ResetDistanceSlots(this, distanceSlotCount);
    // Still at the start values, so no mesh counted. The radii become zero, while the box and
    // centre keep their last values.
    if (min.x == kFar || max.x == -kFar) {
        boundsRadius = boundsRadiusSquared = 0;
        return 0;
    }
    boundsMin = min;
    boundsMax = max;
    boundsCentre = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
    // Half the box diagonal: a box from {0, 0, 0} to {2, 4, 4} has diagonal 6, so the radius is 3,
    // its square 9 and the centre {1, 2, 2}.
    boundsRadius = float(max.Distance(min) * 0.5);
    boundsRadiusSquared = boundsRadius * boundsRadius;
    return 1;
}

void e3dBody::SensorSphere(e3dScene *scene, e3dSensorSphere *out) {
    // Without a target the result goes into the body's own sphere, which may itself be null.
    if (!out)
        out = sensorSphere;
    if (!out)
        return;
    // A body with no active sensor has no sphere.
    if (!e3dSensorSet_BodySphere(scene, this, out))
        *out = e3dSensorSphere{};
}

std::int32_t e3dBody::HasActiveMesh() const {
    for (e3dNamedObject *n = nodes.head; n; n = n->next) {
        e3dController *node = static_cast<e3dController *>(e3dObject_FromHeader(n));
        if (node->nodeKind != e3dTAG_MESH)
            continue;
        // A node whose mesh is no longer known is skipped. One active mesh is enough to answer 1.
        if (const e3dMesh *mesh = e3dMesh_Known(node->object))
            if (MeshIsActive(mesh))
                return 1;
    }
    return 0;
}

e3dBody *e3dScene_NewBody(e3dScene *scene, const char *bodyName) {
    if (!scene)
        return nullptr;
    e3dBody *body = new (std::nothrow) e3dBody;
    if (!body)
        return nullptr;
    e3dName_Set(body->name, bodyName);
    // The scene's defaults are added to the flags the constructor left, not put in their place.
    body->flags |= scene->defaultBodyFlags;
    body->userTag = scene->bodyUserTag;
    // Existing names are not checked here; the block reader looks for a body of that name first.
    e3dObjectList_Append(&scene->bodies, body);
    return body;
}

e3dController *e3dScene_LinkBodyObject(e3dScene *scene, e3dBody *body, const char *name,
                                       const char *subName) {
    if (scene) {
        // The order decides when kinds share a name: a mesh hides a camera, and a camera hides a
        // light.
        if (e3dObject *mesh = scene->FindMesh(name)) {
            e3dController *node = e3dController_NewMeshNode(mesh, subName, body, scene);
            // Set only once the node exists, so a failed link leaves the flesh's body unchanged.
            if (node && (mesh->flags & e3dMESH_FLESH))
                if (e3dFlesh *flesh = e3dMesh_Flesh(e3dMesh_Known(mesh)))
                    flesh->body = body;
            return node;
        }
        if (e3dObject *camera = scene->FindCamera(name))
            return e3dController_NewObject(camera, subName, body);
        if (e3dNamedObject *light = scene->FindLight(name))
            return e3dController_NewLightNode(light, subName, body);
    }
    osi_ErrorLog("R_Body(%s): Cannot find %s as valid object", name, subName ? subName : "");
    return nullptr;
}

std::int32_t e3dBody_BlockReader(e3dParseContext *context, const char *, const char *bodyName) {
    if (!context || !context->scene || !context->stream)
        return 0;
    e3dScene *scene = context->scene;
    char cut[E3D_NAME_SIZE];
    // The name is cut to its fixed size before the prefix is added, so the search and a new body
    // use the same string.
    e3dName_Set(cut, bodyName);
    const char *full = scene->PrefixedName(cut);
    e3dObject *found = scene->FindBody(full);
    // A second block of the same name adds to the existing body. If the object found is not an
    // e3dBody, the cast gives null and the block fails.
    e3dBody *body = found ? dynamic_cast<e3dBody *>(found) : e3dScene_NewBody(scene, full);
    if (!body)
        return 0;
    // Set before the block is read, so the context already names this body while its contents are
    // parsed.
    context->holder = body;
    return body->ReadScript(scene, context->stream);
}

std::int32_t e3dBody_BuildSceneTables(e3dScene *scene) {
    if (!scene)
        return 0;
    // Run this once the bodies have their animations, since BuildTables indexes what is there and
    // starts animation 0. The first failure ends the loop, leaving later bodies without tables.
    for (e3dNamedObject *n = scene->bodies.head; n; n = n->next) {
        e3dBody *body = dynamic_cast<e3dBody *>(e3dObject_FromHeader(n));
        if (body && !body->BuildTables()) {
            osi_ErrorLog("e3d: Error Preparing Scene, building animation tables");
            return 0;
        }
    }
    return 1;
}

void e3dBody_Install() {
    e3dSceneLanguage_SetReader("Body", e3dBody_BlockReader);
    // The hook receives a general object, so the cast skips anything that is not a body. The
    // result of Animate is dropped here.
    e3dSceneHooks.animateBody = [](e3dScene *, e3dObject *object, float step, bool wholeTick) {
        if (e3dBody *body = dynamic_cast<e3dBody *>(object))
            body->Animate(step, wholeTick);
    };
}
