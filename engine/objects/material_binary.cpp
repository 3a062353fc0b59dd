// The binary material record of binary scene files, decoded field by field little-endian.

#include "base/core/osi_log.h"
#include "engine/abi/material_layout.h"
#include "engine/core/object_list.h"
#include "engine/objects/material.h"

#include <cstring>

namespace {

// Decodes one material record from memory into a material that exists already. ReadBinary checks
// the remaining size before each part: the fixed fields, the texture fields when mapFlags has
// e3dMAP_TEXTURE, then words passed over until e3dTAG_END. The small readers build integers from
// single bytes, so the data needs no alignment.
constexpr std::size_t kFixedSize = 48;   // shading, map flags, 9 colours, shininess, strength
constexpr std::size_t kTextureSize = 44; // name (32), weight, scale u, scale v

std::uint16_t U16(const std::uint8_t *p) { return std::uint16_t(p[0] | (p[1] << 8)); }

std::uint32_t U32(const std::uint8_t *p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

float F32(const std::uint8_t *p) {
    std::uint32_t bits = U32(p);
    float f;
    // Copies the bit pattern unchanged: 0x3f800000 becomes 1.0.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

} // namespace

// Returns the address just past the end mark, or null on failure; fields read before a failure
// keep their new values.
const std::uint8_t *e3dMaterial::ReadBinary(e3dScene *scene, const std::uint8_t *data,
                                            std::size_t size) {
    if (!data || size < kFixedSize) {
        osi_ErrorLog("e3dMaterial %s: binary record cut short (%zu bytes)", name, size);
        return nullptr;
    }
    const std::uint8_t *p = data;
    const std::uint8_t *end = data + size;
    shading = U16(p);
    mapFlags = U16(p + 2);
    float *colours[3] = {ambient, diffuse, specular};
    // Diffuse green (c = 1, i = 1) lies at 4 + 12 + 4 = 20; the last colour ends at 40, where
    // shininess begins.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 3; ++i)
            colours[c][i] = F32(p + 4 + 12 * c + 4 * i);
    shininess = F32(p + 40);
    strength = F32(p + 44);
    p += kFixedSize;

    if (mapFlags & e3dMAP_TEXTURE) {
        if (std::size_t(end - p) < kTextureSize) {
            osi_ErrorLog("e3dMaterial %s: binary record cut short in its texture", name);
            return nullptr;
        }
        // The name field need not hold its terminating zero.
        char textureName[E3D_NAME_SIZE + 1];
        std::memcpy(textureName, p, E3D_NAME_SIZE);
        textureName[E3D_NAME_SIZE] = '\0';
        // A texture the material already has is kept and only gets the new name, weight and
        // scales.
        if (!texture) {
            const char *path = e3dMaterialHooks.currentPath ? e3dMaterialHooks.currentPath(scene)
                                                            : nullptr;
            texture = NewTexture(textureName, path);
            if (!texture) {
                osi_ErrorLog("Error Allocating Texture %s", textureName);
                return nullptr;
            }
            texture->kind = e3dTAG_TEXTURE;
        }
        e3dName_Set(texture->name, textureName);
        texture->weight = F32(p + 32);
        texture->scaleU = F32(p + 36);
        texture->scaleV = F32(p + 40);
        p += kTextureSize;
    }

    // Words up to and including the end mark.
    for (;;) {
        if (end - p < 4) {
            osi_ErrorLog("e3dMaterial %s: binary record without its end mark", name);
            return nullptr;
        }
        std::uint32_t word = U32(p);
        p += 4;
        if (word == e3dTAG_END)
            break;
    }
    // The mode bits depend on the shading just read.
    UpdateRenderFlags();
    return p;
}
