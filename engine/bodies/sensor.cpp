// Sensor records, sensor sets, their refresh and overlap tests and the state machine.

#include "engine/bodies/sensor.h"

#include "base/core/osi_log.h"
#include "engine/abi/body_layout.h"
#include "engine/abi/physics_layout.h"
#include "engine/abi/scene_layout.h"
#include "engine/bodies/controller.h"
#include "engine/core/engine_state.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/language/block_tokens.h"
#include "engine/language/parser.h"
#include "engine/objects/mesh.h"
#include "engine/objects/mesh_kinds.h"
#include "engine/objects/object_kinds.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Sensor meshes are gathered into sensor sets, and bodies hold sets that are tested against the
// sets of other bodies. A "SensorSet" block becomes a live set added to its holder body, and the
// set keeps mesh addresses that are resolved to sensor records again at each use. SensorSet::Test
// compares body spheres first, then single sensors through PairTest, which drives the state
// machine and callback of the other body's set. Test only reads the body spheres, so
// e3dSensorSet_UpdateSphere has to run for the bodies before it. The registry below records which
// set addresses are still allocated.
std::unordered_set<const void *> &LiveSets() {
    static std::unordered_set<const void *> live;
    return live;
}

float EnvironmentTime(e3dScene *scene) {
    return scene && scene->physicsEnv ? scene->physicsEnv->time : 0.0f;
}

// The sensor of a set value: a live sensor mesh with its record.
e3dSensor *SensorOfValue(std::uintptr_t value) {
    return e3dSensor_Of(e3dMesh_Known(reinterpret_cast<const void *>(value)));
}

// Refreshes unless done at this environment time.
void Refresh(e3dSensor *s, e3dScene *scene) {
    float now = EnvironmentTime(scene);
    // A null world position forces a refresh whatever the time says. A record fresh from
    // e3dSensor_Copy depends on this, because its refresh time of 0 could otherwise match an
    // environment time of 0.
    if (s->worldPosition && s->refreshTime == std::trunc(now))
        return;
    e3dSensor_UpdatePosition(s, scene);
}

// The value is the address of the set itself, as SensorSet::ReadScript stores it in the holder's
// list. Nothing is checked here, so a freed set must not stay in such a list.
SensorSet *SetOfValue(std::uintptr_t value) { return reinterpret_cast<SensorSet *>(value); }

// The state moves first, so the callback sees the state after the hit. It is called on each
// reported hit, not just on the first one.
void Report(SensorSet *t, SensorSet *s, SensorSet *other) {
    t->SetState(true, s);
    if (t->callback)
        t->callback(t, other, t->hostContext);
}

// Set t tested against sensor s of set S: drives t's state machine. True on a hit.
bool PairTest(e3dScene *scene, SensorSet *t, e3dSensor *s, SensorSet *S) {
    // Starting from false for an empty set keeps AND_TEST from succeeding with nothing tested.
    bool all = t->sensors.count > 0;
    bool notTest = (t->flags & e3dSENSORSET_NOT_TEST) != 0;
    for (e3dSetNode *n = t->sensors.head; n; n = n->next) {
        e3dSensor *ts = SensorOfValue(n->value);
        if (!ts) {
            // A value that is no longer a live sensor counts as a miss for AND_TEST, while OR_TEST
            // can still succeed through the other sensors.
            all = false;
            continue;
        }
        // Only the sensor of t is refreshed here. The caller has already refreshed s, and
        // e3dSensor_Overlap works on the stored positions.
        Refresh(ts, scene);
        bool b = e3dSensor_Overlap(ts, s);
        // OR_TEST stops at the first overlap, so the contact point is that of the first matching
        // sensor in list order.
        if (b && (t->flags & e3dSENSORSET_OR_TEST) && !notTest) {
            t->contactPoint = ts->contactPoint;
            S->contactPoint = s->contactPoint;
            Report(t, S, S);
            return true;
        }
        all = all && b;
    }
    if (all && (t->flags & e3dSENSORSET_AND_TEST) && !notTest) {
        Report(t, S, S);
        return true;
    }
    if (notTest) {
        Report(t, S, nullptr);
        return true;
    }
    return false;
}

