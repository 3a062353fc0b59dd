// e3dPixmap: creation, frames, loading and saving, clearing, the blits between pixmaps and the
// copy-mode words of the pixmap and font blocks.

#include "engine/render/pixmap.h"

#include "base/core/osi_log.h"
#include "base/image/image_file.h"
#include "base/image/tga.h"
#include "engine/abi/display_layout.h"
#include "engine/core/engine_state.h"
#include "engine/core/object_list.h"
#include "engine/display/blit.h"
#include "engine/language/script_words.h"
#include "engine/render/font.h"
#include "engine/render/ri.h"
#include "platform/surface/surface.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Pixel memory above this many bytes (4096 x 4096 32-bit pixels) is refused: sizes come from
// scene files and images.
constexpr std::uint64_t kMaxPixelBytes = std::uint64_t(64) << 20;

// NaN fails the first comparison and gives 0, so the result is within 0 to 1 for any input and can
// be scaled to an integer.
float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// The colour in the pixel bytes of format; false when the format cannot hold a colour.
bool EncodeColour(const e3dPixelFormat &format, const float *rgba, std::uint8_t *out) {
    const int bytes = format.bytesPerPixel;
    // The callers' buffer holds four bytes, which is the upper limit here.
    if (bytes < 1 || bytes > 4)
        return false;
    std::uint32_t v = 0;
    if (format.IsIndexed()) {
        v = format.palette ? std::uint32_t(std::abs(format.NearestColor(rgba, 0.0f))) : 0u;
    } else {
        for (int ch = 0; ch < 4; ++ch) {
            const std::int32_t bits = format.bits[ch];
            // A channel without bits is skipped and stays 0. A shift outside 0 to 31 would be
            // undefined on a 32-bit value.
            if (bits <= 0 || bits > 16 || format.shift[ch] < 0 || format.shift[ch] > 31)
                continue;
            const float c = Clamp01(rgba[ch]);
            std::uint32_t level;
            // One bit is decided at one half, since truncating would set it only for exactly 1.0.
            // Wider channels truncate: 0.5 in 5 bits is 15.5, so 15, and with a shift of 10 it
            // adds 0x3C00.
            if (bits == 1)
                level = c >= 0.5f ? 1u : 0u;
            else
                level = std::uint32_t(c * float((1u << bits) - 1u));
            v |= (level << format.shift[ch]) & format.mask[ch];
        }
    }
    // The lowest byte goes first whatever the host's byte order: 0x7C00 in two bytes is stored as
    // 00 7C.
    for (int i = 0; i < bytes; ++i)
        out[i] = std::uint8_t(v >> (8 * i));
    return true;
}

// A direct-colour format the blitters handle (2 or 4 bytes a pixel).
bool Blittable(const e3dPixelFormat &f) {
    return !f.IsIndexed() && (f.bytesPerPixel == 2 || f.bytesPerPixel == 4);
}

// Call this after locking the pixmap: locking a display pixmap can refresh the width, height and
// pitch copied here. The mode is cut to 0 to 3 so that it can index a table of four blitters.
void FillSurface(e3dBlitSurface &s, e3dPixmap *p, std::uint8_t *pixels) {
    s.pixmap = p;
    s.pixels = pixels;
    s.width = std::int32_t(p->width);
    s.height = std::int32_t(p->height);
    s.pitch = std::int32_t(p->pitch);
    s.format = p->Format();
    s.node = p->formatNode;
    std::memcpy(s.masterColor, p->masterColor, sizeof s.masterColor);
    std::memcpy(s.colorKey, p->colorKey, sizeof s.colorKey);
    s.copyMode = p->copyMode & 3u;
}

} // namespace

const e3dPixelFormat &e3dPixmap_DefaultFormat() { return e3dPixelFormat_ARGB8888; }

// Cuts toward zero to a multiple of a: 7.5 with a = 2 gives 6, and -7.5 gives -6, not -8. A zero
// step returns x unchanged and avoids the division.
float e3dRoundDown(float x, float a) {
    if (a == 0.0f)
        return x;
    return a * std::trunc(x / a);
}

float e3dCeil(float x) { return std::ceil(x); }

