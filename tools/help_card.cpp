// help_card: a picture of text lines, such as the sample's F1 help screen (info.bmp).
//   help_card [--size WxH] [--height N] TEXT.txt OUT.bmp
// Each line of TEXT.txt is drawn from the top-left margin down in DejaVu Sans ("lucida") at
// N pixels (default 15), dark blue on a pale ground; a line beginning with "# " is a heading in
// bold, an empty line a gap. The picture is W x H (default 640 x 480), a 24-bit BMP. Lines
// that do not fit are refused. The same input always gives the same file.

#include "tools/text_canvas.h"
#include "tools/tool_args.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kGround = 0xE8ECF2, kInk = 0x102050;
constexpr int kMargin = 16;

int Usage(const char *why) {
    std::fprintf(stderr,
                 "help_card: %s\n"
                 "usage: help_card [--size WxH] [--height N] TEXT.txt OUT.bmp\n",
                 why);
    return 2;
}

bool ReadSize(const std::string &text, int *w, int *h) {
    const size_t x = text.find('x');
    return x != std::string::npos && toolargs::Number(text.substr(0, x).c_str(), 16, 4096, w) &&
           toolargs::Number(text.substr(x + 1).c_str(), 16, 4096, h);
}

void Put16(std::string &b, uint32_t v) {
    b += char(v & 0xFF);
    b += char((v >> 8) & 0xFF);
}
void Put32(std::string &b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// The canvas as an uncompressed 24-bit BMP, bottom row first.
std::string Bmp(const toolcanvas::Canvas &canvas, int w, int h) {
    const uint32_t rowBytes = (uint32_t(w) * 3 + 3) & ~3u;
    const uint32_t dataBytes = rowBytes * uint32_t(h);
    std::string b = "BM";
    Put32(b, 54 + dataBytes);
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, uint32_t(w));
    Put32(b, uint32_t(h));
    Put16(b, 1);
    Put16(b, 24);
    for (uint32_t v : {0u, dataBytes, 2835u, 2835u, 0u, 0u})
        Put32(b, v);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t p = canvas.Pixel(x, y);
            b += char(p & 0xFF);
            b += char((p >> 8) & 0xFF);
            b += char((p >> 16) & 0xFF);
        }
        b.append(rowBytes - uint32_t(w) * 3, '\0');
    }
    return b;
}

} // namespace

int main(int argc, char **argv) {
    int width = 640, height = 480, cell = 15;
    std::vector<const char *> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--size" && hasValue) {
            if (!ReadSize(argv[++i], &width, &height))
                return Usage("the size is WxH, each from 16 to 4096");
        } else if (a == "--height" && hasValue) {
            if (!toolargs::Number(argv[++i], 6, 128, &cell))
                return Usage("the height is a number from 6 to 128");
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage(("unknown option " + a).c_str());
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 2)
        return Usage("a text file and an output file");

    std::ifstream in(files[0]);
    if (!in) {
        std::fprintf(stderr, "help_card: cannot read %s\n", files[0]);
        return 1;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }

    toolcanvas::Font plain("lucida", cell, false), bold("lucida", cell, true);
    toolcanvas::Canvas canvas;
    if (!plain.Ready() || !bold.Ready() || !canvas.Ready() ||
        !canvas.Clear(width, height, kGround)) {
        std::fprintf(stderr, "help_card: cannot draw at %d pixels on %d x %d\n", cell, width,
                     height);
        return 1;
    }
    const int step = plain.CellHeight() + 2;
    int y = kMargin;
    for (size_t n = 0; n < lines.size(); ++n) {
        const bool heading = lines[n].rfind("# ", 0) == 0;
        const std::string text = heading ? lines[n].substr(2) : lines[n];
        const toolcanvas::Font &font = heading ? bold : plain;
        const int advance = canvas.Advance(font, text.c_str(), int(text.size()));
        if (advance < 0 || kMargin + advance > width - kMargin || y + step > height - kMargin) {
            std::fprintf(stderr, "help_card: line %zu does not fit on %d x %d\n", n + 1, width,
                         height);
            return 1;
        }
        if (!text.empty() &&
            !canvas.Print(font, kMargin, y, text.c_str(), int(text.size()), kInk)) {
            std::fprintf(stderr, "help_card: cannot draw line %zu\n", n + 1);
            return 1;
        }
        y += step;
    }

    const std::string bytes = Bmp(canvas, width, height);
    FILE *f = std::fopen(files[1], "wb");
    const bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (!f || std::fclose(f) != 0 || !written) {
        std::fprintf(stderr, "help_card: cannot write %s\n", files[1]);
        return 1;
    }
    return 0;
}
