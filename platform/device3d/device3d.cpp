// The software 3D device: states, transforms, viewport, clears, scenes and drawing through the
// rasteriser. Vertex buffers and the Direct3D object live in device3d_vb.cpp.

#include "platform/device3d/device3d.h"

#include "platform/device3d/device3d_bands.h"
#include "platform/os/os.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

namespace device3d {

using surface::DirectDrawSurface;

// SoftwareDeviceDesc reports this identifier as the device's own.
const surface::GUID IID_IDirect3DRGBDevice = {
    0xa4665c60, 0x2673, 0x11cf, {0xa3, 0x1a, 0x00, 0xaa, 0x00, 0xb9, 0x33, 0x56}};
const surface::GUID IID_IDirect3D7 = {
    0xf5049e77, 0x4861, 0x11d2, {0xa4, 0x07, 0x00, 0xa0, 0xc9, 0x06, 0x29, 0xa8}};

D3DMATRIX Matrix_Identity() {
    D3DMATRIX m;
    std::memset(&m, 0, sizeof m);
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Each result element is the sum over k of a's row i times b's column j, with the rows stored one
// after another from _11 on. For row vectors this applies a first and b second, so the order of
// the arguments matters. The result is built in a local matrix, so it may be assigned to one of
// the arguments.
D3DMATRIX Matrix_Multiply(const D3DMATRIX &a, const D3DMATRIX &b) {
    const float *x = &a._11, *y = &b._11;
    D3DMATRIX m;
    float *r = &m._11;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += x[i * 4 + k] * y[k * 4 + j];
            r[i * 4 + j] = s;
        }
    return m;
}

// Bytes per vertex, or 0 for a format without already transformed positions, which the callers
// turn into an error. The base 16 bytes are x, y, z and rhw. With diffuse, specular and one
// texture set the stride is 16 + 4 + 4 + 8 = 32.
int FvfStride(uint32_t fvf) {
    if ((fvf & 0xE) != D3DFVF_XYZRHW)
        return 0;
    int stride = 16;
    if (fvf & D3DFVF_NORMAL)
        stride += 12;
    if (fvf & D3DFVF_DIFFUSE)
        stride += 4;
    if (fvf & D3DFVF_SPECULAR)
        stride += 4;
    // Each texture set counts as two floats.
    stride += 8 * int((fvf & D3DFVF_TEXCOUNT_MASK) >> 8);
    return stride;
}

D3DDEVICEDESC7 SoftwareDeviceDesc() {
    D3DDEVICEDESC7 d;
    // Whatever is not set below is reported as zero, that is, as not supported.
    std::memset(&d, 0, sizeof d);
    d.dwDevCaps = D3DDEVCAPS_FLOATTLVERTEX | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                  D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX;
    D3DPRIMCAPS caps;
    std::memset(&caps, 0, sizeof caps);
    caps.dwRasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGTABLE;
    caps.dwZCmpCaps = 0xFF;
    caps.dwSrcBlendCaps = caps.dwDestBlendCaps = 0x3FF;
    caps.dwTextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_POW2 |
                         D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_TRANSPARENCY;
    caps.dwTextureFilterCaps = 0x3;
    caps.dwTextureAddressCaps = 0x5;
    d.dpcLineCaps = d.dpcTriCaps = caps;
    d.dwMinTextureWidth = d.dwMinTextureHeight = 1;
    d.dwMaxTextureWidth = d.dwMaxTextureHeight = 2048;
    // One stage matches BuildState, which reads only stage 0.
    d.wMaxTextureBlendStages = 1;
    d.wMaxSimultaneousTextures = 1;
    d.deviceGUID = IID_IDirect3DRGBDevice;
    return d;
}

// ---- band drawing ----

void Direct3DDevice::FinishWork() {
    // The lock is taken here, so FinishWork must not be called with queueMutex_ already held. The
    // queue's triangle and pixel counts reach calls_ only at this point.
    std::lock_guard<std::mutex> hold(queueMutex_);
    if (bands_)
        bands_->Finish(&calls_.triangles, &calls_.pixels);
    // The target stays marked while there is a queue, so that its whole copies can join it.
    for (DirectDrawSurface *s : marked_)
        if (s != target_ || !bands_)
            s->UnmarkPending(this);
    marked_.clear();
    copiedTo_.clear();
}

namespace {
raster::Target MakeTarget(DirectDrawSurface *s, std::vector<float> &depth, const D3DVIEWPORT7 &vp);
} // namespace

bool Direct3DDevice::TakeCopy(DirectDrawSurface *to, DirectDrawSurface *from) {
    // A false answer leaves the copy to the caller. Only a copy from the target to another surface
    // can join the queue, and only when there is one.
    if (from != target_ || to == target_ || !bands_)
        return false;
    // A surface the queue reads otherwise (a texture) waits for it instead; one that earlier
    // copies write is written by each band in order.
    if (!to->MarkPending(this)) {
        std::lock_guard<std::mutex> hold(queueMutex_);
        if (std::find(copiedTo_.begin(), copiedTo_.end(), to) == copiedTo_.end())
            return false;
        bands_->Copy(MakeTarget(target_, depth_, viewport_), to->Pixels(), to->Pitch());
        return true;
    }
    std::lock_guard<std::mutex> hold(queueMutex_);
    // marked_ lets FinishWork take the mark off again; copiedTo_ lets later copies and Draw
    // recognise that the queue writes this surface.
    marked_.push_back(to);
    copiedTo_.push_back(to);
    bands_->Copy(MakeTarget(target_, depth_, viewport_), to->Pixels(), to->Pitch());
    return true;
}

bool Direct3DDevice::TakeRuns(DirectDrawSurface *to, const surface::PixelRun *runs, size_t count) {
    // Only the target: each band paints its rows after the work before on them, and no queued
    // work reads the target elsewhere.
    if (to != target_ || !bands_)
        return false;
    std::lock_guard<std::mutex> hold(queueMutex_);
    bands_->Paint(MakeTarget(target_, depth_, viewport_), runs, count);
    return true;
}

// Reading the counts in the middle of a frame waits for the queue, because the bands' share is
// missing until then. The cast is needed since finishing changes members.
const Counters &Direct3DDevice::Calls() const {
    const_cast<Direct3DDevice *>(this)->FinishWork();
    return calls_;
}

void Direct3DDevice::ResetCalls() {
    FinishWork();
    calls_ = Counters();
}

// The values are complete on return, but draws made later write to the same memory.
const float *Direct3DDevice::DepthBuffer() const {
    const_cast<Direct3DDevice *>(this)->FinishWork();
    return depth_.data();
}

void Direct3DDevice::SetRasterThreads(int threads) {
    threads_ = std::max(threads, 1);
    // A queue keeps the thread count it was made with, so another count, or a parked queue, means
    // dropping it; Queue makes a new one when it is next needed.
    if ((bands_ && bands_->Threads() != threads_) || parked_)
        DropQueue();
    else
        FinishWork();
    // The count asked for is used until the pace is looked at again from the start.
    alone_ = idle_ = trying_ = false;
    // The zero paceAt_ set below makes WatchPace take its next call as the start of a measure.
    paceScenes_ = 0;
    looksSinceTry_ = CompareNow;
    paceAt_ = {0, 0};
}

void Direct3DDevice::DropQueue() {
    // Parking finishes the work and unmarks the target, after which only parked_ is left to
    // destroy.
    ParkQueue();
    std::lock_guard<std::mutex> hold(queueMutex_);
    parked_.reset();
}

// Sets the queue aside whole, so that Queue can take it up again without building another.
void Direct3DDevice::ParkQueue() {
    FinishWork();
    std::lock_guard<std::mutex> hold(queueMutex_);
    if (bands_) {
        parked_ = std::move(bands_);
        // FinishWork left the target marked because bands_ still existed; with the queue set aside
        // the mark has to go too.
        target_->UnmarkPending(this);
    }
}

namespace {

// Wall time and the processor time of the whole process, both in nanoseconds. The growth of the
// second divided by that of the first is the number of processors kept busy.
PaceReading RealPace() {
    const auto wall = std::chrono::steady_clock::now().time_since_epoch();
    return {uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count()),
            os::ProcessCpuNanoseconds()};
}
// Shared by all devices and replaceable through SetPaceClock while they run, hence atomic.
std::atomic<PaceClock> paceClock{RealPace};

} // namespace

