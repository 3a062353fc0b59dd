#pragma once
// The surface layer: DirectDraw-like objects in plain memory. A DirectDraw object creates
// surfaces (primary with an attached back buffer, off-screen, system-memory, texture, or over
// the caller's memory), palettes and clippers; surfaces lock, blit with stretching and colour
// keys, fill, flip and hand out a drawing context for text. Objects are reference counted:
// each creation or query adds a reference, Release drops one and frees at zero.
//
// Results are the platform's: DD_OK (0) or a negative DDERR_ code. Surfaces are never lost.
// Locking hands out writable memory whatever the read/write hint says. Blits, fills and flips
// of one surface are serialised, so two threads may blit onto the same back surface.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#define SURFACE_API __attribute__((visibility("default")))

namespace surface {

using HRESULT = int32_t;

constexpr HRESULT DD_OK = 0;
constexpr HRESULT DDERR_GENERIC = int32_t(0x80004005);
constexpr HRESULT DDERR_INVALIDPARAMS = int32_t(0x80070057);
constexpr HRESULT DDERR_OUTOFMEMORY = int32_t(0x8007000E);
constexpr HRESULT DDERR_NOINTERFACE = int32_t(0x80004002);
constexpr HRESULT DDERR_INVALIDRECT = int32_t(0x88760096);
constexpr HRESULT DDERR_INVALIDPIXELFORMAT = int32_t(0x88760091);
constexpr HRESULT DDERR_SURFACEBUSY = int32_t(0x887600AE);
constexpr HRESULT DDERR_NOTFOUND = int32_t(0x887600FF);
constexpr HRESULT DDERR_SURFACELOST = int32_t(0x887601C2);
constexpr HRESULT DDERR_DCALREADYCREATED = int32_t(0x8876026C);
constexpr HRESULT DDERR_NOTLOCKED = int32_t(0x887602AC);
constexpr HRESULT DDERR_WASSTILLDRAWING = int32_t(0x8876021C);
constexpr HRESULT DDERR_NOTFLIPPABLE = int32_t(0x887600E6);
constexpr HRESULT DDERR_INVALIDMODE = int32_t(0x88760078);
constexpr HRESULT DDERR_OUTOFVIDEOMEMORY = int32_t(0x8876017C);
inline bool Failed(HRESULT r) { return r < 0; }

// Interface identifiers that QueryInterface answers.
struct GUID {
    uint32_t data1;
    uint16_t data2, data3;
    uint8_t data4[8];
};
SURFACE_API bool operator==(const GUID &a, const GUID &b);
extern SURFACE_API const GUID IID_IDirectDraw4;
extern SURFACE_API const GUID IID_IDirectDraw7;
extern SURFACE_API const GUID IID_IDirectDrawSurface;
extern SURFACE_API const GUID IID_IDirectDrawSurface4;
extern SURFACE_API const GUID IID_IDirectDrawSurface7;

struct RECT {
    int32_t left, top, right, bottom;
};

// Pixel format description: eight 32-bit words.
enum PixelFormatFlags : uint32_t {
    DDPF_ALPHAPIXELS = 0x1,
    DDPF_FOURCC = 0x4,
    DDPF_PALETTEINDEXED4 = 0x8,
    DDPF_PALETTEINDEXED8 = 0x20,
    DDPF_RGB = 0x40,
    DDPF_LUMINANCE = 0x20000,
    DDPF_BUMPDUDV = 0x80000,
};
struct DDPIXELFORMAT {
    uint32_t dwSize = sizeof(DDPIXELFORMAT);
    uint32_t dwFlags = 0;
    uint32_t dwFourCC = 0;
    uint32_t dwRGBBitCount = 0;
    uint32_t dwRBitMask = 0;
    uint32_t dwGBitMask = 0;
    uint32_t dwBBitMask = 0;
    uint32_t dwRGBAlphaBitMask = 0;
};
static_assert(sizeof(DDPIXELFORMAT) == 32, "eight words");
// The formats this layer stores.
SURFACE_API DDPIXELFORMAT PixelFormat_R5G6B5();
SURFACE_API DDPIXELFORMAT PixelFormat_X8R8G8B8();
SURFACE_API DDPIXELFORMAT PixelFormat_A8R8G8B8();
SURFACE_API DDPIXELFORMAT PixelFormat_Indexed8();
// Bytes per pixel of a format this layer stores, 0 for any other.
SURFACE_API int PixelFormat_Bytes(const DDPIXELFORMAT &pf);
SURFACE_API bool PixelFormat_Equal(const DDPIXELFORMAT &a, const DDPIXELFORMAT &b);
// A raw pixel of an RGB format as 0xAARRGGBB: channels widened by repeating their bits,
// alpha 0xFF when the format has none.
SURFACE_API uint32_t PixelFormat_ToArgb(const DDPIXELFORMAT &pf, uint32_t raw);

enum Caps : uint32_t {
    DDSCAPS_BACKBUFFER = 0x4,
    DDSCAPS_COMPLEX = 0x8,
    DDSCAPS_FLIP = 0x10,
    DDSCAPS_FRONTBUFFER = 0x20,
    DDSCAPS_OFFSCREENPLAIN = 0x40,
    DDSCAPS_PRIMARYSURFACE = 0x200,
    DDSCAPS_SYSTEMMEMORY = 0x800,
    DDSCAPS_TEXTURE = 0x1000,
    DDSCAPS_3DDEVICE = 0x2000,
    DDSCAPS_VIDEOMEMORY = 0x4000,
    DDSCAPS_ZBUFFER = 0x20000,
};
// Second caps word: texture management and its hint.
enum Caps2 : uint32_t {
    DDSCAPS2_TEXTUREMANAGE = 0x10,
    DDSCAPS2_HINTDYNAMIC = 0x4,
};

struct DDCOLORKEY {
    uint32_t dwColorSpaceLowValue = 0;
    uint32_t dwColorSpaceHighValue = 0;
};
enum ColorKeyFlags : uint32_t { DDCKEY_COLORSPACE = 0x1, DDCKEY_SRCBLT = 0x8 };

// Which fields of a surface description hold values.
enum DescFlags : uint32_t {
    DDSD_CAPS = 0x1,
    DDSD_HEIGHT = 0x2,
    DDSD_WIDTH = 0x4,
    DDSD_PITCH = 0x8,
    DDSD_BACKBUFFERCOUNT = 0x20,
    DDSD_LPSURFACE = 0x800,
    DDSD_PIXELFORMAT = 0x1000,
    DDSD_CKSRCBLT = 0x10000,
    DDSD_TEXTURESTAGE = 0x100000,
};
struct DDSURFACEDESC2 {
    uint32_t dwSize = sizeof(DDSURFACEDESC2);
    uint32_t dwFlags = 0;
    uint32_t dwHeight = 0;
    uint32_t dwWidth = 0;
    int32_t lPitch = 0;
    uint32_t dwBackBufferCount = 0;
    uint32_t dwTextureStage = 0;
    void *lpSurface = nullptr;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    uint32_t dwCaps = 0;
    uint32_t dwCaps2 = 0;
};

enum LockFlags : uint32_t {
    DDLOCK_WAIT = 0x1,
    DDLOCK_READONLY = 0x10,
    DDLOCK_WRITEONLY = 0x20,
};
enum BltFlags : uint32_t {
    DDBLT_COLORFILL = 0x400,
    DDBLT_KEYSRC = 0x8000,
    DDBLT_KEYSRCOVERRIDE = 0x10000,
    DDBLT_WAIT = 0x1000000,
};
enum BltFastFlags : uint32_t {
    DDBLTFAST_NOCOLORKEY = 0x0,
    DDBLTFAST_SRCCOLORKEY = 0x1,
    DDBLTFAST_WAIT = 0x10,
};
struct DDBLTFX {
    uint32_t dwSize = sizeof(DDBLTFX);
    uint32_t dwFillColor = 0; // a pixel value of the destination's format
    DDCOLORKEY ddckSrcColorkey;
};
enum FlipFlags : uint32_t { DDFLIP_WAIT = 0x1 };
enum CooperativeFlags : uint32_t {
    DDSCL_FULLSCREEN = 0x1,
    DDSCL_NORMAL = 0x8,
    DDSCL_EXCLUSIVE = 0x10,
};

struct PALETTEENTRY {
    uint8_t peRed, peGreen, peBlue, peFlags;
};

class DirectDraw;
class DirectDrawSurface;

// Pixels x0 <= x < x1 of row y set to one raw value of the surface's format.
struct PixelRun {
    int32_t y, x0, x1;
    uint32_t raw;
};
// Writes the runs that lie on rows [y0, y1), in order, onto pixels of 2 or 4 bytes each; a run
// must lie inside the memory.
SURFACE_API void PaintRuns(uint8_t *pixels, int pitch, int bytes, const PixelRun *runs,
                           size_t count, int y0, int y1);

// Work queued elsewhere that reads or writes a surface's pixels (a 3D device's draws run by
// other threads). A surface finishes it before anything else uses its pixels: locks, drawing
// contexts' pixels, blits from or onto it, flips, and its end.
class SURFACE_API PendingWork {
public:
    // Returns once the work is done; any thread.
    virtual void FinishWork() = 0;
    // Offered a plain copy of the whole of from (a surface the work uses) onto to, of the
    // same size and format: true when the work takes it, to be done after what it holds.
    virtual bool TakeCopy(DirectDrawSurface *to, DirectDrawSurface *from) {
        (void)to;
        (void)from;
        return false;
    }
    // Offered runs (inside the surface) to paint onto to, a surface the work uses: true when
    // the work takes them, to be painted after what it holds.
    virtual bool TakeRuns(DirectDrawSurface *to, const PixelRun *runs, size_t count) {
        (void)to;
        (void)runs;
        (void)count;
        return false;
    }

protected:
    ~PendingWork() = default;
};

// Shared reference count of every object of this layer.
class SURFACE_API RefCounted {
public:
    // Both return the count after the call; Release frees the object at 0.
    uint32_t AddRef();
    uint32_t Release();
    uint32_t RefCount() const { return refs_.load(); }

protected:
    virtual ~RefCounted() = default;

private:
    std::atomic<uint32_t> refs_{1};
};

class SURFACE_API DirectDrawPalette : public RefCounted {
public:
    HRESULT GetEntries(uint32_t flags, uint32_t start, uint32_t count, PALETTEENTRY *out) const;
    HRESULT SetEntries(uint32_t flags, uint32_t start, uint32_t count, const PALETTEENTRY *in);

private:
    friend class DirectDraw;
    DirectDrawPalette() = default;
    PALETTEENTRY entries_[256] = {};
    mutable std::mutex mutex_;
};

// Stands for a clipper bound to a window: blits clip to the destination surface whether or
// not one is set, so it only remembers its window.
class SURFACE_API DirectDrawClipper : public RefCounted {
public:
    HRESULT SetHWnd(uint32_t flags, uintptr_t window);
    uintptr_t GetHWnd() const { return window_; }

private:
    friend class DirectDraw;
    DirectDrawClipper() = default;
    std::atomic<uintptr_t> window_{0};
};

// A drawing context over a locked surface, for the text layer. Valid between GetDC and
// ReleaseDC; user is free for the text layer's own state (it is cleared on GetDC). Drawing goes
// through DC_Paint; pixels is null while work queued on the surface may still use them, and
// DC_Pixels waits for that work.
struct DeviceContext {
    DirectDrawSurface *surface = nullptr;
    uint8_t *pixels = nullptr;
    int pitch = 0;
    int width = 0;
    int height = 0;
    DDPIXELFORMAT format;
    void *user = nullptr;
    std::vector<PixelRun> runs; // painted after the queued work, by it or on ReleaseDC
};
using HDC = DeviceContext *;

// Paints runs (inside the surface) through the context: at once when its pixels are there,
// else after the work queued on the surface.
SURFACE_API void DC_Paint(HDC dc, const PixelRun *runs, size_t count);
// The context's pixels, with the queued work and the context's own runs done.
SURFACE_API uint8_t *DC_Pixels(HDC dc);

class SURFACE_API DirectDrawSurface : public RefCounted {
public:
    HRESULT QueryInterface(const GUID &iid, void **out);
    // Locks the whole surface (rect must be null or the whole surface) and fills desc with
    // the memory, pitch, size and format. DDERR_SURFACEBUSY when it is already locked or a
    // drawing context is out. Any thread; a lock is held by its caller until Unlock.
    HRESULT Lock(const RECT *rect, DDSURFACEDESC2 *desc, uint32_t flags, void *event);
    HRESULT Unlock(const RECT *rect);
    HRESULT GetSurfaceDesc(DDSURFACEDESC2 *desc) const;
    HRESULT GetPixelFormat(DDPIXELFORMAT *pf) const;
    HRESULT GetCaps(uint32_t *caps) const;
    // Source colour key (DDCKEY_SRCBLT, with or without DDCKEY_COLORSPACE): pixels whose every
    // channel lies within the key's channels [low, high] are not copied. Values are pixels of
    // this surface's format; low alone (no colour space) is an exact key.
    HRESULT SetColorKey(uint32_t flags, const DDCOLORKEY *key);
    HRESULT GetColorKey(uint32_t flags, DDCOLORKEY *key) const;
    // Copies src's srcRect (null: all of src) onto dstRect (null: all of this surface),
    // stretching by nearest pixels; DDBLT_COLORFILL fills dstRect with fx->dwFillColor
    // instead; DDBLT_KEYSRC uses src's key, DDBLT_KEYSRCOVERRIDE fx's. The destination
    // rectangle is cut to the surface (the source follows in proportion); a source rectangle
    // that is empty or not inside the source gives DDERR_INVALIDRECT. Formats are converted.
    HRESULT Blt(const RECT *dstRect, DirectDrawSurface *src, const RECT *srcRect, uint32_t flags,
                const DDBLTFX *fx);
    // Unscaled copy of src's rect (null: all) with its top-left at (x, y); cut to this surface.
    HRESULT BltFast(int32_t x, int32_t y, DirectDrawSurface *src, const RECT *srcRect,
                    uint32_t flags);
    // Finds the attached back buffer of a flip chain (adds a reference).
    HRESULT GetAttachedSurface(const uint32_t *caps, DirectDrawSurface **out);
    // Swaps the memory of a primary and its back buffer; the objects stay.
    HRESULT Flip(DirectDrawSurface *target, uint32_t flags);
    HRESULT IsLost() const { return DD_OK; }
    HRESULT Restore() { return DD_OK; }
    HRESULT SetPalette(DirectDrawPalette *palette);
    HRESULT GetPalette(DirectDrawPalette **out);
    HRESULT SetClipper(DirectDrawClipper *clipper);
    HRESULT GetClipper(DirectDrawClipper **out);
    // The DirectDraw object that made the surface (adds a reference).
    HRESULT GetDDInterface(void **out);
    // A drawing context over the surface: locks it until ReleaseDC. Fails like Lock.
    HRESULT GetDC(HDC *out);
    HRESULT ReleaseDC(HDC dc);

