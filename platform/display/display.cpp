// Device enumeration and the framework: DirectDraw, surfaces and the 3D device of a display.

#include "platform/display/display.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace display {

namespace {

// Never destroyed, like every layer: exit handlers may still reach it.
std::vector<DeviceInfo> &Devices() {
    // Built on the first call rather than at program start, so code that runs during static
    // initialisation finds it ready too.
    static auto *devices = new std::vector<DeviceInfo>;
    return *devices;
}

// The device's modes: those it draws in (16 and 32 bits, not DirectDraw's palettised ones).
bool CollectMode(const surface::DDSURFACEDESC2 &mode, void *context) {
    // `context` must be the mode vector that EnumerateDevices passes in, the `modes` of the device
    // being described.
    const uint32_t bits = mode.ddpfPixelFormat.dwRGBBitCount;
    if (bits == 16 || bits == 32)
        static_cast<std::vector<surface::DDSURFACEDESC2> *>(context)->push_back(mode);
    return true;
}

// Takes the pointer by reference and clears it, so a repeated call does nothing and later null
// checks see that the object is gone.
template <class T> void ReleaseIf(T *&p) {
    if (p)
        p->Release();
    p = nullptr;
}

} // namespace

// Merges the screen's sizes, the desktop size and the fixed list, then keeps each size from
// 640x480 up to the desktop once, at 16 and 32 bits. On a 1920x1080 desktop, 1600x1200 is dropped
// because 1200 exceeds 1080. Without a valid desktop size the fixed list comes back unfiltered.
std::vector<surface::DisplayMode> ModesForScreen(const std::vector<window::POINT> &screenModes,
                                                 int32_t desktopWidth, int32_t desktopHeight) {
    const std::vector<surface::DisplayMode> &fixed = surface::DisplayModes_Fixed();
    if (desktopWidth <= 0 || desktopHeight <= 0)
        return fixed;
    std::vector<window::POINT> sizes = screenModes;
    sizes.push_back({desktopWidth, desktopHeight});
    for (const surface::DisplayMode &m : fixed)
        sizes.push_back({m.width, m.height});
    // Sorting puts equal sizes side by side, which the duplicate check below relies on as it
    // compares only with the previous entry. It also orders the result by width, then height.
    std::sort(sizes.begin(), sizes.end(), [](const window::POINT &a, const window::POINT &b) {
        return a.x != b.x ? a.x < b.x : a.y < b.y;
    });
    std::vector<surface::DisplayMode> modes;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const window::POINT &p = sizes[i];
        if (i > 0 && p.x == sizes[i - 1].x && p.y == sizes[i - 1].y)
            continue;
        if (p.x < 640 || p.y < 480 || p.x > desktopWidth || p.y > desktopHeight)
            continue;
        for (int bpp : {16, 32})
            modes.push_back({p.x, p.y, bpp});
    }
    return modes;
}

