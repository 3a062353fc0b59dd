// The DirectX 7 and DirectX 6 displays over the 3D application framework. Both are built the
// same way; a flavour record holds what differs (window class and style, option bits, log
// lines, shared state).

#include "base/core/osi_log.h"
#include "engine/display/gi.h"
#include "platform/display/display.h"

#include <strings.h>

#include <memory>
#include <vector>

// Each flavour has one framework, null until InitWin has initialised it and null again after
// ShutDown. Displays hold no pointer of their own but look here on each call.
display::Framework *gi7Framework;
std::uint32_t gi7Options;
// Position in the device list, set by gi7_FindDevice. 0 or less means the first device.
std::int32_t gi7SelectedDevice;
display::Framework *gi6Framework;
std::uint32_t gi6Options;

namespace {

// The fields framework, options and extraOptions point at the global variables, because the
// records are const while that state changes. The shared functions below take a Flavour and reach
// the right set through it.
struct Flavour {
    bool dx7;
    const char *className;
    std::uint32_t windowStyle;
    std::uint32_t windowedBit; // added to the option word for windowed displays
    const char *openScreen, *openWindow, *predefined, *openGfx, *initOk;
    const char *enumFail;
    display::Framework **framework;
    std::uint32_t *options;
    std::uint32_t *extraOptions;
    void (*shutDown)();
};

// One flag for each flavour, though both read the same device list from display::GetDevices.
// Freeing that list must therefore clear both flags.
bool gi7Enumerated;
bool gi6Enumerated;

// This flavour's option word goes to the framework unchanged, so its windowed bit has to be the
// framework's own.
const Flavour kDX7 = {true,
                      "DX7App",
                      window::WS_OVERLAPPEDWINDOW,
                      GI_FW_WINDOWED,
                      "d7: Open Screen using framework",
                      "d7: Open Window using framework",
                      "d7: Open Window using predefinedwindow",
                      "dx_OpenGfx",
                      "InitDX7Win Ok",
                      "DX7: Can't Enumerate System Devices",
                      &gi7Framework,
                      &gi7Options,
                      &gi7ExtraOptions,
                      gi7_ShutDown};

// The windowed bit here belongs to this flavour's own option word; FrameworkOptions translates it.
const Flavour kDX6 = {false,
                      "RApp",
                      window::WS_POPUP | window::WS_CAPTION,
                      GI_FW6_WINDOWED,
                      "d6: Open Screen using framework",
                      "d6: Open Window using framework",
                      "d6: Open Window using predefinedwindow",
                      "dx6_OpenGfx",
                      "InitDX6Win Ok",
                      "Can't Enumerate System Devices",
                      &gi6Framework,
                      &gi6Options,
                      &gi6ExtraOptions,
                      gi6_ShutDown};

// Returns a reference, so Enumerate can both test and set the flag through it.
bool &Enumerated(const Flavour &f) { return f.dx7 ? gi7Enumerated : gi6Enumerated; }

// The device a display of this flavour opens: DirectX 7 the selected one, DirectX 6 the
// framework's current (first) one.
const display::DeviceInfo *CurrentDevice(const Flavour &f) {
    const display::DeviceInfo *list = nullptr;
    std::uint32_t count = 0;
    display::GetDevices(&list, &count);
    if (!list || !count)
        return nullptr;
    std::uint32_t index = f.dx7 && gi7SelectedDevice > 0 ? std::uint32_t(gi7SelectedDevice) : 0;
    return index < count ? &list[index] : nullptr;
}

// Does the work once for each flavour and then answers from the flag. A failure leaves the flag
// clear, so the next call tries again.
std::int32_t Enumerate(const Flavour &f) {
    if (Enumerated(f))
        return 1;
    // Every device is accepted.
    if (surface::Failed(display::EnumerateDevices(nullptr))) {
        osi_ErrorLog("%s", f.enumFail);
        return 0;
    }
    Enumerated(f) = true;
    return 1;
}

// Needs an exact match of width, height and depth. The result points into the device's own mode
// list, so it is not for the caller to free.
const surface::DDSURFACEDESC2 *FindMode(const Flavour &f, std::int32_t w, std::int32_t h,
                                        std::int32_t depth) {
    if (!Enumerate(f))
        return nullptr;
    const display::DeviceInfo *device = CurrentDevice(f);
    if (!device)
        return nullptr;
    for (const surface::DDSURFACEDESC2 &m : device->modes)
        if (std::int32_t(m.dwWidth) == w && std::int32_t(m.dwHeight) == h &&
            std::int32_t(m.ddpfPixelFormat.dwRGBBitCount) == depth)
            return &m;
    return nullptr;
}

giVideoModeTable *VideoModes(const Flavour &f, std::int32_t w, std::int32_t h,
                             const e3dPixelFormat *format) {
    if (!Enumerate(f))
        return nullptr;
    const display::DeviceInfo *device = CurrentDevice(f);
    // With no device the count is 0 and the caller still gets a table, with no modes filled in.
    std::int32_t n = device ? std::int32_t(device->modes.size()) : 0;
    giVideoModeTable *table = gi_NewModeTable(n);
    if (!table) {
        osi_ErrorLog("GetVideoModes: Error Allocating ModesTable");
        return nullptr;
    }
    giVideoMode *records = table->Records();
    for (std::int32_t i = 0; i < n; ++i) {
        const surface::DDSURFACEDESC2 &m = device->modes[std::size_t(i)];
        std::int32_t bits = std::int32_t(m.ddpfPixelFormat.dwRGBBitCount);
        // A mode that fails the filter leaves its record unfilled, so the table can have gaps and
        // readers must test valid. If only mode 3 of 5 matches, records[3] is filled with index 3,
        // which is its place in the device's list whatever the filter.
        if ((w && std::int32_t(m.dwWidth) != w) || (h && std::int32_t(m.dwHeight) != h) ||
            (format && format->bitsPerPixel && bits != format->bitsPerPixel))
            continue;
        giVideoMode &r = records[i];
        r.valid = 1;
        r.index = i;
        r.width = std::int32_t(m.dwWidth);
        r.height = std::int32_t(m.dwHeight);
        r.pitch = m.lPitch;
        dx_PixelFormatFromDD(m.ddpfPixelFormat, &r.format);
        osi_DebugLog(f.dx7 ? "gi7: Mode[%d] %dx%dx%d %d" : "gi6: Mode[%d] %dx%dx%d %d", i, r.width,
                     r.height, bits, r.format.bytesPerPixel);
    }
    return table;
}

std::int32_t SurfaceDesc(const Flavour &f, surface::DirectDrawSurface *s, e3dPixelFormat *format,
                         std::int32_t *w, std::int32_t *h, std::int32_t *pitch) {
    return gi_DescribeSurface(f.dx7 ? "gi7" : "gi6", s, format, w, h, pitch);
}

// The platform framework's own option bits for this flavour's option word.
std::uint32_t FrameworkOptions(const Flavour &f, std::uint32_t options) {
    if (f.dx7)
        return options;
    std::uint32_t out = options & GI_FW_FULLSCREEN;
    if (options & GI_FW6_WINDOWED)
        out |= display::FRAMEWORK_WINDOWED;
    return out;
}

// A screen size of 0 or less means that the size is unknown, and the value is then left as it is.
// On a 1280 by 1024 screen, 1600 by 900 becomes 1280 by 900.
void Clamp(std::int32_t *w, std::int32_t *h) {
    std::int32_t sw = window::GetSystemMetrics(window::SM_CXSCREEN);
    std::int32_t sh = window::GetSystemMetrics(window::SM_CYSCREEN);
    if (sw > 0 && *w > sw)
        *w = sw;
    if (sh > 0 && *h > sh)
        *h = sh;
}

// Creates the window and framework of a flavour. A depth of 0 asks for a window; any other depth
// asks for full screen in exactly that mode. On success the framework is stored in the flavour's
// global and the release hook is set.
std::int32_t InitWin(const Flavour &f, std::int32_t x, std::int32_t y, std::int32_t w,
                     std::int32_t h, std::int32_t depth) {
    // An existing framework is kept and the arguments are ignored, so a new size or depth takes
    // effect only after ShutDown.
    if (*f.framework)
        return 1;
    // The device list and the mode are checked before a window exists, so a refused mode
    // leaves no window behind (destroying one would post the quit message).
    if (!Enumerate(f))
        return 0;
    // Stays null for a window, which uses the desktop's current mode.
    const surface::DDSURFACEDESC2 *mode = nullptr;
    if (depth) {
        mode = FindMode(f, w, h, depth);
        if (!mode) {
            osi_ErrorLog("Can't Find %dx%dx%d", w, h, depth);
            return 0;
        }
    }
    // A reference to the global word, so the bits set below remain after this call. ShutDown sets
    // the word back to 0.
    std::uint32_t &options = *f.options;
    window::HWND hwnd = nullptr;
    if (giPredefinedWindow) {
        osi_DebugLog("%s", f.predefined);
        hwnd = giPredefinedWindow;
        Clamp(&w, &h);
        if (!f.dx7)
            options |= GI_FW6_BACKBUFFER;
    } else {
        window::WNDCLASS cls{window::CS_HREDRAW | window::CS_VREDRAW, gi_WindowProc, f.className};
        window::RegisterClass(&cls); // 0 once the class exists, which is fine
        if (depth) {
            osi_DebugLog("%s", f.openScreen);
            hwnd = window::CreateWindowEx(window::WS_EX_TOPMOST, f.className, "3D Application",
                                          window::WS_POPUP, 0, 0, w, h);
        } else {
            osi_DebugLog("%s", f.openWindow);
            Clamp(&w, &h);
            hwnd = window::CreateWindowEx(0, f.className, "3D Application", f.windowStyle,
                                          x < 0 ? window::CW_USEDEFAULT : x,
                                          y < 0 ? window::CW_USEDEFAULT : y, w, h);
            // The size is set once more without moving the window or changing its place in the
            // stacking order, as a negative x or y left the position to the system.
            if (hwnd && f.dx7)
                window::SetWindowPos(hwnd, nullptr, 0, 0, w, h,
                                     window::SWP_NOMOVE | window::SWP_NOZORDER);
            if (hwnd && !f.dx7)
                options |= GI_FW6_BACKBUFFER;
        }
        if (!hwnd)
            return 0;
        window::ShowWindow(hwnd, window::SW_SHOWNORMAL);
        window::UpdateWindow(hwnd);
    }
    window::RECT rect;
    window::GetWindowRect(hwnd, &rect);
    if (depth) {
        options |= GI_FW_FULLSCREEN;
        window::ShowCursor(false);
    } else {
        // The word is kept between calls, so a full-screen bit that is still set has to be taken
        // out before the windowed bit goes in.
        options &= ~GI_FW_FULLSCREEN;
        options |= f.windowedBit;
    }
    options |= *f.extraOptions;
    const display::DeviceInfo *device = CurrentDevice(f);
    display::Framework *framework = new display::Framework;
    // A missing device is turned into an error code, so it takes the same clean-up and message as
    // a failed Initialize.
    surface::HRESULT r = device ? framework->Initialize(hwnd, device->driver, &device->deviceGuid,
                                                        mode, FrameworkOptions(f, options))
                                : surface::DDERR_NOTFOUND;
    if (surface::Failed(r)) {
        // Not yet stored in the global at this point, so deleting it here leaves no display with a
        // stale pointer.
        delete framework;
        osi_FatalError(f.dx7 ? "DirectX 7 Display System can't be activated %x  %d"
                             : "Display System can't be activated %x  %d",
                       unsigned(reinterpret_cast<std::uintptr_t>(hwnd)),
                       mode ? std::int32_t(mode->dwWidth) : 0);
        return 0;
    }
    *f.framework = framework;
    // Set only once the framework is up. The hook is a single variable shared by the library, so
    // the latest successful open decides which shutdown it runs.
    giReleaseHook = f.shutDown;
    return 1;
}

// Can be called with no framework: the option word is still cleared and, for DirectX 7, the device
// list is freed.
void ShutDown(const Flavour &f) {
    gi_RunOsShutDown();
    if (display::Framework *framework = *f.framework) {
        *f.framework = nullptr;
        // The global was nulled just before, so a display used while the framework is being taken
        // down finds none and returns early.
        framework->Destroy();
        delete framework;
    }
    *f.options = 0;
    // Both flavours read this device list, so both flags are cleared and the next open of either
    // enumerates again. The DirectX 6 shutdown leaves the list and the flags as they are.
    if (f.dx7) {
        display::FreeDevices();
        gi7Enumerated = false;
        gi6Enumerated = false;
    }
}

// A display over the framework of its flavour.
class giWindow_DX final : public giWindow {
public:
    explicit giWindow_DX(const Flavour &f) : f_(f) {}
    ~giWindow_DX() = default;

