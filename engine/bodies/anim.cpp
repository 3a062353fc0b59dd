// Animations of a body: the binary animation chunk, the lookup tables, starting, root
// positioning and the per-step animation.

#include "base/core/osi_log.h"
#include "engine/bodies/body.h"
#include "engine/bodies/body_local.h"
#include "engine/bodies/controller.h"
#include "engine/core/object_list.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace {

// Loads a body's animations from binary chunks and plays them on its nodes. ReadAnimation appends
// a record and gives the named nodes their key sets; BuildTables then indexes the lists and starts
// animation 0. Starts by name or number end in StartAnimation, which resets the timing and poses
// frame 0, and Animate moves on from there at each step. Both pose the nodes through UpdateNodes
// and PositionRoot, which share the last root position, the body position and the kept still pose.
e3dController *AsNode(e3dNamedObject *n) {
    return static_cast<e3dController *>(e3dObject_FromHeader(n));
}

// Makes the index array again when it is missing or too small and fills it in list order.
template <class T> bool BuildIndex(e3dRecordList<T> &list) {
    // An empty list counts as success, and its index stays as it was.
    if (list.count <= 0)
        return true;
    if (!list.index || list.capacity < list.count) {
        // The slots are rebuilt from the list, so the old array can go first. If the allocation
        // fails, index is null and capacity 0, and RecordAt falls back to walking the list.
        std::free(list.index);
        list.index = static_cast<T **>(std::calloc(std::size_t(list.count), sizeof(T *)));
        list.capacity = list.index ? list.count : 0;
        if (!list.index)
            return false;
    }
    std::int32_t i = 0;
    for (T *r = list.head; r && i < list.capacity; r = r->next)
        list.index[i++] = r;
    return true;
}

// The record at number through the lookup table, the index table (number modulo the count)
// or the list.
template <class T> T *RecordAt(const e3dRecordList<T> &list, T **table, std::int32_t number) {
    // This guard also keeps the modulo below from dividing by zero or giving a negative slot.
    if (list.count <= 0 || number < 0)
        return nullptr;
    if (table && number < list.capacity && table[number])
        return table[number];
    // Numbers past the end wrap around: with 3 records, number 7 gives 7 % 3 = 1, the second
    // record.
    std::int32_t n = number % list.count;
    if (list.index && n < list.capacity && list.index[n])
        return list.index[n];
    // Reached when the index is not built yet or is shorter than the list, as after records were
    // appended since the last BuildTables.
    T *r = list.head;
    for (std::int32_t i = 0; r && i < n; ++i)
        r = r->next;
    return r;
}

} // namespace

e3dAnimation *e3dBody::AnimationAt(std::int32_t number) const {
    return RecordAt(animations, animationTable, number);
}

e3dAnimation *e3dBody::FindAnimation(const char *animationName) const {
    if (!animationName)
        return nullptr;
    // Case is ignored and the first match in list order wins, so a later animation with the same
    // name is not found this way.
    for (e3dAnimation *a = animations.head; a; a = a->next)
        if (!strcasecmp(a->name, animationName))
            return a;
    return nullptr;
}

e3dSequence *e3dBody::SequenceAt(std::int32_t number) const {
    return RecordAt(sequences, sequenceTable, number);
}