void SetPaceClock(PaceClock clock) { paceClock.store(clock ? clock : RealPace); }

// With park the queue is kept for a trial that may soon go back to bands; without it the queue is
// destroyed. Going over to bands only clears the flag, and Queue supplies the queue at the next
// draw or clear.
void Direct3DDevice::DrawAlone(bool alone, bool park) {
    alone_ = alone;
    if (alone && park)
        ParkQueue();
    else if (alone)
        DropQueue();
}

void Direct3DDevice::WatchPace() {
    // Looked at over a few scenes and a twentieth of a second at the least, so that one slow
    // or quick frame does not switch; the gap between the two idle marks keeps it from going
    // back and forth (bands cost a little more than one thread for the same frames). Busy,
    // the other way is tried for one shorter look about every two seconds (and at the second
    // busy look: the first one's frames carry the start's work), and bands are kept only when
    // their frames are a tenth quicker.
    constexpr int LookScenes = 16;
    constexpr uint64_t LookTime = 50000000, TryTime = 10000000; // ns
    constexpr double IdleBelow = 0.35, BusyAbove = 0.7;         // processors the process keeps busy
    constexpr int TryEvery = 40;                                // busy looks
    constexpr double BandsGain = 0.9;
    // The first scene starts the measure. A processor time of 0 is unknown: never switches.
    const bool started = paceAt_.cpu != 0;
    if (threads_ <= 1 || (++paceScenes_ < LookScenes && started))
        return;
    const PaceReading now = paceClock.load()();
    // When enough scenes have passed but too little time, the count is not reset, so each further
    // scene asks the clock until the look is long enough.
    if (started && now.wall < paceAt_.wall + (trying_ ? TryTime : LookTime))
        return;
    const int scenes = paceScenes_;
    const PaceReading then = paceAt_;
    // The next look starts here, before the tests below, so a reading that is discarded still
    // serves as a starting point.
    paceScenes_ = 0;
    paceAt_ = now;
    // Without a start, with processor time that went back or with no wall time gone by, there is
    // nothing to compare, and the division below needs a positive wall time.
    if (!started || now.cpu < then.cpu || now.wall <= then.wall)
        return;
    // For example, 80 ms of processor time in 50 ms of wall time is 1.6 processors busy; over 16
    // scenes a frame then took 3.125 ms.
    const double wall = double(now.wall - then.wall), busy = double(now.cpu - then.cpu) / wall;
    const double frame = wall / scenes;
    // A load of 0.5 lies between the marks and keeps the former verdict: idle after an idle look,
    // busy after a busy one.
    if (busy < IdleBelow || (idle_ && busy < BusyAbove)) {
        idle_ = true;
        trying_ = false;
        looksSinceTry_ = TryEvery; // compare at the first busy look
        if (!alone_)
            DrawAlone(true);
        return;
    }
    idle_ = false;
    // After a fresh start the count is put to 39, which the next busy look raises to 40 and so
    // begins a trial.
    if (looksSinceTry_ == CompareNow) {
        looksSinceTry_ = TryEvery - 1; // compared at the next look
    } else if (trying_) {
        trying_ = false;
        // frame was measured in the way being tried and otherFrame_ in the way before it, so
        // alone_ decides which is which. With 10 ms for one thread, bands at 8.5 ms are kept,
        // since 8.5 < 9, while bands at 9.2 ms are not.
        const double bands = alone_ ? otherFrame_ : frame, one = alone_ ? frame : otherFrame_;
        DrawAlone(!(bands < BandsGain * one));
    } else if (++looksSinceTry_ >= TryEvery) {
        // A trial begins: this look's frame time is kept for the comparison and the device changes
        // over. A running queue is parked, not destroyed, since the next look may bring it back.
        looksSinceTry_ = 0;
        otherFrame_ = frame;
        trying_ = true;
        DrawAlone(!alone_, true);
    }
}

