// Body nodes: the base operations, the four node classes and their key data.

#include "engine/bodies/controller.h"

#include "base/core/osi_log.h"
#include "base/text/set.h"
#include "engine/abi/camera_layout.h"
#include "engine/abi/scene_layout.h"
#include "engine/bodies/body_local.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/objects/mesh.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Frees one set with its tracks. Toggles and morph keys are freed only by the set that owns them,
// since CopyKeysTo hands the same arrays to other nodes. The record itself comes from calloc in
// NewKeySet, hence free and not delete.
void FreeKeySet(e3dKeySet *set) {
    e3dTrack_Free(set->position);
    e3dTrack_Free(set->scale);
    e3dTrack_Free(set->rotation);
    e3dTrack_Free(set->colour);
    for (e3dFloatTrack &t : set->floats)
        e3dTrack_Free(t);
    if (!set->sharedArrays) {
        std::free(set->toggles);
        std::free(set->morphKeys);
    }
    std::free(set);
}

// Counts a step towards whole frames: true when it completes one.
bool CountsAsWholeFrame(e3dController *node, float step) {
    // A step of a whole frame or more counts at once and leaves the stored fraction alone. Smaller
    // steps add up and carry their remainder: with 0.4 the sums are 0.4, 0.8 and 1.2, so the third
    // call returns true and 0.2 is kept.
    if (step >= 1.0f)
        return true;
    node->frameFraction += step;
    if (node->frameFraction >= 1.0f) {
        node->frameFraction -= 1.0f;
        return true;
    }
    return false;
}

// position = father orientation x local + father position (the orientation when there is
// one), for target, camera and light nodes.
void PlaceUnderFather(e3dController *node, const e3dVector &local) {
    e3dController *father = node->father;
    if (!node->position)
        return;
    if (!father || !father->position) {
        *node->position = local;
        return;
    }
    e3dVector p = local;
    // Camera and target nodes are given no orientation by their factories, so a father of that
    // kind only shifts its child. The rotation goes through the copy p, which leaves the caller's
    // local position unchanged.
    if (father->orientation)
        local.Transform(p, *father->orientation);
    p.Add(*node->position, *father->position);
}

// Reads "0x1D700, n, n entries" when the next word is the morph marker.
bool ReadMorphBlock(e3dController *node, e3dKeySet *set, e3dByteCursor &in) {
    std::uint32_t word = 0;
    // The block is optional, so the marker is read through a copy of the cursor. If the word is
    // something else, the real cursor has not moved and the same bytes are read as the position
    // track.
    e3dByteCursor peek = in;
    if (!peek.ReadU32(word) || word != E3D_MORPH_BLOCK)
        return true;
    std::int32_t n = 0;
    // Each entry takes 44 bytes. Dividing the remaining size, rather than multiplying n, keeps a
    // huge count from overflowing: with 100 bytes left, n may be at most 2. This check is also
    // what lets the loop ignore the read results.
    if (!peek.ReadI32(n) || n < 0 || std::size_t(n) > peek.Remaining() / 44) {
        osi_ErrorLog("e3d: bad morph block in %s", node->name);
        return false;
    }
    e3dMorphKey *keys = n ? static_cast<e3dMorphKey *>(std::calloc(std::size_t(n), sizeof *keys))
                          : nullptr;
    if (n && !keys)
        return false;
    for (std::int32_t i = 0; i < n; ++i) {
        e3dMorphKey &k = keys[i];
        peek.ReadF32(k.frame);
        peek.ReadU32(k.words[0]);
        peek.ReadU32(k.words[1]);
        std::memcpy(k.meshName, peek.Here(), E3D_NAME_SIZE);
        // The name comes straight from the data and may fill the whole field, so the last byte is
        // forced to zero before it is printed or looked up.
        k.meshName[E3D_NAME_SIZE - 1] = 0;
        peek.Skip(E3D_NAME_SIZE);
        osi_ErrorLog("%s/morph[%d] f: %f mesh: %s", node->name, i, double(k.frame), k.meshName);
    }
    if (!set->sharedArrays)
        std::free(set->morphKeys);
    set->morphKeys = keys;
    set->morphCount = n;
    set->sharedArrays = false;
    in = peek;
    return true;
}

bool ReadToggles(e3dController *node, e3dKeySet *set, e3dByteCursor &in) {
    std::int32_t n = 0;
    // The count is checked against the bytes left before anything is allocated, at 4 bytes per
    // frame number: 10 bytes left allow 2 toggles. The reads in the loop below therefore stay
    // inside the data.
    if (!in.ReadI32(n) || n < 0 || std::size_t(n) > in.Remaining() / 4) {
        osi_ErrorLog("e3d: bad visibility toggles in %s", node->name);
        return false;
    }
    // No toggles is valid input and leaves the set as it was.
    if (n == 0)
        return true;
    std::int32_t *frames = static_cast<std::int32_t *>(std::malloc(std::size_t(n) * 4));
    if (!frames)
        return false;
    for (std::int32_t i = 0; i < n; ++i)
        in.ReadI32(frames[i]);
    std::free(set->toggles);
    set->toggles = frames;
    set->toggleCount = n;
    set->visible = 1;
    return true;
}

// ---- mesh and pivot nodes ----

