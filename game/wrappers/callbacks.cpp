/*
 * Connects engine callback slots to game handlers by storing a game pointer in the engine record
 * and reading it back when the engine calls. A body's hostContext holds the handle, a sensor set's
 * holds its binding, and a node's hostBlock holds the handler and its data in 0 and 1 and the aim
 * settings in 3. The animation, node and sensor dispatchers catch exceptions, so a failing handler
 * is logged and does not unwind into the engine. The aim callback works without a game handler: it
 * turns its node towards a target and keeps its blend state in the settings between updates.
 * Settings and bindings are chained on the handle that made them, and ge_ReleaseCallbacks detaches
 * and frees them.
 */
#include "game/wrappers/callbacks.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "engine/abi/mesh_layout.h"
#include "engine/abi/sensor_layout.h"
#include "game/wrappers/engine_records_local.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

// A plain copy with y 0, normalised (zero stays zero).
e3dVector Flat(const e3dVector &v) {
    e3dVector f = {v.x, 0.0f, v.z}, out;
    f.Normalize(out);
    return out;
}

e3dVector Unit(const e3dVector &v) {
    e3dVector out;
    v.Normalize(out);
    return out;
}

// Linear blend: t 0 gives a, t 1 gives b, and t 0.25 gives three quarters of a plus one quarter of
// b. The result is not normalised; ge_Camera_AimAt does that itself.
e3dVector Mix(const e3dVector &a, const e3dVector &b, float t) {
    return {(1 - t) * a.x + t * b.x, (1 - t) * a.y + t * b.y, (1 - t) * a.z + t * b.z};
}

// One exact zero on the diagonal is enough to replace the whole rotation, so the node then gets no
// turn from it.
void IdentityWhenDegenerate(e3dMatrix &m) {
    if (m(0, 0) == 0.0f || m(1, 1) == 0.0f || m(2, 2) == 0.0f)
        m.SetIdentity();
}

// The node's matrix is both an operand and the result, so this relies on SetProduct accepting its
// own output as input.
GE_ENGINE_RECORDS void Turn(e3dController *node, const e3dMatrix &by) {
    if (node->orientation)
        node->orientation->SetProduct(by, *node->orientation);
}

// Leaves hostBlock[3] alone, so aim settings stay attached to the node and ge_ReleaseCallbacks can
// still find them there. The callback slot is cleared whoever installed it, so an aim running on
// this node stops too.
GE_ENGINE_RECORDS void RemoveNodeCallback(e3dController *node) {
    node->hostBlock[0] = 0;
    node->hostBlock[1] = 0;
    node->hostCallback = nullptr;
    node->flags &= ~uint32_t(e3dNODE_HOST_CALLBACK);
}

// Only the fields named in the text change; the others keep their defaults or the values of an
// earlier read. Keywords ignore case, and an unknown word is skipped because the loop simply reads
// the next token.
GE_ENGINE_RECORDS void ReadSettingsText(ge_CameraSettings *s, const char *text) {
    e3dTokenStream stream;
    stream.flags &= ~uint32_t(E3D_STREAM_MACROS);
    // The length passed includes the terminating zero.
    if (!stream.OpenString(text, static_cast<int32_t>(std::strlen(text)) + 1))
        return;
    char token[E3D_STREAM_MAX_TOKEN + 1];
    while (stream.ReadToken(0, token) > 0) {
        if (!strcasecmp(token, "fovx")) {
            stream.ReadFloat(&s->fovx);
        } else if (!strcasecmp(token, "fovy")) {
            stream.ReadFloat(&s->fovy);
        } else if (!strcasecmp(token, "fov")) {
            stream.ReadFloat(&s->fovx);
            stream.ReadFloat(&s->fovy);
        } else if (!strcasecmp(token, "blendspeed")) {
            stream.ReadFloat(&s->blendspeed);
        } else if (!strcasecmp(token, "eye")) {
            // Up to three numbers; a word after fewer is the next keyword.
            float *axis[3] = {&s->eye.x, &s->eye.y, &s->eye.z};
            bool pending = false;
            for (float *a : axis) {
                int32_t r = stream.ReadToken(0, token);
                if (r <= 0)
                    break;
                char *end = nullptr;
                float v = std::strtof(token, &end);
                // A token counts as a number only when strtof consumes all of it. With "eye 1 2
                // fov 90 60", x becomes 1 and y becomes 2, "fov" stops the loop with z unchanged,
                // and the code below then reads 90 and 60 as fovx and fovy.
                if (end == token || *end) {
                    pending = true;
                    break;
                }
                *a = v;
            }
            if (pending) {
                // Let the word be read as a keyword.
                if (!strcasecmp(token, "fovx"))
                    stream.ReadFloat(&s->fovx);
                else if (!strcasecmp(token, "fovy"))
                    stream.ReadFloat(&s->fovy);
                else if (!strcasecmp(token, "fov")) {
                    stream.ReadFloat(&s->fovx);
                    stream.ReadFloat(&s->fovy);
                } else if (!strcasecmp(token, "blendspeed"))
                    stream.ReadFloat(&s->blendspeed);
            }
        }
    }
    stream.Close();
}

} // namespace