BandQueue *Direct3DDevice::Queue() {
    // Null tells the caller to draw on its own thread. The caller must then first finish a queue
    // that still exists, or the new drawing would overtake the queued work.
    if (threads_ <= 1 || alone_)
        return nullptr;
    if (!bands_) {
        std::lock_guard<std::mutex> hold(queueMutex_);
        // A parked queue is used before a new one is made.
        bands_ = parked_ ? std::move(parked_) : std::make_unique<BandQueue>(threads_);
    }
    return bands_.get();
}

// ---- the device ----

void Direct3DDevice::DropConverted() {
    // Queued draws may hold pointers into the converted texels, so they end before the map is
    // emptied. Each entry then gives back the reference TextureFor took.
    FinishWork();
    for (auto &entry : converted_)
        entry.first->Release();
    converted_.clear();
}

// The default count starts alone: a paced game never starts its band threads.
Direct3DDevice::Direct3DDevice()
    : threads_(RasterThreadsSetting()), alone_(threads_ > 1 && !RasterThreadsAsked()) {}

// FinishWork leaves the target marked while bands_ exists, so once the queues are gone the mark is
// taken off by hand. The references are given back after that, when no queued work can touch the
// surfaces any more. DropConverted calls FinishWork again, which then finds nothing to do.
Direct3DDevice::~Direct3DDevice() {
    FinishWork();
    bands_.reset();
    parked_.reset();
    if (target_)
        target_->UnmarkPending(this);
    DropConverted();
    for (DirectDrawSurface *&t : textures_)
        if (t)
            t->Release();
    if (target_)
        target_->Release();
}

HRESULT Direct3DDevice::GetCaps(D3DDEVICEDESC7 *desc) const {
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = SoftwareDeviceDesc();
    return D3D_OK;
}

