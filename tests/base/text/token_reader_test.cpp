/*
 * Tests e3dTokenStream over strings, memory blocks and files, from single raw tokens up to
 * numbers, keywords, lines and typed records. Many raw token rules sit in the kRawCases table:
 * RawTokens opens each row's text, Reads collects the results and Result turns them into strings
 * to compare. A raw read returns the token's length plus one for the terminating zero, or a
 * negative code; the number and record reads return only success or failure. The streams are local
 * to their test, so changed flags and limits do not carry over.
 */
#include "base/text/token_reader.h"

#include "base/text/token_stream.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One read's result as text: the token, or its negative code in angle brackets.
std::string Result(int32_t r, const char *buf) {
    // The count includes the zero, so "ab" comes with 3 and two characters are taken. An empty
    // quoted token comes with 1 and gives an empty string.
    return r < 0 ? "<" + std::to_string(r) + ">" : std::string(buf, static_cast<size_t>(r - 1));
}

// Opens the text without its terminating zero.
void Open(e3dTokenStream &s, const char *text) {
    s.OpenString(text, static_cast<int32_t>(strlen(text)));
}

// Reads up to count results; stops after the first -9.
std::vector<std::string> Reads(e3dTokenStream &s, const std::string &modes, size_t count = 12) {
    std::vector<std::string> out;
    char buf[E3D_STREAM_MAX_TOKEN + 1];
    for (size_t i = 0; i < count; ++i) {
        // The letter at position i picks the mode, and past the end the last letter goes on: with
        // "LW" the first read is in line mode and the rest in word mode.
        uint8_t line = modes.size() > i ? modes[i] == 'L' : (!modes.empty() && modes.back() == 'L');
        int32_t r = s.ReadRawToken(line, buf);
        out.push_back(Result(r, buf));
        if (r == e3dTokenStream::TOKEN_END)
            break;
    }
    return out;
}

struct RawCase {
    const char *name;
    std::string text;
    std::string modes; // one letter per read, L line mode, W word mode; the last repeats
    std::vector<std::string> expect;
    size_t reads = 12;
};

class RawTokens : public testing::TestWithParam<RawCase> {};

TEST_P(RawTokens, ReadAsTheLanguageSays) {
    const RawCase &c = GetParam();
    e3dTokenStream s;
    s.OpenString(c.text.data(), static_cast<int32_t>(c.text.size()));
    EXPECT_EQ(Reads(s, c.modes, c.reads), c.expect);
}

const RawCase kRawCases[] = {
    {"Separators", "a,b(c)d", "W", {"a", "b", "c", "d", "<-9>"}},
    {"SeparatorRunAndTrailingBlanks", " \t,,( ) \r\n  ", "W", {"<-9>"}},
    {"BlockCommentJoinsWord", "ab/* x */cd", "W", {"abcd", "<-9>"}},
    {"LineCommentJoinsNextLine", "word//c\nnext", "W", {"wordnext", "<-9>"}},
    {"LineCommentDropsTokenInLineMode",
     "a b//c\nd",
     "LLLLW",
     {"a", "<-3>", "<-1>", "<-1>", "d", "<-9>"}},
    {"LineModeLf", "a b\nc", "LLLL", {"a", "b", "<-1>", "<-1>"}, 4},
    {"LineModeCrLf", "a b\r\nc", "LLLL", {"a", "b", "<-6>", "<-1>"}, 4},
    {"EmptyLineInLineMode", "\nx", "LW", {"<-6>", "x", "<-9>"}},
    {"QuoteJoinsToken", "x\"y z\"", "W", {"xy z", "<-9>"}},
    {"EmptyQuotes", "\"\" a", "W", {"", "a", "<-9>"}},
    {"SeparatorsInsideQuotes", "\"a,b (c)\nd\"", "W", {"a,b (c)\nd", "<-9>"}},
    {"EscapedQuote", "\"a\\\"b\"", "W", {"a\"b", "<-9>"}},
    {"OtherEscapeIsSlash", "\"data\\x.txt\"", "W", {"data/.txt", "<-9>"}},
    {"LoneEscapeIsSlash", "\"\\q\"", "W", {"/", "<-9>"}},
    {"NewlineAndTabEscapes", "\"a\\nb\\tc\\\\\"", "W", {"a\nb\tc\\", "<-9>"}},
    {"UnterminatedStringIsAToken", "\"abc", "W", {"abc", "<-9>"}},
    {"CommentMatchDoesNotBacktrack", "/* a **/ b */c", "W", {"c", "<-9>"}},
    {"SlashIsOrdinary", "a/b /", "W", {"a/b", "/", "<-9>"}},
    {"UnclosedBlockComment", "x /* open", "W", {"x", "<-4>"}, 2},
    {"BlockCommentStopsAtLineInLineMode", "/* a\n */ b", "L", {"<-4>"}, 1},
    {"LineCommentAtEnd", "x // tail", "W", {"x", "<-2>"}, 2},
    {"SourceEndingAfterCommentDropsToken", "ab/* x */", "W", {"<-9>"}},
    {"QuoteAtEndDropsToken", "ab\"", "W", {"<-9>"}},
    {"ControlBytesAreCharacters", std::string("a\x01\x7f b", 5), "W", {"a\x01\x7f", "b", "<-9>"}},
};