// A size of -1 is the mark e3dSensorSet_UpdateSphere leaves on a body without active sensors. Size
// 0 still counts as a sphere.
bool HasSphere(const e3dBody *b) { return b->sensorSphere && b->sensorSphere->size >= 0.0; }

// The sphere around the sensors of the body's activated sets; false without any.
bool ComputeSphere(e3dScene *scene, e3dBody *body, e3dSensorSphere *out) {
    // The sensors are collected first because the centre, their average position, has to be known
    // before the reach from it can be measured.
    std::vector<e3dSensor *> sensors;
    for (e3dSetNode *n = body->sensorSets.head; n; n = n->next) {
        SensorSet *set = SetOfValue(n->value);
        if (!set || !(set->flags & e3dSENSORSET_ACTIVATED))
            continue;
        for (e3dSetNode *m = set->sensors.head; m; m = m->next)
            if (e3dSensor *s = SensorOfValue(m->value)) {
                Refresh(s, scene);
                sensors.push_back(s);
            }
    }
    // Returning before anything is written leaves out untouched, so the caller decides what an
    // empty result looks like.
    if (sensors.empty())
        return false;
    double c[3] = {0, 0, 0};
    for (e3dSensor *s : sensors) {
        c[0] += s->position.x;
        c[1] += s->position.y;
        c[2] += s->position.z;
    }
    for (double &v : c)
        v /= double(sensors.size());
    double size = 0.0;
    for (e3dSensor *s : sensors) {
        double dx = s->position.x - c[0], dy = s->position.y - c[1], dz = s->position.z - c[2];
        // The size is a squared value: squared distance from the centre plus the same scaled
        // radius term that e3dSensor_Overlap uses. Two sensors at x 0 and x 4 with squared radius
        // 1 and scale 1 give centre 2 and size 4 + 1 = 5.
        double v = dx * dx + dy * dy + dz * dz + double(s->radiusSquared) * s->mesh->scale.x;
        if (v > size)
            size = v;
    }
    out->centre = {float(c[0]), float(c[1]), float(c[2])};
    out->size = size;
    return true;
}

std::int32_t ReadBlock(e3dParseContext *context, const char *, const char *name) {
    e3dScene *scene = context->scene;
    SensorSet *set = e3dScene_NewSensorSet(scene, scene->PrefixedName(name));
    if (!set)
        return 0;
    // This is null when the block does not stand inside a body. The block then needs a "holder"
    // word to name one.
    e3dBody *holder = dynamic_cast<e3dBody *>(context->holder);
    if (!set->ReadScript(scene, context->stream, holder)) {
        // ReadScript fails only before it adds the set to a body, so freeing the set here leaves
        // no address behind in a holder's list.
        e3dSensorSet_Free(set);
        return 0;
    }
    // A block without a holder has been read correctly, so the set is dropped but the reader still
    // reports success.
    if (!set->holder)
        e3dSensorSet_Free(set);
    return 1;
}

} // namespace

e3dSensor *e3dSensor_Of(e3dMesh *mesh) {
    // The kind record is an untyped pointer shared by several mesh kinds. The cast below is valid
    // only with the sensor state bit set and a record kind of 0.
    if (!mesh || !(mesh->state & e3dMESHSTATE_SENSOR) || !mesh->kindRecord ||
        e3dMesh_KindRecordKind(mesh))
        return nullptr;
    return static_cast<e3dSensor *>(mesh->kindRecord);
}

e3dSensor *e3dSensor_New(e3dMesh *mesh, std::uint32_t value, float radius,
                         const e3dVector &firstVector, const e3dVector &secondVector) {
    if (!mesh)
        return nullptr;
    // Zeroed memory leaves the world position null, so the first use computes it.
    auto *s = static_cast<e3dSensor *>(std::calloc(1, sizeof(e3dSensor)));
    if (!s)
        return nullptr;
    s->mesh = mesh;
    s->word = 1;
    s->kind = e3dSENSOR_KIND_CENTRE;
    s->value = value;
    s->radius = radius;
    // Kept squared so that the overlap test needs no square root: radius 3 is stored as 9.
    s->radiusSquared = radius * radius;
    s->vector = firstVector;
    s->position = secondVector;
    s->refreshTime = -1.0f;
    // The earlier record is freed only once the new one exists, so a failed allocation above
    // cannot leave the mesh without a record.
    e3dMesh_FreeKindRecord(mesh);
    mesh->kindRecord = s;
    mesh->state |= e3dMESHSTATE_SENSOR;
    mesh->SetFlags(e3dMESH_SENSOR_A | e3dMESH_SENSOR_B);
    return s;
}

