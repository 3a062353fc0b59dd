// DirectDraw objects in plain memory: creation, reference counts, locks, palettes, clippers
// and display modes. Blits live in surface_blt.cpp.

#include "platform/surface/surface.h"

#include "platform/surface/surface_local.h"

#include <cstdlib>
#include <cstring>

namespace surface {

// Holds the DirectDraw-style objects and the state they share. A DirectDraw object tracks the
// display mode, the desktop and the memory counters; CreateSurface sizes a request from them,
// reserves video memory and builds the surface through NewSurface, and the surface's destructor
// gives it all back. A surface keeps its owner referenced, so the counters outlive it. Locks and
// drawing contexts share one busy flag, and work queued on a surface is settled before its pixels
// are locked, flipped or freed. Text runs painted through a context either go straight to the
// pixels or wait behind that queued work.
bool operator==(const GUID &a, const GUID &b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, 8) == 0;
}

const GUID IID_IDirectDraw4 = {
    0x9c59509a, 0x39bd, 0x11d1, {0x8c, 0x4a, 0x00, 0xc0, 0x4f, 0xd9, 0x30, 0xc5}};
const GUID IID_IDirectDraw7 = {
    0x15e65ec0, 0x3b9c, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};
const GUID IID_IDirectDrawSurface = {
    0x6c14db81, 0xa733, 0x11ce, {0xa5, 0x21, 0x00, 0x20, 0xaf, 0x0b, 0xe5, 0x60}};