class MeshNode : public e3dController {
public:
    // Pointers into the mesh or pivot that this node drives. They are all null for a node without
    // one, and Flags and Scale then fall back to the node's own fields, so Update needs no
    // separate path.
    e3dMeshBinding bind{};
    e3dScene *scene = nullptr;
    // The last evaluated position relative to the father. It is kept between frames because the
    // track evaluation works on it in place, while *position holds the result after the father's
    // transform.
    e3dVector localPosition{};
    // True only for nodes made by e3dController_NewPivot, until the pivot is destroyed or
    // forgotten. It decides whether the node deletes its object.
    bool ownsPivot = false;

    std::uint32_t *Flags() { return bind.flags ? bind.flags : &ownFlags; }
    e3dVector *Scale() { return bind.scale ? bind.scale : &ownScale; }
    std::uint32_t ownFlags = 0;
    std::uint32_t ownState = 0;

    std::int32_t Measure(std::int32_t number, e3dAnimation *animation,
                         const e3dVector *scaleBy) override {
        // The number must be in range here, whereas e3dController_KeySet would fall back to set 0
        // and the animation would get the measurements of another one.
        if (!animation || number < 0 || number >= keySets.count)
            return 0;
        e3dKeySet *set = e3dController_KeySet(this, number);
        e3dVector s = scaleBy ? *scaleBy : e3dVector{1, 1, 1};
        e3dVector first{}, last{};
        e3dTrack_Rewind(set->position);
        e3dTrack_EvaluateVector(set->position, first, 1.0f);
        // Frames count from 0, so an animation of 30 frames ends at frame 29. The last position
        // starts out equal to the first, so an evaluation that writes nothing gives a distance of
        // 0.
        e3dTrack_SetFrame(set->position, float(double(animation->frames) - 1));
        last = first;
        e3dTrack_EvaluateVector(set->position, last, 1.0f);
        // Both ends are scaled before the distance is taken. Going from (0,0,0) to (3,4,0) with a
        // scale of 2 becomes (6,8,0), a travel distance of 10.
        first = {first.x * s.x, first.y * s.y, first.z * s.z};
        last = {last.x * s.x, last.y * s.y, last.z * s.z};
        animation->travelDistance = float(last.Distance(first));
        // The track was moved to the last frame above. It is rewound before its direction is read,
        // and so that playback does not begin at the end.
        e3dTrack_Rewind(set->position);
        animation->travelDirection = set->position.direction;
        const e3dVector &v = set->position.firstValue;
        animation->startPosition = {v.x * s.x, v.y * s.y, v.z * s.z};
        animation->startOrientation = set->rotation.keyCount ? set->rotation.startOrientation
                                                             : e3dMatrix().SetIdentity();
        return 1;
    }

    std::int32_t Start(std::int32_t number, std::int32_t) override {
        e3dKeySet *set = e3dController_KeySet(this, number);
        if (!set)
            return 0;
        e3dTrack_Rewind(set->position);
        e3dTrack_Rewind(set->scale);
        e3dTrack_Rewind(set->rotation);
        frameFraction = 0;
        if (bind.state)
            *bind.state |= e3dMESHSTATE_LIT;
        else
            ownState |= e3dMESHSTATE_LIT;
        // A set with toggles starts visible whatever an earlier animation left behind; one without
        // toggles does not touch the hidden flag. The first toggle reached therefore hides the
        // mesh.
        if (set->toggleCount) {
            set->visible = 1;
            *Flags() &= ~e3dMESH_HIDDEN;
        }
        set->toggleCursor = 0;
        set->morphCursor = 0;
        set->morphClock = 0;
        set->previousMorphFrame = 0;
        // The first morph key has no key before it, so blending towards it starts from the node's
        // own object. Morph replaces this source each time a key is passed.
        set->sourceMesh = static_cast<e3dObject *>(object);
        if (set->morphCount && !set->morphResolved)
            ResolveMorphs();
        return 1;
    }

    // Looks up the meshes named by the morph keys of each set not yet resolved, not just the one
    // being started. It waits until Start because the keys hold names only and the named meshes
    // need not exist when the keys are read.
    void ResolveMorphs() {
        for (e3dNamedObject *n = keySets.head; n; n = n->next) {
            e3dKeySet *set = static_cast<e3dKeySet *>(n);
            if (set->morphResolved)
                continue;
            // Marked before the lookups, so a missing mesh is logged once and not at each start.
            // Its key keeps a null mesh, which Morph skips. A set made by CopyKeysTo begins
            // unmarked and looks up the names again.
            set->morphResolved = true;
            for (std::int32_t i = 0; i < set->morphCount; ++i) {
                e3dMorphKey &k = set->morphKeys[i];
                k.mesh = scene ? scene->FindMesh(k.meshName) : nullptr;
                if (!k.mesh)
                    osi_ErrorLog("Error! Mesh %s not Found in Morphing KeyFrame of %s object",
                                 k.meshName, name);
            }
        }
    }

