// Bitmap fonts: glyphs cut from an image grid, and text drawn into pixmaps. The font and
// context blocks of the scene language are read in font_script.cpp.

#include "engine/render/font.h"

#include "base/core/omm.h"
#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "engine/core/object_list.h"
#include "engine/render/pixmap.h"

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Cuts glyphs out of a grid image and draws text with them into pixmaps. A font keeps one glyph
// pixmap, with a frame per character from 33 on, and each glyph's top, width and height. A
// pixmap's context holds pen, scale and flags: SetFont creates it and copies the font's defaults,
// SetTextState places the pen, and the printing methods format text for DrawText, which moves the
// pen through Advance. Pen positions are fractions of the target's size, while glyph sizes are in
// pixels. Fonts are looked up in one global list.
std::uint32_t Pixel32(const std::uint8_t *p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// The values a pixmap's context takes from a font's default context.
void TakeDefaults(e3dFontContext *c, const e3dFontContext &d) {
    // Limits, tab width, font, target and user data are not copied and stay as the context had
    // them.
    c->flags = d.flags;
    c->startX = d.startX, c->startY = d.startY;
    c->penX = d.penX, c->penY = d.penY;
    c->scaleX = d.scaleX, c->scaleY = d.scaleY;
    c->interCharMult = d.interCharMult;
    c->interLineMult = d.interLineMult;
    c->interSpaceMult = d.interSpaceMult;
    std::memcpy(c->color, d.color, sizeof c->color);
    std::memcpy(c->masterColor, d.masterColor, sizeof c->masterColor);
}

} // namespace

// ---- the context ----

e3dFontContext::e3dFontContext()
    : flags(e3dFONT_VARIABLE_SPACING), startX(0.0f), startY(0.0f), penX(0.0f), penY(0.0f),
      scaleX(1.0f), scaleY(1.0f), interCharMult(1.0f / 30.0f), interLineMult(1.2f),
      interSpaceMult(0.25f), limits{}, spacesPerTab(4), font(nullptr), target(nullptr),
      userData(nullptr), masterColor{1.0f, 1.0f, 1.0f, 1.0f}, color{1.0f, 1.0f, 1.0f, 1.0f} {}

// ---- the font ----

e3dFont::e3dFont(const char *fontName)
    : e3dNamedObject{}, glyphs(nullptr), glyph{}, spaceWidth(0.0f), lineHeight(0.0f),
      lastWidth(0.0f), lastHeight(0.0f), defaultContext(), userData(nullptr) {
    // A name too long for the field is cut and still terminated; null becomes an empty name.
    std::snprintf(name, sizeof name, "%s", fontName ? fontName : "");
    kind = E3D_FONT_KIND;
}

e3dFont::~e3dFont() {
    delete glyphs;
    // Both user data blocks belong to the font and are released with free, so they must come from
    // malloc or its relatives.
    std::free(userData);
    std::free(defaultContext.userData);
}

// The old glyphs and sizes go first, so a null or unreadable file leaves an empty font rather than
// the previous one.
bool e3dFont::Load(const char *file) {
    if (glyphs)
        glyphs->Destroy();
    else
        glyphs = new e3dPixmap();
    std::memset(glyph, 0, sizeof glyph);
    spaceWidth = lineHeight = 0.0f;
    if (!file)
        return false;
    const char *dot = std::strrchr(file, '.');
    if (dot && strcasecmp(dot + 1, "rgf") == 0)
        return true;
    e3dPixmap image(0, &e3dPixmap_DefaultFormat(), 0, 0);
    if (!image.Load(file, 0)) {
        osi_ErrorLog("font: %s: can't load %s", name, file);
        return false;
    }
    CutGlyphs(&image);
    return true;
}

