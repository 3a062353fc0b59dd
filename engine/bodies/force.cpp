// Forces: made and freed (the emitters let go of a freed one), the environment's forces by
// name, the force block, preparation, intensity and direction, and their push on particles.

#include "base/core/matrix.h"
#include "base/core/osi_log.h"
#include "engine/abi/physics_layout.h"
#include "engine/abi/scene_layout.h"
#include "engine/bodies/physics_local.h"
#include "engine/bodies/property_link.h"
#include "engine/core/object_list.h"
#include "engine/core/property_list.h"
#include "engine/core/random.h"
#include "engine/core/scene_list.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

bool Is(const char *a, const char *b) { return e3dName_Compare(a, b) == 0; }

// A number that fails to read stops the point there, so the components after it keep their earlier
// values.
void ReadPoint(e3dTokenStream *s, e3dVector *v) {
    if (s->ReadFloat(&v->x) && s->ReadFloat(&v->y))
        s->ReadFloat(&v->z);
}

// A maxIntensity of -1 lies below the default intensity of 1, so CurrentIntensity draws no random
// value until a script raises it. Position, direction and shape are not touched here.
void ResetValues(e3dForce *f) {
    f->intensity = 1.0f;
    f->maxIntensity = -1.0f;
    f->intensityMultiplier = 1.0f;
    f->range = f->maxRange = 0.0f;
    f->angle = f->angleFalloff = f->roll = 0.0f;
}

// Every emitter of every scene lets go of a force being freed.
void DropFromEmitters(const e3dForce *force) {
    for (e3dNamedObject *s = e3dSceneList.head; s; s = s->next) {
        e3dScene *scene = static_cast<e3dScene *>(s);
        // A scene being freed drops all of it anyway.
        if (scene->flags & e3dSCENE_FREED)
            continue;
        for (e3dNamedObject *n = scene->particles.head; n; n = n->next) {
            // The list can hold other kinds of object, so the kind must be checked before the
            // cast.
            if (n->kind != e3dTAG_PARTICLES)
                continue;
            auto *e = static_cast<e3dParticleSystem *>(n);
            if (e->initializer == force)
                e->initializer = nullptr;
            // The walk goes on to the end of the list, so a force entered twice is taken out both
            // times. The next node is fetched first because FreeNode gives up the current one.
            for (e3dListNode *f = e->forces.head; f;) {
                e3dListNode *next = f->next;
                // Emitter lists carry the force in value, while the environment's list carries it
                // in extra (see FindForce).
                if (reinterpret_cast<const e3dForce *>(f->value) == force) {
                    e->forces.Unlink(f);
                    e->forces.FreeNode(f);
                }
                f = next;
            }
        }
    }
}

} // namespace

// Gives null when either allocation fails, with nothing left allocated. The name is a copy cut to
// E3D_NAME_MAX characters, and the caller's string need not outlive the call.
e3dForce *e3dForce_New(const char *name) {
    auto *f = new (std::nothrow) e3dForce();
    if (!f)
        return nullptr;
    f->name = static_cast<char *>(std::calloc(1, E3D_NAME_SIZE));
    if (!f->name) {
        delete f;
        return nullptr;
    }
    std::strncpy(f->name, name ? name : "", E3D_NAME_MAX);
    f->self = f;
    ResetValues(f);
    return f;
}

// Emitters are cleared while the force is still allocated, so none of them keeps a pointer to
// freed memory. Null is accepted.
void e3dForce_Delete(e3dForce *f) {
    if (!f)
        return;
    DropFromEmitters(f);
    e3dPropertyList_Free(&f->properties);
    std::free(f->name);
    delete f;
}

e3dForce *e3dPhysicsEnv::FindForce(const char *name) {
    if (!name)
        return nullptr;
    for (e3dListNode *n = forces.head; n; n = n->next) {
        auto *f = reinterpret_cast<e3dForce *>(n->extra);
        if (f && f->name && Is(f->name, name))
            return f;
    }
    return nullptr;
}

// Finds the force or makes it and appends it to the environment's list. The list node is given the
// force's own name buffer rather than a copy, so that buffer must live as long as the node does.
e3dForce *e3dPhysicsEnv::ForceNamed(const char *name) {
    if (e3dForce *f = FindForce(name))
        return f;
    e3dForce *f = e3dForce_New(name);
    if (!f)
        return nullptr;
    e3dListNode *node = forces.NewNode(reinterpret_cast<std::uintptr_t>(f->name),
                                       reinterpret_cast<std::uintptr_t>(f));
    if (!node) {
        e3dForce_Delete(f);
        return nullptr;
    }
    forces.Append(node, 0);
    return f;
}