    void Update(std::int32_t number, std::int32_t frame, std::int32_t frames, float step) override {
        e3dKeySet *set = e3dController_KeySet(this, number);
        if (!set || !position || !orientation)
            return;
        // The fraction must be counted on each update, including those of sets without toggles, so
        // it is done here and not inside the toggle condition.
        bool whole = CountsAsWholeFrame(this, step);
        e3dTrack_EvaluateVector(set->position, localPosition, step);
        e3dVector *meshScale = Scale();
        e3dTrack_EvaluateVector(set->scale, *meshScale, step);
        // The father's matrix and position are read as they stand now, so the father has to be
        // updated earlier in the same frame or this node trails it by one update.
        if (father && father->orientation) {
            e3dMatrix local;
            e3dTrack_EvaluateRotation(set->rotation, local, step);
            // The scale goes into the local matrix before the father's orientation is applied, so
            // it acts along the node's own axes. The product then carries the father's scale down
            // to this node as well.
            local.ScaleDiagonal(*meshScale);
            orientation->SetProduct(*father->orientation, local);
            e3dVector p;
            localPosition.Transform(p, *father->orientation);
            if (father->position)
                p.AddAssign(*father->position);
            *position = p;
        } else {
            *position = localPosition;
            e3dTrack_EvaluateRotation(set->rotation, *orientation, step);
            orientation->ScaleDiagonal(*meshScale);
        }
        // The callback runs after the keyed pose is written and before the offsets are applied.
        // Any flags or offsets it stores in the node thus take effect in this same update.
        if ((flags & e3dNODE_HOST_CALLBACK) && hostCallback)
            hostCallback(this, frame, frames);
        // These four steps act on the pose after the father's transform, so a set orientation or
        // position replaces the final values and is not relative to the father. Replacing comes
        // before multiplying or adding, otherwise the adjustment would be lost.
        if (flags & e3dNODE_SET_ORIENTATION)
            *orientation = orientationOffset;
        if (flags & e3dNODE_MUL_OFFSET)
            orientation->MulAssign(orientationOffset);
        if (flags & e3dNODE_SET_OFFSET)
            *position = positionOffset;
        if (flags & e3dNODE_ADD_OFFSET)
            position->AddAssign(positionOffset);

        // Toggles are looked at on whole frames and on frame 0, so with a step of 0.5 every second
        // update checks them. The closing update, where frame equals frames, is left out.
        if (set->toggleCount && (whole || frame == 0) && frame != frames) {
            if (set->toggleCursor < set->toggleCount && frame == set->toggles[set->toggleCursor]) {
                // With toggles at 10 and 20 the mesh is hidden at frame 10 and shown again at
                // frame 20. The cursor moves on, so one entry flips the state once even if the
                // frame number is repeated.
                set->visible = !set->visible;
                ++set->toggleCursor;
            }
            if (set->visible)
                *Flags() &= ~e3dMESH_HIDDEN;
            else
                *Flags() |= e3dMESH_HIDDEN;
        }
        if (set->morphCount)
            Morph(set, step);
    }

    // After the last key the cursor is -1 and the mesh is left as the last blend made it.
    void Morph(e3dKeySet *set, float step) {
        // Passing a key makes its mesh the new blend source and its frame the start of the next
        // span. At most one key is passed per call, and this happens before blending so that the
        // blend uses the new span.
        if (set->morphCursor >= 0 && set->morphClock >= set->morphKeys[set->morphCursor].frame) {
            e3dMorphKey &k = set->morphKeys[set->morphCursor];
            set->sourceMesh = k.mesh;
            if (++set->morphCursor >= set->morphCount)
                set->morphCursor = -1;
            else
                set->previousMorphFrame = k.frame;
        }
        if (set->morphCursor >= 0) {
            e3dMorphKey &k = set->morphKeys[set->morphCursor];
            float span = k.frame - set->previousMorphFrame;
            // With the previous key at 10, the next at 30 and the clock at 20, the factor is 10 /
            // 20 = 0.5. Two keys on the same frame would divide by zero, so an empty span goes
            // straight to the target.
            float f = span > 0 ? (set->morphClock - set->previousMorphFrame) / span : 1.0f;
            f = std::min(1.0f, std::max(0.0f, f));
            // A key whose mesh was not found, or an object or source no longer known, skips the
            // blend but not the clock below, so later keys keep their timing.
            e3dMesh *target = k.mesh ? e3dMesh_Known(object) : nullptr;
            if (e3dMesh *first = target ? e3dMesh_Known(set->sourceMesh) : nullptr)
                target->Blend(first, e3dMesh_Known(k.mesh), f);
        }
        set->morphClock += step;
    }

    const std::uint8_t *ReadKeys(e3dNamedObject *keySet, std::int32_t, const std::uint8_t *data,
                                 std::size_t size, std::int32_t relative, std::int32_t start,
                                 std::int32_t end) override {
        e3dKeySet *set = static_cast<e3dKeySet *>(keySet);
        if (!set || !data)
            return nullptr;
        e3dByteCursor in{data, size, 0};
        // Only a root's position keys are read as relative. The keys of a node with a father are
        // already in the father's space.
        int rel = relative && !father;
        // The order of the reads is the order of the data: optional morph block, position, scale,
        // rotation, toggles. The first failure ends the chain and returns null, but what was read
        // before it stays in the set.
        if (!ReadMorphBlock(this, set, in) ||
            !e3dTrack_ReadVector(set->position, in, rel, start, end) ||
            !e3dTrack_ReadVector(set->scale, in, 0, start, end) ||
            !e3dTrack_ReadRotation(set->rotation, in, start, end) || !ReadToggles(this, set, in))
            return nullptr;
        if (set->toggleCount)
            *Flags() &= ~e3dMESH_HIDDEN;
        return in.Here();
    }

