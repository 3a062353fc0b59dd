// The light-map material of a light: made in the scene's main render interface, read from
// the light block's "Material" block, reset by "ResetStatus".
#include "engine/scene/light.h"

#include "engine/abi/material.h"
#include "engine/abi/scene.h"
#include "engine/render/ri.h"
#include "engine/scene/object_list.h"
#include "engine/scene/parser.h"

#include <cstdio>

namespace {

e3dMaterial *LightMap(e3dLight *light) { return light ? light->lightMap : nullptr; }

void MakeLightMapMaterial(e3dScene *scene, e3dLight *light) {
    RI *ri = scene ? scene->GetRI(0) : nullptr;
    // A light that already has a light map keeps it, so a repeated call changes nothing.
    if (!ri || light->lightMap)
        return;
    // The prefix takes 7 characters and the terminator 1, hence the 8 extra bytes.
    char name[E3D_NAME_SIZE + 8];
    std::snprintf(name, sizeof name, "litmap_%s", light->name);
    e3dMaterial *material = nullptr;
    // A material already listed under that name is reused, so lights with equal names share one
    // light map.
    if (e3dNamedObject *found = e3dObjectList_Find(&ri->materials, name))
        material = dynamic_cast<e3dMaterial *>(e3dObject_FromHeader(found));
    if (!material) {
        e3dObject *made = ri->NewMaterial();
        material = dynamic_cast<e3dMaterial *>(made);
        // An object that is no e3dMaterial is discarded and a plain one takes its place; a null
        // from NewMaterial ends up here as well.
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

std::int32_t ReadLightMapMaterial(e3dScene *scene, e3dLight *light, e3dTokenStream *stream) {
    e3dMaterial *material = LightMap(light);
    if (!material) {
        // No interface to hold a light map: the block is read and dropped.
        e3dSceneLanguage_SkipBlock(stream);
        return 1;
    }
    std::int32_t ok = material->ReadScript(scene, stream);
    // Set again because reading the script may have changed the flags.
    material->flags |= e3dMAT_CLAMP;
    return ok;
}

void ResetLightMapStatus(e3dLight *light) {
    if (e3dMaterial *material = LightMap(light))
        material->flags &= ~std::uint32_t(0x400000 | 0x800000 | 0x1000000);
}

} // namespace

// While makeLightMapMaterial is null, e3dLight_ReadBinary makes no light-map material, so this has
// to run before lights are read.
void e3dLight_UseMaterials() {
    e3dLight_Hooks.makeLightMapMaterial = MakeLightMapMaterial;
    e3dLight_Hooks.readMaterial = ReadLightMapMaterial;
    e3dLight_Hooks.resetLightMapStatus = ResetLightMapStatus;
}