// ---- construction ----

e3dPixmap::e3dPixmap() : e3dPixmapFields{} {
    kind = e3dTAG_TEXTURE;
    Reset(0);
    // Reset leaves the colour key alone, so it gets its starting value here and keeps its last
    // value through Destroy.
    colorKey[0] = colorKey[1] = colorKey[2] = 0.0f;
    colorKey[3] = 1.0f;
}

// Records format and size without allocating pixels. Create fills in only what is still unset, so
// the values given here win over its arguments. A negative size becomes 0, which Create treats as
// not given.
e3dPixmap::e3dPixmap(std::int32_t pixmapKind, const e3dPixelFormat *format, std::int32_t w,
                     std::int32_t h)
    : e3dPixmap() {
    Reset(pixmapKind);
    if (format)
        formatNode = e3dPixmapFormatList_Find(*format, blitters);
    width = w > 0 ? std::uint32_t(w) : 0u;
    height = h > 0 ? std::uint32_t(h) : 0u;
}

e3dPixmap::~e3dPixmap() { Destroy(); }

// Frees nothing, it only drops the pointers. Whatever the pixmap owns must be released first, as
// Destroy does; the constructors and e3dPixmap_New call it while there is nothing to release.
void e3dPixmap::Reset(std::int32_t pixmapKind) {
    owner = nullptr;
    for (int i = 0; i < 4; ++i)
        masterColor[i] = fillColor[i] = 1.0f;
    // The kind sits in bits 2 to 5, so kind 1 is stored as 4. The plain assignment also clears the
    // created and owns-pixels flags.
    flags = (std::uint32_t(pixmapKind) & 0xFu) << 2;
    currentFrame = 0;
    frames = 1;
    fontContext = nullptr;
    target = nullptr;
    pixels = nullptr;
    userData = nullptr;
    formatNode = nullptr;
    width = height = pitch = 0;
    copyMode = e3dCOPY;
    surfaceCache = nullptr;
    std::memset(&pipeline, 0, sizeof pipeline);
    for (int i = 0; i < 4; ++i)
        blitters[i] = e3dBlit_Table32[i];
}

std::int32_t e3dPixmap::BytesPerPixel() const {
    return formatNode ? formatNode->format.bytesPerPixel : 0;
}

