/*
 * Feeds a hand-written mount table to the disc lookup and checks that only the udf and iso9660
 * entries come back, as mount points.
 */
#include "platform/os/os.h"
#include "test_util.h"

#include <gtest/gtest.h>

namespace {

TEST(OsDiscs, OnlyDiscFileSystemsInTableOrder) {
    test::TempDir dir;
    // The table writes a blank as \040, and sr1 stands before sr0 so that sorting by device would
    // fail.
    test::WriteFile(dir.File("mounts"), "/dev/sda1 / ext4 rw 0 0\n"
                                        "/dev/sr1 /media/E udf ro 0 0\n"
                                        "proc /proc proc rw 0 0\n"
                                        "/dev/sr0 /media/my\\040disc iso9660 ro 0 0\n"
                                        "broken-line\n"
                                        "\n");
    const std::vector<std::string> points = os::DiscMountPoints(dir.File("mounts").c_str());
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0], "/media/E");
    EXPECT_EQ(points[1], "/media/my disc");
    EXPECT_TRUE(os::DiscMountPoints(dir.File("none").c_str()).empty());
    EXPECT_TRUE(os::DiscMountPoints(nullptr).empty());
}

} // namespace