const GUID IID_IDirectDrawSurface4 = {
    0x0b2b8630, 0xad35, 0x11d0, {0x8e, 0xa6, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};
const GUID IID_IDirectDrawSurface7 = {
    0x06675a80, 0x3b9b, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};

// ---- pixel formats ----

DDPIXELFORMAT PixelFormat_R5G6B5() {
    DDPIXELFORMAT pf;
    pf.dwFlags = DDPF_RGB;
    pf.dwRGBBitCount = 16;
    pf.dwRBitMask = 0xF800, pf.dwGBitMask = 0x07E0, pf.dwBBitMask = 0x001F;
    return pf;
}
DDPIXELFORMAT PixelFormat_X8R8G8B8() {
    DDPIXELFORMAT pf;
    pf.dwFlags = DDPF_RGB;
    pf.dwRGBBitCount = 32;
    pf.dwRBitMask = 0xFF0000, pf.dwGBitMask = 0xFF00, pf.dwBBitMask = 0xFF;
    return pf;
}
// Same colour masks as X8R8G8B8; the top byte becomes alpha only because DDPF_ALPHAPIXELS is set
// along with its mask.
DDPIXELFORMAT PixelFormat_A8R8G8B8() {
    DDPIXELFORMAT pf = PixelFormat_X8R8G8B8();
    pf.dwFlags |= DDPF_ALPHAPIXELS;
    pf.dwRGBAlphaBitMask = 0xFF000000u;
    return pf;
}
DDPIXELFORMAT PixelFormat_Indexed8() {
    DDPIXELFORMAT pf;
    pf.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
    pf.dwRGBBitCount = 8;
    return pf;
}

// The order of tests matters: PixelFormat_Indexed8 sets DDPF_RGB as well, so the palettised case
// must be settled before the RGB one, whose switch would answer 0 for 8 bits. CreateSurface relies
// on 0 to refuse a format.
int PixelFormat_Bytes(const DDPIXELFORMAT &pf) {
    if (pf.dwFlags & (DDPF_FOURCC | DDPF_LUMINANCE | DDPF_BUMPDUDV | DDPF_PALETTEINDEXED4))
        return 0;
    if (pf.dwFlags & DDPF_PALETTEINDEXED8)
        return pf.dwRGBBitCount == 8 ? 1 : 0;
    if (!(pf.dwFlags & DDPF_RGB))
        return 0;
    switch (pf.dwRGBBitCount) {
    // A 15-bit pixel still occupies a whole 16-bit word.
    case 15:
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return 4;
    default:
        return 0;
    }
}

// Compares only what decides how a pixel is read: dwSize, the four-character code and the other
// flag bits are ignored. An alpha mask counts only with DDPF_ALPHAPIXELS, so a leftover mask in an
// X8R8G8B8 description does not make it differ.
bool PixelFormat_Equal(const DDPIXELFORMAT &a, const DDPIXELFORMAT &b) {
    uint32_t fa = a.dwFlags & (DDPF_RGB | DDPF_ALPHAPIXELS | DDPF_PALETTEINDEXED8);
    uint32_t fb = b.dwFlags & (DDPF_RGB | DDPF_ALPHAPIXELS | DDPF_PALETTEINDEXED8);
    uint32_t am = (a.dwFlags & DDPF_ALPHAPIXELS) ? a.dwRGBAlphaBitMask : 0;
    uint32_t bm = (b.dwFlags & DDPF_ALPHAPIXELS) ? b.dwRGBAlphaBitMask : 0;
    return fa == fb && a.dwRGBBitCount == b.dwRGBBitCount && a.dwRBitMask == b.dwRBitMask &&
           a.dwGBitMask == b.dwGBitMask && a.dwBBitMask == b.dwBBitMask && am == bm;
}

// ---- reference counts ----

uint32_t RefCounted::AddRef() { return ++refs_; }

// The count after the decrement is kept in a local because the object, refs_ included, is gone
// after delete.
uint32_t RefCounted::Release() {
    uint32_t left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

// ---- palettes and clippers ----

HRESULT DirectDrawPalette::GetEntries(uint32_t, uint32_t start, uint32_t count,
                                      PALETTEENTRY *out) const {
    // Subtracting instead of adding keeps the check from wrapping: start 16 with count 0xFFFFFFF8
    // would sum to 8 and pass, while 256 - 16 = 240 refuses it. Start 256 with count 0 is valid
    // and copies nothing.
    if (!out || start > 256 || count > 256 - start)
        return DDERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> hold(mutex_);
    std::memcpy(out, entries_ + start, count * sizeof(PALETTEENTRY));
    return DD_OK;
}

HRESULT DirectDrawPalette::SetEntries(uint32_t, uint32_t start, uint32_t count,
                                      const PALETTEENTRY *in) {
    if (!in || start > 256 || count > 256 - start)
        return DDERR_INVALIDPARAMS;
    // The lock keeps a reader in GetEntries from seeing a half-written range.
    std::lock_guard<std::mutex> hold(mutex_);
    std::memcpy(entries_ + start, in, count * sizeof(PALETTEENTRY));
    return DD_OK;
}

HRESULT DirectDrawClipper::SetHWnd(uint32_t, uintptr_t window) {
    window_ = window;
    return DD_OK;
}

// ---- display modes ----

namespace {

// The list in force, filled from the fixed modes on first use. SetDisplayModes assigns into the
// same vector, so a reference from DisplayModes() shows the new list, but iterators and element
// pointers taken earlier do not survive.
std::vector<DisplayMode> &ListedModes() {
    static std::vector<DisplayMode> modes = DisplayModes_Fixed();
    return modes;
}

} // namespace

const std::vector<DisplayMode> &DisplayModes() { return ListedModes(); }

void SetDisplayModes(const std::vector<DisplayMode> &modes) { ListedModes() = modes; }

// Built once, with both depths of a size side by side: 640 x 480 x 16, 640 x 480 x 32, 800 x 600 x
// 16 and so on, 7 x 2 = 14 modes.
const std::vector<DisplayMode> &DisplayModes_Fixed() {
    static const std::vector<DisplayMode> modes = [] {
        const int sizes[][2] = {{640, 480},  {800, 600},   {1024, 768}, {1152, 864},
                                {1280, 960}, {1280, 1024}, {1600, 1200}};
        std::vector<DisplayMode> m;
        for (const auto &s : sizes)
            for (int bpp : {16, 32})
                m.push_back({s[0], s[1], bpp});
        return m;
    }();
    return modes;
}

std::vector<DisplayMode> DirectDrawModes() {
    std::vector<DisplayMode> modes = DisplayModes();
    // The original length is fixed here because the vector grows inside the loop; entries from
    // this index on are the 8-bit modes added so far.
    const size_t listed = modes.size();
    for (size_t i = 0; i < listed; ++i) {
        bool seen = false;
        // Searching only the added part gives one 8-bit mode per size. With the fixed list, 640 x
        // 480 x 16 adds 640 x 480 x 8, then 640 x 480 x 32 finds it and adds nothing: 14 modes
        // become 21.
        for (size_t k = listed; k < modes.size() && !seen; ++k)
            seen = modes[k].width == modes[i].width && modes[k].height == modes[i].height;
        if (!seen)
            modes.push_back({modes[i].width, modes[i].height, 8});
    }
    return modes;
}

int DesktopDepth() {
    const char *v = std::getenv("VESKAR_DESKTOP_DEPTH");
    // Text that is not a number gives 0 from atoi and so ends up as 32, as does any other depth
    // than 8 or 16, such as 24.
    const int depth = v ? std::atoi(v) : 32;
    return depth == 16 || depth == 8 ? depth : 32;
}

namespace {

// Any depth other than 8 or 16 falls to the 32-bit format, which matches the depths SetDesktop and
// DesktopDepth let through.
DDPIXELFORMAT FormatForDepth(int bpp) {
    if (bpp == 8)
        return PixelFormat_Indexed8();
    return bpp == 16 ? PixelFormat_R5G6B5() : PixelFormat_X8R8G8B8();
}

// One limit for the whole process, while the bytes used are counted in each DirectDraw object.
// Atomic because surfaces may be created on several threads.
std::atomic<size_t> videoMemoryTotal{size_t(64) << 20};

// Overwrites the whole description. The pitch is the bare row size, 1152 x 2 = 2304 for a 16-bit
// mode, without the rounding to four bytes that NewSurface applies.
void DescribeMode(const DisplayMode &m, DDSURFACEDESC2 *d) {
    *d = DDSURFACEDESC2();
    d->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    d->dwWidth = uint32_t(m.width);
    d->dwHeight = uint32_t(m.height);
    d->lPitch = m.width * (m.bpp / 8);
    d->ddpfPixelFormat = FormatForDepth(m.bpp);
}

// Keeps size arithmetic within int: the widest row is 16384 x 4 = 65536 bytes, and 16384 such rows
// make 2^30.
constexpr int MaxSide = 16384;

} // namespace

// ---- the DirectDraw object ----

HRESULT DirectDrawCreate(const GUID *, DirectDraw **out, void *) {
    if (!out)
        return DDERR_INVALIDPARAMS;
    *out = new DirectDraw();
    (*out)->desktop_.bpp = DesktopDepth();
    return DD_OK;
}

// Both identifiers are answered with this same object, so the caller gets one more reference, not
// a new object. *out is cleared first so that a refusal leaves null.
HRESULT DirectDraw::QueryInterface(const GUID &iid, void **out) {
    if (!out)
        return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (!(iid == IID_IDirectDraw4) && !(iid == IID_IDirectDraw7))
        return DDERR_NOINTERFACE;
    AddRef();
    *out = this;
    return DD_OK;
}

HRESULT DirectDraw::SetCooperativeLevel(uintptr_t, uint32_t flags) {
    coop_ = flags;
    return DD_OK;
}

HRESULT DirectDraw::EnumDisplayModes(uint32_t, const DDSURFACEDESC2 *filter, void *context,
                                     ModeCallback callback) {
    if (!callback)
        return DDERR_INVALIDPARAMS;
    // Walks a copy of the list and holds no lock, so the callback may itself call SetDisplayMode.
    for (const DisplayMode &m : DirectDrawModes()) {
        if (filter) {
            // A filter field counts only when its flag is set and its value is not zero; a flagged
            // zero matches every mode.
            if ((filter->dwFlags & DDSD_WIDTH) && filter->dwWidth &&
                filter->dwWidth != uint32_t(m.width))
                continue;
            if ((filter->dwFlags & DDSD_HEIGHT) && filter->dwHeight &&
                filter->dwHeight != uint32_t(m.height))
                continue;
            if ((filter->dwFlags & DDSD_PIXELFORMAT) && filter->ddpfPixelFormat.dwRGBBitCount &&
                filter->ddpfPixelFormat.dwRGBBitCount != uint32_t(m.bpp))
                continue;
        }
        DDSURFACEDESC2 d;
        DescribeMode(m, &d);
        // Stopping early is not a failure: the result is DD_OK either way. The description lives
        // only for this call, so the callback must copy what it wants to keep.
        if (!callback(d, context))
            break;
    }
    return DD_OK;
}

// All three numbers must match a listed mode exactly. The mode is stored even in windowed use, but
// GetDisplayMode heeds it only while the cooperative level is full screen. Surfaces that exist
// already keep their size.
HRESULT DirectDraw::SetDisplayMode(uint32_t width, uint32_t height, uint32_t bpp, uint32_t,
                                   uint32_t) {
    for (const DisplayMode &m : DirectDrawModes())
        if (uint32_t(m.width) == width && uint32_t(m.height) == height && uint32_t(m.bpp) == bpp) {
            std::lock_guard<std::mutex> hold(mutex_);
            mode_ = m;
            modeSet_ = true;
            return DD_OK;
        }
    return DDERR_INVALIDMODE;
}

HRESULT DirectDraw::RestoreDisplayMode() {
    std::lock_guard<std::mutex> hold(mutex_);
    // mode_ keeps its old value, which has no effect until SetDisplayMode sets the flag again.
    modeSet_ = false;
    return DD_OK;
}

HRESULT DirectDraw::GetDisplayMode(DDSURFACEDESC2 *desc) const {
    if (!desc)
        return DDERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> hold(mutex_);
    DescribeMode(FullScreen() && modeSet_ ? mode_ : desktop_, desc);
    return DD_OK;
}

// Each value is judged alone: SetDesktop(0, 900, 24) keeps the old width, takes the height 900 and
// turns the depth into 32.
void DirectDraw::SetDesktop(int width, int height, int bpp) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (width > 0 && width <= MaxSide)
        desktop_.width = width;
    if (height > 0 && height <= MaxSide)
        desktop_.height = height;
    desktop_.bpp = bpp == 16 || bpp == 8 ? bpp : 32;
}

size_t DirectDraw::VideoMemoryTotal() { return videoMemoryTotal.load(); }

void DirectDraw::SetVideoMemoryTotal(size_t bytes) { videoMemoryTotal = bytes; }

// Reports the texture counter, not the video memory that CreateSurface reserves; the two are kept
// apart.
HRESULT DirectDraw::GetAvailableVidMem(const uint32_t *, uint32_t *total, uint32_t *free) const {
    size_t used = textureBytes_.load();
    if (total)
        *total = TextureMemoryTotal;
    // Creating a texture is never refused for this total, so the used bytes can pass it. The test
    // then reports 0 where the unsigned subtraction would wrap to a huge number.
    if (free)
        *free = used >= TextureMemoryTotal ? 0 : uint32_t(TextureMemoryTotal - used);
    return DD_OK;
}

HRESULT DirectDraw::CreatePalette(uint32_t, const PALETTEENTRY *entries, DirectDrawPalette **out,
                                  void *) {
    if (!out)
        return DDERR_INVALIDPARAMS;
    DirectDrawPalette *p = new DirectDrawPalette();
    // A given table must hold 256 entries. Without one the palette stays all zero.
    if (entries)
        p->SetEntries(0, 0, 256, entries);
    *out = p;
    return DD_OK;
}

HRESULT DirectDraw::CreateClipper(uint32_t, DirectDrawClipper **out, void *) {
    if (!out)
        return DDERR_INVALIDPARAMS;
    *out = new DirectDrawClipper();
    return DD_OK;
}

// Builds a surface from values CreateSurface has already checked; it refuses nothing itself. The
// result carries one reference, which goes to the caller or, for a back buffer, to its front
// surface.
DirectDrawSurface *DirectDraw::NewSurface(int width, int height, const DDPIXELFORMAT &pf,
                                          uint32_t caps, uint32_t caps2, uint8_t *memory,
                                          int pitch) {
    int bytes = PixelFormat_Bytes(pf);
    DirectDrawSurface *s = new DirectDrawSurface();
    // Each surface holds its DirectDraw object, because the destructor still has to give bytes
    // back to its counters. That reference is dropped there.
    AddRef();
    s->owner_ = this;
    s->width_ = width;
    s->height_ = height;
    s->format_ = pf;
    s->caps_ = caps;
    s->caps2_ = caps2;
    // Caller's memory is used with the caller's pitch and never freed here; storage_ stays empty.
    if (memory) {
        s->pixels_ = memory;
        s->pitch_ = pitch;
    } else {
        // Rows are rounded up to a multiple of four bytes: 5 pixels of 2 bytes are 10, and (10 +
        // 3) & ~3 = 12. CreateSurface repeats this formula when it reserves video memory, so the
        // two must change together.
        s->pitch_ = (width * bytes + 3) & ~3;
        s->storage_.assign(size_t(s->pitch_) * height, 0);
        s->pixels_ = s->storage_.data();
    }
    if (caps & DDSCAPS_TEXTURE) {
        // Counts pixels without row padding, and counts textures over the caller's memory too. The
        // amount is stored so that the destructor subtracts exactly what was added.
        s->countedBytes_ = size_t(bytes) * width * height;
        textureBytes_ += s->countedBytes_;
    }
    ++liveSurfaces_;
    return s;
}

HRESULT DirectDraw::CreateSurface(const DDSURFACEDESC2 *desc, DirectDrawSurface **out, void *) {
    if (!out)
        return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (!desc)
        return DDERR_INVALIDPARAMS;
    uint32_t caps = (desc->dwFlags & DDSD_CAPS) ? desc->dwCaps : 0;
    uint32_t caps2 = (desc->dwFlags & DDSD_CAPS) ? desc->dwCaps2 : 0;
    DDSURFACEDESC2 display;
    // Supplies the defaults: a primary takes its size and format from here, other surfaces only
    // the format when they give none.
    GetDisplayMode(&display);
    DDPIXELFORMAT pf = display.ddpfPixelFormat;
    int width = int(display.dwWidth), height = int(display.dwHeight);

    // Video memory is taken for the whole request, or refused.
    auto takeVideo = [&](size_t bytes) {
        if (!(caps & DDSCAPS_VIDEOMEMORY))
            return true;
        size_t used = videoBytes_.load();
        do {
            // Compared by subtraction so that the sum cannot overflow. With 64 MB, a 1024 x 768 x
            // 32 chain of two takes 4096 x 768 x 2 = 6291456 bytes: ten fit, the eleventh is
            // refused.
            if (bytes > VideoMemoryTotal() || used > VideoMemoryTotal() - bytes)
                return false;
        } while (!videoBytes_.compare_exchange_weak(used, used + bytes));
        return true;
    };

    if (caps & DDSCAPS_PRIMARYSURFACE) {
        // A back-buffer count without DDSCAPS_FLIP is ignored and gives a single primary.
        int backs = (desc->dwFlags & DDSD_BACKBUFFERCOUNT) && (caps & DDSCAPS_FLIP)
                        ? int(desc->dwBackBufferCount)
                        : 0;
        // A flip chain here has one back buffer.
        if (backs > 1)
            return DDERR_INVALIDPARAMS;
        const size_t chainBytes = size_t((width * PixelFormat_Bytes(pf) + 3) & ~3) * height *
                                  (backs + 1);
        if (!takeVideo(chainBytes))
            return DDERR_OUTOFVIDEOMEMORY;
        DirectDrawSurface *front =
            NewSurface(width, height, pf, caps | DDSCAPS_FRONTBUFFER, caps2, nullptr, 0);
        // The front carries the charge for the whole chain and the back buffer keeps 0, so the
        // bytes are returned once, when the front is destroyed.
        front->videoBytes_ = caps & DDSCAPS_VIDEOMEMORY ? chainBytes : 0;
        if (backs > 0) {
            uint32_t backCaps = (caps & ~(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER)) |
                                DDSCAPS_BACKBUFFER;
            DirectDrawSurface *back = NewSurface(width, height, pf, backCaps, caps2, nullptr, 0);
            // The back buffer's first reference now belongs to the front, which releases it in its
            // destructor. Callers get their own through GetAttachedSurface.
            front->back_ = back;
            back->frontOwner_ = front;
        }
        *out = front;
        return DD_OK;
    }

    if (!(desc->dwFlags & DDSD_WIDTH) || !(desc->dwFlags & DDSD_HEIGHT) || desc->dwWidth == 0 ||
        desc->dwHeight == 0 || desc->dwWidth > uint32_t(MaxSide) ||
        desc->dwHeight > uint32_t(MaxSide))
        return DDERR_INVALIDPARAMS;
    width = int(desc->dwWidth);
    height = int(desc->dwHeight);
    if (desc->dwFlags & DDSD_PIXELFORMAT)
        pf = desc->ddpfPixelFormat;
    int bytes = PixelFormat_Bytes(pf);
    if (bytes == 0)
        return DDERR_INVALIDPIXELFORMAT;
    uint8_t *memory = nullptr;
    int pitch = 0;
    if (desc->dwFlags & DDSD_LPSURFACE) {
        // Wrapped memory needs an explicit pitch that covers at least one row of pixels; a
        // negative pitch fails this test as well.
        if (!desc->lpSurface || !(desc->dwFlags & DDSD_PITCH) || desc->lPitch < width * bytes)
            return DDERR_INVALIDPARAMS;
        memory = static_cast<uint8_t *>(desc->lpSurface);
        pitch = desc->lPitch;
    }
    // Wrapped memory costs no video memory, since nothing is allocated for it.
    const size_t videoBytes = memory ? 0 : size_t((width * bytes + 3) & ~3) * height;
    if (!takeVideo(videoBytes))
        return DDERR_OUTOFVIDEOMEMORY;
    DirectDrawSurface *s = NewSurface(width, height, pf, caps, caps2, memory, pitch);
    s->videoBytes_ = caps & DDSCAPS_VIDEOMEMORY ? videoBytes : 0;
    if (desc->dwFlags & DDSD_CKSRCBLT) {
        s->hasKey_ = true;
        // Both ends of the key are taken as given, unlike SetColorKey, which copies low into high
        // when DDCKEY_COLORSPACE is missing.
        s->key_ = desc->ddckCKSrcBlt;
    }
    *out = s;
    return DD_OK;
}

// ---- surfaces ----

DirectDrawSurface::~DirectDrawSurface() {
    // Comes first because queued work may still use the pixels, which are freed with storage_ when
    // the destructor ends.
    Settle();
    if (back_) {
        // Someone else may still hold the back buffer, so its pointer to this dying front is
        // cleared before the release.
        back_->frontOwner_ = nullptr;
        back_->Release();
    }
    if (palette_)
        palette_->Release();
    if (clipper_)
        clipper_->Release();
    if (owner_) {
        owner_->textureBytes_ -= countedBytes_;
        owner_->videoBytes_ -= videoBytes_;
        --owner_->liveSurfaces_;
        // Must stay last: this may be the final reference to the DirectDraw object, and the
        // counters above live in it.
        owner_->Release();
    }
}

// A surface remembers one piece of work at a time. Marking the same work again changes nothing and
// returns false; different work is finished before it is replaced, so its use of the pixels ends
// before the new work's begins.
bool DirectDrawSurface::MarkPending(PendingWork *work) {
    PendingWork *before = pending_.load(std::memory_order_acquire);
    if (before == work)
        return false;
    if (before)
        before->FinishWork();
    pending_.store(work, std::memory_order_release);
    return true;
}

void DirectDrawSurface::UnmarkPending(PendingWork *work) {
    // Clears the mark only if it is still this work's, so work that finishes late cannot wipe out
    // the mark of its successor.
    pending_.compare_exchange_strong(work, nullptr, std::memory_order_acq_rel);
}

HRESULT DirectDrawSurface::QueryInterface(const GUID &iid, void **out) {
    if (!out)
        return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (!(iid == IID_IDirectDrawSurface) && !(iid == IID_IDirectDrawSurface4) &&
        !(iid == IID_IDirectDrawSurface7))
        return DDERR_NOINTERFACE;
    AddRef();
    *out = this;
    return DD_OK;
}

// Starts from a blank description, so lpSurface is null and unflagged here; Lock adds it
// afterwards.
void DirectDrawSurface::Describe(DDSURFACEDESC2 *d) const {
    *d = DDSURFACEDESC2();
    d->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    d->dwWidth = uint32_t(width_);
    d->dwHeight = uint32_t(height_);
    d->lPitch = pitch_;
    d->ddpfPixelFormat = format_;
    d->dwCaps = caps_;
    d->dwCaps2 = caps2_;
    if (hasKey_) {
        d->dwFlags |= DDSD_CKSRCBLT;
        d->ddckCKSrcBlt = key_;
    }
}

HRESULT DirectDrawSurface::Lock(const RECT *rect, DDSURFACEDESC2 *desc, uint32_t, void *) {
    if (!desc)
        return DDERR_INVALIDPARAMS;
    size_t offset = 0;
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right ||
            rect->top >= rect->bottom || rect->right > width_ || rect->bottom > height_)
            return DDERR_INVALIDRECT;
        // On a 16-bit surface with pitch 1280, a rectangle at left 20, top 10 starts 10 x 1280 +
        // 20 x 2 = 12840 bytes in. The description still gives the full surface size and pitch.
        offset = size_t(rect->top) * pitch_ + size_t(rect->left) * PixelFormat_Bytes(format_);
    }
    Settle();
    bool expected = false;
    // The exchange lets one caller win when two lock at once. The loser's desc is left untouched.
    if (!locked_.compare_exchange_strong(expected, true))
        return DDERR_SURFACEBUSY;
    Describe(desc);
    desc->dwFlags |= DDSD_LPSURFACE;
    desc->lpSurface = pixels_ + offset;
    return DD_OK;
}