    // ---- for the other platform layers ----
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Pitch() const { return pitch_; }
    const DDPIXELFORMAT &Format() const { return format_; }
    // The pixels, without locking: for the device and the display, which serialise their
    // own use. Changes when a flip swaps the memory.
    uint8_t *Pixels() const { return pixels_; }
    // Counts changes that may have touched the pixels (unlocks, blits, fills, flips).
    uint32_t Generation() const { return generation_.load(); }
    void Touch() { ++generation_; }
    bool IsLocked() const { return locked_.load(); }
    // Serialises blits, fills, flips and presentation of this surface.
    std::mutex &Mutex() const { return mutex_; }
    // Marks work that uses the pixels until it unmarks itself; work of another marked before
    // is finished first. True when the mark is new.
    bool MarkPending(PendingWork *work);
    void UnmarkPending(PendingWork *work);
    // Finishes the marked work, if any: done by this layer's own calls, and by other layers
    // before they read Pixels() directly.
    void Settle() const {
        if (PendingWork *w = pending_.load(std::memory_order_acquire))
            w->FinishWork();
    }

private:
    friend class DirectDraw;
    DirectDrawSurface() = default;
    ~DirectDrawSurface() override;
    void Describe(DDSURFACEDESC2 *desc) const;

    DirectDraw *owner_ = nullptr; // referenced
    int width_ = 0, height_ = 0, pitch_ = 0;
    DDPIXELFORMAT format_;
    uint32_t caps_ = 0, caps2_ = 0;
    uint8_t *pixels_ = nullptr;
    std::vector<uint8_t> storage_; // empty for surfaces over the caller's memory
    bool hasKey_ = false;
    DDCOLORKEY key_;
    DirectDrawSurface *back_ = nullptr;       // attached back buffer, owned by the chain
    DirectDrawSurface *frontOwner_ = nullptr; // set on a back buffer
    DirectDrawPalette *palette_ = nullptr;
    DirectDrawClipper *clipper_ = nullptr;
    size_t countedBytes_ = 0; // texture memory this surface takes
    size_t videoBytes_ = 0;   // video memory this surface (a primary: its chain) takes
    std::atomic<bool> locked_{false};
    std::atomic<uint32_t> generation_{0};
    DeviceContext dc_;
    bool dcOut_ = false;
    mutable std::mutex mutex_;
    std::atomic<PendingWork *> pending_{nullptr};
};

// One display mode: size and depth (8 means palettised, 16 R5G6B5, 32 X8R8G8B8).
struct DisplayMode {
    int width, height, bpp;
};
// The modes of the software device, in the order they are listed. Until SetDisplayModes the
// fixed list of a screen-less run: 16 and 32 bits of seven sizes from 640 x 480 to
// 1600 x 1200. Set and read at start-up, before displays open.
SURFACE_API const std::vector<DisplayMode> &DisplayModes();
SURFACE_API const std::vector<DisplayMode> &DisplayModes_Fixed();
SURFACE_API void SetDisplayModes(const std::vector<DisplayMode> &modes);

// The modes DirectDraw lists: DisplayModes(), then a palettised 8-bit mode of each of their
// sizes, whose pictures are shown through the primary surface's palette.
SURFACE_API std::vector<DisplayMode> DirectDrawModes();

class SURFACE_API DirectDraw : public RefCounted {
public:
    HRESULT QueryInterface(const GUID &iid, void **out);
    HRESULT SetCooperativeLevel(uintptr_t window, uint32_t flags);
    uint32_t CooperativeLevel() const { return coop_; }
    // Calls back for each mode of DirectDrawModes() that matches desc's width, height and bit
    // count (each when given); the callback returns false to stop. Pitch is width x bytes.
    using ModeCallback = bool (*)(const DDSURFACEDESC2 &mode, void *context);
    HRESULT EnumDisplayModes(uint32_t flags, const DDSURFACEDESC2 *filter, void *context,
                             ModeCallback callback);
    // Sets the mode that primary surfaces take; DDERR_INVALIDMODE for one not listed.
    HRESULT SetDisplayMode(uint32_t width, uint32_t height, uint32_t bpp, uint32_t refresh,
                           uint32_t flags);
    HRESULT RestoreDisplayMode();
    // The format and size of a primary surface now: the display mode in full screen, else
    // the desktop.
    HRESULT GetDisplayMode(DDSURFACEDESC2 *desc) const;
    // Creates a surface from the description: a primary takes the display mode or the
    // desktop size (a flip chain with DDSCAPS_FLIP and a back-buffer count of 1 gets its back
    // buffer; more than one is refused with DDERR_INVALIDPARAMS); others need a width and
    // height (1 to 16384) and take the given pixel format or the display's; DDSD_LPSURFACE
    // with DDSD_PITCH wraps the caller's memory, which must outlive the surface.
    // DDSCAPS_VIDEOMEMORY surfaces (a chain counts whole) share VideoMemoryTotal() bytes:
    // DDERR_OUTOFVIDEOMEMORY when they would not fit. DDERR_INVALIDPARAMS or
    // DDERR_INVALIDPIXELFORMAT on a bad description; *out null on any failure.
    HRESULT CreateSurface(const DDSURFACEDESC2 *desc, DirectDrawSurface **out, void *outer);
    HRESULT CreatePalette(uint32_t flags, const PALETTEENTRY *entries, DirectDrawPalette **out,
                          void *outer);
    HRESULT CreateClipper(uint32_t flags, DirectDrawClipper **out, void *outer);
    // Texture memory: a fixed total, less the bytes of every texture surface alive.
    HRESULT GetAvailableVidMem(const uint32_t *caps, uint32_t *total, uint32_t *free) const;
    HRESULT TestCooperativeLevel() const { return DD_OK; }
    HRESULT RestoreAllSurfaces() { return DD_OK; }

