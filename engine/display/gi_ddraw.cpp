// The DirectDraw display: a window with an off-screen surface blitted to its client area, or
// the full screen with a flip chain, straight on DirectDraw. One set of DirectDraw objects
// serves the library; 32 display records are kept for its life.

#include "base/core/osi_log.h"
#include "engine/display/gi.h"
#include "platform/display/display.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Holds the one set of DirectDraw objects that the displays in gRecords share. InitDDraw fills dd,
// window and presenter; CreateScreen or OpenWindowDD then makes the surfaces, and InitWin copies
// their addresses into a display record. In a window, back is the off-screen surface; in full
// screen it is the attached back buffer, or null when there is only a primary. lockSurface is a
// borrowed pointer to back or primary, so it is cleared and not released. fullScreenDone is set
// once CreateScreen has succeeded and makes InitDDraw return early for full-screen calls until
// gi_ReleaseDirectDraw resets it.
struct DDrawState {
    surface::DirectDraw *dd = nullptr;
    surface::DirectDrawSurface *primary = nullptr;
    surface::DirectDrawSurface *back = nullptr;
    surface::DirectDrawSurface *lockSurface = nullptr;
    surface::DirectDrawPalette *palette = nullptr;
    surface::DirectDrawClipper *clipper = nullptr;
    window::HWND window = nullptr;
    bool fullScreenDone = false;
    display::Presenter *presenter = nullptr; // shows the frames in the window
};
DDrawState dd;

// Takes the pointer by reference and nulls it, so a second release does nothing and a later null
// test tells whether the object exists.
template <class T> void ReleaseIf(T *&p) {
    if (p)
        p->Release();
    p = nullptr;
}

// Float RGBA entries (the engine's table, or an indexed display format's palette) as
// DirectDraw palette entries, channels x 255.
void ToEntries(const float *rgba, int count, surface::PALETTEENTRY *out) {
    // Values outside 0 to 1 are clamped before the conversion, since an int above 255 would wrap
    // in eight bits. The fraction is cut off, not rounded: 0.5 gives 127.5 and so 127.
    auto byte = [](float v) {
        return std::uint8_t(v <= 0.0f ? 0 : v >= 1.0f ? 255 : int(v * 255.0f));
    };
    // Four floats make one entry, so entry 2 reads rgba[8], rgba[9] and rgba[10]. The fourth
    // float, alpha, is dropped and the flags byte is 0.
    for (int i = 0; i < count; ++i)
        out[i] = {byte(rgba[4 * i]), byte(rgba[4 * i + 1]), byte(rgba[4 * i + 2]), 0};
}

// A null surface counts as not palettised. Only the 8-bit indexed flag is tested, so other formats
// need no palette here.
bool Palettised(const surface::DirectDrawSurface *s) {
    return s && (s->Format().dwFlags & surface::DDPF_PALETTEINDEXED8) != 0;
}

// Makes the library's palette from the engine's table and sets it on the primary and, when
// there is one, the back buffer.
bool CreatePalette() {
    osi_DebugLog("gi: Create Palette");
    ReleaseIf(dd.palette);
    surface::PALETTEENTRY entries[256];
    ToEntries(gi_PaletteTable(), 256, entries);
    if (surface::Failed(dd.dd->CreatePalette(0, entries, &dd.palette, nullptr)))
        return false;
    if (surface::Failed(dd.primary->SetPalette(dd.palette)))
        return false;
    return !dd.back || !surface::Failed(dd.back->SetPalette(dd.palette));
}

class giWindow_DDraw final : public giWindow {
public:
    // The offset is in bytes from the start of the screen to the window's first pixel. With a
    // pitch of 1600 and 2 bytes per pixel, x = 10 and y = 3 give 3 * 1600 + 10 * 2 = 4820. A
    // full-screen display starts at the screen's corner, so its offset stays 0.
    void Move(std::int32_t x, std::int32_t y) override {
        windowOffset = windowed ? y * pitch + x * format.bytesPerPixel : 0;
    }

