#pragma once
// giWindow, the display object e3dOpen hands to the game: a drawing surface in a window or on
// the whole screen, with its size, pitch and pixel format, and eleven operations to present,
// lock, clear and close it. The game reads width, height, pitch and pixel format directly and
// calls Update, Clear, Lock and Unlock through the table, so the order of the operations and of
// the fields up to the pixel format is part of the interface between the deliverables.
// The operations run on the thread that drives the engine (the game thread); Close posts the
// window's close to the main thread, which tears the display's devices down.

#include "base/image/pixel_format.h"
#include "engine/abi/abi.h"
#include "platform/window/window.h"

#include <cstdint>

namespace surface {
class DirectDraw;
class DirectDrawSurface;
class DirectDrawPalette;
class DirectDrawClipper;
} // namespace surface

constexpr std::uint32_t GI_INFO_MARKER = 0xD3D5D3D5;
enum : std::uint32_t { GI_INFO_WINDOWED = 0x1 };

// The DirectDraw objects of a display; all null until the display is open.
struct giInfoRecord {
    std::uint32_t marker; // GI_INFO_MARKER
    std::uint32_t flags;  // GI_INFO_WINDOWED
    surface::DirectDraw *directDraw;
    surface::DirectDrawSurface *front;
    surface::DirectDrawSurface *back;
    surface::DirectDrawPalette *palette;
    surface::DirectDrawClipper *clipper;
};

// What GetAttribute answers.
enum giAttribute : std::int32_t {
    GI_ATTR_INFO = 1,   // the information record (DX displays: the engine's framework pointer)
    GI_ATTR_FRONT = 2,  // front surface
    GI_ATTR_BACK = 3,   // back surface
    GI_ATTR_WINDOW = 4, // window handle
};

// Lock (which): 0 the back (or lock) surface for writing, 1 for reading, 2 and more the front
// surface. Locks always hand out writable memory.
class giWindow {
public:
    // ---- the eleven operations, in slot order ----

    // 0: the display itself.
    virtual giWindow *GetBaseDisplay();
    // 1: the window's client area now lies at (x, y) on the screen.
    virtual void Move(std::int32_t x, std::int32_t y);
    // 2: presents the frame; 1, or 0 when nothing was shown.
    virtual std::int32_t Update();
    // 3: nothing.
    virtual void Reserved3(e3dWord a, e3dWord b, e3dWord c, e3dWord d, e3dWord e);
    // 4: copies rows of width pixels from source (sourcePitch bytes apart) to (x, y) of the
    // locked surface; nothing when it cannot lock. The caller keeps the rectangle inside.
    virtual void PutImage(const void *source, std::int32_t sourcePitch, std::int32_t x,
                          std::int32_t y, std::int32_t width, std::int32_t rows);
    // 5: zeroes the surface that Lock (0) gives.
    virtual void Clear();
    // 6: the display's device record (information record or framework), or null.
    virtual void *GetDevice();
    // 7: the surface memory, or null when nothing locks.
    virtual void *Lock(std::int32_t which);
    // 8: unlocks the locked surface; 1, or 0 on failure.
    virtual std::int32_t Unlock();
    // 9: one of giAttribute, or 0.
    virtual e3dWord GetAttribute(std::int32_t what);
    // 10: closes the display; its window is closed when the main thread pumps.
    virtual void Close();

    std::uint32_t flags;    // 0 for DirectDraw and DirectX displays
    std::int32_t modeIndex; // the video mode opened
    std::int32_t width;     // pixels
    std::int32_t height;
    std::int32_t pitch; // bytes per row of the locked surface
    e3dPixelFormat format;
    std::int32_t windowed;        // 1 for a window on the desktop
    std::int32_t open;            // 1 while open
    std::int32_t paletteUploaded; // 1 once an indexed format's palette went to DirectDraw
    surface::DirectDrawSurface *lockedSurface; // of the current Lock, or null
    std::int32_t windowOffset; // bytes from the screen's start to the client area (windowed)
    window::HWND window;
    giInfoRecord info;

    giWindow();
    giWindow(const giWindow &) = delete;
    giWindow &operator=(const giWindow &) = delete;

protected:
    // Displays are freed by the display layer that made them, never through this base.
    ~giWindow() = default;
};

// One video mode of a mode table.
struct giVideoMode {
    std::int32_t valid; // 1 for a listed mode; the terminator is all zero
    std::int32_t index;
    std::int32_t width;
    std::int32_t height;
    std::int32_t pitch; // 0 when the mode list does not give it
    e3dPixelFormat format;
};

// A mode table: the number of records (the terminator included), then the records. Allocated
// with malloc as one block; the caller frees it with free.
struct alignas(alignof(giVideoMode)) giVideoModeTable {
    std::int32_t count;
    giVideoMode *Records() { return reinterpret_cast<giVideoMode *>(this + 1); }
};
