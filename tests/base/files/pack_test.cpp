/*
 * Checks the pack functions by writing real files and comparing their bytes, offsets and return
 * codes. A pack holds member data, then a directory of a 12-byte header and 40-byte entries, then
 * a 12-byte trailer, and distances in it count back from the end of the file. Later tests put
 * other bytes in front of the pack, strip it off again, damage single fields and resolve paths
 * through a selected pack. Pack calls take bare names while the checks go through dir.File(), so
 * both must reach the same file. The current pack and the selection outlive a single call, which
 * makes the order of calls matter.
 */
#include "base/files/pack.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Reads little-endian whatever the host's byte order. Each byte is widened before its shift,
// because a byte of 0x80 or more shifted by 24 would overflow a signed int. The caller must leave
// four bytes from pos; there is no range check.
uint32_t U32At(const std::string &s, size_t pos) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(s.data()) + pos;
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Overwrites in place and does not grow the string, so four bytes must already exist at pos.
void PutU32(std::string &s, size_t pos, uint32_t v) {
    for (int i = 0; i < 4; i++)
        s[pos + i] = (char)(v >> (8 * i));
}

std::string U32(uint32_t v) {
    std::string s(4, '\0');
    PutU32(s, 0, v);
    return s;
}

class Pack : public testing::Test {
protected:
    // The selection lives outside the fixture and would change how paths resolve in the next test.
    // TearDown runs before dir is destroyed, so the directory still exists here.
    void TearDown() override { e3dPack_ClearSelection(); }
    test::TempDir dir;
};

// Pins the layout byte by byte: data at 0, header at 5, entry at 17 (32 name bytes, distance,
// size), trailer at 57, giving 5 + 12 + 40 + 12 = 69 bytes.
TEST_F(Pack, FirstMemberOfANewFile) {
    ASSERT_EQ(e3dPack_AddData("p.kvr", "dir/Hello.txt", "hello", 5), E3D_PACK_OK);
    std::string f = test::ReadFile(dir.File("p.kvr"));
    ASSERT_EQ(f.size(), 5u + 64);
    EXPECT_EQ(f.substr(0, 5), "hello");
    EXPECT_EQ(f.substr(5, 4), "RDIR");
    EXPECT_EQ(U32At(f, 9), 1u);
    EXPECT_EQ(U32At(f, 13), 0u);
    EXPECT_EQ(std::string(f.c_str() + 17), "Hello.txt"); // base name only
    // The nine name characters are followed by zeros up to the full 32-byte field, so no stray
    // memory reaches the file.
    EXPECT_EQ(f.substr(17 + 9, 32 - 9), std::string(23, '\0'));
    // The distance runs from the end of the file back to the member's first byte: 69 in a 69-byte
    // file, so the member starts at 0.
    EXPECT_EQ(U32At(f, 49), 12u + 40 + 12 + 5);
    EXPECT_EQ(U32At(f, 53), 5u);
    EXPECT_EQ(f.substr(57, 4), "RPK1");
    // The trailer's distance includes the trailer itself: 69 - 64 = 5, where the header starts.
    EXPECT_EQ(U32At(f, 61), 64u);
    EXPECT_EQ(U32At(f, 65), 0u);
}

