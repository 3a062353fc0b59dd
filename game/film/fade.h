#pragma once
// Screen fades: cross-fades between two pictures, fades in from black and out to black, drawn
// frame by frame onto the engine's first drawing surface and presented. Levels run from 0
// (black) to 31 (the picture). 16-bit surfaces go through 32 tables of 65,536 entries built
// once for the display's masks; 32-bit surfaces scale each channel by k/31, truncated.
// Cross-fades work on 640 x 480 pictures; pictures from files are stretched to that size.
// Surfaces of another size or format than a fade needs draw nothing (logged). Game thread;
// when the engine closes during a fade, the game thread unwinds with exit code 1.

#include "game/screen/image2d.h"
#include "platform/surface/surface.h"

#include <cstdint>

class DDFade {
public:
    // Builds the fade state the first time; later constructions do nothing.
    DDFade();
    ~DDFade() {}

    static constexpr int kWidth = 640, kHeight = 480;

    // From first to second (both kWidth x kHeight in the display's format), level 31 down by
    // step while not below 0, then second itself. rect (null: everything) is the part shown,
    // at the same place on the screen.
    void CrossFade(surface::DirectDrawSurface *first, surface::DirectDrawSurface *second,
                   float step, const surface::RECT *rect);
    // One blended frame into work: level 31 - level of second plus level of first, over
    // kWidth x kHeight pixels of three surfaces of that size and the display's format.
    static void CrossFadeFrame(surface::DirectDrawSurface *work, surface::DirectDrawSurface *first,
                               surface::DirectDrawSurface *second, int level);
    // Levels 1 up by step while at most 30, then the last level once more.
    void FadeIn(surface::DirectDrawSurface *s, float step, const surface::RECT *rect);
    // Levels 30 down by step while at least 1, then a black screen.
    void FadeOut(surface::DirectDrawSurface *s, float step, const surface::RECT *rect);
    // The same on bitmap files stretched to kWidth x kHeight; a file that does not load shows
    // nothing.
    void CrossFadeFiles(const char *first, const char *second, float step,
                        const surface::RECT *rect);
    void FadeInFile(const char *path, float step, const surface::RECT *rect);
    void FadeOutFile(const char *path, float step, const surface::RECT *rect);
    // Fades a copy of the second drawing surface out.
    void FadeOutScreen(float step, const surface::RECT *rect);

    // A new off-screen surface holding the bitmap file (width, height 0: its own size; else
    // stretched to them), or null.
    surface::DirectDrawSurface *LoadBitmapSurface(const char *path, int32_t width, int32_t height);
    // A new kWidth x kHeight system-memory surface with source stretched into it, or null.
    surface::DirectDrawSurface *CopySurface(surface::DirectDrawSurface *source);
    // A new off-screen surface of the display's format, or null.
    surface::DirectDrawSurface *CreateSurface(int32_t width, int32_t height, uint32_t caps);
    void FillSurface(surface::DirectDrawSurface *s, uint32_t colour);
    // The locked pixels and the row pitch in pixels, or null.
    void *LockSurface(surface::DirectDrawSurface *s, int32_t *pitch);
    void UnlockSurface(surface::DirectDrawSurface *s);
    // Stretches the bitmap's part at (x, y) (width, height 0: all of it) over the surface.
    surface::HRESULT CopyBitmap(surface::DirectDrawSurface *s, const ge_Bitmap *bitmap, int32_t x,
                                int32_t y, int32_t width, int32_t height);

    // Entry p of the 16-bit table of level k (0 to 31), for the display's masks.
    static uint16_t Table16(int k, uint16_t p);
    // A channel value at level k on 32-bit surfaces.
    static uint8_t Level8(int k, uint8_t v);

private:
    static void Init();
    static void ReadPixelFormat();
    static void BuildTables();
};
