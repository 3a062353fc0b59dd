// Particle emitters: the emitter block, the particle mesh and pools, emission, ageing and
// integration into the particle mesh.

#include "base/core/osi_log.h"
#include "base/core/str_util.h"
#include "engine/abi/body_layout.h"
#include "engine/abi/material_layout.h"
#include "engine/abi/mesh_layout.h"
#include "engine/abi/physics_layout.h"
#include "engine/abi/scene_layout.h"
#include "engine/bodies/controller.h"
#include "engine/bodies/physics_local.h"
#include "engine/bodies/property_link.h"
#include "engine/core/object_list.h"
#include "engine/core/property_list.h"
#include "engine/core/random.h"
#include "engine/language/block_tokens.h"
#include "engine/language/parser.h"
#include "engine/objects/material.h"
#include "engine/objects/mesh.h"
#include "engine/objects/object_kinds.h"
#include "engine/render/mesh_factory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Emits, ages and moves particles, writing the live ones into an ordinary mesh for drawing. A
// script block goes through ReadBlock to ReadScript, which stores the settings and then calls
// CreateBody to make the mesh and the particle pool. A pool entry sits either on the free list or
// on the linked live list, and Step moves entries between the two. CreateBody must succeed before
// Step has particles to emit, and it restarts the emitter whenever it runs. Step does nothing but
// hide the particles unless the particle mesh is a node of an enabled body.
constexpr std::int32_t kFreeListStep = 64;
constexpr std::int32_t kMostParticles = 0xFFFF;

// Addresses of the constructed emitters, stored as e3dNamedObject pointers. The constructor adds
// an entry and the destructor removes it, so a lookup can reject a stale address without reading
// through it.
std::unordered_set<const void *> &LiveEmitters() {
    static std::unordered_set<const void *> live;
    return live;
}

bool Is(const char *a, const char *b) { return e3dName_Compare(a, b) == 0; }

// Ticks per second, used to turn script seconds into ticks and steps back into seconds. A null
// scene, a missing environment or a rate of zero or less gives the default, so the result can be
// used as a divisor.
float Ticks(e3dScene *scene) {
    e3dPhysicsEnv *env = scene ? scene->physicsEnv : nullptr;
    return env && env->ticksPerSecond > 0.0f ? env->ticksPerSecond : E3D_PHYSICS_DEFAULT_TICKS;
}

// Filler for new pool entries. Emission overwrites the mass, life and colour set here, so these
// values never reach the screen.
e3dParticle FreshParticle() {
    e3dParticle p{};
    for (float &c : p.colour)
        c = 255.0f;
    p.mass = 1.0f;
    p.life = 70.0f;
    return p;
}

// Pushes a particle on the free list, growing it by 64 entries when full.
bool PushFree(e3dParticleSystem *e, e3dParticle *p) {
    // Capacity grows in steps of 64, so 100 particles end with room for 128 pointers. The realloc
    // result is held apart until it is checked, because on failure the old list is still valid and
    // must not be lost.
    if (e->freeCount >= e->freeCapacity) {
        std::int32_t capacity = e->freeCapacity + kFreeListStep;
        auto *grown = static_cast<e3dParticle **>(
            std::realloc(e->freeList, sizeof(e3dParticle *) * std::size_t(capacity)));
        if (!grown) {
            osi_ErrorLog("Particles %s: no memory for the free list", e->name);
            return false;
        }
        e->freeList = grown;
        e->freeCapacity = capacity;
    }
    e->freeList[e->freeCount++] = p;
    // freeTop mirrors freeCount; PushFree, PopFree and CreateBody change both together.
    e->freeTop = e->freeCount;
    return true;
}

// Takes the entry pushed last. Null means the pool is used up, which Step takes as the end of the
// batch.
e3dParticle *PopFree(e3dParticleSystem *e) {
    if (e->freeCount <= 0)
        return nullptr;
    e3dParticle *p = e->freeList[--e->freeCount];
    e->freeTop = e->freeCount;
    return p;
}