// Format, width, height and pitch already set take precedence over the arguments: a pixmap 256
// wide stays so when called with w = 64. Frame count and kind are always taken from the call. A
// size of zero is logged and still returns 1, with null pixels; 0 means the block was over the
// limit or could not be allocated.
std::int32_t e3dPixmap::Create(const e3dPixelFormat *format, std::int32_t w, std::int32_t h,
                               std::int32_t p, const float *colour, std::uint8_t *given,
                               std::int32_t pixmapKind, std::int32_t frameCount, std::int32_t) {
    flags = (flags & ~std::uint32_t(e3dPIXMAP_KIND_MASK)) |
            ((std::uint32_t(pixmapKind) & 0xFu) << 2);
    if (!formatNode)
        formatNode =
            e3dPixmapFormatList_Find(format ? *format : e3dPixmap_DefaultFormat(), blitters);
    const std::int32_t bpp = BytesPerPixel();
    if (width == 0 && w > 0)
        width = std::uint32_t(w);
    if (height == 0 && h > 0)
        height = std::uint32_t(h);
    if (pitch == 0)
        pitch = p > 0 ? std::uint32_t(p) : width * std::uint32_t(bpp);
    frames = frameCount > 0 ? std::uint32_t(frameCount) : 1u;
    // Keeps the current frame below the frame count, since Lock refuses a frame outside it.
    if (currentFrame >= frames)
        currentFrame = 0;
    if (given) {
        if (flags & e3dPIXMAP_OWNS_PIXELS)
            std::free(pixels);
        // Given pixels are borrowed: the pixmap's own block is freed and the flag cleared, so
        // Destroy will not free them. The caller must keep them alive as long as the pixmap uses
        // them.
        pixels = given;
        flags &= ~std::uint32_t(e3dPIXMAP_OWNS_PIXELS);
    } else {
        if (flags & e3dPIXMAP_OWNS_PIXELS)
            std::free(pixels);
        // Pointer and flag are cleared before the new allocation, so a failure below leaves no
        // freed block behind to be freed again.
        pixels = nullptr;
        flags &= ~std::uint32_t(e3dPIXMAP_OWNS_PIXELS);
        // Owned rows always hold the whole width.
        if (pitch < width * std::uint32_t(bpp))
            pitch = width * std::uint32_t(bpp);
        // All frames share one zero-filled block. Sixteen frames of 1024 x 1024 at 4 bytes come to
        // exactly 64 MB, which still passes; a seventeenth frame is refused.
        const std::uint64_t bytes = std::uint64_t(frames) * pitch * height;
        if (!formatNode || bytes == 0) {
            osi_ErrorLog("pixmap: %s has no pixels (size %u x %u, %u frames)", name, width, height,
                         frames);
        } else if (bytes > kMaxPixelBytes ||
                   !(pixels = static_cast<std::uint8_t *>(std::calloc(1, bytes)))) {
            osi_ErrorLog("pixmap: %s: no memory for %u x %u x %u pixels", name, width, height,
                         frames);
            // The flag is set even on failure, which is why Load also tests the pixels before it
            // decides to skip Create.
            flags |= e3dPIXMAP_CREATED;
            return 0;
        } else {
            flags |= e3dPIXMAP_OWNS_PIXELS;
        }
    }
    if (colour) {
        std::memcpy(fillColor, colour, sizeof fillColor);
        // Clear fills only the current frame, so each frame is made current in turn and the old
        // one put back. Without a colour, new pixels stay zero and given ones stay untouched.
        for (std::uint32_t f = 0; f < frames; ++f) {
            const std::uint32_t keep = currentFrame;
            currentFrame = f;
            Clear(nullptr, 0.0f, 0.0f, 1.0f, 1.0f);
            currentFrame = keep;
        }
    }
    flags |= e3dPIXMAP_CREATED;
    return 1;
}

void e3dPixmap::Destroy() {
    // The cache wraps the pixels: it goes before them.
    if (surfaceCache)
        static_cast<surface::DirectDrawSurface *>(surfaceCache)->Release();
    surfaceCache = nullptr;
    if (flags & e3dPIXMAP_OWNS_PIXELS)
        std::free(pixels);
    pixels = nullptr;
    // The font context belongs to the pixmap. Its user data goes first, because the pointer to it
    // is lost with the context.
    if (fontContext) {
        std::free(fontContext->userData);
        delete fontContext;
    }
    std::free(userData);
    // Leaves null pointers and zero sizes, so a second Destroy finds nothing to free and a later
    // Create takes a new size and format.
    Reset(0);
}

// ---- frames ----

std::uint8_t *e3dPixmap::Lock(std::int32_t, std::int32_t frame) {
    // A negative frame means the current one.
    const std::uint32_t f = frame < 0 ? currentFrame : std::uint32_t(frame);
    if (!pixels || f >= frames)
        return nullptr;
    // Frames lie one after another: with a pitch of 1024 and 256 rows, frame 2 starts at byte
    // 524288.
    return pixels + std::size_t(pitch) * height * f;
}

// Pixels in memory need no release. Clear and BlitWith call it for the display pixmap, whose
// Unlock has work to do.
void e3dPixmap::Unlock(std::int32_t, std::int32_t) {}

std::uint8_t *e3dPixmap::PixelAddress(std::int32_t x, std::int32_t y, std::int32_t mode,
                                      std::int32_t frame) {
    if (x < 0 || y < 0 || std::uint32_t(x) >= width || std::uint32_t(y) >= height)
        return nullptr;
    std::uint8_t *base = Lock(mode, frame);
    // With a pitch of 1024 and 4 bytes a pixel, x = 3 and y = 2 lie 2 * 1024 + 3 * 4 = 2060 bytes
    // into the frame.
    return base ? base + std::size_t(y) * pitch + std::size_t(x) * BytesPerPixel() : nullptr;
}

// ---- files ----

