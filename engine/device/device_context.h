#pragma once
// dx_Context: what the Direct3D 7 render interface knows of its device and target: its option
// words, the target size, the device capabilities it relies on, the clear colours, the
// projection values the draw callbacks use, and the texel formats the device can use for
// textures. One context is embedded in each RI_DirectX7; one is current at a time, and the
// texture and material code reads the current one. Game thread (the thread that draws).

#include "base/image/pixel_conv.h"
#include "base/image/pixel_format.h"
#include "platform/surface/surface.h"

#include <cstdint>

namespace device3d {
class Direct3DDevice;
}

enum dx_ContextState : std::uint32_t {
    dx_STATE_DEPTH_BUFFER = 0x10, // a depth buffer is in use
    dx_STATE_DEPTH_TEST = 0x20,   // material drawing tests depth (set states 10 and 11)
};
enum dx_ContextOptions : std::uint32_t {
    dx_OPTION_SOFTWARE = 0x1,
    dx_OPTION_ZBUFFER = 0x2,
    dx_OPTION_COLORKEY = 0x4,
};
// Wishes of FindTexelFormat.
enum dx_TexelWish : std::uint32_t {
    dx_WISH_BASE = 0x2, // always set
    dx_WISH_ALPHA = 0x4,
    dx_WISH_ALPHA_KEY = 0x8,
    dx_WISH_HIGH_RES = 0x80,
};

// One texture format of the device.
struct dx_TexelFormat {
    e3dPixelFormat format;           // converted from the device's
    surface::DDPIXELFORMAT ddFormat; // as the device reported it
    e3dPixelConv *conversion;        // for 16-bit and deeper formats, else null
};

struct dx_Context {
    std::uint32_t state;               // dx_ContextState
    std::int32_t width, height, pitch; // of the attached display
    std::int32_t reserved;
    std::uint32_t options;      // dx_ContextOptions
    std::int32_t buffering;     // 1 after "doublebuffer" or "tripplebuffer"
    std::uint32_t clearColour;  // 0xRRGGBB background
    std::uint32_t secondColour; // 0xRRGGBB; 0xFFFFFF
    float horizontalScale, horizontalScaleInv, verticalScale, verticalScaleInv;
    float depthScale; // 1 / the camera's largest depth
    float largestDepth;
    float centreX, centreY; // viewport centre
    std::int32_t texelFormatCount;
    dx_TexelFormat *texelFormats; // QueryTexelFormats' table, or null
    std::uint32_t textureCaps;    // triangle texture capabilities (power of two, square only)
    std::int32_t extraStages;     // simultaneous textures - 1
    std::uint32_t rasterCaps;     // triangle raster capabilities (table fog)

    dx_Context();
    ~dx_Context();
    dx_Context(const dx_Context &) = delete;
    dx_Context &operator=(const dx_Context &) = delete;

    // Reads the option words (case ignored): "doublebuffer", "tripplebuffer", "software",
    // "zbuffer", "colorkey"; others are ignored. Null: nothing.
    void ParseOptions(const char *text);
    // Texture and raster capabilities from the device; nothing when it cannot be read.
    void ReadDeviceCaps(device3d::Direct3DDevice *device);
    // Builds the texel format table from the DirectX 7 framework's device; nothing without
    // one. A table that cannot be allocated is fatal.
    void QueryTexelFormats();
    // The texel format for a wish (dx_TexelWish bits) copied to out (its palette not owned):
    // 1, or 0 when no format fits.
    std::int32_t FindTexelFormat(std::uint32_t wish, dx_TexelFormat *out) const;
    // Stores the rectangle BeginFrame clears; once per library sets the depth, cull and
    // specular states on the DirectX 7 framework's device.
    void SetDepthStates(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
    // Frees the texel format table.
    void Release();
};

// The enumeration callback of QueryTexelFormats: counts while the table is missing, else
// fills the next record. Always continues.
surface::HRESULT dx_TexelFormatCallback(surface::DDPIXELFORMAT *format, void *context);

void dx_SetCurrentContext(dx_Context *context);
dx_Context *dx_GetCurrentContext();

// The rectangle (x0, y0, x1, y1 in pixels) BeginFrame clears. It starts as the whole target
// of the first attached display, so the first frame is cleared too.
struct dx_ViewportRect {
    std::int32_t x0, y0, x1, y1;
};
extern dx_ViewportRect dx_Viewport;
// A display was attached: its device has neither a viewport of the pipeline (the first clears
// cover the whole target) nor the depth states yet, even where it reuses an old device's address.
void dx_Context_NewDisplay();

// Clear the depth buffer (only when in use) or the target over (0, 0, width, height) with the
// clear colour, depth 1.0 and stencil 0 (available to a host).
void dx_ClearDepth(dx_Context *context);
void dx_ClearTarget(dx_Context *context);
// array[i] = base + i x stride for i < count.
void dx_SetStridePointers(void **array, void *base, std::int32_t count, std::int32_t stride);