    // The pivot is released here because the base destructor makes a non-virtual call to its own
    // FreeKeys, and the override below would not run.
    ~MeshNode() override { DestroyPivot(); }

    // Freeing the keys of a pivot node also destroys its pivot object. The node stays usable, with
    // its pose in its own storage.
    void FreeKeys() override {
        e3dController::FreeKeys();
        DestroyPivot();
    }

    // A pivot node owns its pivot object; once destroyed the node writes its own pose.
    void DestroyPivot() {
        if (!ownsPivot)
            return;
        // Cleared first, so a second call does nothing. Each pointer into the pivot, including
        // objectName, which points at the pivot's name, is redirected before the delete so that
        // none is left dangling.
        ownsPivot = false;
        e3dMesh *pivot = static_cast<e3dMesh *>(ownObject);
        bind = {};
        position = &ownPosition;
        orientation = &ownOrientation;
        object = ownObject = nullptr;
        objectName = name;
        delete pivot;
    }

    // The mesh is going away: keep its last pose in the node's own storage and drop every
    // pointer into it, so the body goes on animating without touching it.
    void ForgetMesh(const void *mesh) {
        // Done even when the node does not drive this mesh, because any node may use it as a morph
        // source or target. A cleared entry makes Morph skip its blend.
        for (e3dNamedObject *n = keySets.head; n; n = n->next) {
            e3dKeySet *set = static_cast<e3dKeySet *>(n);
            if (set->sourceMesh == mesh)
                set->sourceMesh = nullptr;
            // Shared morph keys belong to another node's set, which forgets them itself.
            for (std::int32_t i = 0; !set->sharedArrays && i < set->morphCount; ++i)
                if (set->morphKeys[i].mesh == mesh)
                    set->morphKeys[i].mesh = nullptr;
        }
        if (object != mesh && ownObject != mesh)
            return;
        // The pose, scale and flags are saved before the bindings are cleared, since they can only
        // be reached through them. The address tests avoid copying a field onto itself when the
        // node already uses its own storage.
        if (position && position != &ownPosition)
            ownPosition = *position;
        if (orientation && orientation != &ownOrientation)
            ownOrientation = *orientation;
        if (bind.scale)
            ownScale = *bind.scale;
        if (bind.flags)
            ownFlags = *bind.flags;
        bind = {};
        position = &ownPosition;
        orientation = &ownOrientation;
        object = ownObject = nullptr;
        objectName = name;
        ownsPivot = false;
    }

    // Borrows the other node's object and pose pointers without taking ownership. The binding,
    // ownObject and ownsPivot stay as they were, so the scale and flags still go where they went
    // before.
    void CopyFrom(e3dController *other) override {
        if (!other)
            return;
        object = other->object;
        position = other->position;
        orientation = other->orientation;
        objectName = other->objectName;
    }
};

// ---- camera, target and light nodes ----

class TargetNode : public e3dController {
public:
    e3dVector localPosition{};
    // Tells camera targets from light targets, which share this class and the same nodeKind.
    // e3dController_SubKind reads it.
    std::uint32_t targetOf = 0; // e3dTAG_CAMERA or e3dTAG_LIGHT for a target node

    std::int32_t Start(std::int32_t number, std::int32_t) override {
        e3dKeySet *set = e3dController_KeySet(this, number);
        if (!set)
            return 0;
        e3dTrack_Rewind(set->position);
        frameFraction = 0;
        return 1;
    }

    // Shared by target, camera and light nodes. A root is evaluated directly into its object's
    // position. With a father the local value is kept apart, because evaluating into *position
    // would mix the father's transform into the next step.
    void UpdatePosition(e3dKeySet *set, float step) {
        if (!position)
            return;
        if (!father) {
            e3dTrack_EvaluateVector(set->position, *position, step);
            return;
        }
        e3dTrack_EvaluateVector(set->position, localPosition, step);
        PlaceUnderFather(this, localPosition);
    }

    void Update(std::int32_t number, std::int32_t, std::int32_t, float step) override {
        e3dKeySet *set = e3dController_KeySet(this, number);
        if (!set)
            return;
        CountsAsWholeFrame(this, step);
        UpdatePosition(set, step);
    }

    const std::uint8_t *ReadKeys(e3dNamedObject *keySet, std::int32_t, const std::uint8_t *data,
                                 std::size_t size, std::int32_t, std::int32_t start,
                                 std::int32_t end) override {
        e3dKeySet *set = static_cast<e3dKeySet *>(keySet);
        if (!set || !data)
            return nullptr;
        e3dByteCursor in{data, size, 0};
        // Target keys hold a position only. The relative argument is ignored, so even a target
        // without a father is read as absolute.
        if (!e3dTrack_ReadVector(set->position, in, 0, start, end))
            return nullptr;
        return in.Here();
    }
};

class CameraNode : public TargetNode {
public:
    std::int32_t Start(std::int32_t number, std::int32_t unused) override {
        e3dKeySet *set = e3dController_KeySet(this, number);
        // TargetNode::Start returns 0 when there is no such set, so the pointer fetched above is
        // used only after it is known to be non-null.
        if (!TargetNode::Start(number, unused))
            return 0;
        e3dTrack_Rewind(set->floats[0]);
        e3dTrack_Rewind(set->floats[1]);
        return 1;
    }

