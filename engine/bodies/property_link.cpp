// Property tables of the object kinds, references, links and their evaluation.

#include "engine/bodies/property_link.h"

#include "base/core/matrix.h"
#include "base/core/osi_log.h"
#include "base/core/vector.h"
#include "engine/abi/body_layout.h"
#include "engine/abi/light_layout.h"
#include "engine/abi/material_layout.h"
#include "engine/abi/mesh_layout.h"
#include "engine/abi/physics_layout.h"
#include "engine/abi/scene_layout.h"
#include "engine/core/object_list.h"
#include "engine/core/property_list.h"
#include "engine/objects/material.h"
#include "engine/render/ri.h"
#include "engine/render/update.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Exposes fields of engine objects as named, typed properties and lets one property drive another.
// Each BuildProperties method fills an object's table with pointers to its own fields, and the
// FindProperty methods build that table on first use. e3dProperty_Link resolves two references
// through e3dProperty_Find, stores the source in the target and appends the target to the scene's
// link list. e3dPropertyLink_ApplyAll later walks that list, converts each source to its target's
// type and writes the result into the field. Since tables hold addresses rather than copies, a
// write takes effect at once.
constexpr double kTwoPi = 6.28318530717958647692;

// A value of any property type.
union Value {
    // All members start at the same address, so e3dPropertyLink_Apply can copy the result out of
    // the union without knowing which member was set.
    std::int32_t i;
    float f;
    float v[3];
    e3dMatrix m;
    Value() : m() {}
};

float Length(const float *v) {
    return float(std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]));
}

// The source's value converted to the target's type, with the target's range.
Value Convert(const e3dPropertyRef *source, const e3dPropertyRef *target) {
    Value out;
    const void *p = source->value;
    float mn = target->minimum, mx = target->maximum;
    // Only the variable that matches the source type carries its value; the others stay zero or
    // null. e3dPropertyLink_Apply lets in known types only, so a source that is neither a number
    // nor a vector is a rotation, and sm is set in the last branch of each case.
    std::uint32_t from = source->type;
    std::int32_t si =
        from == e3dPROP_FLAG || from == e3dPROP_INT ? *static_cast<const std::int32_t *>(p) : 0;
    float sf = from == e3dPROP_FLOAT ? *static_cast<const float *>(p) : 0.0f;
    const float *sv = from == e3dPROP_VECTOR ? static_cast<const float *>(p) : nullptr;
    const e3dMatrix *sm = from == e3dPROP_ROTATION ? static_cast<const e3dMatrix *>(p) : nullptr;
    bool flag = si != 0;
    switch (target->type) {
    case e3dPROP_FLAG:
        // The range excludes its minimum and includes its maximum. With 0 to 30000, a float of 0
        // gives 0, while 0.5 and 30000 give 1 and 30001 gives 0. An int source is compared with
        // truncated bounds, a vector by its length, and a flag or rotation ignores the range.
        if (from == e3dPROP_FLAG)
            out.i = si;
        else if (from == e3dPROP_FLOAT)
            out.i = mn < sf && sf <= mx;
        else if (from == e3dPROP_INT)
            out.i = std::int32_t(mn) < si && si <= std::int32_t(mx);
        else if (sv) {
            float l = Length(sv);
            out.i = mn < l && l <= mx;
        } else
            out.i = 1;
        break;
    case e3dPROP_FLOAT:
        out.f = from == e3dPROP_FLAG    ? (flag ? 1.0f : 0.0f)
                : from == e3dPROP_FLOAT ? sf
                : from == e3dPROP_INT   ? float(si)
                : sv                    ? Length(sv)
                                        : 1.0f;
        break;
    case e3dPROP_INT:
        // Fractions are cut toward zero, so 2.7 gives 2 and -2.7 gives -2. NaN, infinity and
        // magnitudes from 2e9 up give 0, because converting a float that does not fit an int is
        // undefined.
        if (from == e3dPROP_FLAG)
            out.i = flag ? 1 : 0;
        else if (from == e3dPROP_FLOAT)
            out.i = std::isfinite(sf) && std::fabs(sf) < 2e9f ? std::int32_t(sf) : 0;
        else if (from == e3dPROP_INT)
            out.i = si;
        else if (sv) {
            float l = Length(sv);
            out.i = l < 2e9f ? std::int32_t(l) : 0;
        } else
            out.i = 1;
        break;
    case e3dPROP_VECTOR:
        if (from == e3dPROP_FLAG)
            out.v[0] = out.v[1] = out.v[2] = flag ? 1.0f : 0.0f;
        else if (from == e3dPROP_FLOAT)
            out.v[0] = out.v[1] = out.v[2] = sf;
        else if (from == e3dPROP_INT)
            out.v[0] = out.v[1] = out.v[2] = float(si);
        else if (sv)
            std::memcpy(out.v, sv, sizeof out.v);
        else {
            // A rotation becomes a direction: the vector along negative z, turned by the matrix.
            e3dVector r, d{0, 0, -1};
            d.Transform(r, *sm);
            out.v[0] = r.x, out.v[1] = r.y, out.v[2] = r.z;
        }
        break;
    case e3dPROP_ROTATION:
        if (from == e3dPROP_FLAG) {
            if (flag)
                out.m.SetIdentity();
            else
                out.m.SetZero();
        } else if (from == e3dPROP_FLOAT || from == e3dPROP_INT) {
            float v = from == e3dPROP_FLOAT ? sf : float(si);
            // A number becomes a uniform scale: 2 gives a matrix with 2 on the diagonal, as the
            // zero elements of the identity stay zero.
            out.m.SetIdentity();
            for (float &e : out.m.m)
                e *= v;
        } else if (sv) {
            // Vector components count whole turns, so 0.25 becomes a quarter turn, about 1.5708
            // radians.
            out.m.SetEuler(float(sv[0] * kTwoPi), float(sv[1] * kTwoPi), float(sv[2] * kTwoPi));
        } else {
            out.m = *sm;
        }
        break;
    }
    return out;
}

