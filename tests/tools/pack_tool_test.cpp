/*
 * Checks the pack_tool program against the library that reads its packs: what the tool builds must
 * open through the library, and what it extracts or unpacks must match the source bytes. Tests run
 * in a fresh current folder, with the tool's output in out.txt until the next run. Selecting a
 * pack changes library state that outlives a test body, so the fixture clears it afterwards.
 */
#include "base/files/mapped_file.h"
#include "base/files/pack.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace {

class PackTool : public testing::Test {
protected:
    void SetUp() override {
        tool = test::BinDir() + "/pack_tool";
        ASSERT_TRUE(test::FileExists(tool)) << tool;
    }
    // Runs even when an ASSERT leaves the test early, so a selected pack cannot leak into the next
    // test.
    void TearDown() override { e3dPack_ClearSelection(); }
    // Runs the tool with the arguments; its exit code. Output goes to out.txt.
    int Run(const std::string &args) {
        std::string cmd = "'" + tool + "' " + args + " > out.txt 2>&1";
        int rc = std::system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    test::TempDir dir;
    std::string tool;
};

TEST_F(PackTool, BuildsAPackTheLibraryOpens) {
    ASSERT_EQ(mkdir(dir.File("src").c_str(), 0777), 0);
    test::WriteFile(dir.File("src/Scene.gsc"), "Fps: 70\n");
    // The length 4 keeps the zero byte in the string; with "binary" the member is 10 bytes long.
    test::WriteFile(dir.File("src/car.p3d"), std::string("\x02\x00\x3D\x0E", 4) + "binary");
    ASSERT_EQ(Run("create data.kvr src/Scene.gsc src/car.p3d"), 0);
    EXPECT_NE(Run("create data.kvr src/Scene.gsc"), 0); // never overwrites

    ASSERT_EQ(e3dPack_Select("data.kvr"), 1);
    // The member went in as src/Scene.gsc; another folder, backslash and capitals must still find
    // it.
    e3dMappedFile *f = e3dMappedFile_Open("gameplay\\SCENE.GSC");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::string((const char *)f->data, f->size), "Fps: 70\n");
    e3dMappedFile_Close(f);
    uint32_t size = 0;
    EXPECT_EQ(e3dPack_FindSize("data.kvr", "car.p3d", &size), E3D_PACK_OK);
    EXPECT_EQ(size, 10u);
    e3dPack_ClearSelection();

    ASSERT_EQ(Run("list data.kvr"), 0);
    std::string listing = test::ReadFile(dir.File("out.txt"));
    // A line holds size, offset and name: the 8 bytes of Scene.gsc start at 0, so car.p3d starts
    // at 8.
    EXPECT_NE(listing.find("8\t0\tScene.gsc\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("10\t8\tcar.p3d\n"), std::string::npos) << listing;

    ASSERT_EQ(mkdir(dir.File("x").c_str(), 0777), 0);
    ASSERT_EQ(Run("extract data.kvr x"), 0);
    EXPECT_EQ(test::ReadFile(dir.File("x/Scene.gsc")), "Fps: 70\n");
    EXPECT_EQ(test::ReadFile(dir.File("x/car.p3d")), test::ReadFile(dir.File("src/car.p3d")));
    EXPECT_NE(Run("extract data.kvr x nothere"), 0);

    // This pack has no host file in front, so stripping it leaves nothing and the file itself
    // goes.
    ASSERT_EQ(Run("strip data.kvr"), 0);
    EXPECT_FALSE(test::FileExists(dir.File("data.kvr")));
    EXPECT_NE(Run("list data.kvr"), 0);
}

TEST_F(PackTool, AppendsToAHostAndStripsItBack) {
    std::string host(3000, 'h');
    test::WriteFile(dir.File("host.exe"), host);
    test::WriteFile(dir.File("m.txt"), "member");
    ASSERT_EQ(Run("add host.exe m.txt"), 0);
    uint32_t off = 0;
    EXPECT_EQ(e3dPack_FindOffset("host.exe", "M.TXT", &off), E3D_PACK_OK);
    // The offset counts from the start of the whole file, so the first member begins right after
    // the 3000 host bytes.
    EXPECT_EQ(off, 3000u);
    ASSERT_EQ(Run("strip host.exe"), 0);
    EXPECT_EQ(test::ReadFile(dir.File("host.exe")), host);
}

TEST_F(PackTool, PacksAndUnpacksFiles) {
    std::string text;
    // Ten different lines of 27 bytes, repeated to 54000 in all, so the packed file must stay
    // below 13500.
    for (int i = 0; i < 2000; i++)
        text += "Light lamp" + std::to_string(i % 10) + " { pos: 0 1 2 }\n";
    test::WriteFile(dir.File("in.txt"), text);
    ASSERT_EQ(Run("pack in.txt in.rfx"), 0);
    std::string packed = test::ReadFile(dir.File("in.rfx"));
    EXPECT_EQ(packed.substr(0, 4), "RFX1");
    EXPECT_LT(packed.size(), text.size() / 4);
    // Opening through the library gives the unpacked text straight away, with no separate step.
    e3dMappedFile *f = e3dMappedFile_Open("in.rfx");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::string((const char *)f->data, f->size), text);
    e3dMappedFile_Close(f);
    ASSERT_EQ(Run("unpack in.rfx back.txt"), 0);
    EXPECT_EQ(test::ReadFile(dir.File("back.txt")), text);
    EXPECT_NE(Run("unpack in.txt x.txt"), 0); // not packed
    EXPECT_NE(Run("frobnicate a b"), 0);
}

} // namespace
