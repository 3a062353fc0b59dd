// The base material: construction, render flags, effect state, destruction, copying and the
// sub-material list.

#include "engine/objects/material.h"

#include "base/core/osi_log.h"
#include "engine/abi/material_layout.h"
#include "engine/abi/scene_layout.h"
#include "engine/core/object_list.h"
#include "engine/core/property_list.h"
#include "engine/core/scene_list.h"
#include "engine/language/block_tokens.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Keeps a material's look, maps, sub-materials and borrowed records from construction to
// destruction. A reader fills the fields and then calls UpdateRenderFlags, which turns shading and
// options into mode bits under the current scene's masks. CopyTo gives the other material its own
// maps and sub-material entries but lends it the renderer data, property list and user record,
// marked by e3dMAT_SHARED. Destroy and the destructor test that flag before freeing, so the
// original has to outlive its copies' use of them. Sub-materials are held by number and looked up
// through the materialAt hook at each call.
e3dMaterialHooksT e3dMaterialHooks;

// The two literals join into one text; the space that ends the first keeps the two sizes apart.
const char *const E3D_DEFAULT_MATERIAL_TEXT =
    "material e3d_geom_default { gouraud diffuse 1 1 1 texture *e3d_geom_texture { size 128 "
    "128 additive } }";

void e3dColor_Clamp(float *rgb, int count, bool scale256) {
    for (int i = 0; i < count; ++i) {
        // NaN compares false both ways: it becomes the lower bound.
        float v = rgb[i];
        // With scale256, 300 is cut to 255 and stored as 1.0, and 51 becomes 0.2; without it, 1.5
        // becomes 1.0.
        float top = scale256 ? 255.0f : 1.0f;
        v = v > top ? top : (v >= 0.0f ? v : 0.0f);
        rgb[i] = scale256 ? v * (1.0f / 255.0f) : v;
    }
}

e3dMaterial::e3dMaterial()
    : shading(e3dSHADING_NONE), mapFlags(0), fill(e3dFILL_SOLID), firstDrawHook(nullptr),
      secondDrawHook(nullptr), ambient{0.1f, 0.1f, 0.1f}, diffuse{1.0f, 1.0f, 1.0f},
      specular{0.0f, 0.0f, 0.0f}, fourthColor{0.0f, 0.0f, 0.0f}, shininess(0.0f), strength(0.0f),
      transparencyMode(0),
      transparencyValue(1.0f), distanceDetail{0.0f, 0.0f}, particleParams{100.0f, 100.0f},
      rendererData(nullptr), texture(nullptr), lightMap(nullptr), bumpMap(nullptr), subMaterials{},
      properties(0), userData(nullptr) {
    kind = e3dTAG_MATERIAL;
    // e3dMAT_SHARED starts clear: a new material owns its records until CopyTo makes it a copy.
    flags = e3dMAT_DEPTH_WRITE | e3dMAT_DEPTH_TEST;
}

e3dMaterial::~e3dMaterial() {
    // Destroy is idempotent: a material freed without it still lets go of what it holds.
    Destroy();
    // A copy shares its original's user record.
    if (!(flags & e3dMAT_SHARED))
        e3dUserRecord_Free(userData);
    userData = nullptr;
}

// Works out the mode bits afresh from shading, options and scene, so call it after changing any of
// them. Without a current scene the flags are still updated, but the result is 0.
std::uint32_t e3dMaterial::UpdateRenderFlags() {
    std::uint32_t mode = 0;
    if (shading >= e3dSHADING_LAMBERT && shading <= e3dSHADING_METAL)
        mode = e3dMATMODE_LIT;
    if (flags & e3dMAT_ENVIRONMENT_MAP)
        mode |= e3dMATMODE_ENVIRONMENT;
    e3dScene *scene = e3dCurrentScene;
    std::uint32_t result = 0;
    if (scene) {
        // Forcing comes before masking: a bit missing from materialRenderMask stays off even when
        // materialForceMask sets it.
        mode |= scene->materialForceMask;
        mode &= std::uint32_t(scene->materialRenderMask);
        result = mode & e3dMATMODE_MASK;
    }
    // Only the mode bits are replaced; the option bits pass through.
    flags = (flags & e3dMAT_OPTIONS_MASK) | (mode & e3dMATMODE_MASK);
    return result;
}

