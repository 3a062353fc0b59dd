/*
 * Exercises the token stream over its three kinds of source: a caller's memory block, a mapped
 * file opened for reading, and a stdio file opened for writing or attached. The sources share one
 * cursor, so the tests mix reads, seeks and peeks, then check the position as well as the bytes.
 * Flags outlive a source, which makes the order of open and close visible in later opens. The last
 * tests follow OpenRead through a selected pack, packed content and the dump directory. The pack
 * selection and dump directory are set outside the stream, so the tests that set them also clear
 * them.
 */
#include "base/text/token_stream.h"

#include "base/files/mapped_file.h"
#include "base/files/pack.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

TEST(TokenStream, ConstructedEmpty) {
    e3dTokenStream s;
    EXPECT_EQ(s.flags, 0x10Eu);
    EXPECT_EQ(s.maxTokenLength, 1024);
    EXPECT_EQ(s.source, &s.ownSource);
    EXPECT_EQ(s.Mode(), E3D_MODE_NONE);
    EXPECT_EQ(s.read, nullptr);
    EXPECT_EQ(s.atEnd, nullptr);
    char c;
    EXPECT_FALSE(s.Read(&c, 1));
    EXPECT_TRUE(s.AtEnd());
    EXPECT_FALSE(s.Printf("x"));
}

TEST(TokenStream, StringWithNegativeLengthKeepsTerminatingZero) {
    e3dTokenStream s;
    // A length of -1 measures the text and counts its terminating zero: two letters plus the zero
    // give size 3, and the zero is read back like any other byte.
    ASSERT_TRUE(s.OpenString("ab", -1));
    EXPECT_EQ(s.Size(), 3);
    EXPECT_EQ(s.Mode(), E3D_MODE_MEMORY);
    // A memory block leaves E3D_STREAM_OPEN clear; that bit is expected only once a file is open.
    EXPECT_EQ(s.flags & (E3D_STREAM_OPEN | E3D_STREAM_TEXT | E3D_STREAM_BINARY),
              (uint32_t)E3D_STREAM_TEXT);
    char buf[3] = {1, 1, 1};
    EXPECT_TRUE(s.Read(buf, 3));
    EXPECT_EQ(std::string(buf, 3), std::string("ab\0", 3));
    EXPECT_TRUE(s.AtEnd());
}

TEST(TokenStream, MemoryReadsAreBoundedAndSeeksClampOnlyAtStart) {
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    e3dTokenStream s;
    s.OpenMemory(bytes, sizeof bytes);
    EXPECT_TRUE((s.flags & E3D_STREAM_BINARY) && !(s.flags & E3D_STREAM_TEXT));
    EXPECT_FALSE(s.IsText());
    uint8_t four[4] = {};
    EXPECT_TRUE(s.Read(four, 4));
    EXPECT_EQ(four[3], 4);
    EXPECT_EQ(s.Tell(), 4);
    uint8_t dst[4] = {9, 9, 9, 9};
    EXPECT_FALSE(s.Read(dst, 4)); // only two left: consumed, dst untouched
    EXPECT_EQ(dst[0], 9);
    EXPECT_TRUE(s.AtEnd());

    // The failed read left the cursor at the end, 6. Going back 100 would give -94, which is
    // clamped to 0.
    s.SeekRelative(-100);
    EXPECT_EQ(s.Tell(), 0);
    // There is no clamp at the far end: the cursor stands at 100 in a 6-byte block. AtEnd and Read
    // must therefore cope with a position beyond the size, and a later absolute seek makes the
    // stream usable again.
    s.SeekRelative(100);
    EXPECT_EQ(s.Tell(), 100);
    EXPECT_TRUE(s.AtEnd());
    EXPECT_FALSE(s.Read(dst, 1));
    s.SeekAbsolute(5);
    EXPECT_TRUE(s.Read(dst, 1));
    EXPECT_EQ(dst[0], 6);
    EXPECT_EQ(s.DataPointer(), bytes + 6);
}

TEST(TokenStream, NullBlockIsAnEmptySource) {
    e3dTokenStream s;
    // The given length of 10 is ignored for a null block. The size becomes 0 and seeks leave the
    // cursor at 0, so no position is ever formed from a null base.
    ASSERT_TRUE(s.OpenString(nullptr, 10));
    EXPECT_EQ(s.Size(), 0);
    EXPECT_TRUE(s.AtEnd());
    s.SeekRelative(5);
    s.SeekAbsolute(5);
    EXPECT_EQ(s.Tell(), 0);
    char c;
    EXPECT_FALSE(s.Read(&c, 1));
}

