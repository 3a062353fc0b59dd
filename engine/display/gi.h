#pragma once
// The display layer gi: the display selector that opens a giWindow of one flavour by name, the
// window procedure every engine window uses, and the displays themselves (DirectDraw, and the
// DirectX 6 and DirectX 7 displays over the 3D application framework).
//
// Threads: opening and closing a display, and the window procedure, run on the main thread
// (the thread that pumps the engine window); a display's Update, Lock and Unlock run on the
// thread that draws.

#include "engine/abi/display_layout.h"
#include "platform/surface/surface.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace display {
class Framework;
}

// ---- the window procedure and its state ----

using e3dCloseCallbackFn = void (*)();
// Called with the address of the last key or character.
using e3dKeyCallbackFn = void (*)(std::int32_t *key);

// Written by the window procedure on the main thread, read by the game thread; the position
// changes as one value.
class e3dMouseStateRecord {
public:
    void SetPosition(std::int32_t x, std::int32_t y) {
        position_.store(std::uint64_t(std::uint32_t(x)) | (std::uint64_t(std::uint32_t(y)) << 32),
                        std::memory_order_release);
    }
    void Position(std::int32_t *x, std::int32_t *y) const {
        const std::uint64_t v = position_.load(std::memory_order_acquire);
        *x = std::int32_t(std::uint32_t(v));
        *y = std::int32_t(std::uint32_t(v >> 32));
    }
    std::atomic<std::int32_t> left{0}, right{0};

private:
    std::atomic<std::uint64_t> position_{0};
};
struct e3dLastCharValue {
    std::int32_t character; // last WM_CHAR
    std::int32_t key;       // last WM_KEYDOWN
};
// Written by the window procedure on the main thread, read by the game thread: the character
// and the key change together, as one value.
class e3dLastCharRecord {
public:
    e3dLastCharValue Load() const {
        const std::uint64_t v = packed_.load(std::memory_order_acquire);
        return {std::int32_t(std::uint32_t(v)), std::int32_t(std::uint32_t(v >> 32))};
    }
    void Store(e3dLastCharValue v) {
        packed_.store(std::uint64_t(std::uint32_t(v.character)) |
                          (std::uint64_t(std::uint32_t(v.key)) << 32),
                      std::memory_order_release);
    }

private:
    std::atomic<std::uint64_t> packed_{0};
};

// The game's window callbacks, set through the operations e3dDO_SET_CLOSE_CALLBACK,
// e3dDO_SET_KEYDOWN_CALLBACK and e3dDO_SET_CHAR_CALLBACK. Optional: null until the game sets
// them (its start-up sets the close callback, its console the character callback; nothing sets
// the key-down one); the window procedure then calls nothing.
extern e3dCloseCallbackFn e3dCloseCallback;
extern e3dKeyCallbackFn e3dKeyDownCallback;
extern e3dKeyCallbackFn e3dCharCallback;
extern e3dMouseStateRecord e3dMouseState;
extern e3dLastCharRecord e3dLastChar;
// 1 while F12 sets the quit flag; the initialisation operation switches it off.
extern std::int32_t e3dF12Switch;

// The procedure of every engine window: keeps the last character and key, the mouse, the quit
// flag and the application-active flag, and calls the game's close, key and character
// callbacks above (the dispatcher sets and reads them).
window::LRESULT gi_WindowProc(window::HWND hwnd, std::uint32_t message, window::WPARAM wParam,
                              window::LPARAM lParam);

// The release callback of the current display implementation: run once by WM_CLOSE or
// WM_DESTROY, then cleared. Optional, and switched at run time: set by the display that opens
// (gi_dx.cpp, gi_ddraw.cpp), null while none is open; tests/engine/display/gi_test.cpp puts
// its own to count the releases.
using giReleaseHookT = void (*)();
extern giReleaseHookT giReleaseHook;
// Bit 29 of the last WM_CHAR (Alt held); WM_ACTIVATEAPP's wParam.
extern std::int32_t giCharContext;
extern std::int32_t giAppActive;
// A window given by the host (OpenWindow or OpenScreen of the render interface), used instead
// of creating one; null when none.
extern window::HWND giPredefinedWindow;

// Frees a display record that was opened but handed to nobody (a render interface refused
// to bind it): its owned palette is freed, its window forgets it and its layer takes the
// record back. The window and the DirectDraw objects stay. Nothing for null.
void gi_FreeDisplay(giWindow *display);
// The layers' own parts of gi_FreeDisplay: true when the record was theirs.
bool gi_FreeDDrawRecord(giWindow *display);
bool gi_FreeFrameworkRecord(giWindow *display);