// Four floats, each clamped to 0..limit and scaled; nothing unless all four were read.
void ReadQuad(e3dTokenStream *s, float out[4], float limit, float scale) {
    // Values are gathered here first, so a line with too few numbers leaves the old setting whole.
    // With limit 255 and scale 1/255, an input of 300 is cut to 255 and stored as 1.0; with limit
    // 100 and scale 0.01, 25 becomes 0.25.
    float v[4];
    for (float &c : v)
        if (!s->ReadFloat(&c))
            return;
    for (int i = 0; i < 4; ++i)
        out[i] = std::min(std::max(v[i], 0.0f), limit) * scale;
}

bool MeshIsLive(e3dMesh *m) { return m && e3dMesh_Known(static_cast<e3dObject *>(m)); }

// The particle mesh's group draws with the emitter's material once the interface has it.
void ResolveMaterial(e3dScene *scene, e3dMesh *m) {
    // A number of 0 or more means the material is already resolved. CreateBody stores -1, so Step
    // tries again on each pass until the hook exists and returns a number.
    if (!m->groups || m->groupCount <= 0 || m->groups[0].materialNumber >= 0 ||
        !e3dMaterialHooks.materialNumber || !m->groups[0].material[0])
        return;
    m->groups[0].materialNumber = e3dMaterialHooks.materialNumber(scene, m->groups[0].material);
}

// The emitter's body is enabled (its particle mesh is a node of an enabled body).
bool BodyEnabled(e3dParticleSystem *e) {
    e3dMesh *m = e->particleMesh;
    if (!MeshIsLive(m) || !m->bodyNode)
        return false;
    e3dBody *b = m->bodyNode->body;
    // The body's address is looked up among the live objects before its enabled flag is read, so a
    // destroyed body counts as disabled.
    return b && e3dObject_IsLive(static_cast<e3dObject *>(b)) && b->enabled;
}

std::int32_t ReadBlock(e3dParseContext *context, const char *, const char *name) {
    e3dScene *scene = context->scene;
    const char *full = scene->PrefixedName(name);
    // A second block with the same full name updates the existing emitter. Settings it doesn't
    // mention keep their values, and the scene's default flags are added only when the emitter is
    // new.
    auto *e = static_cast<e3dParticleSystem *>(e3dObjectList_Find(&scene->particles, full));
    if (!e) {
        e = new (std::nothrow) e3dParticleSystem;
        if (!e)
            return 0;
        e3dName_Set(e->name, full);
        e->flags |= scene->defaultParticleFlags;
        e3dObjectList_Append(&scene->particles, e);
    }
    return e->ReadScript(scene, context->stream);
}

// Callbacks through which the general object code checks, releases and deletes an emitter. Release
// runs Free and leaves the emitter itself in place; the last one deletes it.
const e3dRecordKind kEmitterKind = {
    e3dParticleSystem_IsLive,
    [](e3dNamedObject *node) { static_cast<e3dParticleSystem *>(node)->Free(); },
    [](e3dNamedObject *node) { delete static_cast<e3dParticleSystem *>(node); },
};

} // namespace

// Starts with a count of 0, which ReadScript takes as "not set yet", and a stopTimer of -1, which
// means no stop is pending.
e3dParticleSystem::e3dParticleSystem()
    : e3dNamedObject{}, position{}, count(0), rate(1), alive(0), density(1.0f),
      rateMultiplier(1.0f), rateDelay(0.0f), emissionClock(0.0f), stopTimer(-1.0f), life(500.0f),
      maxLife(500.0f), mass(1.0f), maxMass(1.0f), forces(0), source(0), materialName{},
      particleMesh(nullptr), sourceMesh(nullptr), initializer(nullptr), freeCapacity(0),
      freeCount(0), freeList(nullptr), freeTop(0), poolCount(0), poolCapacity(0), pool(nullptr),
      live(nullptr), userData(nullptr), properties(0), meshCapacity(0), noBody(0) {
    kind = e3dTAG_PARTICLES;
    // The static local makes the registration run once, when the first emitter is constructed.
    static const bool kindAdded = (e3dObject_AddRecordKind(e3dTAG_PARTICLES, &kEmitterKind), true);
    (void)kindAdded;
    // The cast fixes which address is stored. The lookup and the destructor must use the same base
    // pointer, since another base of the object may lie at a different address.
    LiveEmitters().insert(static_cast<e3dNamedObject *>(this));
    for (int i = 0; i < 4; ++i)
        colour[i] = maxColour[i] = blendColour[i] = 1.0f;
    // The first value is the share of life spent fading, so by default particles don't fade.
    endOfLife[0] = endOfLife[1] = endOfLife[2] = 0.0f;
    endOfLife[3] = 1.0f;
}