std::int32_t e3dMaterial::Define() { return 1; }
std::int32_t e3dMaterial::MakeColorTable() { return 1; }
e3dTexture *e3dMaterial::NewTexture(const char *, const char *) { return nullptr; }

// The result tells whether one of this material's own maps took the state; what the sub-materials
// took is not counted.
std::int32_t e3dMaterial::SetEffectState(e3dScene *scene, std::int32_t state) {
    std::int32_t took = 0;
    for (e3dTexture *map : {texture, lightMap, bumpMap})
        if (map && (map->flags & e3dTEX_USER_EFFECT)) {
            map->userEffectState = state;
            took = 1;
        }
    if (e3dMaterialHooks.materialAt)
        for (e3dSubMaterial *s = subMaterials.head; s; s = s->next) {
            // ModifySubMaterial stores -1 for a name it cannot resolve; such entries are passed
            // over here.
            e3dMaterial *sub = s->number >= 0 ? e3dMaterialHooks.materialAt(s->number) : nullptr;
            // A material that lists itself would recurse for ever.
            if (sub && sub != this)
                sub->SetEffectState(scene, state);
        }
    return took;
}

void e3dMaterial::Destroy() {
    // Going through the fields' addresses lets each be nulled after its delete, so a second
    // Destroy finds nothing to release.
    for (e3dTexture **map : {&texture, &lightMap, &bumpMap})
        if (*map) {
            (*map)->Release();
            delete *map;
            *map = nullptr;
        }
    FreeSubMaterials();
    if (!(flags & e3dMAT_SHARED)) {
        std::free(rendererData);
        // Each entry's value is a malloc'd property record; links to them go too.
        e3dPropertyList_Free(&properties);
    } else {
        // The nodes belong to the original, so a copy drops its view of the list without freeing
        // them.
        properties.Forget();
    }
    rendererData = nullptr;
}

namespace {

// The other material's own copy of a map, made through its factory with the map's options.
e3dTexture *CopyMap(e3dMaterial *to, const e3dTexture *map) {
    if (!map)
        return nullptr;
    // The base NewTexture makes nothing, so a plain e3dMaterial with a map ends here with an error
    // line and no map.
    e3dTexture *copy = to->NewTexture(map->name, map->ownerPath);
    if (!copy) {
        osi_ErrorLog("Error creating texture in material %s", to->name);
        return nullptr;
    }
    const_cast<e3dTexture *>(map)->CopyTo(copy);
    // Name and kind are set after CopyTo, so they hold whatever it wrote to them.
    e3dName_Set(copy->name, map->name);
    copy->kind = e3dTAG_TEXTURE;
    return copy;
}

} // namespace

void e3dMaterial::CopyTo(e3dMaterial *other) {
    if (!other || other == this)
        return;
    // The other's maps and entries are its own: let go of them before taking copies.
    for (e3dTexture **map : {&other->texture, &other->lightMap, &other->bumpMap})
        if (*map) {
            (*map)->Release();
            delete *map;
            *map = nullptr;
        }
    other->FreeSubMaterials();
    // Remembered now because the flags are overwritten below, while the user record at the end
    // still needs to know who owned it.
    bool otherWasShared = (other->flags & e3dMAT_SHARED) != 0;
    if (!otherWasShared) {
        std::free(other->rendererData);
        e3dPropertyList_Free(&other->properties);
    }

    // From here on the other material counts as a copy: its Destroy leaves the renderer data and
    // properties alone.
    other->flags = flags | e3dMAT_SHARED;
    other->shading = shading;
    other->mapFlags = mapFlags;
    other->fill = fill;
    other->firstDrawHook = firstDrawHook;
    other->secondDrawHook = secondDrawHook;
    std::copy(ambient, ambient + 3, other->ambient);
    std::copy(diffuse, diffuse + 3, other->diffuse);
    std::copy(specular, specular + 3, other->specular);
    std::copy(fourthColor, fourthColor + 3, other->fourthColor);
    other->shininess = shininess;
    other->strength = strength;
    other->transparencyMode = transparencyMode;
    other->transparencyValue = transparencyValue;
    std::copy(distanceDetail, distanceDetail + 2, other->distanceDetail);
    std::copy(particleParams, particleParams + 2, other->particleParams);
    other->rendererData = rendererData;

    other->texture = CopyMap(other, texture);
    other->lightMap = CopyMap(other, lightMap);
    other->bumpMap = CopyMap(other, bumpMap);
    // Entries are duplicated, in the same order, so each material can change or free its own list.
    for (e3dSubMaterial *s = subMaterials.head; s; s = s->next)
        other->AddSubMaterial(s->name, s->number);
    // The copy shares the properties: it sees this material's list without owning its nodes.
    other->properties.Forget();
    other->properties.head = properties.head;
    other->properties.tail = properties.tail;
    other->properties.count = properties.count;
    // The user record is shared too; only the original frees it.
    if (other->userData != userData && !otherWasShared)
        e3dUserRecord_Free(other->userData);
    other->userData = userData;
}