// The copy is not attached to the mesh: the caller has to store it as the kind record and set the
// mesh's sensor state.
e3dSensor *e3dSensor_Copy(const e3dSensor *source, e3dMesh *mesh) {
    if (!source || !mesh)
        return nullptr;
    auto *s = static_cast<e3dSensor *>(std::malloc(sizeof(e3dSensor)));
    if (!s)
        return nullptr;
    *s = *source;
    s->mesh = mesh;
    // The copied pointer would still lead into the source's mesh, so it is cleared and the next
    // refresh points it into the new one.
    s->worldPosition = nullptr;
    s->refreshTime = 0.0f;
    return s;
}

void e3dSensor_UpdatePosition(e3dSensor *s, e3dScene *scene) {
    if (!s || !s->mesh)
        return;
    // Stamped before the kind and buffer checks, so a sensor that gets no position still carries
    // this time.
    s->refreshTime = EnvironmentTime(scene);
    if (s->kind != e3dSENSOR_KIND_CENTRE && s->kind != e3dSENSOR_KIND_ENTRY)
        return;
    e3dMesh *mesh = s->mesh;
    // The mesh is left on pass 2 with that pass's buffer current. Code that needs another pass has
    // to select it again afterwards.
    mesh->pass = 2;
    mesh->currentBuffer = mesh->passBuffers[2];
    if (!mesh->currentBuffer || !mesh->vertices) {
        // Without a pass 2 buffer or vertices there is no position to give, and a null pointer
        // makes e3dSensor_Overlap answer false instead of using an old place.
        s->worldPosition = nullptr;
        return;
    }
    // Without a scene the mesh keeps pass 2 for the transform.
    mesh->UpdateTransform(nullptr, nullptr);
    mesh->Transform(nullptr, nullptr);
    if (s->kind == e3dSENSOR_KIND_CENTRE) {
        // The pointer leads into the mesh itself, so it follows later changes of the box centre
        // and must not outlive the mesh. The copy in position is what ComputeSphere averages.
        s->worldPosition = &mesh->boxCentre;
        s->position = mesh->boxCentre;
    } else {
        // This is the entry just after the mesh's own vertices, so the pass buffer must hold at
        // least vertexCount + 1 entries. The cast relies on x, y and z lying together as in
        // e3dVector.
        e3dTransformedVertex &entry = mesh->passBuffers[2][mesh->vertexCount];
        s->worldPosition = reinterpret_cast<const e3dVector *>(&entry.x);
    }
}

// Works on stored world positions and refreshes nothing, so both sensors must be up to date before
// the call. Kinds other than the centre kind never overlap.
bool e3dSensor_Overlap(e3dSensor *a, e3dSensor *b) {
    if (!a || !b || a->kind != e3dSENSOR_KIND_CENTRE || b->kind != e3dSENSOR_KIND_CENTRE)
        return false;
    if (!a->worldPosition || !b->worldPosition)
        return false;
    const e3dVector &pa = *a->worldPosition, &pb = *b->worldPosition;
    double dx = double(pb.x) - pa.x, dy = double(pb.y) - pa.y, dz = double(pb.z) - pa.z;
    // The reach is the sum of the two scaled squared radii. With 4 and 9 at scale 1 it is 13, so a
    // distance of 3 (squared 9) is a hit and a distance of 4 (squared 16) is not.
    double reach = double(a->radiusSquared) * a->mesh->scale.x +
                   double(b->radiusSquared) * b->mesh->scale.x;
    // Written as a negated comparison so that a position that is not a number also counts as a
    // miss.
    if (!(dx * dx + dy * dy + dz * dz < reach))
        return false;
    a->contactPoint = b->contactPoint = pa;
    return true;
}