HRESULT DirectDrawSurface::Unlock(const RECT *) {
    // A drawing context holds the same flag as a lock, so Unlock must not release it; only
    // ReleaseDC may.
    if (dcOut_)
        return DDERR_NOTLOCKED;
    bool expected = true;
    if (!locked_.compare_exchange_strong(expected, false))
        return DDERR_NOTLOCKED;
    Touch();
    return DD_OK;
}

HRESULT DirectDrawSurface::GetSurfaceDesc(DDSURFACEDESC2 *desc) const {
    if (!desc)
        return DDERR_INVALIDPARAMS;
    Describe(desc);
    return DD_OK;
}

HRESULT DirectDrawSurface::GetPixelFormat(DDPIXELFORMAT *pf) const {
    if (!pf)
        return DDERR_INVALIDPARAMS;
    *pf = format_;
    return DD_OK;
}

HRESULT DirectDrawSurface::GetCaps(uint32_t *caps) const {
    if (!caps)
        return DDERR_INVALIDPARAMS;
    *caps = caps_;
    return DD_OK;
}

HRESULT DirectDrawSurface::SetColorKey(uint32_t flags, const DDCOLORKEY *key) {
    if (!(flags & DDCKEY_SRCBLT))
        return DDERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> hold(mutex_);
    // A null key removes the key, after which GetColorKey answers DDERR_NOTFOUND.
    if (!key) {
        hasKey_ = false;
        return DD_OK;
    }
    hasKey_ = true;
    key_ = *key;
    if (!(flags & DDCKEY_COLORSPACE))
        key_.dwColorSpaceHighValue = key_.dwColorSpaceLowValue;
    return DD_OK;
}