// ---- animation events ----

GE_ENGINE_RECORDS void ge_AnimDispatcher(e3dBody *body, int32_t frame, int32_t frames) {
    try {
        if (!body)
            return;
        ge_NodeHandle *h = static_cast<ge_NodeHandle *>(body->hostContext);
        if (!h)
            return;
        // One function serves all three engine slots, so the event is told from the frame number.
        // With 10 frames, 0 is the start, 1 to 9 are progress and 10 is the end; with 0 frames,
        // frame 0 is both start and end. The handle is read again after each handler, so a start
        // or progress handler must not delete it.
        if (frame == 0 && h->startHandler)
            h->startHandler(h, h->animData, 0, frames);
        if (h->progressHandler && frame >= 1 && frame < frames)
            h->progressHandler(h, h->animData, frame, frames);
        if (frame == frames && h->endHandler)
            h->endHandler(h, h->animData, frame, frames);
    } catch (...) {
        osi_ErrorLog("Animation callback of %s failed", body ? body->name : "?");
    }
}

// The three handlers share one animData, so the data of the latest call reaches all of them. A
// null handler silences its event while the engine slots stay installed. The body remembers a
// single handle, so the last one to call this receives the events.
GE_ENGINE_RECORDS void ge_NodeHandle::SetAnimCallback(int32_t which, ge_AnimHandler handler,
                                                      e3dWord data) {
    if (!body)
        return;
    animData = data;
    body->hostContext = this;
    if (which == 0)
        startHandler = handler;
    else if (which == 1)
        endHandler = handler;
    else if (which == 2)
        progressHandler = handler;
    body->startCallback = ge_AnimDispatcher;
    body->progressCallback = ge_AnimDispatcher;
    body->endCallback = ge_AnimDispatcher;
}

// ---- node updates ----

GE_ENGINE_RECORDS void ge_NodeDispatcher(e3dController *node, int32_t frame, int32_t frames) {
    try {
        if (!node)
            return;
        auto handler = reinterpret_cast<ge_NodeHandler>(node->hostBlock[0]);
        if (!handler)
            return;
        e3dController *father = node->father;
        // A node without a father passes null for the father's orientation and position, so
        // handlers must check both.
        handler(node->hostBlock[1], father ? father->orientation : nullptr,
                father ? father->position : nullptr, node->orientation, node->position, frame,
                frames);
    } catch (...) {
        osi_ErrorLog("Node callback of %s failed", node ? node->name : "?");
    }
}

// A null handler removes the callback. A node has one hostCallback slot, shared with the aim:
// installing a handler here stops an aim on that node, and ge_Camera_ReadSettings in turn
// displaces the handler. Returns the node, or null when the name is not found.
GE_ENGINE_RECORDS e3dController *
ge_NodeHandle::SetChildCallback(const char *nodeName, ge_NodeHandler handler, e3dWord data) {
    e3dController *node = FindNode(nodeName);
    if (!node)
        return nullptr;
    if (handler) {
        node->hostBlock[0] = reinterpret_cast<e3dWord>(handler);
        node->hostBlock[1] = data;
        node->hostCallback = ge_NodeDispatcher;
        node->flags |= e3dNODE_HOST_CALLBACK;
    } else {
        RemoveNodeCallback(node);
    }
    return node;
}

