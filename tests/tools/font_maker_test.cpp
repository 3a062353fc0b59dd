// font_maker: the engine's bitmap-font grid drawn with the text layer, the same bytes every
// run, and the sample's font_base.tga is what it makes 28 pixels high in bold.

#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int RunMaker(const std::string &args) {
    std::string cmd = "'" + test::BinDir() + "/font_maker' " + args + " > /dev/null 2>&1";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A file that does not open gives an empty string, which Decode turns into an empty Grid.
std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An uncompressed 32-bit TGA with its first row on top, as 0xAARRGGBB words.
struct Grid {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Gives a Grid of width 0 for input it cannot use, so callers test the width before calling At,
// which has no bounds check. The header takes 18 bytes; type 2 is uncompressed true colour.
Grid Decode(const std::string &b) {
    Grid g;
    if (b.size() < 18 || b[2] != 2 || uint8_t(b[16]) != 32)
        return g;
    // Going through uint8_t stops a signed char from spreading its sign: 0xFF must become 255, not
    // 0xFFFFFFFF.
    const auto u8 = [&](size_t i) { return uint32_t(uint8_t(b[i])); };
    g.width = int(u8(12) | u8(13) << 8);
    g.height = int(u8(14) | u8(15) << 8);
    // Checked before the pixel loop, so a file cut short never leads to a read past its end.
    if (b.size() < 18 + size_t(g.width) * size_t(g.height) * 4)
        return Grid{};
    // The bytes lie as blue, green, red, alpha, so joining them lowest first yields 0xAARRGGBB.
    for (size_t i = 0; i < size_t(g.width) * size_t(g.height); ++i)
        g.pixels.push_back(u8(18 + 4 * i) | u8(19 + 4 * i) << 8 | u8(20 + 4 * i) << 16 |
                           u8(21 + 4 * i) << 24);
    return g;
}

constexpr uint32_t kFrame = 0xFFFF00FF, kBack = 0xFF000000, kInk = 0xFFFFFFFF;

// Measures a cell from the picture itself, then walks the 95 printable characters pixel by pixel.
// Frame, ground and ink must be these three exact colours, so a blended edge pixel fails.
TEST(FontMaker, CellsFramedWithOneGlyphEach) {
    test::TempDir dir;
    struct Case {
        const char *options;
        int columns;
    } cases[] = {{"", 16}, {"--face times --height 14 --bold --columns 10", 10}};
    for (const Case &c : cases) {
        const std::string file = dir.File("f.tga");
        ASSERT_EQ(RunMaker(std::string(c.options) + " '" + file + "'"), 0) << c.options;
        const Grid g = Decode(Read(file));
        ASSERT_GT(g.width, 0) << c.options;
        // The cell size as the engine finds it: the run to the first frame pixel, plus 2.
        int cw = 1, ch = 1;
        // Row 1 is scanned because row 0 is all frame. If the right edge lies at x = 19, the scan
        // stops there and the increment below makes the cell 20 wide.
        while (cw < g.width && g.At(cw, 1) != kFrame)
            ++cw;
        while (ch < g.height && g.At(1, ch) != kFrame)
            ++ch;
        ++cw, ++ch;
        EXPECT_EQ(g.width, cw * c.columns) << c.options;
        // Rows are rounded up to hold 95 characters: 16 columns need 6 rows, 10 columns need 10.
        EXPECT_EQ(g.height, ch * ((95 + c.columns - 1) / c.columns)) << c.options;
        // Both arrays are indexed by character code; cell 0 is the blank, code 32, and cell 94 is
        // code 126.
        int lowestBottom[128] = {}, inked[128] = {};
        for (int cell = 0; cell < 95; ++cell) {
            // Cells run left to right, then down: in 16 columns, cell 33 ('A') is column 1 of row
            // 2.
            const int x0 = (cell % c.columns) * cw, y0 = (cell / c.columns) * ch;
            for (int y = 0; y < ch; ++y)
                for (int x = 0; x < cw; ++x) {
                    const uint32_t v = g.At(x0 + x, y0 + y);
                    const bool edge = x == 0 || y == 0 || x == cw - 1 || y == ch - 1;
                    ASSERT_EQ(v == kFrame, edge) << c.options << " cell " << cell;
                    if (v == kInk) {
                        ++inked[32 + cell];
                        // y grows downwards, so the last write leaves the lowest inked row of the
                        // character.
                        lowestBottom[32 + cell] = y;
                    } else if (!edge) {
                        ASSERT_EQ(v, kBack) << c.options << " cell " << cell;
                    }
                }
        }
        EXPECT_EQ(inked[int(' ')], 0) << c.options;
        for (int ch2 = 33; ch2 <= 126; ++ch2)
            EXPECT_GT(inked[ch2], 0) << c.options << " character " << ch2;
        EXPECT_GT(inked[int('W')], inked[int('.')]) << c.options;
        // Descenders reach below the baseline.
        EXPECT_GT(lowestBottom[int('g')], lowestBottom[int('a')]) << c.options;
    }
}

// Compares two runs with each other and with the font kept in the source tree. A change to how
// glyphs are drawn therefore also calls for remaking that file.
TEST(FontMaker, SameBytesEveryRunAndTheSampleFont) {
    test::TempDir dir;
    ASSERT_EQ(RunMaker("--height 28 --bold '" + dir.File("a.tga") + "'"), 0);
    ASSERT_EQ(RunMaker("--height 28 --bold '" + dir.File("b.tga") + "'"), 0);
    const std::string a = Read(dir.File("a.tga"));
    // Two unreadable files would compare equal as empty strings, so this check has to come first.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, Read(dir.File("b.tga")));
    EXPECT_EQ(a, Read(test::SourceDir() + "/data/fonts/font_base.tga"))
        << "data/make_data.sh remakes data/fonts/font_base.tga";
}

TEST(FontMaker, RefusesBadArguments) {
    test::TempDir dir;
    const std::string out = " '" + dir.File("x.tga") + "'";
    const char *bad[] = {"",         "--height 5", "--height 129", "--columns 0", "--columns x",
                         "--size 3", "--height"};
    // The empty entry runs the tool with no arguments at all; the others get a good output path,
    // so the option is what is refused.
    for (const char *b : bad)
        EXPECT_EQ(RunMaker(std::string(b) + (std::string(b) == "" ? "" : out)), 2) << b;
    // Two output paths are one too many, a usage error; an unwritable path gives 1 instead.
    EXPECT_EQ(RunMaker(out + out), 2);
    EXPECT_EQ(RunMaker("'" + dir.File("no/such/dir/x.tga") + "'"), 1);
}

} // namespace