namespace {

// Hooks through which code that knows only e3dNamedObject can check, release and free a set. They
// are registered under the sensor-set tag.
const e3dRecordKind kSensorSetKind = {
    e3dSensorSet_IsLive,
    [](e3dNamedObject *node) { static_cast<SensorSet *>(node)->Release(); },
    [](e3dNamedObject *node) { e3dSensorSet_Free(static_cast<SensorSet *>(node)); },
};

} // namespace

SensorSet *e3dScene_NewSensorSet(e3dScene *scene, const char *name) {
    // The static initialiser runs once, on the first call, so the kind is registered before the
    // first set exists.
    static const bool kindAdded =
        (e3dObject_AddRecordKind(e3dTAG_SENSOR_SET, &kSensorSetKind), true);
    (void)kindAdded;
    auto *set = new (std::nothrow) SensorSet;
    if (!set)
        return nullptr;
    *static_cast<e3dNamedObject *>(set) = e3dNamedObject{};
    e3dName_Set(set->name, name ? name : "");
    set->kind = e3dTAG_SENSOR_SET;
    set->flags = e3dSENSORSET_OR_TEST | (scene ? scene->defaultSensorSetFlags : 0);
    set->state = e3dSENSOR_IDLE;
    set->holder = nullptr;
    set->hostContext = nullptr;
    set->partner = nullptr;
    set->contactPoint = {0, 0, 0};
    set->callback = nullptr;
    set->userData = nullptr;
    // The base-class address is the key, and e3dSensorSet_Free must use the same cast to find it
    // again.
    LiveSets().insert(static_cast<e3dNamedObject *>(set));
    return set;
}

// Only the address is looked up and nothing is read through it, so a pointer to an already freed
// set may be asked about.
bool e3dSensorSet_IsLive(const void *address) { return address && LiveSets().count(address) != 0; }

void e3dSensorSet_Free(SensorSet *set) {
    // Erasing from the registry doubles as the check: a second free, or an address that was never
    // a set, ends here. The holder's list is not touched, so the caller has to drop the entry
    // there.
    if (!set || !LiveSets().erase(static_cast<e3dNamedObject *>(set)))
        return;
    set->Release();
    if (set->userData)
        e3dUserRecord_Free(set->userData);
    delete set;
}

void e3dSensorSet_FreeAll(e3dBody *body) {
    if (!body)
        return;
    // Partners held by other sets must not outlive these.
    for (e3dNamedObject *s = e3dSceneList.head; s; s = s->next) {
        e3dScene *scene = static_cast<e3dScene *>(s);
        // A scene being freed drops all of it anyway.
        if (scene->flags & e3dSCENE_FREED)
            continue;
        for (e3dNamedObject *b = scene->bodies.head; b; b = b->next) {
            auto *other = dynamic_cast<e3dBody *>(e3dObject_FromHeader(b));
            if (!other || other == body)
                continue;
            for (e3dSetNode *n = other->sensorSets.head; n; n = n->next) {
                SensorSet *set = SetOfValue(n->value);
                // This reads the partner's holder, so the whole walk has to come before the sets
                // of this body are freed.
                if (set && set->partner && set->partner->holder == body)
                    set->partner = nullptr;
            }
        }
    }
    for (e3dSetNode *n = body->sensorSets.head; n; n = n->next)
        e3dSensorSet_Free(SetOfValue(n->value));
    // The list still holds the freed addresses at this point, and later walks over the body's sets
    // would follow them.
    body->sensorSets.Clear();
}

SensorSet *e3dSensorSet_Copy(e3dScene *scene, const SensorSet *source, e3dBody *holder,
                             const char *prefix, const char **missing) {
    // One buffer serves all calls, so a name handed out through missing lasts only until the next
    // failing copy.
    static char missingName[E3D_NAME_SIZE * 3];
    if (missing)
        *missing = nullptr;
    if (!scene || !source)
        return nullptr;
    SensorSet *set = e3dScene_NewSensorSet(scene, e3dSwapNamePrefix(source->name, prefix));
    if (!set)
        return nullptr;
    set->holder = holder;
    // Replaces the flags the new set got from the scene defaults, so the copy behaves like its
    // source in any scene. User data is not copied.
    set->flags = source->flags;
    if (source->sensors.count > 0)
        set->sensors.Reserve(source->sensors.count);
    for (e3dSetNode *n = source->sensors.head; n; n = n->next) {
        const char *meshName = e3dObject_NameOfValue(n->value, e3dTAG_MESH);
        const char *wanted = e3dSwapNamePrefix(meshName ? meshName : "", prefix);
        e3dObject *mesh = scene->FindMesh(wanted);
        if (!mesh) {
            std::snprintf(missingName, sizeof missingName, "%s", wanted);
            if (missing)
                *missing = missingName;
            // One missing mesh gives up the whole copy, so callers never get a set with fewer
            // sensors than its source.
            e3dSensorSet_Free(set);
            return nullptr;
        }
        set->sensors.Add(reinterpret_cast<std::uintptr_t>(mesh));
    }
    return set;
}

