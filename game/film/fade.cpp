// Screen fades with level tables.

#include "game/film/fade.h"

#include "base/core/osi_log.h"
#include "game/state/game_thread_shared.h"
#include "game/wrappers/ge_display.h"
#include "platform/window/window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace surface;

namespace {

// All DDFade objects share this one state. Init fills it once, and the frame drawing in Blend only
// reads it. The masks start as 5-6-5 so that the tables can be built even when no 16-bit display
// is there to ask.
struct FadeStateT {
    bool ready = false;
    uint32_t masks[3] = {0xF800, 0x07E0, 0x001F}; // red, green, blue of the 16-bit tables
    int shifts[3] = {11, 5, 0};
    std::vector<uint16_t> tables; // 32 x 65,536
    uint8_t levels[32][256] = {};
};
FadeStateT fade;

// Gives the shift that brings a channel down to bit 0: 0x07E0 gives 5. A mask of 0 gives 0, since
// the loop would otherwise never meet a set bit.
int LowZeroBits(uint32_t mask) {
    int n = 0;
    while (mask && !(mask & 1u)) {
        mask >>= 1;
        ++n;
    }
    return n;
}

// Releases a surface of this file when it goes out of scope.
struct Held {
    // Holds one reference that this object owns, or null when the creation or loading failed.
    // Callers test it before use.
    DirectDrawSurface *s;
    explicit Held(DirectDrawSurface *s) : s(s) {}
    ~Held() {
        if (s)
            s->Release();
    }
    // A copy would release the same reference a second time.
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
};

// Blend has one path for 2-byte pixels and one for 4-byte pixels, so 24-bit and palette surfaces
// are refused before a fade starts.
bool Usable(const DDPIXELFORMAT &pf) {
    const int bytes = PixelFormat_Bytes(pf);
    return (pf.dwFlags & DDPF_RGB) && (bytes == 2 || bytes == 4);
}

// The engine closing during a fade ends the game as a fatal error on the game thread does.
bool EngineClosing() {
    if (ge_PollInput(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        return false;
    // The throw unwinds through the running fade, whose Held objects give back their surfaces on
    // the way. On another thread the function returns true instead, and the fade loop must then
    // return by itself.
    if (ge_OnGameThread()) {
        ge_ExitCode = 1;
        window::PostQuitMessage(1);
        throw ge_ThreadStop{false};
    }
    osi_WarningLog("fade: the engine closed");
    return true;
}

// dst := level ka of a plus level kb of b (b may be null), pixel by pixel; all three of one
// format and at least width x height.
void Blend(DirectDrawSurface *dst, DirectDrawSurface *a, int ka, DirectDrawSurface *b, int kb,
           int width, int height) {
    // The format of dst decides the path for all three surfaces, so a source of another depth
    // would be misread. Each failed lock below first undoes the locks already taken, and the frame
    // is then left undrawn.
    const int bytes = PixelFormat_Bytes(dst->Format());
    DDSURFACEDESC2 dd, da, db;
    if (Failed(dst->Lock(nullptr, &dd, DDLOCK_WAIT, nullptr)))
        return;
    if (Failed(a->Lock(nullptr, &da, DDLOCK_WAIT | DDLOCK_READONLY, nullptr))) {
        dst->Unlock(nullptr);
        return;
    }
    if (b && Failed(b->Lock(nullptr, &db, DDLOCK_WAIT | DDLOCK_READONLY, nullptr))) {
        a->Unlock(nullptr);
        dst->Unlock(nullptr);
        return;
    }
    // The table of level k starts at entry k * 65,536, so a raw pixel value is the index within
    // it. Both levels must lie within 0 to 31.
    const uint16_t *ta = &fade.tables[size_t(ka) << 16];
    const uint16_t *tb = &fade.tables[size_t(kb) << 16];
    const uint8_t *la = fade.levels[ka];
    const uint8_t *lb = fade.levels[kb];
    for (int y = 0; y < height; ++y) {
        uint8_t *out = static_cast<uint8_t *>(dd.lpSurface) + size_t(y) * size_t(dd.lPitch);
        const uint8_t *pa = static_cast<const uint8_t *>(da.lpSurface) +
                            size_t(y) * size_t(da.lPitch);
        const uint8_t *pb = b ? static_cast<const uint8_t *>(db.lpSurface) +
                                    size_t(y) * size_t(db.lPitch)
                              : nullptr;
        if (bytes == 2) {
            for (int x = 0; x < width; ++x) {
                uint16_t va, vb = 0;
                std::memcpy(&va, pa + 2 * x, 2);
                if (pb)
                    std::memcpy(&vb, pb + 2 * x, 2);
                // The packed values are added whole, so no channel may carry into its neighbour.
                // That holds while ka + kb is at most 31, because both parts are truncated: full
                // green 63 at levels 20 and 11 gives 40 + 22 = 62.
                const uint16_t v = uint16_t(ta[va] + (pb ? tb[vb] : 0));
                std::memcpy(out + 2 * x, &v, 2);
            }
        } else {
            // Here x counts bytes, not pixels. The three colour bytes are scaled alike, so their
            // order does not matter, and full 255 at levels 20 and 11 gives 164 + 90 = 254, which
            // still fits a byte.
            for (int x = 0; x < 4 * width; x += 4)
                for (int c = 0; c < 3; ++c)
                    out[x + c] = uint8_t(la[pa[x + c]] + (pb ? lb[pb[x + c]] : 0));
            // The fourth byte holds no colour; it is written as 0 rather than left with what the
            // work surface held before.
            for (int x = 3; x < 4 * width; x += 4)
                out[x] = 0;
        }
    }
    if (b)
        b->Unlock(nullptr);
    a->Unlock(nullptr);
    dst->Unlock(nullptr);
}

// One frame: src's rectangle onto the screen's (the given one, else all of it), presented.
void Show(DirectDrawSurface *src, const RECT &srcRect, const RECT *rect) {
    // The drawing surface is asked for again at each frame instead of being kept over a fade.
    // Without one the copy is left out, but the present still runs.
    if (DirectDrawSurface *screen = ge_DrawSurface(0))
        screen->Blt(rect, src, &srcRect, DDBLT_WAIT, nullptr);
    ge_Present();
}

// The next level; false when the step is too small to move it (the fade would never end).
bool Next(float *level, float by) {
    // Near 31 neighbouring floats are about 0.0000019 apart, so a step of 0.0000001 rounds back to
    // the same level. The false result then ends the caller's loop.
    const float next = *level + by;
    if (next == *level)
        return false;
    *level = next;
    return true;
}

// Steps are positive for both directions, and the fade itself sets the sign. NaN, infinity, zero
// and negative steps are refused here, before a surface is created.
bool StepOk(float step) {
    if (std::isfinite(step) && step > 0.0f)
        return true;
    osi_WarningLog("fade: a step of %g does not move", double(step));
    return false;
}

// The display's format, or null without a drawing surface.
const DDPIXELFORMAT *DisplayFormat() {
    // The result points at the drawing surface's own format record, so callers use it at once and
    // do not keep it.
    DirectDrawSurface *screen = ge_DrawSurface(0);
    return screen ? &screen->Format() : nullptr;
}

// A picture a fade can take: of the display's format and usable, at least w x h when given.
bool Fits(DirectDrawSurface *s, int w, int h, const char *what) {
    // The size test asks for exactly w x h, and w == 0 leaves it out for fades that take any size.
    // A null picture or a missing drawing surface also fails and is logged.
    const DDPIXELFORMAT *pf = DisplayFormat();
    if (s && pf && Usable(s->Format()) && PixelFormat_Equal(s->Format(), *pf) &&
        (w == 0 || (s->Width() == w && s->Height() == h)))
        return true;
    osi_WarningLog("fade: %s does not fit the fade (size or format), nothing drawn", what);
    return false;
}

// The rectangle within w x h, or all of it.
RECT SourceRect(const RECT *rect, int w, int h) {
    if (!rect)
        return RECT{0, 0, w, h};
    RECT r = *rect;
    // Left is clamped first and right is then held at or above it, so a rectangle outside the
    // picture turns empty, not inverted: left 700 and right 800 in a width of 640 become 640 and
    // 640.
    r.left = std::max(0, std::min(r.left, w));
    r.right = std::max(r.left, std::min(r.right, w));
    r.top = std::max(0, std::min(r.top, h));
    r.bottom = std::max(r.top, std::min(r.bottom, h));
    return r;
}

} // namespace

DDFade::DDFade() { Init(); }

void DDFade::Init() {
    // The masks are read a single time, so the tables keep the format found at the first call.
    if (fade.ready)
        return;
    // The order counts: the tables are computed from the masks and shifts read just before. The
    // ready flag comes last, so if the 4 MB allocation throws, the next call builds again.
    ReadPixelFormat();
    BuildTables();
    fade.ready = true;
}

void DDFade::ReadPixelFormat() {
    const DDPIXELFORMAT *pf = DisplayFormat();
    // 16-bit displays give their masks; others (and none) fade 16-bit pictures as 5-6-5.
    if (pf && PixelFormat_Bytes(*pf) == 2 && pf->dwRBitMask && pf->dwGBitMask && pf->dwBBitMask) {
        fade.masks[0] = pf->dwRBitMask;
        fade.masks[1] = pf->dwGBitMask;
        fade.masks[2] = pf->dwBBitMask;
    }
    // Computed for the default masks as well, where the shifts come out as 11, 5 and 0.
    for (int c = 0; c < 3; ++c)
        fade.shifts[c] = LowZeroBits(fade.masks[c]);
}

void DDFade::BuildTables() {
    double factor[32];
    for (int k = 0; k < 32; ++k)
        factor[k] = k * 0.03225806451612903;
    // Set to exactly 1 because the products below are truncated: a factor slightly under 1 would
    // darken the picture at level 31, which must return it unchanged.
    factor[31] = 1.0;
    fade.tables.assign(size_t(32) << 16, 0);
    const int rs = fade.shifts[0], gs = fade.shifts[1];
    for (int k = 0; k < 32; ++k) {
        uint16_t *t = &fade.tables[size_t(k) << 16];
        // The counter is wider than 16 bits so that it can reach 65,536 and end the loop.
        for (uint32_t p = 0; p < 65536; ++p) {
            // Each channel is scaled as a small number and truncated before it is shifted back, so
            // no fraction spills into the field below. Pure green 0x07E0 at level 16 is 63, scaled
            // to 32.5, kept as 32 and stored as 0x0400.
            const uint32_t g = uint32_t(double((p & fade.masks[1]) >> gs) * factor[k]) << gs;
            // Red takes all bits from its shift upwards and blue is not shifted at all, so the
            // layout must have red as the top field and blue starting at bit 0.
            const uint32_t r = uint32_t(double(p >> rs) * factor[k]) << rs;
            const uint32_t b = uint32_t(double(p & fade.masks[2]) * factor[k]);
            t[p] = uint16_t(g | r | b);
        }
        // The same truncation on a full byte: 200 at level 16 becomes 103.
        for (int v = 0; v < 256; ++v)
            fade.levels[k][v] = uint8_t(double(v) * factor[k]);
    }
}

// Being static, this can run before any DDFade exists, hence the Init call. A level outside 0 to
// 31 gives 0 instead of reading past the tables.
uint16_t DDFade::Table16(int k, uint16_t p) {
    Init();
    return k < 0 || k > 31 ? 0 : fade.tables[(size_t(k) << 16) + p];
}

uint8_t DDFade::Level8(int k, uint8_t v) {
    Init();
    return k < 0 || k > 31 ? 0 : fade.levels[k][v];
}

// The two levels always add up to 31, which is what keeps Blend's sums from overflowing. Sizes and
// formats are not checked here, so a direct caller must see to them; CrossFade does it through
// Fits.
void DDFade::CrossFadeFrame(DirectDrawSurface *work, DirectDrawSurface *first,
                            DirectDrawSurface *second, int level) {
    Init();
    if (work && first && second && level >= 0 && level <= 31)
        Blend(work, second, 31 - level, first, level, kWidth, kHeight);
}

void DDFade::CrossFade(DirectDrawSurface *first, DirectDrawSurface *second, float step,
                       const RECT *rect) {
    if (!StepOk(step) || !Fits(first, kWidth, kHeight, "the first picture") ||
        !Fits(second, kWidth, kHeight, "the second picture"))
        return;
    const RECT src = SourceRect(rect, kWidth, kHeight);
    Held work(CreateSurface(kWidth, kHeight, DDSCAPS_SYSTEMMEMORY));
    if (!work.s)
        return;
    // The level stays a float and loses its fraction only when drawn, so a step of 0.5 shows level
    // 30 twice. A step of 10 draws levels 31, 21, 11 and 1, and -9 ends the loop.
    float level = 31.0f;
    do {
        if (EngineClosing())
            return;
        CrossFadeFrame(work.s, first, second, int(level));
        Show(work.s, src, rect);
    } while (Next(&level, -step) && level >= 0.0f);
    // The steps need not land on level 0, as with the step of 10 above, so the second picture is
    // shown unblended to finish.
    Show(second, src, rect);
}

namespace {

// The frames of a fade in (by > 0, from level 1) or out (by < 0, from level 30) while the level
// stays within 1 to 30; then the last frame again (in) or a black screen (out).
void FadeLevels(DDFade &fade, DirectDrawSurface *s, float by, const RECT *rect) {
    // Size 0 accepts a picture of any size; the work surface below is then made to match it.
    if (!Fits(s, 0, 0, "the picture"))
        return;
    const int w = s->Width(), h = s->Height();
    const RECT src = SourceRect(rect, w, h);
    Held work(fade.CreateSurface(w, h, DDSCAPS_SYSTEMMEMORY));
    if (!work.s)
        return;
    // With a step of 7 a fade in draws levels 1, 8, 15, 22 and 29, and a fade out draws 30, 23,
    // 16, 9 and 2.
    float level = by > 0 ? 1.0f : 30.0f;
    do {
        if (EngineClosing())
            return;
        Blend(work.s, s, int(level), nullptr, 0, w, h);
        Show(work.s, src, rect);
    } while (Next(&level, by) && level >= 1.0f && level <= 30.0f);
    if (by > 0) {
        Show(work.s, src, rect); // the last level drawn, not the picture itself
        return;
    }
    // The whole drawing surface is blackened, even when rect limited the fade to a part of it.
    if (DirectDrawSurface *screen = ge_DrawSurface(0))
        fade.FillSurface(screen, 0);
    ge_Present();
}

} // namespace

void DDFade::FadeIn(DirectDrawSurface *s, float step, const RECT *rect) {
    if (StepOk(step))
        FadeLevels(*this, s, step, rect);
}

// The step is negated only after the check, so the sign of the value passed on reliably tells
// FadeLevels the direction.
void DDFade::FadeOut(DirectDrawSurface *s, float step, const RECT *rect) {
    if (StepOk(step))
        FadeLevels(*this, s, -step, rect);
}

void DDFade::CrossFadeFiles(const char *first, const char *second, float step, const RECT *rect) {
    Held a(LoadBitmapSurface(first, kWidth, kHeight));
    // The second file is not tried once the first has failed. Both surfaces are released on
    // return, after the last frame was shown.
    Held b(a.s ? LoadBitmapSurface(second, kWidth, kHeight) : nullptr);
    if (a.s && b.s)
        CrossFade(a.s, b.s, step, rect);
}

void DDFade::FadeInFile(const char *path, float step, const RECT *rect) {
    Held a(LoadBitmapSurface(path, kWidth, kHeight));
    if (a.s)
        FadeIn(a.s, step, rect);
}

void DDFade::FadeOutFile(const char *path, float step, const RECT *rect) {
    Held a(LoadBitmapSurface(path, kWidth, kHeight));
    if (a.s)
        FadeOut(a.s, step, rect);
}

void DDFade::FadeOutScreen(float step, const RECT *rect) {
    // Fading a copy keeps the source fixed while the frames are drawn. The copy is 640 x 480,
    // whatever the size of the surface it came from.
    Held copy(CopySurface(ge_DrawSurface(1)));
    if (copy.s)
        FadeOut(copy.s, step, rect);
}

DirectDrawSurface *DDFade::LoadBitmapSurface(const char *path, int32_t width, int32_t height) {
    int32_t w = 0, h = 0;
    DirectDrawSurface *own = ge_LoadBitmapSurface(path, &w, &h);
    if (!own) {
        osi_WarningLog("fade: the picture %s does not load", path ? path : "");
        return nullptr;
    }
    // When the size already matches, or none was asked for, the loaded surface itself is handed
    // over and the caller must release it.
    if (width <= 0 || height <= 0 || (w == width && h == height))
        return own;
    DirectDrawSurface *s = CreateSurface(width, height, 0);
    if (s)
        s->Blt(nullptr, own, nullptr, DDBLT_WAIT, nullptr);
    // The loaded surface goes in either case; when the stretched one could not be created, the
    // result is null.
    own->Release();
    return s;
}

DirectDrawSurface *DDFade::CopySurface(DirectDrawSurface *source) {
    if (!source)
        return nullptr;
    DirectDrawSurface *s = CreateSurface(kWidth, kHeight, DDSCAPS_SYSTEMMEMORY);
    if (s)
        s->Blt(nullptr, source, nullptr, DDBLT_WAIT, nullptr);
    return s;
}

DirectDrawSurface *DDFade::CreateSurface(int32_t width, int32_t height, uint32_t caps) {
    const DDPIXELFORMAT *pf = DisplayFormat();
    if (!ge_DirectDraw || !pf || width <= 0 || height <= 0)
        return nullptr;
    DDSURFACEDESC2 desc;
    // The flags name the fields that are filled in. Without the pixel format flag the display's
    // format set below would not count.
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = uint32_t(width);
    desc.dwHeight = uint32_t(height);
    desc.dwCaps = caps | DDSCAPS_OFFSCREENPLAIN;
    desc.ddpfPixelFormat = *pf;
    DirectDrawSurface *s = nullptr;
    return Failed(ge_DirectDraw->CreateSurface(&desc, &s, nullptr)) ? nullptr : s;
}

void DDFade::FillSurface(DirectDrawSurface *s, uint32_t colour) {
    if (!s)
        return;
    DDBLTFX fx;
    // The fill value is a raw pixel in the surface's own format and is not converted: 0xF800 is
    // red on 5-6-5 but not on a 32-bit surface.
    fx.dwFillColor = colour;
    s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

void *DDFade::LockSurface(DirectDrawSurface *s, int32_t *pitch) {
    DDSURFACEDESC2 desc;
    if (!s || Failed(s->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr)))
        return nullptr;
    const int bytes = PixelFormat_Bytes(desc.ddpfPixelFormat);
    // DirectDraw gives the pitch in bytes, so 1280 on a 16-bit surface becomes 640 pixels. After a
    // null result the pitch is untouched and no unlock is due; otherwise UnlockSurface must
    // follow.
    if (pitch)
        *pitch = bytes ? desc.lPitch / bytes : 0;
    return desc.lpSurface;
}

void DDFade::UnlockSurface(DirectDrawSurface *s) {
    if (s)
        s->Unlock(nullptr);
}

HRESULT DDFade::CopyBitmap(DirectDrawSurface *s, const ge_Bitmap *bitmap, int32_t x, int32_t y,
                           int32_t width, int32_t height) {
    if (!s || !bitmap)
        return DDERR_GENERIC;
    return ge_CopyBitmapToSurface(s, bitmap, x, y, width, height);
}