bool e3dPixmap::Load(const char *file, std::int32_t frame) {
    // Reads the image's size and format first, creates the pixels if there are none, then loads
    // into one frame. False for a null or empty name, an unreadable image or a missing frame.
    if (!file || !*file)
        return false;
    const std::uint32_t keep = currentFrame;
    std::int32_t fw = 0, fh = 0;
    e3dPixelFormat fileFormat;
    if (!e3dImageFile_Check(file, &fw, &fh, &fileFormat) || fw <= 0 || fh <= 0) {
        osi_ErrorLog("pixmap: can't read image %s", file);
        return false;
    }
    // The check hands out a default format: its palette is never ours.
    fileFormat.palette = nullptr;
    if (!(flags & e3dPIXMAP_CREATED) || !pixels) {
        // The file's size is used only where the pixmap has none. It is stored before Create,
        // which is why Create gets zeros for it.
        if (width == 0)
            width = std::uint32_t(fw);
        if (height == 0)
            height = std::uint32_t(fh);
        // The pixmap's own format comes first, then the file's if it has 2 or 4 bytes a pixel and
        // no palette, else the default. A 3-byte image therefore lands in ARGB8888.
        const e3dPixelFormat *use = Format();
        if (!use)
            use = Blittable(fileFormat) ? &fileFormat : &e3dPixmap_DefaultFormat();
        if (!Create(use, 0, 0, 0, nullptr, nullptr, Kind(), std::int32_t(frames), 0))
            return false;
    }
    // The frame is made current only for the load. One beyond the frame count makes Lock return
    // null, which is logged below.
    if (frame >= 0)
        currentFrame = std::uint32_t(frame);
    std::uint8_t *dst = Lock(0, -1);
    bool ok = false;
    if (dst && Format()) {
        // A copy, so that dropping the palette leaves the registered format as it is.
        e3dPixelFormat target = *Format();
        target.palette = nullptr;
        // The loader is told the pixmap's width, height and pitch, not the file's, because the
        // destination was laid out with those.
        ok = e3dImageFile_Load(file, std::int32_t(width), std::int32_t(height), &target, dst,
                               std::int32_t(pitch)) != nullptr;
        if (!ok)
            osi_ErrorLog("pixmap: can't load image %s", file);
    } else {
        osi_ErrorLog("pixmap: %s has no frame %d to load %s into", name, frame, file);
    }
    Unlock(0, -1);
    currentFrame = keep;
    return ok;
}

// Replaces the zeros at the end of the name's stem with the number, keeping their count as the
// least width: "walk000.tga" with 7 loads "walk007.tga", and with 1234 "walk1234.tga". A stem
// without such zeros returns false and loads nothing.
bool e3dPixmap::LoadNumbered(const char *file, std::int32_t number, std::int32_t frame) {
    if (!file)
        return false;
    // The file-name part: directories dropped.
    std::string base = file;
    // Directories are split off first, so that a dot in a directory name is not taken for the
    // start of the extension.
    const std::size_t slash = base.find_last_of("/\\");
    std::string dir = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
    if (slash != std::string::npos)
        base = base.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
    std::string extension = dot == std::string::npos ? base : base.substr(dot);
    std::size_t zeros = 0;
    while (zeros < stem.size() && stem[stem.size() - 1 - zeros] == '0')
        ++zeros;
    if (zeros == 0)
        return false;
    stem.resize(stem.size() - zeros);
    // The name is built directly: a '%' in it stays a plain character.
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*d", int(zeros), int(number));
    return Load((dir + stem + digits + extension).c_str(), frame);
}

bool e3dPixmap::Save(const char *file) {
    if (!file || !Format())
        return false;
    const std::uint8_t *p = Lock(1, -1);
    if (!p) {
        osi_ErrorLog("pixmap: %s has no pixels to save", name);
        return false;
    }
    const e3dPixelFormat &f = *Format();
    // Writes the current frame, with 32 bits a pixel when the format has bits in its fourth
    // channel, else 24.
    const bool ok = e3dTga_Write(file, std::int32_t(width), std::int32_t(height), f, p,
                                 std::int32_t(pitch), f.bits[3] > 0 ? 32 : 24) != 0;
    Unlock(1, -1);
    return ok;
}

// ---- clearing ----