std::int32_t SensorSet::ReadScript(e3dScene *scene, e3dTokenStream *stream, e3dBody *holderBody) {
    if (!scene || !stream)
        return 0;
    holder = holderBody;
    std::vector<char> buf(std::size_t(stream->TokenLimit()) + 1);
    char *t = buf.data();
    auto is = [&](const char *w) { return e3dName_Compare(t, w) == 0; };
    // Reads up to the closing brace or the end of the stream. Words that match nothing below are
    // passed over without a message.
    while (stream->ReadToken(0, t) > 0) {
        if (!std::strcmp(t, "}"))
            break;
        if (!std::strcmp(t, "{"))
            continue;
        // Overrides the body the block stands in. An unknown name fails the whole block rather
        // than falling back to that body.
        if (is("holder")) {
            if (stream->ReadToken(0, t) <= 0)
                t[0] = '\0';
            const char *full = scene->PrefixedName(t);
            holder = dynamic_cast<e3dBody *>(scene->FindBody(full));
            if (!holder) {
                osi_ErrorLog("SensorSet: Body %s does not exist!", full);
                return 0;
            }
        } else if (is("set:")) {
            if (stream->ReadToken(0, t) > 0) {
                e3dSet all;
                // Only meshes already in the scene at this moment can be chosen, so they have to
                // be read before the block. Meshes that are no sensors are not filtered here;
                // SensorOfValue skips them at test time.
                for (e3dNamedObject *m = scene->meshes.head; m; m = m->next)
                    all.Add(e3dObject_ValueOfNode(m, e3dTAG_MESH));
                e3dSet chosen;
                chosen.SelectMatching(all, t, e3dTAG_MESH);
                sensors.AddAll(chosen);
            }
        } else if (is("activated")) {
            flags |= e3dSENSORSET_ACTIVATED;
        } else if (is("disactivated")) {
            flags &= ~std::uint32_t(e3dSENSORSET_ACTIVATED);
        } else if (is("or_test")) {
            // OR_TEST and AND_TEST exclude each other, and the last of the two words in the block
            // wins.
            flags = (flags & ~std::uint32_t(e3dSENSORSET_AND_TEST)) | e3dSENSORSET_OR_TEST;
        } else if (is("and_test")) {
            flags = (flags & ~std::uint32_t(e3dSENSORSET_OR_TEST)) | e3dSENSORSET_AND_TEST;
        } else if (is("not_test") || is("ifnotcollide")) {
            flags |= e3dSENSORSET_NOT_TEST;
        } else if (is("ifcollide")) {
            flags &= ~std::uint32_t(e3dSENSORSET_NOT_TEST);
        } else if (is("userdata:")) {
            e3dUserRecord_Read(stream, &userData);
        }
    }
    if (!holder) {
        // A set without a holder belongs to nothing; the block reader drops it.
        osi_ErrorLog("SensorSet %s: no holder body, set dropped", name);
        return 1;
    }
    // Added last, when no failure can follow, because the body's list keeps the bare address.
    holder->sensorSets.Add(reinterpret_cast<std::uintptr_t>(this));
    if (e3dExtraLogs) {
        osi_DebugLog("Sensor List for %s sensor set:", name);
        for (e3dSetNode *n = sensors.head; n; n = n->next)
            if (const char *m = e3dObject_NameOfValue(n->value, e3dTAG_MESH))
                osi_DebugLog("  %s", m);
    }
    return 1;
}

