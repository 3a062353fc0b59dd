#pragma once
// How one pixel is stored: a palette index or up to four channels packed into a little-endian
// word. The engine hands the display's format to the game in this record, so both deliverables
// compile this one declaration and its field order is part of their interface.

#include <cstddef>
#include <cstdint>

enum e3dPixelFormatFlags : uint16_t {
    e3dPF_INDEXED = 0x1, // pixels are palette indices; the record owns its palette
    e3dPF_ALPHA = 0x2,   // the format has an alpha channel (set by display and overlay code)
};

// Channel numbers of the four channel arrays.
enum e3dChannel { e3dCH_RED = 0, e3dCH_GREEN = 1, e3dCH_BLUE = 2, e3dCH_ALPHA = 3 };

struct e3dPixelFormat {
    uint16_t flags;        // e3dPixelFormatFlags
    uint8_t bitsPerPixel;  // significant bits (15 for 5-5-5, 24 for RGB held in four bytes)
    uint8_t bytesPerPixel; // storage size: 1, 2, 3 or 4
    int32_t bits[4];       // bits of red, green, blue, alpha; 0 = channel absent
    uint32_t mask[4];      // each channel's mask inside the pixel word
    int32_t shift[4];      // each channel's lowest bit
    // 2^bitsPerPixel entries of four floats (red, green, blue, alpha, 0..1), malloc'd; null for
    // direct colour and for an indexed format whose palette is not set yet.
    float *palette;

    // flags 0 and no palette; the other fields wait for Set or a copy.
    constexpr e3dPixelFormat()
        : flags(0), bitsPerPixel(0), bytesPerPixel(0), bits{}, mask{}, shift{}, palette(nullptr) {}
    constexpr e3dPixelFormat(uint16_t f, uint8_t bpp, uint8_t bytes, int32_t rb, int32_t gb,
                             int32_t bb, int32_t ab, uint32_t rm, uint32_t gm, uint32_t bm,
                             uint32_t am, int32_t rs, int32_t gs, int32_t bs, int32_t as)
        : flags(f), bitsPerPixel(bpp),
          bytesPerPixel(bytes), bits{rb, gb, bb, ab}, mask{rm, gm, bm, am}, shift{rs, gs, bs, as},
          palette(nullptr) {}
    // Plain copies share the palette pointer: whoever copies an indexed record with a palette
    // clears the copy's pointer (or never destroys the copy) so the palette is freed once.
    e3dPixelFormat(const e3dPixelFormat &) = default;
    e3dPixelFormat &operator=(const e3dPixelFormat &) = default;
    // Frees an owned palette (indexed with a palette) and leaves the pointer null.
    ~e3dPixelFormat();

    // Stores every field; neither frees an earlier palette nor copies the new one.
    void Set(uint16_t flags, uint8_t bitsPerPixel, uint8_t bytesPerPixel, int32_t redBits,
             int32_t greenBits, int32_t blueBits, int32_t alphaBits, uint32_t redMask,
             uint32_t greenMask, uint32_t blueMask, uint32_t alphaMask, int32_t redShift,
             int32_t greenShift, int32_t blueShift, int32_t alphaShift, float *palette);

    // Pixel bytes at pixel into rgba (four floats). Channels the format lacks are left as the
    // caller set them; an indexed pixel without a palette leaves rgba unchanged.
    void Decode(float *rgba, const void *pixel) const;
    // rgba into bytesPerPixel bytes at pixel. Truncates, never clamps: only bits inside each
    // mask survive. Indexed: the nearest palette entry, or 0 without a palette.
    void Encode(void *pixel, const float *rgba) const;
    // Index of the palette entry nearest to (r, g, b); ties keep the lower index. Negated when
    // the least distance exceeds limit; 0 without a palette.
    int32_t NearestColor(const float *rgb, float limit) const;
    // True when every field but the palette pointer agrees (all flag bits count). Takes a
    // reference: a by-value copy of an indexed record would free its palette on the way out.
    bool Equals(const e3dPixelFormat &other) const;

    bool IsIndexed() const { return (flags & e3dPF_INDEXED) != 0; }
    // Entries a palette of this format holds, and its size in bytes (16 per entry).
    int32_t PaletteEntries() const;
    int32_t PaletteBytes() const { return PaletteEntries() * 16; }
};

// Both deliverables read these fields directly: the order and widths must not move.
static_assert(offsetof(e3dPixelFormat, bitsPerPixel) == 2 && offsetof(e3dPixelFormat, bits) == 4 &&
                  offsetof(e3dPixelFormat, mask) == 20 && offsetof(e3dPixelFormat, shift) == 36 &&
                  offsetof(e3dPixelFormat, palette) == 56 && sizeof(e3dPixelFormat) == 64,
              "e3dPixelFormat layout");

// The eight defaults of each deliverable. Read-only after start: copy one to make a variant.
extern e3dPixelFormat e3dPixelFormat_RGB888;
extern e3dPixelFormat e3dPixelFormat_RGB888in32;
extern e3dPixelFormat e3dPixelFormat_ARGB8888;
extern e3dPixelFormat e3dPixelFormat_RGB555in32;
extern e3dPixelFormat e3dPixelFormat_ARGB5555in32;
extern e3dPixelFormat e3dPixelFormat_RGB565;
extern e3dPixelFormat e3dPixelFormat_RGB555;
extern e3dPixelFormat e3dPixelFormat_Indexed8;

// Fills the eight defaults with their values and sets e3dPixelFormat_DefaultsMarker. The
// defaults already hold these values from constant initialisation, so a call is never needed
// before use; a deliverable calls it once at start. Main thread, before other threads start.
void e3dPixelFormat_InitDefaults();
// "Default_Pixel_Formats_Initialized" once e3dPixelFormat_InitDefaults has run, else null.
extern const char *e3dPixelFormat_DefaultsMarker;

// Gives fmt the values of src for a reader's result. An owned palette of fmt is kept when src
// is indexed with the same entry count (readers refill it), else freed; fmt's palette becomes
// src's otherwise (null for the defaults).
void e3dPixelFormat_Assign(e3dPixelFormat *fmt, const e3dPixelFormat &src);
// Makes sure an indexed fmt has a palette: allocates a zeroed one when it has none. False when
// the allocation fails.
bool e3dPixelFormat_EnsurePalette(e3dPixelFormat *fmt);
