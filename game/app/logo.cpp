// The logo screen and the small helpers.

#include "game/state/logo.h"

#include "base/core/osi_log.h"
#include "game/engine/ge_display.h"
#include "game/screen/overlay.h"
#include "game/screen/image2d.h"
#include "game/film/fade.h"
#include "game/state/scene.h"
#include "game/walk/walk_bsp.h"
#include "game/walk/walk_geometry.h"
#include "platform/surface/surface.h"

#include <cmath>
#include <cstring>

using namespace surface;

void ge_BlendSurfaces(DirectDrawSurface *dst, DirectDrawSurface *picture, DirectDrawSurface *screen,
                      int32_t level) {
    if (!dst || !picture || !screen || level < 0 || level > 31)
        return;
    const DDPIXELFORMAT &f = dst->Format();
    const int bytes = PixelFormat_Bytes(f);
    if ((bytes != 2 && bytes != 4) || !PixelFormat_Equal(f, picture->Format()) ||
        !PixelFormat_Equal(f, screen->Format()) || picture->Width() != dst->Width() ||
        screen->Width() != dst->Width() || picture->Height() != dst->Height() ||
        screen->Height() != dst->Height())
        return;
    auto *d = static_cast<uint8_t *>(ge_LockSurface(dst, 0));
    auto *p = static_cast<const uint8_t *>(ge_LockSurface(picture, 1));
    auto *s = static_cast<const uint8_t *>(ge_LockSurface(screen, 1));
    const uint32_t masks[3] = {f.dwRBitMask, f.dwGBitMask, f.dwBBitMask};
    if (d && p && s)
        for (int y = 0; y < dst->Height(); ++y)
            for (int x = 0; x < dst->Width(); ++x) {
                uint32_t a = 0, b = 0, out = 0;
                std::memcpy(&a, p + size_t(y) * picture->Pitch() + size_t(x) * bytes, size_t(bytes));
                std::memcpy(&b, s + size_t(y) * screen->Pitch() + size_t(x) * bytes, size_t(bytes));
                for (uint32_t m : masks)
                    out |= uint32_t((uint64_t(a & m) * uint32_t(level) +
                                     uint64_t(b & m) * uint32_t(31 - level)) / 31) & m;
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
    DirectDrawSurface *screen = picture ? fade.CopySurface(back) : nullptr;
    if (screen) {
        fade.CrossFade(picture, screen, 4.0f, nullptr);
        ge_DrawOverlayAndPresent();
    } else if (back) {
        osi_WarningLog("The logo picture logo_kvre.bmp cannot be shown");
    }
    for (DirectDrawSurface *s : {screen, picture, bitmap})
        if (s)
            s->Release();
    // The scene's own rate, not a fixed 70: a scene with another Fps: keeps its speed.
    ge_SetFrameRate(ge_SceneFps > 0.0f && std::isfinite(ge_SceneFps) ? ge_SceneFps : 70.0f);
}

void ge_ClipSegmentToWalkArea(const ge_WalkScene &area, ge_Line2d *segment) {
    if (!segment)
        return;
    segment->MakeNormal();
    double best = 2.0;
    auto walls = [&](const ge_WalkPolygon &poly) {
        for (size_t i = 0; i < poly.size(); ++i) {
            const ge_Line2d edge(poly[i], poly[(i + 1) % poly.size()]);
            if (edge.ClassifySegment(*segment, GE_WALK_EPS) != GE_SEGMENT_SPANNING)
                continue;
            bool nonParallel = false, edgeNonParallel = false;
            const double t = segment->Intersect(edge, &nonParallel, nullptr, GE_WALK_EPS);
            // The crossing must lie on the wall itself, not on its line beyond the wall's ends.
            const double u = edge.Intersect(*segment, &edgeNonParallel, nullptr, GE_WALK_EPS);
            if (!nonParallel || u < 0.0 || u > 1.0)
                continue;
            if (!edge.IsFront(segment->a, GE_WALK_EPS) && t > 0.0 && t < 1.0 && t < best)
                best = t;
        }
    };
    walls(area.outline);
    for (const ge_WalkPolygon &o : area.obstacles)
        walls(o);
    if (best >= 0.0 && best <= 1.0) {
        segment->b = segment->PointAt(best);
        segment->MakeNormal();
    }
}

void ge_ScreenRay(e3dVector *out, int32_t width, int32_t height, int32_t x, int32_t y,
                  ge_RayCamera camera) {
    if (!out)
        return;
    *out = {0.0f, 0.0f, 0.0f};
    if (width <= 0 || height <= 0)
        return;
    const double k = 2.0 * std::tan(double(camera.fov) * M_PI / 360.0);
    e3dVector d, a, b;
    camera.target.Sub(d, camera.source);
    d.Normalize(d);
    e3dVector axis = {d.z, 0.0f, -d.x};
    axis.Normalize(a);
    d.Cross(b, a);
    b.Normalize(b);
    const double px = (double(x) - width / 2.0) / width * k;
    const double aspect = camera.aspect != 0.0f ? double(camera.aspect)
                                                : double(height) * 640.0 / (double(width) * 480.0);
    const double py = ((double(height) - 1.0 - y) - height / 2.0) / (width * aspect) * k;
    e3dVector r = {float(d.x + px * a.x + py * b.x), float(d.y + px * a.y + py * b.y),
                   float(d.z + px * a.z + py * b.z)};
    r.Normalize(*out);
}

int32_t ge_AlwaysTrue() { return 1; }

char *ge_StrAppend(char *destination, size_t size, const char *source) {
    if (!destination || size == 0 || !source)
        return destination;
    const size_t used = strnlen(destination, size);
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
