/*
 * Tests the e3dTextReader functions, which read from one current source: a string set with
 * SetString, or the file opened last. Options, token limit and macros belong to the process, so
 * the fixture puts them back around each test and catches message boxes through a hook. Many tests
 * read through Tokens, which collects tokens until a negative code comes and makes that code the
 * last entry. A successful token read returns the length plus one for the terminating zero.
 */
#include "base/text/text_reader.h"

#include "base/core/osi_log.h"
#include "platform/os/os.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> boxes;
void RecordBox(const char *, const char *text, uint32_t) { boxes.push_back(text); }

class TextReader : public testing::Test {
protected:
    void SetUp() override {
        boxes.clear();
        os::SetMessageBoxHook(RecordBox);
        e3dTextReader_ResetMacros();
        e3dTextReader_SetMaxToken(E3D_TR_MAX_TOKEN, E3D_TR_DEFAULT_MAX_TOKEN);
        e3dTextReader_SetOption(E3D_TR_RESET, 0);
        e3dTextReader_SetOption(E3D_TR_MACROS_ON, 0);
    }
    void TearDown() override {
        e3dTextReader_ResetMacros();
        // The limit is the process's: the next program's tests read with the default.
        e3dTextReader_SetMaxToken(E3D_TR_MAX_TOKEN, E3D_TR_DEFAULT_MAX_TOKEN);
        e3dTextReader_SetOption(E3D_TR_RESET, 0);
        os::SetMessageBoxHook(nullptr);
    }
    // The tokens of text in string mode, then the first negative code as <code>.
    std::vector<std::string> Tokens(const std::string &text, size_t limit = 300) {
        // The member copy keeps the bytes valid for reads made after this call returns, even if
        // the argument was a temporary.
        text_ = text;
        e3dTextReader_SetString(text_.data(), static_cast<int32_t>(text_.size()));
        std::vector<std::string> out;
        std::vector<char> buf(1100);
        for (size_t i = 0; i < limit; ++i) {
            int32_t r = e3dTextReader_ReadToken(0, buf.data());
            if (r < 0) {
                out.push_back("<" + std::to_string(r) + ">");
                break;
            }
            out.push_back(buf.data());
        }
        return out;
    }
    using V = std::vector<std::string>;
    std::string text_;
};

TEST_F(TextReader, TokensAndSeparators) {
    EXPECT_EQ(Tokens("give sword|shield"), V({"give", "sword", "shield", "<-9>"}));
    EXPECT_EQ(Tokens("a,b(c) \"d|e\" f/* x */g // c\nh"),
              V({"a", "b", "c", "d|e", "fg", "h", "<-9>"}));
    EXPECT_EQ(Tokens("\"a\\qb\""), V({"a/b", "<-9>"}));
    e3dTextReader_SetOption(E3D_TR_ESCAPES_OFF, 0);
    EXPECT_EQ(Tokens("\"a\\qb\""), V({"a\\qb", "<-9>"}));
}

TEST_F(TextReader, TokenLimitIs256) {
    EXPECT_EQ(Tokens(std::string(256, 'x')), V({std::string(256, 'x'), "<-9>"}));
    EXPECT_EQ(Tokens(std::string(257, 'x'))[0], "<-7>");
    e3dTextReader_SetMaxToken(E3D_TR_MAX_TOKEN, 3);
    EXPECT_EQ(Tokens("abc abcd")[1], "<-7>");
    e3dTextReader_SetMaxToken(E3D_TR_NUMBERS_OFF, 100); // other options are ignored
    EXPECT_EQ(Tokens("abcd")[0], "<-7>");
}

TEST_F(TextReader, LineMode) {
    text_ = "a b\r\nc";
    e3dTextReader_SetString(text_.data(), static_cast<int32_t>(text_.size()));
    char buf[300];
    EXPECT_EQ(e3dTextReader_ReadRawToken(1, buf), 2);
    EXPECT_EQ(e3dTextReader_ReadRawToken(1, buf), 2);
    // b ended at the carriage return, so this read meets the line feed and gives -6. From then on
    // line mode gives -1 until a word-mode read moves to the next line.
    EXPECT_EQ(e3dTextReader_ReadRawToken(1, buf), -6);
    EXPECT_EQ(e3dTextReader_ReadRawToken(1, buf), -1);
    EXPECT_EQ(e3dTextReader_ReadRawToken(0, buf), 2);
    EXPECT_STREQ(buf, "c");
}

