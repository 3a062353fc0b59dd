#pragma once
// e3dFont: a bitmap font of 95 glyph slots (characters 33 to 127) cut from one image into the
// frames of a glyph pixmap, and text drawn glyph by glyph into a target pixmap. Fonts live in
// the engine's global font list. Render thread only.

#include "engine/abi/object_layout.h"
#include "engine/abi/pixmap_layout.h"

#include <cstdint>

constexpr int E3D_FONT_GLYPHS = 95; // characters 33 to 127
// The kind word of font records in the global font list.
constexpr std::uint32_t E3D_FONT_KIND = 0x544E4F46; // "FONT"

struct e3dGlyph {
    float top;    // first row within its cell
    float width;  // pixels, 0 for an empty glyph
    float height; // pixels
};

struct e3dFont : e3dNamedObject {
    e3dPixmap *glyphs; // one frame per glyph, each one cell in size
    e3dGlyph glyph[E3D_FONT_GLYPHS];
    float spaceWidth;            // the widest glyph's width
    float lineHeight;            // the tallest glyph's height
    float lastWidth, lastHeight; // extent of the last text (pen position at its end)
    e3dFontContext defaultContext;
    char *userData;

    explicit e3dFont(const char *name);
    ~e3dFont();
    e3dFont(const e3dFont &) = delete;
    e3dFont &operator=(const e3dFont &) = delete;

    // Loads the image and cuts the glyphs; ".rgf" names are accepted without loading. False
    // for an unreadable image (the glyph pixmap is then empty).
    bool Load(const char *file);
    // Cuts the glyphs from a 32-bit image; false (logged) when the image has no usable grid.
    bool CutGlyphs(e3dPixmap *image);
    // The font block of the scene language. 1.
    std::int32_t ReadScript(e3dScene *scene, e3dTokenStream *stream);
    // Moves the pen over one character, drawing its glyph when draw is set.
    void Advance(e3dFontContext *context, int character, bool draw);
    // A whole text; records the extent.
    void DrawText(e3dFontContext *context, const char *text, bool draw);
};

// The global font list.
extern e3dObjectList e3dFontList;
// The font record of that name in the global font list (null name: the first), or null.
e3dNamedObject *e3dFindFont(const char *name);
void e3dAddFont(e3dNamedObject *font);

// The font of that name in the global font list, or null (null name: the first).
e3dFont *e3dFont_Find(const char *name);
// font when it is a font of the global list, else null.
e3dFont *e3dFont_Known(const void *font);
// The system font "sysfont" from "sysfont.tga", loaded on the first call only. Null when
// it did not load: a font made for it is then deleted from the font list again.
e3dFont *e3dFont_System();
// Lets the next e3dFont_System try to load again (tests).
void e3dFont_ForgetSystemTry();
