#pragma once
// Shared inside the text layer: the font object with its glyph cache (text_font.cpp) and the
// per-context drawing state (text_draw.cpp).

#include "platform/text/text.h"

#include <ft2build.h>

#include <mutex>
#include <vector>
#include FT_FREETYPE_H

namespace text {

// One rendered glyph: a monochrome mask, one byte (0 or 1) a pixel, rows top down.
struct Glyph {
    bool ready = false;
    int left = 0; // from the pen to the mask's first column
    int top = 0;  // from the baseline up to the mask's first row
    int width = 0;
    int rows = 0;
    int advance = 0; // whole pixels
    std::vector<uint8_t> mask;
    // The mask's set pixels as runs along its rows, row by row, left to right.
    struct Run {
        int row, column, length;
    };
    std::vector<Run> runs;
};

class Font {
public:
    ~Font();
    // Null when the face file cannot be read (logged).
    static Font *Make(const char *file, int height);

    int Height() const { return height_; }
    int Ascent() const { return ascent_; }
    int AverageWidth() const { return averageWidth_; }
    int MaxWidth() const { return maxWidth_; }
    // The glyph of one Windows-1252 byte, rendered on first use. Callers hold Mutex().
    const Glyph &GlyphOf(uint8_t byte);
    std::mutex &Mutex() { return mutex_; }

    // A face file opened once and shared by every font made from it, each with a size of its
    // own; lock guards the face's glyph slot and active size.
    struct Face {
        FT_Face face = nullptr;
        std::mutex lock;
    };

private:
    Font() = default;
    Face *face_ = nullptr; // kept for the life of the process
    FT_Size size_ = nullptr;
    int height_ = 0;
    int ascent_ = 0;
    int averageWidth_ = 0;
    int maxWidth_ = 0;
    Glyph glyphs_[256];
    std::mutex mutex_;
};

// The font a context uses before any other is selected (created once; null when the fonts
// are missing).
Font *StockFont();

// The Unicode code point of a Windows-1252 byte.
uint32_t CodePointOf(uint8_t byte);

} // namespace text
