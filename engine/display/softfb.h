#pragma once
// Software frame buffers: displays whose pixels live in ordinary memory in a format made for
// drawing by software, converted into a real target on every Update. The target is a display
// opened for the buffer through the selector, or any memory reached through three functions
// the creator supplies. Two kinds: giBuffer_RGB32 (modes "rgb32", "rgb32s": three 5-bit
// channels a byte each, blue in byte 0) and giBuffer_Index8 ("index8", "c256",
// "smooth_index8", "smooth_c256": a byte a pixel into the buffer's own palette). Mode names
// are compared without regard to case.
//
// The filter scratch buffer, the converters' table bindings and GetBaseDisplay's record are
// library-wide: Updates run one at a time, on the thread that owns the displays.

#include "engine/abi/display_layout.h"

#include <cstdint>

// The three target functions: the address of the target's first pixel, the end of an access
// (a display also presents its frame), the release of the target.
using giTargetLockFn = void *(*)(void *target);
using giTargetFn = void (*)(void *target);
// A row converter: width x height source pixels into the target, rows targetPitch apart.
using giConverterFn = void (*)(const void *source, void *target, std::int32_t width,
                               std::int32_t height, std::int32_t targetPitch);

// Filter bits of a 32-bit buffer's flags word, applied before conversion.
enum : std::uint32_t {
    GI_FILTER_SMOOTH2X2 = 0x10,
    GI_FILTER_BLUR8 = 0x20,
    GI_FILTER_BLUR4 = 0x40,
};

// Buffer flags of a 32-bit buffer.
enum : std::uint32_t {
    GI_BUFFER_DOUBLED = 0x1,    // each buffer pixel becomes 2 x 2 target pixels
    GI_BUFFER_SATURATING = 0x2, // channel tables of 256 entries
};

// What both kinds share after the display head.
class giBuffer : public giWindow {
public:
    void *pixels = nullptr;
    std::int32_t size = -1; // bytes of pixel memory; -1 before the first allocation
    void *target = nullptr;
    std::int32_t targetPitch = 0;
    e3dPixelFormat targetFormat; // palette pointer is the target's: never freed here
    giTargetLockFn lockTarget = nullptr;
    giTargetFn unlockTarget = nullptr;
    giTargetFn closeTarget = nullptr;
    giConverterFn converter = nullptr;
    giWindow *display = nullptr; // the target display of a selector-opened buffer, else null

    giWindow *GetBaseDisplay() override;
    void *Lock(std::int32_t which) override;
    std::int32_t Unlock() override;
    e3dWord GetAttribute(std::int32_t what) override;
    // When open: the target is closed and the pixel memory freed; a second Close does nothing.
    void Close() override;
    // Frees what Close leaves (tables, palette).
    virtual ~giBuffer();
};

class giBuffer_RGB32 : public giBuffer {
public:
    std::uint32_t bufferFlags = 0;
    std::uint32_t *channelTables = nullptr; // blue, green, red tables of 32 or 256 entries each

    giBuffer_RGB32();
    ~giBuffer_RGB32() override;
    // Filters (flags), converts into the target; 1.
    std::int32_t Update() override;
};

class giBuffer_Index8 : public giBuffer {
public:
    std::int32_t paletteChanged = 1; // Update rebuilds the lookup table while it is 1
    std::uint32_t lookup[256] = {};  // target pixel of each palette index, low bytes first

    giBuffer_Index8();
    std::int32_t Update() override;
};

// Either kind over a caller's target (lock null: the target is its own first pixel). Null for
// an unknown mode, a target of 3 bytes a pixel or no memory (logged).
giBuffer *giBuffer_Create(const char *mode, std::int32_t width, std::int32_t height,
                          std::int32_t targetPitch, const e3dPixelFormat *targetFormat,
                          void *target, giTargetLockFn lock, giTargetFn unlock, giTargetFn close);
// Re-binds a buffer to a new size or target; 1, or 0 for a mode of the other kind, an unknown
// mode or no memory (the buffer is then closed, without pixels, until a later Resize works).
std::int32_t giBuffer_Resize(giBuffer *buffer, const char *mode, std::int32_t width,
                             std::int32_t height, std::int32_t targetPitch,
                             const e3dPixelFormat *targetFormat, void *target, giTargetLockFn lock,
                             giTargetFn unlock, giTargetFn close);
void giBuffer_SetupConversion(giBuffer_RGB32 *buffer, bool saturating,
                              const e3dPixelFormat &targetFormat);
// 3 x 256 entries (malloc); the caller frees. Null without memory.
std::uint32_t *giBuffer_BuildChannelTables(const e3dPixelFormat &targetFormat, bool saturating);
// Null for targets of 3 bytes or none (logged).
giConverterFn giBuffer_ChooseConverter(const e3dPixelFormat &targetFormat, bool doubled);
giConverterFn giBuffer_ChooseIndexConverter(const e3dPixelFormat &targetFormat);
giConverterFn giBuffer_ChooseSmoothIndexConverter(const e3dPixelFormat &targetFormat);

// The converters, for tests and callers with their own loop.
void giBuffer_ConvertGrey8(const void *, void *, std::int32_t, std::int32_t, std::int32_t);
void giBuffer_ConvertTables32(const void *, void *, std::int32_t, std::int32_t, std::int32_t);
void giBuffer_ConvertDoubled16(const void *, void *, std::int32_t, std::int32_t, std::int32_t);
