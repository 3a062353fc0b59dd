#pragma once
// e3dPixmap, the engine's 2D image (frames of pixels in one format, colours for the blit modes,
// a font context for text and a small per-frame program), and the font context the game
// writes. The game reads and writes the colours, flags, target, font context and the
// automatic-copy words directly and calls Lock and Unlock through the table, so the order of
// the operations and of the fields is part of the interface between the deliverables.
// Pixmaps are used on the thread that drives the scene.

#include "base/image/pixel_format.h"
#include "engine/abi/format_node_layout.h"
#include "engine/abi/object_layout.h"
#include "engine/abi/scene_layout.h"

#include <cstddef>
#include <cstdint>

class e3dPixmap;
class e3dTokenStream;
struct e3dFont;

// Pixmap flags (the header's flags word).
enum e3dPixmapFlags : std::uint32_t {
    e3dPIXMAP_CREATED = 0x1,
    e3dPIXMAP_KIND_MASK = 0x3C, // kind << 2: 0 plain, 1 display or back buffer, 2 texture map
    e3dPIXMAP_OFF = 0x40,       // the pipeline does not run
    e3dPIXMAP_AUTOCOPY = 0x80,  // the pipeline area holds the automatic-copy words
    e3dPIXMAP_OWNS_PIXELS = 0x100,
    e3dPIXMAP_SCENE_TEXTURE = 0x200, // listed in a render interface's pixmap list
};

// Automatic-copy kinds.
enum e3dPixmapCopyKind : std::uint32_t {
    e3dAUTOCOPY_CLEAR = 1,
    e3dAUTOCOPY_FROM_LINK = 2,
    e3dAUTOCOPY_TO_LINK = 3,
    e3dAUTOCOPY_FIT_INTO_LINK = 5,
    e3dAUTOCOPY_CONVERT_TO_16 = 6,
};

// The automatic-copy parameters, in the pipeline area when e3dPIXMAP_AUTOCOPY is set.
struct e3dPixmapAutoCopy {
    float rect[4];          // x0, y0, x1, y1 fractions
    std::uint32_t spare[4]; // unused
    e3dPixmap *link;        // the other pixmap of the copy
    RI *ri;                 // the render interface the copy is bound to; null: any
    std::uint32_t kind;     // e3dPixmapCopyKind
};

constexpr int E3D_PIPELINE_SIZE = 1024;

union e3dPixmapProgram {
    char text[E3D_PIPELINE_SIZE]; // pipeline words ending with " }"
    e3dPixmapAutoCopy copy;
};

// Font context flags.
enum e3dFontContextFlags : std::uint32_t {
    e3dFONT_LIMITS = 0x1,
    e3dFONT_WRAP = 0x2,
    e3dFONT_VARIABLE_SPACING = 0x4,
    e3dFONT_ALIGN_MASK = 0xF0, // 0 none, 1 center, 2 left, 3 right
};

// The text state of a pixmap (and a font's default). Positions are fractions of the target.
struct e3dFontContext {
    std::uint32_t flags;
    float startX, startY; // line start
    float penX, penY;     // current position
    float scaleX, scaleY;
    float interCharMult;  // gap after each glyph, fraction of the cell width
    float interLineMult;  // line distance, multiple of the line height
    float interSpaceMult; // space, fraction of the space width
    float limits[4];
    std::int32_t spacesPerTab;
    e3dFont *font;
    e3dPixmap *target;
    char *userData;
    float masterColor[4]; // given to the glyph pixmap before drawing
    float color[4];

    e3dFontContext();
    // Reads a "FontContext" or "DefaultContext" block. 1.
    std::int32_t ReadScript(e3dScene *scene, e3dTokenStream *stream);
};

static_assert(offsetof(e3dFontContext, spacesPerTab) == 56 &&
                  offsetof(e3dFontContext, font) == 64 &&
                  offsetof(e3dFontContext, masterColor) == 88 && sizeof(e3dFontContext) == 120,
              "e3dFontContext layout");

// The fields of a pixmap after its header, in the order the game reads them.
struct e3dPixmapFields {
    RI *owner;            // render interface that made it
    float masterColor[4]; // RGBA multiplier of the _mc blits
    float fillColor[4];   // RGBA of Clear and of empty pixmaps
    float colorKey[4];    // RGBA skipped by the colorkey blits
    e3dPixmapFormatNode *formatNode;
    std::uint32_t width, height; // pixels
    std::uint32_t pitch;         // bytes per row
    std::uint32_t frames;
    std::uint32_t currentFrame;
    e3dFontContext *fontContext; // null until text is drawn
    e3dPixmap *target;           // the texture named by "target"
    std::uint8_t *pixels;        // frames x pitch x height bytes
    char *userData;
    std::uint32_t copyMode; // e3dCopyMode used when this pixmap is the source
    e3dBlitter blitters[4]; // the table its format node takes when first registered
    void *surfaceCache;     // DirectDraw surface over the pixels, made by back-buffer blits
    e3dPixmapProgram pipeline;
};