// Covers every node of the body, including those whose slot holds the aim callback.
GE_ENGINE_RECORDS void ge_NodeHandle::ClearChildCallbacks() {
    if (!body)
        return;
    for (e3dNamedObject *n = body->nodes.head; n; n = n->next)
        RemoveNodeCallback(ge_NodeOfHeader(n));
}

// ---- sensors ----

void ge_SensorDispatch(ge_SensorBinding *binding, ge_SensorBinding *other, int32_t state) {
    if (!binding || !binding->function)
        return;
    try {
        binding->function(binding->handle, binding->value, other ? other->handle : nullptr,
                          other ? other->value : 0, state);
    } catch (...) {
        osi_ErrorLog("Sensor callback failed");
    }
}

namespace {

GE_ENGINE_RECORDS void SensorDispatcher(SensorSet *set, SensorSet *other, void *context) {
    try {
        if (!set)
            return;
        // The context the engine passes takes precedence over the binding stored in the set. The
        // other set is known only through its hostContext, so a set without a binding reaches the
        // handler as a null handle and value 0.
        auto *binding = static_cast<ge_SensorBinding *>(context ? context : set->hostContext);
        auto *otherBinding = other ? static_cast<ge_SensorBinding *>(other->hostContext) : nullptr;
        ge_SensorDispatch(binding, otherBinding, set->state);
    } catch (...) {
        osi_ErrorLog("Sensor callback of %s failed", set ? set->name : "?");
    }
}

GE_ENGINE_RECORDS SensorSet *FindSet(e3dBody *body, const char *name) {
    if (!body || !name)
        return nullptr;
    e3dSetNode *node = body->sensorSets.FindByName(name, e3dTAG_SENSOR_SET);
    return node ? reinterpret_cast<SensorSet *>(node->value) : nullptr;
}

// A set holds one binding at a time. Installing another one detaches the earlier binding but does
// not free it.
GE_ENGINE_RECORDS void Install(ge_SensorBinding *binding) {
    auto *set = static_cast<SensorSet *>(binding->set);
    set->callback = SensorDispatcher;
    set->hostContext = binding;
}

} // namespace

// Gives the binding currently installed in the set, which is the latest one when several were made
// for the same name.
GE_ENGINE_RECORDS ge_SensorBinding *ge_NodeHandle::FindSensor(const char *name) {
    SensorSet *set = FindSet(body, name);
    return set ? static_cast<ge_SensorBinding *>(set->hostContext) : nullptr;
}

GE_ENGINE_RECORDS ge_SensorBinding *
ge_NodeHandle::SetSensorCallback(const char *name, ge_SensorFunction fn, e3dWord value) {
    SensorSet *set = FindSet(body, name);
    if (!set)
        return nullptr;
    // The new binding becomes the head of the handle's list, which owns it until
    // ge_ReleaseCallbacks. An earlier binding of the same set stays in that list, so pointers to
    // it remain valid and its SetCallback can take the set back.
    auto *binding = new ge_SensorBinding{this, value, set, fn, sensorBinding};
    Install(binding);
    sensorBinding = binding;
    return binding;
}

void *ge_SensorBinding::SetCallback(ge_SensorFunction fn, e3dWord newValue) {
    function = fn;
    value = newValue;
    if (set)
        Install(this);
    return set;
}

GE_ENGINE_RECORDS void ge_SensorBinding::SetActive(int32_t which, int32_t on) {
    if (which != 0 || !set)
        return;
    auto *s = static_cast<SensorSet *>(set);
    if (on)
        s->flags |= e3dSENSORSET_ACTIVATED;
    else
        s->flags &= ~uint32_t(e3dSENSORSET_ACTIVATED);
}

GE_ENGINE_RECORDS void ge_SensorBinding::GetPosition(float out[3]) {
    if (!out)
        return;
    if (!set) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    const e3dVector &p = static_cast<SensorSet *>(set)->contactPoint;
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}

GE_ENGINE_RECORDS void ge_NodeHandle::DumpSensors() {
    osi_DebugLog("\nSensor Hierarchy %s", Name());
    if (!body)
        return;
    for (e3dNamedObject *n = body->nodes.head; n; n = n->next) {
        e3dMesh *m = ge_NodeMesh(ge_NodeOfHeader(n));
        if (m && (m->state & e3dMESHSTATE_SENSOR))
            osi_DebugLog(" %s", m->name);
    }
}