// Fills the list once; while it holds a device, further calls succeed without asking `confirm`
// again. A refused device is not stored, so the next call enumerates and asks afresh.
HRESULT EnumerateDevices(ConfirmDevice confirm) {
    if (!Devices().empty())
        return surface::DD_OK;
    // With a screen, the modes are the ones it can show; headless, the fixed list, so runs
    // repeat on any machine.
    window::POINT screen[256];
    const int32_t n = window::GetScreenModes(screen, 256);
    if (n > 0)
        surface::SetDisplayModes(ModesForScreen(std::vector<window::POINT>(screen, screen + n),
                                                window::GetSystemMetrics(window::SM_CXSCREEN),
                                                window::GetSystemMetrics(window::SM_CYSCREEN)));
    surface::DirectDraw *dd = nullptr;
    if (surface::Failed(surface::DirectDrawCreate(nullptr, &dd, nullptr)))
        return surface::DDERR_GENERIC;
    DeviceInfo info;
    std::memset(info.description, 0, sizeof info.description);
    // Copies at most one byte less than the array holds; the memset before it guarantees the
    // closing zero.
    std::strncpy(info.description, "Software rasteriser", sizeof info.description - 1);
    info.deviceGuid = device3d::IID_IDirect3DRGBDevice;
    info.desc = device3d::SoftwareDeviceDesc();
    info.hardware = (info.desc.dwDevCaps & device3d::D3DDEVCAPS_HWRASTERIZATION) != 0;
    info.transformAndLight = (info.desc.dwDevCaps & device3d::D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
    info.driver = nullptr;
    dd->EnumDisplayModes(0, nullptr, &info.modes, CollectMode);
    // The DirectDraw object was needed only to list the modes, so it goes before `confirm` can
    // cause an early return.
    dd->Release();
    if (confirm && !confirm(&info.desc, &info.deviceGuid))
        return surface::DDERR_NOTFOUND;
    Devices().push_back(info);
    return surface::DD_OK;
}

// The list pointer leads into the stored vector and holds until FreeDevices. An empty list is
// still a success, with null and 0.
HRESULT GetDevices(const DeviceInfo **list, uint32_t *count) {
    if (!list || !count)
        return surface::DDERR_INVALIDPARAMS;
    *list = Devices().empty() ? nullptr : Devices().data();
    *count = uint32_t(Devices().size());
    return surface::DD_OK;
}

void FreeDevices() { Devices().clear(); }

Framework::Framework() = default;

Framework::~Framework() { Destroy(); }

// Builds everything from DirectDraw up to the presenter, each step needing the one before.
// `driver` must be null, `device` the RGB device, and full screen needs a `mode`. Any earlier
// setup is torn down first, so even a call refused for its parameters leaves the framework empty.
HRESULT Framework::Initialize(window::HWND hwnd, const surface::GUID *driver,
                              const surface::GUID *device, const surface::DDSURFACEDESC2 *mode,
                              uint32_t options) {
    // Must come before the lock: Destroy takes mutex_ itself, and a std::mutex cannot be locked
    // twice by one thread.
    Destroy();
    std::lock_guard<std::mutex> hold(mutex_);
    if (driver || !device || !(*device == device3d::IID_IDirect3DRGBDevice))
        return surface::DDERR_INVALIDPARAMS;
    bool fullScreen = (options & FRAMEWORK_FULLSCREEN) != 0;
    if (fullScreen && !mode)
        return surface::DDERR_INVALIDPARAMS;
    window::RECT client{0, 0, 0, 0};
    if (!hwnd || !window::GetClientRect(hwnd, &client))
        return surface::DDERR_INVALIDPARAMS;

    HRESULT r = surface::DirectDrawCreate(nullptr, &dd_, nullptr);
    // Undoes a partial setup in reverse order of creation. The cleared pointers make ShowFrame
    // report an error instead of using half a setup.
    auto fail = [this](HRESULT code) {
        ReleaseIf(device_);
        ReleaseIf(d3d_);
        ReleaseIf(back_);
        ReleaseIf(front_);
        ReleaseIf(dd_);
        return code;
    };
    if (surface::Failed(r))
        return fail(r);
    dd_->SetDesktop(window::GetSystemMetrics(window::SM_CXSCREEN),
                    window::GetSystemMetrics(window::SM_CYSCREEN), surface::DesktopDepth());
    dd_->SetCooperativeLevel(reinterpret_cast<uintptr_t>(hwnd),
                             fullScreen ? surface::DDSCL_EXCLUSIVE | surface::DDSCL_FULLSCREEN
                                        : surface::DDSCL_NORMAL);
    surface::DDSURFACEDESC2 desc;
    if (fullScreen) {
        r = dd_->SetDisplayMode(mode->dwWidth, mode->dwHeight, mode->ddpfPixelFormat.dwRGBBitCount,
                                0, 0);
        if (surface::Failed(r))
            return fail(r);
        desc.dwFlags = surface::DDSD_CAPS | surface::DDSD_BACKBUFFERCOUNT;
        desc.dwCaps = surface::DDSCAPS_PRIMARYSURFACE | surface::DDSCAPS_FLIP |
                      surface::DDSCAPS_COMPLEX | surface::DDSCAPS_3DDEVICE;
        // The back buffer is created together with the front one as a flip chain, and is then
        // fetched from it instead of being created separately.
        desc.dwBackBufferCount = 1;
        r = dd_->CreateSurface(&desc, &front_, nullptr);
        if (surface::Failed(r))
            return fail(r);
        uint32_t caps = surface::DDSCAPS_BACKBUFFER;
        r = front_->GetAttachedSurface(&caps, &back_);
        if (surface::Failed(r))
            return fail(r);
        screen_ = {0, 0, front_->Width(), front_->Height()};
        // The mode's picture fills the screen, scaled by the presenter.
        window::SetFullScreen(hwnd, true);
    } else {
        int w = client.right - client.left, h = client.bottom - client.top;
        // A minimised window, for example, has an empty client area, which cannot back a surface.
        if (w <= 0 || h <= 0)
            return fail(surface::DDERR_INVALIDPARAMS);
        desc.dwFlags = surface::DDSD_CAPS | surface::DDSD_WIDTH | surface::DDSD_HEIGHT;
        desc.dwWidth = uint32_t(w);
        desc.dwHeight = uint32_t(h);
        // The front surface is the window's own picture, not the whole desktop.
        desc.dwCaps = surface::DDSCAPS_OFFSCREENPLAIN | surface::DDSCAPS_FRONTBUFFER;
        r = dd_->CreateSurface(&desc, &front_, nullptr);
        if (surface::Failed(r))
            return fail(r);
        // Only the caps change, so the back surface has the front's size and ShowFrame's full copy
        // needs no scaling.
        desc.dwCaps = surface::DDSCAPS_OFFSCREENPLAIN | surface::DDSCAPS_3DDEVICE;
        r = dd_->CreateSurface(&desc, &back_, nullptr);
        if (surface::Failed(r))
            return fail(r);
        window::POINT origin{0, 0};
        window::ClientToScreen(hwnd, &origin);
        // A 640x480 client area whose corner is at (100, 50) on the screen gives {100, 50, 740,
        // 530}.
        screen_ = {origin.x, origin.y, origin.x + w, origin.y + h};
    }
    r = device3d::Direct3DCreate(dd_, &d3d_);
    if (surface::Failed(r))
        return fail(r);
    r = d3d_->CreateDevice(*device, back_, &device_);
    if (surface::Failed(r))
        return fail(r);
    // Overrides the device's own default, which has depth testing on; without the option it is
    // turned off.
    depthType_ = (options & FRAMEWORK_ZBUFFER) ? device3d::D3DZB_TRUE : device3d::D3DZB_FALSE;
    device_->SetRenderState(device3d::D3DRENDERSTATE_ZENABLE, depthType_);
    device_->ResetCalls();
    windowed_ = !fullScreen;
    hwnd_ = hwnd;
    // Made after the last step that can fail, so `fail` has no presenter to delete.
    presenter_ = new Presenter(hwnd);
    const char *dir = std::getenv("VESKAR_DUMP_DIR");
    const char *frames = std::getenv("VESKAR_DUMP_FRAMES");
    // Dumping starts only with a non-empty folder; if the frames variable is unset, "all" is
    // passed.
    if (dir && *dir)
        presenter_->SetFrameDump(dir, frames ? frames : "all");
    return surface::DD_OK;
}

// In a window the back surface is copied to the front; in full screen the two are flipped. Either
// way the presenter then gets front_. It needs no null check, because Initialize holds the lock
// until both surfaces and presenter exist, and Destroy clears them under the same lock.
HRESULT Framework::ShowFrame() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!front_ || !back_)
        return surface::DDERR_GENERIC;
    HRESULT r = windowed_ ? front_->Blt(nullptr, back_, nullptr, surface::DDBLT_WAIT, nullptr)
                          : front_->Flip(nullptr, surface::DDFLIP_WAIT);
    if (surface::Failed(r))
        return r;
    presenter_->Submit(front_);
    return surface::DD_OK;
}