    std::int32_t Update() override {
        // After Close, or once the shared objects have been released, there is nothing to show and
        // the call returns 0.
        if (!dd.dd || !open)
            return 0;
        // Runs on the first Update of an indexed display, when InitWin has left paletteUploaded at
        // 0. Clear paletteUploaded again after changing format.palette, or the new colours stay
        // out of the DirectDraw palette.
        if (format.IsIndexed() && !paletteUploaded && format.palette) {
            surface::PALETTEENTRY entries[256];
            // The count is capped at 256, the size of the local entries array.
            const int count = format.PaletteEntries() < 256 ? format.PaletteEntries() : 256;
            ToEntries(format.palette, count, entries);
            if (!dd.palette ||
                surface::Failed(dd.palette->SetEntries(0, 0, std::uint32_t(count), entries)))
                osi_ErrorLog("Update: Error Setting Palette Entries");
            // Set even when SetEntries failed, so the error is logged once and not on each frame.
            paletteUploaded = 1;
        }
        if (windowed) {
            // The primary surface covers the whole screen, so the blit's target must be in screen
            // coordinates. The client origin is read again on each call and the picture follows a
            // window that has been moved.
            window::POINT origin{0, 0};
            window::ClientToScreen(window, &origin);
            surface::RECT to{origin.x, origin.y, origin.x + width, origin.y + height};
            surface::HRESULT r =
                dd.primary->Blt(&to, dd.lockSurface, nullptr, surface::DDBLT_WAIT, nullptr);
            if (r == surface::DDERR_WASSTILLDRAWING)
                osi_ErrorLog("Update: Error Blitting OffScreen Surface");
            // A lost surface ends this Update before the presenter gets a frame. The result is
            // then that of Restore: 1 when the surfaces came back, 0 when not.
            if (r == surface::DDERR_SURFACELOST)
                return Restore();
            // The window shows its client area, which the off-screen surface holds.
            if (dd.presenter)
                dd.presenter->Submit(dd.lockSurface, dd.palette);
            return 1;
        }
        // With no back buffer the drawing went straight to the primary, so there is nothing to
        // flip and the call goes on as if the flip had worked.
        surface::HRESULT r = dd.back ? dd.primary->Flip(nullptr, surface::DDFLIP_WAIT)
                                     : surface::DD_OK;
        if (r == surface::DDERR_SURFACELOST)
            return Restore();
        if (dd.presenter)
            dd.presenter->Submit(dd.primary, dd.palette);
        return 1;
    }

    // Returns the info record that InitWin filled, not a DirectDraw object. Its pointers are
    // nulled by gi_ReleaseDirectDraw, while the record's own address stays the same.
    void *GetDevice() override { return &info; }

    void *Lock(std::int32_t which) override {
        // The value of which picks both surface and access: 0 writes to the drawing surface, 1
        // reads it, and 2 or more reads the primary. The drawing surface is the back buffer or
        // off-screen surface, or the primary itself when full screen has no back buffer.
        surface::DirectDrawSurface *s = which > 1 ? dd.primary : dd.lockSurface;
        if (!s)
            return nullptr;
        surface::DDSURFACEDESC2 desc;
        std::uint32_t access = which ? surface::DDLOCK_READONLY : surface::DDLOCK_WRITEONLY;
        surface::HRESULT r;
        // A lost surface has to be restored before it can be locked, so the lock is tried again
        // after each successful Restore. A failed Restore ends the loop with null.
        while ((r = s->Lock(nullptr, &desc, surface::DDLOCK_WAIT | access, nullptr)) ==
               surface::DDERR_SURFACELOST)
            if (!Restore()) {
                osi_ErrorLog("Lock: Error Restoring Surfaces");
                return nullptr;
            }
        if (surface::Failed(r)) {
            osi_ErrorLog("Lock: Error Locking Surface");
            return nullptr;
        }
        // Kept so that Unlock knows which surface to release, since it could be the primary or the
        // drawing surface. It is set only after the lock has succeeded.
        lockedSurface = s;
        return desc.lpSurface;
    }