bool e3dFont::CutGlyphs(e3dPixmap *image) {
    if (!glyphs)
        glyphs = new e3dPixmap();
    const std::int32_t iw = image ? std::int32_t(image->width) : 0;
    const std::int32_t ih = image ? std::int32_t(image->height) : 0;
    const std::uint8_t *base = image ? image->Lock(1, -1) : nullptr;
    // The null test must come first: without an image base is null too, and the later tests read
    // through image. The pitch is compared in 64 bits so that a wide row cannot overflow.
    if (!base || image->BytesPerPixel() != 4 || iw < 3 || ih < 3 ||
        std::int64_t(image->pitch) < std::int64_t(iw) * 4) {
        osi_ErrorLog("font: %s: the image is no 32-bit glyph grid of at least 3 x 3", name);
        if (image)
            image->Unlock(1, -1);
        return false;
    }
    const std::uint32_t pitch = image->pitch;
    auto at = [&](std::int32_t x, std::int32_t y) {
        return Pixel32(base + std::size_t(y) * pitch + std::size_t(x) * 4);
    };
    // Two pixels describe the whole grid: the corner has the colour of the grid lines, and the
    // pixel diagonally inside it has the background colour.
    const std::uint32_t sep = at(0, 0);
    const std::uint32_t back = at(1, 1);
    // Cell size: the run before the first separator pixel along row 1 and column 1, plus 2.
    std::int32_t run = 0;
    while (1 + run < iw && at(1 + run, 1) != sep)
        ++run;
    // A cell includes the lines on both its sides. With lines at x 0 and 17 the run is 16 and the
    // cell 18 wide, so the next cell starts at 18.
    const std::int32_t cw = run + 2;
    run = 0;
    while (1 + run < ih && at(1, 1 + run) != sep)
        ++run;
    const std::int32_t ch = run + 2;
    // When no second line is found, the run reaches the image's edge and the size comes out one
    // larger than the image: 64 pixels give a cell of 65, which is refused here.
    if (cw > iw || ch > ih) {
        osi_ErrorLog("font: %s: no glyph grid in the image (cell %d x %d, image %d x %d)", name, cw,
                     ch, iw, ih);
        image->Unlock(1, -1);
        return false;
    }
    glyphs->Destroy();
    e3dPixelFormat format = e3dPixmap_DefaultFormat();
    if (!glyphs->Create(&format, cw, ch, 0, nullptr, nullptr, 0, E3D_FONT_GLYPHS, 0)) {
        image->Unlock(1, -1);
        return false;
    }
    // The background becomes the glyphs' colour key, split into four fractions: the pixel value
    // 0xFF0000FF gives 0, 0, 1, 1.
    glyphs->colorKey[0] = float((back >> 16) & 0xFF) / 255.0f;
    glyphs->colorKey[1] = float((back >> 8) & 0xFF) / 255.0f;
    glyphs->colorKey[2] = float(back & 0xFF) / 255.0f;
    glyphs->colorKey[3] = float(back >> 24) / 255.0f;
    // A pixel of a glyph: neither background nor grid line.
    auto ink = [&](std::int32_t x, std::int32_t y) {
        const std::uint32_t v = at(x, y);
        return v != back && v != sep;
    };
    // The grid's first cell is passed over, so frame 0, character 33, comes from the second. With
    // 16 cells in a row, the first row ends at 47 and the next begins with 48.
    std::int32_t cx = cw, cy = 0;
    bool shortImage = false;
    for (int i = 0; i < E3D_FONT_GLYPHS; ++i) {
        std::uint8_t *frame = glyphs->Lock(0, i);
        // The whole frame is filled with background before anything is copied, so the area around
        // a small glyph, and a frame without a cell, match the colour key.
        for (std::int32_t y = 0; y < ch; ++y)
            for (std::int32_t x = 0; x < cw; ++x)
                std::memcpy(frame + std::size_t(y) * glyphs->pitch + std::size_t(x) * 4, &back, 4);
        if (i >= E3D_FONT_GLYPHS - 1)
            break; // character 127 has no cell
        if (cx + cw > iw) {
            cx = 0;
            cy += ch;
        }
        // cx and cy no longer move after this, so the remaining glyphs end here too, each with a
        // frame of plain background.
        if (cy + ch > ih) {
            shortImage = true;
            continue;
        }
        // Two scans find the box around the ink: by columns for left and right, by rows for top
        // and bottom. Each inner loop stops at its first hit, as one inked pixel is enough to
        // count the line.
        std::int32_t first = -1, last = -1, top = -1, bottom = -1;
        for (std::int32_t x = 0; x < cw; ++x)
            for (std::int32_t y = 0; y < ch; ++y)
                if (ink(cx + x, cy + y)) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
        for (std::int32_t y = 0; y < ch; ++y)
            for (std::int32_t x = 0; x < cw; ++x)
                if (ink(cx + x, cy + y)) {
                    if (top < 0)
                        top = y;
                    bottom = y;
                    break;
                }
        if (first >= 0 && top >= 0) {
            // Ink in columns 3 to 9 and rows 5 to 14 gives width 7, height 10 and top 5. The box
            // is copied to the frame's corner: the left margin is dropped, while top is kept so
            // that letters in a line stay level.
            const std::int32_t gw = last + 1 - first, gh = bottom + 1 - top;
            glyph[i] = {float(top), float(gw), float(gh)};
            for (std::int32_t y = 0; y < gh; ++y)
                std::memcpy(frame + std::size_t(y) * glyphs->pitch,
                            base + std::size_t(cy + top + y) * pitch + std::size_t(cx + first) * 4,
                            std::size_t(gw) * 4);
        }
        cx += cw;
    }
    if (shortImage)
        osi_ErrorLog("font: %s: the image is smaller than its grid; the missing glyphs are empty",
                     name);
    // Both come from the ink and not from the cell: the widest glyph is the base for spaces, and
    // the tallest is the base for line steps.
    spaceWidth = lineHeight = 0.0f;
    for (const e3dGlyph &g : glyph) {
        spaceWidth = std::max(spaceWidth, g.width);
        lineHeight = std::max(lineHeight, g.height);
    }
    image->Unlock(1, -1);
    return true;
}

