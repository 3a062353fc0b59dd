// help_card: text lines drawn as a 24-bit BMP, the same bytes every run, and the sample's F1
// help screen is what it makes from data/info.txt.

#include "base/image/bmp.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

int RunCard(const std::string &args) {
    std::string cmd = "'" + test::BinDir() + "/help_card' " + args + " > /dev/null 2>&1";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

struct Picture {
    int32_t width = 0, height = 0;
    uint32_t *pixels = nullptr; // first row on top, 0x..RRGGBB
    ~Picture() { std::free(pixels); }
    uint32_t At(int x, int y) const {
        return pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF;
    }
    // Pixels of rows [top, bottom) that are not the ground colour.
    int Ink(int top, int bottom) const {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < width; ++x)
                n += At(x, y) != At(0, 0);
        return n;
    }
};

bool Load(const std::string &path, Picture *p) {
    p->pixels =
        static_cast<uint32_t *>(e3dBmp_Load(path.c_str(), &p->width, &p->height, nullptr, nullptr));
    return p->pixels != nullptr;
}

// The text as a 320 x 200 card at 14 pixels, read back.
bool Card(const test::TempDir &dir, const std::string &text, Picture *p) {
    test::WriteFile(dir.File("t.txt"), text);
    std::remove(dir.File("t.bmp").c_str());
    return RunCard("--size 320x200 --height 14 '" + dir.File("t.txt") + "' '" + dir.File("t.bmp") +
                   "'") == 0 &&
           Load(dir.File("t.bmp"), p);
}

TEST(HelpCard, LinesFromTheTopHeadingsBoldGapsEmpty) {
    test::TempDir dir;
    Picture p;
    ASSERT_TRUE(Card(dir, "# Keys\r\nUp: gas\n\nDown: brake\n", &p));
    ASSERT_EQ(p.width, 320);
    ASSERT_EQ(p.height, 200);
    EXPECT_EQ(p.At(0, 0), 0xE8ECF2u);
    EXPECT_EQ(p.At(319, 199), 0xE8ECF2u);
    // Four lines of 16 rows from row 16: text, text, nothing, text, then nothing below.
    const int line = 16, top = 16;
    EXPECT_GT(p.Ink(top, top + line), 0);
    EXPECT_GT(p.Ink(top + line, top + 2 * line), 0);
    EXPECT_EQ(p.Ink(top + 2 * line, top + 3 * line), 0);
    EXPECT_GT(p.Ink(top + 3 * line, top + 4 * line), 0);
    EXPECT_EQ(p.Ink(top + 4 * line, 200), 0);
    EXPECT_EQ(p.Ink(0, top), 0);
    // The heading is bold: more ink than the same word as plain text.
    Picture u;
    ASSERT_TRUE(Card(dir, "# Keys\nKeys\n", &u));
    EXPECT_GT(u.Ink(top, top + line), u.Ink(top + line, top + 2 * line));
}

TEST(HelpCard, SameBytesEveryRunAndTheSampleHelpScreen) {
    test::TempDir dir;
    const std::string text = "'" + test::SourceDir() + "/data/info.txt' ";
    ASSERT_EQ(RunCard("--height 14 " + text + "'" + dir.File("a.bmp") + "'"), 0);
    ASSERT_EQ(RunCard("--height 14 " + text + "'" + dir.File("b.bmp") + "'"), 0);
    const std::string a = test::ReadFile(dir.File("a.bmp"));
    EXPECT_EQ(a.size(), 54u + 640u * 480u * 3u);
    EXPECT_EQ(a, test::ReadFile(dir.File("b.bmp")));
    EXPECT_EQ(a, test::ReadFile(test::SourceDir() + "/data/info.bmp"))
        << "data/make_data.sh remakes data/info.bmp";
}

TEST(HelpCard, RefusesBadArgumentsAndLinesThatDoNotFit) {
    test::TempDir dir;
    test::WriteFile(dir.File("t.txt"), "Up: gas\n");
    const std::string files = " '" + dir.File("t.txt") + "' '" + dir.File("x.bmp") + "'";
    const char *bad[] = {"--size 10x10", "--size 640",   "--size ax480",
                         "--height 5",   "--height 129", "--colour 1"};
    for (const char *b : bad)
        EXPECT_EQ(RunCard(std::string(b) + files), 2) << b;
    EXPECT_EQ(RunCard("'" + dir.File("t.txt") + "'"), 2);
    EXPECT_EQ(RunCard("'" + dir.File("none.txt") + "' '" + dir.File("x.bmp") + "'"), 1);
    EXPECT_EQ(RunCard("'" + dir.File("t.txt") + "' '" + dir.File("no/dir/x.bmp") + "'"), 1);
    // Too wide, and too many lines, for 64 x 48.
    test::WriteFile(dir.File("wide.txt"), "A line far wider than sixty-four pixels\n");
    test::WriteFile(dir.File("long.txt"), "a\nb\nc\nd\n");
    for (const char *t : {"wide.txt", "long.txt"})
        EXPECT_EQ(RunCard("--size 64x48 '" + dir.File(t) + "' '" + dir.File("x.bmp") + "'"), 1)
            << t;
}

// The keys a line of key entries names: "Left, Right: turn        H: help" gives Left, Right
// and H (entries are 8 blanks apart; the keys stand before the first ": ").
std::vector<std::string> KeysOfEntries(const std::string &line) {
    std::vector<std::string> keys;
    size_t from = 0;
    while (from < line.size()) {
        size_t end = line.find("        ", from);
        if (end == std::string::npos)
            end = line.size();
        const std::string entry = line.substr(from, end - from);
        const std::string names = entry.substr(0, entry.find(": "));
        for (size_t k = 0; k <= names.size();) {
            size_t comma = names.find(", ", k);
            if (comma == std::string::npos)
                comma = names.size();
            keys.push_back(names.substr(k, comma - k));
            k = comma + 2;
        }
        from = line.find_first_not_of(' ', end);
        if (from == std::string::npos)
            break;
    }
    return keys;
}

std::string Lower(std::string text) {
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The F1 card's adventure lines name only keys that the README's table of the adventure's
// keys lists (a key that does nothing there, such as the room cameras on C and V, is not).
TEST(HelpCard, TheAdventuresLinesOfferOnlyTheAdventuresKeys) {
    std::set<std::string> table;
    const std::string readme = test::ReadFile(test::SourceDir() + "/README.md");
    const size_t section = readme.find("### The adventure");
    ASSERT_NE(section, std::string::npos);
    std::istringstream rows(readme.substr(section, readme.find("\n## ", section) - section));
    for (std::string row; std::getline(rows, row);) {
        if (row.rfind("| ", 0) != 0 || row.rfind("| key |", 0) == 0)
            continue;
        const std::string cell = row.substr(2, row.find(" |", 2) - 2);
        for (const std::string &key : KeysOfEntries(cell + ": "))
            table.insert(Lower(key));
    }
    ASSERT_TRUE(table.count("esc")) << "the README's adventure table";
    std::istringstream card(test::ReadFile(test::SourceDir() + "/data/info.txt"));
    bool adventure = false;
    int keys = 0;
    for (std::string line; std::getline(card, line);) {
        if (line.rfind("# ", 0) == 0) {
            adventure = line.find("Track02") != std::string::npos;
            continue;
        }
        if (!adventure || line.empty())
            continue;
        for (const std::string &key : KeysOfEntries(line)) {
            ++keys;
            EXPECT_TRUE(table.count(Lower(key))) << key << " in: " << line;
        }
    }
    EXPECT_GT(keys, 10);
}

} // namespace