bool e3dParticleSystem_IsLive(const void *address) {
    return address && LiveEmitters().count(address) != 0;
}

// Leaves the live set first, so the emitter no longer passes as live while its parts are freed.
// The particle mesh isn't deleted here; a mesh made by CreateBody is on the scene's mesh list.
e3dParticleSystem::~e3dParticleSystem() {
    LiveEmitters().erase(static_cast<e3dNamedObject *>(this));
    Free();
    std::free(pool);
    std::free(freeList);
    if (userData)
        e3dUserRecord_Free(userData);
}

// Drops the forces and properties but keeps the pool, the free list and the mesh. The destructor
// calls it too, so it may run twice on one emitter.
void e3dParticleSystem::Free() {
    forces.Clear(true);
    e3dPropertyList_Free(&properties);
}

// Clears the emitter's mesh pointers that match the given address. Only addresses are compared, so
// pass the object's e3dObject address. Without its particle mesh the emitter stays idle in Step
// until CreateBody finds or makes another.
void e3dParticleSystem_Forget(e3dParticleSystem *e, const void *object) {
    if (!e || !object)
        return;
    if (static_cast<const void *>(static_cast<e3dObject *>(e->particleMesh)) == object) {
        e->particleMesh = nullptr;
        e->meshCapacity = 0;
    }
    if (static_cast<const void *>(static_cast<e3dObject *>(e->sourceMesh)) == object)
        e->sourceMesh = nullptr;
}