// Moves the pen past one character and, when draw is set, blits its glyph first. With draw off it
// serves for measuring. Characters without a branch leave the pen where it is.
void e3dFont::Advance(e3dFontContext *c, int character, bool draw) {
    e3dPixmap *target = c ? c->target : nullptr;
    // Also guards the divisions by the target's width and height below.
    if (!target || target->width == 0 || target->height == 0)
        return;
    const float W = float(target->width), H = float(target->height);
    const float cell = glyphs ? float(glyphs->width) : 0.0f;
    if (character >= 33 && character <= 127) {
        const int i = character - 33;
        const e3dGlyph &g = glyph[i];
        if (draw && glyphs && g.width > 0.0f && glyphs->pixels) {
            // The glyph pixmap is shared by all text in this font, so the frame has to be chosen
            // right before each blit.
            glyphs->currentFrame = std::uint32_t(i);
            target->OffsetBlit(glyphs, W * c->penX, H * c->penY + c->scaleY * g.top, c->scaleX,
                               c->scaleY, g.width, g.height);
        }
        // With a cell of 18, the initial gap factor 1/30, a glyph 7 wide and scale 1, the pen
        // moves 0.6 + 7 = 7.6 pixels, which is 0.011875 on a target 640 wide.
        c->penX += (cell * c->interCharMult + g.width) * c->scaleX / W;
    } else if (character == ' ') {
        c->penX += spaceWidth * c->interSpaceMult * c->scaleX / W;
    } else if (character == '\t') {
        // A tab is a fixed number of spaces, not a jump to a tab stop.
        c->penX += spaceWidth * c->interSpaceMult * float(c->spacesPerTab) * c->scaleX / W;
    } else if (character == '\n') {
        c->penX = c->startX;
        c->penY += lineHeight * c->interLineMult * c->scaleY / H;
    } else if (character == '\b') {
        // Backspace undoes a newline: back to the start of the line and one line up, erasing
        // nothing.
        c->penX = c->startX;
        c->penY -= lineHeight * c->interLineMult * c->scaleY / H;
    }
}

