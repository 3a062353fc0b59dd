#pragma once
// dx_Texture, the Direct3D 7 texture: the engine's texture options with a texture surface of
// the device, its texel format and the texture-stage states its blend mode asks for. Textures
// that own a surface are kept in the library's texture pool; later textures of the same name
// share that surface as clones. Everything runs on the thread that drives the scene.

#include "engine/abi/material_layout.h"
#include "platform/surface/surface.h"

#include <cstdint>

struct dx_TexelFormat;

// Positions in dx_Texture::stageStates.
enum dx_StageState : int {
    dx_STAGE_MIN_FILTER = 0,
    dx_STAGE_MAG_FILTER = 1,
    dx_STAGE_RESERVED_1 = 2,
    dx_STAGE_RESERVED_2 = 3,
    dx_STAGE_ADDRESS = 4, // 0: wrap with the material's wrap flags
    dx_STAGE_COLOR_OP = 5,
    dx_STAGE_COLOR_ARG1 = 6,
    dx_STAGE_COLOR_ARG2 = 7,
    dx_STAGE_ALPHA_OP = 8,
    dx_STAGE_ALPHA_ARG1 = 9,
    dx_STAGE_ALPHA_ARG2 = 10,
    dx_STAGE_COUNT = 11,
};

class dx_Texture : public e3dTexture {
public:
    std::int32_t stageStates[dx_STAGE_COUNT];
    float usedScaleU, usedScaleV;
    surface::DirectDrawSurface *surface; // one reference held (shared with clones)
    // Links of the texture pool (kept apart from the header's links, which other lists use).
    dx_Texture *poolPrev, *poolNext;
    bool pooled;

    dx_Texture();
    ~dx_Texture() override;

    // The surface's memory (read for mode e3dLOCK_READ, else write) with `pitch` set, or null.
    void *Lock(std::int32_t mode) override;
    void Unlock() override;
    // The base release; then the surface (a clone only drops its reference to it) and, for
    // an owner, its place in the pool and its bytes of the memory counter.
    void Release() override;
    // A new texture with the options, pixel format and stage states; no surface.
    e3dTexture *Clone() override;

    // A texture surface of width x height in the texel format; 1, or 0 (logged).
    std::int32_t CreateSurface(const dx_TexelFormat &format, std::int32_t stage);
    // The surface's source colour key from the key range.
    void SetColorKey();
    // Bytes the surface takes: bytes per pixel x width x height.
    std::uint32_t Bytes() const;
};

// The pool: the textures that own a surface, in creation order.
struct dx_TexturePoolRecord {
    dx_Texture *head;
    dx_Texture *tail;
    std::int32_t count;
};
extern dx_TexturePoolRecord dx_TexturePool;

// Appends a texture that owns a surface (once).
void dx_TexturePool_Add(dx_Texture *t);
// The first pool texture of that name (case ignored), or null.
dx_Texture *dx_TexturePool_Find(const char *name);

// Surface helpers. dx_CreateSurface: a managed texture surface, or null (logged).
surface::DirectDrawSurface *dx_CreateSurface(std::int32_t width, std::int32_t height,
                                             const surface::DDPIXELFORMAT &format,
                                             std::int32_t stage);
// The locked memory (pitch into *pitch when given), or null (logged).
void *dx_LockSurface(surface::DirectDrawSurface *surface, bool read, std::int32_t *pitch);
void dx_UnlockSurface(surface::DirectDrawSurface *surface);

// The description of a system-memory surface over width x height pixels of caller memory,
// pitch bytes a row; its pixel format is left for the caller.
surface::DDSURFACEDESC2 dx_SystemMemoryDesc(std::int32_t width, std::int32_t height,
                                            std::int32_t pitch, void *pixels);

// Blits width x height pixels of 24-bit RGB memory (pitch bytes a row) onto the whole
// surface through a system-memory surface over it, waiting when wait is not 0. 1, or 0 when
// the memory cannot be wrapped or the blit fails (logged).
std::int32_t dx_BlitRGB24ToSurface(surface::DirectDrawSurface *surface, const void *pixels,
                                   std::int32_t width, std::int32_t height, std::int32_t pitch,
                                   std::int32_t wait);

// Sets the texture up on the device: stage states from its blend mode, texel format, size
// within the device's rules, its own or a shared surface, the image. 1, or 0 (logged).
std::int32_t dx_DefineSingleTexture(e3dScene *scene, e3dMaterial *material, dx_Texture *texture);
