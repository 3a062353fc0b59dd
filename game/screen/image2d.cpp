// Overlay images, the screen snapshot and the surface helpers.

#include "game/screen/image2d.h"

#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "base/files/pack.h"
#include "base/image/bmp.h"
#include "base/image/image_file.h"
#include "base/image/pixel_conv.h"
#include "engine/abi/display_layout.h"
#include "game/screen/cursor.h"
#include "game/wrappers/ge_display.h"
#include "platform/os/os.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

using namespace surface;

// Finds the display's surfaces, obtains the DirectDraw object from the back buffer, and loads and
// blits overlay pictures with it. ge_AcquireDirectDraw has to succeed before pictures load or a
// snapshot is taken, as those steps do nothing without ge_DirectDraw. Bitmaps are decoded through
// a placement callback, either directly into a surface or through memory, while other images go
// through the engine's loader. An image may hold just a path until its first Blit decodes it.
// Overlay blits can share one colour key range, computed for the format of the picture's surface.
DirectDraw *ge_DirectDraw = nullptr;
DirectDrawSurface *ge_SnapshotSurface = nullptr;

namespace {

DirectDrawSurface *hostSurfaces[2] = {nullptr, nullptr};
e3dPixelConv *engineImageConv = nullptr; // built once from the first engine image's format

// The key's 16-bit range, channel by channel (red, green, blue) with their bits.
constexpr uint32_t KEY16_HIGH[3] = {0x8080u >> 11, (0x8080u >> 5) & 0x3F, 0x8080u & 0x1F};
// Shifting and masking 0x8080 gives red 16, green 4 and blue 0 as the upper ends of the range.
constexpr int KEY16_BITS[3] = {5, 6, 5};

// A zero mask is answered first, because the loop would never meet a set bit and would not end.
int LowestBit(uint32_t mask) {
    if (!mask)
        return 0;
    int n = 0;
    while (!(mask & 1u)) {
        mask >>= 1;
        ++n;
    }
    return n;
}

int BitCount(uint32_t mask) {
    int n = 0;
    // Each round clears the lowest set bit, so the loop runs once per set bit.
    for (; mask; mask &= mask - 1)
        ++n;
    return n;
}

} // namespace

// Surfaces set by ge_SetDrawSurfaces win, and one of them is enough: asking for the other then
// gives null and does not fall through to the display. Next comes the open display's info block,
// if its marker matches and it names a surface, and last the engine's own answer. No reference is
// added for the caller.
__attribute__((no_sanitize("vptr"))) DirectDrawSurface *ge_DrawSurface(int32_t front) {
    if (hostSurfaces[0] || hostSurfaces[1])
        return hostSurfaces[front ? 1 : 0];
    giWindow *display = ge_Display.displayOpen ? ge_Display.display : nullptr;
    if (!display)
        return nullptr;
    if (display->info.marker == GI_INFO_MARKER && (display->info.back || display->info.front))
        return front ? display->info.front : display->info.back;
    return e3dWord_Ptr<DirectDrawSurface>(ge_EngineGet(front ? 1 : 0));
}

void ge_SetDrawSurfaces(DirectDrawSurface *back, DirectDrawSurface *front) {
    // Only the pointers are kept, without a reference, so the caller must keep the surfaces alive
    // while they are set. Two nulls bring back the lookup through the display.
    hostSurfaces[0] = back;
    hostSurfaces[1] = front;
}

// Returns 1 when the object is held, also from an earlier call, and 0 when it cannot be had.
int32_t ge_AcquireDirectDraw() {
    DirectDrawSurface *back = ge_DrawSurface(0);
    if (!back || ge_DirectDraw)
        return ge_DirectDraw ? 1 : 0;
    void *dd = nullptr;
    if (Failed(back->GetDDInterface(&dd)) || !dd)
        return 0;
    auto *object = static_cast<DirectDraw *>(dd);
    void *dd4 = nullptr;
    const HRESULT r = object->QueryInterface(IID_IDirectDraw4, &dd4);
    // The first interface was needed only for the query; its reference is dropped whether or not
    // the query succeeded, and ge_DirectDraw keeps the one from QueryInterface.
    object->Release();
    if (Failed(r) || !dd4)
        return 0;
    ge_DirectDraw = static_cast<DirectDraw *>(dd4);
    return 1;
}