// Reads words up to the first closing brace or the end of the stream. Unknown words are passed
// over, and the result is 1 in every case.
std::int32_t e3dForce::ReadScript(e3dScene *scene, e3dTokenStream *stream) {
    if (!stream)
        return 1;
    // An overriding script starts from the default numbers, so values it leaves out do not carry
    // over from an earlier read.
    if (scene && (scene->flags & e3dSCENE_OVERRIDE))
        ResetValues(this);
    e3dPhysicsEnv *env = scene ? scene->physicsEnv : nullptr;
    std::vector<char> buf(std::size_t(stream->TokenLimit()) + 1);
    char *t = buf.data();
    struct FloatWord {
        const char *word;
        float e3dForce::*field;
    };
    static const FloatWord kFloats[] = {
        {"Angle", &e3dForce::angle},
        {"AngleFalloff", &e3dForce::angleFalloff},
        {"Roll", &e3dForce::roll},
        {"Range", &e3dForce::range},
        {"MaxRange", &e3dForce::maxRange},
        {"Intensity", &e3dForce::intensity},
        {"MaxIntensity", &e3dForce::maxIntensity},
        {"IntensityMultiplier", &e3dForce::intensityMultiplier},
    };
    while (stream->ReadToken(0, t) > 0) {
        if (!std::strcmp(t, "}"))
            break;
        if (!std::strcmp(t, "{"))
            continue;
        bool done = false;
        for (const FloatWord &w : kFloats)
            if (Is(t, w.word)) {
                stream->ReadFloat(&(this->*w.field));
                done = true;
                break;
            }
        if (done)
            continue;
        if (Is(t, "Position")) {
            ReadPoint(stream, &position);
        } else if (Is(t, "Direction")) {
            ReadPoint(stream, &direction);
        } else if (Is(t, "Intensity_sec") || Is(t, "MaxIntensity_sec")) {
            float *field = Is(t, "Intensity_sec") ? &intensity : &maxIntensity;
            // Converts a per-second value to ticks and engine units: 30 at 60 ticks per second and
            // 2 units per meter becomes 30 / 60 * 2 = 1. Without an environment, or with a zero
            // tick rate, the number stays as read.
            if (stream->ReadFloat(field) && env && env->ticksPerSecond != 0.0f)
                *field = *field / env->ticksPerSecond * env->unitsPerMeter;
        } else if (Is(t, "Directional")) {
            shape = e3dFORCE_DIRECTIONAL;
        } else if (Is(t, "Conical")) {
            shape = e3dFORCE_CONICAL;
        } else if (Is(t, "link")) {
            std::string parts[3];
            for (std::string &p : parts)
                if (stream->ReadToken(0, t) > 0)
                    p = t;
            // The property list is built only when a first link needs it, and must exist before
            // e3dProperty_Link is given it.
            if (properties.count == 0)
                e3dForce_BuildProperties(this);
            if (!e3dProperty_Link(scene, &properties, parts[0].c_str(), parts[1].c_str(),
                                  parts[2].c_str()))
                osi_ErrorLog("Error trying to link properties in object %s", name);
        }
    }
    return 1;
}

// Must run before Apply, which reads the intensity and cone cosines worked out here. Direction is
// normalized in place because Apply takes its dot product with a unit vector as a cosine.
void e3dForce::Prepare(e3dPhysicsEnv *, float factor) {
    direction.Normalize(direction);
    if (0.0f < range && range < maxRange) {
        nearRange = range;
        nearSquared = double(range) * range;
        farSquared = double(maxRange) * maxRange;
        inverseSpan = 1.0 / (double(maxRange) - range);
    }
    // The script gives full cone angles in degrees, and the tests use half angles in radians: 60
    // becomes about 0.5236, with a cosine of about 0.866.
    halfAngle = double(angle) * kPi / 180.0 / 2.0;
    halfFalloff = double(angleFalloff) * kPi / 180.0 / 2.0;
    cosHalfAngle = std::cos(halfAngle);
    cosHalfFalloff = std::cos(halfFalloff);
    // Zero when the falloff cone is no wider than the inner one, which avoids a division by zero.
    inverseFalloff = halfFalloff - halfAngle > 0.0 ? 1.0 / (halfFalloff - halfAngle) : 0.0;
    preparedPosition = position;
    preparedDirection = direction;
    // The random draw happens once here, so all particles pushed before the next Prepare get the
    // same intensity.
    currentIntensity = CurrentIntensity() * factor;
}