    std::int32_t Unlock() override { return gi_UnlockSurface(this); }

    e3dWord GetAttribute(std::int32_t what) override {
        switch (what) {
        case GI_ATTR_INFO:
            return e3dWord_FromPtr(&info);
        case GI_ATTR_FRONT:
            // The front and back pointers come from the info record as it stood when the display
            // was opened, or null after a release; dd is not consulted.
            return e3dWord_FromPtr(info.front);
        case GI_ATTR_BACK:
            return e3dWord_FromPtr(info.back);
        case GI_ATTR_WINDOW:
            return e3dWord_FromPtr(window);
        default:
            return 0;
        }
    }

    void Close() override {
        // The lock is given up first, while the surface still exists: gi_ReleaseDirectDraw below
        // releases the surfaces. It releases the set shared by all records, so another display's
        // Update also returns 0 afterwards.
        Unlock();
        osi_DebugLog("gi: Close Window");
        gi_ReleaseDirectDraw();
        osi_DebugLog("gi: Window Message CLOSE");
        // The message is posted, not sent, so the window handles it later from its message queue,
        // when the DirectDraw objects are already gone.
        window::PostMessage(window, window::WM_CLOSE, 0, 0);
        open = 0;
    }

private:
    // The primary is restored first and the back surface only if that worked. A missing surface
    // counts as restored. DirectDraw gives back the memory but not the picture, so the next frame
    // has to be drawn in full.
    std::int32_t Restore() {
        bool ok = (!dd.primary || !surface::Failed(dd.primary->Restore())) &&
                  (!dd.back || !surface::Failed(dd.back->Restore()));
        if (!ok)
            osi_ErrorLog("Update: Error Restoring Surfaces");
        return ok ? 1 : 0;
    }
};

constexpr int kRecords = 32;
// Fixed storage, so the address of a display stays valid after Close and is never passed to
// delete.
giWindow_DDraw gRecords[kRecords];
// Records handed out; a record comes back only through gi_FreeDisplay, since closed displays
// may still be read by whoever opened them.
bool gRecordUsed[kRecords];