// With no sub-materials the result is this material's own address as a word. Otherwise it is what
// the last hook to run returned, or 0 when none ran.
e3dWord e3dMaterial::CallSubMaterials(e3dObject *object, std::int32_t a, std::int32_t b) {
    if (!subMaterials.head)
        return reinterpret_cast<e3dWord>(static_cast<e3dObject *>(this));
    e3dWord result = 0;
    for (e3dSubMaterial *s = subMaterials.head; s; s = s->next) {
        e3dMaterial *sub = e3dMaterialHooks.materialAt ? e3dMaterialHooks.materialAt(s->number)
                                                       : nullptr;
        // A sub-material that draws itself again would never end.
        if (sub && sub != this && sub->secondDrawHook)
            result = e3dWord(std::intptr_t(sub->secondDrawHook(object, sub, a, b)));
    }
    return result;
}

// The same walk for firstDrawHook, with no result; an empty list does nothing.
void e3dMaterial::CallSubMaterialsFirst(e3dObject *object, std::int32_t a, std::int32_t b) {
    for (e3dSubMaterial *s = subMaterials.head; s; s = s->next) {
        e3dMaterial *sub = e3dMaterialHooks.materialAt ? e3dMaterialHooks.materialAt(s->number)
                                                       : nullptr;
        if (sub && sub != this && sub->firstDrawHook)
            sub->firstDrawHook(object, sub, a, b);
    }
}

// Appends without looking for duplicates. Null means the entry could not be allocated and the list
// is unchanged.
e3dSubMaterial *e3dMaterial::AddSubMaterial(const char *entryName, std::int32_t number) {
    auto *s = static_cast<e3dSubMaterial *>(std::calloc(1, sizeof(e3dSubMaterial)));
    if (!s)
        return nullptr;
    e3dName_Set(s->name, entryName);
    s->number = number;
    s->prev = subMaterials.tail;
    if (subMaterials.tail)
        subMaterials.tail->next = s;
    else
        subMaterials.head = s;
    subMaterials.tail = s;
    ++subMaterials.count;
    // The index table follows the list, so positional access never reads a stale entry.
    if (subMaterials.count > subMaterials.capacity) {
        // The table starts at 8 slots and doubles: the ninth entry makes it 16.
        std::int32_t capacity = std::max(8, subMaterials.capacity * 2);
        auto *index = static_cast<e3dSubMaterial **>(
            std::realloc(subMaterials.index, sizeof(e3dSubMaterial *) * std::size_t(capacity)));
        if (!index) {
            std::free(subMaterials.index);
            subMaterials.index = nullptr;
            subMaterials.capacity = 0;
            return s;
        }
        subMaterials.index = index;
        subMaterials.capacity = capacity;
    }
    if (subMaterials.index)
        subMaterials.index[subMaterials.count - 1] = s;
    return s;
}

// Positions wrap round in both directions. With three entries, 4 gives entry 1, and -1 gives -1 +
// 3 = 2, the last. An empty list gives null.
e3dSubMaterial *e3dMaterial::SubMaterialAt(std::int32_t n) const {
    if (subMaterials.count <= 0)
        return nullptr;
    std::int32_t i = n % subMaterials.count;
    if (i < 0)
        i += subMaterials.count;
    if (subMaterials.index)
        return subMaterials.index[i];
    // Without a table the entry is reached by walking the list from its head.
    e3dSubMaterial *s = subMaterials.head;
    while (s && i-- > 0)
        s = s->next;
    return s;
}

void e3dMaterial::FreeSubMaterials() {
    for (e3dSubMaterial *s = subMaterials.head; s;) {
        // Read before the free, since the entry's memory is gone afterwards.
        e3dSubMaterial *next = s->next;
        std::free(s);
        s = next;
    }
    std::free(subMaterials.index);
    // Resetting head, count and capacity together lets the list be freed again or filled anew.
    subMaterials = e3dSubMaterialList{};
}
