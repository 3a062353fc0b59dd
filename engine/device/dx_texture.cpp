// The Direct3D 7 texture, its surface and the texture pool.

#include "engine/device/dx_texture.h"

#include "base/core/osi_log.h"
#include "engine/core/engine_state.h"
#include "engine/core/object_list.h"
#include "engine/device/device_context.h"
#include "engine/device/dx_material.h"
#include "engine/device/ri_dx7.h"
#include "engine/display/gi.h"
#include "platform/display/display.h"

#include <cstring>

// Keeps the textures that own a surface in a doubly linked list and handles a texture's DirectDraw
// surface from creation and locking to release. dx_DefineSingleTexture adds an owner to the list
// and its bytes to dx_Buffers.textureMemory, and dx_Texture::Release undoes both, while a clone
// only gives back its reference. The free functions below create, lock and wrap surfaces for the
// texture's methods, and dx_SystemMemoryDesc serves the back-buffer blits too.
dx_TexturePoolRecord dx_TexturePool;

void dx_TexturePool_Add(dx_Texture *t) {
    // The flag is needed because the links cannot tell membership: a lone pool member has null
    // links on both sides, just like a texture outside the pool.
    if (t->pooled)
        return;
    t->poolPrev = dx_TexturePool.tail;
    t->poolNext = nullptr;
    if (dx_TexturePool.tail)
        dx_TexturePool.tail->poolNext = t;
    else
        dx_TexturePool.head = t;
    dx_TexturePool.tail = t;
    ++dx_TexturePool.count;
    t->pooled = true;
}

namespace {

// Takes a texture out in constant time. A missing neighbour means the head or tail itself must
// move, so each conditional picks which pointer to rewrite. A texture that is not pooled is left
// alone.
void PoolUnlink(dx_Texture *t) {
    if (!t->pooled)
        return;
    (t->poolPrev ? t->poolPrev->poolNext : dx_TexturePool.head) = t->poolNext;
    (t->poolNext ? t->poolNext->poolPrev : dx_TexturePool.tail) = t->poolPrev;
    t->poolPrev = t->poolNext = nullptr;
    --dx_TexturePool.count;
    t->pooled = false;
}

} // namespace

// Walks from the head, so among textures of equal name the one added first is found.
dx_Texture *dx_TexturePool_Find(const char *name) {
    for (dx_Texture *t = dx_TexturePool.head; t; t = t->poolNext)
        if (e3dName_Compare(t->name, name) == 0)
            return t;
    return nullptr;
}

// The eleven stage states follow the order of dx_StageState: colour operation 4 with arguments 2
// and 0 multiplies the texture with the diffuse colour. StageStates sets most of them again when
// the texture is defined.
dx_Texture::dx_Texture()
    : stageStates{0, 0, 0, 0, 0, 4, 2, 0, 4, 2, 1}, usedScaleU(1.0f), usedScaleV(1.0f),
      surface(nullptr), poolPrev(nullptr), poolNext(nullptr), pooled(false) {
    userEffectState = 1;
}

// Virtual dispatch stops at this class during destruction, which the qualified call makes plain.
// After an earlier Release the surface is null and pooled is false, so the surface and pool steps
// do nothing the second time.
dx_Texture::~dx_Texture() {
    dx_ForgetMaterialTexture(this);
    dx_Texture::Release();
}

// Negative sizes count as 0. A 256 x 256 texture of 2 bytes per pixel gives 131072. The result
// follows the current size and format, so these must not change between adding the bytes to the
// memory counter and taking them off.
std::uint32_t dx_Texture::Bytes() const {
    return std::uint32_t(pixelFormat.bytesPerPixel) * std::uint32_t(width < 0 ? 0 : width) *
           std::uint32_t(height < 0 ? 0 : height);
}

// A mode other than e3dLOCK_READ asks for write-only access. The pitch member is updated only when
// the lock succeeds.
void *dx_Texture::Lock(std::int32_t mode) {
    return dx_LockSurface(surface, mode == e3dLOCK_READ, &pitch);
}

void dx_Texture::Unlock() { dx_UnlockSurface(surface); }