void ge_ReleaseDirectDraw() {
    // The surfaces go before the object that made them. Those of ge_Image2D objects are not
    // touched here; their own Release drops them.
    if (ge_SnapshotSurface) {
        ge_SnapshotSurface->Release();
        ge_SnapshotSurface = nullptr;
    }
    ge_ReleaseCursorSurface();
    if (ge_DirectDraw) {
        ge_DirectDraw->Release();
        ge_DirectDraw = nullptr;
    }
}

DDCOLORKEY ge_OverlayColorKey(const DDPIXELFORMAT &format) {
    DDCOLORKEY key;
    key.dwColorSpaceLowValue = 0;
    const uint32_t masks[3] = {format.dwRBitMask, format.dwGBitMask, format.dwBBitMask};
    uint32_t high = 0;
    for (int c = 0; c < 3; ++c) {
        const int bits = BitCount(masks[c]);
        const int k = KEY16_BITS[c];
        uint32_t v;
        // In a 32-bit format with 8 bits per channel, red 16 becomes (17 << 3) - 1 = 135, green 19
        // and blue 7, so the upper key is 0x871307. With only 5 green bits the other branch gives
        // 4 >> 1 = 2.
        if (bits >= k) // every value whose top k bits are at most the key's
            v = ((KEY16_HIGH[c] + 1) << (bits - k)) - 1;
        else
            v = KEY16_HIGH[c] >> (k - bits);
        high |= (v << LowestBit(masks[c])) & masks[c];
    }
    key.dwColorSpaceHighValue = high;
    return key;
}

void ge_PixelFormatShifts(const DDPIXELFORMAT &in, e3dPixelFormat *out) {
    out->flags = 0;
    out->bitsPerPixel = uint8_t(in.dwRGBBitCount);
    if (in.dwFlags & DDPF_PALETTEINDEXED8) {
        out->bytesPerPixel = 1;
        out->flags = e3dPF_INDEXED;
        out->bitsPerPixel = 8;
    }
    // An 8-bit palette format reaches the default case and keeps the one byte per pixel set above.
    switch (in.dwRGBBitCount) {
    case 15:
    case 16:
        out->bytesPerPixel = 2;
        break;
    case 24:
        out->bytesPerPixel = 3;
        break;
    case 32:
        out->bytesPerPixel = 4;
        break;
    default:
        break;
    }
    out->mask[0] = in.dwRBitMask;
    out->mask[1] = in.dwGBitMask;
    out->mask[2] = in.dwBBitMask;
    // The alpha mask counts only when the flag is set; otherwise it becomes zero, which gives zero
    // bits and a zero shift below.
    if (in.dwFlags & DDPF_ALPHAPIXELS) {
        out->flags |= e3dPF_ALPHA;
        out->mask[3] = in.dwRGBAlphaBitMask;
    } else {
        out->mask[3] = 0;
    }
    const int bpp = out->bitsPerPixel;
    // 32 bits need their own case because shifting a 32-bit value by 32 is undefined. For a 16-bit
    // 5-6-5 format the green mask 0x07E0 gives 6 bits and a shift of 5.
    const uint32_t low = bpp >= 32 ? 0xFFFFFFFFu : ((1u << bpp) - 1);
    for (int c = 0; c < 4; ++c) {
        out->bits[c] = BitCount(out->mask[c] & low);
        out->shift[c] = LowestBit(out->mask[c]);
    }
}