    void Update(std::int32_t number, std::int32_t, std::int32_t, float step) override {
        e3dKeySet *set = e3dController_KeySet(this, number);
        if (!set)
            return;
        CountsAsWholeFrame(this, step);
        UpdatePosition(set, step);
        e3dCamera *camera = static_cast<e3dCamera *>(object);
        // A node without a camera still moves its own position, but its float tracks are not
        // advanced.
        if (camera) {
            e3dTrack_Evaluate(set->floats[0], camera->FOV, step);
            e3dTrack_Evaluate(set->floats[1], camera->Roll, step);
        }
    }

    const std::uint8_t *ReadKeys(e3dNamedObject *keySet, std::int32_t, const std::uint8_t *data,
                                 std::size_t size, std::int32_t relative, std::int32_t start,
                                 std::int32_t end) override {
        e3dKeySet *set = static_cast<e3dKeySet *>(keySet);
        if (!set || !data)
            return nullptr;
        e3dByteCursor in{data, size, 0};
        if (!e3dTrack_ReadVector(set->position, in, relative && !father, start, end) ||
            !e3dTrack_ReadFloat(set->floats[0], in, 0, start, end) ||
            !e3dTrack_ReadFloat(set->floats[1], in, 0, start, end))
            return nullptr;
        return in.Here();
    }
};

class LightNode : public TargetNode {
public:
    e3dLightBinding bind{};
    float ownColour[3] = {1, 1, 1};
    std::uint32_t ownLightFlags = 0;
    float ownSpot[3] = {};

    // The light's own flags are read on each call, so the answer follows a later change. A node
    // not bound to a light is never a spot.
    bool IsSpot() const { return bind.flags && (*bind.flags & e3dLIGHT_SPOT); }

    std::int32_t Start(std::int32_t number, std::int32_t unused) override {
        e3dKeySet *set = e3dController_KeySet(this, number);
        if (!TargetNode::Start(number, unused))
            return 0;
        e3dTrack_Rewind(set->colour);
        if (IsSpot())
            for (e3dFloatTrack &t : set->floats)
                e3dTrack_Rewind(t);
        return 1;
    }

    void Update(std::int32_t number, std::int32_t, std::int32_t, float step) override {
        e3dKeySet *set = e3dController_KeySet(this, number);
        if (!set)
            return;
        CountsAsWholeFrame(this, step);
        UpdatePosition(set, step);
        float *colour = bind.colour ? bind.colour : ownColour;
        // The evaluation starts from the current colour, and the result is clamped to 0..1 before
        // it is stored: (1.3, -0.2, 0.5) becomes (1, 0, 0.5).
        e3dVector c{colour[0], colour[1], colour[2]};
        e3dTrack_EvaluateVector(set->colour, c, step);
        colour[0] = std::min(1.0f, std::max(0.0f, c.x));
        colour[1] = std::min(1.0f, std::max(0.0f, c.y));
        colour[2] = std::min(1.0f, std::max(0.0f, c.z));
        std::uint32_t *lightFlags = bind.flags ? bind.flags : &ownLightFlags;
        *lightFlags &= ~e3dLIGHT_BLACK;
        // The flag is cleared and set again each update. After clamping no component is negative,
        // so a sum of 0 means that all three are 0 and none cancel out.
        if (colour[0] + colour[1] + colour[2] == 0)
            *lightFlags |= e3dLIGHT_BLACK;
        if (IsSpot()) {
            // The order roll, hot spot, fall-off must match the order in which ReadKeys fills
            // floats[0] to floats[2].
            float *out[3] = {bind.roll ? bind.roll : &ownSpot[0],
                             bind.hotSpot ? bind.hotSpot : &ownSpot[1],
                             bind.fallOff ? bind.fallOff : &ownSpot[2]};
            for (int i = 0; i < 3; ++i)
                e3dTrack_Evaluate(set->floats[i], *out[i], step);
        }
    }

    const std::uint8_t *ReadKeys(e3dNamedObject *keySet, std::int32_t, const std::uint8_t *data,
                                 std::size_t size, std::int32_t relative, std::int32_t start,
                                 std::int32_t end) override {
        e3dKeySet *set = static_cast<e3dKeySet *>(keySet);
        if (!set || !data)
            return nullptr;
        e3dByteCursor in{data, size, 0};
        if (!e3dTrack_ReadVector(set->position, in, relative && !father, start, end) ||
            !e3dTrack_ReadVector(set->colour, in, 0, start, end))
            return nullptr;
        if (IsSpot()) {
            if (!e3dTrack_ReadFloat(set->floats[0], in, 0, start, end))
                return nullptr;
            // The last two tracks are present only behind the marker. Without it the cursor stays
            // put, the word is left for whoever reads on from the returned address, and floats[1]
            // and floats[2] are not read.
            e3dByteCursor peek = in;
            std::uint32_t word = 0;
            if (peek.ReadU32(word) && word == E3D_CHUNK_LONG_FORM) {
                in = peek;
                if (!e3dTrack_ReadFloat(set->floats[1], in, 0, start, end) ||
                    !e3dTrack_ReadFloat(set->floats[2], in, 0, start, end))
                    return nullptr;
            }
        }
        return in.Here();
    }
};