std::int32_t e3dParticleSystem::ReadScript(e3dScene *scene, e3dTokenStream *stream) {
    if (!scene || !stream)
        return 0;
    // A block read again builds its force list from nothing instead of adding to the old one.
    forces.Clear(true);
    e3dPhysicsEnv *env = scene->physicsEnv;
    float T = Ticks(scene);
    std::vector<char> buf(std::size_t(stream->TokenLimit()) + 1);
    char *t = buf.data();
    // Reads the next token and returns it with the scene's prefix, or an empty string at the end
    // of input. It overwrites t, so the keyword is gone afterwards.
    auto nextName = [&]() -> std::string {
        return stream->ReadToken(0, t) > 0 ? std::string(scene->PrefixedName(t)) : std::string();
    };
    while (stream->ReadToken(0, t) > 0) {
        if (!std::strcmp(t, "}"))
            break;
        if (!std::strcmp(t, "{"))
            continue;
        float f = 0.0f;
        if (Is(t, "Position")) {
            if (stream->ReadFloat(&position.x) && stream->ReadFloat(&position.y))
                stream->ReadFloat(&position.z);
        } else if (Is(t, "Num")) {
            std::int32_t n = 0;
            // The first Num sets the pool size; once a count is known, Num only sets how much of
            // it may be alive. With a count of 101, Num 50 gives a density of 50 / 100 = 0.5, and
            // Step then allows 100 * 0.5 = 50 particles.
            if (stream->ReadInt(&n)) {
                if (count == 0)
                    count = std::max(n, 0);
                else if (count >= 2)
                    density = std::min(float(n) / float(count - 1), 1.0f);
            }
        } else if (Is(t, "RateNum")) {
            stream->ReadUInt(&rate);
        } else if (Is(t, "MaxRateNum")) {
            // Uses the count as it stands at this line, so Num or Mesh has to come earlier in the
            // block.
            rate = std::uint32_t(count);
        } else if (Is(t, "Density")) {
            stream->ReadFloat(&density);
        } else if (Is(t, "DensityNum")) {
            // Also depends on an earlier count: with 200 particles, DensityNum 50 gives 0.25. With
            // a count of 0 the value is read and dropped, which avoids a division by zero.
            if (stream->ReadFloat(&f) && count != 0)
                density = f / float(count);
        } else if (Is(t, "RateMultiplier")) {
            stream->ReadFloat(&rateMultiplier);
        } else if (Is(t, "RateDelay") || Is(t, "Life") || Is(t, "MaxLife")) {
            // Times are written in seconds and kept in ticks. At 60 ticks per second, Life 2 is
            // stored as 120.
            float *field = Is(t, "RateDelay") ? &rateDelay : Is(t, "Life") ? &life : &maxLife;
            if (stream->ReadFloat(&f))
                *field = f * T;
        } else if (Is(t, "Weight") || Is(t, "MaxWeight")) {
            float *field = Is(t, "Weight") ? &mass : &maxMass;
            // Weight and Mass fill the same field, so the later line wins. The factor equals 1 /
            // 9.81: a Weight of 9.81 is stored as a mass of about 1.
            if (stream->ReadFloat(&f))
                *field = float(double(f) * 0.1019367991845056);
        } else if (Is(t, "Mass")) {
            stream->ReadFloat(&mass);
        } else if (Is(t, "MaxMass")) {
            stream->ReadFloat(&maxMass);
        } else if (Is(t, "Color")) {
            ReadQuad(stream, colour, 255.0f, 1.0f / 255.0f);
        } else if (Is(t, "MaxColor")) {
            ReadQuad(stream, maxColour, 255.0f, 1.0f / 255.0f);
        } else if (Is(t, "BlendColor")) {
            ReadQuad(stream, blendColour, 255.0f, 1.0f / 255.0f);
        } else if (Is(t, "EndLife")) {
            ReadQuad(stream, endOfLife, 100.0f, 0.01f);
        } else if (Is(t, "Material")) {
            std::string m = nextName();
            e3dName_Set(materialName, m.c_str());
        } else if (Is(t, "Initializer")) {
            std::string n = nextName();
            initializer = env ? env->FindForce(n.c_str()) : nullptr;
            if (!initializer)
                osi_ErrorLog("Particles %s: no force %s", name, n.c_str());
        } else if (Is(t, "Mesh")) {
            std::string n = nextName();
            particleMesh = dynamic_cast<e3dMesh *>(scene->FindMesh(n.c_str()));
            if (particleMesh) {
                // A named mesh fixes the count at its vertex count, so a later Num changes the
                // density instead.
                count = particleMesh->vertexCount;
                meshCapacity = particleMesh->vertexCount;
                // Step writes finished positions into the vertices, so the mesh's own transform
                // must change nothing; a leftover offset or scale would displace the particles.
                particleMesh->position = {0, 0, 0};
                particleMesh->mainMatrix.SetIdentity();
                particleMesh->normalMatrix.SetIdentity();
                particleMesh->scale = {1, 1, 1};
            } else if (count == 0) {
                // Without the named mesh there is no vertex count to go by. A pool size of 128
                // lets CreateBody go on and make a mesh itself.
                count = 128;
            }
        } else if (Is(t, "FromMesh")) {
            std::string n = nextName();
            sourceMesh = dynamic_cast<e3dMesh *>(scene->FindMesh(n.c_str()));
        } else if (Is(t, "FromPosition")) {
            source = e3dPARTICLES_FROM_POSITION;
        } else if (Is(t, "FromVertices")) {
            source = e3dPARTICLES_FROM_VERTICES;
        } else if (Is(t, "FromFaces")) {
            source = e3dPARTICLES_FROM_FACES;
        } else if (Is(t, "FromSurface")) {
            source = e3dPARTICLES_FROM_SURFACE;
        } else if (Is(t, "addforce")) {
            std::string n = nextName();
            e3dForce *force = env ? env->FindForce(n.c_str()) : nullptr;
            if (!force) {
                osi_ErrorLog("Particles %s: no force %s", name, n.c_str());
                continue;
            }
            // A force already on the list isn't added again, since Step would otherwise apply it
            // twice to every particle.
            bool there = false;
            for (e3dListNode *x = forces.head; x; x = x->next)
                there = there || reinterpret_cast<e3dForce *>(x->value) == force;
            if (!there)
                if (e3dListNode *node = forces.NewNode(reinterpret_cast<std::uintptr_t>(force), 0))
                    forces.Append(node, 0);
        } else if (Is(t, "nobody")) {
            noBody = 1;
        } else if (Is(t, "link")) {
            std::string parts[3];
            for (std::string &p : parts)
                if (stream->ReadToken(0, t) > 0)
                    p = t;
            // The property list is built before the link is made, because the link is looked up in
            // it.
            e3dParticleSystem_BuildProperties(this);
            if (!e3dProperty_Link(scene, &properties, parts[0].c_str(), parts[1].c_str(),
                                  parts[2].c_str()))
                osi_ErrorLog("Error trying to link properties in object %s", name);
        } else if (Is(t, "userdata:")) {
            e3dUserRecord_Read(stream, &userData);
        }
    }
    // Waits for the end of the block, because the mesh and pool depend on the count, source and
    // material name, which may come in any order.
    CreateBody(scene);
    // Gives the mesh a body, since Step emits only for a node of an enabled body. The search by
    // name keeps a block read again from making a second body. With "nobody", the mesh has to be
    // placed in a body by other means.
    if (!noBody && particleMesh &&
        !dynamic_cast<e3dBody *>(scene->FindBody(e3dFormat("%s_pmesh", name))))
        scene->ParseFormatted("body %s_pmesh { object mesh %s_pmesh NULL }", name, name);
    return 1;
}

