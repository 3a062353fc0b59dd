#pragma once
// The display layer: the 3D application framework the displays sit on. It enumerates the
// software device with its full-screen modes, and for a window makes DirectDraw, the front and
// back surfaces, the 3D device with its depth buffer, and shows finished frames: a flip in full
// screen, a copy of the back surface in a window. Showing hands the frame to the main thread,
// which puts it into the window at its next message pump; the drawing thread never waits for
// that. Without a window device (headless) frames are only kept, counted and, when asked,
// dumped to TGA files.
//
// Frame dumps: VESKAR_DUMP_DIR names a folder and VESKAR_DUMP_FRAMES the frame numbers
// ("3", "1,5,9", "10-20", "all"; frames count from 1 per framework); SetFrameDump does the same.

#include "platform/device3d/device3d.h"
#include "platform/raster/frame_tga.h"
#include "platform/surface/surface.h"
#include "platform/window/window.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#define DISPLAY_API __attribute__((visibility("default")))

namespace display {

using surface::HRESULT;

// One device of the enumeration.
struct DeviceInfo {
    char description[41];          // at most 40 characters
    surface::GUID deviceGuid;      // what Framework::Initialize takes
    device3d::D3DDEVICEDESC7 desc; // its capabilities
    bool hardware;                 // hardware rasterisation (device caps 0x80000)
    bool transformAndLight;        // hardware transform and lighting (device caps 0x10000)
    const surface::GUID *driver;   // null: the primary display driver
    std::vector<surface::DDSURFACEDESC2> modes; // full-screen modes: size, pitch, format
};

// Asks whether to list a device; true keeps it.
using ConfirmDevice = bool (*)(const device3d::D3DDEVICEDESC7 *desc, const surface::GUID *device);
// Builds the device list once (confirm may be null: every device). DD_OK, or DDERR_NOTFOUND
// when no device was confirmed. Any thread, not concurrently with itself.
DISPLAY_API HRESULT EnumerateDevices(ConfirmDevice confirm);
// The list from EnumerateDevices (empty before it), valid until FreeDevices.
DISPLAY_API HRESULT GetDevices(const DeviceInfo **list, uint32_t *count);
DISPLAY_API void FreeDevices();

// Framework options.
enum : uint32_t {
    FRAMEWORK_FULLSCREEN = 0x1,
    FRAMEWORK_STEREO = 0x2,   // accepted, nothing is done with it
    FRAMEWORK_ZBUFFER = 0x4,  // the device tests and writes depth
    FRAMEWORK_WINDOWED = 0x8, // the frame is shown in the window's client area
};

// Frames the main thread has put into a window, or would have.
struct PresentStats {
    uint64_t shown = 0;    // ShowFrame calls that succeeded
    uint64_t uploaded = 0; // frames that reached the window (main thread)
    uint64_t dumped = 0;   // frames written as TGA files
};

// Holds the latest frame of one display and puts it into the window on the main thread (each
// framework has one; a display that shows its own surfaces may make one). A queued upload names its
// presenter by number, looked up when it runs, so a framework destroyed before the main thread
// pumps leaves nothing dangling and nothing allocated. Frames are dumped as the header comment says
// once SetFrameDump names a folder.
class DISPLAY_API Presenter {
public:
    explicit Presenter(window::HWND hwnd);
    ~Presenter();
    Presenter(const Presenter &) = delete;
    Presenter &operator=(const Presenter &) = delete;
    // Copies the surface's picture (when there is a window or a dump), dumps it when asked,
    // and, with a window, queues an upload unless one is still waiting. A palettised picture
    // is shown through palette (null: the surface's own; grey without one). Any thread.
    void Submit(surface::DirectDrawSurface *front, surface::DirectDrawPalette *palette = nullptr);
    PresentStats Stats() const;
    // The copy, or front's picture when there was none to make.
    bool LastFrame(const surface::DirectDrawSurface *front, raster::Frame *out) const;
    void SetFrameDump(const std::string &folder, const std::string &frames);

private:
    static void Upload(void *arg); // main thread
    void UploadNow();
    uintptr_t id_;
    window::HWND hwnd_;
    mutable std::mutex mutex_;
    std::vector<uint8_t> pixels_;
    int width_ = 0, height_ = 0, pitch_ = 0;
    raster::Format format_ = raster::Format::X8R8G8B8;
    bool pending_ = false;
    bool copied_ = false;
    PresentStats stats_;
    std::string dumpDir_, dumpFrames_;
};

// The framework of one display: created, initialised for a window, used by the drawing
// thread, destroyed. Initialize and Destroy on the thread that owns the window (the main
// thread); ShowFrame, Move and the getters on any thread.
class DISPLAY_API Framework {
public:
    Framework();
    ~Framework();
    Framework(const Framework &) = delete;
    Framework &operator=(const Framework &) = delete;

