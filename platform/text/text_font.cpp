// Fonts: face names to DejaVu files, FreeType faces sized the GDI way, monochrome glyphs.

#include "platform/text/text_local.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

namespace text {

namespace {

// Turns a GDI-style font request into a FreeType face at a fixed size and renders single bytes
// into cached one-bit glyphs. CreateFontA picks a file by name and weight, Font::Make opens or
// reuses the shared face and gives the font its own size object, and GlyphOf activates that size
// before each rendering. Fonts made from one file share the face's glyph slot and active size, so
// work on them happens under the face's lock. Where the library mutex is needed too, it is taken
// first.
constexpr int kDefaultHeight = 16;
constexpr int kMaxHeight = 2048;

// Face names the game uses, and the usual Windows faces, onto the DejaVu faces of
// fonts-dejavu-core. Anything else takes the sans face.
struct FaceMap {
    const char *name;
    const char *plain;
    const char *bold;
};
constexpr FaceMap kSans = {"", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf"};
constexpr FaceMap kSerif = {"", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf"};
constexpr FaceMap kMono = {"", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"};
const struct {
    const char *name;
    const FaceMap *map;
} kFaces[] = {
    {"lucida", &kSans},        {"lucida sans", &kSans},      {"arial", &kSans},
    {"ms sans serif", &kSans}, {"tahoma", &kSans},           {"verdana", &kSans},
    {"times", &kSerif},        {"times new roman", &kSerif}, {"ms serif", &kSerif},
    {"courier", &kMono},       {"courier new", &kMono},      {"lucida console", &kMono},
    {"dejavu sans", &kSans},   {"dejavu serif", &kSerif},    {"dejavu sans mono", &kMono},
};

// Windows-1252 0x80..0x9F; 0 marks the five unassigned bytes.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

std::mutex gLibraryMutex; // FreeType's library object is not thread-safe for new faces
FT_Library gLibrary = nullptr;
// Faces by path, under gLibraryMutex: a face is opened once and never closed.
std::map<std::string, Font::Face *> gFaces;

// The platform layers have no log of their own; the callers log what they make of a failure.
void Complain(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Complain(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
    fputc('\n', stderr);
}

// Rounds to nearest for a non-negative a and a positive b: 7 / 2 gives (7 + 1) / 2 = 4. Division
// truncates toward zero, so -7 / 4 would give -1.
int RoundDiv(int64_t a, int64_t b) { return int((a + b / 2) / b); }

} // namespace

const char *FontDir() { return "/usr/share/fonts/truetype/dejavu"; }

// Ignores case: "Courier New" in bold gives DejaVuSansMono-Bold.ttf. A null or unknown name keeps
// the sans face.
const char *FaceFile(const char *face, bool bold) {
    const FaceMap *map = &kSans;
    for (const auto &f : kFaces)
        if (face && strcasecmp(face, f.name) == 0)
            map = f.map;
    return bold ? map->bold : map->plain;
}

// Outside 0x80..0x9F the byte is its own code point: 0xE9 stays 0xE9, while 0x80 becomes 0x20AC.
// Unassigned bytes give 0, which GlyphOf draws as the missing-glyph box.
uint32_t CodePointOf(uint8_t byte) {
    if (byte >= 0x80 && byte < 0xA0)
        return kCp1252High[byte - 0x80];
    return byte;
}

Font *Font::Make(const char *file, int height) {
    const std::string path = std::string(FontDir()) + "/" + file;
    // Held to the end, so two threads asking for the same file cannot both open it.
    std::lock_guard<std::mutex> lock(gLibraryMutex);
    if (!gLibrary && FT_Init_FreeType(&gLibrary) != 0) {
        gLibrary = nullptr;
        Complain("text: FreeType does not start");
        return nullptr;
    }
    // A reference into the map: a new path first gets a null entry, which is erased again if the
    // file does not open.
    Font::Face *&shared = gFaces[path];
    if (!shared) {
        FT_Face opened = nullptr;
        if (FT_New_Face(gLibrary, path.c_str(), 0, &opened) != 0) {
            gFaces.erase(path);
            Complain("text: cannot read font %s", path.c_str());
            return nullptr;
        }
        shared = new Font::Face;
        shared->face = opened;
    }
    Font::Face *const sharedFace = shared;
    // Another font may be rendering from this face, and the steps below change its active size.
    std::lock_guard<std::mutex> faceLock(sharedFace->lock);
    FT_Face face = sharedFace->face;
    FT_Size size = nullptr;
    // A new size is not active by itself, and FT_Set_Char_Size below works on the active one.
    if (FT_New_Size(face, &size) != 0 || FT_Activate_Size(size) != 0) {
        if (size)
            FT_Done_Size(size);
        Complain("text: no size for font %s", path.c_str());
        return nullptr;
    }
    // GDI sizes a positive height as the cell (Windows ascent + descent), a negative one as
    // the em square.
    int64_t winAscent = face->ascender, winDescent = -face->descender;
    // The table's Windows metrics win; without it, or with both at zero, the face's own ascender
    // and descender stay.
    if (const TT_OS2 *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
        if (os2->usWinAscent + os2->usWinDescent > 0) {
            winAscent = os2->usWinAscent;
            winDescent = os2->usWinDescent;
        }
    }
    const int64_t units = face->units_per_EM > 0 ? face->units_per_EM : 2048;
    // Keeps the divisor below positive.
    if (winAscent + winDescent <= 0) {
        winAscent = units;
        winDescent = 0;
    }
    auto *font = new Font();
    font->face_ = sharedFace;
    font->size_ = size;
    int64_t em64; // em size in 1/64 pixel
    if (height > 0) {
        // With 2048 units, ascent 1900 and descent 484, height 16 gives (16 * 2048 * 64 + 1192) /
        // 2384 = 880, or 13.75 pixels, and an ascent of 13.
        em64 = (int64_t(height) * units * 64 + (winAscent + winDescent) / 2) /
               (winAscent + winDescent);
        font->height_ = height;
        font->ascent_ = RoundDiv(winAscent * height, winAscent + winDescent);
    } else {
        // With the same metrics, height -16 gives an em of 16 pixels, ascent 15 and descent 4, so
        // a cell height of 19.
        const int em = -height;
        em64 = int64_t(em) * 64;
        font->ascent_ = RoundDiv(winAscent * em, units);
        font->height_ = font->ascent_ + RoundDiv(winDescent * em, units);
    }
    // The em never falls below one pixel; height 1 in the example above would give 55.
    if (em64 < 64)
        em64 = 64;
    // At 72 dpi a point is a pixel, so em64 is taken as pixels.
    FT_Set_Char_Size(face, 0, FT_F26Dot6(em64), 72, 72);
    int64_t avg = 0;
    if (const TT_OS2 *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)))
        avg = os2->xAvgCharWidth;
    // Scales font units to 1/64 pixel, then rounds to whole pixels: 1038 units at em64 880 give
    // 446, and (446 + 32) >> 6 is 7.
    font->averageWidth_ = int((avg * em64 / units + 32) >> 6);
    font->maxWidth_ = int((int64_t(face->max_advance_width) * em64 / units + 32) >> 6);
    return font;
}

// Frees only the size; the face stays in gFaces for other fonts.
Font::~Font() {
    std::lock_guard<std::mutex> lock(gLibraryMutex);
    std::lock_guard<std::mutex> faceLock(face_->lock);
    FT_Done_Size(size_);
}

const Glyph &Font::GlyphOf(uint8_t byte) {
    Glyph &g = glyphs_[byte];
    if (g.ready)
        return g;
    // Set before the work, so a glyph that fails is kept blank and not tried again.
    g.ready = true;
    const uint32_t code = CodePointOf(byte);
    // The font's own mutex is not enough, since other fonts may use the same face.
    std::lock_guard<std::mutex> faceLock(face_->lock);
    FT_Face face = face_->face;
    if (FT_Activate_Size(size_) != 0)
        return g;
    // A byte without a character shows the face's missing-glyph box, as TrueType text does.
    const FT_UInt index = code ? FT_Get_Char_Index(face, code) : 0;
    if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO) != 0)
        return g;
    FT_GlyphSlot slot = face->glyph;
    // Read before rendering, so the pen still advances if rendering fails.
    g.advance = int((slot->advance.x + 32) >> 6);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0)
        return g;
    const FT_Bitmap &bm = slot->bitmap;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = int(bm.width);
    g.rows = int(bm.rows);
    g.mask.assign(size_t(g.width) * g.rows, 0);
    for (int y = 0; y < g.rows; ++y) {
        // A negative pitch stores the bottom row first: of 10 rows, y 0 then reads row 9.
        const int row = bm.pitch >= 0 ? y : g.rows - 1 - y;
        const uint8_t *src = bm.buffer + int64_t(row) * (bm.pitch >= 0 ? bm.pitch : -bm.pitch);
        // Eight pixels a byte, highest bit first: x = 10 is bit 5 of byte 1.
        for (int x = 0; x < g.width; ++x)
            g.mask[size_t(y) * g.width + x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
        const uint8_t *mask = g.mask.data() + size_t(y) * g.width;
        for (int x = 0; x < g.width;) {
            if (!mask[x]) {
                ++x;
                continue;
            }
            int end = x;
            while (end < g.width && mask[end])
                ++end;
            g.runs.push_back({y, x, end - x});
            x = end;
        }
    }
    return g;
}

// A failed first attempt is kept too: later calls return the same null.
Font *StockFont() {
    // Made once on first use and kept for the life of the process.
    static Font *stock = Font::Make(kSans.plain, kDefaultHeight);
    return stock;
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight,
                  uint32_t italic, uint32_t underline, uint32_t strikeOut, uint32_t charSet,
                  uint32_t outPrecision, uint32_t clipPrecision, uint32_t quality,
                  uint32_t pitchAndFamily, const char *face) {
    // This also keeps out the lowest int, which Make could not negate.
    if (height > kMaxHeight || height < -kMaxHeight) {
        Complain("text: font height %d refused", height);
        return nullptr;
    }
    if (height == 0)
        height = kDefaultHeight;
    return Font::Make(FaceFile(face, weight >= FW_BOLD), height);
}

bool DeleteObject(HGDIOBJ object) {
    // The stock font outlives every context, as GDI's stock objects do.
    if (!object || object == StockFont())
        return false;
    delete object;
    return true;
}

void Font_PrepareGlyphs(HFONT font, const char *text) {
    for (const char *p = text && font ? text : ""; *p; ++p) {
        std::lock_guard<std::mutex> lock(font->Mutex());
        font->GlyphOf(uint8_t(*p));
    }
}

int Font_Height(HFONT font) { return font ? font->Height() : 0; }
int Font_Ascent(HFONT font) { return font ? font->Ascent() : 0; }

} // namespace text
