// The physics environment: scale settings, time, the environment's words of the scene
// language, its sets and the physics step.

#include "base/core/osi_log.h"
#include "base/text/set.h"
#include "engine/abi/body_layout.h"
#include "engine/abi/mesh_layout.h"
#include "engine/abi/physics_layout.h"
#include "engine/abi/scene_layout.h"
#include "engine/bodies/physics_local.h"
#include "engine/bodies/property_link.h"
#include "engine/bodies/sensor.h"
#include "engine/core/object_list.h"
#include "engine/core/random.h"
#include "engine/core/scene_list.h"
#include "engine/language/parser.h"
#include "engine/render/update.h"

#include <cstring>
#include <vector>

namespace {

// Keeps the physics state of a scene and moves it forward. Scene text reaches ParseKeyword, which
// sets the scales and the random seed and loads forces. CollectSets picks the bodies and meshes to
// be watched, and Step later walks the collected bodies, after it has advanced time and prepared
// the forces. The sets hold plain addresses of objects the environment does not own, so an object
// being freed has to go through e3dPhysics_ForgetObject. e3dPhysics_Install connects the parser
// and the scene to these methods through hooks.
bool Is(const char *a, const char *b) { return e3dName_Compare(a, b) == 0; }

// List nodes are headers, so the object is recovered first and then cast with a check. A null node
// or an object of another kind gives null, which the callers use as their filter.
e3dBody *BodyOfNode(e3dNamedObject *n) {
    return n ? dynamic_cast<e3dBody *>(e3dObject_FromHeader(n)) : nullptr;
}

e3dMesh *MeshOfNode(e3dNamedObject *n) {
    return n ? dynamic_cast<e3dMesh *>(e3dObject_FromHeader(n)) : nullptr;
}

} // namespace

e3dPhysicsEnv::e3dPhysicsEnv()
    : forces(0), time(0.0f), unitsPerMeter(1.0f), ticksPerSecond(E3D_PHYSICS_DEFAULT_TICKS),
      randomSeed(0) {}

e3dPhysicsEnv::~e3dPhysicsEnv() { Free(); }

void e3dPhysicsEnv::Free() {
    // The forces belong to this environment, so each is deleted while its node can still be
    // walked; clearing the list first would lose the pointers. The three sets merely refer to
    // scene objects and are emptied without deleting those.
    for (e3dListNode *n = forces.head; n; n = n->next)
        e3dForce_Delete(reinterpret_cast<e3dForce *>(n->extra));
    forces.Clear(true);
    collisionMeshes.Clear();
    sensorBodies.Clear();
    meshes.Clear();
}

// Returns 1 on every path, also for null arguments, unknown words and failed reads, so the result
// cannot tell whether the word was used.
std::int32_t e3dPhysicsEnv::ParseKeyword(e3dScene *scene, e3dTokenStream *stream,
                                         const char *word) {
    if (!scene || !stream || !word)
        return 1;
    if (Is(word, "force")) {
        // The extra element leaves room for the terminating zero after the longest token.
        std::vector<char> buf(std::size_t(stream->TokenLimit()) + 1);
        if (stream->ReadToken(0, buf.data()) <= 0)
            return 1;
        e3dForce *f = ForceNamed(scene->PrefixedName(buf.data()));
        if (f)
            f->ReadScript(scene, stream);
        else
            osi_ErrorLog("force %s: out of memory", buf.data());
    } else if (Is(word, "RandomSeed")) {
        std::uint32_t seed = 0;
        // A failed read leaves both the stored seed and the generator as they were. e3dRandom_Seed
        // takes no environment, so the seed is not confined to this one.
        if (stream->ReadUInt(&seed)) {
            randomSeed = seed;
            e3dRandom_Seed(seed);
        }
    } else if (Is(word, "units_per_meter")) {
        stream->ReadFloat(&unitsPerMeter);
    } else if (Is(word, "ticks_per_second")) {
        float v = ticksPerSecond;
        // The test asks for a value above 0, so a NaN is refused along with 0 and -5 and the old
        // rate stays.
        if (stream->ReadFloat(&v)) {
            if (v > 0.0f)
                ticksPerSecond = v;
            else
                osi_ErrorLog("ticks_per_second %g: must be above 0, %g kept", double(v),
                             double(ticksPerSecond));
        }
    }
    return 1;
}

void e3dPhysicsEnv::Step(e3dScene *scene, float step, std::uint32_t stepFlags) {
    if (stepFlags & e3dPHYSICS_TIME) {
        time += step;
        // Time restarts at zero and the excess is dropped: a clock that lands 0.3 past the wrap
        // becomes 0, not 0.3.
        if (time > E3D_PHYSICS_TIME_WRAP)
            time = 0.0f;
    }
    if (stepFlags & e3dPHYSICS_FORCES)
        for (e3dListNode *n = forces.head; n; n = n->next)
            if (auto *f = reinterpret_cast<e3dForce *>(n->extra))
                f->Prepare(this, 1.0f);
    // Time and forces work without a scene; only the sensor part below needs one.
    if (!(stepFlags & e3dPHYSICS_SENSORS) || !scene)
        return;
    // Bodies removed since the sets were collected are skipped.
    std::vector<e3dBody *> bodies;
    for (e3dSetNode *n = sensorBodies.head; n; n = n->next) {
        // Liveness is checked by address before dynamic_cast, because the cast reads the object
        // and a removed one may no longer be there to read.
        auto *object = reinterpret_cast<e3dObject *>(n->value);
        if (auto *b = e3dObject_IsLive(object) ? dynamic_cast<e3dBody *>(object) : nullptr)
            bodies.push_back(b);
    }
    // The spheres are updated in a loop of their own, so no test below meets a collected body
    // whose sphere is still from the step before.
    for (e3dBody *b : bodies)
        e3dSensorSet_UpdateSphere(scene, b);
    for (e3dBody *b : bodies)
        for (e3dSetNode *n = b->sensorSets.head; n; n = n->next) {
            auto *set = reinterpret_cast<SensorSet *>(n->value);
            if (!set)
                continue;
            // A set that is switched off goes back to idle, otherwise it would keep the state of
            // its last test.
            if (set->flags & e3dSENSORSET_ACTIVATED)
                set->Test(scene, b);
            else
                set->state = e3dSENSOR_IDLE;
        }
}