    // Makes DirectDraw, the surfaces and the device for the window. Full screen needs mode
    // (width, height and bit count of a listed mode) and takes it; a window gets surfaces of its
    // client size in the desktop's format. driver must be null; device the enumerated one.
    // Negative on failure, with nothing left made.
    HRESULT Initialize(window::HWND hwnd, const surface::GUID *driver, const surface::GUID *device,
                       const surface::DDSURFACEDESC2 *mode, uint32_t options);
    // Shows the back surface: flip (full screen) or copy onto the front surface (window), then
    // hands the front surface's picture to the main thread. Never waits for it.
    HRESULT ShowFrame();
    HRESULT RestoreSurfaces();
    // Where the window's client area now lies on the screen.
    void Move(int32_t x, int32_t y);
    // Releases everything; the framework may be initialised again.
    void Destroy();

    // Borrowed pointers, null before Initialize; AddRef to keep them.
    surface::DirectDraw *GetDirectDraw() const { return dd_; }
    device3d::Direct3D *GetDirect3D() const { return d3d_; }
    device3d::Direct3DDevice *GetD3DDevice() const { return device_; }
    surface::DirectDrawSurface *GetFrontBuffer() const { return front_; }
    surface::DirectDrawSurface *GetBackBuffer() const { return back_; }
    // The surface the device draws into (the back buffer).
    surface::DirectDrawSurface *GetRenderSurface() const { return back_; }
    // 1 with a depth buffer (FRAMEWORK_ZBUFFER), else 0. Never 2 (a W-buffer).
    uint32_t DepthBufferType() const { return depthType_; }
    window::RECT ScreenRect() const;
    bool Windowed() const { return windowed_; }
    window::HWND Window() const { return hwnd_; }

    PresentStats Stats() const;
    // The picture last shown, first row on top. False before the first frame.
    bool LastFrame(raster::Frame *out) const;
    // Dumps frames as "<folder>/frame_%05d.tga"; frames as in the header comment; an empty
    // folder stops dumping.
    void SetFrameDump(const std::string &folder, const std::string &frames);

private:
    window::HWND hwnd_ = nullptr;
    surface::DirectDraw *dd_ = nullptr;
    device3d::Direct3D *d3d_ = nullptr;
    device3d::Direct3DDevice *device_ = nullptr;
    surface::DirectDrawSurface *front_ = nullptr;
    surface::DirectDrawSurface *back_ = nullptr;
    uint32_t depthType_ = 0;
    bool windowed_ = true;
    window::RECT screen_{0, 0, 0, 0};
    Presenter *presenter_ = nullptr;
    mutable std::mutex mutex_;
};

// The modes a screen can show in full screen, whose picture is scaled to the desktop: the
// fixed sizes, the screen's own mode sizes and the desktop size, each at most desktop-sized
// and at least 640 x 480, at 16 and at 32 bits, by width then height. The fixed list alone
// when the desktop size is unknown (0).
DISPLAY_API std::vector<surface::DisplayMode>
ModesForScreen(const std::vector<window::POINT> &screenModes, int32_t desktopWidth,
               int32_t desktopHeight);

// Frame numbers of a dump request: "all", or numbers and ranges separated by commas.
// Malformed parts are ignored.
DISPLAY_API bool FrameSelected(const std::string &frames, uint64_t frame);

} // namespace display