bool KnownType(std::uint32_t t) {
    return t == e3dPROP_FLAG || t == e3dPROP_FLOAT || t == e3dPROP_INT || t == e3dPROP_VECTOR ||
           t == e3dPROP_ROTATION;
}

bool Is(const char *a, const char *b) { return e3dName_Compare(a, b) == 0; }

// The named object of a kind's list, as written or with the scene's prefix.
e3dNamedObject *FindIn(e3dScene *scene, e3dObjectList *list, const std::string &name) {
    if (!list)
        return nullptr;
    // The name as written wins, even if an object with the prefixed name exists too. The scene is
    // needed only for the second lookup and must not be null there.
    if (e3dNamedObject *n = e3dObjectList_Find(list, name.c_str()))
        return n;
    return e3dObjectList_Find(list, scene->PrefixedName(name.c_str()));
}

e3dMaterial *FindMaterial(e3dScene *scene, const std::string &name) {
    // Materials are held by the renderer, not the scene, and only the first slot is searched.
    // Without a renderer the material simply counts as not found.
    RI *ri = scene->ri[0];
    if (!ri)
        return nullptr;
    e3dNamedObject *n = FindIn(scene, &ri->materials, name);
    return n ? dynamic_cast<e3dMaterial *>(e3dObject_FromHeader(n)) : nullptr;
}

template <class T> T *ObjectOf(e3dNamedObject *n) {
    return n ? dynamic_cast<T *>(e3dObject_FromHeader(n)) : nullptr;
}

} // namespace

// ---- tables ----

void e3dLight_BuildProperties(e3dLight *l) {
    // A table is built once: a count above zero ends the call, so repeated calls add no
    // duplicates. The other BuildProperties methods use the same check.
    if (!l || l->properties.count)
        return;
    e3dProperty_Add(&l->properties, "color", e3dPROP_VECTOR, l->colour);
    // The single components share storage with the whole vector, so writing colorR also changes
    // the first component of color.
    e3dProperty_Add(&l->properties, "colorR", e3dPROP_FLOAT, &l->colour[0]);
    e3dProperty_Add(&l->properties, "colorG", e3dPROP_FLOAT, &l->colour[1]);
    e3dProperty_Add(&l->properties, "colorB", e3dPROP_FLOAT, &l->colour[2]);
}

void e3dMaterial_BuildProperties(e3dMaterial *m) {
    if (!m || m->properties.count)
        return;
    e3dList *l = &m->properties;
    e3dProperty_Add(l, "blending", e3dPROP_FLOAT, &m->transparencyValue);
    e3dProperty_Add(l, "diffuse", e3dPROP_VECTOR, m->diffuse);
    e3dProperty_Add(l, "diffuseR", e3dPROP_FLOAT, &m->diffuse[0]);
    e3dProperty_Add(l, "diffuseG", e3dPROP_FLOAT, &m->diffuse[1]);
    e3dProperty_Add(l, "diffuseB", e3dPROP_FLOAT, &m->diffuse[2]);
    // These entries point into the texture object, not the material. They are added only if a
    // texture is set when the table is first built, since later calls stop at the count check.
    if (e3dTexture *t = m->texture) {
        e3dProperty_Add(l, "texture_UScale", e3dPROP_FLOAT, &t->scaleU);
        e3dProperty_Add(l, "texture_VScale", e3dPROP_FLOAT, &t->scaleV);
        e3dProperty_Add(l, "texture_UOffset", e3dPROP_FLOAT, &t->offsetU);
        e3dProperty_Add(l, "texture_VOffset", e3dPROP_FLOAT, &t->offsetV);
        e3dProperty_Add(l, "texture_Angle", e3dPROP_FLOAT, &t->rotationInc);
        e3dProperty_Add(l, "texture_usereffect_state", e3dPROP_FLAG, &t->userEffectState);
    }
}