std::int32_t InitDDraw(bool windowedMode, std::int32_t x, std::int32_t y, std::int32_t w,
                       std::int32_t h, window::HWND *outWindow) {
    osi_DebugLog("gi: _InitDDraw_ (%d,%d) %dx%dx hwn: %d/%x", x, y, w, h, windowedMode ? 1 : 0,
                 unsigned(reinterpret_cast<std::uintptr_t>(dd.window)));
    // Set before anything is created, so the hook is in place for whatever part of the setup
    // succeeds.
    giReleaseHook = gi_ReleaseDirectDraw;
    // The screen is already set up, so window, DirectDraw object and cooperative level are kept.
    // outWindow is not written on this path; the full-screen callers pass null.
    if (!windowedMode && dd.fullScreenDone)
        return 1;
    window::HWND hwnd = giPredefinedWindow;
    // A window that closed since the last open is made again.
    if (dd.window && !window::IsWindow(dd.window)) {
        dd.window = nullptr;
        // The presenter was built for the window that has gone, so it goes too and a new one is
        // made below for the new window.
        delete dd.presenter;
        dd.presenter = nullptr;
    }
    // A window is made only when the caller supplied none and none is left from an earlier open.
    if (!hwnd && !dd.window) {
        window::WNDCLASS cls{window::CS_HREDRAW | window::CS_VREDRAW, gi_WindowProc, "GApp"};
        window::RegisterClass(&cls);
        std::int32_t sw = window::GetSystemMetrics(window::SM_CXSCREEN);
        std::int32_t sh = window::GetSystemMetrics(window::SM_CYSCREEN);
        if (windowedMode) {
            // A windowed size is cut to the screen: 1600 wide on a 1280 screen becomes 1280. The
            // full-screen window ignores w and h and takes the current screen size.
            if (w > sw)
                w = sw;
            if (h > sh)
                h = sh;
            // A negative x or y asks the system to place the window.
            hwnd = window::CreateWindowEx(
                0, "GApp", "3D Application", window::WS_POPUP | window::WS_CAPTION,
                x < 0 ? window::CW_USEDEFAULT : x, y < 0 ? window::CW_USEDEFAULT : y, w, h);
        } else {
            hwnd = window::CreateWindowEx(window::WS_EX_TOPMOST, "GApp", "3D Application",
                                          window::WS_POPUP, 0, 0, sw, sh);
        }
        if (!hwnd)
            return 0;
        osi_DebugLog("gi: Window Created ... Let's Show");
        window::ShowWindow(hwnd, window::SW_SHOWNORMAL);
        window::UpdateWindow(hwnd);
    }
    // hwnd is null here when an existing window is reused; dd.window must then keep its value.
    if (hwnd)
        dd.window = hwnd;
    if (outWindow)
        *outWindow = dd.window;
    if (!dd.presenter && dd.window) {
        dd.presenter = new display::Presenter(dd.window);
        const char *dir = std::getenv("VESKAR_DUMP_DIR");
        const char *frames = std::getenv("VESKAR_DUMP_FRAMES");
        // Frames are dumped only when the directory variable is set and not empty. Without a frame
        // list, "all" is passed.
        if (dir && *dir)
            dd.presenter->SetFrameDump(dir, frames ? frames : "all");
    }
    // GetVideoModes and the open that follows both come through here, so the second call finds the
    // object and keeps it. The cooperative level is set only when the object is new.
    if (dd.dd)
        return 1;
    if (surface::Failed(surface::DirectDrawCreate(nullptr, &dd.dd, nullptr)))
        return 0;
    osi_DebugLog("gi: Setting CooperativeLevel");
    std::uint32_t level = windowedMode ? surface::DDSCL_NORMAL
                                       : surface::DDSCL_EXCLUSIVE | surface::DDSCL_FULLSCREEN;
    // The window must exist by now: DirectDraw ties the cooperative level to a window, and
    // exclusive full-screen mode needs a top-level one.
    if (surface::Failed(dd.dd->SetCooperativeLevel(reinterpret_cast<uintptr_t>(dd.window), level)))
        return 0;
    osi_DebugLog("gi: CooperativeLevel Ok");
    return 1;
}

std::int32_t GetSurfaceDesc(surface::DirectDrawSurface *s, e3dPixelFormat *format, std::int32_t *w,
                            std::int32_t *h, std::int32_t *pitch) {
    return gi_DescribeSurface("gi", s, format, w, h, pitch);
}