// A non-null result must be paired with ge_UnlockSurface. A null surface returns null without a
// log line.
void *ge_LockSurface(DirectDrawSurface *s, int32_t readOnly) {
    if (!s)
        return nullptr;
    // A lost surface is restored and locked again; three tries in all.
    for (int attempt = 0; attempt < 3; ++attempt) {
        DDSURFACEDESC2 desc;
        const HRESULT r = s->Lock(
            nullptr, &desc, DDLOCK_WAIT | (readOnly ? DDLOCK_READONLY : DDLOCK_WRITEONLY), nullptr);
        if (!Failed(r))
            return desc.lpSurface;
        // Only a lost surface is worth another try; other errors would meet the same answer and go
        // straight to the log.
        if (r != DDERR_SURFACELOST)
            break;
        s->Restore();
    }
    osi_ErrorLog("d6i:Error locking texture-pixmap in D3D5 Engine");
    return nullptr;
}

void ge_UnlockSurface(DirectDrawSurface *s) {
    if (!s || Failed(s->Unlock(nullptr)))
        osi_ErrorLog("d6i:Error UNlocking texture-pixmap in D3D5 Engine");
}

int32_t ge_DescribeSurface(DirectDrawSurface *s, uint32_t *pixelFormat, int32_t *width,
                           int32_t *height, int32_t *pitch) {
    // Each output pointer may be null. pixelFormat needs room for a whole DDPIXELFORMAT, since the
    // structure is copied as it stands.
    DDSURFACEDESC2 desc;
    if (s)
        s->GetSurfaceDesc(&desc);
    if (pixelFormat)
        std::memcpy(pixelFormat, &desc.ddpfPixelFormat, sizeof desc.ddpfPixelFormat);
    if (width)
        *width = int32_t(desc.dwWidth);
    if (height)
        *height = int32_t(desc.dwHeight);
    if (pitch)
        *pitch = desc.lPitch;
    return 1;
}

void ge_SnapshotScreen() {
    DirectDrawSurface *back = ge_DrawSurface(0);
    if (!back || !ge_DirectDraw)
        return;
    // Made once, with the back buffer's size and format, and reused by later snapshots until
    // ge_ReleaseDirectDraw.
    if (!ge_SnapshotSurface) {
        DDSURFACEDESC2 desc;
        back->GetSurfaceDesc(&desc);
        // The description came from the back buffer, so the flags are narrowed to what the copy
        // shares with it; its pitch and memory must not be passed on.
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.dwCaps = DDSCAPS_SYSTEMMEMORY;
        desc.dwCaps2 = 0;
        desc.lpSurface = nullptr;
        if (Failed(ge_DirectDraw->CreateSurface(&desc, &ge_SnapshotSurface, nullptr))) {
            ge_SnapshotSurface = nullptr;
            return;
        }
    }
    ge_SnapshotSurface->Blt(nullptr, back, nullptr, DDBLT_WAIT, nullptr);
}

void ge_PasteScreenSnapshot() {
    DirectDrawSurface *back = ge_DrawSurface(0);
    if (!back || !ge_SnapshotSurface)
        return;
    // Copies without stretching, and the snapshot stays, so it can be pasted again.
    back->BltFast(0, 0, ge_SnapshotSurface, nullptr, DDBLTFAST_WAIT);
}

HRESULT ge_CopyBitmapToSurface(DirectDrawSurface *s, const ge_Bitmap *bitmap, int32_t x, int32_t y,
                               int32_t dx, int32_t dy) {
    if (!s || !bitmap || !bitmap->pixels || bitmap->width <= 0 || bitmap->height <= 0)
        return DDERR_GENERIC;
    // A lost surface has to be restored before it can be blitted to.
    s->Restore();
    if (dx == 0)
        dx = bitmap->width;
    if (dy == 0)
        dy = bitmap->height;
    // The bitmap's memory as a surface, stretched over the whole target with its format
    // converted.
    DirectDraw *dd = nullptr;
    // Both branches leave dd with a reference of its own, so the single Release after
    // CreateSurface balances either one.
    if (!ge_DirectDraw) {
        void *p = nullptr;
        if (Failed(s->GetDDInterface(&p)) || !p)
            return DDERR_GENERIC;
        dd = static_cast<DirectDraw *>(p);
    } else {
        dd = ge_DirectDraw;
        dd->AddRef();
    }
    DDSURFACEDESC2 desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_PITCH |
                   DDSD_LPSURFACE;
    desc.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    desc.dwWidth = uint32_t(bitmap->width);
    desc.dwHeight = uint32_t(bitmap->height);
    // Pixels are taken as four bytes each with no padding between rows. The memory stays the
    // caller's, to be freed after the copy as BitmapSurface does.
    desc.lPitch = bitmap->width * 4;
    desc.lpSurface = bitmap->pixels;
    desc.ddpfPixelFormat = PixelFormat_X8R8G8B8();
    DirectDrawSurface *memory = nullptr;
    HRESULT r = dd->CreateSurface(&desc, &memory, nullptr);
    dd->Release();
    if (Failed(r) || !memory)
        return Failed(r) ? r : DDERR_GENERIC;
    const RECT from = {x, y, x + dx, y + dy};
    r = s->Blt(nullptr, memory, &from, DDBLT_WAIT, nullptr);
    memory->Release();
    return r;
}