// Compares this set's sensors with the activated sets of the other bodies in the environment's
// list. A hit moves the state of the other set and calls its callback; this set's own state is
// moved here only when nothing was hit.
void SensorSet::Test(e3dScene *scene, e3dBody *holderBody) {
    if (!scene || !scene->physicsEnv || !holderBody)
        return;
    e3dPhysicsEnv *env = scene->physicsEnv;
    bool anyHit = false;
    for (e3dSetNode *n = sensors.head; n; n = n->next) {
        e3dSensor *s = SensorOfValue(n->value);
        if (!s)
            continue;
        Refresh(s, scene);
        if (!HasSphere(holderBody))
            continue;
        const e3dSensorSphere &a = *holderBody->sensorSphere;
        for (e3dSetNode *b = env->sensorBodies.head; b; b = b->next) {
            auto *object = reinterpret_cast<e3dObject *>(b->value);
            // The list may still name a body that has been freed, so the address is checked before
            // the cast reads through it.
            auto *other = e3dObject_IsLive(object) ? dynamic_cast<e3dBody *>(object) : nullptr;
            if (!other || other == holder || other == holderBody || !HasSphere(other))
                continue;
            const e3dSensorSphere &o = *other->sensorSphere;
            double dx = double(o.centre.x) - a.centre.x, dy = double(o.centre.y) - a.centre.y,
                   dz = double(o.centre.z) - a.centre.z;
            // Coarse test that spares the sensor pairs of distant bodies. Both sizes are squared
            // reaches, so they compare directly with the squared distance.
            if (!(dx * dx + dy * dy + dz * dz < a.size + o.size))
                continue;
            for (e3dSetNode *m = other->sensorSets.head; m; m = m->next) {
                SensorSet *t = SetOfValue(m->value);
                if (t && (t->flags & e3dSENSORSET_ACTIVATED) && PairTest(scene, t, s, this))
                    anyHit = true;
            }
        }
    }
    // A miss takes the set from inside to left and, after another one, to idle. A set without
    // sensors also ends up here.
    if (!anyHit)
        SetState(false, partner);
}

// One step of the contact state per result. Two hits and then two misses take an idle set through
// entered, inside and left back to idle, and the callback gets a null partner once, on the step to
// left.
void SensorSet::SetState(bool hit, SensorSet *other) {
    switch (state) {
    case e3dSENSOR_IDLE:
        if (hit) {
            partner = other;
            state = e3dSENSOR_ENTERED;
        }
        return;
    case e3dSENSOR_ENTERED:
    case e3dSENSOR_INSIDE:
        if (hit) {
            if (other != partner) {
                state = e3dSENSOR_ENTERED;
                // The callback runs while the state still reads entered, so it can tell a new
                // partner from a lasting contact.
                if (callback)
                    callback(this, other, hostContext);
            }
            state = e3dSENSOR_INSIDE;
        } else {
            state = e3dSENSOR_LEFT;
            if (callback)
                callback(this, nullptr, hostContext);
        }
        return;
    case e3dSENSOR_LEFT:
        state = hit ? e3dSENSOR_ENTERED : e3dSENSOR_IDLE;
        return;
    default:
        // A state outside the four known ones restarts the machine as if it had been idle.
        state = hit ? e3dSENSOR_ENTERED : e3dSENSOR_IDLE;
        if (hit)
            partner = other;
        return;
    }
}

void SensorSet::Release() { sensors.Clear(); }

bool e3dSensorSet_BodySphere(e3dScene *scene, e3dBody *body, e3dSensorSphere *out) {
    return body && out && ComputeSphere(scene, body, out);
}

bool e3dSensorSet_UpdateSphere(e3dScene *scene, e3dBody *body) {
    // The sphere is not allocated here; a body without one takes no part in sensor tests.
    if (!body || !body->sensorSphere)
        return false;
    if (ComputeSphere(scene, body, body->sensorSphere))
        return true;
    *body->sensorSphere = e3dSensorSphere{};
    // The negative size makes HasSphere false, which keeps the body out of Test both as the tester
    // and as the tested one.
    body->sensorSphere->size = -1.0;
    return false;
}

void e3dSensorSet_Install() { e3dSceneLanguage_SetReader("SensorSet", ReadBlock); }