static_assert(
    offsetof(e3dPixmapFields, masterColor) == 8 && offsetof(e3dPixmapFields, formatNode) == 56 &&
        offsetof(e3dPixmapFields, width) == 64 && offsetof(e3dPixmapFields, fontContext) == 88 &&
        offsetof(e3dPixmapFields, copyMode) == 120 && offsetof(e3dPixmapFields, blitters) == 128 &&
        offsetof(e3dPixmapFields, pipeline) == 168 && offsetof(e3dPixmapAutoCopy, link) == 32 &&
        offsetof(e3dPixmapAutoCopy, ri) == 40 && offsetof(e3dPixmapAutoCopy, kind) == 48,
    "e3dPixmapFields layout");

class e3dPixmap : public e3dObject, public e3dPixmapFields {
public:
    // ---- the five operations, in slot order ----

    // 0: runs the pipeline text or the automatic copy; false when off or stopped.
    virtual bool RunPipeline(e3dScene *scene);
    // 1: the first pixel of the frame (-1: the current frame), or null without pixels.
    virtual std::uint8_t *Lock(std::int32_t mode, std::int32_t frame);
    // 2: nothing for plain pixmaps.
    virtual void Unlock(std::int32_t mode, std::int32_t frame);
    // 3: registers the format (null: the default pixmap format), sets the size where it is
    // still 0, takes or allocates the pixels and clears with colour when given. 1, or 0 when the
    // pixels cannot be had (logged; the pixmap stays without pixels).
    virtual std::int32_t Create(const e3dPixelFormat *format, std::int32_t width,
                                std::int32_t height, std::int32_t pitch, const float *colour,
                                std::uint8_t *pixels, std::int32_t kind, std::int32_t frames,
                                std::int32_t ignored);
    // 4: frees owned pixels and the font context, then Reset (0).
    virtual void Destroy();

    e3dPixmap();
    e3dPixmap(std::int32_t kind, const e3dPixelFormat *format, std::int32_t width,
              std::int32_t height);
    ~e3dPixmap() override;
    e3dPixmap(const e3dPixmap &) = delete;
    e3dPixmap &operator=(const e3dPixmap &) = delete;

    void Reset(std::int32_t kind);
    std::int32_t Kind() const { return std::int32_t((flags & e3dPIXMAP_KIND_MASK) >> 2); }
    const e3dPixelFormat *Format() const { return formatNode ? &formatNode->format : nullptr; }
    std::int32_t BytesPerPixel() const;
    // Address of pixel (x, y) of the frame, or null outside the pixmap.
    std::uint8_t *PixelAddress(std::int32_t x, std::int32_t y, std::int32_t mode,
                               std::int32_t frame);

    bool Load(const char *file, std::int32_t frame);
    bool LoadNumbered(const char *name, std::int32_t number, std::int32_t frame);
    bool Save(const char *file);
    // Fills the rectangle (fractions) with colour (null: the fill colour).
    void Clear(const float *colour, float x0, float y0, float x1, float y1);
    std::uint8_t *SourceAddress(float x0, float y0, float x1, float y1, std::uint8_t *pixels,
                                std::int32_t *outWidth, std::int32_t *outHeight);

    // Blits of this pixmap (the source) onto destination, rectangles in pixels.
    void Blit(e3dPixmap *destination, float dx0, float dy0, float dx1, float dy1, float sx0,
              float sy0, float sx1, float sy1);
    // Blit with the blitter of table for this pixmap's copy mode (null: the format list's).
    void BlitWith(const e3dBlitter *table, e3dPixmap *destination, float dx0, float dy0, float dx1,
                  float dy1, float sx0, float sy0, float sx1, float sy1);
    // Rectangles in fractions of each pixmap.
    void FitBlit(e3dPixmap *destination, const float dr[4], const float sr[4]);
    // The whole of this pixmap at (x, y) of destination, its size times (sx, sy).
    void BlitPart(e3dPixmap *destination, float x, float y, float sx, float sy);
    // On this pixmap (the destination): the source part (0, 0)-(u, v) at (x, y) scaled.
    void BlitPartScaled(e3dPixmap *source, float x, float y, float sx, float sy, float u, float v);
    // On this pixmap: source rectangle (0, 0, w, h) at pixel (x, y) scaled by (sx, sy).
    void OffsetBlit(e3dPixmap *source, float x, float y, float sx, float sy, float w, float h);

    // Three operations available to a host; nothing calls them. Each changes nothing and
    // returns true.
    bool Reserved1(e3dWord a);
    bool Reserved2(e3dWord a, e3dWord b);
    bool Reserved3(e3dWord a, e3dWord b);

    // The pixmap block of the scene language. 1.
    std::int32_t ReadScript(e3dScene *scene, e3dTokenStream *stream);
    // "copy", "colorkey" r g b a, "copy_mc", "colorkey_mc" r g b a; any other word: copy.
    std::int32_t ReadCopyMode(e3dScene *scene, e3dTokenStream *stream, const char *word);

    // Text (engine/render/font.cpp).
    bool SetFont(e3dFont *font);
    void SetTextState(e3dFont *font, float x, float y, float sx, float sy, const float *colour,
                      std::int32_t wrap, std::int32_t align);
    void PrintfFont(e3dFont *font, float x, float y, const char *format, ...)
        __attribute__((format(printf, 5, 6)));
    void PrintfAt(float x, float y, const char *format, ...) __attribute__((format(printf, 4, 5)));
    void Printf(const char *format, ...) __attribute__((format(printf, 2, 3)));

private:
    bool RunAutoCopy(e3dScene *scene);
    bool RunText(e3dScene *scene);
};