HRESULT DirectDrawSurface::GetColorKey(uint32_t flags, DDCOLORKEY *key) const {
    if (!(flags & DDCKEY_SRCBLT) || !key)
        return DDERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> hold(mutex_);
    if (!hasKey_)
        return DDERR_NOTFOUND;
    *key = key_;
    return DD_OK;
}

HRESULT DirectDrawSurface::GetAttachedSurface(const uint32_t *, DirectDrawSurface **out) {
    if (!out)
        return DDERR_INVALIDPARAMS;
    *out = back_;
    if (!back_)
        return DDERR_NOTFOUND;
    back_->AddRef();
    return DD_OK;
}

// Works only on the front of a chain; a back buffer has no back_ of its own and gives
// DDERR_NOTFLIPPABLE. The target argument is not used.
HRESULT DirectDrawSurface::Flip(DirectDrawSurface *, uint32_t) {
    DirectDrawSurface *back = back_;
    if (!back)
        return DDERR_NOTFLIPPABLE;
    // Work queued on either surface must end before the swap, or it could write to memory that now
    // belongs to the other one.
    Settle();
    back->Settle();
    // Takes both mutexes together without risk of deadlock against a thread locking them in the
    // other order.
    std::scoped_lock hold(mutex_, back->mutex_);
    // Whoever holds a lock or a drawing context has a pointer into the memory, so it may not
    // change sides.
    if (locked_ || back->locked_)
        return DDERR_SURFACEBUSY;
    std::swap(pixels_, back->pixels_);
    // Swapping vectors moves their buffers without copying, so the pixel pointers swapped above
    // stay valid. The pitch needs no swap because both surfaces were made with the same size and
    // format. Keys, palettes and clippers stay with their objects.
    storage_.swap(back->storage_);
    Touch();
    back->Touch();
    return DD_OK;
}

