// The dispatcher's operations on materials and textures.

#include "engine/dispatch/material_ops.h"

#include "base/core/osi_log.h"
#include "engine/abi/material_layout.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/render/pixmap.h"
#include "engine/render/ri.h"

namespace {

// The material or texture the game handed in, or null (logged) for an address that is none.
template <class T> T *Checked(void *address, const char *what) {
    T *object = e3dObject_IsLive(address) ? dynamic_cast<T *>(static_cast<e3dObject *>(address))
                                          : nullptr;
    if (!object && address)
        osi_ErrorLog("e3dDo_: no %s at %p", what, address);
    return object;
}

e3dMaterial *AsMaterial(e3dNamedObject *node) {
    return node ? dynamic_cast<e3dMaterial *>(e3dObject_FromHeader(node)) : nullptr;
}

} // namespace

e3dWord e3dMaterialOp_Update(void *material) {
    e3dMaterial *m = Checked<e3dMaterial>(material, "material");
    if (m && m->shading != e3dSHADING_NONE)
        m->Define();
    return 1;
}

e3dWord e3dTextureOp_Transfer(void *texture, bool upload, const e3dPixelFormat *format,
                              void *pixels, std::int32_t width, std::int32_t height,
                              std::int32_t pitch) {
    e3dTexture *t = Checked<e3dTexture>(texture, "texture");
    if (!t)
        return 1;
    if (upload)
        t->Upload(pixels, width, height, format, pitch);
    else
        t->Download(pixels, width, height, format, pitch);
    return 1;
}

e3dWord e3dTextureOp_SetSubTexture(void *texture, std::int32_t frame) {
    e3dTexture *t = Checked<e3dTexture>(texture, "texture");
    if (t && t->subTextures)
        t->subTextures->SetFrame(frame);
    return 1;
}

e3dWord e3dMaterialOp_Find(void *sceneAddress, const char *name) {
    e3dScene *scene = e3dScene_Known(sceneAddress);
    RI *ri = scene ? scene->ri[0] : nullptr;
    return ri ? e3dWord_FromPtr(AsMaterial(e3dObjectList_Find(&ri->materials, name))) : 0;
}

e3dWord e3dTextureOp_Find(void *sceneAddress, const char *name) {
    e3dScene *scene = e3dScene_Known(sceneAddress);
    RI *ri = scene ? scene->ri[0] : nullptr;
    if (!ri)
        return 0;
    // Scene textures are pixmaps, kept in the interface's pixmap list; callers use the result
    // as a pixmap, so nothing else is handed out.
    e3dPixmap *p = nullptr;
    if (name)
        p = e3dPixmap_Find(scene, name);
    else if (e3dNamedObject *node = e3dObjectList_Find(&ri->pixmaps, nullptr))
        p = e3dPixmap_FromObject(e3dObject_FromHeader(node));
    return e3dWord_FromPtr(p ? static_cast<e3dObject *>(p) : nullptr);
}