HRESULT Direct3DDevice::EnumTextureFormats(TextureFormatCallback callback, void *context) {
    if (!callback)
        return D3DERR_INVALIDCALL;
    surface::DDPIXELFORMAT formats[2] = {surface::PixelFormat_X8R8G8B8(),
                                         surface::PixelFormat_A8R8G8B8()};
    // A callback that returns 0 ends the enumeration early, and the result is still D3D_OK. The
    // formats are locals, so the callback must copy what it wants to keep.
    for (surface::DDPIXELFORMAT &f : formats)
        if (callback(&f, context) == 0)
            break;
    return D3D_OK;
}

// Calls are counted even when refused. A value is stored as it comes, without a check; BuildState
// interprets the states at the next draw.
HRESULT Direct3DDevice::SetRenderState(uint32_t state, uint32_t value) {
    ++calls_.renderStates;
    if (state >= D3DRENDERSTATE_COUNT)
        return D3DERR_INVALIDCALL;
    rs_[state] = value;
    return D3D_OK;
}

HRESULT Direct3DDevice::GetRenderState(uint32_t state, uint32_t *value) const {
    if (state >= D3DRENDERSTATE_COUNT || !value)
        return D3DERR_INVALIDCALL;
    *value = rs_[state];
    return D3D_OK;
}

HRESULT Direct3DDevice::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
    ++calls_.stageStates;
    if (stage >= MaxStages || type >= D3DTSS_COUNT)
        return D3DERR_INVALIDCALL;
    tss_[stage][type] = value;
    // The old single address state sets both directions.
    if (type == D3DTSS_ADDRESS)
        tss_[stage][D3DTSS_ADDRESSU] = tss_[stage][D3DTSS_ADDRESSV] = value;
    return D3D_OK;
}

HRESULT Direct3DDevice::GetTextureStageState(uint32_t stage, uint32_t type, uint32_t *value) const {
    if (stage >= MaxStages || type >= D3DTSS_COUNT || !value)
        return D3DERR_INVALIDCALL;
    *value = tss_[stage][type];
    return D3D_OK;
}

HRESULT Direct3DDevice::SetTexture(uint32_t stage, DirectDrawSurface *texture) {
    ++calls_.textures;
    if (stage >= MaxStages)
        return D3DERR_INVALIDCALL;
    // The new texture is referenced before the old one is released: when the same surface is set
    // again and the device holds its only reference, the other order would destroy it.
    if (texture)
        texture->AddRef();
    if (textures_[stage])
        textures_[stage]->Release();
    textures_[stage] = texture;
    return D3D_OK;
}

// Null for other transform types, which SetTransform and GetTransform turn into
// D3DERR_INVALIDCALL.
D3DMATRIX *Direct3DDevice::TransformSlot(uint32_t type) {
    switch (type) {
    case D3DTRANSFORMSTATE_WORLD:
        return &world_;
    case D3DTRANSFORMSTATE_VIEW:
        return &view_;
    case D3DTRANSFORMSTATE_PROJECTION:
        return &projection_;
    default:
        return nullptr;
    }
}

HRESULT Direct3DDevice::SetTransform(uint32_t type, const D3DMATRIX *matrix) {
    ++calls_.transforms;
    D3DMATRIX *slot = TransformSlot(type);
    if (!matrix || !slot)
        return D3DERR_INVALIDCALL;
    *slot = *matrix;
    return D3D_OK;
}

HRESULT Direct3DDevice::GetTransform(uint32_t type, D3DMATRIX *matrix) const {
    const D3DMATRIX *slot = const_cast<Direct3DDevice *>(this)->TransformSlot(type);
    if (!matrix || !slot)
        return D3DERR_INVALIDCALL;
    *matrix = *slot;
    return D3D_OK;
}

// World is applied first, then view, then projection.
D3DMATRIX Direct3DDevice::Combined() const {
    return Matrix_Multiply(Matrix_Multiply(world_, view_), projection_);
}

HRESULT Direct3DDevice::SetViewport(const D3DVIEWPORT7 *vp) {
    ++calls_.viewports;
    // The sums are 64 bits wide, since an x of 0xFFFFFFFF with a width of 2 would wrap to 1 in 32
    // bits and pass. The depth tests are negated comparisons so that a NaN is refused as well. A
    // refused viewport leaves the old one in force.
    if (!vp || vp->dwWidth == 0 || vp->dwHeight == 0 ||
        uint64_t(vp->dwX) + vp->dwWidth > uint64_t(target_->Width()) ||
        uint64_t(vp->dwY) + vp->dwHeight > uint64_t(target_->Height()) || !(vp->dvMinZ >= 0.0f) ||
        !(vp->dvMaxZ <= 1.0f) || !(vp->dvMinZ <= vp->dvMaxZ))
        return D3DERR_INVALIDCALL;
    viewport_ = *vp;
    return D3D_OK;
}

