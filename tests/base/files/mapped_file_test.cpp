/*
 * Checks reading files through one interface, whether they are loose, packed or members of a pack,
 * and also the expansion of packed blocks and the stamps that tell one state of a file from
 * another. Packed builds the inputs: a 4-byte magic, the unpacked size, the packed size and the
 * coder's bytes, so offsets 4, 8 and 12 in the tests refer to that layout. Contents turns an open,
 * a copy and a close into a string that can be compared. Relative names resolve in the temporary
 * directory of each test, and a selected pack stays in force until TearDown clears it.
 */
#include "base/files/mapped_file.h"

#include "base/files/lzhuf.h"
#include "base/files/pack.h"
#include "platform/os/os.h"
#include "test_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// Writes the low byte first whatever the host's byte order: 1000 becomes E8 03 00 00.
std::string U32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++)
        s[i] = (char)(v >> (8 * i));
    return s;
}

std::string Packed(const std::string &text) {
    int32_t size = 0;
    uint8_t *p = e3dLzhuf_Encode(text.data(), (int32_t)text.size(), &size);
    std::string out = "RFX1" + U32((uint32_t)text.size()) + U32((uint32_t)size) +
                      std::string((char *)p, size);
    // The encoder's block belongs to the caller, and its bytes are already copied into out.
    free(p);
    return out;
}

// "<null>" stands for a file that did not open, which keeps it apart from one that opened with no
// bytes and gives "".
std::string Contents(const char *name) {
    e3dMappedFile *f = e3dMappedFile_Open(name);
    if (!f)
        return "<null>";
    // The copy is made before the close, since data belongs to the open file.
    std::string s((const char *)f->data, f->size);
    e3dMappedFile_Close(f);
    return s;
}

class MappedFile : public testing::Test {
protected:
    // This runs even when an ASSERT ends the test early, and before dir is destroyed, so no pack
    // stays selected for the next test.
    void TearDown() override { e3dPack_ClearSelection(); }
    test::TempDir dir;
};

TEST_F(MappedFile, LooseAndPackedFiles) {
    test::WriteFile(dir.File("Plain.TXT"), "plain text");
    EXPECT_EQ(Contents("plain.txt"), "plain text");
    e3dMappedFile *f = e3dMappedFile_Open("Plain.TXT");
    ASSERT_NE(f, nullptr);
    // A loose file is read straight from its view. A packed one has no view, as its data is a
    // separate expanded block.
    EXPECT_EQ(f->view, f->data);
    e3dMappedFile_Close(f);

    std::string text(5000, 'q');
    test::WriteFile(dir.File("any.name"), Packed(text)); // the magic decides, not the name
    EXPECT_EQ(Contents("any.name"), text);
    f = e3dMappedFile_Open("any.name");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->view, nullptr);
    e3dMappedFile_Close(f);

    int32_t packedSize = osi_WritePackedFile(text.data(), (int32_t)text.size(), "w.rfx");
    // The result counts the packed bytes alone, without the 12 bytes of header; 0 reports a
    // failure, as the calls below show.
    EXPECT_EQ(packedSize, (int32_t)test::ReadFile(dir.File("w.rfx")).size() - 12);
    EXPECT_EQ(Contents("w.rfx"), text);
    EXPECT_EQ(osi_WritePackedFile(nullptr, 5, "x.rfx"), 0);
    EXPECT_EQ(osi_WritePackedFile("x", 0, "x.rfx"), 0);
    EXPECT_EQ(osi_WritePackedFile("x", 1, "nodir/x.rfx"), 0);
}

TEST_F(MappedFile, EmptyAndMissingFilesDoNotOpen) {
    test::WriteFile(dir.File("empty"), "");
    // A loose file of 0 bytes does not open, unlike a packed file whose unpacked size is 0 or an
    // empty pack member, which both open with no data.
    EXPECT_EQ(e3dMappedFile_Open("empty"), nullptr);
    EXPECT_EQ(e3dMappedFile_Open("missing"), nullptr);
    EXPECT_EQ(e3dMappedFile_Open(nullptr), nullptr);
}