std::uint8_t *e3dPixmap::SourceAddress(float x0, float y0, float x1, float y1, std::uint8_t *base,
                                       std::int32_t *outWidth, std::int32_t *outHeight) {
    if (!base)
        return nullptr;
    const float w = float(width), h = float(height);
    // Subtracting the truncated edges makes neighbouring rectangles meet. With a width of 10 split
    // at 0.25, the parts are 2 and 8 pixels; truncating 7.5 for the second would lose a column.
    if (outWidth)
        *outWidth = std::int32_t(w * x1) - std::int32_t(w * x0);
    if (outHeight)
        *outHeight = std::int32_t(h * y1) - std::int32_t(h * y0);
    return base + std::ptrdiff_t(std::int32_t(h * y0)) * pitch +
           std::ptrdiff_t(BytesPerPixel()) * std::int32_t(w * x0);
}

// The rectangle is in fractions of the pixmap and only the current frame is filled. A null colour
// means the pixmap's own fill colour.
void e3dPixmap::Clear(const float *colour, float x0, float y0, float x1, float y1) {
    if (!Format())
        return;
    std::uint8_t encoded[4];
    if (!EncodeColour(*Format(), colour ? colour : fillColor, encoded))
        return;
    // The rectangle is kept inside the pixmap.
    x0 = Clamp01(x0), y0 = Clamp01(y0), x1 = Clamp01(x1), y1 = Clamp01(y1);
    // The lock comes before the address is computed, because a display pixmap may take a new size
    // and pitch in it.
    std::uint8_t *base = Lock(0, -1);
    std::int32_t w = 0, h = 0;
    std::uint8_t *at = SourceAddress(x0, y0, x1, y1, base, &w, &h);
    const std::int32_t bpp = BytesPerPixel();
    // A null lock leaves w and h at 0, and a reversed rectangle gives a size of zero or less;
    // neither draws. Rows shorter than the width are refused too, as filling them would run into
    // the next row.
    if (at && w > 0 && h > 0 && std::int64_t(pitch) >= std::int64_t(width) * bpp) {
        for (std::int32_t y = 0; y < h; ++y) {
            std::uint8_t *row = at + std::ptrdiff_t(y) * pitch;
            for (std::int32_t x = 0; x < w; ++x)
                std::memcpy(row + x * bpp, encoded, std::size_t(bpp));
        }
    }
    Unlock(0, -1);
}

// ---- blits ----

void e3dPixmap::Blit(e3dPixmap *destination, float dx0, float dy0, float dx1, float dy1, float sx0,
                     float sy0, float sx1, float sy1) {
    // The null table makes BlitWith choose the blitter from the two formats.
    BlitWith(nullptr, destination, dx0, dy0, dx1, dy1, sx0, sy0, sx1, sy1);
}

// Copies from the current frame of this pixmap to that of the destination, with both rectangles in
// pixels. A given table is indexed by the source's copy mode; without one the format list supplies
// the blitter.
void e3dPixmap::BlitWith(const e3dBlitter *table, e3dPixmap *destination, float dx0, float dy0,
                         float dx1, float dy1, float sx0, float sy0, float sx1, float sy1) {
    if (!destination)
        return;
    if (!formatNode || !destination->formatNode) {
        // The counter is shared by all pixmaps and stops after 8 messages, so a blit repeated
        // every frame does not flood the log.
        static int logged = 0;
        if (logged++ < 8)
            osi_ErrorLog("pixmap: no blitter from %s to %s (format not registered)", name,
                         destination->name);
        return;
    }
    const float d[4] = {dx0, dy0, dx1, dy1};
    const float s[4] = {sx0, sy0, sx1, sy1};
    std::int32_t di[4], si[4];
    // Returns before either lock is taken, so this exit needs no unlock.
    if (!e3dBlit_Clip(std::int32_t(destination->width), std::int32_t(destination->height), d, s, di,
                      si))
        return;
    e3dBlitSurface dst{}, src{};
    // Both locks come before the surfaces are filled, so a display's refreshed size and pitch are
    // the ones copied.
    std::uint8_t *dp = destination->Lock(0, -1);
    std::uint8_t *sp = Lock(1, -1);
    FillSurface(dst, destination, dp);
    FillSurface(src, this, sp);
    if (dp && sp) {
        e3dBlitter blitter =
            table ? table[src.copyMode & 3u]
                  : e3dPixmapFormatList_Blitter(dst, src, std::int32_t(src.copyMode));
        if (!blitter) {
            static int logged = 0;
            if (logged++ < 8)
                osi_ErrorLog("pixmap: no blitter from %s to %s", formatNode->name,
                             destination->formatNode->name);
        } else {
            blitter(dst, di[0], di[1], di[2], di[3], src, si[0], si[1], si[2], si[3]);
        }
    }
    Unlock(1, -1);
    destination->Unlock(0, -1);
}