// The node's name part of a clone's new object name and the clone itself.
std::int32_t CloneThrough(e3dController *node, e3dScene *scene, const char *prefix,
                          e3dObjectList *list) {
    if (!scene || !node->objectName || !list)
        return 0;
    const char *newName = e3dSwapNamePrefix(node->objectName, prefix);
    // An existing object of that name is not copied again, so two nodes that share one object, or
    // a repeated clone under the same prefix, do not create duplicates. The 0 returned does not
    // tell this apart from a failure.
    if (!newName || e3dObjectList_Find(list, newName))
        return 0;
    return e3dBodyClone_Object(scene, node->nodeKind, node->object, newName, prefix);
}

class MeshNodeWithClone : public MeshNode {
public:
    std::int32_t CloneObject(e3dScene *scene, const char *prefix) override {
        // Pivot nodes use this class too, but their object is a private one in no scene list, so
        // there is nothing to copy. Target nodes have no override at all: the camera or light node
        // copies the whole object.
        if (nodeKind != e3dTAG_MESH)
            return 0;
        return CloneThrough(this, scene, prefix, scene ? &scene->meshes : nullptr);
    }
};
class CameraNodeWithClone : public CameraNode {
public:
    std::int32_t CloneObject(e3dScene *scene, const char *prefix) override {
        return CloneThrough(this, scene, prefix, scene ? &scene->cameras : nullptr);
    }
};
class LightNodeWithClone : public LightNode {
public:
    std::int32_t CloneObject(e3dScene *scene, const char *prefix) override {
        return CloneThrough(this, scene, prefix, scene ? &scene->lights : nullptr);
    }
};

} // namespace

// ---- base operations ----

e3dController::e3dController()
    : nodeKind(0), keySets{}, position(nullptr), orientation(nullptr), positionOffset{},
      frameFraction(0), hostBlock{}, hostCallback(nullptr), keySetTable(nullptr), object(nullptr),
      objectName(nullptr), father(nullptr), body(nullptr),
      ownObject(nullptr), ownPosition{}, ownScale{1, 1, 1} {
    // Identity offsets and orientation leave a pose unchanged when they are multiplied in before
    // anyone has set them.
    orientationOffset.SetIdentity();
    ownOrientation.SetIdentity();
}

e3dController::~e3dController() { e3dController::FreeKeys(); }

// Builds the array that lets e3dController_KeySet find a set by number without walking the list.
// It must be called again after the list changes. On failure the table is null and lookups walk
// the list instead, so the node still works.
std::int32_t e3dController::BuildTable() {
    std::free(keySetTable);
    keySetTable = nullptr;
    if (keySets.count <= 0)
        return 1;
    keySetTable = static_cast<e3dNamedObject **>(
        std::malloc(std::size_t(keySets.count) * sizeof *keySetTable));
    if (!keySetTable)
        return 0;
    std::int32_t i = 0;
    for (e3dNamedObject *n = keySets.head; n && i < keySets.count; n = n->next)
        keySetTable[i++] = n;
    return 1;
}

std::int32_t e3dController::Measure(std::int32_t, e3dAnimation *, const e3dVector *) { return 0; }

e3dNamedObject *e3dController::NewKeySet() {
    e3dKeySet *set = static_cast<e3dKeySet *>(std::calloc(1, sizeof(e3dKeySet)));
    // The zeroed record already has empty tracks and cursors at 0. Visibility is the one field
    // whose starting value is not zero.
    if (set)
        set->visible = 1;
    return set;
}

std::int32_t e3dController::Start(std::int32_t, std::int32_t) { return 1; }

void e3dController::Update(std::int32_t, std::int32_t, std::int32_t, float) {}

const std::uint8_t *e3dController::ReadKeys(e3dNamedObject *, std::int32_t, const std::uint8_t *,
                                            std::size_t, std::int32_t, std::int32_t, std::int32_t) {
    return nullptr;
}

void e3dController::FreeKeys() {
    e3dNamedObject *n = keySets.head;
    while (n) {
        // The link is read before the set that holds it is freed.
        e3dNamedObject *next = n->next;
        FreeKeySet(static_cast<e3dKeySet *>(n));
        n = next;
    }
    std::free(keySets.index);
    // Head, tail and count are cleared along with the index, so a second call, such as the one
    // from the destructor, finds nothing to free.
    keySets = e3dObjectList{};
    std::free(keySetTable);
    keySetTable = nullptr;
}

void e3dController::CopyKeysTo(e3dController *other) {
    if (!other)
        return;
    for (e3dNamedObject *n = keySets.head; n; n = n->next) {
        e3dKeySet *from = static_cast<e3dKeySet *>(n);
        // Sets are appended in the same order, so a number picks the same animation in both nodes
        // as long as the other node had no sets before. If memory runs out, the other node keeps
        // the sets made so far.
        e3dKeySet *to = static_cast<e3dKeySet *>(other->NewKeySet());
        if (!to)
            break;
        std::memcpy(to->name, from->name, E3D_NAME_SIZE);
        // Only key data is shared. Cursors, clocks and visibility begin fresh in the new set,
        // which is what lets the two nodes play independently.
        e3dTrack_Share(to->position, from->position);
        e3dTrack_Share(to->scale, from->scale);
        e3dTrack_Share(to->rotation, from->rotation);
        e3dTrack_Share(to->colour, from->colour);
        for (int i = 0; i < 3; ++i)
            e3dTrack_Share(to->floats[i], from->floats[i]);
        to->toggleCount = from->toggleCount;
        to->toggles = from->toggles;
        to->morphCount = from->morphCount;
        to->morphKeys = from->morphKeys;
        // Marks the toggles and morph keys as borrowed, so FreeKeySet leaves them to the owner.
        // The owner's set has to outlive this one.
        to->sharedArrays = true;
        e3dObjectList_Append(&other->keySets, to);
    }
    other->BuildTable();
}

