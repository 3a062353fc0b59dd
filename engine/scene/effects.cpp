// The texture-effect registry and the built-in "Film" effect.

#include "engine/scene/effects.h"

#include "base/osi_log.h"
#include "base/set.h"
#include "engine/abi/material.h"
#include "engine/render/ri.h"
#include "engine/scene/object_list.h"

#include <new>

// Keeps the texture effects in one global list and calls them by their position in it.
// Registration adds a callback under a name, and textures that carry a user effect number reach it
// through e3dEffect_Call. At shutdown e3dEffects_CloseAll has to run before e3dEffects_Clear,
// because the close calls look their callbacks up in the registry.
e3dObjectList e3dEffectRegistry;

int e3dRegisterEffect(const char *name, e3dEffectFn callback) {
    e3dEffect *effect = new (std::nothrow) e3dEffect{};
    if (!effect)
        return 0;
    e3dName_Set(effect->name, name);
    effect->kind = 0;
    effect->callback = callback;
    e3dObjectList_Append(&e3dEffectRegistry, effect);
    return 1;
}

e3dEffect *e3dEffect_At(std::int32_t index) {
    if (e3dEffectRegistry.count <= 0)
        return nullptr;
    // A negative index still selects a node: the remainder is taken positive.
    std::int32_t n = index % e3dEffectRegistry.count;
    if (n < 0)
        n += e3dEffectRegistry.count;
    return static_cast<e3dEffect *>(e3dObjectList_At(&e3dEffectRegistry, n));
}

bool e3dEffect_Call(std::int32_t index, e3dObject *texture, std::int32_t mode) {
    e3dEffect *effect = e3dEffect_At(index);
    if (!effect || !effect->callback)
        return false;
    effect->callback(texture, mode);
    return true;
}

void e3dEffects_RegisterBuiltIns() {
    // The name check makes repeated calls harmless; e3dRegisterEffect itself accepts duplicates.
    if (e3dObjectList_Find(&e3dEffectRegistry, "Film"))
        return;
    e3dRegisterEffect("Film", FXFilm);
}

void e3dEffects_CloseAll(RI *ri) {
    if (!ri || !ri->effectSet)
        return;
    for (e3dSetNode *node = ri->effectSet->head; node; node = node->next) {
        auto *t = reinterpret_cast<e3dTexture *>(node->value);
        if (t && (t->flags & e3dTEX_USER_EFFECT))
            e3dEffect_Call(t->userEffectNumber, t, e3dEFFECT_CLOSE);
    }
    // Only the set is deleted here, not the textures it lists.
    delete ri->effectSet;
    ri->effectSet = nullptr;
}

void e3dEffects_Clear() {
    while (e3dNamedObject *node = e3dEffectRegistry.head) {
        // Unlinked before it is deleted, as the list's links live in the node itself.
        e3dObjectList_Unlink(&e3dEffectRegistry, node);
        delete static_cast<e3dEffect *>(node);
    }
    e3dObjectList_Forget(&e3dEffectRegistry);
}

void FXFilm(e3dObject *texture, std::int32_t mode) {
    static bool logged;
    if (!logged) {
        logged = true;
        osi_WarningLog("e3d: films in textures wait for the texture records");
    }
}