// Returns the position just after the chunk, or null on failure. The record joins the list before
// its keys are read, so after a failure further on it stays there with the key sets read so far.
const std::uint8_t *e3dBody::ReadAnimation(e3dScene *, const std::uint8_t *data, std::size_t size) {
    // The fixed part is the name and a 32-bit end frame; checking both here covers the copy and
    // the read below.
    if (!data || size < E3D_NAME_SIZE + 4) {
        osi_ErrorLog("e3d: animation chunk of body %s cut short", name);
        return nullptr;
    }
    e3dByteCursor in{data, size, 0};
    char animationName[E3D_NAME_SIZE];
    std::memcpy(animationName, in.Here(), E3D_NAME_SIZE);
    animationName[E3D_NAME_SIZE - 1] = 0;
    in.Skip(E3D_NAME_SIZE);
    std::int32_t startFrame = 0, endFrame = 0;
    in.ReadI32(endFrame);
    // The marker is tested on a copy of the cursor. Without it, the start frame stays 0 and the
    // same word is read again as the first word of the node loop.
    e3dByteCursor peek = in;
    std::uint32_t word = 0;
    if (peek.ReadU32(word) && word == 0xF0F01234u) {
        // The longer header gives both frames, and its end frame replaces the one read before.
        if (!peek.ReadI32(startFrame) || !peek.ReadI32(endFrame)) {
            osi_ErrorLog("e3d: animation chunk of body %s cut short", name);
            return nullptr;
        }
        in = peek;
    }
    e3dAnimation *animation = NewAnimation(animationName);
    if (!animation)
        return nullptr;
    animation->startFrame = startFrame;
    animation->endFrame = endFrame;
    // Kept in 64 bits so extreme frame numbers cannot overflow; a count below 1 plays as ended.
    long long frames = (long long)endFrame - startFrame + 1;
    // Both ends count: start 10 and end 40 give 31 frames.
    animation->frames = std::int32_t(frames > INT32_MAX   ? INT32_MAX
                                     : frames < INT32_MIN ? INT32_MIN
                                                          : frames);
    // Taken before the append, so the number equals the record's place in the list, which
    // AnimationAt relies on.
    animation->number = animations.count;
    animation->startOrientation.SetIdentity();
    e3dRecordList_Append(animations, animation);

    std::int32_t relative = (flags & e3dBODY_RELATIVE) ? 1 : 0;
    // One record per node: a word, the node's name, then keys whose length is known only once
    // ReadKeys returns. The end tag closes the list; other words are not checked.
    for (;;) {
        if (!in.ReadU32(word)) {
            osi_ErrorLog("e3d: animation %s of body %s cut short", animation->name, name);
            return nullptr;
        }
        if (word == e3dTAG_END)
            break;
        if (in.Remaining() < E3D_NAME_SIZE) {
            osi_ErrorLog("e3d: animation %s of body %s cut short", animation->name, name);
            return nullptr;
        }
        char nodeName[E3D_NAME_SIZE];
        std::memcpy(nodeName, in.Here(), E3D_NAME_SIZE);
        nodeName[E3D_NAME_SIZE - 1] = 0;
        in.Skip(E3D_NAME_SIZE);
        e3dController *node = FindNode(nodeName);
        if (!node) {
            osi_ErrorLog("e3d:Cant find %s in body %s", nodeName, name);
            return nullptr;
        }
        e3dNamedObject *keySet = node->NewKeySet();
        if (!keySet)
            return nullptr;
        // The key set carries the animation's name, already terminated above.
        std::memcpy(keySet->name, animation->name, E3D_NAME_SIZE);
        e3dObjectList_Append(&node->keySets, keySet);
        // A table built before this key set would be one entry short.
        if (node->keySetTable && !node->BuildTable())
            return nullptr;
        const std::uint8_t *after = node->ReadKeys(keySet, animation->frames, in.Here(),
                                                   in.Remaining(), relative, startFrame, endFrame);
        // The reader's end must lie between the current place and the end of the chunk, otherwise
        // the cursor would run backwards or past the data.
        if (!after || after < in.Here() || after > data + size) {
            osi_ErrorLog("e3d: bad keys of %s in animation %s of body %s", nodeName,
                         animation->name, name);
            return nullptr;
        }
        in.pos = std::size_t(after - data);
    }
    if (nodes.head)
        AsNode(nodes.head)->Measure(animation->number, animation, nullptr);
    return in.Here();
}

std::int32_t e3dBody::BuildTables() {
    if (!BuildIndex(animations))
        return 0;
    // The table is the list's own index array, not a copy. BuildIndex may have replaced that
    // array, so the pointer is taken again after each build.
    animationTable = animations.index;
    if (!BuildIndex(sequences)) {
        osi_ErrorLog("e3dBody->BuildTables(): Error Building SequenceTable");
        return 0;
    }
    sequenceTable = sequences.index;
    std::int32_t result = 1;
    // A failing node does not stop the loop; the others still get their tables before 0 is
    // returned.
    for (e3dNamedObject *n = nodes.head; n; n = n->next)
        if (!AsNode(n)->BuildTable())
            result = 0;
    if (!result)
        return 0;
    // Gives the body a first pose. With no animations, number 0 finds no record and the head node
    // is placed in its own pose.
    PlayAnimationNumber(0, -1.0f);
    return 1;
}

std::int32_t e3dBody::PlayAnimation(const char *animationName, float startStep) {
    if (animations.count <= 0)
        return 0;
    e3dAnimation *a = FindAnimation(animationName);
    // An unknown name becomes -1, which PlayAnimationNumber turns into animation 0.
    return PlayAnimationNumber(a ? a->number : -1, startStep);
}

std::int32_t e3dBody::PlayAnimationNumber(std::int32_t number, float startStep) {
    // Out of range means the first animation, not a wrapped number: with 3 animations, both -1 and
    // 5 start number 0.
    if (number < 0 || number >= animations.count)
        number = 0;
    return StartAnimation(AnimationAt(number), startStep, false);
}