namespace {

// Where a bitmap is decoded: straight into a new surface (left locked) when it holds the
// decoder's pixels as they stand (32-bit X8R8G8B8, rows back to back), else into zeroed
// memory that is converted into the surface afterwards.
struct BitmapTarget {
    DirectDrawSurface *surface = nullptr;
    void *memory = nullptr; // null when decoded into the surface
    bool locked = false;

    // The decoder calls this once it knows the size and writes to the address returned; null means
    // there is nowhere to write.
    static void *Place(void *context, int32_t width, int32_t height) {
        auto *t = static_cast<BitmapTarget *>(context);
        DDSURFACEDESC2 desc;
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        desc.dwCaps = DDSCAPS_OFFSCREENPLAIN;
        desc.dwWidth = uint32_t(width);
        desc.dwHeight = uint32_t(height);
        if (Failed(ge_DirectDraw->CreateSurface(&desc, &t->surface, nullptr)) || !t->surface) {
            t->surface = nullptr;
            return nullptr;
        }
        if (!Failed(t->surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr))) {
            t->locked = true;
            // Both tests are needed: a width of 100 fills 400 bytes a row, so with a pitch of 512
            // packed rows would land in the wrong places even in the right format.
            if (PixelFormat_Equal(desc.ddpfPixelFormat, PixelFormat_X8R8G8B8()) &&
                desc.lPitch == width * 4)
                return desc.lpSurface;
            // The later conversion blits into this surface, which must not be locked then.
            t->surface->Unlock(nullptr);
            t->locked = false;
        }
        // The sizes are widened before multiplying, so the product is not formed in 32-bit int.
        t->memory = std::calloc(size_t(width) * size_t(height), 4);
        return t->memory;
    }
};

// A surface holding the bitmap decode(width, height, place, context) decodes, or null.
template <typename Decode>
DirectDrawSurface *BitmapSurface(Decode decode, int32_t *width, int32_t *height) {
    ge_Bitmap bitmap = {nullptr, 0, 0};
    BitmapTarget target;
    const bool decoded = decode(&bitmap.width, &bitmap.height, BitmapTarget::Place, &target);
    // Comes before the copy and the release, and applies to a failed decode too.
    if (target.locked)
        target.surface->Unlock(nullptr);
    if (decoded && target.memory) {
        bitmap.pixels = target.memory;
        ge_CopyBitmapToSurface(target.surface, &bitmap, 0, 0, 0, 0);
    }
    std::free(target.memory);
    if (!decoded) {
        // Place may have made the surface before decoding failed, so it is dropped here. The
        // caller's width and height are then left as they were.
        if (target.surface)
            target.surface->Release();
        return nullptr;
    }
    if (width)
        *width = bitmap.width;
    if (height)
        *height = bitmap.height;
    return target.surface;
}

} // namespace