// Runs the current release callback once and clears it (available to a host).
void gi_ReleaseOnExit();
// Runs the OS layer's shutdown callback once and clears it (the release callbacks do).
void gi_RunOsShutDown();

// The engine's palette table: 256 float RGBA entries, a 3-3-2 colour cube (red in bits 5 to 7
// of the index, green in 2 to 4, blue in 0 and 1), opaque. Palettised displays take it.
const float *gi_PaletteTable();

// The DirectDraw pixel format as an e3dPixelFormat (palette null).
void dx_PixelFormatFromDD(const surface::DDPIXELFORMAT &dd, e3dPixelFormat *out);
// The surface's size, pitch and format (as an e3dPixelFormat with no palette, and as
// DirectDraw's); any output may be null. 1, or 0 without a surface or description.
std::int32_t dx_GetSurfaceDesc(surface::DirectDrawSurface *surface, e3dPixelFormat *format,
                               std::int32_t *width, std::int32_t *height, std::int32_t *pitch,
                               surface::DDPIXELFORMAT *ddFormat);
// dx_GetSurfaceDesc with the display layer's debug lines "<prefix>: _GetSurfaceDesc_" and
// "<prefix>: SurfaceDesc: ..." (prefix "gi", "gi6" or "gi7").
std::int32_t gi_DescribeSurface(const char *prefix, surface::DirectDrawSurface *surface,
                                e3dPixelFormat *format, std::int32_t *width, std::int32_t *height,
                                std::int32_t *pitch);
// Position of the lowest set bit; 0 for an empty mask.
std::int32_t e3dMaskShift(std::uint32_t mask);

// ---- the display selector ----

enum giFlavour : std::int32_t {
    GI_FLAVOUR_DDRAW = 1,
    GI_FLAVOUR_GLIDE = 2, // no implementation: opens nothing
    GI_FLAVOUR_DX6 = 3,
    GI_FLAVOUR_DX7 = 4,
};

// A row of OpenBestMode's list; a width below 1 ends the list.
// Unlocks the surface of the display's current Lock. 1 when nothing was locked or the unlock
// worked, 0 (with an error line) when it failed. The display forgets the lock either way.
std::int32_t gi_UnlockSurface(giWindow *window);

// Copies the next blank-separated word of an option text into word (cut to size - 1
// characters) and returns where reading goes on; null when no word is left.
const char *gi_NextOptionWord(const char *p, char *word, std::size_t size);

struct giBestMode {
    std::int32_t width, height, depth;
    std::int32_t halve;
};

// Opens displays of one flavour. Every open remembers its display as the last opened one.
class giGfxInterface {
public:
    std::int32_t flavour = GI_FLAVOUR_DX6;

    giGfxInterface() = default;
    explicit giGfxInterface(const char *options) { Parse(options); }

