// The base operations of giWindow, the window procedure of every engine window, and the
// conversion of DirectDraw pixel formats.

#include "base/core/osi_keyboard.h"
#include "base/core/osi_log.h"
#include "engine/display/gi.h"

#include <cstdlib>
#include <cstring>

// Gives displays their default behaviour and turns window messages into engine state. With the
// base Lock, which returns null, PutImage and Clear do nothing; they draw once a display supplies
// its own Lock and Unlock. gi_WindowProc finds the display through the window's user data, records
// keys and mouse in globals, and calls the registered callbacks. Closing runs giReleaseHook once,
// and gi_FreeDisplay detaches a display from its window before releasing it.
giReleaseHookT giReleaseHook;
std::int32_t giCharContext;
std::int32_t giAppActive;
window::HWND giPredefinedWindow;

giWindow::giWindow()
    : flags(0), modeIndex(0), width(0), height(0), pitch(0), windowed(0), open(0),
      paletteUploaded(0), lockedSurface(nullptr), windowOffset(0),
      window(nullptr), info{GI_INFO_MARKER, 0, nullptr, nullptr, nullptr, nullptr, nullptr} {}

giWindow *giWindow::GetBaseDisplay() { return this; }

void giWindow::Move(std::int32_t, std::int32_t) {}

std::int32_t giWindow::Update() { return 0; }

void giWindow::Reserved3(e3dWord, e3dWord, e3dWord, e3dWord, e3dWord) {}

// Copies bytes as they are, with no clipping or conversion: the source must already be in the
// display's pixel format and the rectangle must lie inside the surface. sourcePitch is in bytes.
void giWindow::PutImage(const void *source, std::int32_t sourcePitch, std::int32_t x,
                        std::int32_t y, std::int32_t w, std::int32_t rows) {
    std::uint8_t *base = static_cast<std::uint8_t *>(Lock(0));
    if (!base)
        return;
    if (source && w > 0 && rows > 0) {
        const std::uint8_t *from = static_cast<const std::uint8_t *>(source);
        // Widened before multiplying so large offsets do not overflow 32 bits. At x 10, y 2, pitch
        // 1280 and 2 bytes per pixel the offset is 2580.
        std::uint8_t *to = base + std::intptr_t(y) * pitch +
                           std::intptr_t(x) * format.bytesPerPixel;
        std::size_t bytes = std::size_t(w) * format.bytesPerPixel;
        for (std::int32_t r = 0; r < rows; ++r, to += pitch, from += sourcePitch)
            std::memcpy(to, from, bytes);
    }
    Unlock();
}

void giWindow::Clear() {
    std::uint8_t *row = static_cast<std::uint8_t *>(Lock(0));
    if (!row)
        return;
    // Covers the visible part of each row; the bytes between it and pitch are left alone.
    std::size_t bytes = std::size_t(width) * format.bytesPerPixel;
    for (std::int32_t r = 0; r < height; ++r, row += pitch)
        std::memset(row, 0, bytes);
    Unlock();
}

void *giWindow::GetDevice() { return nullptr; }

void *giWindow::Lock(std::int32_t) { return nullptr; }

std::int32_t giWindow::Unlock() { return 0; }

e3dWord giWindow::GetAttribute(std::int32_t) { return 0; }

void giWindow::Close() {}

// Reads the index as 3 bits red, 3 green, 2 blue, each scaled to 0..1, with alpha 1. Index 0xE3 is
// red 7, green 0, blue 3, so 1, 0, 1, 1. The table is built on the first call and lives until
// exit.
const float *gi_PaletteTable() {
    static const auto *table = [] {
        static float t[256 * 4];
        for (int i = 0; i < 256; ++i) {
            t[4 * i] = float((i >> 5) & 7) / 7.0f;
            t[4 * i + 1] = float((i >> 2) & 7) / 7.0f;
            t[4 * i + 2] = float(i & 3) / 3.0f;
            t[4 * i + 3] = 1.0f;
        }
        return t;
    }();
    return table;
}

// Each output pointer may be null. On failure it returns 0 and writes none of them.
std::int32_t dx_GetSurfaceDesc(surface::DirectDrawSurface *s, e3dPixelFormat *format,
                               std::int32_t *width, std::int32_t *height, std::int32_t *pitch,
                               surface::DDPIXELFORMAT *ddFormat) {
    surface::DDSURFACEDESC2 desc;
    if (!s || surface::Failed(s->GetSurfaceDesc(&desc)))
        return 0;
    if (width)
        *width = std::int32_t(desc.dwWidth);
    if (height)
        *height = std::int32_t(desc.dwHeight);
    if (pitch)
        *pitch = desc.lPitch;
    if (format)
        dx_PixelFormatFromDD(desc.ddpfPixelFormat, format);
    if (ddFormat)
        *ddFormat = desc.ddpfPixelFormat;
    return 1;
}