    // The offset is worked out in bytes from the stored pitch and pixel size, and is updated even
    // when there is no framework to tell. A full-screen display has no position, so its offset is
    // 0.
    void Move(std::int32_t x, std::int32_t y) override {
        display::Framework *fw = *f_.framework;
        if (!windowed) {
            windowOffset = 0;
            return;
        }
        windowOffset = y * pitch + x * format.bytesPerPixel;
        if (fw)
            fw->Move(x, y);
    }

    std::int32_t Update() override {
        display::Framework *fw = *f_.framework;
        if (!fw || !open)
            return 0;
        // A predefined window may be moved by the program that owns it, so its client position is
        // read before each frame and handed to Move.
        if (giPredefinedWindow) {
            window::POINT origin{0, 0};
            if (window::ClientToScreen(giPredefinedWindow, &origin))
                Move(origin.x, origin.y);
        }
        // After a loss the surfaces are restored but this frame is not shown again. The call still
        // returns 1, so the caller can't tell from the result.
        if (fw->ShowFrame() == surface::DDERR_SURFACELOST)
            fw->RestoreSurfaces();
        return 1;
    }

    void *GetDevice() override { return *f_.framework; }

    void *Lock(std::int32_t which) override {
        display::Framework *fw = *f_.framework;
        if (!fw)
            return nullptr;
        // The value of which selects in two parts: above 1 means the front buffer, and an odd
        // value means read-only. So 0 writes and 1 reads the render surface, while 2 writes and 3
        // reads the front buffer.
        surface::DirectDrawSurface *s = which > 1 ? fw->GetFrontBuffer() : fw->GetRenderSurface();
        if (!s)
            return nullptr;
        surface::DDSURFACEDESC2 desc;
        std::uint32_t access = (which & 1) ? surface::DDLOCK_READONLY : surface::DDLOCK_WRITEONLY;
        surface::HRESULT r;
        while ((r = s->Lock(nullptr, &desc, surface::DDLOCK_WAIT | access, nullptr)) ==
               surface::DDERR_SURFACELOST)
            fw->RestoreSurfaces();
        if (surface::Failed(r)) {
            osi_ErrorLog("Lock: Error Locking Surface");
            return nullptr;
        }
        // Recorded only after a successful lock, for gi_UnlockSurface to find the surface again.
        lockedSurface = s;
        return desc.lpSurface;
    }