TEST_F(TextReader, Numbers) {
    text_ = "0x1F 1x10 -5 12 2.5 abc 50% " + std::string(256, '7');
    e3dTextReader_SetString(text_.data(), static_cast<int32_t>(text_.size()));
    int32_t i = 0;
    EXPECT_TRUE(e3dTextReader_ReadInt(&i));
    EXPECT_EQ(i, 31);
    EXPECT_TRUE(e3dTextReader_ReadInt(&i));
    EXPECT_EQ(i, 1); // "%x" of the whole token stops at the x
    EXPECT_TRUE(e3dTextReader_ReadInt(&i));
    EXPECT_EQ(i, -5);
    uint32_t u = 0;
    EXPECT_TRUE(e3dTextReader_ReadUIntClamped(&u, 0, 10));
    EXPECT_EQ(u, 10u);
    float f = 0;
    EXPECT_TRUE(e3dTextReader_ReadFloat(&f));
    EXPECT_EQ(f, 2.5f);
    EXPECT_TRUE(e3dTextReader_ReadFloat(&f));
    EXPECT_EQ(f, 2.5f); // no number: unchanged
    EXPECT_TRUE(e3dTextReader_ReadFloat(&f));
    EXPECT_EQ(f, 50.0f);                     // no suffixes here
    // The token itself is within the limit of 256, but the number reader refuses this length and
    // leaves i at -5.
    EXPECT_FALSE(e3dTextReader_ReadInt(&i)); // 256 characters
    EXPECT_EQ(i, -5);
    EXPECT_FALSE(e3dTextReader_ReadInt(&i)); // the end

    // With numbers off the reads report success and leave the output alone, even here at the end
    // of the source.
    e3dTextReader_SetOption(E3D_TR_NUMBERS_OFF, 0);
    i = 3;
    EXPECT_TRUE(e3dTextReader_ReadInt(&i));
    EXPECT_EQ(i, 3);
    int32_t arr[2] = {1, 2};
    EXPECT_TRUE(e3dTextReader_ReadIntArray(arr, 2));
    e3dTextReader_SetOption(E3D_TR_NUMBERS_ON, 0);
    text_ = "4";
    e3dTextReader_SetString(text_.data(), 1);
    // The second number is missing: the result is false, but the 4 read before that is already
    // stored.
    EXPECT_FALSE(e3dTextReader_ReadIntArray(arr, 2));
    EXPECT_EQ(arr[0], 4);
}

TEST_F(TextReader, NameTestsLowerTheName) {
    // A writable array is needed, because matching lowers the name in place. The result 0 means a
    // match and 1 means none.
    char name[] = "Big_DOOR1";
    EXPECT_EQ(e3dTextReader_WildcardMatch("*door*", name), 0);
    EXPECT_STREQ(name, "big_door1");
    char other[] = "WINDOW";
    EXPECT_EQ(e3dTextReader_ListMatches("*door* win*", other), 0);
    EXPECT_STREQ(other, "window");
    EXPECT_EQ(e3dTextReader_ListMatches2("*door*|x", other), 1);
    // Both end on the current stream, with string mode gone.
    EXPECT_TRUE(e3dTextReader_AtEnd());
    char buf[300];
    EXPECT_EQ(e3dTextReader_ReadToken(0, buf), -9);
}

TEST_F(TextReader, FirstTokenRestoresTheOperations) {
    text_ = "keep going";
    e3dTextReader_SetString(text_.data(), static_cast<int32_t>(text_.size()));
    EXPECT_STREQ(e3dTextReader_FirstToken("  alpha beta"), "alpha");
    EXPECT_EQ(e3dTextReader_FirstToken(""), nullptr);
    EXPECT_EQ(e3dTextReader_FirstToken("\"\""), nullptr);
    char buf[300];
    // FirstToken read from other texts in between, yet reading goes on with the string set at the
    // top; 5 is "keep" plus its zero.
    EXPECT_EQ(e3dTextReader_ReadToken(0, buf), 5);
    EXPECT_STREQ(buf, "keep");
}

