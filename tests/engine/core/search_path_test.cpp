/*
 * Drives a scene's search path list through AddPath, GetCurrentPath and ParseScript, using real
 * directories in a temporary folder and, in one test, a pack file. Adding a path or finding a
 * script on disk also moves the current directory that e3dPath_GetCwd reports, so the order of
 * calls within a test matters. The words of a script reach Host, which gathers them in one shared
 * vector, and the tests compare that vector joined by spaces to see what was read and in what
 * order.
 */
#include "engine/core/search_path.h"

#include "base/core/path.h"
#include "base/files/pack.h"
#include "engine/language/parser.h"
#include "engine/render/update_fixture.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> words;

void Host(e3dScene *, e3dTokenStream *, const char *word) { words.push_back(word); }

std::string Words() {
    std::string out;
    for (const std::string &w : words)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

class SearchPaths : public ::testing::Test {
protected:
    test::TempDir dir;
    test::UpdateScene s{"search paths"};
    // The word list and the base directory outlive a single test, so both are reset here before
    // the directories are made.
    void SetUp() override {
        words.clear();
        e3dPath_SetBaseDir(nullptr);
        mkdir(dir.File("a").c_str(), 0755);
        mkdir(dir.File("b").c_str(), 0755);
    }
    std::string Cwd() { return e3dPath_GetCwd(); }
};

TEST_F(SearchPaths, OnlyTheLastNodeIsCompared) {
    e3dScene *scene = s.scene;
    const std::string a = dir.File("a"), b = dir.File("b");
    e3dSearchPath *first = scene->AddPath(a.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Cwd(), a);
    // The last node already holds this directory, so that node comes back and the list does not
    // grow.
    EXPECT_EQ(scene->AddPath(a.c_str()), first);
    EXPECT_EQ(scene->searchPaths.count, 1);
    scene->AddPath(b.c_str());
    EXPECT_EQ(Cwd(), b);
    // The list already holds a, but its last node is b, so a third node is made. Numbers start at
    // 0, which makes this one path_2.
    e3dSearchPath *third = scene->AddPath(a.c_str());
    EXPECT_EQ(scene->searchPaths.count, 3);
    EXPECT_STREQ(third->name, "path_2");
    EXPECT_EQ(third->number, 2);
    EXPECT_EQ(scene->currentPath, third);
    EXPECT_EQ(scene->AddPath(nullptr), nullptr);

    scene->flags |= e3dSCENE_PREPARED;
    char out[E3D_PATH_DIR_SIZE];
    // -1 asks for the current path and returns its index. An index past the end, such as 7 below,
    // comes back unchanged with ".\\" as the directory.
    EXPECT_EQ(scene->GetCurrentPath(out, -1), 2);
    EXPECT_EQ(std::string(out), a);
    EXPECT_EQ(scene->GetCurrentPath(out, 1), 1);
    EXPECT_EQ(std::string(out), b);
    EXPECT_EQ(scene->GetCurrentPath(out, 7), 7);
    EXPECT_STREQ(out, ".\\");
    // A directory too long for a node is refused, not cut into another one.
    EXPECT_EQ(scene->AddPath(std::string(300, 'x').c_str()), nullptr);
    EXPECT_EQ(scene->searchPaths.count, 3);
    // The current path points into the list, so it has to become null along with the nodes.
    scene->Free();
    EXPECT_EQ(scene->searchPaths.count, 0);
    EXPECT_EQ(scene->currentPath, nullptr);
}

TEST_F(SearchPaths, FilesOnDiskOpenBesideTheSceneFile) {
    // near.inc is named without a directory and exists only in a/, so it opens only if the search
    // follows the including file. The last word shows that parsing resumes after the include.
    test::WriteFile(dir.File("a/room.scn"), "from_room %include near.inc after_include");
    test::WriteFile(dir.File("a/near.inc"), "from_near");
    EXPECT_EQ(s.scene->ParseScript("a/room.scn", 0, Host), 1);
    EXPECT_EQ(Words(), "from_room from_near after_include");
    ASSERT_NE(s.scene->currentPath, nullptr);
    // The node keeps the directory as it was written in the file name, while the current directory
    // is the full path.
    EXPECT_STREQ(s.scene->currentPath->directory, "a/");
    EXPECT_EQ(Cwd(), dir.File("a"));
    // The next file relative to where the first one was found.
    test::WriteFile(dir.File("a/second.scn"), "second");
    words.clear();
    EXPECT_EQ(s.scene->ParseScript("second.scn", 0, Host), 1);
    EXPECT_EQ(Words(), "second");
}

TEST_F(SearchPaths, FilesInThePackGoByBaseName) {
    const std::string pack = dir.File("data.kvr");
    const char room[] = "in_pack %include other.inc";
    const char other[] = "other_in_pack";
    // The size leaves out the terminating null, so the entry holds text only.
    ASSERT_EQ(e3dPack_AddData(pack.c_str(), "room.scn", room, sizeof room - 1), E3D_PACK_OK);
    ASSERT_EQ(e3dPack_AddData(pack.c_str(), "other.inc", other, sizeof other - 1), E3D_PACK_OK);
    ASSERT_EQ(e3dPack_Select(pack.c_str()), 1);
    // The pack entry is plain room.scn, so the levels/ part plays no role in the lookup, yet it is
    // still recorded as a search path.
    EXPECT_EQ(s.scene->ParseScript("levels/room.scn", 0, Host), 1);
    // The selection is cleared ahead of the ASSERT below, which could otherwise leave the test
    // with the pack still selected.
    e3dPack_ClearSelection();
    EXPECT_EQ(Words(), "in_pack other_in_pack");
    ASSERT_EQ(s.scene->searchPaths.count, 1);
    EXPECT_STREQ(s.scene->currentPath->directory, "levels/");
}

TEST_F(SearchPaths, AMissingFileFailsAndLeavesTheSceneUsable) {
    EXPECT_EQ(s.scene->ParseScript("a/nothing.scn", 0, Host), 0);
    EXPECT_TRUE(words.empty());
    // With 1 as the second argument the string itself is the script; with 0 it names a file.
    EXPECT_EQ(s.scene->ParseScript("still fine", 1, Host), 1);
    EXPECT_EQ(Words(), "still fine");
}

} // namespace