namespace {

// Swaps a referenced object held in slot for another (either may be null).
template <class T> HRESULT SetHeld(std::mutex &m, T *&slot, T *value) {
    std::lock_guard<std::mutex> hold(m);
    // The new object is referenced before the old one is released: setting the same object again
    // could otherwise drop its count to 0 and delete it.
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
    return DD_OK;
}

// Hands out the object held in slot with a reference of its own; DDERR_NOTFOUND when none.
template <class T> HRESULT GetHeld(std::mutex &m, T *slot, T **out) {
    if (!out)
        return DDERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> hold(m);
    *out = slot;
    if (!slot)
        return DDERR_NOTFOUND;
    slot->AddRef();
    return DD_OK;
}

} // namespace

HRESULT DirectDrawSurface::SetPalette(DirectDrawPalette *palette) {
    return SetHeld(mutex_, palette_, palette);
}
HRESULT DirectDrawSurface::GetPalette(DirectDrawPalette **out) {
    return GetHeld(mutex_, palette_, out);
}
HRESULT DirectDrawSurface::SetClipper(DirectDrawClipper *clipper) {
    return SetHeld(mutex_, clipper_, clipper);
}
HRESULT DirectDrawSurface::GetClipper(DirectDrawClipper **out) {
    return GetHeld(mutex_, clipper_, out);
}

