#pragma once
// The dispatcher's operations on materials and textures. Addresses come from the game and
// are checked against the live engine objects first. Game thread.

#include "base/image/pixel_format.h"
#include "engine/abi/abi.h"

#include <cstdint>

// e3dDO_UPDATE_MATERIAL: the material's device update when its shading is not none. 1.
e3dWord e3dMaterialOp_Update(void *material);
// e3dDO_TEXTURE_UPLOAD (upload) and e3dDO_TEXTURE_DOWNLOAD: the texture's Upload or
// Download with the image. 1.
e3dWord e3dTextureOp_Transfer(void *texture, bool upload, const e3dPixelFormat *format,
                              void *pixels, std::int32_t width, std::int32_t height,
                              std::int32_t pitch);
// e3dDO_SET_SUBTEXTURE: the current frame of the texture's sub-textures, clamped. 1.
e3dWord e3dTextureOp_SetSubTexture(void *texture, std::int32_t frame);
// e3dDO_FIND_MATERIAL: the material of that name (null: the first) of the scene's first
// render interface, or 0 (also for an unknown scene).
e3dWord e3dMaterialOp_Find(void *scene, const char *name);
// e3dDO_FIND_TEXTURE: the scene texture (pixmap) of that name (null: the first), or 0.
e3dWord e3dTextureOp_Find(void *scene, const char *name);
