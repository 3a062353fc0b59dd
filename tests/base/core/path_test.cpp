/*
 * Checks the path helpers first on plain strings and then against small directory trees on disk.
 * The tables pair each input with the exact text wanted back. The last two tests work in a
 * temporary directory, where relative names resolve. The base directory, the marker and the
 * message box hook outlast the call that sets them, so the tests that change them put them back at
 * their end.
 */
#include "base/core/path.h"

#include "platform/os/os.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

TEST(Path, ChangeExtension) {
    struct {
        const char *name, *ext, *want;
    } cases[] = {
        {"image", ".tga", "image.tga"},     {"a.b.c", nullptr, "a.b"},
        {"a.b.c", ".x", "a.b.x"},           {"noext", nullptr, "noext"},
        {"dir.v2/file", ".p3d", "dir.p3d"}, // the last dot anywhere in the name
    };
    for (const auto &c : cases)
        EXPECT_STREQ(e3dPath_ChangeExtension(c.name, c.ext), c.want) << c.name;
}

// Both slashes and a colon end the directory part. A name without a dot gives itself whole as its
// extension, not its base name: "dir/" has the base name "" but the extension "dir/".
TEST(Path, BaseNameAndExtension) {
    struct {
        const char *name, *base, *ext;
    } cases[] = {
        {"a/b\\c.txt", "c.txt", ".txt"}, {"c:name.tga", "name.tga", ".tga"},
        {"/root", "/root", "/root"}, // a separator in the first place does not count
        {"plain", "plain", "plain"},     {"dir/", "", "dir/"},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(e3dPath_BaseName(c.name), c.base) << c.name;
        EXPECT_STREQ(e3dPath_Extension(c.name), c.ext) << c.name;
    }
}

TEST(Path, DirectoryJoinsTheBaseDirectory) {
    e3dPath_SetBaseDir("");
    // With neither a base nor a directory part the result is null, not an empty string.
    EXPECT_EQ(e3dPath_Directory("file.txt"), nullptr);
    EXPECT_STREQ(e3dPath_Directory("maps\\room\\file.txt"), "maps/room/");
    // 5 is one more than the letters of "data", the length of the "data/" that the next check gets
    // back.
    EXPECT_EQ(e3dPath_SetBaseDir("data"), 5);
    EXPECT_STREQ(e3dPath_Directory("file.txt"), "data/");
    EXPECT_STREQ(e3dPath_Directory("a/b.txt"), "data/a/");
    // A base directory longer than the buffer keeps is cut, never overrun.
    std::string huge(3000, 'd');
    e3dPath_SetBaseDir(huge.c_str());
    EXPECT_EQ(std::string(e3dPath_BaseDir()).size(), 991u);
    EXPECT_NE(e3dPath_Directory("x/y"), nullptr);
    e3dPath_SetBaseDir("");
    char text[] = "a/b/c";
    e3dPath_ToBackslashes(text);
    EXPECT_STREQ(text, "a\\b\\c");
}

TEST(Path, ChangeDirAndTheMarker) {
    test::TempDir dir;
    ASSERT_EQ(mkdir(dir.File("Sub").c_str(), 0777), 0);
    std::vector<std::string> boxes;
    // The hook lambda captures nothing, so it reaches the local vector through this static
    // pointer.
    static std::vector<std::string> *seen;
    seen = &boxes;
    os::SetMessageBoxHook([](const char *, const char *text, uint32_t) { seen->push_back(text); });
    EXPECT_EQ(e3dPath_ChangeDir(nullptr), 0);
    EXPECT_EQ(e3dPath_ChangeDir("nowhere"), 0);
    // One box after two failed calls: null fails silently, and only the missing directory is
    // reported.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("non trovo il path nowhere"), std::string::npos);
    EXPECT_EQ(e3dPath_ChangeDir("sub"), 1); // case-insensitive fallback
    EXPECT_EQ(std::string(e3dPath_GetCwd()), dir.File("Sub"));
    e3dPath_SetNoChangeDirMarker("keep");
    EXPECT_EQ(e3dPath_ChangeDir("nowhere"), 1);
    EXPECT_EQ(std::string(e3dPath_GetCwd()), dir.File("Sub"));
    e3dPath_SetNoChangeDirMarker(nullptr);
    // The hook must go before boxes does, or a later message would write through a dangling
    // pointer.
    os::SetMessageBoxHook(nullptr);
}

TEST(Path, LocateFileMatchesWindowsNames) {
    test::TempDir dir;
    ASSERT_EQ(mkdir(dir.File("Data").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir.File("Data/Maps").c_str(), 0777), 0);
    test::WriteFile(dir.File("Data/Maps/Room1.SCN"), "x");
    EXPECT_EQ(e3dPath_LocateFile("Data\\Maps\\Room1.SCN"), "Data/Maps/Room1.SCN");
    EXPECT_EQ(e3dPath_LocateFile("data\\maps\\room1.scn"), "Data/Maps/Room1.SCN");
    EXPECT_EQ(e3dPath_LocateFile(dir.File("DATA/maps/ROOM1.scn").c_str()),
              dir.File("Data/Maps/Room1.SCN"));
    // When the file is not found only the slashes change; "data" stays in lower case although
    // "Data" exists.
    EXPECT_EQ(e3dPath_LocateFile("data\\missing.scn"), "data/missing.scn");
    EXPECT_EQ(e3dFileLength("DATA/MAPS/room1.scn"), 1u);
    EXPECT_EQ(e3dFileLength("nothing"), 0u);
}

} // namespace
