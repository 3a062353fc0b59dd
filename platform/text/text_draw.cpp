// Drawing state of a context, text output and text extents.

#include "platform/text/text_local.h"

#include <algorithm>
#include <unordered_map>

namespace text {

namespace {

// What GDI keeps in a context. The surface clears the context's user word on every GetDC,
// so a record that the word does not point at is stale and starts over from the defaults.
struct DcState {
    Font *font = nullptr; // null: the stock font
    int bkMode = OPAQUE;
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF textColor = RGB(0, 0, 0);
    std::vector<surface::PixelRun> runs; // of the text being drawn
};

std::mutex gStatesMutex;
// Keyed by the context, which lives as long as its surface; records are reused, never freed.
std::unordered_map<HDC, DcState> gStates;

DcState *StateOf(HDC dc) {
    if (!dc)
        return nullptr;
    // Set below since the context's last GetDC: its own record, which stays where it is.
    if (dc->user)
        return static_cast<DcState *>(dc->user);
    std::lock_guard<std::mutex> lock(gStatesMutex);
    DcState &state = gStates[dc];
    if (dc->user != &state) {
        std::vector<surface::PixelRun> runs;
        runs.swap(state.runs); // keeps its memory
        state = DcState();
        state.runs.swap(runs);
        dc->user = &state;
    }
    return &state;
}

Font *FontOf(const DcState &state) { return state.font ? state.font : StockFont(); }

// One channel of 8 bits into a mask of the surface format.
uint32_t Channel(uint32_t value, uint32_t mask) {
    if (!mask)
        return 0;
    const int shift = __builtin_ctz(mask);
    const int bits = __builtin_popcount(mask);
    const uint32_t v = bits >= 8 ? value << (bits - 8) : value >> (8 - bits);
    return (v << shift) & mask;
}

// A COLORREF as a raw pixel of an RGB format (alpha, when the format has it, opaque).
uint32_t PixelOf(COLORREF c, const surface::DDPIXELFORMAT &pf) {
    uint32_t raw = Channel(GetRValue(c), pf.dwRBitMask) | Channel(GetGValue(c), pf.dwGBitMask) |
                   Channel(GetBValue(c), pf.dwBBitMask);
    if (pf.dwFlags & surface::DDPF_ALPHAPIXELS)
        raw |= pf.dwRGBAlphaBitMask;
    return raw;
}

// Runs of pixels to paint through the context, cut to the surface.
struct Canvas {
    std::vector<surface::PixelRun> *runs;
    int width, height, bytes;

    void Fill(int x0, int y0, int x1, int y1, uint32_t raw) const {
        x0 = x0 < 0 ? 0 : x0;
        y0 = y0 < 0 ? 0 : y0;
        x1 = x1 > width ? width : x1;
        y1 = y1 > height ? height : y1;
        for (int y = y0; y < y1 && x0 < x1; ++y)
            runs->push_back({y, x0, x1, raw});
    }
    // The glyph's set mask pixels with its top-left corner at (x, y), run by run, each run
    // cut to the surface. The runs are written in place, field by field: a run put together
    // first and then copied whole would wait on its own four stores every time.
    void Stamp(const Glyph &g, int64_t x, int64_t y, uint32_t raw) const {
        const std::size_t base = runs->size();
        runs->resize(base + g.runs.size());
        surface::PixelRun *out = runs->data() + base;
        for (const Glyph::Run &run : g.runs) {
            const int64_t py = y + run.row;
            const int64_t from = std::max<int64_t>(x + run.column, 0);
            const int64_t to = std::min<int64_t>(x + run.column + run.length, width);
            if (py < 0 || py >= height || from >= to)
                continue;
            out->y = int32_t(py);
            out->x0 = int32_t(from);
            out->x1 = int32_t(to);
            out->raw = raw;
            ++out;
        }
        runs->resize(std::size_t(out - runs->data()));
    }
};

bool CanvasOf(HDC dc, std::vector<surface::PixelRun> *runs, Canvas *out) {
    const surface::DDPIXELFORMAT &pf = dc->format;
    const int bytes = surface::PixelFormat_Bytes(pf);
    if (!(pf.dwFlags & surface::DDPF_RGB) || (bytes != 2 && bytes != 4) ||
        (!dc->pixels && !dc->surface))
        return false;
    runs->clear();
    *out = Canvas{runs, dc->width, dc->height, bytes};
    return true;
}

// Sum of the advances; the caller holds the font's mutex.
int64_t WidthOf(Font *font, const char *text, int length) {
    int64_t width = 0;
    for (int i = 0; i < length; ++i)
        width += font->GlyphOf(uint8_t(text[i])).advance;
    return width;
}

} // namespace

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    DcState *state = StateOf(dc);
    if (!state || !object)
        return nullptr;
    Font *previous = FontOf(*state);
    state->font = object;
    return previous;
}