// Blends between the two limits when maxIntensity is the larger: with intensity 2, maxIntensity 6
// and a draw of 0.25 the result is 0.75 * 6 + 0.25 * 2 = 5.
float e3dForce::CurrentIntensity() const {
    if (maxIntensity > intensity) {
        float r = e3dRandom();
        return (1.0f - r) * maxIntensity + r * intensity;
    }
    return intensity;
}

e3dVector e3dForce::RandomDirection() const {
    if (angle == 0.0f)
        return direction;
    const e3dVector &d = direction;
    // The cross product needs a vector not parallel to d. Rotating the components gives one unless
    // all three are equal, and that case falls to the y axis.
    e3dVector other = (d.x != d.y && d.y != d.z) ? e3dVector{d.z, d.x, d.y} : e3dVector{0, 1, 0};
    e3dVector axis;
    d.Cross(axis, other);
    float r1 = e3dRandom(), r2 = e3dRandom();
    e3dMatrix m;
    e3dVector out = d;
    // Tilts away from the direction by a random part of the half angle: an angle of 30 and a draw
    // of 0.5 give 7.5 degrees. The spin about d must come second, since turning d about itself
    // first would change nothing and leave all results in one plane.
    m.SetAxisAngle(axis.x, axis.y, axis.z, float(r1 * angle * kPi / 180.0 / 2.0));
    out.MulMatrix(m);
    m.SetAxisAngle(d.x, d.y, d.z, float(r2 * 2.0 * kPi));
    out.MulMatrix(m);
    return out;
}

void e3dForce::Apply(e3dParticleSystem *emitter) const {
    if (!emitter)
        return;
    // A directional force ignores position and range. Scaling by mass makes the push proportional
    // to it, as gravity is.
    if (shape == e3dFORCE_DIRECTIONAL) {
        e3dVector F;
        direction.Scale(F, currentIntensity);
        for (e3dParticle *p = emitter->live; p; p = p->next) {
            p->forceSum.x += F.x * p->mass;
            p->forceSum.y += F.y * p->mass;
            p->forceSum.z += F.z * p->mass;
        }
        return;
    }
    if (shape != e3dFORCE_CONICAL)
        return;
    for (e3dParticle *p = emitter->live; p; p = p->next) {
        double vx = double(position.x) - p->position.x, vy = double(position.y) - p->position.y,
               vz = double(position.z) - p->position.z;
        double len2 = vx * vx + vy * vy + vz * vz;
        // A particle exactly at the force's position has no direction to be pushed in, and
        // dividing by its zero length would give NaN.
        if (len2 <= 0.0)
            continue;
        double len = std::sqrt(len2);
        double ux = vx / len, uy = vy / len, uz = vz / len;
        // The vector u points from the particle to the force, so the negated dot product is the
        // cosine of the angle between the direction and the line out to the particle. A larger
        // cosine means nearer the cone's axis.
        double c = -(ux * direction.x + uy * direction.y + uz * direction.z);
        bool inside = c >= cosHalfAngle;
        if (!inside && c >= cosHalfFalloff) {
            double a = std::acos(c > 1.0 ? 1.0 : (c < -1.0 ? -1.0 : c));
            // With angles of 60 and 90 the half angles are 30 and 45 degrees: a particle at 40
            // gives 1 - 10 / 15, about 0.33, and counts as inside. The value only decides in or
            // out and does not scale the push.
            inside = 1.0 - (a - halfAngle) * inverseFalloff > 0.0;
        }
        if (!inside)
            continue;
        // A range of zero, the reset value, leaves the reach unlimited. Comparing squares needs no
        // further root.
        if (range > 0.0f && !(len2 < farSquared))
            continue;
        // The minus sign turns u outward, so a positive intensity pushes particles away from the
        // position and a negative one draws them in.
        p->forceSum.x += float(-ux * currentIntensity * p->mass);
        p->forceSum.y += float(-uy * currentIntensity * p->mass);
        p->forceSum.z += float(-uz * currentIntensity * p->mass);
    }
}