void e3dMesh_BuildProperties(e3dMesh *m) {
    if (!m || m->properties.count)
        return;
    e3dList *l = &m->properties;
    e3dProperty_Add(l, "position", e3dPROP_VECTOR, &m->position);
    e3dProperty_Add(l, "posX", e3dPROP_FLOAT, &m->position.x);
    e3dProperty_Add(l, "posY", e3dPROP_FLOAT, &m->position.y);
    e3dProperty_Add(l, "posZ", e3dPROP_FLOAT, &m->position.z);
    e3dProperty_Add(l, "rotation", e3dPROP_ROTATION, &m->mainMatrix);
}

void e3dBody_BuildProperties(e3dBody *b) {
    if (!b || b->properties.count)
        return;
    e3dList *l = &b->properties;
    e3dProperty_Add(l, "position", e3dPROP_VECTOR, &b->position);
    e3dProperty_Add(l, "posX", e3dPROP_FLOAT, &b->position.x);
    e3dProperty_Add(l, "posY", e3dPROP_FLOAT, &b->position.y);
    e3dProperty_Add(l, "posZ", e3dPROP_FLOAT, &b->position.z);
    e3dProperty_Add(l, "rotation", e3dPROP_ROTATION, &b->orientation);
}

void e3dForce_BuildProperties(e3dForce *f) {
    if (!f || f->properties.count)
        return;
    e3dList *l = &f->properties;
    e3dProperty_Add(l, "position", e3dPROP_VECTOR, &f->position);
    e3dProperty_Add(l, "direction", e3dPROP_VECTOR, &f->direction);
    e3dProperty_Add(l, "intensity", e3dPROP_FLOAT, &f->intensity);
    e3dProperty_Add(l, "intensity_multiplier", e3dPROP_FLOAT, &f->intensityMultiplier);
    e3dProperty_Add(l, "range", e3dPROP_FLOAT, &f->range);
    e3dProperty_Add(l, "maxRange", e3dPROP_FLOAT, &f->maxRange);
    e3dProperty_Add(l, "angle", e3dPROP_FLOAT, &f->angle);
    e3dProperty_Add(l, "angleFalloff", e3dPROP_FLOAT, &f->angleFalloff);
}

void e3dParticleSystem_BuildProperties(e3dParticleSystem *e) {
    if (!e || e->properties.count)
        return;
    e3dList *l = &e->properties;
    e3dProperty_Add(l, "position", e3dPROP_VECTOR, &e->position);
    e3dProperty_Add(l, "posX", e3dPROP_FLOAT, &e->position.x);
    e3dProperty_Add(l, "posY", e3dPROP_FLOAT, &e->position.y);
    e3dProperty_Add(l, "posZ", e3dPROP_FLOAT, &e->position.z);
    e3dProperty_Add(l, "rateMultiplier", e3dPROP_FLOAT, &e->rateMultiplier);
    e3dProperty_Add(l, "Density", e3dPROP_FLOAT, &e->density);
}