void e3dFont::DrawText(e3dFontContext *c, const char *text, bool draw) {
    if (!c || !text)
        return;
    // Copied for each text because contexts with different colours may share this pixmap.
    if (glyphs)
        std::memcpy(glyphs->masterColor, c->masterColor, sizeof c->masterColor);
    lastWidth = lastHeight = 0.0f;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    if (!(c->flags & e3dFONT_WRAP)) {
        for (; *p; ++p)
            Advance(c, *p, draw);
        // This is where the pen ended, so it includes the starting x. The field stays in fractions
        // of the target's width.
        lastWidth = c->penX;
    } else {
        lastWidth = -1.0f;
        // When wrapping, a newline or tab in the text merely separates words; lines break where
        // the next word does not fit. Text without any word leaves lastWidth at -1.
        auto isBreak = [](unsigned char ch) { return ch == ' ' || ch == '\n' || ch == '\t'; };
        while (*p) {
            while (*p && isBreak(*p))
                ++p;
            if (!*p)
                break;
            const unsigned char *end = p;
            while (*end && !isBreak(*end))
                ++end;
            // The word is measured on a copy, so the real pen stays put. Its trailing space
            // counts: a pen at 0.90, a word of 0.08 and a space of 0.03 make 1.01, past the right
            // edge at 1, and the word moves down. A word wider than the target still runs over the
            // edge.
            e3dFontContext probe = *c;
            for (const unsigned char *q = p; q < end; ++q)
                Advance(&probe, *q, false);
            Advance(&probe, ' ', false);
            if (probe.penX > 1.0f)
                Advance(c, '\n', false);
            for (const unsigned char *q = p; q < end; ++q)
                Advance(c, *q, draw);
            Advance(c, ' ', draw);
            lastWidth = std::max(lastWidth, c->penX);
            p = end;
        }
    }
    const float H = c->target && c->target->height ? float(c->target->height) : 1.0f;
    // The bottom of the last line as a fraction of the target's height, starting y included.
    lastHeight = lineHeight * c->scaleY / H + c->penY;
}

e3dObjectList e3dFontList;

e3dNamedObject *e3dFindFont(const char *name) { return e3dObjectList_Find(&e3dFontList, name); }

void e3dAddFont(e3dNamedObject *font) { e3dObjectList_Append(&e3dFontList, font); }

e3dFont *e3dFont_Find(const char *fontName) {
    e3dNamedObject *node = e3dFindFont(fontName);
    return node && node->kind == E3D_FONT_KIND ? static_cast<e3dFont *>(node) : nullptr;
}

// Compares the address with the listed nodes and reads through it only after a match, so a pointer
// to a font already gone gives null as long as no listed node has that address.
e3dFont *e3dFont_Known(const void *address) {
    if (!address)
        return nullptr;
    for (e3dNamedObject *n = e3dFontList.head; n; n = n->next)
        if (n == address)
            return n->kind == E3D_FONT_KIND ? static_cast<e3dFont *>(n) : nullptr;
    return nullptr;
}

namespace {

bool systemFontTried = false;

} // namespace

e3dFont *e3dFont_System() {
    e3dFont *font = e3dFont_Find("sysfont");
    // After one attempt the answer is whatever the list holds, possibly null, so a missing file is
    // not searched for and logged again on each call.
    if (systemFontTried || (font && font->glyphs && font->glyphs->pixels))
        return font;
    systemFontTried = true;
    // Decides the clean-up: a font made here is unlinked and deleted when loading fails, whereas
    // one that was already listed stays there.
    const bool made = !font;
    if (made) {
        omm_SetTag("scene: System Font");
        font = new e3dFont("sysfont");
        e3dAddFont(font);
    }
    if (font->Load("sysfont.tga"))
        return font;
    osi_ErrorLog("font: the system font sysfont.tga is missing");
    // The empty font leaves the list, so no lookup hands it out.
    if (made) {
        e3dObjectList_Unlink(&e3dFontList, font);
        delete font;
    }
    return nullptr;
}