INSTANTIATE_TEST_SUITE_P(Table, RawTokens, testing::ValuesIn(kRawCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TokenReader, LengthLimitAndCodes) {
    e3dTokenStream s;
    char buf[E3D_STREAM_MAX_TOKEN + 1];
    std::string atLimit(1024, 'x');
    s.OpenString(atLimit.data(), 1024);
    // The limit counts characters without the zero: 1024 pass and return 1025, while one more
    // fails.
    EXPECT_EQ(s.ReadRawToken(0, buf), 1025);
    std::string over(1025, 'x');
    s.OpenString(over.data(), 1025);
    EXPECT_EQ(s.ReadRawToken(0, buf), e3dTokenStream::TOKEN_TOO_LONG);

    s.maxTokenLength = 4;
    Open(s, "abcd abcde \"abcde\"");
    EXPECT_EQ(s.ReadRawToken(0, buf), 5);
    EXPECT_EQ(s.ReadRawToken(0, buf), e3dTokenStream::TOKEN_TOO_LONG);
    EXPECT_EQ(s.ReadRawToken(0, buf), e3dTokenStream::TOKEN_STRING_TOO_LONG);
    s.maxTokenLength = -1;
    EXPECT_EQ(s.TokenLimit(), 1024);
}

TEST(TokenReader, NegativeLengthStringReadsItsZero) {
    e3dTokenStream s;
    char buf[16];
    s.OpenString("ab", -1);
    // With length -1 the terminating zero is read as an ordinary character: a, b and the zero make
    // 3, and 4 is returned.
    EXPECT_EQ(s.ReadRawToken(0, buf), 4);
    EXPECT_EQ(std::string(buf, 3), std::string("ab\0", 3));
}

TEST(TokenReader, QuoteFlagAndEolPending) {
    e3dTokenStream s;
    char buf[64];
    Open(s, "\"q\" w\nz");
    s.ReadRawToken(0, buf);
    EXPECT_TRUE(s.flags & E3D_STREAM_IN_QUOTES);
    EXPECT_EQ(s.eolPending, 0);
    s.ReadRawToken(0, buf);
    EXPECT_FALSE(s.flags & E3D_STREAM_IN_QUOTES);
    EXPECT_EQ(s.eolPending, 1); // ended by the line feed
    s.OpenString("end", 3);
    s.eolPending = 1;
    EXPECT_EQ(s.ReadRawToken(0, buf), 4);
    EXPECT_EQ(s.eolPending, 0); // the source's end clears it
}

TEST(TokenReader, SwitchedOffCommentsAndEscapes) {
    e3dTokenStream s;
    char buf[64];
    s.flags &= ~uint32_t(E3D_STREAM_COMMENTS | E3D_STREAM_ESCAPES);
    Open(s, "a//b \"c\\n\"");
    EXPECT_EQ(Result(s.ReadRawToken(0, buf), buf), "a//b");
    EXPECT_EQ(Result(s.ReadRawToken(0, buf), buf), "c\\n");
}

TEST(TokenReader, SkipPast) {
    e3dTokenStream s;
    char buf[64];
    Open(s, "x**/y");
    EXPECT_FALSE(s.SkipPast(0, "*/"));
    s.OpenString("x* */y", 6);
    EXPECT_TRUE(s.SkipPast(0, "*/"));
    EXPECT_EQ(Result(s.ReadRawToken(0, buf), buf), "y");
    Open(s, "ab\ncd*/");
    // In line mode the search gives up at the line feed, and the next read starts behind it.
    EXPECT_FALSE(s.SkipPast(1, "*/"));
    EXPECT_EQ(Result(s.ReadRawToken(0, buf), buf), "cd*/");
    s.OpenString("", 0);
    EXPECT_TRUE(s.SkipPast(0, ""));
    EXPECT_FALSE(s.SkipPast(0, "x"));
}

TEST(TokenReader, ReadUntilAndReadLineAreBounded) {
    e3dTokenStream s;
    char buf[8];
    s.OpenString("abc;def", 7);
    // True means that the terminator was found; it is consumed but not stored. At the end of the
    // source the result is false, and the buffer still holds what was read, or is empty if nothing
    // was.
    EXPECT_TRUE(s.ReadUntil(buf, sizeof buf, ';'));
    EXPECT_STREQ(buf, "abc");
    EXPECT_FALSE(s.ReadUntil(buf, sizeof buf, ';'));
    EXPECT_STREQ(buf, "def");
    EXPECT_FALSE(s.ReadUntil(buf, sizeof buf, ';'));
    EXPECT_STREQ(buf, "");

    char small[3];
    s.OpenString("abcdef;x", 8);
    EXPECT_TRUE(s.ReadUntil(small, sizeof small, ';'));
    EXPECT_STREQ(small, "ab"); // the rest up to the terminator is dropped
    EXPECT_FALSE(s.ReadUntil(small, sizeof small, ';'));
    EXPECT_STREQ(small, "x");

    s.OpenString("l1\r\nl2\nl3", 10);
    EXPECT_TRUE(s.ReadLine(buf, sizeof buf));
    EXPECT_STREQ(buf, "l1");
    EXPECT_TRUE(s.ReadLine(buf, sizeof buf));
    EXPECT_STREQ(buf, "l2");
    EXPECT_FALSE(s.ReadLine(buf, sizeof buf));
    EXPECT_STREQ(buf, "l3");
    EXPECT_FALSE(s.ReadLine(buf, sizeof buf));
    EXPECT_STREQ(buf, "");
    Open(s, "longer than eight\nn");
    EXPECT_TRUE(s.ReadLine(buf, sizeof buf));
    EXPECT_STREQ(buf, "longer ");
    EXPECT_FALSE(s.ReadLine(buf, sizeof buf));
    EXPECT_STREQ(buf, "n");
}

TEST(TokenReader, Keywords) {
    e3dTokenStream s;
    char buf[64];
    Open(s, "BOX other");
    EXPECT_EQ(s.ReadKeyword(buf, "box", "Box", nullptr), 1); // the last equal word
    EXPECT_STREQ(buf, "BOX");
    // "other" is read but is not in the list, which gives -2; the next call finds no token at all
    // and gives -1. A null ends the word list.
    EXPECT_EQ(s.ReadKeyword(buf, "box", nullptr), -2);
    EXPECT_EQ(s.ReadKeyword(buf, "box", nullptr), -1);
    Open(s, "a\nb");
    EXPECT_EQ(s.ReadKeywordEx(1, buf, "a", nullptr), 0);
    // The b stands on the next line, where line mode does not go, so this is -1 and the b is left
    // for the last call.
    EXPECT_EQ(s.ReadKeywordEx(1, buf, "b", nullptr), -1);
    EXPECT_EQ(s.ReadKeyword(buf, nullptr), -2); // an empty list
}

struct FloatCase {
    const char *text;
    float expect;
};

TEST(TokenReader, FloatSuffixes) {
    // One % divides by 100 and two by 1000, so "5%%" is 0.005. A c divides by 255 even behind
    // other letters, and with both, as in "10c%", only the c counts. Hexadecimal is not read:
    // "0x10" stops at the x. A token without a number reads as 0 and replaces the -99 put there
    // first.
    const FloatCase cases[] = {
        {"50%", 0.5f},
        {"5%%", 0.005f},
        {"128c", 128.0f * (1.0f / 255.0f)},
        {"10c%", 10.0f / 255.0f},
        {"0.5c", 0.5f / 255.0f},
        {"c", 0.0f},
        {"%", 0.0f},
        {"12", 12.0f},
        {"-1.5e2", -150.0f},
        {"0x10", 0.0f},
        {"inf", 0.0f},
        {"3ab", 3.0f},
        {"3abc", 3.0f / 255.0f},
    };
    for (const FloatCase &c : cases) {
        e3dTokenStream s;
        Open(s, c.text);
        s.flags &= ~uint32_t(E3D_STREAM_MACROS); // a lone % would be a directive
        float v = -99.0f;
        EXPECT_TRUE(s.ReadFloat(&v)) << c.text;
        EXPECT_FLOAT_EQ(v, c.expect) << c.text;
    }
}

TEST(TokenReader, Integers) {
    // An x as the second character makes the rest hexadecimal, even behind a 1, so "1x10" is 16
    // here. "4294967297" is 2^32 + 1 and wraps to 1, and "-5" becomes its 32-bit pattern when read
    // unsigned.
    const struct {
        const char *text;
        uint32_t expect;
    } cases[] = {{"0x1F", 31}, {"1x10", 16},  {"0X10", 16},     {"-5", 0xFFFFFFFBu},
                 {"abc", 0},   {"12abc", 12}, {"4294967297", 1}};
    for (const auto &c : cases) {
        e3dTokenStream s;
        Open(s, c.text);
        uint32_t u = 7;
        EXPECT_TRUE(s.ReadUInt(&u)) << c.text;
        EXPECT_EQ(u, c.expect) << c.text;
        Open(s, c.text);
        int32_t i = 7;
        EXPECT_TRUE(s.ReadInt(&i)) << c.text;
        EXPECT_EQ(static_cast<uint32_t>(i), c.expect) << c.text;
    }
}

TEST(TokenReader, NumbersFailWithoutTokenAndKeepOutput) {
    e3dTokenStream s;
    Open(s, "  ");
    int32_t i = 7;
    EXPECT_FALSE(s.ReadInt(&i));
    EXPECT_EQ(i, 7);
    std::string longNumber(256, '1');
    s.OpenString(longNumber.data(), 256);
    // Numbers have a tighter bound than raw tokens: 256 characters fail here, although a raw token
    // may reach 1024.
    EXPECT_FALSE(s.ReadInt(&i));
    EXPECT_EQ(i, 7);
    float f = 2.0f;
    Open(s, "50");
    EXPECT_TRUE(s.ReadFloatScaled(&f, 100.0f));
    EXPECT_FLOAT_EQ(f, 0.5f);
}

TEST(TokenReader, BinaryNumbers) {
    const uint8_t bytes[] = {1, 0, 0, 0, 0, 0, 0x80, 0x3f, 0, 0, 0x20, 0x41, 9};
    e3dTokenStream s;
    // OpenMemory switches the number reads from tokens to raw bytes, four per value, so three
    // reads use 12 of the 13.
    s.OpenMemory(bytes, sizeof bytes);
    int32_t i = 0;
    float f = 0, g = 0;
    EXPECT_TRUE(s.ReadInt(&i));
    EXPECT_EQ(i, 1);
    EXPECT_TRUE(s.ReadFloat(&f));
    EXPECT_EQ(f, 1.0f);
    EXPECT_TRUE(s.ReadFloatScaled(&g, 2.0f));
    EXPECT_EQ(g, 5.0f);
    i = 42;
    EXPECT_TRUE(s.ReadInt(&i)); // one byte left: true, output unchanged
    EXPECT_EQ(i, 42);
}

TEST(TokenReader, BinaryBitSurvivesCloseAndOpenRead) {
    test::TempDir dir;
    test::WriteFile(dir.File("n.bin"), std::string("\x02\x00\x00\x00", 4));
    e3dTokenStream s;
    // This open only serves to set the binary bit, which Close and OpenRead leave alone. The
    // file's four bytes are therefore read as one integer and not as text.
    s.OpenMemory("x", 1);
    s.Close();
    ASSERT_TRUE(s.OpenRead(dir.File("n.bin").c_str()));
    int32_t i = 0;
    EXPECT_TRUE(s.ReadInt(&i));
    EXPECT_EQ(i, 2);
}

TEST(TokenReader, ClampedAndArrays) {
    e3dTokenStream s;
    int32_t i = 0;
    uint32_t u = 0;
    float f = 0;
    Open(s, "5 50 -1 -1 25 2.5");
    EXPECT_TRUE(s.ReadIntClamped(&i, 10, 20));
    EXPECT_EQ(i, 10);
    EXPECT_TRUE(s.ReadIntClamped(&i, 10, 20));
    EXPECT_EQ(i, 20);
    EXPECT_TRUE(s.ReadIntClamped(&i, 0, 100));
    EXPECT_EQ(i, 0); // signed
    EXPECT_TRUE(s.ReadUIntClamped(&u, 0, 100));
    EXPECT_EQ(u, 100u); // unsigned: -1 is the largest value
    EXPECT_TRUE(s.ReadIntClamped(&i, 30, 20));
    EXPECT_EQ(i, 20); // minimum above maximum: the maximum wins
    EXPECT_TRUE(s.ReadFloatClamped(&f, 0.0f, 1.0f));
    EXPECT_EQ(f, 1.0f);
    i = 77;
    EXPECT_FALSE(s.ReadIntClamped(&i, 0, 50));
    EXPECT_EQ(i, 50); // clamped even when nothing was read

    int32_t a[3] = {0, 0, 9};
    Open(s, "1 2");
    // The third number is missing, yet the result is true and its element keeps 9; the clamped
    // float array below reports false for the same lack, having stored the two it found.
    EXPECT_TRUE(s.ReadIntArray(a, 3));
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 2);
    EXPECT_EQ(a[2], 9);
    float fa[3] = {0, 0, 9};
    Open(s, "0.5 3");
    EXPECT_FALSE(s.ReadFloatArrayClamped(fa, 3, 0.0f, 2.0f));
    EXPECT_EQ(fa[0], 0.5f);
    EXPECT_EQ(fa[1], 2.0f);
    uint32_t ua[2];
    Open(s, "1 2");
    EXPECT_TRUE(s.ReadUIntArrayClamped(ua, 2, 0, 1));
    EXPECT_EQ(ua[1], 1u);
}