// ---- aim ----

ge_CameraSettings::ge_CameraSettings()
    : flags(0), status(0), blendFinished(0),
      owner(nullptr), target{0, 0, 0}, lastDirection{0, 0, 0}, lastOrientation{}, fovx(140.0f),
      fovy(170.0f), blend(-1.0f), blendspeed(0.1f), eye{0, 0, 0}, node(nullptr),
      nextOfHandle(nullptr) {}

// Both directions are flattened first, so the cross product lies along the vertical axis and
// carries the side to turn to, while acos gives only the size of the angle.
int32_t ge_CameraSettings::ge_Camera_AimAt(const e3dVector &a, const e3dVector &b,
                                           const e3dVector &, e3dMatrix &out) {
    e3dVector fa = Flat(a), fb = Flat(b);
    e3dVector axis;
    fb.Cross(axis, fa);
    axis = Unit(axis);
    double dot = fa.Dot(fb);
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos would
    // return NaN.
    if (dot > 1.0)
        dot = 1.0;
    if (dot < -1.0)
        dot = -1.0;
    double angle = -std::acos(dot);
    double degrees = angle * kDegreesPerRadian;
    double half = fovy / 2.0;
    // The angle is never positive here, so the lower bound decides. With fovy 170 the half range
    // is 85: perpendicular directions give -90 and are refused, while 60 degrees apart gives -60
    // and passes. Writing the test as a negation also refuses NaN.
    if (!(degrees > -half && degrees < half))
        return 0;
    out.SetAxisAngle(axis.x, axis.y, axis.z, static_cast<float>(angle));
    return 1;
}

GE_ENGINE_RECORDS void ge_Camera_PathCallback(e3dController *node, int32_t, int32_t) {
    if (!node)
        return;
    auto *s = reinterpret_cast<ge_CameraSettings *>(node->hostBlock[3]);
    if (!s)
        return;
    // Cleared before any early return, so the status never reports a turn from an earlier update.
    s->status = 0;
    if (!(s->flags & GE_AIM_ON))
        return;
    e3dController *ownerNode = s->owner ? s->owner->firstNode : nullptr;
    if (!ownerNode || !ownerNode->orientation || !node->position)
        return;
    const e3dMatrix &m = *ownerNode->orientation;
    // In the owner's own space forward is -z and up is +y. The length of 100 drops out when the
    // vectors are normalised.
    static const e3dVector ahead = {0, 0, -100}, up = {0, 100, 0};
    e3dVector f, u;
    ahead.Transform(f, m);
    up.Transform(u, m);
    f = Unit(f);
    u = Unit(u);
    // The target is kept at height 0, so the node's height is dropped too and the direction
    // between them is horizontal.
    e3dVector p = *node->position;
    p.y = 0;
    e3dVector d;
    s->target.Sub(d, p);
    d = Unit(d);
    e3dVector u2 = Unit({0, u.y, u.z});
    float step = s->blendspeed;
    e3dMatrix out;
    out.SetIdentity();
    if (s->ge_Camera_AimAt(d, f, u2, out)) {
        s->lastDirection = d;
        s->lastOrientation = out;
        // A negative blend means none is running, and blendFinished 0 means the node is not yet
        // fully on the target. With blendspeed 0.1 the blend starts at 0.9, so the first update
        // aims 10 percent towards the target and 90 percent ahead, the next 20 and 80, for about
        // ten updates. A blendspeed of 1 starts at 0 and aims fully at once.
        if (s->blendFinished == 0 && s->blend < 0)
            s->blend = 1 - step;
        if (s->blend >= 0) {
            float t = s->blend;
            // The result is ignored on purpose of the fallback: when the mixed direction is
            // refused, out keeps the full aim computed above.
            s->ge_Camera_AimAt(Mix(d, f, t), f, u2, out);
            s->blend -= step;
            if (s->blend < 0) {
                s->blendFinished = 1;
                s->blend = -1;
            }
        }
        IdentityWhenDegenerate(out);
        Turn(node, out);
        s->status |= GE_AIM_TURNED;
        return;
    }
    // The target has left the range after a finished blend, so the same countdown now runs back to
    // the forward direction. It starts from lastDirection, the last one that was in range, because
    // the current direction can no longer be aimed at.
    if (s->blendFinished == 1 && s->blend < 0)
        s->blend = 1 - step;
    if (s->blend >= 0) {
        float t = s->blend;
        if (!s->ge_Camera_AimAt(Mix(f, s->lastDirection, t), f, u2, out))
            out = s->lastOrientation;
        s->blend -= step;
        if (s->blend >= 0) {
            IdentityWhenDegenerate(out);
            Turn(node, out);
        } else {
            // The last step applies no turn, leaving the node to its own orientation. Resetting
            // blendFinished lets the next target in range blend in from the start.
            s->blendFinished = 0;
            s->blend = -1;
        }
    }
    s->status &= ~GE_AIM_TURNED;
}