HRESULT Framework::RestoreSurfaces() { return surface::DD_OK; }

// Only the position changes; the size comes from the front surface. In full screen the call is
// ignored, since the rectangle is that of the mode.
void Framework::Move(int32_t x, int32_t y) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!front_ || !windowed_)
        return;
    screen_ = {x, y, x + front_->Width(), y + front_->Height()};
}

window::RECT Framework::ScreenRect() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return screen_;
}

// Can be called repeatedly or before any Initialize, as each step checks for or tolerates null.
// Users go before what they use: device, Direct3D object, surfaces, then DirectDraw.
void Framework::Destroy() {
    std::lock_guard<std::mutex> hold(mutex_);
    ReleaseIf(device_);
    ReleaseIf(d3d_);
    ReleaseIf(back_);
    ReleaseIf(front_);
    if (dd_) {
        // The display mode and cooperative level are reset through dd_, so this has to precede its
        // release.
        dd_->RestoreDisplayMode();
        dd_->SetCooperativeLevel(0, surface::DDSCL_NORMAL);
    }
    ReleaseIf(dd_);
    delete presenter_;
    presenter_ = nullptr;
    hwnd_ = nullptr;
    depthType_ = 0;
    screen_ = {0, 0, 0, 0};
}

PresentStats Framework::Stats() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return presenter_ ? presenter_->Stats() : PresentStats();
}

bool Framework::LastFrame(raster::Frame *out) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return presenter_ && presenter_->LastFrame(front_, out);
}

// Applies to the current presenter only. Before Initialize the request is dropped, and a later
// Initialize makes a new presenter that takes its dump settings from the environment.
void Framework::SetFrameDump(const std::string &folder, const std::string &frames) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (presenter_)
        presenter_->SetFrameDump(folder, frames);
}

} // namespace display