DirectDrawSurface *ge_LoadBitmapSurface(const char *file, int32_t *width, int32_t *height) {
    // BitmapTarget::Place uses ge_DirectDraw without a test, so it is checked here. The returned
    // surface carries a reference that the caller must release.
    if (!ge_DirectDraw || !file)
        return nullptr;
    return BitmapSurface(
        [&](int32_t *w, int32_t *h, auto place, void *context) {
            return e3dBmp_LoadPlaced(file, w, h, place, context) != nullptr;
        },
        width, height);
}

ge_Image2D::ge_Image2D() : ge_NamedRecord(GE_IMAGE_UNNAMED) {
    // Covers the display as it is sized now; a later change of size is not followed.
    destination = {0, 0, ge_Display.screenWidth, ge_Display.screenHeight};
}

ge_Image2D::~ge_Image2D() { Release(); }

namespace {

bool IsBmpName(const char *file) {
    // Matches in either case and at any position, so "a.BMP.old" counts as a bitmap too.
    for (const char *p = file; *p; ++p)
        if (strncasecmp(p, ".bmp", 4) == 0)
            return true;
    return false;
}

} // namespace

bool ge_Image2D::Load(const char *file) {
    // Drops a path left by LoadLater, so that Blit cannot decode the earlier file in place of this
    // one.
    later.clear();
    if (!ge_DirectDraw || !file)
        return false;
    if (IsBmpName(file)) {
        surface = ge_LoadBitmapSurface(file, &width, &height);
        if (std::strcmp(name, GE_IMAGE_UNNAMED) == 0)
            ge_CopyName(name, file);
    } else {
        surface = ge_Image2D_LoadEngineImage(file, &width, &height);
    }
    source = {0, 0, width, height};
    return ge_DirectDraw && surface;
}

bool ge_Image2D::LoadLater(const char *file) {
    // Only a bitmap that is no pack member can wait; the rest is loaded at once.
    if (!ge_DirectDraw || !file || !IsBmpName(file) ||
        e3dPack_ResolveMember(file, nullptr, nullptr, nullptr))
        return Load(file);
    // What Load does with a bitmap, but for the decoding: the path is made whole now, so that
    // a change of folder in between does not change the file read.
    std::string path = e3dPath_LocateFile(file);
    char cwd[4096];
    // With the current folder "/game", "img/a.bmp" becomes "/game/img/a.bmp".
    if (!path.empty() && path[0] != '/' && os::GetCurrentDirectory(cwd, sizeof cwd))
        path = std::string(cwd) + "/" + path;
    later.clear();
    surface = nullptr;
    if (std::strcmp(name, GE_IMAGE_UNNAMED) == 0)
        ge_CopyName(name, file);
    int32_t w = 0, h = 0;
    // The check gives the size without decoding, so the source rectangle is right before the first
    // Blit. A file that fails it is never stored for later.
    if (e3dBmp_Check(path.c_str(), &w, &h, nullptr)) {
        width = w, height = h;
        later = path;
    }
    source = {0, 0, width, height};
    return Pending();
}

DirectDrawSurface *ge_Image2D_LoadEngineImage(const char *file, int32_t *width, int32_t *height) {
    int32_t w = 0, h = 0;
    if (!ge_DirectDraw || !file || !e3dImageFile_Check(file, &w, &h, nullptr)) {
        osi_ErrorLog("Cant Find Iamge %s", file ? file : "");
        return nullptr;
    }
    DirectDrawSurface *back = ge_DrawSurface(0);
    if (!back)
        return nullptr;
    DDSURFACEDESC2 desc;
    // The size comes from the back buffer along with the format; w and h serve only the check. The
    // image is loaded at the surface's size, and that size is what the caller gets back.
    back->GetSurfaceDesc(&desc);
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    desc.dwCaps2 = 0;
    desc.lpSurface = nullptr;
    DirectDrawSurface *s = nullptr;
    if (Failed(ge_DirectDraw->CreateSurface(&desc, &s, nullptr)) || !s)
        return nullptr;
    // Read back from the new surface, because the loader must write with the size, format and
    // pitch it really has.
    DDSURFACEDESC2 made;
    s->GetSurfaceDesc(&made);
    e3dPixelFormat format;
    ge_PixelFormatShifts(made.ddpfPixelFormat, &format);
    if (!engineImageConv)
        engineImageConv = e3dPixelConv_Build(format);
    e3dPixelConv_SetFastFormat(engineImageConv);
    void *pixels = ge_LockSurface(s, 0);
    void *loaded = nullptr;
    if (pixels) {
        loaded = e3dImageFile_Load(file, int32_t(made.dwWidth), int32_t(made.dwHeight), &format,
                                   pixels, made.lPitch);
        ge_UnlockSurface(s);
    }
    // The fast format is global to the converter, so it is set just for this load and cleared also
    // when the lock failed.
    e3dPixelConv_SetFastFormat(nullptr);
    // Reached with null both when the lock and when the loader failed; either way the new surface
    // is released.
    if (!loaded) {
        osi_ErrorLog("Cant Load Iamge %s", file);
        s->Release();
        return nullptr;
    }
    if (width)
        *width = int32_t(made.dwWidth);
    if (height)
        *height = int32_t(made.dwHeight);
    return s;
}