int SetBkMode(HDC dc, int mode) {
    DcState *state = StateOf(dc);
    if (!state || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    const int previous = state->bkMode;
    state->bkMode = mode;
    return previous;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
    DcState *state = StateOf(dc);
    if (!state)
        return CLR_INVALID;
    const COLORREF previous = state->bkColor;
    state->bkColor = colour & 0x00FFFFFF;
    return previous;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
    DcState *state = StateOf(dc);
    if (!state)
        return CLR_INVALID;
    const COLORREF previous = state->textColor;
    state->textColor = colour & 0x00FFFFFF;
    return previous;
}

int GetBkMode(HDC dc) {
    DcState *state = StateOf(dc);
    return state ? state->bkMode : 0;
}
COLORREF GetBkColor(HDC dc) {
    DcState *state = StateOf(dc);
    return state ? state->bkColor : CLR_INVALID;
}
COLORREF GetTextColor(HDC dc) {
    DcState *state = StateOf(dc);
    return state ? state->textColor : CLR_INVALID;
}

bool TextOutA(HDC dc, int x, int y, const char *text, int length) {
    DcState *state = StateOf(dc);
    Canvas canvas;
    if (!state || length < 0 || (length > 0 && !text) || !CanvasOf(dc, &state->runs, &canvas))
        return false;
    Font *font = FontOf(*state);
    if (!font)
        return false;
    std::lock_guard<std::mutex> lock(font->Mutex());
    const int64_t x0 = x;
    if (state->bkMode == OPAQUE) {
        const int64_t right = std::min<int64_t>(x0 + WidthOf(font, text, length), canvas.width);
        const int64_t bottom = std::min<int64_t>(int64_t(y) + font->Height(), canvas.height);
        canvas.Fill(x, y, int(right), int(bottom), PixelOf(state->bkColor, dc->format));
    }
    const uint32_t ink = PixelOf(state->textColor, dc->format);
    const int64_t baseline = int64_t(y) + font->Ascent();
    int64_t pen = x0;
    for (int i = 0; i < length && pen < canvas.width; ++i) {
        const Glyph &g = font->GlyphOf(uint8_t(text[i]));
        const int64_t gx = pen + g.left, gy = baseline - g.top;
        if (gx + g.width > 0 && gy + g.rows > 0 && gy < canvas.height)
            canvas.Stamp(g, gx, gy, ink);
        pen += g.advance;
    }
    surface::DC_Paint(dc, state->runs.data(), state->runs.size());
    return true;
}

bool GetTextExtentPoint32A(HDC dc, const char *text, int length, SIZE *size) {
    DcState *state = StateOf(dc);
    if (!state || !size || length < 0 || (length > 0 && !text))
        return false;
    Font *font = FontOf(*state);
    if (!font)
        return false;
    std::lock_guard<std::mutex> lock(font->Mutex());
    const int64_t width = WidthOf(font, text, length);
    size->cx = int32_t(width > INT32_MAX ? INT32_MAX : width);
    size->cy = font->Height();
    return true;
}

bool GetTextMetricsA(HDC dc, TEXTMETRIC *metrics) {
    DcState *state = StateOf(dc);
    if (!state || !metrics)
        return false;
    Font *font = FontOf(*state);
    if (!font)
        return false;
    metrics->tmHeight = font->Height();
    metrics->tmAscent = font->Ascent();
    metrics->tmDescent = font->Height() - font->Ascent();
    metrics->tmAveCharWidth = font->AverageWidth();
    metrics->tmMaxCharWidth = font->MaxWidth();
    return true;
}

} // namespace text
