#pragma once
// The records of the pixmap format list that a pixmap holds: a format's node with its
// conversion tables and blitters per source format, and what a blitter sees of a pixmap. The
// list's operations are the engine's (engine/display/pixmap_format.h).

#include "base/image/pixel_format.h"

#include <cstdint>

struct e3dPixmapFormatNode;

// What a blitter sees of a pixmap: its pixels (current frame, first row on top), size, pitch,
// format and the colours the copy modes use. The pixmap fills it; nothing here is owned.
class e3dPixmap;

struct e3dBlitSurface {
    e3dPixmap *pixmap; // the pixmap described (blitters that draw through DirectDraw need it)
    uint8_t *pixels;
    int32_t width, height; // pixels
    int32_t pitch;         // bytes per row
    const e3dPixelFormat *format;
    e3dPixmapFormatNode *node; // the format's entry in the list, null when it has none
    float masterColor[4];      // RGBA multiplier of the _mc modes
    float colorKey[4];         // RGBA skipped by the colorkey modes
    uint32_t copyMode;         // e3dCopyMode of this surface as a source
};

// Copy modes of a source pixmap; they index a blitter table.
enum e3dCopyMode { e3dCOPY = 0, e3dCOPY_COLORKEY = 1, e3dCOPY_MC = 2, e3dCOPY_COLORKEY_MC = 3 };

// Blits source rectangle s onto destination rectangle d, scaling with 16.16 steps; x1 and y1
// exclusive. False for an empty destination rectangle or a rectangle outside its surface.
typedef bool (*e3dBlitter)(const e3dBlitSurface &dst, int32_t dx0, int32_t dy0, int32_t dx1,
                           int32_t dy1, const e3dBlitSurface &src, int32_t sx0, int32_t sy0,
                           int32_t sx1, int32_t sy1);

enum { e3dPIXMAP_FORMAT_MAX = 8 };

struct e3dPixmapFormatEntry {
    void *tables[4];            // per-channel conversion tables, null when the pair needs none
    const e3dBlitter *blitters; // four blitters indexed by e3dCopyMode
    bool ownsTables;            // tables were allocated for this entry (freed at unload)
};

struct e3dPixmapFormatNode {
    int32_t index;         // position in the list, 0 for the first format
    char name[32];         // "%d(%d),%d%d%d%d"
    e3dPixelFormat format; // palette pointer always null: nodes compare formats, never decode
    e3dPixmapFormatEntry entries[e3dPIXMAP_FORMAT_MAX]; // entry k: source format with index k
    e3dBlitter own[4]; // blitter table of the pixmap that registered the format
    e3dPixmapFormatNode *next;
};