std::int32_t gi_DescribeSurface(const char *prefix, surface::DirectDrawSurface *s,
                                e3dPixelFormat *format, std::int32_t *w, std::int32_t *h,
                                std::int32_t *pitch) {
    osi_DebugLog("%s: _GetSurfaceDesc_", prefix);
    std::int32_t width = 0, height = 0, rowBytes = 0;
    surface::DDPIXELFORMAT pf;
    if (!dx_GetSurfaceDesc(s, format, &width, &height, &rowBytes, &pf))
        return 0;
    if (w)
        *w = width;
    if (h)
        *h = height;
    if (pitch)
        *pitch = rowBytes;
    osi_DebugLog("%s: SurfaceDesc: %dx%dx%d %d %d", prefix, width, height,
                 std::int32_t(pf.dwRGBBitCount), rowBytes, std::int32_t(pf.dwFlags));
    return 1;
}

// Unlocking and freeing the palette come first because the last step releases the record itself;
// display must not be used afterwards. The palette must come from malloc. The user data is cleared
// only if it still names this display, since another may have taken the window.
void gi_FreeDisplay(giWindow *display) {
    if (!display)
        return;
    display->Unlock();
    display->open = 0;
    if (display->format.IsIndexed() && display->format.palette) {
        std::free(display->format.palette);
        display->format.palette = nullptr;
    }
    // The window must not hand a freed display to WM_MOVE.
    if (display->window && window::GetWindowLongPtr(display->window, window::GWLP_USERDATA) ==
                               reinterpret_cast<intptr_t>(display))
        window::SetWindowLongPtr(display->window, window::GWLP_USERDATA, 0);
    if (!gi_FreeDDrawRecord(display))
        gi_FreeFrameworkRecord(display);
}

// The hook is cleared before it runs, so a WM_DESTROY raised by the hook, or following WM_CLOSE,
// does not run it twice.
void gi_ReleaseOnExit() {
    giReleaseHookT release = giReleaseHook;
    giReleaseHook = nullptr;
    if (release)
        release();
}

void gi_RunOsShutDown() {
    if (osi_ShutDownCallback callback = osi_SetShutDownCallback(nullptr)) {
        osi_DebugLog("osi:_ShutDown_");
        callback();
        osi_DebugLog("osi:_ShutDown_ Done.");
    }
}

e3dCloseCallbackFn e3dCloseCallback;
e3dKeyCallbackFn e3dKeyDownCallback;
e3dKeyCallbackFn e3dCharCallback;
e3dMouseStateRecord e3dMouseState;
e3dLastCharRecord e3dLastChar;
std::int32_t e3dF12Switch = 1;

namespace {

// The registered "QueryCancelAutoPlay" message, asked for on first need.
std::uint32_t QueryCancelAutoPlay() {
    static std::uint32_t message = window::RegisterWindowMessage("QueryCancelAutoPlay");
    return message;
}

std::int32_t LowWord(window::LPARAM v) { return std::int32_t(std::uint16_t(v & 0xFFFF)); }
std::int32_t HighWord(window::LPARAM v) { return std::int32_t(std::uint16_t((v >> 16) & 0xFFFF)); }

} // namespace