HRESULT DirectDrawSurface::GetDDInterface(void **out) {
    if (!out)
        return DDERR_INVALIDPARAMS;
    owner_->AddRef();
    *out = owner_;
    return DD_OK;
}

HRESULT DirectDrawSurface::GetDC(HDC *out) {
    if (!out)
        return DDERR_INVALIDPARAMS;
    *out = nullptr;
    // Tested before the flag so that a second GetDC gets its own error, while a plain Lock gives
    // DDERR_SURFACEBUSY.
    if (dcOut_)
        return DDERR_DCALREADYCREATED;
    bool expected = false;
    if (!locked_.compare_exchange_strong(expected, true))
        return DDERR_SURFACEBUSY;
    dcOut_ = true;
    std::vector<PixelRun> runs;
    // The run list is carried around the reset of dc_, so that repeated text drawing need not
    // allocate it afresh.
    runs.swap(dc_.runs); // keeps its memory
    runs.clear();
    dc_ = DeviceContext();
    dc_.runs.swap(runs);
    dc_.surface = this;
    // Drawing waits for queued work only when it must: the context's runs can join the work.
    dc_.pixels = pending_.load(std::memory_order_acquire) ? nullptr : pixels_;
    dc_.pitch = pitch_;
    dc_.width = width_;
    dc_.height = height_;
    dc_.format = format_;
    *out = &dc_;
    return DD_OK;
}