    std::int32_t Unlock() override { return gi_UnlockSurface(this); }

    e3dWord GetAttribute(std::int32_t what) override {
        display::Framework *fw = *f_.framework;
        switch (what) {
        case GI_ATTR_INFO:
            // Gives the address of the global framework pointer, whereas GetDevice gives the
            // framework itself. A caller that keeps this address sees a later framework, or null
            // after ShutDown.
            return e3dWord_FromPtr(f_.framework);
        case GI_ATTR_FRONT:
            return e3dWord_FromPtr(fw ? fw->GetFrontBuffer() : nullptr);
        case GI_ATTR_BACK:
            return e3dWord_FromPtr(fw ? fw->GetBackBuffer() : nullptr);
        case GI_ATTR_WINDOW:
            return e3dWord_FromPtr(window);
        default:
            return 0;
        }
    }

    void Close() override {
        // A second Close does nothing, so WM_CLOSE is posted once. The framework is left running
        // here; ShutDown is what destroys it.
        if (!open)
            return;
        open = 0;
        Unlock();
        window::PostMessage(window, window::WM_CLOSE, 0, 0);
    }

private:
    // A reference, so the flavour must outlive the record. kDX7 and kDX6 have static storage and
    // nothing to destroy.
    const Flavour &f_;
};

// Display records live until the process ends: the game and the render interface may keep
// addresses of closed displays, and the game's exit handler closes the display after the
// library's own static objects are gone.
std::vector<std::unique_ptr<giWindow_DX>> &Records() {
    // Allocated and not deleted, so no destructor runs for the list at exit and the records stay
    // readable.
    static auto *records = new std::vector<std::unique_ptr<giWindow_DX>>;
    return *records;
}

// Opens a display on the flavour's framework, which InitWin creates or finds. When a framework
// exists already, the new record describes that one, and its size comes from the render surface
// and not from w and h.
giWindow *OpenDisplay(const Flavour &f, std::int32_t x, std::int32_t y, std::int32_t w,
                      std::int32_t h, std::int32_t depth) {
    osi_ErrorLog("%s", f.openGfx);
    if (!InitWin(f, x, y, w, h, depth))
        return nullptr;
    osi_ErrorLog("%s", f.initOk);
    display::Framework *fw = *f.framework;
    // Owned by this local until it enters Records. The raw pointer stays good after the move,
    // since only the ownership moves and not the object.
    auto record = std::make_unique<giWindow_DX>(f);
    giWindow_DX *d = record.get();
    SurfaceDesc(f, fw->GetRenderSurface(), &d->format, &d->width, &d->height, &d->pitch);
    d->windowed = depth == 0 ? 1 : 0;
    d->open = 1;
    d->window = fw->Window();
    if (giPredefinedWindow) {
        osi_ErrorLog("Predefined Window is present");
    } else {
        // Done only for the library's own window. On a predefined window the user data belongs to
        // the program that made it and is left untouched.
        window::SetWindowLongPtr(d->window, window::GWLP_USERDATA, reinterpret_cast<intptr_t>(d));
        osi_ErrorLog("Predefined Window is Zero");
    }
    // Borrowed pointers, copied as they are at opening. GetAttribute asks the framework again
    // instead of reading them.
    d->info.directDraw = fw->GetDirectDraw();
    d->info.front = fw->GetFrontBuffer();
    d->info.back = fw->GetBackBuffer();
    d->info.flags = d->windowed ? std::uint32_t(GI_INFO_WINDOWED) : 0u;
    if (d->windowed) {
        window::POINT origin{0, 0};
        // The starting offset, as Move would compute it: client origin (20, 10) with a pitch of
        // 3200 and 4 bytes per pixel gives 32000 + 80 = 32080.
        if (window::ClientToScreen(d->window, &origin))
            d->windowOffset = origin.y * d->pitch + origin.x * d->format.bytesPerPixel;
    }
    osi_ErrorLog("Window corretta %x", unsigned(reinterpret_cast<std::uintptr_t>(d)));
    Records().push_back(std::move(record));
    return d;
}

} // namespace