    // ---- for the other platform layers ----
    static constexpr uint32_t TextureMemoryTotal = 64u << 20;
    // Bytes of video memory each DirectDraw object has for DDSCAPS_VIDEOMEMORY surfaces
    // (64 MB unless set). Set at start-up or in tests, before surfaces are made.
    static size_t VideoMemoryTotal();
    static void SetVideoMemoryTotal(size_t bytes);
    size_t VideoMemoryUsed() const { return videoBytes_.load(); }
    size_t TextureBytes() const { return textureBytes_.load(); }
    int LiveSurfaces() const { return liveSurfaces_.load(); }
    // The desktop a window sits on: its size and depth (8, 16 or 32).
    void SetDesktop(int width, int height, int bpp);
    bool FullScreen() const { return (coop_ & DDSCL_FULLSCREEN) != 0; }

private:
    friend class DirectDrawSurface;
    friend SURFACE_API HRESULT DirectDrawCreate(const GUID *driver, DirectDraw **out, void *outer);
    DirectDraw() = default;
    DirectDrawSurface *NewSurface(int width, int height, const DDPIXELFORMAT &pf, uint32_t caps,
                                  uint32_t caps2, uint8_t *memory, int pitch);

    std::atomic<uint32_t> coop_{DDSCL_NORMAL};
    DisplayMode mode_{640, 480, 32};
    bool modeSet_ = false;
    DisplayMode desktop_{1024, 768, 32};
    std::atomic<size_t> textureBytes_{0};
    std::atomic<size_t> videoBytes_{0};
    std::atomic<int> liveSurfaces_{0};
    mutable std::mutex mutex_;
};

// Creates a DirectDraw object (driver null: the only one). Any thread.
SURFACE_API HRESULT DirectDrawCreate(const GUID *driver, DirectDraw **out, void *outer);

// The desktop depth a new DirectDraw object starts with: 32 unless VESKAR_DESKTOP_DEPTH is 16
// or 8 (palettised: a 3D device cannot draw in it).
SURFACE_API int DesktopDepth();

} // namespace surface