TEST(TokenStream, GetDataOfMemoryIsTheCursor) {
    const char text[] = "hello";
    e3dTokenStream s;
    s.OpenString(text, 5);
    s.SeekAbsolute(1);
    // With the cursor at 1, four of the five bytes are left, so 4 succeeds and 5 fails. The result
    // points into the caller's text itself, and tempBuffer stays null because nothing is copied.
    EXPECT_EQ(s.GetData(4), (const uint8_t *)text + 1);
    EXPECT_EQ(s.GetData(5), nullptr); // more than is left
    EXPECT_EQ(s.Tell(), 1);
    EXPECT_EQ(s.tempBuffer, nullptr);
}

TEST(TokenStream, CloseOfMemoryKeepsBinaryForNextOpen) {
    test::TempDir dir;
    test::WriteFile(dir.File("t.txt"), "12");
    e3dTokenStream s;
    // Opening a block marks the stream binary, and closing a block changes neither mode nor flags.
    // The text file opened next therefore still reports binary.
    s.OpenMemory("xx", 2);
    s.Close();
    EXPECT_EQ(s.Mode(), E3D_MODE_MEMORY);
    ASSERT_TRUE(s.OpenRead("t.txt"));
    EXPECT_EQ(s.Mode(), E3D_MODE_MAPPED);
    EXPECT_TRUE(s.flags & E3D_STREAM_OPEN);
    EXPECT_TRUE(s.flags & E3D_STREAM_BINARY);
    EXPECT_FALSE(s.IsText());
    s.Close();
    // Closing an open file makes the stream text again.
    EXPECT_EQ(s.flags & 0x3E1u, (uint32_t)E3D_STREAM_TEXT);
    EXPECT_EQ(s.ownSource.base, nullptr);
}

TEST(TokenStream, WriteThenReadBackAFile) {
    test::TempDir dir;
    e3dTokenStream w;
    // Bare names resolve inside the TempDir, so it must be constructed before a stream opens
    // anything.
    ASSERT_TRUE(w.OpenWrite("out.txt"));
    EXPECT_EQ(w.Mode(), E3D_MODE_FILE);
    EXPECT_EQ(w.DataPointer(), nullptr);
    // Printf writes the 8 characters of "value 42" without a terminating zero. The zero in the
    // file comes from raw, giving 8 + 2 = 10 bytes.
    EXPECT_TRUE(w.Printf("%s %d", "value", 42));
    uint8_t raw[2] = {0, 0xFF};
    EXPECT_TRUE(w.Write(raw, 2));
    w.Close();
    EXPECT_EQ(test::ReadFile(dir.File("out.txt")), std::string("value 42\0\xFF", 10));

    e3dTokenStream r;
    ASSERT_TRUE(r.OpenRead("out.txt"));
    EXPECT_EQ(r.Size(), 10);
    char buf[5] = {};
    EXPECT_TRUE(r.Read(buf, 5));
    EXPECT_EQ(std::string(buf, 5), "value");
    EXPECT_FALSE(r.Write("x", 1)); // a mapped view is read-only
    // A failed open keeps the current source and cursor, so the stream can go on reading out.txt.
    EXPECT_FALSE(r.OpenRead("missing.txt"));
    EXPECT_EQ(r.Tell(), 5); // unchanged by the failed open
}