// Erasing the entry destroys the record, so the caller's pointer is dead once this returns true.
// False means that the address is not in this list and nothing was changed.
bool gi_FreeFrameworkRecord(giWindow *display) {
    std::vector<std::unique_ptr<giWindow_DX>> &records = Records();
    for (auto it = records.begin(); it != records.end(); ++it)
        if (it->get() == display) {
            records.erase(it);
            return true;
        }
    return false;
}

giWindow *giWindow_DX7(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                       std::int32_t depth) {
    return OpenDisplay(kDX7, x, y, w, h, depth);
}

// Sets up the window and framework without making a display record; a later giWindow_DX7 then
// finds the framework and builds its record on it.
std::int32_t InitDX7Win(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                        std::int32_t depth) {
    return InitWin(kDX7, x, y, w, h, depth);
}

std::int32_t EnumDX7() { return Enumerate(kDX7); }

// Selects the device by its description, ignoring case. The selection is reset first, so a null
// name or no match returns 0 and leaves the first device selected. Call it before opening, since
// InitWin keeps a framework that already exists.
std::int32_t gi7_FindDevice(const char *name) {
    gi7SelectedDevice = 0;
    if (!name || !EnumDX7())
        return 0;
    const display::DeviceInfo *list = nullptr;
    std::uint32_t count = 0;
    display::GetDevices(&list, &count);
    for (std::uint32_t i = 0; i < count; ++i)
        if (!strcasecmp(list[i].description, name)) {
            gi7SelectedDevice = std::int32_t(i);
            return 1;
        }
    return 0;
}

