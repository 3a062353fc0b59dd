#pragma once
// The text layer: GDI-like fonts chosen by face name and text drawn on a surface's drawing
// context (surface::DirectDrawSurface::GetDC). Fonts are FreeType faces of the DejaVu family
// (fonts-dejavu-core); other face names map onto the nearest of them. Glyphs are rendered
// monochrome and advances are whole pixels, so the same text gives the same pixels every time.
//
// Colours are COLORREF values, red in the lowest byte (0x00BBGGRR). A context starts each
// GetDC with the stock font, an opaque background, a white background colour and black text,
// as a fresh GDI context does. Any thread; one context is used by one thread at a time.

#include "platform/surface/surface.h"

#include <cstdint>

#define TEXT_API __attribute__((visibility("default")))

namespace text {

using HDC = surface::HDC;
using COLORREF = uint32_t;

// A font made by CreateFontA; HGDIOBJ stands for any object a context selects (only fonts).
class Font;
using HFONT = Font *;
using HGDIOBJ = Font *;

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) { return uint8_t(c); }
constexpr uint8_t GetGValue(COLORREF c) { return uint8_t(c >> 8); }
constexpr uint8_t GetBValue(COLORREF c) { return uint8_t(c >> 16); }
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// CreateFontA's arguments the layer reads: weight (FW_BOLD and above take the bold face) and
// the face name; the others are accepted for their GDI meaning and do not change the glyphs.
constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr uint32_t DEFAULT_CHARSET = 1;
constexpr uint32_t OUT_DEFAULT_PRECIS = 0;
constexpr uint32_t OUT_TT_PRECIS = 4;
constexpr uint32_t CLIP_DEFAULT_PRECIS = 0;
constexpr uint32_t DEFAULT_QUALITY = 0;
constexpr uint32_t PROOF_QUALITY = 2;
constexpr uint32_t DEFAULT_PITCH = 0;
constexpr uint32_t FF_DONTCARE = 0;

struct SIZE {
    int32_t cx, cy;
};

// The few text metrics callers use, in pixels: height = ascent + descent.
struct TEXTMETRIC {
    int32_t tmHeight, tmAscent, tmDescent, tmAveCharWidth, tmMaxCharWidth;
};

// Makes a font. height > 0 is the cell height (ascent + descent), height < 0 the em size,
// 0 the default cell height of 16 pixels. The face name picks a DejaVu face without regard to
// case (see FaceFile); an unknown name takes DejaVu Sans, as GDI substitutes a near face. Null
// when the font file cannot be read or |height| is above 2048 (logged). Free with DeleteObject.
TEXT_API HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight,
                           uint32_t italic, uint32_t underline, uint32_t strikeOut,
                           uint32_t charSet, uint32_t outPrecision, uint32_t clipPrecision,
                           uint32_t quality, uint32_t pitchAndFamily, const char *face);
// Frees a font; true for a font, false for null and the stock font. A font still selected
// into a context must not be deleted (as in GDI).
TEXT_API bool DeleteObject(HGDIOBJ object);
// Selects a font into the context and returns the one selected before (the stock font after
// GetDC); null object or context: nothing changes, null is returned.
TEXT_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Each returns the previous value; 0 (mode) or CLR_INVALID (colours) for a null context or,
// for the mode, one other than TRANSPARENT and OPAQUE.
TEXT_API int SetBkMode(HDC dc, int mode);
TEXT_API COLORREF SetBkColor(HDC dc, COLORREF colour);
TEXT_API COLORREF SetTextColor(HDC dc, COLORREF colour);
TEXT_API int GetBkMode(HDC dc);
TEXT_API COLORREF GetBkColor(HDC dc);
TEXT_API COLORREF GetTextColor(HDC dc);

// Draws length bytes of text (Windows-1252) with the cell's top-left at (x, y): with an opaque
// background the whole cell row of the text is filled with the background colour first. Only
// pixels inside the surface are written; glyphs are not kerned. False for a null context, a
// negative length or a surface format other than 16- or 32-bit RGB.
TEXT_API bool TextOutA(HDC dc, int x, int y, const char *text, int length);
// Width (sum of the advances) and height (the cell height) of length bytes of text in the
// selected font. False, with *size untouched, for a null context, text or size.
TEXT_API bool GetTextExtentPoint32A(HDC dc, const char *text, int length, SIZE *size);
TEXT_API bool GetTextMetricsA(HDC dc, TEXTMETRIC *metrics);

// ---- for tests and the README ----
// The DejaVu file a face name maps to (plain or bold), without the folder.
TEXT_API const char *FaceFile(const char *face, bool bold);
// The folder the font files are read from (Debian's fonts-dejavu-core).
TEXT_API const char *FontDir();
// Cell height and ascent of a font, for callers without a context.
TEXT_API int Font_Height(HFONT font);
TEXT_API int Font_Ascent(HFONT font);
// Renders the glyphs of the bytes of text (Windows-1252) ahead of their first drawing, so
// that it finds them made. Any thread; the font is held a glyph at a time.
TEXT_API void Font_PrepareGlyphs(HFONT font, const char *text);

} // namespace text