// Makes the mesh and pool fit the count, then puts every particle back on the free list. False
// means the emitter could not be set up.
bool e3dParticleSystem::CreateBody(e3dScene *scene) {
    // A particle mesh holds no more vertices than 16-bit indices reach.
    if (count > kMostParticles) {
        osi_ErrorLog("Particles %s: %d particles, cut to %d", name, count, kMostParticles);
        count = kMostParticles;
    }
    if (count <= 0) {
        osi_ErrorLog("Particles %s: no particles (Num 0), the emitter stays empty", name);
        return false;
    }
    // The stored mesh may have been destroyed since the last call; dropping the pointer leads to
    // the search by name below.
    if (particleMesh && !MeshIsLive(particleMesh))
        particleMesh = nullptr;
    if (!particleMesh && scene) {
        char meshName[E3D_NAME_SIZE * 2];
        std::snprintf(meshName, sizeof meshName, "%s_pmesh", name);
        e3dMesh *m = dynamic_cast<e3dMesh *>(scene->FindMesh(meshName));
        // An existing mesh of this name is reused if it is large enough, and its whole size
        // becomes the capacity. A smaller one is refused rather than resized.
        if (m && m->vertexCount >= count) {
            meshCapacity = m->vertexCount;
        } else if (m) {
            osi_ErrorLog("Particles %s: mesh %s holds fewer than %d particles", name, meshName,
                         count);
            return false;
        } else {
            m = e3dMesh_Create(scene, meshName);
            if (!m)
                return false;
            if (!m->Allocate(count, 0, 1)) {
                osi_ErrorLog("Particles %s: no memory for %d particles", name, count);
                // The mesh isn't on the scene's list yet, so deleting it here leaves no entry
                // behind.
                delete m;
                return false;
            }
            // The colours are the particles' own: no normals, so lighting leaves them be.
            m->normalCount = 0;
            m->lightColours =
                static_cast<e3dColour4 *>(std::calloc(std::size_t(count) + 8, sizeof(e3dColour4)));
            if (!m->lightColours) {
                delete m;
                return false;
            }
            if (m->groups && m->groupCount > 0) {
                e3dName_Set(m->groups[0].material, materialName);
                // Marks the material as unresolved, so ResolveMaterial looks up its number during
                // Step.
                m->groups[0].materialNumber = -1;
                m->groups[0].firstFaceOffset = 0;
                m->groups[0].faceCount = 0;
            }
            m->position = {0, 0, 0};
            m->mainMatrix.SetIdentity();
            m->scale = {1, 1, 1};
            m->SetFlags(e3dMESH_SENSOR_A | e3dMESH_SENSOR_B);
            e3dObjectList_Append(&scene->meshes, m);
            meshCapacity = count;
        }
        particleMesh = m;
        if (source == e3dPARTICLES_FROM_NONE)
            source = e3dPARTICLES_FROM_POSITION;
    }
    // Every particle vertex gets a colour: a mesh given by "Mesh" may keep fewer.
    if (particleMesh && !(particleMesh->flags & e3dMESH_BONE) &&
        (!particleMesh->lightColours || particleMesh->normalCount < meshCapacity)) {
        auto *colours = static_cast<e3dColour4 *>(
            std::calloc(std::size_t(std::max(meshCapacity, 0)) + 8, sizeof(e3dColour4)));
        if (!colours)
            return false;
        // The old colours go only after the new block has been obtained, so a failed allocation
        // leaves the mesh usable.
        std::free(particleMesh->lightColours);
        particleMesh->lightColours = colours;
    }
    // The pool grows but never shrinks. With a smaller count the extra entries stay allocated and
    // simply aren't put on the free list.
    if (poolCapacity < count) {
        auto *grown =
            static_cast<e3dParticle *>(std::malloc(sizeof(e3dParticle) * std::size_t(count)));
        if (!grown) {
            osi_ErrorLog("Particles %s: no memory for %d particles", name, count);
            return false;
        }
        for (std::int32_t i = 0; i < count; ++i)
            grown[i] = i < poolCount ? pool[i] : FreshParticle();
        std::free(pool);
        pool = grown;
        poolCapacity = count;
    }
    poolCount = count;
    // Must be cleared, because next pointers copied from an older pool still point into freed
    // memory. Emission sets next again before it is followed.
    live = nullptr;
    freeCount = freeTop = 0;
    // Pushed from last to first, so pool[0] ends on top and is emitted first.
    for (std::int32_t i = count - 1; i >= 0; --i)
        if (!PushFree(this, &pool[i]))
            break;
    alive = 0;
    emissionClock = 0.0f;
    stopTimer = -1.0f;
    return true;
}