TEST_F(Pack, SecondMemberMovesTheFirstAndLookupsIgnoreCase) {
    ASSERT_EQ(e3dPack_AddData("p.kvr", "a.txt", "AAA", 3), E3D_PACK_OK);
    ASSERT_EQ(e3dPack_AddData("p.kvr", "b.txt", "BBBBB", 5), E3D_PACK_OK);
    std::string f = test::ReadFile(dir.File("p.kvr"));
    ASSERT_EQ(f.size(), 3u + 5 + 104);
    // Two entries make the directory and trailer 12 + 2 * 40 + 12 = 104 bytes. The distance field
    // sits 8 bytes before the end.
    EXPECT_EQ(U32At(f, f.size() - 8), 104u);

    // The same lookups run first with no pack open and then with p.kvr as the current pack; both
    // routes must give equal answers.
    for (bool current : {false, true}) {
        SCOPED_TRACE(current ? "current" : "on disk");
        if (current) {
            ASSERT_EQ(e3dPack_Open("p.kvr"), E3D_PACK_OK);
        }
        uint32_t off = 0, size = 0;
        EXPECT_EQ(e3dPack_FindOffset("p.kvr", "A.TXT", &off), E3D_PACK_OK);
        EXPECT_EQ(off, 0u);
        EXPECT_EQ(e3dPack_FindSize("p.kvr", "B.txt", &size), E3D_PACK_OK);
        EXPECT_EQ(size, 5u);
        EXPECT_EQ(e3dPack_FindOffset("p.kvr", "b.txt", &off), E3D_PACK_OK);
        EXPECT_EQ(off, 3u);
        // A prefix of a stored name and a longer name must both miss, so the comparison has to
        // cover the whole name.
        EXPECT_EQ(e3dPack_FindOffset("p.kvr", "b.tx", &off), E3D_PACK_NOT_FOUND);
        EXPECT_EQ(e3dPack_FindOffset("p.kvr", "b.txtx", &off), E3D_PACK_NOT_FOUND);
        uint32_t len = 0;
        uint8_t *m = e3dPack_LoadMember("p.kvr", "b.TXT", &len);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(std::string((char *)m, len), "BBBBB");
        // The member comes back as a malloc block owned by the caller, unlike directory entries,
        // which are released with delete[].
        free(m);
        EXPECT_EQ(e3dPack_LoadMember("p.kvr", "c.txt", &len), nullptr);
    }
    EXPECT_EQ(e3dPack_IsCurrent("P.KVR"), 1);
    EXPECT_EQ(e3dPack_IsCurrent("p.kvr2"), 0);
    // Closing a name that is not current fails and leaves the current pack open, as the successful
    // close on the next line shows.
    EXPECT_EQ(e3dPack_Close("other"), E3D_PACK_CANNOT_OPEN);
    EXPECT_EQ(e3dPack_Close("p.kvr"), E3D_PACK_OK);
    EXPECT_EQ(e3dPack_CurrentName(), nullptr);
}

// Adding a name that differs only in case appends a second entry instead of replacing the first.
// Lookups stop at the first match, so the size stays 3, not 5.
TEST_F(Pack, AddedAgainTheFirstCopyStaysVisible) {
    ASSERT_EQ(e3dPack_AddData("p.kvr", "x.txt", "old", 3), E3D_PACK_OK);
    ASSERT_EQ(e3dPack_AddData("p.kvr", "X.TXT", "newer", 5), E3D_PACK_OK);
    uint32_t count = 0;
    e3dPackEntry *entries = nullptr;
    ASSERT_EQ(e3dPack_ReadDirectory("p.kvr", nullptr, &count, nullptr, &entries), E3D_PACK_OK);
    EXPECT_EQ(count, 2u);
    delete[] entries;
    uint32_t size = 0;
    EXPECT_EQ(e3dPack_FindSize("p.kvr", "x.txt", &size), E3D_PACK_OK);
    EXPECT_EQ(size, 3u);
}

TEST_F(Pack, HostBytesSurviveAddAndStrip) {
    std::string host = "#!host program bytes\n" + std::string(1000, '\x7F');
    test::WriteFile(dir.File("host.bin"), host);
    test::WriteFile(dir.File("member.dat"), "member file");
    ASSERT_EQ(e3dPack_AddFile("host.bin", "member.dat"), E3D_PACK_OK);
    ASSERT_EQ(e3dPack_AddData("host.bin", "second", "2", 1), E3D_PACK_OK);
    std::string f = test::ReadFile(dir.File("host.bin"));
    EXPECT_EQ(f.substr(0, host.size()), host);
    uint32_t off = 0;
    ASSERT_EQ(e3dPack_FindOffset("host.bin", "MEMBER.DAT", &off), E3D_PACK_OK);
    // Offsets are absolute in the file: the host takes 21 + 1000 = 1021 bytes, so the member
    // starts at 1021. Adding the second member rewrote the directory without shifting this one.
    EXPECT_EQ(off, host.size());
    ASSERT_EQ(e3dPack_Open("host.bin"), E3D_PACK_OK);
    EXPECT_EQ(e3dPack_Strip("host.bin"), E3D_PACK_OK);
    EXPECT_EQ(e3dPack_CurrentName(), nullptr); // stripping forgets the current pack
    EXPECT_EQ(test::ReadFile(dir.File("host.bin")), host);
    EXPECT_EQ(e3dPack_Strip("host.bin"), E3D_PACK_NOT_A_PACK);
}