namespace {

// A body without animation has no track to pose its head node, so each placement starts
// from the node's own pose kept here: the pose the node holds, unless it still holds what
// the last placement wrote (then the kept pose comes back). Poses written by others stand.
bool SamePose(const e3dController *node, const e3dVector &position, const e3dMatrix &orientation) {
    // The comparison is byte for byte, so the slightest change by other code counts as a new pose.
    // A part the node lacks counts as equal.
    return (!node->position || std::memcmp(node->position, &position, sizeof position) == 0) &&
           (!node->orientation ||
            std::memcmp(node->orientation, &orientation, sizeof orientation) == 0);
}

bool RestoreStillPose(e3dBody *body, e3dController *node) {
    e3dBody::StillPose &s = body->stillPose;
    if (!node || s.node != node || !s.placed ||
        !SamePose(node, s.placedPosition, s.placedOrientation))
        return false;
    if (node->position)
        *node->position = s.position;
    if (node->orientation)
        *node->orientation = s.orientation;
    return true;
}

void KeepStillPose(e3dBody *body, const e3dController *node) {
    e3dBody::StillPose &s = body->stillPose;
    s.node = node;
    // Stays false until KeepPlacedPose has recorded the result; until then there is no placement
    // to undo.
    s.placed = false;
    if (node->position)
        s.position = *node->position;
    if (node->orientation)
        s.orientation = *node->orientation;
}

void KeepPlacedPose(e3dBody *body, const e3dController *node) {
    e3dBody::StillPose &s = body->stillPose;
    if (!node || s.node != node)
        return;
    s.placed = true;
    if (node->position)
        s.placedPosition = *node->position;
    if (node->orientation)
        s.placedOrientation = *node->orientation;
}

// Every node's update in list order, the first scaled by the body scale (unless scaleFirst
// is off), each root positioned; storeRoot also makes each root's position the last root
// position first.
void UpdateNodes(e3dBody *body, std::int32_t frame, std::int32_t frames, float step, bool storeRoot,
                 bool scaleFirst = true) {
    bool first = true;
    for (e3dNamedObject *n = body->nodes.head; n; n = n->next) {
        e3dController *node = AsNode(n);
        // Without an animation the nodes keep the pose they hold, which is why the head's pose
        // must be saved and restored.
        if (body->currentAnimation)
            node->Update(body->currentAnimationNumber, frame, frames, step);
        if (first) {
            first = false;
            // Scaling comes before PositionRoot, so it changes the node's own offset and not the
            // body's place in the scene. A position of {2, 0, 1} with scale {2, 1, 3} becomes {4,
            // 0, 3}.
            if (node->orientation && scaleFirst)
                node->orientation->ScaleDiagonal(body->scale);
            if (node->position && scaleFirst)
                *node->position = {node->position->x * body->scale.x,
                                   node->position->y * body->scale.y,
                                   node->position->z * body->scale.z};
            // Kept after scaling and before placing. A restored pose is therefore already scaled,
            // and StartAnimation turns scaleFirst off for it.
            if (!body->currentAnimation)
                KeepStillPose(body, node);
        }
        if (!node->father || (node->flags & e3dNODE_ROOT)) {
            // With the last position equal to the current one, PositionRoot sees no movement, so
            // starting an animation does not shift an unlocked body.
            if (storeRoot && node->position)
                body->lastRootPosition = *node->position;
            body->PositionRoot(node);
        }
    }
    if (!body->currentAnimation && body->nodes.head)
        KeepPlacedPose(body, AsNode(body->nodes.head));
}

std::int32_t Truncated(float frame) {
    // Converting a float outside the 32-bit range is undefined, so such values go to the nearest
    // limit. The negated test also catches NaN, which gives INT32_MIN. In range, 12.9 becomes 12.
    if (!(frame > -2147483520.0f && frame < 2147483520.0f))
        return frame > 0 ? INT32_MAX : INT32_MIN;
    return std::int32_t(frame);
}

} // namespace