// Advances the emitter by step ticks: emit, age, apply forces, integrate, then write the mesh.
// Returns false when the body isn't enabled; the particles are then hidden with their ages and
// positions kept.
bool e3dParticleSystem::Step(e3dScene *scene, e3dPhysicsEnv *env, float step) {
    if (!BodyEnabled(this)) {
        if (MeshIsLive(particleMesh))
            particleMesh->vertexCount = 0;
        return false;
    }
    // A positive timer counts down to 0, where density becomes 0 and emission ends while the
    // living particles run out their lives. At 0 the density is cleared on every call, so raising
    // it has no effect until CreateBody resets the timer to -1.
    if (stopTimer > 0.0f) {
        stopTimer -= step;
        if (stopTimer < 0.0f) {
            stopTimer = 0.0f;
            density = 0.0f;
        }
    } else if (stopTimer == 0.0f) {
        density = 0.0f;
    }
    emissionClock += step;
    if (rateMultiplier == 0.0f)
        emissionClock = 0.0f;

    // With a count of 128, a density of 1 allows 127 live particles and 0.5 allows 63. The cap at
    // 2e9 keeps the conversion to unsigned within range, and negative results become 0.
    double limitValue = double(count - 1) * density;
    std::uint32_t limit = limitValue > 0.0 ? std::uint32_t(std::min(limitValue, 2e9)) : 0u;
    if (emissionClock >= rateDelay && alive < limit) {
        // Fractions are dropped: a rate of 3 with a multiplier of 0.5 emits 1 particle per batch.
        double nv = double(rate) * rateMultiplier;
        std::uint32_t n = nv > 0.0 ? std::uint32_t(std::min(nv, 2e9)) : 0u;
        // When a batch is as large as the pool, particle i starts at vertex i instead of a random
        // vertex.
        bool oneEach = std::uint32_t(count) == n;
        // Vertices, faces and surfaces all emit from the source mesh's vertices.
        bool fromMesh = source >= e3dPARTICLES_FROM_VERTICES && MeshIsLive(sourceMesh) &&
                        sourceMesh->vertices && sourceMesh->vertexCount > 0;
        for (std::uint32_t i = 0; i < n && alive < limit; ++i) {
            e3dParticle *p = PopFree(this);
            // A density above 1 can put the limit beyond the pool size, so the free list may run
            // out first.
            if (!p)
                break;
            // One random number serves the vertex choice, mass, life and colour, so these vary
            // together: a particle near its maximum mass is also near its maximum life.
            float r = e3dRandom();
            if (fromMesh) {
                std::int32_t vc = sourceMesh->vertexCount;
                std::int32_t k = oneEach ? std::int32_t(i) : std::int32_t(float(vc) * r);
                // Keeps the index on the mesh when r is 1, or when a batch has more particles than
                // the mesh has vertices; the surplus then starts at the last vertex.
                k = std::min(std::max(k, 0), vc - 1);
                e3dVector v = sourceMesh->vertices[k];
                // Source vertices are in the mesh's own space; the matrix and then the position
                // bring them to where the mesh stands.
                v.MulMatrix(sourceMesh->mainMatrix);
                v.AddAssign(sourceMesh->position);
                p->position = v;
            } else {
                p->position = position;
            }
            if (initializer) {
                e3dVector d = initializer->RandomDirection();
                d.Scale(p->velocity, initializer->CurrentIntensity());
            } else {
                p->velocity = {0, 0, 0};
            }
            p->forceSum = {0, 0, 0};
            // r runs from the maximum at 0 to the plain value at 1: with mass 1, maxMass 3 and r
            // 0.25 the result is 0.75 * 3 + 0.25 * 1 + 0.001 = 2.501. The small addition keeps the
            // division below finite when both masses are 0.
            p->mass = (1.0f - r) * maxMass + r * mass + 0.001f;
            p->inverseMass = 1.0f / p->mass;
            p->life = (1.0f - r) * maxLife + r * life + 0.001f;
            // With EndLife starting at 25 and a life of 100 ticks, the fade covers the last 25
            // ticks.
            p->fadeLife = p->life * endOfLife[0];
            p->inverseFade = p->fadeLife != 0.0f ? 1.0f / p->fadeLife : 0.0f;
            for (int c = 0; c < 4; ++c)
                p->colour[c] = (1.0f - r) * maxColour[c] + r * colour[c];
            p->next = live;
            live = p;
            ++alive;
        }
        // Subtracts one delay instead of clearing the clock, so the remainder counts towards the
        // next batch. With a delay of 10 and a clock of 35, one batch goes out now and 25 is left
        // for later calls.
        emissionClock -= rateDelay;
    }

    // link points at the pointer that leads to the current particle, so removing the head works
    // like removing any other. Particles emitted above are aged in the same call.
    for (e3dParticle **link = &live; *link;) {
        e3dParticle *p = *link;
        p->life -= step;
        if (p->life > 0.0f) {
            // Sums are cleared before the forces run, so no force carries over from the previous
            // step.
            p->forceSum = {0, 0, 0};
            link = &p->next;
            continue;
        }
        *link = p->next;
        p->next = nullptr;
        PushFree(this, p);
        --alive;
    }

    for (e3dListNode *f = forces.head; f; f = f->next)
        if (auto *force = reinterpret_cast<e3dForce *>(f->value))
            force->Apply(this);

    float ticks = env && env->ticksPerSecond > 0.0f ? env->ticksPerSecond : Ticks(scene);
    // Converts ticks to seconds for the velocity change: a step of 1 at 60 ticks per second is
    // 1/60 s.
    float dt = step / ticks;
    e3dMesh *m = particleMesh;
    ResolveMaterial(scene, m);
    // Live particles are packed from vertex 0 in list order, so a particle's vertex can change
    // between steps. Those beyond the mesh's capacity still move but aren't drawn.
    std::int32_t written = 0;
    for (e3dParticle *p = live; p; p = p->next) {
        p->velocity.x += p->forceSum.x * p->inverseMass * dt;
        p->velocity.y += p->forceSum.y * p->inverseMass * dt;
        p->velocity.z += p->forceSum.z * p->inverseMass * dt;
        p->position.AddAssign(p->velocity);
        if (written >= meshCapacity || !m->vertices)
            continue;
        m->vertices[written] = p->position;
        if (m->lightColours) {
            e3dColour4 &c = m->lightColours[written];
            float out[4];
            if (p->life <= p->fadeLife) {
                // k falls from 1 to 0 over the fade. With 10 of 25 ticks left it is 0.4, giving
                // 40% of the particle's colour and 60% of the blend colour.
                float k = p->life * p->inverseFade;
                for (int i = 0; i < 4; ++i)
                    out[i] = k * p->colour[i] + (1.0f - k) * blendColour[i];
            } else {
                for (int i = 0; i < 4; ++i)
                    out[i] = p->colour[i];
            }
            c = {out[0], out[1], out[2], out[3]};
        }
        ++written;
    }
    // The vertex count doubles as the number of particles to show, while meshCapacity keeps the
    // true size. It is set before the bounds are computed, so that stale vertices beyond it are
    // left out.
    m->vertexCount = written;
    m->ComputeBounds();
    return true;
}

// Connects the block word "Particles" to ReadBlock, the route by which scripts create emitters.
void e3dParticles_InstallReader() { e3dSceneLanguage_SetReader("Particles", ReadBlock); }