const surface::DDSURFACEDESC2 *gi7_FindMode(std::int32_t w, std::int32_t h, std::int32_t depth) {
    return FindMode(kDX7, w, h, depth);
}

// Lists the modes of the device chosen with gi7_FindDevice, so the table and its indices depend on
// that choice.
giVideoModeTable *gi7_GetVideoModes(std::int32_t w, std::int32_t h, const e3dPixelFormat *format) {
    return VideoModes(kDX7, w, h, format);
}

std::int32_t gi7_GetSurfaceDesc(surface::DirectDrawSurface *s, e3dPixelFormat *format,
                                std::int32_t *w, std::int32_t *h, std::int32_t *pitch) {
    return SurfaceDesc(kDX7, s, format, w, h, pitch);
}

// Takes no argument so that it fits the shutDown pointer in the flavour record and can serve as
// the release hook.
void gi7_ShutDown() { ShutDown(kDX7); }

// A depth of 0 opens a window, any other depth the full screen. This flavour uses the first device
// in the list, whatever gi7_FindDevice has selected.
giWindow *giWindow_DX6(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                       std::int32_t depth) {
    return OpenDisplay(kDX6, x, y, w, h, depth);
}

std::int32_t InitDX6Win(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                        std::int32_t depth) {
    return InitWin(kDX6, x, y, w, h, depth);
}

std::int32_t gi6_EnumerateDevices() { return Enumerate(kDX6); }

const surface::DDSURFACEDESC2 *gi6_FindMode(std::int32_t w, std::int32_t h, std::int32_t depth) {
    return FindMode(kDX6, w, h, depth);
}

giVideoModeTable *gi6_GetVideoModes(std::int32_t w, std::int32_t h, const e3dPixelFormat *format) {
    return VideoModes(kDX6, w, h, format);
}

std::int32_t gi6_GetSurfaceDesc(surface::DirectDrawSurface *s, e3dPixelFormat *format,
                                std::int32_t *w, std::int32_t *h, std::int32_t *pitch) {
    return SurfaceDesc(kDX6, s, format, w, h, pitch);
}

void gi6_ShutDown() { ShutDown(kDX6); }