struct IntText {
    int32_t i;
    char *text;
};

TEST(TokenReader, RecordFieldsFollowTheTypeString) {
    e3dTokenStream s;
    Open(s, "IS { 7 name 9 }");
    IntText *r = nullptr;
    ASSERT_TRUE(s.ReadRecord(reinterpret_cast<void **>(&r)));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->i, 7);
    ASSERT_NE(r->text, nullptr);
    EXPECT_STREQ(r->text, "name");
    free(r->text);
    free(r);

    float fxf[2] = {0, 0};
    void *p = fxf;
    // X is no known field letter, so storing stops there and even the second F stays 0. The rest
    // is still consumed up to "}", which is why "after" comes next.
    Open(s, "FXF { 1 2 3 } after");
    EXPECT_TRUE(s.ReadRecord(&p));
    EXPECT_EQ(fxf[0], 1.0f);
    EXPECT_EQ(fxf[1], 0.0f); // everything after the foreign letter is ignored
    char buf[16];
    EXPECT_EQ(Result(s.ReadRawToken(0, buf), buf), "after");

    Open(s, "I { 5"); // the end of the source before "}" still succeeds
    int32_t v = 0;
    p = &v;
    EXPECT_TRUE(s.ReadRecord(&p));
    EXPECT_EQ(v, 5);
    s.OpenString("", 0);
    EXPECT_FALSE(s.ReadRecord(&p));
    std::string longType(256, 'F');
    s.OpenString(longType.data(), 256);
    EXPECT_FALSE(s.ReadRecord(&p));
}

TEST(TokenReader, RecordTextsAreCutAt255) {
    e3dTokenStream s;
    std::string text = "S { " + std::string(300, 'a') + " }";
    s.OpenString(text.data(), static_cast<int32_t>(text.size()));
    char *block = nullptr;
    // A record of one S is just a pointer, so block itself serves as the record and receives the
    // allocated text.
    void *p = &block;
    EXPECT_TRUE(s.ReadRecord(&p));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(strlen(block), 255u);
    free(block);
}

TEST(TokenReader, FirstToken) {
    EXPECT_EQ(e3dFirstToken(nullptr), nullptr);
    EXPECT_EQ(e3dFirstToken(""), nullptr);
    EXPECT_EQ(e3dFirstToken("   "), nullptr); // not the terminating zero alone
    EXPECT_STREQ(e3dFirstToken("last"), "last");
    // An empty first token gives null; the search does not go on to x.
    EXPECT_EQ(e3dFirstToken("\"\" x"), nullptr);
    ASSERT_NE(e3dFirstToken("  hello world"), nullptr);
    EXPECT_STREQ(e3dFirstToken("  hello world"), "hello");
    EXPECT_STREQ(e3dFirstToken("/* c */ \"a b\""), "a b");
}

} // namespace