std::int32_t e3dController::CloneObject(e3dScene *, const char *) { return 0; }

void e3dController::CopyFrom(e3dController *) {}

e3dKeySet *e3dController_KeySet(e3dController *node, std::int32_t number) {
    if (!node || node->keySets.count <= 0)
        return nullptr;
    // A number out of range selects set 0: with 3 sets, both -1 and 5 give the first. Null is
    // returned only when the node has no sets or is null itself.
    if (number < 0 || number >= node->keySets.count)
        number = 0;
    if (node->keySetTable)
        return static_cast<e3dKeySet *>(node->keySetTable[number]);
    e3dNamedObject *n = node->keySets.head;
    for (std::int32_t i = 0; n && i < number; ++i)
        n = n->next;
    return static_cast<e3dKeySet *>(n);
}

// Removes sets from the end until keep are left, so the numbers of the remaining ones do not
// change. A negative keep does nothing, and keep 0 empties the list.
void e3dController_DropKeySets(e3dController *node, std::int32_t keep) {
    if (!node || keep < 0)
        return;
    while (node->keySets.count > keep && node->keySets.tail) {
        e3dNamedObject *last = node->keySets.tail;
        e3dObjectList_Unlink(&node->keySets, last);
        FreeKeySet(static_cast<e3dKeySet *>(last));
        // The index array would name the freed set.
        std::free(node->keySets.index);
        node->keySets.index = nullptr;
        node->keySets.capacity = 0;
    }
    // The table still has entries for the freed sets and is rebuilt. A node that never had one is
    // left without.
    if (node->keySetTable)
        node->BuildTable();
}

// Clears a dying mesh out of each body in the scene list. It visits all nodes and not only the
// mesh's own, since morph keys in other bodies may point at it. It has to run while the mesh can
// still be read, because ForgetMesh copies its pose.
void e3dController_ForgetMesh(const void *mesh) {
    if (!mesh)
        return;
    for (e3dNamedObject *s = e3dSceneList.head; s; s = s->next) {
        e3dScene *scene = static_cast<e3dScene *>(s);
        // A scene being freed drops all of it anyway.
        if (scene->flags & e3dSCENE_FREED)
            continue;
        for (e3dNamedObject *b = scene->bodies.head; b; b = b->next) {
            auto *body = dynamic_cast<e3dBody *>(e3dObject_FromHeader(b));
            if (!body)
                continue;
            for (e3dNamedObject *n = body->nodes.head; n; n = n->next)
                if (auto *node = dynamic_cast<MeshNode *>(e3dObject_FromHeader(n)))
                    node->ForgetMesh(mesh);
            e3dSet_Drop(&body->meshes, reinterpret_cast<std::uintptr_t>(mesh));
        }
    }
}

// ---- factories ----

e3dController *e3dController_NewMeshNode(e3dObject *mesh, const char *, e3dBody *body,
                                         e3dScene *scene) {
    MeshNodeWithClone *node = new (std::nothrow) MeshNodeWithClone;
    if (!node)
        return nullptr;
    node->nodeKind = e3dTAG_MESH;
    node->object = node->ownObject = mesh;
    node->objectName = mesh ? mesh->name : nullptr;
    node->body = body;
    node->scene = scene;
    e3dMesh *m = dynamic_cast<e3dMesh *>(mesh);
    if (m)
        node->bind = {&m->position, &m->mainMatrix, &m->scale, &m->flags, &m->state};
    // An object that is not a mesh leaves the binding empty, and the node then animates its own
    // storage. Position and orientation are never null here, which Update requires.
    node->position = node->bind.position ? node->bind.position : &node->ownPosition;
    node->orientation = node->bind.orientation ? node->bind.orientation : &node->ownOrientation;
    node->localPosition = *node->position;
    if (m)
        m->bodyNode = node;
    return node;
}

e3dController *e3dController_NewPivot(e3dBody *body, const char *name, const e3dVector &pivotPoint,
                                      const e3dVector &offset) {
    MeshNodeWithClone *node = new (std::nothrow) MeshNodeWithClone;
    if (!node)
        return nullptr;
    // The pivot object: a mesh record with no geometry, owned by the node.
    e3dMesh *pivot = new (std::nothrow) e3dMesh;
    if (!pivot) {
        // The node does not own a pivot yet, so deleting it frees only the node.
        delete node;
        return nullptr;
    }
    pivot->kind = e3dTAG_PIVOT;
    if (name)
        std::snprintf(pivot->name, sizeof pivot->name, "%s", name);
    pivot->pivot = pivotPoint;
    // The pivot's position is the point plus the offset, the inverse of the subtraction made when
    // a body is cloned.
    pivotPoint.Add(pivot->position, offset);
    pivot->mainMatrix.SetIdentity();
    pivot->bodyNode = node;
    node->kind = e3dTAG_PIVOT;
    node->nodeKind = e3dTAG_PIVOT;
    node->body = body;
    node->ownsPivot = true;
    node->object = node->ownObject = pivot;
    node->objectName = pivot->name;
    node->bind = {&pivot->position, &pivot->mainMatrix, &pivot->scale, &pivot->flags,
                  &pivot->state};
    node->position = &pivot->position;
    node->orientation = &pivot->mainMatrix;
    node->localPosition = pivot->position;
    return node;
}