// Every message first clears the last character, so it describes the newest message alone. Cases
// that break still reach DefWindowProc; those that return 1 do not.
window::LRESULT gi_WindowProc(window::HWND hwnd, std::uint32_t message, window::WPARAM wParam,
                              window::LPARAM lParam) {
    e3dLastChar.Store({0, 0});
    giCharContext = 0;
    switch (message) {
    case window::WM_DESTROY:
        osi_DebugLog("gi: WM_DESTROY Message in Window Handler!");
        gi_ReleaseOnExit();
        window::PostMessage(hwnd, window::WM_CLOSE, 0, 0);
        window::PostQuitMessage(0);
        osi_SetQuitFlag(1);
        break;
    case window::WM_MOVE: {
        giWindow *display =
            reinterpret_cast<giWindow *>(window::GetWindowLongPtr(hwnd, window::GWLP_USERDATA));
        if (display && display->windowed) {
            window::POINT origin{0, 0};
            if (window::ClientToScreen(hwnd, &origin))
                display->Move(origin.x, origin.y);
            else
                osi_ErrorLog("gi:ClientToScreen Missed!");
        }
        break;
    }
    case window::WM_ACTIVATE:
        osi_KeyboardStub(hwnd, wParam);
        return 1;
    // DefWindowProc then destroys the window, so WM_DESTROY follows and finds the hook already
    // cleared.
    case window::WM_CLOSE:
        if (e3dCloseCallback)
            e3dCloseCallback();
        gi_ReleaseOnExit();
        osi_SetQuitFlag(1);
        break;
    case window::WM_ACTIVATEAPP:
        giAppActive = std::int32_t(wParam);
        break;
    // Returning 1 keeps DefWindowProc from setting the class cursor.
    case window::WM_SETCURSOR:
        return 1;
    case window::WM_KEYDOWN:
        if (wParam == window::VK_F12 && e3dF12Switch) {
            osi_DebugLog("gi: VK_F12 Pressed in Window Handler!");
            osi_SetQuitFlag(1);
        }
        {
            // F12 is stored and reported like other keys even when it quits. The callback gets the
            // address of a local, valid during the call.
            std::int32_t key = std::int32_t(wParam);
            e3dLastChar.Store({0, key});
            if (e3dKeyDownCallback)
                e3dKeyDownCallback(&key);
        }
        break;
    case window::WM_CHAR: {
        std::int32_t character = std::int32_t(wParam);
        e3dLastChar.Store({character, 0});
        // Bit 29 is the context code, 1 while Alt is held.
        giCharContext = std::int32_t((lParam >> 29) & 1);
        if (e3dCharCallback)
            e3dCharCallback(&character);
    } break;
    case window::WM_MOUSEMOVE:
        e3dMouseState.SetPosition(LowWord(lParam), HighWord(lParam));
        break;
    case window::WM_LBUTTONDOWN:
        e3dMouseState.left = 1;
        break;
    case window::WM_LBUTTONUP:
        e3dMouseState.left = 0;
        break;
    case window::WM_RBUTTONDOWN:
        e3dMouseState.right = 1;
        break;
    case window::WM_RBUTTONUP:
        e3dMouseState.right = 0;
        break;
    // The range test comes first, so the auto-play message is not registered until a message in
    // that range arrives.
    default:
        // Cancels auto-play of an inserted disc; the message only arrives when sent.
        if (message >= window::WM_REGISTERED_FIRST && message == QueryCancelAutoPlay())
            return 1;
        break;
    }
    return window::DefWindowProc(hwnd, message, wParam, lParam);
}

// Counts the zero bits below the lowest set bit: 0x07E0 gives 5. Zero returns early, since the
// loop would never end.
std::int32_t e3dMaskShift(std::uint32_t mask) {
    if (!mask)
        return 0;
    std::int32_t shift = 0;
    while (!(mask & 1u)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

namespace {

std::int32_t BitsWithin(std::uint32_t mask, std::int32_t bits) {
    // Shifting a 32-bit value by 32 is undefined, so a full-width mask is left as it is.
    if (bits < 32)
        mask &= (1u << bits) - 1u;
    return std::int32_t(__builtin_popcount(mask));
}

} // namespace

// For a 565 surface the masks 0xF800, 0x07E0 and 0x001F give bits 5, 6, 5 and shifts 11, 5, 0.
void dx_PixelFormatFromDD(const surface::DDPIXELFORMAT &dd, e3dPixelFormat *out) {
    if (!out)
        return;
    std::int32_t bits = std::int32_t(dd.dwRGBBitCount);
    std::uint8_t bytes = 0;
    std::uint16_t flags = 0;
    if (dd.dwFlags & surface::DDPF_PALETTEINDEXED8) {
        flags |= e3dPF_INDEXED;
        bits = 8;
        bytes = 1;
    } else if (bits == 15 || bits == 16) {
        bytes = 2;
    } else if (bits == 24) {
        bytes = 3;
    } else if (bits == 32) {
        bytes = 4;
    } else {
        // Rounds up: 12 bits take 2 bytes.
        bytes = std::uint8_t((bits + 7) / 8);
    }
    std::uint32_t masks[4] = {dd.dwRBitMask, dd.dwGBitMask, dd.dwBBitMask, 0};
    if (dd.dwFlags & surface::DDPF_ALPHAPIXELS) {
        masks[3] = dd.dwRGBAlphaBitMask;
        flags |= e3dPF_ALPHA;
    }
    // Indexed pixels hold palette numbers, so channel masks would mean nothing.
    if (flags & e3dPF_INDEXED)
        masks[0] = masks[1] = masks[2] = masks[3] = 0;
    out->flags = flags;
    out->bitsPerPixel = std::uint8_t(bits);
    out->bytesPerPixel = bytes;
    for (int c = 0; c < 4; ++c) {
        out->mask[c] = masks[c];
        out->bits[c] = BitsWithin(masks[c], bits);
        out->shift[c] = e3dMaskShift(masks[c]);
    }
    // Overwrites a palette pointer already in out without freeing it; a caller that owns one must
    // save or free it first.
    out->palette = nullptr;
}