TEST(TokenStream, AttachedFileMeasuresSizeAndGetsData) {
    test::TempDir dir;
    test::WriteFile(dir.File("a.bin"), "0123456789");
    FILE *f = fopen(dir.File("a.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The file is moved before attaching to show that the stream takes over the present position,
    // 3, while a size of -1 makes it measure the whole file, 10, not just the 7 bytes left.
    fseek(f, 3, SEEK_SET);
    e3dTokenStream s;
    EXPECT_FALSE(s.AttachFile(nullptr, 1));
    ASSERT_TRUE(s.AttachFile(f, -1));
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(s.Tell(), 3);
    // For a file, GetData has to fetch the bytes, yet it leaves the cursor at 3; the single-byte
    // Read below still gets '3'.
    uint8_t *p = s.GetData(4);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string((char *)p, 4), "3456");
    EXPECT_EQ(s.Tell(), 3);
    EXPECT_EQ(s.GetData(100), nullptr);
    char c;
    EXPECT_TRUE(s.Read(&c, 1));
    EXPECT_EQ(c, '3');
    // Position 9 of 10 leaves one byte, so the end is reported only after that byte has been read.
    s.SeekAbsolute(9);
    EXPECT_FALSE(s.AtEnd());
    EXPECT_TRUE(s.Read(&c, 1));
    EXPECT_TRUE(s.AtEnd());
    EXPECT_FALSE(s.Read(&c, 1));
}

TEST(TokenStream, PackedRoundTripThroughStreams) {
    test::TempDir dir;
    std::string text;
    for (int i = 0; i < 300; i++)
        text += "Mesh box" + std::to_string(i % 7) + " { 1.0 2.0 3.0 }\n";
    int32_t packed = 0;
    {
        // The writer lives in an inner scope so that its destructor finishes p.bin before the file
        // is read back.
        e3dTokenStream w;
        ASSERT_TRUE(w.OpenWrite("p.bin"));
        packed = w.WritePacked(text.data(), (int32_t)text.size());
        EXPECT_GT(packed, 0);
        EXPECT_LT(packed, (int32_t)text.size());
    }
    std::string bytes = test::ReadFile(dir.File("p.bin"));
    // Bytes after the packed block prove that ReadPacked consumes exactly the packed length: the
    // cursor stops at packed and the next read yields "tail".
    bytes += "tail";
    e3dTokenStream r;
    r.OpenMemory(bytes.data(), (int32_t)bytes.size());
    std::string out(text.size(), '\0');
    ASSERT_TRUE(r.ReadPacked(&out[0], (int32_t)text.size(), packed));
    EXPECT_EQ(out, text);
    EXPECT_EQ(r.Tell(), packed);
    char tail[4];
    EXPECT_TRUE(r.Read(tail, 4));
    EXPECT_EQ(std::string(tail, 4), "tail");
}

TEST(TokenStream, OpenReadGoesThroughPackAndExpandsPackedFiles) {
    test::TempDir dir;
    std::string text = "Scene { camera main }\n";
    ASSERT_GT(osi_WritePackedFile(text.data(), (int32_t)text.size(), "scene.rfx"), 0);
    ASSERT_EQ(e3dPack_AddFile("data.kvr", "scene.rfx"), E3D_PACK_OK);
    ASSERT_EQ(e3dPack_AddData("data.kvr", "plain.txt", "plain", 5), E3D_PACK_OK);
    // With the loose file gone, only the selected pack can supply scene.rfx.
    remove("scene.rfx");
    ASSERT_EQ(e3dPack_Select("data.kvr"), 1);

    e3dTokenStream s;
    // The entry is found although the request adds a folder and uses other letter case. Size and
    // DataPointer describe the expanded text, not the packed bytes.
    ASSERT_TRUE(s.OpenRead("gameplay\\SCENE.RFX"));
    ASSERT_EQ(s.Size(), (int32_t)text.size());
    EXPECT_EQ(std::string((char *)s.DataPointer(), s.Size()), text);
    ASSERT_TRUE(s.OpenRead("Plain.txt"));
    EXPECT_EQ(std::string((char *)s.DataPointer(), s.Size()), "plain");
    s.Close();
    // Clearing the selection keeps later tests in the same process from reading through this pack.
    e3dPack_ClearSelection();
}

TEST(TokenStream, DumpDirectoryCopiesOpenedFilesInside) {
    test::TempDir dir;
    test::WriteFile(dir.File("a.txt"), "A");
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0777), 0);
    test::WriteFile(dir.File("sub/b.txt"), "B");
    e3dSetDumpDirectory("dump");
    EXPECT_EQ(std::string(e3dGetDumpDirectory()), dir.Path() + "/dump");
    e3dTokenStream s;
    // The copy is made during OpenRead, so it can be checked while the stream is still open.
    EXPECT_TRUE(s.OpenRead("a.txt"));
    EXPECT_EQ(test::ReadFile(dir.File("dump/a.txt")), "A");
    // A name with a folder lands under the same relative name only when that folder exists.
    EXPECT_TRUE(s.OpenRead("sub\\b.txt"));
    EXPECT_FALSE(test::FileExists(dir.File("dump/sub/b.txt")));
    ASSERT_EQ(mkdir(dir.File("dump/sub").c_str(), 0777), 0);
    EXPECT_TRUE(s.OpenRead("sub/b.txt"));
    EXPECT_EQ(test::ReadFile(dir.File("dump/sub/b.txt")), "B");
    // Names that could leave the directory keep only their base name.
    EXPECT_TRUE(s.OpenRead("sub/../a.txt"));
    EXPECT_TRUE(test::FileExists(dir.File("dump/a.txt")));
    EXPECT_FALSE(test::FileExists(dir.File("a.txt.bak")));
    // An absolute path is reduced to its base name, so the copy lands in dump/b.txt. The new
    // content B2 tells it apart from the earlier dump/sub/b.txt.
    std::string abs = dir.File("sub/b.txt");
    test::WriteFile(dir.File("sub/b.txt"), "B2");
    EXPECT_TRUE(s.OpenRead(abs.c_str()));
    EXPECT_EQ(test::ReadFile(dir.File("dump/b.txt")), "B2");
    s.Close();
    // Null switches dumping off, and the getter then returns an empty string rather than null.
    e3dSetDumpDirectory(nullptr);
    EXPECT_STREQ(e3dGetDumpDirectory(), "");
}

} // namespace
