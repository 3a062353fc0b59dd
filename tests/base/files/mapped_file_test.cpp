#include "base/files/mapped_file.h"

#include "base/files/lzhuf.h"
#include "base/files/pack.h"
#include "platform/os/os.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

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
    free(p);
    return out;
}

std::string Contents(const char *name) {
    e3dMappedFile *f = e3dMappedFile_Open(name);
    if (!f)
        return "<null>";
    std::string s((const char *)f->data, f->size);
    e3dMappedFile_Close(f);
    return s;
}

class MappedFile : public testing::Test {
protected:
    void TearDown() override { e3dPack_ClearSelection(); }
    test::TempDir dir;
};

TEST_F(MappedFile, LooseAndPackedFiles) {
    test::WriteFile(dir.File("Plain.TXT"), "plain text");
    EXPECT_EQ(Contents("plain.txt"), "plain text");
    e3dMappedFile *f = e3dMappedFile_Open("Plain.TXT");
    ASSERT_NE(f, nullptr);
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
    EXPECT_EQ(packedSize, (int32_t)test::ReadFile(dir.File("w.rfx")).size() - 12);
    EXPECT_EQ(Contents("w.rfx"), text);
    EXPECT_EQ(osi_WritePackedFile(nullptr, 5, "x.rfx"), 0);
    EXPECT_EQ(osi_WritePackedFile("x", 0, "x.rfx"), 0);
    EXPECT_EQ(osi_WritePackedFile("x", 1, "nodir/x.rfx"), 0);
}

TEST_F(MappedFile, EmptyAndMissingFilesDoNotOpen) {
    test::WriteFile(dir.File("empty"), "");
    EXPECT_EQ(e3dMappedFile_Open("empty"), nullptr);
    EXPECT_EQ(e3dMappedFile_Open("missing"), nullptr);
    EXPECT_EQ(e3dMappedFile_Open(nullptr), nullptr);
}

TEST_F(MappedFile, BadPackedHeaders) {
    struct {
        const char *what;
        std::string bytes;
        std::string want;
    } cases[] = {
        {"unpacked size 0", "RFX1" + U32(0) + U32(0), ""},
        {"header cut short", "RFX1" + U32(5), "<null>"},
        {"magic alone", "RFX1", "<null>"},
        {"unpacked size beyond 2 GB", "RFX1" + U32(0xFFFFFFFF) + U32(1) + "x", "<null>"},
        {"more than the packed bytes can hold", "RFX1" + U32(100000) + U32(1000) + "xyz",
         "<null>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test::WriteFile(dir.File("bad"), c.bytes);
        EXPECT_EQ(Contents("bad"), c.want);
    }
    // A packed size beyond the bytes present decodes from what is there.
    std::string good = Packed("abcabcabcabc");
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
        int32_t size = -1;
        uint8_t *block = e3dPackedFile_ExpandWhole((const uint8_t *)c.bytes.data(),
                                                   (int64_t)c.bytes.size(), &size, "test");
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(size, 0);
        free(block);
    }
    for (const std::string &whole : {good, Packed("x"), "RFX1" + U32(0) + U32(0)}) {
        int32_t size = -1;
        uint8_t *block = e3dPackedFile_ExpandWhole((const uint8_t *)whole.data(),
                                                   (int64_t)whole.size(), &size, "test");
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::string((const char *)block, (size_t)size), whole == good       ? text
                                                                  : whole.size() > 12 ? "x"
                                                                                      : "");
        free(block);
    }
    // The bytes as stored: a packed file not expanded.
    test::WriteFile(dir.File("stored.sav"), good);
    e3dMappedFile *f = e3dMappedFile_OpenStored("stored.sav");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::string((const char *)f->data, (size_t)f->size), good);
    e3dMappedFile_Close(f);
    EXPECT_EQ(Contents("stored.sav"), text);
}

TEST_F(MappedFile, PackMembersPlainAndPacked) {
    std::string text = "Body car { wheels 4 }";
    ASSERT_EQ(e3dPack_AddData("data.kvr", "plain.scn", "member", 6), E3D_PACK_OK);
    std::string packed = Packed(text);
    ASSERT_EQ(e3dPack_AddData("data.kvr", "car.scn", packed.data(), (uint32_t)packed.size()),
              E3D_PACK_OK);
    ASSERT_EQ(e3dPack_AddData("data.kvr", "zero.scn", "", 0), E3D_PACK_OK);
    test::WriteFile(dir.File("loose.scn"), "loose");
    ASSERT_EQ(e3dPack_Select("DATA.KVR"), 1);
    EXPECT_EQ(Contents("gameplay/Plain.scn"), "member");
    EXPECT_EQ(Contents("C:\\game\\CAR.SCN"), text);
    EXPECT_EQ(Contents("loose.scn"), "loose");
    EXPECT_EQ(Contents("zero.scn"), "");
    e3dMappedFile *f = e3dMappedFile_Open("plain.scn");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->data, f->view + 0);
    e3dMappedFile_Close(f);

    // The pack cut short after its directory was read: members no longer inside are refused.
    std::string whole = test::ReadFile(dir.File("data.kvr"));
    ASSERT_TRUE(os::TruncateFile(dir.File("data.kvr").c_str(), 8));
    EXPECT_EQ(Contents("car.scn"), "<null>");
    EXPECT_EQ(Contents("plain.scn"), "member");
}

} // namespace