// Sets the display mode, builds the flip chain and then describes the drawing surface into
// display. The order matters: the mode can be changed only after InitDDraw has set the cooperative
// level, and the primary takes its format from the mode in force when it is created.
std::int32_t CreateScreen(const giVideoMode *mode, giWindow *display) {
    if (!InitDDraw(false, 0, 0, mode->width, mode->height, nullptr))
        return 0;
    window::ShowCursor(false);
    osi_DebugLog("gi: CreateScreen On %dx%dx%d", mode->width, mode->height,
                 mode->format.bitsPerPixel);
    if (surface::Failed(dd.dd->SetDisplayMode(std::uint32_t(mode->width),
                                              std::uint32_t(mode->height),
                                              mode->format.bitsPerPixel, 0, 0)))
        return 0;
    // Surfaces of an earlier open are dropped before the new primary is asked for, the back buffer
    // ahead of the primary it is attached to.
    ReleaseIf(dd.back);
    ReleaseIf(dd.primary);
    surface::DDSURFACEDESC2 desc;
    desc.dwFlags = surface::DDSD_CAPS;
    desc.dwCaps = surface::DDSCAPS_PRIMARYSURFACE;
    // With giBackSurfaces at 3, the attempts are three back buffers in video memory, then one,
    // then one outside video memory. With 1, the middle attempt is left out, as it would repeat
    // the first.
    if (giBackSurfaces > 0) {
        desc.dwFlags |= surface::DDSD_BACKBUFFERCOUNT;
        desc.dwCaps |= surface::DDSCAPS_FLIP | surface::DDSCAPS_COMPLEX |
                       surface::DDSCAPS_VIDEOMEMORY;
        desc.dwBackBufferCount = std::uint32_t(giBackSurfaces);
        osi_DebugLog("gi: Create %d BackSurfaces!", giBackSurfaces);
        bool made = !surface::Failed(dd.dd->CreateSurface(&desc, &dd.primary, nullptr));
        // Refused: one back buffer, then the chain outside video memory.
        if (!made && giBackSurfaces > 1) {
            desc.dwBackBufferCount = 1;
            made = !surface::Failed(dd.dd->CreateSurface(&desc, &dd.primary, nullptr));
        }
        if (!made) {
            desc.dwCaps &= ~std::uint32_t(surface::DDSCAPS_VIDEOMEMORY);
            made = !surface::Failed(dd.dd->CreateSurface(&desc, &dd.primary, nullptr));
        }
        if (!made)
            return 0;
        osi_DebugLog("gi: Attach BackSurfaces to Primary!");
        std::uint32_t caps = surface::DDSCAPS_BACKBUFFER;
        if (surface::Failed(dd.primary->GetAttachedSurface(&caps, &dd.back)))
            return 0;
        // Flip exchanges the memory behind the surfaces, not the surface objects, so this pointer
        // goes on naming the surface to draw into after each frame.
        dd.lockSurface = dd.back;
    } else {
        osi_DebugLog("gi: Create Only primary Surface!");
        if (surface::Failed(dd.dd->CreateSurface(&desc, &dd.primary, nullptr)))
            return 0;
        dd.lockSurface = dd.primary;
    }
    // Must follow the choice of back buffer above, because CreatePalette sets the palette on
    // dd.back too.
    if (Palettised(dd.primary) && !CreatePalette())
        return 0;
    // Set only after each step that can return 0, so a failed attempt does not make the next
    // InitDDraw skip its setup.
    dd.fullScreenDone = true;
    GetSurfaceDesc(dd.lockSurface, &display->format, &display->width, &display->height,
                   &display->pitch);
    osi_DebugLog("gi: Create Screen Ok.");
    return 1;
}

// Builds the windowed set: a primary for the whole screen, a clipper tied to the window, and an
// off-screen surface of w by h that the caller draws into. Update copies that surface to the
// client area. display receives the surface's real format, size and pitch.
std::int32_t OpenWindowDD(giWindow *display, std::int32_t x, std::int32_t y, std::int32_t w,
                          std::int32_t h, window::HWND *outWindow) {
    if (!InitDDraw(true, x, y, w, h, outWindow))
        return 0;
    osi_DebugLog("gi: OpenWindow On %d x %d", w, h);
    ReleaseIf(dd.back);
    ReleaseIf(dd.primary);
    ReleaseIf(dd.clipper);
    surface::DDSURFACEDESC2 desc;
    desc.dwFlags = surface::DDSD_CAPS;
    desc.dwCaps = surface::DDSCAPS_PRIMARYSURFACE;
    if (surface::Failed(dd.dd->CreateSurface(&desc, &dd.primary, nullptr)))
        return 0;
    if (surface::Failed(dd.dd->CreateClipper(0, &dd.clipper, nullptr))) {
        osi_ErrorLog("gi:SetWindow: Error Creating Clipper");
        return 0;
    }
    // The clipper follows the window's visible region. Without it a blit to the primary would draw
    // over other windows that cover this one.
    if (surface::Failed(dd.clipper->SetHWnd(0, reinterpret_cast<uintptr_t>(dd.window)))) {
        osi_ErrorLog("gi:SetWindow: Error Setting Window Handler to Clipper");
        return 0;
    }
    if (surface::Failed(dd.primary->SetClipper(dd.clipper))) {
        osi_ErrorLog("gi:SetWindow: Error Setting Clipper to Primary Surface");
        return 0;
    }
    // The description is reset so that no field of the primary's request carries over into the
    // off-screen request.
    desc = surface::DDSURFACEDESC2();
    desc.dwFlags = surface::DDSD_CAPS | surface::DDSD_WIDTH | surface::DDSD_HEIGHT;
    desc.dwWidth = std::uint32_t(w);
    desc.dwHeight = std::uint32_t(h);
    // Video memory is tried first and system memory is the fallback. No pixel format is given, so
    // DirectDraw uses that of the primary, and the Palettised test on the primary below holds for
    // both.
    desc.dwCaps = surface::DDSCAPS_OFFSCREENPLAIN | surface::DDSCAPS_VIDEOMEMORY;
    if (surface::Failed(dd.dd->CreateSurface(&desc, &dd.back, nullptr))) {
        desc.dwCaps = surface::DDSCAPS_OFFSCREENPLAIN | surface::DDSCAPS_SYSTEMMEMORY;
        if (surface::Failed(dd.dd->CreateSurface(&desc, &dd.back, nullptr))) {
            osi_ErrorLog("gi:SetWindow: Error Creating Off-Screen Surface");
            return 0;
        }
    }
    dd.lockSurface = dd.back;
    if (Palettised(dd.primary)) {
        // The palette goes on the primary only: the window's picture is shown through it.
        surface::DirectDrawSurface *back = dd.back;
        // dd.back is hidden for the length of the call, so CreatePalette sets only the primary. It
        // is put back before the result is tested, so a failure does not lose the surface.
        dd.back = nullptr;
        const bool ok = CreatePalette();
        dd.back = back;
        if (!ok)
            return 0;
    }
    if (!GetSurfaceDesc(dd.lockSurface, &display->format, &display->width, &display->height,
                        &display->pitch)) {
        osi_ErrorLog("gi:Error Getting OFFScreen Surface info");
        return 0;
    }
    osi_DebugLog("gi: Open Window Ok. %dx%d %d", display->width, display->height, display->pitch);
    return 1;
}