e3dPropertyRef *e3dLight_FindProperty(e3dLight *o, const char *name) {
    if (!o)
        return nullptr;
    // The table is built on demand, so a lookup by name works on an object nobody has asked
    // before. The other lookups that have a table follow the same pattern.
    e3dLight_BuildProperties(o);
    return e3dProperty_InList(&o->properties, name);
}
e3dPropertyRef *e3dMaterial_FindProperty(e3dMaterial *o, const char *name) {
    if (!o)
        return nullptr;
    e3dMaterial_BuildProperties(o);
    return e3dProperty_InList(&o->properties, name);
}
e3dPropertyRef *e3dMesh_FindProperty(e3dMesh *o, const char *name) {
    if (!o)
        return nullptr;
    e3dMesh_BuildProperties(o);
    return e3dProperty_InList(&o->properties, name);
}
e3dPropertyRef *e3dBody_FindProperty(e3dBody *o, const char *name) {
    if (!o)
        return nullptr;
    e3dBody_BuildProperties(o);
    return e3dProperty_InList(&o->properties, name);
}
e3dPropertyRef *e3dForce_FindProperty(e3dForce *o, const char *name) {
    if (!o)
        return nullptr;
    e3dForce_BuildProperties(o);
    return e3dProperty_InList(&o->properties, name);
}
e3dPropertyRef *e3dParticleSystem_FindProperty(e3dParticleSystem *o, const char *name) {
    if (!o)
        return nullptr;
    e3dParticleSystem_BuildProperties(o);
    return e3dProperty_InList(&o->properties, name);
}
// Cameras and scenes have no property table, so a reference that resolves to one ends as null and
// its link is refused.
e3dPropertyRef *e3dCamera_FindProperty(e3dObject *, const char *) { return nullptr; }
e3dPropertyRef *e3dScene_FindProperty(e3dScene *, const char *) { return nullptr; }

// ---- references and links ----

e3dPropertyRef *e3dProperty_Find(e3dScene *scene, e3dList *own, const char *reference) {
    if (!reference)
        return nullptr;
    std::string ref = reference;
    // Without a dot the name is looked up in the caller's own list, which is not built here and
    // must be filled beforehand. The first dot splits the rest, so "a.b.c" means property "b.c" of
    // object "a".
    std::size_t dot = ref.find('.');
    if (dot == std::string::npos)
        return e3dProperty_InList(own, reference);
    if (!scene)
        return nullptr;
    std::string object = ref.substr(0, dot), property = ref.substr(dot + 1);
    enum { LIGHT = 1, MATERIAL = 2, CAMERA = 4, MESH = 8, BODY = 16, SCENE = 32, ALL = 63 };
    int allowed = ALL;
    // An optional kind before the ampersand narrows the search: "body&arm.posX" looks for posX on
    // a body called arm and skips lights, materials, cameras and meshes. An unknown kind word is
    // dropped and leaves the search open to all kinds.
    std::size_t amp = object.find('&');
    if (amp != std::string::npos) {
        std::string kind = object.substr(0, amp);
        object = object.substr(amp + 1);
        const struct {
            const char *word;
            int bit;
        } kinds[] = {{"light", LIGHT}, {"material", MATERIAL}, {"camera", CAMERA},
                     {"mesh", MESH},   {"body", BODY},         {"scene", SCENE}};
        for (const auto &k : kinds)
            if (Is(kind.c_str(), k.word))
                allowed = k.bit;
    }
    const char *prop = property.c_str();
    // The first object with a matching name decides, even if it lacks the property. If a light and
    // a mesh are both called lamp, "lamp.posX" asks the light and yields nothing, while
    // "mesh&lamp.posX" reaches the mesh.
    if (allowed & LIGHT)
        if (e3dNamedObject *n = FindIn(scene, &scene->lights, object))
            return e3dLight_FindProperty(static_cast<e3dLight *>(n), prop);
    if (allowed & MATERIAL)
        if (e3dMaterial *m = FindMaterial(scene, object))
            return e3dMaterial_FindProperty(m, prop);
    if (allowed & CAMERA)
        if (e3dNamedObject *n = FindIn(scene, &scene->cameras, object))
            return e3dCamera_FindProperty(e3dObject_FromHeader(n), prop);
    if (allowed & MESH)
        if (e3dMesh *m = ObjectOf<e3dMesh>(FindIn(scene, &scene->meshes, object)))
            return e3dMesh_FindProperty(m, prop);
    if (allowed & BODY)
        if (e3dBody *b = ObjectOf<e3dBody>(FindIn(scene, &scene->bodies, object)))
            return e3dBody_FindProperty(b, prop);
    if (allowed & SCENE)
        return e3dScene_FindProperty(scene, prop);
    return nullptr;
}