void dx_Texture::Release() {
    e3dTexture::Release();
    // A clone returns early because its bytes were never counted and it is not in the pool; the
    // owner accounts for both.
    if (flags & e3dTEX_CLONE) {
        e3dExtraLog("dx_i: TextureClone Destroy %s", name);
        // A clone holds a reference of its own, so the owner's release cannot pull the
        // surface from under it.
        if (surface)
            surface->Release();
        surface = nullptr;
        return;
    }
    if (surface) {
        surface->Release();
        surface = nullptr;
        std::uint32_t bytes = Bytes();
        // Subtracts at most what the counter holds, so it stops at 0: with 1000 left and 4096 to
        // take off, 1000 is subtracted.
        dx_Buffers.textureMemory -= bytes < dx_Buffers.textureMemory ? bytes
                                                                     : dx_Buffers.textureMemory;
        e3dExtraLog("Detroy Texture %s(%d), %d", name, int(bytes), int(dx_Buffers.textureMemory));
    }
    PoolUnlink(this);
}

// The copy is not in the pool and gets its surface from dx_DefineSingleTexture, which shares the
// one of the pool texture with its name or makes a new one. Its pitch stays 0 until then.
e3dTexture *dx_Texture::Clone() {
    auto *c = new dx_Texture;
    CopyTo(c);
    std::memcpy(c->name, name, sizeof name);
    c->kind = kind;
    std::memcpy(c->stageStates, stageStates, sizeof stageStates);
    c->usedScaleU = usedScaleU;
    c->usedScaleV = usedScaleV;
    c->pitch = 0;
    return c;
}

// Takes the size from width and height, so the caller sets them first. The old surface pointer is
// overwritten without a release, so the caller must have dropped that reference.
std::int32_t dx_Texture::CreateSurface(const dx_TexelFormat &format, std::int32_t stage) {
    surface = dx_CreateSurface(width, height, format.ddFormat, stage);
    return surface ? 1 : 0;
}

void dx_Texture::SetColorKey() {
    if (!surface)
        return;
    // The key is encoded in the texture's own texel format, so 16-bit formats key right too.
    auto encode = [&](const float *rgb) {
        float rgba[4] = {rgb[0], rgb[1], rgb[2], 0.0f};
        std::uint32_t pixel = 0;
        // Indexed formats and pixel sizes outside 1 to 4 bytes get key 0.
        if (pixelFormat.bytesPerPixel >= 1 && pixelFormat.bytesPerPixel <= 4 &&
            !pixelFormat.IsIndexed()) {
            // Encode truncates: the 0..1 channel is scaled by the channel's largest value.
            std::uint32_t value = 0;
            for (int c = 0; c < 3; ++c) {
                std::int32_t bits = pixelFormat.bits[c];
                if (bits <= 0)
                    continue;
                float top = float((1u << bits) - 1u);
                // Adding 0.5 before the conversion rounds to nearest. In a 5-bit channel 0.5
                // becomes 0.5 * 31 + 0.5 = 16, and 1.0 becomes 31.
                std::uint32_t v = std::uint32_t(rgba[c] * top + 0.5f);
                value |= (v << pixelFormat.shift[c]) & pixelFormat.mask[c];
            }
            pixel = value;
        }
        return pixel;
    };
    surface::DDCOLORKEY key;
    key.dwColorSpaceLowValue = encode(colorKeyLow);
    key.dwColorSpaceHighValue = encode(colorKeyHigh);
    // DDCKEY_COLORSPACE marks the key as a range from low to high, not a single colour.
    surface->SetColorKey(surface::DDCKEY_SRCBLT | surface::DDCKEY_COLORSPACE, &key);
}

surface::DirectDrawSurface *dx_CreateSurface(std::int32_t width, std::int32_t height,
                                             const surface::DDPIXELFORMAT &format,
                                             std::int32_t stage) {
    surface::DirectDraw *dd = gi7Framework ? gi7Framework->GetDirectDraw() : nullptr;
    surface::DirectDrawSurface *out = nullptr;
    if (dd) {
        surface::DDSURFACEDESC2 desc;
        // DirectDraw reads only the fields named in dwFlags, so a field filled in below needs its
        // flag here.
        desc.dwFlags = surface::DDSD_CAPS | surface::DDSD_WIDTH | surface::DDSD_HEIGHT |
                       surface::DDSD_PIXELFORMAT | surface::DDSD_TEXTURESTAGE;
        desc.dwWidth = std::uint32_t(width);
        desc.dwHeight = std::uint32_t(height);
        desc.ddpfPixelFormat = format;
        desc.dwTextureStage = std::uint32_t(stage);
        desc.dwCaps = surface::DDSCAPS_TEXTURE;
        desc.dwCaps2 = surface::DDSCAPS2_TEXTUREMANAGE | surface::DDSCAPS2_HINTDYNAMIC;
        if (surface::Failed(dd->CreateSurface(&desc, &out, nullptr)))
            out = nullptr;
    }
    // Reached both without a DirectDraw object and after a failed creation, so either case is
    // logged.
    if (!out)
        osi_ErrorLog("D3D5:Error Creating Surface");
    return out;
}