// Returns 0 when a node fails to start, yet the pose, the root positions and the start callback
// are still carried out.
std::int32_t e3dBody::StartAnimation(e3dAnimation *animation, float startStep, bool keepSequence) {
    // With keepSequence set, the sequence state is left alone, so a running sequence can change
    // animation without ending itself.
    if (!keepSequence) {
        flags &= ~std::uint32_t(e3dBODY_SEQUENCE_REQUEST | e3dBODY_PATH_MODE);
        currentSequence = nullptr;
        sequenceState = e3dSEQ_NOT_STARTED;
    }
    frame = 0;
    lastEvaluatedFrame = 0;
    currentAnimation = animation;
    currentAnimationNumber = animation ? animation->number : 0;
    flags &= ~std::uint32_t(e3dBODY_PAUSED | e3dBODY_ENDED);
    std::int32_t result = 1;
    for (e3dNamedObject *n = nodes.head; n; n = n->next)
        if (!AsNode(n)->Start(currentAnimationNumber, 0))
            result = 0;
    std::int32_t frames = animation ? animation->frames : 0;
    // Started again without animation: the head goes back to its own pose, scaled once.
    bool again = !animation && nodes.head && RestoreStillPose(this, AsNode(nodes.head));
    // Marks the kept pose as out of date. Without an animation, UpdateNodes records it afresh;
    // with one, nothing may be restored from it.
    stillPose.placed = false;
    UpdateNodes(this, 0, frames, startStep, true, !again);
    // Must follow UpdateNodes, which has just stored the root's position before placement. Later
    // steps of an unlocked body hold the root at this offset from the body position.
    rootStartPosition = lastRootPosition;
    if (startCallback)
        startCallback(this, 0, frames);
    return result;
}

void e3dBody::PositionRoot(e3dController *node) {
    if (!node || (node->father && !(node->flags & e3dNODE_ROOT)))
        return;
    if (node->orientation) {
        // Copied because the product is written into the matrix it also reads.
        e3dMatrix local = *node->orientation;
        node->orientation->SetProduct(orientation, local);
    }
    if (!node->position)
        return;
    e3dVector &p = *node->position;
    // Unlocked, the root's movement since the last step is turned by the body's orientation and
    // added to the body position. With no rotation, a root going from {1, 0, 0} to {3, 0, 0} moves
    // the body by {2, 0, 0}.
    if (flags & e3dBODY_UNLOCKED) {
        if ((flags & e3dBODY_RELATIVE) && animations.count == 0)
            p = {0, 0, 0};
        e3dVector delta;
        p.Sub(delta, lastRootPosition);
        // Saved before p is overwritten with the placed position, since the next step measures
        // from the unplaced one.
        lastRootPosition = p;
        delta.Transform(delta, orientation);
        position.AddAssign(delta);
        position.Add(p, rootStartPosition);
    } else {
        // Locked, the body stays where it is and the animated offset is simply added to its
        // position.
        position.Add(p, p);
    }
}

// Returns 2 while paused, 1 when a frame was played, and 0 without an animation or once it has run
// out.
std::int32_t e3dBody::Animate(float step, bool wholeTick) {
    if (flags & e3dBODY_PAUSED)
        return 2;
    if (!currentAnimation) {
        if (nodes.head) {
            e3dController *root = AsNode(nodes.head);
            // Undoes the last placement first, otherwise the body position would be added again at
            // every step: an offset of 1 on a body at 10 would give 11, then 21.
            if (!RestoreStillPose(this, root))
                KeepStillPose(this, root);
            PositionRoot(root);
            KeepPlacedPose(this, root);
        }
        return 0;
    }
    if (currentSequence)
        SequenceStep(step, wholeTick);
    // Tested again because the sequence step may have changed the current animation.
    if (!currentAnimation)
        return 0;
    std::int32_t frames = currentAnimation->frames;
    // The frame equal to the count is still played: with 10 frames and step 4, frames 0, 4 and 8
    // play, and 12 goes to the ending below.
    if (float(frames) >= frame) {
        UpdateNodes(this, Truncated(frame), frames, step, false);
        if (wholeTick && progressCallback)
            progressCallback(this, Truncated(frame), frames);
        lastEvaluatedFrame = frame;
        frame += step;
        return 1;
    }
    // The last update covers only what is left: 10 frames with 8 evaluated last leave a step of 2.
    float rest = float(frames) - lastEvaluatedFrame;
    if (rest > 0)
        UpdateNodes(this, Truncated(frame), frames, rest, false);
    lastEvaluatedFrame = float(frames);
    if (endCallback)
        endCallback(this, Truncated(frame), frames);
    // Read after the end callback, so a change it makes to the loop flag counts. The overshoot
    // becomes the new start step: frame 12 of 10 passes 2.
    if (flags & e3dBODY_LOOP)
        PlayAnimationNumber(currentAnimationNumber, frame - float(frames));
    else
        flags |= e3dBODY_ENDED;
    return 0;
}

void e3dBody::ScaleAnimations(const e3dVector &by) {
    if (!nodes.head)
        return;
    e3dController *root = AsNode(nodes.head);
    // Measures each animation through the head node, as ReadAnimation does, but hands over the
    // scale factor.
    for (e3dAnimation *a = animations.head; a; a = a->next)
        root->Measure(a->number, a, &by);
}
