#pragma once
// 2D pictures over the 3D view: overlay images in off-screen surfaces (from .bmp files or any
// image the base library reads), the snapshot of a drawn frame, the pixel-format and lock
// helpers of the surfaces the engine hands out, and the DirectDraw object new surfaces come
// from. Everything draws on the engine's back drawing surface after the frame was rendered and
// before it is presented. Game thread (the loading progress thread blits one image meanwhile).

#include "base/image/pixel_format.h"
#include "game/core/named_list.h"
#include "platform/surface/surface.h"

#include <cstdint>
#include <string>

// The DirectDraw object of the open display; null until the start-up sets it (then new
// surfaces can be made) and again after the shutdown released it.
extern surface::DirectDraw *ge_DirectDraw;
extern surface::DirectDrawSurface *ge_SnapshotSurface;

// Start-up: takes the DirectDraw object of the back drawing surface (its IDirectDraw4). 1 when
// there is one. Shutdown: releases the snapshot, the cursor surface and the object, in order.
int32_t ge_AcquireDirectDraw();
void ge_ReleaseDirectDraw();

// The engine's drawing surface: 0 the back, 1 the front; null without a display. The
// surfaces belong to the display; no reference is added (the engine's query adds one for
// every call, which nothing would give back).
surface::DirectDrawSurface *ge_DrawSurface(int32_t front);
// A host that draws without the engine's display (tests, tools) sets both; null restores the
// engine's surfaces.
void ge_SetDrawSurfaces(surface::DirectDrawSurface *back, surface::DirectDrawSurface *front);

// The colour range that keyed overlay and cursor blits leave out, for a source surface of the
// given format. The range is the one a 16-bit R5G6B5 display gives the key (low 0, high
// 0x8080: red 0 to 16 of 31, green 0 to 4 of 63, blue 0), and on other formats it covers the
// pixels whose R5G6B5 value lies in that range, so a picture keys the same at 16 and 32 bits.
surface::DDCOLORKEY ge_OverlayColorKey(const surface::DDPIXELFORMAT &format);

// DirectDraw pixel format to the base library's (the palette pointer is left alone).
void ge_PixelFormatShifts(const surface::DDPIXELFORMAT &in, e3dPixelFormat *out);
// The first pixel of the locked surface, or null (logged).
void *ge_LockSurface(surface::DirectDrawSurface *s, int32_t readOnly);
void ge_UnlockSurface(surface::DirectDrawSurface *s);
// Any output may be null. 1.
int32_t ge_DescribeSurface(surface::DirectDrawSurface *s, uint32_t *pixelFormat, int32_t *width,
                           int32_t *height, int32_t *pitch);

// Snapshot of the back surface in system memory (kept and reused), and its paste at (0, 0).
void ge_SnapshotScreen();
void ge_PasteScreenSnapshot();

// A new off-screen surface in the display's format holding a .bmp file, or null.
surface::DirectDrawSurface *ge_LoadBitmapSurface(const char *file, int32_t *width, int32_t *height);
// A bitmap held in memory as the .bmp reader gives it (four bytes a pixel, first row on top).
struct ge_Bitmap {
    void *pixels;
    int32_t width, height;
};
// Stretches the bitmap's rectangle (x, y, dx, dy; 0 = to its width and height) over the whole
// surface. DDERR_GENERIC for a null bitmap or surface.
surface::HRESULT ge_CopyBitmapToSurface(surface::DirectDrawSurface *s, const ge_Bitmap *bitmap,
                                        int32_t x, int32_t y, int32_t dx, int32_t dy);

// An overlay image: a picture drawn with a stretching blit from its source rectangle onto its
// destination rectangle of the back surface.
class ge_Image2D : public ge_NamedRecord {
public:
    ge_Image2D();
    ~ge_Image2D() override;

    // A .bmp name (".bmp" anywhere, any case) loads through the bitmap path and names an
    // unnamed image after the file (cut to 31 characters); other files load in the display's
    // size through the image library. The caller releases an earlier picture first.
    bool Load(const char *file);
    // As Load, but a bitmap file (not a pack's member) whose header reads well is decoded at
    // the first blit, from the path it was found at now; its size, name and source rectangle
    // are set now. Other files load now.
    bool LoadLater(const char *file);
    bool Pending() const { return !later.empty(); }
    // keyed: pixels in the overlay colour range are not drawn.
    surface::HRESULT Blit(int32_t keyed);
    // which 0 the destination, 1 the source; other values do nothing.
    void SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t which);
    surface::RECT *Rect(int32_t which);
    void Release();

    surface::DirectDrawSurface *surface = nullptr;
    surface::RECT destination;
    surface::RECT source = {0, 0, 0, 0};
    int32_t width = 0, height = 0;

private:
    std::string later; // the whole path of the bitmap the first blit decodes
};

constexpr const char *GE_IMAGE_UNNAMED = "._._Empty";

// The engine-image path of the load: a surface like the back surface (the display's size and
// format) holding the file scaled to it, or null (logged).
surface::DirectDrawSurface *ge_Image2D_LoadEngineImage(const char *file, int32_t *width,
                                                       int32_t *height);

// The overlay-image slots of the game services (ge_GameServices), for the services the game
// installs: a new image named name (null: unnamed), its load (a bitmap's pixels decoded at its
// first blit), release and blit. A record that is not an image is left alone.
ge_NamedRecord *ge_Image2D_NewRecord(const char *name);
int32_t ge_Image2D_LoadRecord(ge_NamedRecord *image, const char *file);
void ge_Image2D_ReleaseRecord(ge_NamedRecord *image);
void ge_Image2D_BlitRecord(ge_NamedRecord *image, int32_t colourKey);
