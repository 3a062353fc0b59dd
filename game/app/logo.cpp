// The logo screen and the small helpers.

#include "game/app/logo.h"

#include "base/core/osi_log.h"
#include "game/core/units.h"
#include "game/film/fade.h"
#include "game/screen/image2d.h"
#include "game/screen/overlay.h"
#include "game/wrappers/ge_display.h"
#include "platform/surface/surface.h"

#include <cmath>
#include <cstring>

using namespace surface;

// Leaves dst untouched when a surface is null, the level is outside 0 to 31, or the surfaces
// differ in size or format. Level 31 gives the picture alone, 0 the screen alone.
void ge_BlendSurfaces(DirectDrawSurface *dst, DirectDrawSurface *picture, DirectDrawSurface *screen,
                      int32_t level) {
    if (!dst || !picture || !screen || level < 0 || level > 31)
        return;
    const DDPIXELFORMAT &f = dst->Format();
    const int bytes = PixelFormat_Bytes(f);
    // One format and one size for all three let dst's masks, pixel size and x, y range serve the
    // two sources as well.
    if ((bytes != 2 && bytes != 4) || !PixelFormat_Equal(f, picture->Format()) ||
        !PixelFormat_Equal(f, screen->Format()) || picture->Width() != dst->Width() ||
        screen->Width() != dst->Width() || picture->Height() != dst->Height() ||
        screen->Height() != dst->Height())
        return;
    auto *d = static_cast<uint8_t *>(ge_LockSurface(dst, 0));
    auto *p = static_cast<const uint8_t *>(ge_LockSurface(picture, 1));
    auto *s = static_cast<const uint8_t *>(ge_LockSurface(screen, 1));
    const uint32_t masks[3] = {f.dwRBitMask, f.dwGBitMask, f.dwBBitMask};
    // Blends only when all three locks succeeded; the unlocks below test each pointer, so a
    // partial failure still releases what was locked.
    if (d && p && s)
        for (int y = 0; y < dst->Height(); ++y)
            for (int x = 0; x < dst->Width(); ++x) {
                uint32_t a = 0, b = 0, out = 0;
                // Rows are found by each surface's own pitch, which may be larger than width times
                // bytes.
                std::memcpy(&a, p + size_t(y) * picture->Pitch() + size_t(x) * bytes,
                            size_t(bytes));
                std::memcpy(&b, s + size_t(y) * screen->Pitch() + size_t(x) * bytes, size_t(bytes));
                // Channels are blended in place, without shifting down. With mask 0xF800, picture
                // 0xF800, screen 0 and level 16, 63488 x 16 / 31 is 0x8000. The 64-bit products
                // keep a mask in the top bits from overflowing, and the final mask drops
                // remainders that fall into lower channels. Bits outside the three masks become 0.
                for (uint32_t m : masks)
                    out |= uint32_t((uint64_t(a & m) * uint32_t(level) +
                                     uint64_t(b & m) * uint32_t(31 - level)) /
                                    31) &
                           m;
                std::memcpy(d + size_t(y) * dst->Pitch() + size_t(x) * bytes, &out, size_t(bytes));
            }
    if (s)
        ge_UnlockSurface(screen);
    if (p)
        ge_UnlockSurface(picture);
    if (d)
        ge_UnlockSurface(dst);
}

void ge_ShowLogo() {
    ge_SetFrameRate(0.0f);
    DirectDrawSurface *back = ge_DrawSurface(0);
    DDFade fade;
    // Both pictures stretched to the fade's size, so a small bitmap is never read past its end.
    DirectDrawSurface *bitmap = back ? fade.LoadBitmapSurface("logo_kvre.bmp", 0, 0) : nullptr;
    DirectDrawSurface *picture = bitmap ? fade.CopySurface(bitmap) : nullptr;
    // Each step needs the one before it, so a non-null screen means that all the surfaces exist.
    DirectDrawSurface *screen = picture ? fade.CopySurface(back) : nullptr;
    if (screen) {
        fade.CrossFade(picture, screen, 4.0f, nullptr);
        ge_DrawOverlayAndPresent();
    } else if (back) {
        osi_WarningLog("The logo picture logo_kvre.bmp cannot be shown");
    }
    // The draw surface back is not released here, only the three surfaces made for the fade.
    for (DirectDrawSurface *s : {screen, picture, bitmap})
        if (s)
            s->Release();
    // The scene's own rate, not a fixed 70: a scene with another Fps: keeps its speed.
    ge_SetFrameRate(ge_SceneFps > 0.0f && std::isfinite(ge_SceneFps) ? ge_SceneFps : 70.0f);
}

int32_t ge_AlwaysTrue() { return 1; }

// With size 8, "abcde" plus "xyz" gives "abcdexy": 5 used, room for 2, then the terminator. The
// two buffers must not overlap, because of the memcpy.
char *ge_StrAppend(char *destination, size_t size, const char *source) {
    if (!destination || size == 0 || !source)
        return destination;
    const size_t used = strnlen(destination, size);
    // No terminator within size bytes: the last byte is given up for one and nothing is appended.
    if (used >= size) {
        destination[size - 1] = 0;
        return destination;
    }
    const size_t room = size - used - 1;
    const size_t n = strnlen(source, room);
    std::memcpy(destination + used, source, n);
    destination[used + n] = 0;
    return destination;
}