GE_ENGINE_RECORDS ge_CameraSettings *ge_NodeHandle::ge_Camera_ReadSettings(int32_t aimFlags,
                                                                           const char *name,
                                                                           const char *text,
                                                                           int32_t) {
    e3dController *node = FindNode(name);
    if (!node) {
        osi_ErrorLog("non trovo l'object %s nell'ntt %s", name ? name : "", Name());
        return nullptr;
    }
    // A node has at most one settings record. A second call for the same node reuses it, adds the
    // new flags to the old ones without clearing any, and makes this handle the owner whose
    // forward direction is used.
    auto *s = reinterpret_cast<ge_CameraSettings *>(node->hostBlock[3]);
    bool made = false;
    if (!s) {
        s = new ge_CameraSettings;
        made = true;
    }
    s->flags |= aimFlags;
    cameraFlags |= aimFlags;
    if (text)
        ReadSettingsText(s, text);
    node->flags |= e3dNODE_HOST_CALLBACK;
    node->hostCallback = ge_Camera_PathCallback;
    node->hostBlock[3] = reinterpret_cast<std::uintptr_t>(s);
    s->owner = this;
    s->node = node;
    // Only a new record is linked. Linking a reused one again would put it in a list twice and
    // free it twice.
    if (made) {
        // The handle frees every record it made.
        s->nextOfHandle = cameraSettings;
        cameraSettings = s;
    }
    return s;
}

int32_t ge_CameraSettings_SetTarget(ge_CameraSettings *s, const float point[3], int32_t, int32_t) {
    if (s && point && (s->flags & GE_AIM_ON))
        s->target = {point[0], 0.0f, point[2]};
    return 0;
}

int32_t ge_CameraSettings_Flags(ge_CameraSettings *s) { return s ? s->status : 0; }

void ge_SetBits(int32_t *word, int32_t bits, int32_t on) {
    if (!word)
        return;
    if (on)
        *word |= bits;
    else
        *word &= ~bits;
}

GE_ENGINE_RECORDS void ge_ReleaseCallbacks(ge_NodeHandle *h) {
    // Another handle may have taken over the body since, so the slots are cleared only while they
    // still point to this one.
    if (h->body && h->body->hostContext == h) {
        h->body->hostContext = nullptr;
        h->body->startCallback = h->body->progressCallback = h->body->endCallback = nullptr;
    }
    for (ge_CameraSettings *s = h->cameraSettings; s;) {
        ge_CameraSettings *next = s->nextOfHandle;
        // Without a body the engine's nodes are treated as gone, so s->node is not followed and
        // the record is just freed.
        if (h->body && s->node && s->node->hostBlock[3] == reinterpret_cast<std::uintptr_t>(s)) {
            s->node->hostBlock[3] = 0;
            // A child handler may have replaced the aim in this slot; it then keeps its callback
            // and flag.
            if (s->node->hostCallback == ge_Camera_PathCallback) {
                s->node->hostCallback = nullptr;
                s->node->flags &= ~uint32_t(e3dNODE_HOST_CALLBACK);
            }
        }
        delete s;
        s = next;
    }
    h->cameraSettings = nullptr;
    for (ge_SensorBinding *b = h->sensorBinding; b;) {
        ge_SensorBinding *next = b->nextOfHandle;
        auto *set = static_cast<SensorSet *>(b->set);
        // Of several bindings made for one set, only the installed one clears the slots; the
        // others are just freed.
        if (h->body && set && set->hostContext == b) {
            set->hostContext = nullptr;
            set->callback = nullptr;
        }
        delete b;
        b = next;
    }
    h->sensorBinding = nullptr;
}
