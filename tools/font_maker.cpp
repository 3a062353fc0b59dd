// font_maker: the engine's bitmap-font image, a grid of 95 framed cells (space first, then the
// characters 33 to 126), each glyph drawn with the text layer's DejaVu faces.
//   font_maker [--face NAME] [--height N] [--bold] [--columns N] OUT.tga
// The face defaults to "lucida" (DejaVu Sans), the cell height to 20 pixels, the columns to
// 16. Glyphs are white on black in magenta frames, as a 32-bit TGA with its first row on top.
// The same arguments always give the same file.

#include "tools/image_fixtures.h"
#include "tools/text_canvas.h"
#include "tools/tool_args.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Usage(const char *why) {
    std::fprintf(stderr,
                 "font_maker: %s\n"
                 "usage: font_maker [--face NAME] [--height N] [--bold] [--columns N] OUT.tga\n",
                 why);
    return 2;
}

// One glyph at a time drawn on a black canvas, read back as ink where a pixel is not black.
class GlyphPainter {
public:
    GlyphPainter(const char *face, int height, bool bold) : font(face, height, bold) {}

    bool Ready() const { return font.Ready() && canvas.Ready(); }
    int CellHeight() const { return font.CellHeight(); }

    // The widest advance of the characters 33 to 126; -1 without a context.
    int WidestAdvance() {
        int widest = 0;
        for (int c = 33; c <= 126; ++c) {
            const char ch = char(c);
            const int advance = canvas.Advance(font, &ch, 1);
            if (advance < 0)
                return -1;
            widest = std::max(widest, advance);
        }
        return widest;
    }

    // Character c drawn at (left, 0) on a w x h canvas; ink[y * w + x] is set where it drew.
    bool Draw(int c, int left, int w, int h, std::vector<bool> *ink) {
        const char ch = char(c);
        if (!canvas.Clear(w, h, 0) || !canvas.Print(font, left, 0, &ch, 1, 0xFFFFFF))
            return false;
        ink->assign(size_t(w) * size_t(h), false);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                (*ink)[size_t(y) * size_t(w) + size_t(x)] = canvas.Pixel(x, y) != 0;
        return true;
    }

private:
    toolcanvas::Font font;
    toolcanvas::Canvas canvas;
};

} // namespace

int main(int argc, char **argv) {
    const char *face = "lucida";
    int height = 20, columns = 16;
    bool bold = false;
    const char *out = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--face" && hasValue) {
            face = argv[++i];
        } else if (a == "--height" && hasValue) {
            if (!toolargs::Number(argv[++i], 6, 128, &height))
                return Usage("the height is a number from 6 to 128");
        } else if (a == "--columns" && hasValue) {
            if (!toolargs::Number(argv[++i], 1, 95, &columns))
                return Usage("the columns are a number from 1 to 95");
        } else if (a == "--bold") {
            bold = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage(("unknown option " + a).c_str());
        } else if (!out) {
            out = argv[i];
        } else {
            return Usage("one output file only");
        }
    }
    if (!out)
        return Usage("no output file");

    GlyphPainter painter(face, height, bold);
    if (!painter.Ready()) {
        std::fprintf(stderr, "font_maker: cannot make the font %s at %d pixels\n", face, height);
        return 1;
    }
    // One pixel each side for glyphs that reach past their advance.
    const int interiorH = painter.CellHeight();
    const int interiorW = painter.WidestAdvance() + 2;
    if (interiorH <= 0 || interiorW <= 2) {
        std::fprintf(stderr, "font_maker: the font %s has no glyph sizes\n", face);
        return 1;
    }
    std::vector<std::vector<bool>> inks(95);
    for (int c = 33; c <= 126; ++c)
        if (!painter.Draw(c, 1, interiorW, interiorH, &inks[size_t(c - 32)])) {
            std::fprintf(stderr, "font_maker: cannot draw character %d\n", c);
            return 1;
        }
    const fixture::FontGrid grid =
        fixture::DrawFontGrid(interiorW, interiorH, columns, 0xFFFFFFFF, [&](int c, int x, int y) {
            const std::vector<bool> &ink = inks[size_t(c - 32)];
            return !ink.empty() && ink[size_t(y) * size_t(interiorW) + size_t(x)];
        });
    if (grid.width > 0xFFFF || grid.height > 0xFFFF)
        return Usage("the grid is too large for a TGA file: use more or fewer columns");
    const fixture::Bytes bytes = fixture::FontGridTga(grid);
    FILE *f = std::fopen(out, "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "font_maker: cannot write %s\n", out);
        if (f)
            std::fclose(f);
        return 1;
    }
    if (std::fclose(f) != 0) {
        std::fprintf(stderr, "font_maker: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