bool e3dProperty_Link(e3dScene *scene, e3dList *own, const char *target, const char *mode,
                      const char *source) {
    // Both references are resolved before either is judged, so a link with two bad names logs
    // both.
    e3dPropertyRef *t = e3dProperty_Find(scene, own, target);
    e3dPropertyRef *s = e3dProperty_Find(scene, own, source);
    if (!t)
        osi_ErrorLog("LINK_ERROR: '%s' is not a valid property!", target ? target : "");
    if (!s)
        osi_ErrorLog("LINK_ERROR: '%s' is not a valid property!", source ? source : "");
    if (!t || !s || !scene)
        return false;
    // A property has room for one source, so linking the same target again replaces the earlier
    // one.
    t->source = s;
    const char *m = mode ? mode : "";
    if (m[0] == '[') {
        float lo = t->minimum, hi = t->maximum;
        // "[0.5|2]" sets the range to 0.5 and 2 and leaves the mode alone. Both numbers must
        // parse, otherwise the old range stays.
        if (std::sscanf(m, "[%f|%f]", &lo, &hi) == 2) {
            t->minimum = lo;
            t->maximum = hi;
        }
    } else {
        // Every mode without a bracket resets the range, even an unknown or empty word, which
        // leaves the mode itself as it was.
        t->minimum = 0.0f;
        t->maximum = 30000.0f;
        if (Is(m, "to") || Is(m, "copy") || Is(m, "assign"))
            t->mode = e3dPROP_ASSIGN;
        else if (Is(m, "multiplicate"))
            t->mode = e3dPROP_MULTIPLY;
        else if (Is(m, "add"))
            t->mode = e3dPROP_ADD;
    }
    // The node stores the target only; its source, mode and range are read from the property when
    // the link is applied.
    e3dListNode *node = scene->propertyLinks.NewNode(reinterpret_cast<std::uintptr_t>(t), 0);
    if (!node)
        return false;
    scene->propertyLinks.Append(node, 0);
    return true;
}

void e3dPropertyLink_Apply(e3dPropertyRef *t) {
    // Conversion reads both values without further checks, so null pointers and unknown types have
    // to be stopped here.
    if (!t || !t->source || !t->value || !t->source->value || !KnownType(t->type) ||
        !KnownType(t->source->type))
        return;
    Value c = Convert(t->source, t);
    switch (t->mode) {
    case e3dPROP_MULTIPLY:
    case e3dPROP_ADD: {
        bool add = t->mode == e3dPROP_ADD;
        switch (t->type) {
        case e3dPROP_FLOAT: {
            float &v = *static_cast<float *>(t->value);
            // The result is written back into the field, so these modes build up with each
            // evaluation: a field of 1 with a source of 0.5 in add mode becomes 1.5, then 2,
            // unless something resets it.
            v = add ? v + c.f : v * c.f;
            break;
        }
        case e3dPROP_INT: {
            std::int32_t &v = *static_cast<std::int32_t *>(t->value);
            // Unsigned arithmetic makes overflow wrap around instead of being undefined:
            // 2147483647 plus 1 gives -2147483648.
            v = std::int32_t(add ? std::uint32_t(v) + std::uint32_t(c.i)
                                 : std::uint32_t(v) * std::uint32_t(c.i));
            break;
        }
        case e3dPROP_VECTOR: {
            // In multiply mode a vector is combined by cross product, so its components are not
            // scaled one by one.
            auto *v = static_cast<e3dVector *>(t->value);
            e3dVector cv{c.v[0], c.v[1], c.v[2]};
            if (add)
                v->AddAssign(cv);
            else
                v->Cross(*v, cv);
            break;
        }
        case e3dPROP_ROTATION: {
            auto *m = static_cast<e3dMatrix *>(t->value);
            if (add)
                m->AddAssign(c.m);
            else
                m->MulAssign(c.m);
            break;
        }
        default: // flags: nothing
            break;
        }
        break;
    }
    default:
        // The low 16 bits of a type serve as its size in bytes, so one copy handles every type.
        // Modes other than multiply and add all end here.
        std::memcpy(t->value, &c, t->type & 0xFFFF);
        break;
    }
}

void e3dPropertyLink_ApplyAll(e3dScene *scene) {
    if (!scene)
        return;
    // Links run in list order, and each one sees what the earlier ones wrote. A link from a to b
    // followed by one from b to c carries a new value through in one pass; in the opposite order c
    // lags one pass behind.
    for (e3dListNode *n = scene->propertyLinks.head; n; n = n->next)
        e3dPropertyLink_Apply(reinterpret_cast<e3dPropertyRef *>(n->value));
}

void e3dPropertyLink_Install() {
    e3dSceneHooks.evaluateLinks = e3dPropertyLink_ApplyAll;
    e3dMaterialHooks.link = [](e3dScene *scene, e3dMaterial *material, const char *target,
                               const char *mode, const char *source) {
        // References without a dot search the material's own table directly, so it has to be built
        // before the link is resolved. Without a material there is no own table, and only
        // references with an object name can be found.
        if (material)
            e3dMaterial_BuildProperties(material);
        return e3dProperty_Link(scene, material ? &material->properties : nullptr, target, mode,
                                source);
    };
}
