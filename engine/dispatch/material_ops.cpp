// The dispatcher's operations on materials and textures.

#include "engine/readers/material_ops.h"

#include "base/core/osi_log.h"
#include "engine/abi/material.h"
#include "engine/core/object_list.h"

namespace {

// The material or texture the game handed in, or null (logged) for an address that is none.
template <class T> T *Checked(void *address, const char *what) {
    T *object = e3dObject_IsLive(address) ? dynamic_cast<T *>(static_cast<e3dObject *>(address))
                                          : nullptr;
    if (!object && address)
        osi_ErrorLog("e3dDo_: no %s at %p", what, address);
    return object;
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