    // Reads option words (case ignored; null means "directx6"); a later flavour word wins.
    void Parse(const char *options);
    // A window of width x height at (x, y) (negative: where the system likes). Null on failure.
    giWindow *OpenWindow(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    // The full screen in width x height x depth. Null on failure.
    giWindow *OpenScreen(std::int32_t width, std::int32_t height, std::int32_t depth);
    giWindow *OpenByMode(const giVideoMode *mode);
    giWindow *OpenByFormat(std::int32_t width, std::int32_t height, const e3dPixelFormat *format);
    // The modes that match width, height and the format's bits (each ignored when 0 or null),
    // as a malloc'd table the caller frees; null on failure or for glide.
    giVideoModeTable *GetVideoModes(std::int32_t width, std::int32_t height,
                                    const e3dPixelFormat *format);
    // With *width and *height given, OpenScreen at depth a, then b, then c; otherwise the first
    // record of list that opens (records not matching a given width or height are skipped),
    // whose size comes back through width and height (halved when its halve flag is set, which
    // *halved reports). Null when nothing opens.
    giWindow *OpenBestMode(const giBestMode *list, std::int32_t *width, std::int32_t *height,
                           std::int32_t *halved, std::int32_t depthA, std::int32_t depthB,
                           std::int32_t depthC);

    // A 32-bit software frame buffer (mode "rgb32" or "rgb32s") over a full-screen display of
    // the built-in mode list (width and height 0: the list chooses), or over a window; null
    // for another mode or when no display opens (engine/display/softfb.h).
    giWindow *OpenRGB32(const char *mode, std::int32_t width, std::int32_t height);
    giWindow *OpenRGB32Window(const char *mode, std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t height);

    giWindow *LastOpened() const { return last_; }
    // Forgets display when it is the last opened one (it is being freed).
    void ForgetLastOpened(const giWindow *display) {
        if (last_ == display)
            last_ = nullptr;
    }

private:
    giWindow *Remember(giWindow *display) { return display ? (last_ = display) : nullptr; }
    giWindow *last_ = nullptr;
};

// The engine's selector (flavour "directx6").
giGfxInterface &gi_GlobalSelector();

// Library-wide options the selector's words set: back surfaces a DirectDraw display asks for
// (0 or 1), and the option bits the DirectX 6 and 7 frameworks get.
extern std::int32_t giBackSurfaces;
extern std::uint32_t gi6ExtraOptions;
extern std::uint32_t gi7ExtraOptions;

// ---- the DirectX 7 display ----

// Framework option bits the displays use.
enum : std::uint32_t {
    GI_FW_FULLSCREEN = 0x1,
    GI_FW_STEREO = 0x2,
    GI_FW_ZBUFFER = 0x4,
    GI_FW_WINDOWED = 0x8,
    GI_FW6_BACKBUFFER = 0x2,
    GI_FW6_WINDOWED = 0x10,
};

// A DirectX 7 display: a window (depth 0) or the full screen. Null on failure.
giWindow *giWindow_DX7(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                       std::int32_t depth);
// The framework, its window and the device list, once; 1 or 0.
std::int32_t InitDX7Win(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                        std::int32_t depth);
std::int32_t EnumDX7();
// Selects the device whose description equals name (case ignored); otherwise device 0 and 0.
std::int32_t gi7_FindDevice(const char *name);
// The selected device's full-screen mode of that size and bit count, or null.
const surface::DDSURFACEDESC2 *gi7_FindMode(std::int32_t width, std::int32_t height,
                                            std::int32_t depth);
giVideoModeTable *gi7_GetVideoModes(std::int32_t width, std::int32_t height,
                                    const e3dPixelFormat *format);
std::int32_t gi7_GetSurfaceDesc(surface::DirectDrawSurface *surface, e3dPixelFormat *format,
                                std::int32_t *width, std::int32_t *height, std::int32_t *pitch);
void gi7_ShutDown();

// The DirectX 7 framework (null while no DirectX 7 display is open), its option word and the
// device that the next display opens (an index of the framework's device list).
extern display::Framework *gi7Framework;
extern std::uint32_t gi7Options;
extern std::int32_t gi7SelectedDevice;

// ---- the DirectX 6 display ----

giWindow *giWindow_DX6(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                       std::int32_t depth);
std::int32_t InitDX6Win(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                        std::int32_t depth);
std::int32_t gi6_EnumerateDevices();
const surface::DDSURFACEDESC2 *gi6_FindMode(std::int32_t width, std::int32_t height,
                                            std::int32_t depth);
giVideoModeTable *gi6_GetVideoModes(std::int32_t width, std::int32_t height,
                                    const e3dPixelFormat *format);
std::int32_t gi6_GetSurfaceDesc(surface::DirectDrawSurface *surface, e3dPixelFormat *format,
                                std::int32_t *width, std::int32_t *height, std::int32_t *pitch);
void gi6_ShutDown();

extern display::Framework *gi6Framework;
extern std::uint32_t gi6Options;

// ---- the DirectDraw display ----

giWindow *gi_OpenByMode(const giVideoMode *mode);
giWindow *gi_OpenByGeometry(std::int32_t width, std::int32_t height, std::int32_t depth);
giWindow *gi_OpenByFormat(std::int32_t width, std::int32_t height, const e3dPixelFormat *format);
giWindow *gi_OpenWindowed(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
// The DirectDraw display modes deeper than 7 bits that match the filters (0 or null: any), at
// most 256; null on failure.
giVideoModeTable *GetVideoModes(std::int32_t width, std::int32_t height,
                                const e3dPixelFormat *format);
void gi_ReleaseDirectDraw();

// A mode table of n records plus the terminator, zeroed; null when out of memory.
giVideoModeTable *gi_NewModeTable(std::int32_t n);
