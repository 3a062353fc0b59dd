// The light-map material of a light: made in the scene's main render interface, read from
// the light block's "Material" block, reset by "ResetStatus".

#include "base/core/osi_log.h"
#include "engine/abi/material_layout.h"
#include "engine/abi/scene_layout.h"
#include "engine/core/object_list.h"
#include "engine/language/parser.h"
#include "engine/objects/light.h"
#include "engine/readers/light_script.h"
#include "engine/render/ri.h"

#include <cstdio>
#include <cstring>
#include <typeinfo>

namespace {

e3dMaterial *LightMap(e3dLight *light) { return light ? light->lightMap : nullptr; }

void MakeLightMapMaterial(e3dScene *scene, e3dLight *light) {
    RI *ri = scene ? scene->GetRI(0) : nullptr;
    if (!ri || light->lightMap)
        return;
    char name[E3D_NAME_SIZE + 8];
    std::snprintf(name, sizeof name, "litmap_%s", light->name);
    e3dMaterial *material = nullptr;
    if (e3dNamedObject *found = e3dObjectList_Find(&ri->materials, name))
        material = dynamic_cast<e3dMaterial *>(e3dObject_FromHeader(found));
    if (!material) {
        e3dObject *made = ri->NewMaterial();
        material = dynamic_cast<e3dMaterial *>(made);
        if (!material) {
            delete made;
            material = new e3dMaterial;
        }
        material->kind = e3dTAG_MATERIAL;
        e3dName_Set(material->name, name);
        e3dObjectList_Append(&ri->materials, material);
    }
    material->flags |= e3dMAT_CLAMP;
    light->lightMap = material;
}

// The light-map texture: made by the light-map material's interface. The plain material of an
// interface without a device makes no textures: that is logged, and the light still reads,
// so scenes with lights load where nothing is drawn.
std::int32_t MakeLightMapTexture(e3dScene *, e3dLight *light, std::int32_t width,
                                 std::int32_t height) {
    e3dMaterial *material = LightMap(light);
    if (!material || material->texture)
        return 1;
    char name[E3D_NAME_SIZE + 8];
    std::snprintf(name, sizeof name, "*littxt_%s", light->name);
    e3dTexture *texture = material->NewTexture(name, nullptr);
    if (!texture) {
        // The callers log a failure; the plain material's is logged here and let pass.
        if (typeid(*material) != typeid(e3dMaterial))
            return 0;
        osi_ErrorLog("Error creating texture in material %s\n", light->name);
        return 1;
    }
    e3dName_Set(texture->name, name);
    texture->kind = e3dTAG_TEXTURE;
    texture->width = width;
    texture->height = height;
    material->texture = texture;
    material->mapFlags |= e3dMAP_TEXTURE;
    return 1;
}

e3dNamedObject *FindShadowMapMaterial(RI *ri) {
    return e3dObjectList_Find(&ri->materials, e3dSHADOW_MAP_MATERIAL);
}

// Parsed into the scene without its name prefix, so the material keeps its own name.
void MakeShadowMapMaterial(e3dScene *scene) {
    static bool busy = false, logged = false;
    RI *ri = scene ? scene->GetRI(0) : nullptr;
    if (!ri || busy || FindShadowMapMaterial(ri))
        return;
    busy = true;
    char prefix[E3D_PREFIX_SIZE];
    std::memcpy(prefix, scene->namePrefix, sizeof prefix);
    scene->namePrefix[0] = 0;
    scene->ParseScript("material e3d_shadowmap_material { none ShadowMap { size 256 256 "
                       "bilinear persp } transparency { modulate } }",
                       1, nullptr);
    std::memcpy(scene->namePrefix, prefix, sizeof prefix);
    busy = false;
    if (!FindShadowMapMaterial(ri) && !logged) {
        logged = true;
        osi_ErrorLog("e3d: the shadow-map material %s could not be made\n", e3dSHADOW_MAP_MATERIAL);
    }
}

} // namespace

const char *const e3dSHADOW_MAP_MATERIAL = "e3d_shadowmap_material";

e3dMaterial *e3dLight_ShadowMapMaterial(e3dScene *scene) {
    RI *ri = scene ? scene->GetRI(0) : nullptr;
    e3dNamedObject *found = ri ? FindShadowMapMaterial(ri) : nullptr;
    return found ? dynamic_cast<e3dMaterial *>(e3dObject_FromHeader(found)) : nullptr;
}

void e3dLight_UseMaterials() {
    e3dLightHooks.makeShadowMapMaterial = MakeShadowMapMaterial;
    e3dLightHooks.makeLightMapTexture = MakeLightMapTexture;
    e3dLightHooks.makeLightMapMaterial = MakeLightMapMaterial;
}

std::int32_t e3dLight_ReadMapMaterial(e3dScene *scene, e3dLight *light, e3dTokenStream *stream) {
    e3dMaterial *material = LightMap(light);
    if (!material) {
        // No interface to hold a light map: the block is read and dropped.
        e3dSceneLanguage_SkipBlock(stream);
        return 1;
    }
    std::int32_t ok = material->ReadScript(scene, stream);
    material->flags |= e3dMAT_CLAMP;
    return ok;
}

void e3dLight_ResetMapStatus(e3dLight *light) {
    if (e3dMaterial *material = LightMap(light))
        material->flags &= ~std::uint32_t(0x400000 | 0x800000 | 0x1000000);
}