// With nothing in front of the pack, stripping would leave zero bytes, so the file is removed and
// a second strip finds nothing to open.
TEST_F(Pack, StripOfAPackAloneDeletesIt) {
    ASSERT_EQ(e3dPack_AddData("p.kvr", "a", "A", 1), E3D_PACK_OK);
    EXPECT_EQ(e3dPack_Strip("p.kvr"), E3D_PACK_OK);
    EXPECT_FALSE(test::FileExists(dir.File("p.kvr")));
    EXPECT_EQ(e3dPack_Strip("p.kvr"), E3D_PACK_CANNOT_OPEN_RW);
}

TEST_F(Pack, StripOfAnEmptyDirectoryCutsAtTheDirectory) {
    // Four host bytes, a header with count 0 and a trailer make 28 bytes; the distance of 24 puts
    // the directory at 4. With no member to mark where the pack begins, that is where the cut
    // falls.
    std::string empty = "HOST" + std::string("RDIR") + U32(0) + U32(0) + "RPK1" + U32(24) + U32(0);
    test::WriteFile(dir.File("e.bin"), empty);
    // Starts at 9 so that the zero checked below must have been written by the call.
    uint32_t count = 9;
    e3dPackEntry *entries = nullptr;
    ASSERT_EQ(e3dPack_ReadDirectory("e.bin", nullptr, &count, nullptr, &entries), E3D_PACK_OK);
    EXPECT_EQ(count, 0u);
    delete[] entries;
    ASSERT_EQ(e3dPack_ParseDirectory((const uint8_t *)empty.data(), empty.size(), &count, nullptr,
                                     &entries),
              E3D_PACK_OK);
    delete[] entries;
    EXPECT_EQ(e3dPack_Strip("e.bin"), E3D_PACK_OK);
    EXPECT_EQ(test::ReadFile(dir.File("e.bin")), "HOST");
}

// The 32-byte name field needs a terminating zero, so 31 characters is the longest name. "dir/"
// fails because its base name is empty.
TEST_F(Pack, MemberNamesMustFit) {
    std::string longName(32, 'n');
    EXPECT_EQ(e3dPack_AddData("p.kvr", longName.c_str(), "x", 1), E3D_PACK_BAD_NAME);
    EXPECT_EQ(e3dPack_AddData("p.kvr", "dir/", "x", 1), E3D_PACK_BAD_NAME);
    // A refused name must be caught before the pack file is created.
    EXPECT_FALSE(test::FileExists(dir.File("p.kvr")));
    std::string fits(31, 'n');
    EXPECT_EQ(e3dPack_AddData("p.kvr", fits.c_str(), "x", 1), E3D_PACK_OK);
    uint32_t size = 0;
    EXPECT_EQ(e3dPack_FindSize("p.kvr", fits.c_str(), &size), E3D_PACK_OK);
    EXPECT_EQ(e3dPack_AddFile("p.kvr", "missing.file"), E3D_PACK_CANNOT_OPEN);
}