// Lets the next e3dFont_System call try the file again.
void e3dFont_ForgetSystemTry() { systemFontTried = false; }

// ---- text on pixmaps ----

bool e3dPixmap::SetFont(e3dFont *font) {
    if (!fontContext) {
        fontContext = new (std::nothrow) e3dFontContext();
        if (!fontContext)
            return false;
        fontContext->target = this;
    }
    // Defaults are taken only when the font changes, so choosing the same font again keeps the
    // pen, scale and colours set since. A null font just makes sure that a context exists.
    if (font && font != fontContext->font) {
        TakeDefaults(fontContext, font->defaultContext);
        fontContext->target = this;
    }
    if (font)
        fontContext->font = font;
    return true;
}

void e3dPixmap::SetTextState(e3dFont *font, float x, float y, float sx, float sy,
                             const float *colour, std::int32_t wrap, std::int32_t align) {
    // Negative scales, wrap or align and a null colour mean "keep the present value"; the position
    // is replaced every time.
    if (!SetFont(font))
        return;
    e3dFontContext *c = fontContext;
    // The start is set along with the pen because a newline returns to it.
    c->penX = c->startX = x;
    c->penY = c->startY = y;
    if (sx >= 0.0f)
        c->scaleX = sx;
    if (sy >= 0.0f)
        c->scaleY = sy;
    if (colour)
        std::memcpy(c->color, colour, sizeof c->color);
    c->target = this;
    if (wrap >= 0)
        c->flags = wrap ? (c->flags | e3dFONT_WRAP) : (c->flags & ~std::uint32_t(e3dFONT_WRAP));
    // The low four bits of align go into bits 4 to 7 of the flags, after the old ones are cleared:
    // align 2 gives 0x20.
    if (align >= 0)
        c->flags = (c->flags & ~std::uint32_t(e3dFONT_ALIGN_MASK)) |
                   ((std::uint32_t(align) & 0xF) << 4);
    c->spacesPerTab = 4;
}

namespace {

__attribute__((format(printf, 3, 0))) void DrawFormatted(e3dPixmap *p, e3dFont *font,
                                                         const char *format, va_list args) {
    if (!font || !p->fontContext)
        return;
    // Longer text is cut to 2047 characters plus the terminator.
    char text[2048];
    std::vsnprintf(text, sizeof text, format, args);
    font->DrawText(p->fontContext, text, true);
}

} // namespace

void e3dPixmap::PrintfFont(e3dFont *font, float x, float y, const char *format, ...) {
    if (!font)
        return;
    SetTextState(font, x, y, -1.0f, -1.0f, nullptr, -1, -1);
    va_list args;
    va_start(args, format);
    DrawFormatted(this, font, format, args);
    va_end(args);
}

void e3dPixmap::PrintfAt(float x, float y, const char *format, ...) {
    e3dFont *font = fontContext ? fontContext->font : nullptr;
    if (!font)
        return;
    // Setting the context's own font again copies no defaults, so this moves just the pen and its
    // start; scale, colours, wrap and alignment are kept.
    SetTextState(font, x, y, -1.0f, -1.0f, nullptr, -1, -1);
    va_list args;
    va_start(args, format);
    DrawFormatted(this, font, format, args);
    va_end(args);
}

// Leaves the pen alone, so the text continues where the previous call on this pixmap stopped.
void e3dPixmap::Printf(const char *format, ...) {
    e3dFont *font = fontContext ? fontContext->font : nullptr;
    if (!font)
        return;
    va_list args;
    va_start(args, format);
    DrawFormatted(this, font, format, args);
    va_end(args);
}
