// Scene preparation: the per-device data and the work sets, built once before the first
// update or render. Every step writes its line to the error log, as the tools that read the
// logs expect.

#include "base/core/omm.h"
#include "base/core/osi_log.h"
#include "engine/abi/light_layout.h"
#include "engine/abi/material_layout.h"
#include "engine/core/object_list.h"
#include "engine/objects/material.h"
#include "engine/render/font.h"
#include "engine/render/pixmap.h"
#include "engine/render/ri.h"
#include "engine/render/update.h"

#include <initializer_list>

namespace {

constexpr int kMaxInterfaces = E3D_RI_SLOTS + 8;

// Another interface of the scene of the same device kind, whose lists this one can share.
RI *SameKind(RI *ri, RI *const *all, int n) {
    for (int i = 0; i < n; ++i)
        if (all[i] != ri && all[i]->magic == ri->magic)
            return all[i];
    return nullptr;
}

// Each material of interface 0 gets a copy of this interface's own kind (same name, same
// position), which shares the original's renderer data; the list's index is built.
void CopyMainMaterials(e3dScene *scene, RI *ri) {
    RI *main = scene->ri[0];
    for (e3dNamedObject *n = main ? main->materials.head : nullptr; n; n = n->next) {
        auto *source = dynamic_cast<e3dMaterial *>(e3dObject_FromHeader(n));
        if (!source || ri->FindMaterial(n->name))
            continue;
        e3dObject *made = ri->NewMaterial();
        auto *copy = dynamic_cast<e3dMaterial *>(made);
        if (!copy) {
            delete made;
            continue;
        }
        e3dName_Set(copy->name, n->name);
        copy->kind = e3dTAG_MATERIAL;
        source->CopyTo(copy);
        e3dObjectList_Append(&ri->materials, copy);
    }
    e3dObjectList_BuildIndex(&ri->materials);
}

// The texture pixmaps of the interface's materials (all three texture slots) were made while
// the scene was read, before the textures had device surfaces: each is put over its surface.
void BindTexturePixmaps(e3dScene *scene, RI *ri) {
    for (e3dNamedObject *n = ri->materials.head; n; n = n->next) {
        auto *m = dynamic_cast<e3dMaterial *>(e3dObject_FromHeader(n));
        if (!m)
            continue;
        for (e3dTexture *t : {m->texture, m->lightMap, m->bumpMap})
            if (t && t->pixmap)
                e3dPixmap_BindToTexture(scene, t, t->pixmap);
    }
}

std::int32_t PrepareInterface(e3dScene *scene, RI *ri, RI *const *all, int n) {
    if (ri != scene->ri[0]) {
        if (RI *other = SameKind(ri, all, n))
            ri->ShareResources(other);
        else
            CopyMainMaterials(scene, ri);
    }
    if (!ri->EndDefineMaterials(scene)) {
        osi_ErrorLog("scene_prepare: Error Preparing The Materials");
        return 0;
    }
    if (!ri->Prepare(scene)) {
        osi_ErrorLog("scene_prepare: Error Preparing The Renderer");
        return 0;
    }
    osi_ErrorTrace("Rendernding Interfaces Prepared!");
    // Texture effects start.
    ri->Update(E3D_RI_UPDATE_REQUEST, 1.0f);
    if (ri == scene->ri[0])
        BindTexturePixmaps(scene, ri);
    return 1;
}

// Every shadow light's map (the texture of its light-map material) is cleared to white on the
// shadow interface. Without that interface, or a light without a map, there is nothing to clear.
void ClearShadowMaps(e3dScene *scene) {
    RI *shadow = scene->ri[1];
    if (!shadow)
        return;
    for (e3dNamedObject *n = scene->lights.head; n; n = n->next) {
        auto *light = static_cast<e3dLight *>(n);
        if (!(light->flags & e3dLIGHT_SHADOW) || !light->lightMap || !light->lightMap->texture)
            continue;
        shadow->SetTarget(light->lightMap->texture);
        shadow->SetState(7, 0, 255, 255, 255);
        shadow->BeginFrame();
        shadow->EndFrame();
    }
}

} // namespace

e3dScenePreparePhysicsHookT e3dScenePreparePhysicsHook;

std::int32_t e3dScene::Prepare() {
    osi_ErrorTrace("Scene->Prepare() Begin");
    if (flags & e3dSCENE_PREPARED)
        return 1;
    RI *main = ri[0];
    if (main && main->materials.count > 0)
        e3dObjectList_BuildIndex(&main->materials);
    if (!GetPathArray())
        return 0;
    if (!PrepareData())
        return 0;

    osi_ErrorTrace("Scene->Prepare() Prepare RIs");
    RI *all[kMaxInterfaces];
    int n = e3dScene_CollectRIs(this, all, kMaxInterfaces);
    for (int i = 0; i < n; ++i)
        if (!PrepareInterface(this, all[i], all, n))
            return 0;

    osi_ErrorTrace("Scene->Prepare() Lights list dest+clear");
    ClearShadowMaps(this);
    osi_ErrorTrace("Scene->Prepare() hit list allocation");
    flags |= e3dSCENE_PREPARED;
    if (main) {
        std::int32_t total = 0, free = 0;
        main->GetTextureMemory(&total, &free, 0);
        osi_ErrorTrace("Scene->Prepare() RENDER_MAIN: TextureSpace %d, free %d", total, free);
    }
    osi_ErrorTrace("Scene->Prepare() Data Set Definition");
    omm_SetTag("scene: Extra Sets in Prepare");
    osi_ErrorTrace("Scene->Prepare() Data Set Optimize Definition");
    RebuildMeshSets();
    RebuildBodySet();
    activeMeshSet = &optimizedMeshes;
    activeBodySet = &bodySet;
    e3dFont_System();
    if (physicsEnv && e3dScenePreparePhysicsHook)
        e3dScenePreparePhysicsHook(this);
    omm_SetTag(nullptr);
    osi_ErrorTrace("Scene->Prepare() End");
    return 1;
}

std::int32_t e3dScene::PrepareData() {
    flags &= ~std::uint32_t(e3dSCENE_BONES_LINKED);
    if (e3dSceneHooks.prepareData)
        return e3dSceneHooks.prepareData(this);
    return 1;
}