// Turns a scratch description into a lasting record. A null hwnd means full screen. Returns null
// when all 32 records are in use; closing a display does not free its slot, only
// gi_FreeDDrawRecord does.
giWindow *InitWin(const giWindow &scratch, window::HWND hwnd, std::int32_t modeIndex) {
    int slot = 0;
    while (slot < kRecords && gRecordUsed[slot])
        ++slot;
    if (slot == kRecords)
        return nullptr;
    gRecordUsed[slot] = true;
    giWindow_DDraw *d = &gRecords[slot];
    d->open = 1;
    d->paletteUploaded = 0;
    d->width = scratch.width;
    d->height = scratch.height;
    d->pitch = scratch.pitch;
    d->format = scratch.format;
    // The record must not share the scratch display's palette pointer, so it is cleared and
    // EnsurePalette is asked for one of its own.
    d->format.palette = nullptr;
    // An indexed display holds the engine's palette, which its first Update uploads.
    if (d->format.IsIndexed() && e3dPixelFormat_EnsurePalette(&d->format)) {
        const int entries = d->format.PaletteEntries() < 256 ? d->format.PaletteEntries() : 256;
        // Each entry is four floats, 16 bytes, so a full table of 256 entries copies 4096 bytes.
        // The cap keeps the copy within the engine's 256-entry table.
        std::memcpy(d->format.palette, gi_PaletteTable(), std::size_t(entries) * 16);
    }
    d->modeIndex = modeIndex;
    d->window = hwnd;
    d->windowed = hwnd ? 1 : 0;
    d->windowOffset = 0;
    if (hwnd) {
        window::POINT origin{0, 0};
        // Same sum as in Move: with the client area at (100, 50), a pitch of 1600 and 2 bytes per
        // pixel, the offset is 80000 + 200 = 80200.
        if (window::ClientToScreen(hwnd, &origin))
            d->windowOffset = origin.y * d->pitch + origin.x * d->format.bytesPerPixel;
        else
            osi_ErrorLog("gi:InitWin: Fail on ClientToScreen");
        // A window of the library's own is sized to the surface. A predefined window belongs to
        // the program that supplied it and keeps its size.
        if (hwnd != giPredefinedWindow)
            window::SetWindowPos(hwnd, nullptr, 0, 0, d->width, d->height,
                                 window::SWP_NOMOVE | window::SWP_NOZORDER);
    } else {
        d->window = dd.window;
    }
    // Ties the window to this record. A later open on the same window replaces the pointer, so the
    // window leads to the newest display.
    window::SetWindowLongPtr(d->window, window::GWLP_USERDATA, reinterpret_cast<intptr_t>(d));
    // The info record borrows these pointers without adding references. They hold only until the
    // shared objects are released, when gi_ReleaseDirectDraw nulls them.
    d->info = {GI_INFO_MARKER, hwnd ? std::uint32_t(GI_INFO_WINDOWED) : 0u,
               dd.dd,          dd.primary,
               dd.back,        dd.palette,
               dd.clipper};
    return d;
}