bool e3dController_FreePivot(const void *address) {
    // Liveness is tested before each cast, because a dynamic_cast on freed memory is undefined.
    // The checks then confirm that node and pivot point at each other, so a pivot its node has
    // already dropped is refused.
    if (!e3dObject_IsLive(address))
        return false;
    auto *pivot = dynamic_cast<e3dMesh *>(static_cast<e3dObject *>(const_cast<void *>(address)));
    if (!pivot || pivot->kind != e3dTAG_PIVOT || !e3dObject_IsLive(pivot->bodyNode))
        return false;
    auto *node = dynamic_cast<MeshNode *>(static_cast<e3dController *>(pivot->bodyNode));
    if (!node || !node->ownsPivot || node->ownObject != pivot)
        return false;
    // Deletion goes through the node, which first moves its own pointers away from the pivot.
    node->DestroyPivot();
    return true;
}

e3dController *e3dController_NewObject(e3dObject *camera, const char *subName, e3dBody *body) {
    // This cast is unchecked, so the caller must pass a camera or null. With null the node
    // animates its own position.
    e3dCamera *cam = static_cast<e3dCamera *>(camera);
    bool target = subName && !strcasecmp(subName, "target");
    e3dController *node = target ? static_cast<e3dController *>(new (std::nothrow) TargetNode)
                                 : new (std::nothrow) CameraNodeWithClone;
    if (!node)
        return nullptr;
    if (target)
        static_cast<TargetNode *>(node)->targetOf = e3dTAG_CAMERA;
    node->nodeKind = target ? e3dTAG_TARGET : e3dTAG_CAMERA;
    node->object = node->ownObject = camera;
    node->objectName = camera ? camera->name : nullptr;
    node->body = body;
    // One camera can serve two nodes: the "target" node drives the point looked at and the other
    // the camera's place. Neither gets an orientation pointer.
    node->position = cam ? (target ? &cam->Target : &cam->Source) : &node->ownPosition;
    return node;
}

e3dController *e3dController_NewLightNode(e3dNamedObject *light, const char *subName,
                                          e3dBody *body) {
    bool target = subName && !strcasecmp(subName, "target");
    e3dLightBinding bind{};
    // The kind is checked before the cast. Any other object leaves the binding null, so the node
    // writes its own colour, flags and position.
    if (light && light->kind == e3dTAG_LIGHT) {
        e3dLight *l = static_cast<e3dLight *>(light);
        bind = {&l->view.Source, &l->view.Target, l->colour,  &l->flags,
                &l->view.Roll,   &l->hotSpot,     &l->fallOff};
    }
    e3dController *node;
    if (target) {
        TargetNode *tn = new (std::nothrow) TargetNode;
        if (!tn)
            return nullptr;
        tn->targetOf = e3dTAG_LIGHT;
        node = tn;
        node->nodeKind = e3dTAG_TARGET;
        // A target node keeps just this one pointer out of the binding, since it never writes
        // colour or spot values.
        node->position = bind.target ? bind.target : &node->ownPosition;
    } else {
        LightNodeWithClone *ln = new (std::nothrow) LightNodeWithClone;
        if (!ln)
            return nullptr;
        ln->bind = bind;
        node = ln;
        node->nodeKind = e3dTAG_LIGHT;
        node->position = bind.position ? bind.position : &node->ownPosition;
    }
    node->object = node->ownObject = light;
    node->objectName = light ? light->name : nullptr;
    node->body = body;
    return node;
}

std::uint32_t e3dController_SubKind(e3dController *node) {
    if (!node)
        return 0;
    if (node->nodeKind == e3dTAG_LIGHT) {
        auto *light = dynamic_cast<LightNode *>(node);
        return light && light->IsSpot() ? e3dTAG_SPOT_LIGHT : e3dTAG_LIGHT;
    }
    if (node->nodeKind == e3dTAG_MESH) {
        auto *mesh = dynamic_cast<MeshNode *>(node);
        std::uint32_t flags = mesh ? *mesh->Flags() : 0;
        // Bone is tested first, so a mesh carrying both flags is reported as a bone.
        if (flags & e3dMESH_BONE)
            return e3dTAG_MESH_SUB1;
        return flags & e3dMESH_FLESH ? e3dTAG_MESH_SUB2 : e3dTAG_MESH;
    }
    if (node->nodeKind == e3dTAG_TARGET) {
        auto *target = dynamic_cast<TargetNode *>(node);
        std::uint32_t of = target ? target->targetOf : 0;
        return of == e3dTAG_CAMERA  ? e3dTAG_CAMERA_TARGET
               : of == e3dTAG_LIGHT ? e3dTAG_LIGHT_TARGET
                                    : e3dTAG_TARGET;
    }
    return node->nodeKind;
}