TEST_F(MappedFile, BadPackedHeaders) {
    // A header needs all 12 bytes, and the size limit is tested against the bytes really present:
    // the last case claims 1000 packed bytes but holds 3, too few for 100000. An unpacked size of
    // 0 is valid and opens as an empty file.
    struct {
        const char *what;
        std::string bytes;
        std::string want;
    } cases[] = {
        {"unpacked size 0", "RFX1" + U32(0) + U32(0), ""},
        {"header cut short", "RFX1" + U32(5), "<null>"},
        {"magic alone", "RFX1", "<null>"},
        {"unpacked size beyond 2 GB", "RFX1" + U32(0xFFFFFFFF) + U32(1) + "x", "<null>"},
        {"more than the packed bytes can hold", "RFX1" + U32(100000) + U32(1000) + "xyz", "<null>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test::WriteFile(dir.File("bad"), c.bytes);
        EXPECT_EQ(Contents("bad"), c.want);
    }
    // A packed size beyond the bytes present decodes from what is there.
    std::string good = Packed("abcabcabcabc");
    // Offset 8 is the packed size, raised here far beyond the bytes that follow it.
    good.replace(8, 4, U32(1000));
    test::WriteFile(dir.File("long"), good);
    EXPECT_EQ(Contents("long"), "abcabcabcabc");
}

// Packed data read as whole: every byte of it, no more, gives the unpacked size; a cut, a size
// that is off, a byte more and these flipped bits are refused (some flips elsewhere still
// decode to the same length, which only a check of the content finds).
TEST_F(MappedFile, WholePackedDataOnly) {
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "Ntt: " + std::to_string(i) + " 0 0 16 2 " + std::to_string(i * 7 % 13) + ".5\n";
    const std::string good = Packed(text);
    const size_t n = good.size();
    auto Flip = [&](size_t at, int bit) { return test::FlipBit(good, at, bit); };
    auto Sized = [&](size_t field, uint32_t v) { return test::WithU32(good, field, v); };
    // The true values of both header fields, from which the size cases below are off by one in
    // each direction.
    const uint32_t length = uint32_t(text.size()), packed = uint32_t(n - 12);
    struct Case {
        const char *what;
        std::string bytes;
    } const cases[] = {
        {"cut by one byte", good.substr(0, n - 1)},
        {"cut in half", good.substr(0, n / 2)},
        {"a byte more", good + '\0'},
        {"bit 7 of the first packed byte", Flip(12, 7)},
        {"bit 5 half way", Flip(n / 2, 5)},
        {"the last byte's last bit", Flip(n - 1, 0)},
        {"unpacked size one more", Sized(4, length + 1)},
        {"unpacked size one less", Sized(4, length - 1)},
        {"packed size one more", Sized(8, packed + 1)},
        {"packed size one less", Sized(8, packed - 1)},
        {"no unpacked byte from packed bytes", Sized(4, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starting at -1 shows that a refusal itself sets the size to 0.
        int32_t size = -1;
        uint8_t *block = e3dPackedFile_ExpandWhole((const uint8_t *)c.bytes.data(),
                                                   (int64_t)c.bytes.size(), &size, "test");
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(size, 0);
        free(block);
    }
    // The last of these is a header alone, 12 bytes with both sizes 0. It counts as whole, so it
    // must give a block that is not null, with size 0.
    for (const std::string &whole : {good, Packed("x"), "RFX1" + U32(0) + U32(0)}) {
        int32_t size = -1;
        uint8_t *block = e3dPackedFile_ExpandWhole((const uint8_t *)whole.data(),
                                                   (int64_t)whole.size(), &size, "test");
        ASSERT_NE(block, nullptr);
        // The wanted text follows from the input: the good file gives text, another one longer
        // than its header gives "x", and the bare header gives nothing.
        EXPECT_EQ(std::string((const char *)block, (size_t)size), whole == good       ? text
                                                                  : whole.size() > 12 ? "x"
                                                                                      : "");
        free(block);
    }
    // The bytes as stored: a packed file not expanded.
    test::WriteFile(dir.File("stored.sav"), good);
    // OpenStored hands out the file's own bytes, header included, where Open expands the same
    // file.
    e3dMappedFile *f = e3dMappedFile_OpenStored("stored.sav");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::string((const char *)f->data, (size_t)f->size), good);
    e3dMappedFile_Close(f);
    EXPECT_EQ(Contents("stored.sav"), text);
}

// The start of a packed text alone: only the bytes asked for are decoded, and a file cut after
// the packed bytes of its start gives the same start. The header's refusals are the lenient
// expansion's.
TEST_F(MappedFile, TheStartOfAPackedTextAlone) {
    std::string text;
    for (int i = 0; i < 600; ++i)
        text += "Var: v" + std::to_string(i) + " " + std::to_string(i * 31 % 977) + ".000000 \n";
    const std::string good = Packed(text);
    const int32_t n = int32_t(text.size());
    // count may be 0 or more than the text holds; the result is then an empty block or the whole
    // text. The cut case keeps a third of the file, enough for its first 256 bytes.
    struct Case {
        const char *what;
        std::string bytes;
        int32_t count;
    } const cases[] = {
        {"none", good, 0},
        {"one byte", good, 1},
        {"the first 256", good, 256},
        {"past a ring's length", good, 5000},
        {"all of it", good, n},
        {"more than there is", good, n + 100},
        {"packed bytes cut after the start", good.substr(0, good.size() / 3), 256},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The counter runs on across calls, so only the difference belongs to this expansion. It
        // must equal the bytes returned, which shows that decoding stopped there.
        const int64_t before = e3dLzhuf_DecodedBytes();
        int32_t expanded = -1, whole = -1;
        uint8_t *block = e3dPackedFile_ExpandStart((const uint8_t *)c.bytes.data(),
                                                   (int64_t)c.bytes.size(), c.count, &expanded,
                                                   &whole, "test");
        ASSERT_NE(block, nullptr);
        const int32_t want = std::min(c.count, n);
        EXPECT_EQ(expanded, want);
        // The full length comes from the header, so it is n even when fewer bytes are asked for or
        // the packed data is cut.
        EXPECT_EQ(whole, n);
        EXPECT_EQ(e3dLzhuf_DecodedBytes() - before, want);
        EXPECT_EQ(std::string((const char *)block, (size_t)expanded), text.substr(0, (size_t)want));
        free(block);
    }
    for (const std::string &bad :
         {std::string("RFX1") + U32(5), "RFX1" + U32(0xFFFFFFFF) + U32(1) + "x",
          "RFX1" + U32(100000) + U32(1000) + "xyz"}) {
        int32_t expanded = -1, whole = -1;
        EXPECT_EQ(e3dPackedFile_ExpandStart((const uint8_t *)bad.data(), (int64_t)bad.size(), 10,
                                            &expanded, &whole, "test"),
                  nullptr);
        // A refusal sets both lengths to 0, replacing the -1 they start with.
        EXPECT_EQ(expanded, 0);
        EXPECT_EQ(whole, 0);
    }
}

// A file's stamp changes with every change of the file, also one that keeps its size and its
// modification time, and a file renamed over it; a pack member's names the member.
TEST_F(MappedFile, StampsTellEveryChangeOfTheFile) {
    test::WriteFile(dir.File("Slot.sav"), "first text");
    e3dFileStamp first, again;
    ASSERT_TRUE(e3dMappedFile_Stamp("Slot.sav", &first));
    // A name in another case leads to the same file, so the stamps must be equal.
    ASSERT_TRUE(e3dMappedFile_Stamp("slot.SAV", &again)); // the file the open finds
    EXPECT_TRUE(first == again);
    // The texts written later are 10 bytes long too, so the size alone cannot tell the versions
    // apart.
    EXPECT_EQ(first.file.size, 10u);

    struct timespec times[2] = {};
    // KeepTimes replaces these values before they are used. If its stat fails, the ASSERT leaves
    // only the lambda, and the times stay at the current time.
    times[0].tv_nsec = times[1].tv_nsec = UTIME_NOW;
    auto KeepTimes = [&](const char *name) {
        struct stat st;
        ASSERT_EQ(stat(name, &st), 0);
        times[0] = st.st_atim;
        times[1] = st.st_mtim;
    };
    struct Change {
        const char *what;
        std::function<void()> make;
    } const changes[] = {
        {"rewritten in place, size and modification time kept",
         [&] {
             // The times are read before the write and set again after it. The status change time
             // still moves, because utimensat cannot set that one.
             KeepTimes("Slot.sav");
             test::WriteFile(dir.File("Slot.sav"), "other text");
             ASSERT_EQ(utimensat(AT_FDCWD, "Slot.sav", times, 0), 0);
         }},
        {"replaced by a file renamed over it",
         [&] { ASSERT_TRUE(os::ReplaceFileContents("Slot.sav", "third text", 10)); }},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.what);
        e3dFileStamp before, after;
        // The stamp is taken anew for each change, so every step is compared with the state just
        // before it.
        ASSERT_TRUE(e3dMappedFile_Stamp("Slot.sav", &before));
        c.make();
        ASSERT_TRUE(e3dMappedFile_Stamp("Slot.sav", &after));
        EXPECT_FALSE(before == after);
    }
    std::remove("Slot.sav");
    EXPECT_FALSE(e3dMappedFile_Stamp("Slot.sav", &first));

    ASSERT_EQ(e3dPack_AddData("data.kvr", "a.sav", "aaaa", 4), E3D_PACK_OK);
    ASSERT_EQ(e3dPack_AddData("data.kvr", "b.sav", "bbbb", 4), E3D_PACK_OK);
    ASSERT_EQ(e3dPack_Select("data.kvr"), 1);
    e3dFileStamp a, b;
    // The directory in the name does not matter for a member: "Save/a.sav" finds a.sav.
    ASSERT_TRUE(e3dMappedFile_Stamp("Save/a.sav", &a));
    ASSERT_TRUE(e3dMappedFile_Stamp("b.sav", &b));
    // Both members lie in the same pack and have 4 bytes, so only the offset tells their stamps
    // apart.
    EXPECT_TRUE(a.file == b.file);
    EXPECT_EQ(a.size, 4u);
    EXPECT_NE(a.offset, b.offset);
    EXPECT_FALSE(a == b);
}

TEST_F(MappedFile, PackMembersPlainAndPacked) {
    std::string text = "Body car { wheels 4 }";
    ASSERT_EQ(e3dPack_AddData("data.kvr", "plain.scn", "member", 6), E3D_PACK_OK);
    std::string packed = Packed(text);
    // This member is itself packed data, so opening it must find the member and then expand it.
    ASSERT_EQ(e3dPack_AddData("data.kvr", "car.scn", packed.data(), (uint32_t)packed.size()),
              E3D_PACK_OK);
    ASSERT_EQ(e3dPack_AddData("data.kvr", "zero.scn", "", 0), E3D_PACK_OK);
    test::WriteFile(dir.File("loose.scn"), "loose");
    ASSERT_EQ(e3dPack_Select("DATA.KVR"), 1);
    // Members are found by base name without regard to case, whatever directory or drive stands
    // before it, while a name that the pack lacks still opens the loose file.
    EXPECT_EQ(Contents("gameplay/Plain.scn"), "member");
    EXPECT_EQ(Contents("C:\\game\\CAR.SCN"), text);
    EXPECT_EQ(Contents("loose.scn"), "loose");
    EXPECT_EQ(Contents("zero.scn"), "");
    e3dMappedFile *f = e3dMappedFile_Open("plain.scn");
    ASSERT_NE(f, nullptr);
    // A plain member is not copied: its data begins at the view itself.
    EXPECT_EQ(f->data, f->view + 0);
    e3dMappedFile_Close(f);

    // The pack cut short after its directory was read: members no longer inside are refused.
    std::string whole = test::ReadFile(dir.File("data.kvr"));
    // The selection keeps the directory it has read, so car.scn is still found by name, but its
    // bytes now lie beyond the 8 that are left.
    ASSERT_TRUE(os::TruncateFile(dir.File("data.kvr").c_str(), 8));
    EXPECT_EQ(Contents("car.scn"), "<null>");
    // The 6 bytes of this member lie within the first 8 of the pack, so it still reads in full.
    EXPECT_EQ(Contents("plain.scn"), "member");
}

} // namespace