HRESULT Direct3DDevice::GetViewport(D3DVIEWPORT7 *vp) const {
    if (!vp)
        return D3DERR_INVALIDCALL;
    *vp = viewport_;
    return D3D_OK;
}

HRESULT Direct3DDevice::SetMaterial(const D3DMATERIAL7 *material) {
    ++calls_.materials;
    if (!material)
        return D3DERR_INVALIDCALL;
    material_ = *material;
    return D3D_OK;
}

HRESULT Direct3DDevice::GetMaterial(D3DMATERIAL7 *material) const {
    if (!material)
        return D3DERR_INVALIDCALL;
    *material = material_;
    return D3D_OK;
}

HRESULT Direct3DDevice::GetRenderTarget(DirectDrawSurface **out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    // The caller gets a reference of its own and has to release it.
    target_->AddRef();
    *out = target_;
    return D3D_OK;
}

namespace {

// Anything but 16 bits per pixel is treated as X8R8G8B8.
raster::Format TargetFormat(const surface::DDPIXELFORMAT &pf) {
    return pf.dwRGBBitCount == 16 ? raster::Format::R5G6B5 : raster::Format::X8R8G8B8;
}

// The render target as the rasteriser sees it, cut to the viewport.
raster::Target MakeTarget(DirectDrawSurface *s, std::vector<float> &depth, const D3DVIEWPORT7 &vp) {
    raster::Target t;
    t.pixels = s->Pixels();
    t.pitch = s->Pitch();
    t.width = s->Width();
    t.height = s->Height();
    t.format = TargetFormat(s->Format());
    t.depth = depth.data();
    // The depth buffer has no padding between rows, so its pitch is the width; the colour pitch
    // comes from the surface and may be larger.
    t.depthPitch = s->Width();
    t.clipX0 = int(vp.dwX);
    t.clipY0 = int(vp.dwY);
    // One past the last column: x 10 with a width of 100 covers columns 10 to 109.
    t.clipX1 = int(vp.dwX + vp.dwWidth);
    t.clipY1 = int(vp.dwY + vp.dwHeight);
    return t;
}

// Fog distances arrive as the bits of a float in a 32-bit state; memcpy reads them without
// breaking the aliasing rules.
float FloatBits(uint32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

} // namespace

HRESULT Direct3DDevice::Clear(uint32_t count, const D3DRECT *rects, uint32_t flags, uint32_t colour,
                              float z, uint32_t) {
    ++calls_.clears;
    if (count > 0 && !rects)
        return D3DERR_INVALIDCALL;
    bool target = (flags & D3DCLEAR_TARGET) != 0, zbuf = (flags & D3DCLEAR_ZBUFFER) != 0;
    if (BandQueue *q = Queue()) {
        // Only a mark newly made here is noted in marked_, so that FinishWork takes it off once.
        const bool marked = target_->MarkPending(this);
        std::lock_guard<std::mutex> hold(queueMutex_);
        if (marked)
            marked_.push_back(target_);
        raster::Target t = MakeTarget(target_, depth_, viewport_);
        // Without rectangles the whole viewport is cleared.
        if (count == 0)
            q->Clear(t, t.clipX0, t.clipY0, t.clipX1, t.clipY1, target, colour, zbuf, z);
        for (uint32_t i = 0; i < count; ++i)
            q->Clear(t, rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2, target, colour, zbuf,
                     z);
        if (target)
            target_->Touch();
        return D3D_OK;
    }
    // A direct clear has to come after the work still queued, or that work would draw over it.
    if (bands_)
        FinishWork();
    std::lock_guard<std::mutex> hold(target_->Mutex());
    raster::Target t = MakeTarget(target_, depth_, viewport_);
    if (count == 0)
        raster::Clear(t, t.clipX0, t.clipY0, t.clipX1, t.clipY1, target, colour, zbuf, z);
    for (uint32_t i = 0; i < count; ++i)
        raster::Clear(t, rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2, target, colour, zbuf,
                      z);
    if (target)
        target_->Touch();
    return D3D_OK;
}

HRESULT Direct3DDevice::BeginScene() {
    ++calls_.scenes;
    if (inScene_)
        return D3DERR_SCENE_IN_SCENE;
    inScene_ = true;
    return D3D_OK;
}

// Does not itself wait for the queue, so bands may still be drawing when it returns. Only a scene
// that was properly begun counts for WatchPace.
HRESULT Direct3DDevice::EndScene() {
    ++calls_.scenes;
    if (!inScene_)
        return D3DERR_SCENE_NOT_IN_SCENE;
    inScene_ = false;
    WatchPace();
    return D3D_OK;
}

// A texture surface as 32-bit texels: 32-bit surfaces directly, others through a copy that
// is made again whenever the surface changed.
bool Direct3DDevice::TextureFor(DirectDrawSurface *s, raster::Texture *out) {
    const surface::DDPIXELFORMAT &pf = s->Format();
    int bytes = surface::PixelFormat_Bytes(pf);
    // Palette surfaces and formats without a known size are refused; BuildState then draws without
    // a texture.
    if (bytes == 0 || (pf.dwFlags & surface::DDPF_PALETTEINDEXED8))
        return false;
    out->width = s->Width();
    out->height = s->Height();
    out->hasAlpha = (pf.dwFlags & surface::DDPF_ALPHAPIXELS) != 0;
    surface::DDCOLORKEY key;
    out->hasKey = s->GetColorKey(surface::DDCKEY_SRCBLT, &key) == surface::DD_OK;
    // Only the colour masks have to match; whether the top byte counts as alpha is told by
    // hasAlpha.
    bool native = bytes == 4 && pf.dwRBitMask == 0xFF0000 && pf.dwGBitMask == 0xFF00 &&
                  pf.dwBBitMask == 0xFF;
    if (native) {
        out->texels = reinterpret_cast<const uint32_t *>(s->Pixels());
        // The rasteriser's texture pitch is in texels, not bytes.
        out->pitch = s->Pitch() / 4;
        out->keyLow = key.dwColorSpaceLowValue & 0xFFFFFF;
        out->keyHigh = key.dwColorSpaceHighValue & 0xFFFFFF;
        return true;
    }
    constexpr size_t MaxConverted = 32;
    // At 32 copies, a surface that is not among them empties the whole store; a known one does
    // not.
    if (converted_.size() >= MaxConverted && converted_.find(s) == converted_.end())
        DropConverted();
    auto found = converted_.find(s);
    if (found == converted_.end()) {
        // The reference keeps the surface alive while it is a key, so no other surface can turn up
        // at its address and be given old texels.
        s->AddRef();
        // A generation one ahead of the surface's cannot match it, so the test below converts the
        // new entry at once.
        found = converted_.emplace(s, Converted{s->Generation() + 1, {}}).first;
    }
    Converted &c = found->second;
    if (c.texels.size() != size_t(s->Width()) * s->Height() || c.generation != s->Generation()) {
        // Queued draws may still read the copy, and the surface may be this device's target.
        FinishWork();
        c.texels.resize(size_t(s->Width()) * s->Height());
        for (int y = 0; y < s->Height(); ++y) {
            const uint8_t *row = s->Pixels() + size_t(y) * s->Pitch();
            for (int x = 0; x < s->Width(); ++x) {
                // On a little-endian machine the bytes fill the low end of raw; the rest stays
                // zero.
                uint32_t raw = 0;
                std::memcpy(&raw, row + size_t(x) * bytes, size_t(bytes));
                c.texels[size_t(y) * s->Width() + x] = surface::PixelFormat_ToArgb(pf, raw);
            }
        }
        c.generation = s->Generation();
    }
    out->texels = c.texels.data();
    out->pitch = s->Width();
    // Widening keeps the order of channel values, so the key range still holds.
    out->keyLow = surface::PixelFormat_ToArgb(pf, key.dwColorSpaceLowValue) & 0xFFFFFF;
    out->keyHigh = surface::PixelFormat_ToArgb(pf, key.dwColorSpaceHighValue) & 0xFFFFFF;
    return true;
}

// Translates the states as they are at the moment of the draw. The result may point to the
// caller's texture, which must therefore live as long as the state is used.
raster::State Direct3DDevice::BuildState(raster::Texture *texture) {
    raster::State s;
    s.cull = uint8_t(rs_[D3DRENDERSTATE_CULLMODE]);
    s.fill = uint8_t(rs_[D3DRENDERSTATE_FILLMODE]);
    s.shade = uint8_t(rs_[D3DRENDERSTATE_SHADEMODE]);
    // A W-buffer request draws with the z-buffer.
    s.zEnable = rs_[D3DRENDERSTATE_ZENABLE] != D3DZB_FALSE;
    s.zWrite = rs_[D3DRENDERSTATE_ZWRITEENABLE] != 0;
    s.zFunc = uint8_t(rs_[D3DRENDERSTATE_ZFUNC]);
    s.alphaBlend = rs_[D3DRENDERSTATE_ALPHABLENDENABLE] != 0;
    s.srcBlend = uint8_t(rs_[D3DRENDERSTATE_SRCBLEND]);
    s.dstBlend = uint8_t(rs_[D3DRENDERSTATE_DESTBLEND]);
    s.alphaTest = rs_[D3DRENDERSTATE_ALPHATESTENABLE] != 0;
    s.alphaFunc = uint8_t(rs_[D3DRENDERSTATE_ALPHAFUNC]);
    s.alphaRef = rs_[D3DRENDERSTATE_ALPHAREF];
    // Only linear table fog; the exponential modes draw without fog.
    s.fog = rs_[D3DRENDERSTATE_FOGENABLE] != 0 && rs_[D3DRENDERSTATE_FOGTABLEMODE] == D3DFOG_LINEAR;
    s.fogColor = rs_[D3DRENDERSTATE_FOGCOLOR] & 0xFFFFFF;
    s.fogStart = FloatBits(rs_[D3DRENDERSTATE_FOGTABLESTART]);
    s.fogEnd = FloatBits(rs_[D3DRENDERSTATE_FOGTABLEEND]);
    // A NaN or infinite bound gives no usable distance range, so the draw goes without fog.
    if (!std::isfinite(s.fogStart) || !std::isfinite(s.fogEnd))
        s.fog = false;
    s.perspective = rs_[D3DRENDERSTATE_TEXTUREPERSPECTIVE] != 0;
    s.colorKey = rs_[D3DRENDERSTATE_COLORKEYENABLE] != 0;
    // Wrapping can be asked for by the old single states or by the bits of WRAP0; either is
    // enough.
    s.wrapU = rs_[D3DRENDERSTATE_WRAPU] != 0 || (rs_[D3DRENDERSTATE_WRAP0] & D3DWRAP_U) != 0;
    s.wrapV = rs_[D3DRENDERSTATE_WRAPV] != 0 || (rs_[D3DRENDERSTATE_WRAP0] & D3DWRAP_V) != 0;
    const uint32_t *t = tss_[0];
    s.colorOp = uint8_t(t[D3DTSS_COLOROP]);
    // The low four bits name the argument's source; modifier bits above them are dropped.
    s.colorArg1 = uint8_t(t[D3DTSS_COLORARG1] & 0xF);
    s.colorArg2 = uint8_t(t[D3DTSS_COLORARG2] & 0xF);
    s.alphaOp = uint8_t(t[D3DTSS_ALPHAOP]);
    s.alphaArg1 = uint8_t(t[D3DTSS_ALPHAARG1] & 0xF);
    s.alphaArg2 = uint8_t(t[D3DTSS_ALPHAARG2] & 0xF);
    // Filters other than linear, anisotropic included, become point sampling.
    s.magFilter = uint8_t(t[D3DTSS_MAGFILTER] == D3DTFG_LINEAR ? raster::FILTER_LINEAR
                                                               : raster::FILTER_POINT);
    s.minFilter = uint8_t(t[D3DTSS_MINFILTER] == D3DTFN_LINEAR ? raster::FILTER_LINEAR
                                                               : raster::FILTER_POINT);
    // Border is drawn as clamp, and mirror, like the remaining modes, as wrap.
    auto address = [](uint32_t a) {
        return uint8_t(a == D3DTADDRESS_CLAMP || a == D3DTADDRESS_BORDER ? raster::ADDRESS_CLAMP
                                                                         : raster::ADDRESS_WRAP);
    };
    s.addressU = address(t[D3DTSS_ADDRESSU]);
    s.addressV = address(t[D3DTSS_ADDRESSV]);
    s.texture = nullptr;
    // The stage's operation is tested first, so a disabled stage costs no conversion.
    if (textures_[0] && t[D3DTSS_COLOROP] != raster::TOP_DISABLE &&
        TextureFor(textures_[0], texture))
        s.texture = texture;
    return s;
}

HRESULT Direct3DDevice::Draw(const raster::Vertex *vertices, int count) {
    raster::Texture texture;
    // Comes before the queue is chosen, since TextureFor may finish the queued work in order to
    // convert a changed texture.
    raster::State s = BuildState(&texture);
    // A texture that is the target itself is read as the draws before left it; one that a
    // queued copy writes, once the copy is done.
    BandQueue *q = s.texture && textures_[0] == target_ ? nullptr : Queue();
    // FinishWork keeps the queue itself, so q stays valid and the draw can still join it.
    if (q && s.texture &&
        std::find(copiedTo_.begin(), copiedTo_.end(), textures_[0]) != copiedTo_.end())
        FinishWork();
    if (q) {
        // Marked outside the lock: marking may finish another device's work.
        const bool markedTarget = target_->MarkPending(this);
        const bool markedTexture = s.texture && textures_[0]->MarkPending(this);
        std::lock_guard<std::mutex> hold(queueMutex_);
        if (markedTarget)
            marked_.push_back(target_);
        if (markedTexture)
            marked_.push_back(textures_[0]);
        q->Draw(s, MakeTarget(target_, depth_, viewport_), vertices, count);
        target_->Touch();
        return D3D_OK;
    }
    // This draw goes straight to the pixels, so everything queued before it must be done.
    if (bands_)
        FinishWork();
    raster::Stats stats;
    {
        std::lock_guard<std::mutex> hold(target_->Mutex());
        raster::Target t = MakeTarget(target_, depth_, viewport_);
        raster::DrawTriangles(s, t, vertices, count, &stats);
        target_->Touch();
    }
    // Counts of a direct draw are added here; those of queued draws arrive through FinishWork.
    calls_.triangles += stats.triangles;
    calls_.pixels += stats.pixels;
    return D3D_OK;
}

HRESULT Direct3DDevice::DrawPrimitive(uint32_t type, uint32_t fvf, const void *vertices,
                                      uint32_t count, uint32_t) {
    ++calls_.draws;
    int stride = FvfStride(fvf);
    if (stride == 0)
        return D3DERR_INVALIDVERTEXFORMAT;
    if (type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP && type != D3DPT_TRIANGLEFAN)
        return D3DERR_INVALIDPRIMITIVETYPE;
    if (!vertices && count > 0)
        return D3DERR_INVALIDCALL;
    // Too few vertices for a triangle is no error; nothing is drawn.
    if (count < 3)
        return D3D_OK;
    const uint8_t *bytes = static_cast<const uint8_t *>(vertices);
    // Vertices already in the rasteriser's layout are drawn in place, provided they are aligned
    // for it. Leftover vertices are cut: 8 become 6.
    if (type == D3DPT_TRIANGLELIST && fvf == D3DFVF_TLVERTEX &&
        reinterpret_cast<uintptr_t>(vertices) % alignof(raster::Vertex) == 0)
        return Draw(static_cast<const raster::Vertex *>(vertices), int(count - count % 3));

    // Other layouts and strips or fans become a list of 0x1C4 vertices.
    int diffuse = -1, specular = -1, tex = -1, at = 16;
    // Offsets follow the order of the fields in the vertex, and a missing field stays at -1. A
    // normal is only stepped over: with normal, diffuse and one texture set, the diffuse colour is
    // at 28 and the texture coordinates at 32.
    if (fvf & D3DFVF_NORMAL)
        at += 12;
    if (fvf & D3DFVF_DIFFUSE)
        diffuse = at, at += 4;
    if (fvf & D3DFVF_SPECULAR)
        specular = at, at += 4;
    if (fvf & D3DFVF_TEXCOUNT_MASK)
        tex = at;
    // Fields the format lacks keep their defaults, opaque white for diffuse and zero for the rest.
    // memcpy is used because the source may not be aligned. Only the first texture set is read.
    auto read = [&](uint32_t i) {
        const uint8_t *p = bytes + size_t(i) * stride;
        raster::Vertex v{0, 0, 0, 0, 0xFFFFFFFFu, 0, 0, 0};
        std::memcpy(&v.x, p, 16);
        if (diffuse >= 0)
            std::memcpy(&v.diffuse, p + diffuse, 4);
        if (specular >= 0)
            std::memcpy(&v.specular, p + specular, 4);
        if (tex >= 0)
            std::memcpy(&v.u, p + tex, 8);
        return v;
    };
    scratch_.clear();
    if (type == D3DPT_TRIANGLELIST) {
        for (uint32_t i = 0; i < 3 * (count / 3); ++i)
            scratch_.push_back(read(i));
    } else {
        // A strip or fan of n vertices makes n - 2 triangles: 5 vertices give 3, so 9 list
        // entries.
        for (uint32_t i = 0; i + 2 < count; ++i) {
            uint32_t a, b, c;
            // Odd strip triangles swap their first two corners: after 0, 1, 2 comes 2, 1, 3.
            // Without the swap, culling would drop every other triangle of a strip.
            if (type == D3DPT_TRIANGLEFAN)
                a = 0, b = i + 1, c = i + 2;
            else if (i % 2 == 0) // strips keep one turning direction
                a = i, b = i + 1, c = i + 2;
            else
                a = i + 1, b = i, c = i + 2;
            scratch_.push_back(read(a));
            scratch_.push_back(read(b));
            scratch_.push_back(read(c));
        }
    }
    return Draw(scratch_.data(), int(scratch_.size()));
}

HRESULT Direct3DDevice::DrawPrimitiveVB(uint32_t type, Direct3DVertexBuffer *vb, uint32_t start,
                                        uint32_t count, uint32_t flags) {
    // The sum is 64 bits wide so that a large start cannot wrap round and pass the test.
    if (!vb || uint64_t(start) + count > vb->Count())
        return D3DERR_INVALIDCALL;
    int stride = FvfStride(vb->Fvf());
    if (stride == 0)
        return D3DERR_INVALIDVERTEXFORMAT;
    // start counts vertices, not bytes: 100 with a stride of 32 skips 3200 bytes.
    return DrawPrimitive(type, vb->Fvf(), vb->Data() + size_t(start) * stride, count, flags);
}

} // namespace device3d