TEST_F(TextReader, Macros) {
    // Defines B with the parameter w; the body runs from %x to %end, and #w in it stands for the
    // argument. The call with 4 therefore reads as "size 4".
    EXPECT_EQ(Tokens("%macro B w %x size #w %end %call B 4"), V({"size", "4", "<-9>"}));
    // A quoted body token loses its quotes here.
    EXPECT_EQ(Tokens("%macro Q %x \"a b\" %end %call Q"), V({"a", "b", "<-9>"}));
    // An unknown macro is reported and the rest of its line is dropped; #p outside a macro is
    // plain text.
    EXPECT_EQ(Tokens("%call Nope rest\nnext #p"), V({"next", "#p", "<-9>"}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "E3D: TOOL: Macro Nope not found");
    e3dTextReader_SetOption(E3D_TR_MACROS_OFF, 0);
    EXPECT_EQ(Tokens("%call B 4"), V({"%call", "B", "4", "<-9>"}));
    e3dTextReader_SetOption(E3D_TR_MACROS_ON, 0);

    std::string names;
    for (int i = 0; i < 17; ++i)
        names += " p" + std::to_string(i);
    boxes.clear();
    EXPECT_EQ(Tokens("%macro N" + names + " %x body %end"), V({"body", "<-9>"}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "E3D: TOOLS: Too many params in macro N");
}

TEST_F(TextReader, RecursionStopsAt64Frames) {
    std::vector<std::string> got = Tokens("%macro R %x r %call R %end %call R after");
    // Each frame yields one "r", so 64 frames, "after" and the end code make 66 entries. The call
    // that goes too deep shows a single box.
    ASSERT_EQ(got.size(), 64u + 2);
    EXPECT_EQ(got[64], "after");
    EXPECT_EQ(e3dTextReader_MacroDepth(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "E3D: TOOL: Macro R nested too deep (max=64)");
    // D calls itself twice per level, which would double the calls at each of the 64 levels. The
    // test can finish in reasonable time only because a call that is too deep abandons the whole
    // nest, not just its own frame.
    EXPECT_EQ(Tokens("%macro D %x %call D %call D %end %call D end"), V({"end", "<-9>"}));
}

TEST_F(TextReader, FilesStackAndInclude) {
    test::TempDir dir;
    test::WriteFile(dir.File("one.txt"), "one %include two.txt after");
    test::WriteFile(dir.File("two.txt"), "two");
    EXPECT_EQ(e3dTextReader_Open("missing.txt"), nullptr);
    e3dTextReaderStream *one = e3dTextReader_Open("one.txt");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(e3dTextReader_GetCurrent(), one);
    char buf[300];
    std::vector<std::string> got;
    // %include puts two.txt on top of one.txt and its end leads back silently, so the loop sees a
    // negative code only when one.txt is used up.
    for (int32_t r; (r = e3dTextReader_ReadToken(0, buf)) >= 0;)
        got.push_back(buf);
    EXPECT_EQ(got, V({"one", "two", "after"}));
    EXPECT_EQ(e3dTextReader_GetCurrent(), one);
    e3dTextReaderStream *two = e3dTextReader_Open("two.txt");
    ASSERT_NE(two, nullptr);
    e3dTextReader_Close(two);
    EXPECT_EQ(e3dTextReader_GetCurrent(), one);
    e3dTextReader_Close(one);
    EXPECT_EQ(e3dTextReader_GetCurrent(), nullptr);
}

TEST_F(TextReader, ByteAccessIsBounded) {
    text_ = "abcdef";
    e3dTextReader_SetString(text_.data(), 6);
    EXPECT_EQ(e3dTextReader_ReadChar(), 'a');
    e3dTextReader_Skip(2);
    EXPECT_EQ(e3dTextReader_Tell(), 3);
    char four[4];
    // Only 3 bytes are left. The failed read uses none of them, so the next one still gets "def".
    EXPECT_FALSE(e3dTextReader_Read(four, 4));
    EXPECT_TRUE(e3dTextReader_Read(four, 3));
    EXPECT_EQ(std::string(four, 3), "def");
    e3dTextReader_Seek(100);
    EXPECT_TRUE(e3dTextReader_AtEnd());
    EXPECT_EQ(e3dTextReader_ReadChar(), 0);
}

struct IntText {
    int32_t i;
    char *text;
};

TEST_F(TextReader, Records) {
    test::TempDir dir;
    osi_SetLogDirectory(dir.Path().c_str());
    osi_EnableErrorLog(1);
    IntText *r = nullptr;
    test::WriteFile(dir.File("rec2.txt"), "IS { 7 name 9 }");
    e3dTextReaderStream *s2 = e3dTextReader_Open(dir.File("rec2.txt").c_str());
    ASSERT_NE(s2, nullptr);
    // r is null, so the reader allocates the record, and the text separately; the test frees both.
    // The 9 has no letter left in "IS" and is passed over.
    EXPECT_EQ(e3dTextReader_ReadRecord(s2, reinterpret_cast<void **>(&r)), 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->i, 7);
    EXPECT_STREQ(r->text, "name");
    free(r->text);
    free(r);
    e3dTextReader_Close(s2);

    test::WriteFile(dir.File("rec3.txt"), "F { 1 2");
    e3dTextReaderStream *s3 = e3dTextReader_Open(dir.File("rec3.txt").c_str());
    ASSERT_NE(s3, nullptr);
    float f = 0;
    void *p = &f;
    // p is not null, so the value goes into f itself. The closing brace is missing: the call
    // fails, though f has already been written.
    EXPECT_EQ(e3dTextReader_ReadRecord(s3, &p), 0);
    EXPECT_EQ(f, 1.0f);
    EXPECT_STREQ(osi_LastErrorLine(), "Error -9 Parsing in a Loader 2");
    e3dTextReader_Close(s3);
    osi_EnableErrorLog(0);
}

} // namespace