class ScratchDisplay : public giWindow {};

// The first mode of the table that passes the test, then the screen in it.
template <class Match> giWindow *OpenFirst(giVideoModeTable *table, Match match) {
    if (!table)
        return nullptr;
    giWindow *result = nullptr;
    giVideoMode *records = table->Records();
    for (std::int32_t i = 0; i + 1 < table->count; ++i) {
        if (!records[i].valid || !match(records[i]))
            continue;
        ScratchDisplay scratch;
        if (CreateScreen(&records[i], &scratch))
            result = InitWin(scratch, nullptr, records[i].index);
        break;
    }
    // The table can go now, since CreateScreen and InitWin have taken what they need from the
    // record by value.
    std::free(table);
    return result;
}

} // namespace

// Lists the modes that match; 0 for w or h, a null format or a depth of 0 accepts any value. The
// first call sets up DirectDraw for full screen, and so may create and show the window. The caller
// owns the table and releases it with free, as OpenFirst does.
giVideoModeTable *GetVideoModes(std::int32_t w, std::int32_t h, const e3dPixelFormat *format) {
    if (!InitDDraw(false, 0, 0, 0, 0, nullptr))
        return nullptr;
    struct Found {
        std::vector<surface::DDSURFACEDESC2> modes;
    } found;
    surface::DDSURFACEDESC2 filter;
    // The callback captures nothing and gets its list through the context pointer. Modes under 8
    // bits are left out and at most 256 are kept; returning true lets the enumeration run on to
    // its end.
    auto keep = [](const surface::DDSURFACEDESC2 &m, void *context) {
        auto *f = static_cast<Found *>(context);
        if (m.ddpfPixelFormat.dwRGBBitCount > 7 && f->modes.size() < 256)
            f->modes.push_back(m);
        return true;
    };
    if (surface::Failed(dd.dd->EnumDisplayModes(0, &filter, &found, keep))) {
        osi_ErrorLog("GetVideoModes: Error Enumerating DisplayModes");
        return nullptr;
    }
    std::vector<surface::DDSURFACEDESC2> kept;
    for (const surface::DDSURFACEDESC2 &m : found.modes)
        if ((!w || std::int32_t(m.dwWidth) == w) && (!h || std::int32_t(m.dwHeight) == h) &&
            (!format || !format->bitsPerPixel ||
             std::int32_t(m.ddpfPixelFormat.dwRGBBitCount) == format->bitsPerPixel))
            kept.push_back(m);
    giVideoModeTable *table = gi_NewModeTable(std::int32_t(kept.size()));
    if (!table) {
        osi_ErrorLog("GetVideoModes: Error Allocating ModesTable");
        return nullptr;
    }
    osi_DebugLog("gi: GetVideoModes %d ", std::int32_t(kept.size()));
    giVideoMode *records = table->Records();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        giVideoMode &r = records[i];
        r.valid = 1;
        // The index is the position in the filtered list, so the same mode can have another index
        // when the filter differs.
        r.index = std::int32_t(i);
        r.width = std::int32_t(kept[i].dwWidth);
        r.height = std::int32_t(kept[i].dwHeight);
        dx_PixelFormatFromDD(kept[i].ddpfPixelFormat, &r.format);
        osi_DebugLog("gi: Mode[%d] %dx%dx%d %d", r.index, r.width, r.height, r.format.bitsPerPixel,
                     r.format.bytesPerPixel);
    }
    return table;
}