HRESULT ge_Image2D::Blit(int32_t keyed) {
    DirectDrawSurface *back = ge_DrawSurface(0);
    if (!back)
        return DDERR_GENERIC;
    if (!surface && Pending()) {
        // The path is taken out before the file is opened, so a file that cannot be read is tried
        // once and not again at each Blit.
        const std::string path = std::move(later);
        later.clear();
        os::MappedFile file{};
        if (os::MappedFile_Open(path.c_str(), &file)) {
            surface = BitmapSurface(
                [&](int32_t *w, int32_t *h, auto place, void *context) {
                    return e3dBmp_LoadPlacedBytes(file.data, file.size, w, h, place, context) !=
                           nullptr;
                },
                &width, &height);
            os::MappedFile_Close(&file);
        } else {
            osi_ErrorLog("Cannot open %s", path.c_str());
        }
    }
    if (!surface)
        return DDERR_GENERIC;
    uint32_t flags = DDBLT_WAIT;
    DDBLTFX fx;
    if (keyed) {
        flags |= DDBLT_KEYSRCOVERRIDE;
        fx.ddckSrcColorkey = ge_OverlayColorKey(surface->Format());
    }
    // Source and destination may differ in size, in which case the blit stretches.
    return back->Blt(&destination, surface, &source, flags, keyed ? &fx : nullptr);
}

void ge_Image2D::SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t which) {
    if (RECT *r = Rect(which))
        *r = {left, top, right, bottom};
}

// 0 is the destination and 1 the source; SetRect ignores other values because of the null.
RECT *ge_Image2D::Rect(int32_t which) {
    return which == 0 ? &destination : which == 1 ? &source : nullptr;
}

// Also cancels a deferred load. The pointer is cleared, so the destructor may follow an explicit
// call; size and rectangles stay.
void ge_Image2D::Release() {
    later.clear();
    if (surface) {
        surface->Release();
        surface = nullptr;
    }
}

// The caller owns the record. Without a name it stays GE_IMAGE_UNNAMED, and loading a bitmap then
// names it after the file.
ge_NamedRecord *ge_Image2D_NewRecord(const char *name) {
    auto *image = new ge_Image2D;
    if (name)
        ge_CopyName(image->name, name);
    return image;
}

int32_t ge_Image2D_LoadRecord(ge_NamedRecord *record, const char *file) {
    // A null record or one of another type gives null here, and the result is 0.
    auto *image = dynamic_cast<ge_Image2D *>(record);
    return image && image->LoadLater(file) ? 1 : 0;
}

void ge_Image2D_ReleaseRecord(ge_NamedRecord *record) {
    if (auto *image = dynamic_cast<ge_Image2D *>(record))
        image->Release();
}

void ge_Image2D_BlitRecord(ge_NamedRecord *record, int32_t colourKey) {
    if (auto *image = dynamic_cast<ge_Image2D *>(record))
        if (image->surface || image->Pending())
            image->Blit(colourKey);
}