// Damaged packs, built from a good one by changing one field.
TEST_F(Pack, DamagedDirectoriesAreRefused) {
    ASSERT_EQ(e3dPack_AddData("good.kvr", "a.txt", "AAAA", 4), E3D_PACK_OK);
    ASSERT_EQ(e3dPack_AddData("good.kvr", "b.txt", "BB", 2), E3D_PACK_OK);
    const std::string good = test::ReadFile(dir.File("good.kvr"));
    // Here L is 4 + 2 + 104 = 110 and the directory starts at 6.
    const size_t L = good.size(), dirPos = L - 104;
    struct Damage {
        const char *what;
        size_t pos; // in the file; a negative-like value counts from the end
        std::string bytes;
        int32_t code;
    };
    // Offsets follow the layout: the trailer begins at L - 12, the first entry at dirPos + 12,
    // with its distance 32 and its size 36 bytes further on. A count of 3 would need 144 bytes
    // where the trailer says 104. A count of 0x10000001 needs more bytes than 32 bits can express.
    // A size of 200 from offset 0 runs over the directory at 6.
    const Damage cases[] = {
        {"trailer magic", L - 12, "XPK1", E3D_PACK_NOT_A_PACK},
        {"other version", L - 12, "RPK2", E3D_PACK_OTHER_VERSION},
        {"distance past the start", L - 8, U32((uint32_t)L + 1), E3D_PACK_BAD_DIRECTORY},
        {"distance too small", L - 8, U32(12), E3D_PACK_BAD_DIRECTORY},
        {"header magic", dirPos, "RDIX", E3D_PACK_BAD_DIRECTORY},
        {"huge count", dirPos + 4, U32(0x10000001), E3D_PACK_BAD_DIRECTORY},
        {"count off by one", dirPos + 4, U32(3), E3D_PACK_BAD_DIRECTORY},
        {"name without end", dirPos + 12, std::string(32, 'z'), E3D_PACK_BAD_DIRECTORY},
        {"member past the start", dirPos + 12 + 32, U32((uint32_t)L + 10), E3D_PACK_BAD_DIRECTORY},
        {"member over the directory", dirPos + 12 + 36, U32(200), E3D_PACK_BAD_DIRECTORY},
    };
    for (const Damage &d : cases) {
        SCOPED_TRACE(d.what);
        std::string bad = good;
        // Replaces as many bytes as it inserts, so the file keeps its length and the other
        // distances stay valid.
        bad.replace(d.pos, d.bytes.size(), d.bytes);
        test::WriteFile(dir.File("bad.kvr"), bad);
        uint32_t count = 0;
        e3dPackEntry *entries = nullptr;
        EXPECT_EQ(e3dPack_ReadDirectory("bad.kvr", nullptr, &count, nullptr, &entries), d.code);
        // A failed read leaves entries null, so there is nothing to delete.
        EXPECT_EQ(entries, nullptr);
        EXPECT_EQ(e3dPack_ParseDirectory((const uint8_t *)bad.data(), bad.size(), &count, nullptr,
                                         &entries),
                  d.code);
        EXPECT_EQ(e3dPack_Open("bad.kvr"), d.code);
        EXPECT_EQ(e3dPack_CurrentName(), nullptr);
    }
    // Too short to hold a trailer.
    test::WriteFile(dir.File("short.kvr"), "RPK1");
    // Four bytes cannot hold the 12-byte trailer, which counts as a bad directory even though the
    // bytes spell the magic.
    EXPECT_EQ(e3dPack_Open("short.kvr"), E3D_PACK_BAD_DIRECTORY);
    EXPECT_EQ(e3dPack_Open("none.kvr"), E3D_PACK_CANNOT_OPEN);
}

TEST_F(Pack, SelectionResolvesBaseNamesAndFallsBackToFiles) {
    test::WriteFile(dir.File("loose.txt"), "loose!");
    EXPECT_STREQ(e3dPack_ResolvePath("a/b.txt"), "a/b.txt");
    EXPECT_EQ(e3dPack_ResolveSize("loose.txt"), 6u);
    ASSERT_EQ(e3dPack_AddData("data.kvr", "b.txt", "bee", 3), E3D_PACK_OK);
    EXPECT_EQ(e3dPack_Select("nothere.kvr"), E3D_PACK_CANNOT_OPEN);
    // Success is reported as 1 here, while a failure gives a pack error code.
    ASSERT_EQ(e3dPack_Select("data.kvr"), 1);
    EXPECT_STREQ(e3dPack_SelectedName(), "data.kvr");
    // Folders are dropped at either kind of slash and case is ignored. The result is the pack's
    // own name, so a reader opens that file and takes the position and length from ResolveOffset
    // and ResolveSize.
    EXPECT_STREQ(e3dPack_ResolvePath("folder\\B.TXT"), "data.kvr");
    EXPECT_STREQ(e3dPack_ResolvePath("other/b.txt"), "data.kvr");
    EXPECT_EQ(e3dPack_ResolveOffset("b.txt"), 0u);
    EXPECT_EQ(e3dPack_ResolveSize("b.txt"), 3u);
    // A name the pack lacks falls back to the loose file: its path unchanged, offset 0 and its
    // whole size.
    EXPECT_STREQ(e3dPack_ResolvePath("loose.txt"), "loose.txt");
    EXPECT_EQ(e3dPack_ResolveSize("loose.txt"), 6u);
    EXPECT_EQ(e3dPack_ResolveOffset("loose.txt"), 0u);
}

} // namespace