// The index has to match as well, and the list searched here is unfiltered. A mode taken from a
// filtered list may therefore carry an index that matches nothing, and the result is null.
giWindow *gi_OpenByMode(const giVideoMode *mode) {
    if (!mode)
        return nullptr;
    return OpenFirst(GetVideoModes(0, 0, nullptr), [mode](const giVideoMode &m) {
        return m.width == mode->width && m.height == mode->height &&
               m.format.bitsPerPixel == mode->format.bitsPerPixel &&
               m.format.bytesPerPixel == mode->format.bytesPerPixel && m.index == mode->index;
    });
}

giWindow *gi_OpenByGeometry(std::int32_t w, std::int32_t h, std::int32_t depth) {
    osi_DebugLog("gi: mo faccio la free");
    giWindow *d = OpenFirst(GetVideoModes(0, 0, nullptr), [=](const giVideoMode &m) {
        return m.width == w && m.height == h && m.format.bitsPerPixel == depth;
    });
    osi_DebugLog("gi: evvai");
    return d;
}

giWindow *gi_OpenByFormat(std::int32_t w, std::int32_t h, const e3dPixelFormat *format) {
    if (!format)
        return nullptr;
    // Only the depth of the format is compared; two formats of 16 bits with different channel
    // masks are treated alike. The depth is copied into the lambda, so the format is not read
    // during the search.
    std::int32_t bits = format->bitsPerPixel;
    osi_DebugLog("gi: %d %d pf", w, h);
    return OpenFirst(GetVideoModes(0, 0, nullptr), [=](const giVideoMode &m) {
        return m.width == w && m.height == h && m.format.bitsPerPixel == bits;
    });
}

// x and y may be negative to let the system place the window. Mode index 0 is only a filler here,
// as no mode is chosen.
giWindow *gi_OpenWindowed(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    ScratchDisplay scratch;
    window::HWND hwnd = nullptr;
    if (!OpenWindowDD(&scratch, x, y, w, h, &hwnd))
        return nullptr;
    return InitWin(scratch, hwnd, 0);
}

// Looks the display up by address and returns false for one that is not in this table. The slot
// can then be handed out again, so the caller must keep no pointer to the record.
bool gi_FreeDDrawRecord(giWindow *display) {
    for (int i = 0; i < kRecords; ++i)
        if (display == &gRecords[i]) {
            gRecordUsed[i] = false;
            gRecords[i].info = {GI_INFO_MARKER, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
            return true;
        }
    return false;
}

// May be called more than once: ReleaseIf nulls what it releases and the block is skipped when
// dd.dd is null. Surfaces, palette and clipper go before the DirectDraw object that made them. The
// window is kept in dd.window, and InitDDraw checks later whether it still exists.
void gi_ReleaseDirectDraw() {
    osi_DebugLog("gi: Release DirectDraw");
    gi_RunOsShutDown();
    if (dd.dd) {
        osi_DebugLog("gi: ->Release Palette");
        ReleaseIf(dd.palette);
        osi_DebugLog("gi: ->Release Secondary");
        ReleaseIf(dd.back);
        osi_DebugLog("gi: ->Release Primary");
        ReleaseIf(dd.primary);
        ReleaseIf(dd.clipper);
        osi_DebugLog("gi: ->Release DirectDraw");
        ReleaseIf(dd.dd);
    }
    dd.lockSurface = nullptr;
    dd.fullScreenDone = false;
    delete dd.presenter;
    dd.presenter = nullptr;
    // Records outlive the objects, so their borrowed pointers are cleared here. gRecordUsed is
    // left alone: a released display still occupies its slot.
    for (giWindow_DDraw &r : gRecords)
        if (r.info.directDraw)
            r.info = {GI_INFO_MARKER, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
    osi_DebugLog("gi: Release DirectDraw Ok.");
}
