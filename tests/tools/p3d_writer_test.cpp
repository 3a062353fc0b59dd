/*
 * Runs the p3d_writer program on small text models and checks its exit code, its messages and the
 * files it leaves. The fixture gives each test a fresh current folder, so inputs and outputs can
 * go by bare names. Messages land in out.txt there, and a test reads them before its next run
 * overwrites them.
 */
#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace {

class P3dWriter : public testing::Test {
protected:
    // The working folder has already changed by now, so BinDir has to be an absolute path for the
    // tool to be found.
    void SetUp() override {
        tool = test::BinDir() + "/p3d_writer";
        ASSERT_TRUE(test::FileExists(tool)) << tool;
    }
    // Runs the tool with the arguments; its exit code. Output goes to out.txt.
    int Run(const std::string &args) {
        std::string cmd = "'" + tool + "' " + args + " > out.txt 2>&1";
        int rc = std::system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    // Built with the fixture, before SetUp, and removed with it, so tests share no files.
    test::TempDir dir;
    std::string tool;
};

// Joins a mesh from an OBJ file with a body and an animation from a description; both refer to the
// mesh by its name, quad.
TEST_F(P3dWriter, WritesObjAndDescriptionIntoOneFile) {
    test::WriteFile(dir.File("quad.obj"), "mtllib quad.mtl\no quad\nv 0 0 0\nv 1 0 0\nv 1 1 0\n"
                                          "v 0 1 0\nusemtl red\nf 1 2 3 4\n");
    test::WriteFile(dir.File("quad.mtl"), "newmtl red\nKd 1 0 0\nmap_Kd red.tga\n");
    // Plain text will do, since the run must succeed and copy the texture beside the output
    // without needing a real image.
    test::WriteFile(dir.File("red.tga"), "not really an image");
    test::WriteFile(dir.File("hero.txt"), "body hero\n node quad\nend\n"
                                          "animation hero spin 0 10\n node quad\n"
                                          " key rotation 10 0 1 0 180\nend\n");
    ASSERT_EQ(mkdir(dir.File("out").c_str(), 0777), 0);
    ASSERT_EQ(Run("--copy-textures quad.obj hero.txt out/level.p3d"), 0)
        << test::ReadFile(dir.File("out.txt"));
    std::string bytes = test::ReadFile(dir.File("out/level.p3d"));
    ASSERT_GE(bytes.size(), 8u);
    // The explicit length 4 is needed because the bytes include a zero, where a plain literal
    // would end.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x02\x00\x3D\x0E", 4));
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\x00\xED\xFF\xFF", 4));
    EXPECT_TRUE(test::FileExists(dir.File("out/red.tga")));
    EXPECT_NE(test::ReadFile(dir.File("out.txt")).find("1 meshes, 1 bodies, 1 animations"),
              std::string::npos);
}

TEST_F(P3dWriter, ReportsBadInputAndHelps) {
    // The face asks for vertex 7 while the mesh has just vertex 0. A failed run must also leave no
    // output file behind.
    test::WriteFile(dir.File("bad.txt"), "mesh a\n vertex 0 0 0\n face 0 0 7\nend\n");
    EXPECT_EQ(Run("bad.txt bad.p3d"), 1);
    EXPECT_NE(test::ReadFile(dir.File("out.txt")).find("face index"), std::string::npos);
    EXPECT_FALSE(test::FileExists(dir.File("bad.p3d")));
    // The misspelt word stands on the second line, and the message has to name that line.
    test::WriteFile(dir.File("typo.txt"), "mesh a\n vertx 0 0 0\nend\n");
    EXPECT_EQ(Run("typo.txt typo.p3d"), 1);
    EXPECT_NE(test::ReadFile(dir.File("out.txt")).find("line 2"), std::string::npos);
    // Too few arguments give 2, apart from the 1 for bad input.
    EXPECT_EQ(Run("only_one_argument"), 2);
    EXPECT_EQ(Run("--help"), 0);
    EXPECT_NE(test::ReadFile(dir.File("out.txt")).find("animation BODY NAME"), std::string::npos);
}

} // namespace