void e3dPhysicsEnv::CollectSets(e3dScene *scene) {
    if (!scene)
        return;
    sensorBodies.Clear();
    // Only bodies with at least one sensor set are stored, which spares Step from walking the
    // rest.
    for (e3dNamedObject *n = scene->bodies.head; n; n = n->next)
        if (e3dBody *b = BodyOfNode(n))
            if (b->sensorSets.count > 0)
                sensorBodies.Add(reinterpret_cast<std::uintptr_t>(static_cast<e3dObject *>(b)));
    collisionMeshes.Clear();
    for (e3dNamedObject *n = scene->meshes.head; n; n = n->next)
        if (e3dMesh *m = MeshOfNode(n)) {
            // The cast to e3dObject comes before the integer conversion because a derived pointer
            // may hold a different address, and readers such as Step turn the value straight back
            // into an e3dObject pointer.
            std::uintptr_t v = reinterpret_cast<std::uintptr_t>(static_cast<e3dObject *>(m));
            if ((m->flags & (e3dMESH_SENSOR_B | e3dMESH_NORMALS_PREPARED)) ||
                (m->state & e3dMESHSTATE_PARTICLES))
                collisionMeshes.Add(v);
            if (m->state & 0x10)
                meshes.Add(v);
        }
}

void e3dPhysicsEnv::FillSets(e3dScene *scene) {
    if (!scene)
        return;
    // Unlike CollectSets this looks at no flags or sensor sets: it adds a value for each node of
    // the list, and the mesh list feeds two sets.
    auto fill = [](e3dSet &set, e3dObjectList &list, std::uint32_t kind) {
        set.Clear();
        for (e3dNamedObject *n = list.head; n; n = n->next)
            set.Add(e3dObject_ValueOfNode(n, kind));
    };
    fill(sensorBodies, scene->bodies, e3dTAG_BODY);
    fill(collisionMeshes, scene->meshes, e3dTAG_MESH);
    fill(meshes, scene->meshes, e3dTAG_MESH);
}

void e3dPhysicsEnv::StepParticles(e3dScene *scene, float step) {
    if (!scene)
        return;
    // static_cast checks nothing at run time, so the kind tag has to show first that the node is
    // an emitter.
    for (e3dNamedObject *n = scene->particles.head; n; n = n->next)
        if (n->kind == e3dTAG_PARTICLES)
            static_cast<e3dParticleSystem *>(n)->Step(scene, this, step);
}

void e3dPhysicsEnv::ResetParticles(e3dScene *scene) {
    if (!scene)
        return;
    for (e3dNamedObject *n = scene->particles.head; n; n = n->next)
        if (n->kind == e3dTAG_PARTICLES)
            static_cast<e3dParticleSystem *>(n)->CreateBody(scene);
}

void e3dPhysics_ForgetObject(const void *object) {
    if (!object)
        return;
    // Set entries are matched by address, so the caller must pass the same e3dObject address that
    // CollectSets stored.
    std::uintptr_t v = reinterpret_cast<std::uintptr_t>(object);
    for (e3dNamedObject *s = e3dSceneList.head; s; s = s->next) {
        e3dScene *scene = static_cast<e3dScene *>(s);
        // A scene being freed drops all of it anyway.
        if (scene->flags & e3dSCENE_FREED)
            continue;
        if (e3dPhysicsEnv *env = scene->physicsEnv)
            for (e3dSet *set : {&env->sensorBodies, &env->collisionMeshes, &env->meshes})
                e3dSet_Drop(set, v);
        for (e3dNamedObject *n = scene->particles.head; n; n = n->next)
            if (n->kind == e3dTAG_PARTICLES)
                e3dParticleSystem_Forget(static_cast<e3dParticleSystem *>(n), object);
        for (e3dNamedObject *b = scene->bodies.head; b; b = b->next)
            if (e3dBody *body = BodyOfNode(b))
                for (e3dSetNode *n = body->sensorSets.head; n; n = n->next)
                    if (auto *set = reinterpret_cast<SensorSet *>(n->value))
                        e3dSet_Drop(&set->sensors, v);
    }
}

void e3dParticles_InstallReader();

void e3dPhysics_Install() {
    // Each of these hooks ignores a scene without an environment: its environment words have no
    // effect and its emitters are not stepped.
    e3dParserHooks.environmentWord = [](e3dScene *scene, e3dTokenStream *stream, const char *word) {
        if (scene && scene->physicsEnv)
            scene->physicsEnv->ParseKeyword(scene, stream, word);
    };
    e3dParserHooks.resetParticles = [](e3dScene *scene) {
        if (scene && scene->physicsEnv)
            scene->physicsEnv->ResetParticles(scene);
    };
    e3dSceneHooks.stepParticles = [](e3dScene *scene, float step) {
        if (scene && scene->physicsEnv)
            scene->physicsEnv->StepParticles(scene, step);
    };
    e3dSceneHooks.setsChanged = [](e3dScene *scene) {
        if (scene && scene->physicsEnv)
            scene->physicsEnv->CollectSets(scene);
    };
    e3dParticles_InstallReader();
    e3dSensorSet_Install();
    e3dPropertyLink_Install();
}
