/*
 * Picks an image reader for a file and converts what it yields. Checking and native loading first
 * offer the name to row 0 of the table, then to the row found by extension. The two sized loads
 * share LoadConverted, which checks the file, settles size and pitch, loads the native pixels into
 * a temporary buffer and converts them into the result. The table is shared state without a lock,
 * so rows are added before loading starts.
 */
#include "base/image/image_file.h"

#include "base/core/osi_log.h"
#include "base/image/flic.h"
#include "base/image/gif.h"
#include "base/image/image_local.h"
#include "base/image/pcx.h"
#include "base/image/pixel_conv.h"
#include "base/image/rgf.h"
#include "base/image/tga.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

e3dImageLoader e3dImageLoaderTable[e3dImageLoaderTable_ROWS] = {
    {"rgf", e3dRgf_Check, e3dRgf_Load}, {"tga", e3dTga_Check, e3dTga_Load},
    {"bsg", e3dTga_Check, e3dTga_Load}, {"pcx", e3dPcx_Check, e3dPcx_Load},
    {"gif", e3dGif_Check, e3dGif_Load}, {"flc", e3dFlic_ImageCheck, e3dFlic_ImageLoad},
};

namespace {

// The first used row whose extension matches the text after the name's last full stop.
const e3dImageLoader *RowFor(const char *name) {
    const char *dot = strrchr(name, '.');
    if (!dot)
        return nullptr;
    for (const e3dImageLoader &row : e3dImageLoaderTable) {
        // Rows are filled from the front, so the first empty one ends the search.
        if (!row.extension)
            break;
        if (strcasecmp(row.extension, dot + 1) == 0)
            return &row;
    }
    return nullptr;
}

void *LoadConverted(const char *name, int32_t width, int32_t height, e3dPixelFormat *format,
                    void *buffer, int32_t pitch, int32_t filter) {
    e3dPixelFormat fileFormat;
    int32_t fw = 0, fh = 0;
    if (!e3dImageFile_Check(name, &fw, &fh, &fileFormat))
        return nullptr;
    // A reference, not a copy: a palette given to format further down is visible to the
    // conversion, and with format null this follows whatever the native load writes to fileFormat.
    const e3dPixelFormat &target = format ? *format : fileFormat;
    if (width == 0)
        width = fw;
    if (height == 0)
        height = fh;
    if (width < 0 || height < 0 || target.bytesPerPixel < 1 || target.bytesPerPixel > 4 ||
        !e3dImage::SizeAllowed("Load image", width, height, target.bytesPerPixel))
        return nullptr;
    // SizeAllowed has capped the width at 65535 and a pixel has at most 4 bytes, so the product
    // fits in 32 bits.
    if (pitch == 0)
        pitch = width * target.bytesPerPixel;
    if (pitch < width * target.bytesPerPixel) {
        osi_ErrorLog("Load image: pitch %d too short for %s", pitch, name);
        return nullptr;
    }
    void *out = buffer;
    if (!out) {
        out = calloc(size_t(pitch), size_t(height));
        if (!out)
            return nullptr;
    }
    int32_t lw = 0, lh = 0;
    void *pixels = e3dImageFile_LoadNative(name, &lw, &lh, &fileFormat, nullptr);
    if (!pixels) {
        if (!buffer)
            free(out);
        return nullptr;
    }
    // Only a missing palette is filled; one already present is kept. An entry is four floats, 16
    // bytes, and the smaller count keeps the copy inside both palettes: with 16 and 256 entries,
    // 256 bytes are copied.
    if (format && format->IsIndexed() && !format->palette && fileFormat.IsIndexed() &&
        fileFormat.palette) {
        if (e3dPixelFormat_EnsurePalette(format)) {
            const int32_t n = format->PaletteEntries() < fileFormat.PaletteEntries()
                                  ? format->PaletteEntries()
                                  : fileFormat.PaletteEntries();
            memcpy(format->palette, fileFormat.palette, size_t(n) * 16);
        }
    }
    void *done = e3dPixelFormat_Convert(pixels, lw, lh, &fileFormat, lw * fileFormat.bytesPerPixel,
                                        out, width, height, &target, pitch, filter);
    // The native pixels are temporary whether or not the conversion worked; out is freed on
    // failure only when it was allocated here.
    free(pixels);
    if (!done) {
        if (!buffer)
            free(out);
        return nullptr;
    }
    return out;
}

} // namespace

// Six rows are built in, which leaves ten. A row added for an extension already present is not
// reached, because RowFor stops at the earlier one.
int32_t e3dImageFile_Register(const char *extension, e3dImageCheckFn check, e3dImageLoadFn load) {
    for (e3dImageLoader &row : e3dImageLoaderTable) {
        if (row.extension)
            continue;
        row.extension = extension;
        row.check = check;
        row.load = load;
        return 1;
    }
    return 0;
}

int32_t e3dImageFile_Check(const char *name, int32_t *width, int32_t *height,
                           e3dPixelFormat *format) {
    if (!name)
        return 0;
    if (e3dImageLoaderTable[0].check(name, width, height, format) > 0)
        return 1;
    const e3dImageLoader *row = RowFor(name);
    if (!row || !row->check)
        return 0;
    return row->check(name, width, height, format) > 0 ? 1 : 0;
}

void *e3dImageFile_LoadNative(const char *name, int32_t *width, int32_t *height,
                              e3dPixelFormat *format, void *buffer) {
    if (!name)
        return nullptr;
    if (void *p = e3dImageLoaderTable[0].load(name, width, height, format, buffer))
        return p;
    const e3dImageLoader *row = RowFor(name);
    if (!row || !row->load)
        return nullptr;
    return row->load(name, width, height, format, buffer);
}

void *e3dImageFile_Load(const char *name, int32_t width, int32_t height, e3dPixelFormat *format,
                        void *buffer, int32_t pitch) {
    return LoadConverted(name, width, height, format, buffer, pitch, 0);
}

void *e3dImageFile_LoadEx(const char *name, int32_t width, int32_t height, e3dPixelFormat *format,
                          void *buffer, int32_t pitch) {
    return LoadConverted(name, width, height, format, buffer, pitch, 1);
}