HRESULT DirectDrawSurface::ReleaseDC(HDC dc) {
    if (!dcOut_ || dc != &dc_)
        return DDERR_INVALIDPARAMS;
    // Runs are left only when the context never got its pixels. The queued work is offered them
    // first, which avoids waiting; if there is none or it declines, DC_Pixels settles and paints
    // them here. The array is emptied right after, so work that takes the runs must not keep the
    // pointer.
    if (!dc_.runs.empty()) {
        PendingWork *w = pending_.load(std::memory_order_acquire);
        if (!w || !w->TakeRuns(this, dc_.runs.data(), dc_.runs.size()))
            DC_Pixels(&dc_);
    }
    dcOut_ = false;
    std::vector<PixelRun> runs;
    runs.swap(dc_.runs);
    runs.clear();
    dc_ = DeviceContext();
    dc_.runs.swap(runs);
    // Released after the context is reset, so the next GetDC or Lock cannot get in while dc_ is
    // still being cleared.
    locked_ = false;
    Touch();
    return DD_OK;
}

// Later runs overwrite earlier ones where they overlap. The row band lets a caller paint part of
// the surface at a time.
void PaintRuns(uint8_t *pixels, int pitch, int bytes, const PixelRun *runs, size_t count, int y0,
               int y1) {
    for (size_t i = 0; i < count; ++i) {
        const PixelRun &r = runs[i];
        if (r.y < y0 || r.y >= y1)
            continue;
        // With pitch 1280 and 2-byte pixels, a run at row 2 from x 3 to 5 starts at 2 x 1280 + 3 x
        // 2 = 2566 and writes two pixels, four bytes.
        uint8_t *p = pixels + int64_t(r.y) * pitch + int64_t(r.x0) * bytes;
        if (bytes == 2) {
            for (int x = r.x0; x < r.x1; ++x, p += 2) {
                // Low byte first: raw 0xF800 is stored as 00 F8.
                p[0] = uint8_t(r.raw);
                p[1] = uint8_t(r.raw >> 8);
            }
        } else {
            for (int x = r.x0; x < r.x1; ++x, p += 4)
                std::memcpy(p, &r.raw, 4);
        }
    }
}

void DC_Paint(HDC dc, const PixelRun *runs, size_t count) {
    if (!dc || count == 0)
        return;
    // Once the pixels are there, the context's list is empty, so painting directly keeps the order
    // of drawing.
    if (dc->pixels)
        PaintRuns(dc->pixels, dc->pitch, PixelFormat_Bytes(dc->format), runs, count, 0, dc->height);
    else
        dc->runs.insert(dc->runs.end(), runs, runs + count);
}

// After the first successful call the pointer stays in the context, so later calls return at once
// and later DC_Paint calls skip the list.
uint8_t *DC_Pixels(HDC dc) {
    if (!dc || dc->pixels || !dc->surface)
        return dc ? dc->pixels : nullptr;
    DirectDrawSurface *s = dc->surface;
    // The order is fixed: the queued work was there first, so the runs must be painted on top of
    // its result. The pixels are fetched after it is done.
    s->Settle();
    dc->pixels = s->Pixels();
    PaintRuns(dc->pixels, dc->pitch, PixelFormat_Bytes(dc->format), dc->runs.data(),
              dc->runs.size(), 0, dc->height);
    dc->runs.clear();
    return dc->pixels;
}

} // namespace surface