// Both rectangles are left, top, right, bottom in fractions of their own pixmap: 0.5 across a
// destination 640 wide is pixel 320.
void e3dPixmap::FitBlit(e3dPixmap *destination, const float dr[4], const float sr[4]) {
    if (!destination)
        return;
    const float dw = float(destination->width), dh = float(destination->height);
    const float sw = float(width), sh = float(height);
    Blit(destination, dr[0] * dw, dr[1] * dh, dr[2] * dw, dr[3] * dh, sr[0] * sw, sr[1] * sh,
         sr[2] * sw, sr[3] * sh);
}

void e3dPixmap::BlitPart(e3dPixmap *destination, float x, float y, float sx, float sy) {
    // A destination without size is turned away because the size below is divided by it.
    if (!destination || destination->width == 0 || destination->height == 0)
        return;
    // The position is a fraction of the destination, while the size comes from this pixmap's
    // pixels: 64 wide with sx = 2 on a 640 wide destination covers 128 / 640 = 0.2 of it.
    const float dr[4] = {x, y, x + float(width) * sx / float(destination->width),
                         y + float(height) * sy / float(destination->height)};
    const float sr[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    FitBlit(destination, dr, sr);
}

// Here this pixmap is the destination, the reverse of BlitPart, and positions are in pixels. The
// top left u by v pixels of the source are drawn scaled: u = 16 with sx = 2 covers 32 pixels.
void e3dPixmap::BlitPartScaled(e3dPixmap *source, float x, float y, float sx, float sy, float u,
                               float v) {
    if (!source)
        return;
    source->Blit(this, x, y, x + sx * u, y + sy * v, 0.0f, 0.0f, u, v);
}

// Also draws into this pixmap, with w and h as the pixel size of the source part, again taken from
// its top left corner.
void e3dPixmap::OffsetBlit(e3dPixmap *source, float x, float y, float sx, float sy, float w,
                           float h) {
    if (!source)
        return;
    source->Blit(this, x, y, x + sx * w, y + sy * h, 0.0f, 0.0f, w, h);
}

// Only the two colour key words read on from the stream, for their colour. Any word not known here
// sets plain copying, so it also undoes a mode set earlier.
std::int32_t e3dPixmap::ReadCopyMode(e3dScene *, e3dTokenStream *stream, const char *word) {
    if (e3dScriptWords::Is(word, "colorkey") || e3dScriptWords::Is(word, "colorkey_mc")) {
        copyMode = e3dScriptWords::Is(word, "colorkey") ? e3dCOPY_COLORKEY : e3dCOPY_COLORKEY_MC;
        e3dScriptWords::ReadColour(stream, colorKey);
    } else if (e3dScriptWords::Is(word, "copy_mc")) {
        copyMode = e3dCOPY_MC;
    } else {
        copyMode = e3dCOPY;
    }
    return 1;
}

bool e3dPixmap::Reserved1(e3dWord) { return true; }
bool e3dPixmap::Reserved2(e3dWord, e3dWord) { return true; }
bool e3dPixmap::Reserved3(e3dWord, e3dWord) { return true; }

// ---- display pixmaps and the factory ----

e3dDisplayPixmap::e3dDisplayPixmap(giWindow *window) : display(window) { Reset(1); }

// The arguments for format, size, pixels and frames are ignored: the display decides them, and
// there is one frame. No pixels are allocated, since Lock hands out the display's own.
std::int32_t e3dDisplayPixmap::Create(const e3dPixelFormat *, std::int32_t, std::int32_t,
                                      std::int32_t, const float *colour, std::uint8_t *,
                                      std::int32_t, std::int32_t, std::int32_t) {
    flags = (flags & ~std::uint32_t(e3dPIXMAP_KIND_MASK)) | (1u << 2);
    frames = 1;
    currentFrame = 0;
    if (display) {
        // A negative value is raised to 0 first, as it would turn into a huge unsigned size.
        width = std::uint32_t(std::max(display->width, 0));
        height = std::uint32_t(std::max(display->height, 0));
        pitch = std::uint32_t(std::max(display->pitch, 0));
        // Size and pitch are taken again at each call, the format only while none is set.
        if (!formatNode)
            formatNode = e3dPixmapFormatList_Find(display->format, blitters);
    }
    if (colour) {
        std::memcpy(fillColor, colour, sizeof fillColor);
        Clear(nullptr, 0.0f, 0.0f, 1.0f, 1.0f);
    }
    flags |= e3dPIXMAP_CREATED;
    return 1;
}

std::uint8_t *e3dDisplayPixmap::Lock(std::int32_t, std::int32_t) {
    // A closed display gives null, which Clear and BlitWith take as nothing to draw on.
    if (!display || !display->open)
        return nullptr;
    auto *p = static_cast<std::uint8_t *>(display->Lock(1));
    // The display's size or pitch may have changed since Create.
    if (p) {
        width = std::uint32_t(std::max(display->width, 0));
        height = std::uint32_t(std::max(display->height, 0));
        pitch = std::uint32_t(std::max(display->pitch, 0));
    }
    return p;
}

void e3dDisplayPixmap::Unlock(std::int32_t, std::int32_t) {
    // The same test as in Lock, so a display that refused the lock for being closed is not
    // unlocked.
    if (display && display->open)
        display->Unlock();
}

giWindow *e3dPixmap_DisplayOf(RI *ri) {
    // An attached display goes before the interface's own; with neither, or without an interface,
    // the global display is used.
    giWindow *display = ri ? (ri->attachedDisplay ? ri->attachedDisplay : ri->display) : nullptr;
    return display ? display : e3dDisplay;
}

// The new pixmap is not put into the interface's pixmap list here, so e3dPixmap_Find will not see
// it until it is added.
e3dPixmap *e3dPixmap_New(RI *ri, std::int32_t pixmapKind) {
    e3dPixmap *p;
    if (pixmapKind == 1) {
        p = new e3dDisplayPixmap(e3dPixmap_DisplayOf(ri));
    } else {
        p = new e3dPixmap();
        p->Reset(pixmapKind);
    }
    // Set after Reset, which clears the owner.
    p->owner = ri;
    return p;
}

e3dPixmap *e3dPixmap_FromObject(e3dObject *object) { return dynamic_cast<e3dPixmap *>(object); }

e3dPixmap *e3dPixmap_Known(const void *address) {
    // The live test must come before the cast, because dynamic_cast reads the object and would be
    // undefined on a stale address.
    if (!e3dObject_IsLive(address))
        return nullptr;
    // The address is taken as that of the e3dObject base, so callers must pass that one.
    return dynamic_cast<e3dPixmap *>(static_cast<e3dObject *>(const_cast<void *>(address)));
}

e3dPixmap *e3dPixmap_Find(e3dScene *scene, const char *pixmapName) {
    if (!scene || !pixmapName)
        return nullptr;
    RI *ri = scene->ri[0] ? scene->ri[0] : scene->currentRI;
    if (!ri)
        return nullptr;
    // The prefixed name is tried first, so a pixmap under the scene's own prefix wins over one
    // with the plain name.
    e3dNamedObject *node = e3dObjectList_Find(&ri->pixmaps, scene->PrefixedName(pixmapName));
    if (!node)
        node = e3dObjectList_Find(&ri->pixmaps, pixmapName);
    // The list links object headers, so the node is turned back into its object before its type is
    // tested; an entry that is not a pixmap gives null.
    return node ? e3dPixmap_FromObject(e3dObject_FromHeader(node)) : nullptr;
}