void *dx_LockSurface(surface::DirectDrawSurface *s, bool read, std::int32_t *pitch) {
    if (!s)
        return nullptr;
    surface::DDSURFACEDESC2 desc;
    std::uint32_t flags = surface::DDLOCK_WAIT |
                          (read ? surface::DDLOCK_READONLY : surface::DDLOCK_WRITEONLY);
    surface::HRESULT r = s->Lock(nullptr, &desc, flags, nullptr);
    // A lost surface has no memory until it is restored. All surfaces are restored and the lock is
    // tried once more; a second failure is logged and gives null.
    if (r == surface::DDERR_SURFACELOST && gi7Framework) {
        gi7Framework->RestoreSurfaces();
        r = s->Lock(nullptr, &desc, flags, nullptr);
    }
    if (surface::Failed(r)) {
        osi_ErrorLog("dx_i:Error locking texture-pixmap in D3D5 Engine");
        return nullptr;
    }
    if (pitch)
        *pitch = desc.lPitch;
    return desc.lpSurface;
}

void dx_UnlockSurface(surface::DirectDrawSurface *s) {
    if (s && surface::Failed(s->Unlock(nullptr)))
        osi_ErrorLog("dx_i:Error UNlocking texture-pixmap in D3D5 Engine");
}

surface::DDSURFACEDESC2 dx_SystemMemoryDesc(std::int32_t width, std::int32_t height,
                                            std::int32_t pitch, void *pixels) {
    surface::DDSURFACEDESC2 desc;
    // DDSD_LPSURFACE and DDSD_PITCH make the surface use the caller's memory instead of allocating
    // its own.
    desc.dwFlags = surface::DDSD_CAPS | surface::DDSD_WIDTH | surface::DDSD_HEIGHT |
                   surface::DDSD_PITCH | surface::DDSD_LPSURFACE | surface::DDSD_PIXELFORMAT;
    desc.dwCaps = surface::DDSCAPS_OFFSCREENPLAIN | surface::DDSCAPS_SYSTEMMEMORY;
    desc.dwWidth = std::uint32_t(width);
    desc.dwHeight = std::uint32_t(height);
    desc.lPitch = pitch;
    desc.lpSurface = pixels;
    return desc;
}

std::int32_t dx_BlitRGB24ToSurface(surface::DirectDrawSurface *s, const void *pixels,
                                   std::int32_t width, std::int32_t height, std::int32_t pitch,
                                   std::int32_t wait) {
    if (!s || !pixels || width <= 0 || height <= 0)
        return 0;
    // The wrapper is made by the DirectDraw object that owns the target. GetDDInterface returns a
    // counted reference, which is released once the wrapper has been requested.
    surface::DirectDraw *dd = nullptr;
    if (surface::Failed(s->GetDDInterface(reinterpret_cast<void **>(&dd))) || !dd)
        return 0;
    // Only read: the wrapper is released before the call returns.
    surface::DDSURFACEDESC2 desc =
        dx_SystemMemoryDesc(width, height, pitch, const_cast<void *>(pixels));
    desc.ddpfPixelFormat.dwFlags = surface::DDPF_RGB;
    desc.ddpfPixelFormat.dwRGBBitCount = 24;
    // With these masks blue is the lowest byte, so the bytes in memory run blue, green, red.
    desc.ddpfPixelFormat.dwRBitMask = 0xFF0000;
    desc.ddpfPixelFormat.dwGBitMask = 0xFF00;
    desc.ddpfPixelFormat.dwBBitMask = 0xFF;
    surface::DirectDrawSurface *wrapper = nullptr;
    surface::HRESULT r = dd->CreateSurface(&desc, &wrapper, nullptr);
    dd->Release();
    if (surface::Failed(r) || !wrapper) {
        osi_ErrorLog("dx_i:Error wrapping RGB24 memory (%dx%d, pitch %d)", width, height, pitch);
        return 0;
    }
    // Null rectangles mean both whole surfaces, so the image is stretched when the sizes differ.
    // Without the wait flag a busy blitter makes the call fail, and 0 is returned.
    r = s->Blt(nullptr, wrapper, nullptr, wait ? std::uint32_t(surface::DDBLT_WAIT) : 0u, nullptr);
    // Released before the result is tested, so that success and failure both free it.
    wrapper->Release();
    if (surface::Failed(r)) {
        osi_ErrorLog("dx_i:Error blitting RGB24 memory");
        return 0;
    }
    return 1;
}
