/*
 * Runs scripts with %macro, %call and %include through the token stream, and in the last tests
 * through the text reader as well, and compares the resulting tokens. Definitions, options and the
 * stack of open calls are global, so the fixture resets them around each test. Problems are
 * reported through message boxes, which a hook collects in a vector. A definition stays usable by
 * later streams until that reset, and several tests rely on it. The closing tests cover the limits
 * on depth and output that stop runaway scripts.
 */
#include "base/text/macro.h"

#include "base/core/osi_log.h"
#include "base/text/text_reader.h"
#include "base/text/token_stream.h"
#include "platform/os/os.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Global because the hook is a plain function with nowhere to keep a test's state; SetUp empties
// it.
std::vector<std::string> boxes;
void RecordBox(const char *, const char *text, uint32_t) { boxes.push_back(text); }

class Macros : public testing::Test {
protected:
    void SetUp() override {
        // Clears definitions, options and open frames that an earlier test may have left behind.
        e3dMacros_Reset();
        boxes.clear();
        os::SetMessageBoxHook(RecordBox);
    }
    void TearDown() override {
        e3dMacros_Reset();
        // Without this, message boxes raised by later tests in the same program would still be
        // recorded here.
        os::SetMessageBoxHook(nullptr);
    }

    // Every token of text through ReadToken, up to the first negative result (shown as
    // <code>), at most limit reads.
    static std::vector<std::string> Tokens(e3dTokenStream &s, size_t limit = 400) {
        std::vector<std::string> out;
        // One byte more than the longest token, for the terminating zero.
        char buf[E3D_STREAM_MAX_TOKEN + 1];
        for (size_t i = 0; i < limit; ++i) {
            // With 0 as the first argument, reading goes on across line ends; the end of the text
            // comes back as -9. The limit keeps a script that never ends from hanging the test.
            int32_t r = s.ReadToken(0, buf);
            if (r < 0) {
                out.push_back("<" + std::to_string(r) + ">");
                break;
            }
            out.push_back(buf);
        }
        return out;
    }
    static std::vector<std::string> Tokens(const std::string &text) {
        e3dTokenStream s;
        // The stream reads from the caller's string, which stays alive until the reading is done.
        s.OpenString(text.data(), static_cast<int32_t>(text.size()));
        return Tokens(s);
    }
    using V = std::vector<std::string>;
};

struct MacroCase {
    const char *name;
    const char *text;
    std::vector<std::string> expect;
    std::vector<std::string> messages; // the boxes shown, "E3D: " left off
};

class MacroTable : public Macros, public testing::WithParamInterface<MacroCase> {};

TEST_P(MacroTable, Expands) {
    const MacroCase &c = GetParam();
    std::vector<std::string> got = Tokens(c.text);
    ASSERT_FALSE(got.empty());
    // Every case must reach the real end of its text, also after an error; the marker is then
    // removed so that the table lists only tokens.
    EXPECT_EQ(got.back(), "<-9>");
    got.pop_back();
    EXPECT_EQ(got, c.expect);
    std::vector<std::string> messages;
    // The prefix is cut only where it starts the message, so a box without it is compared whole.
    for (const std::string &b : boxes)
        messages.push_back(b.substr(b.rfind("E3D: ", 0) == 0 ? 5 : 0));
    EXPECT_EQ(messages, c.messages);
    // Every call that was opened must have been closed by the end of the text.
    EXPECT_EQ(e3dMacros_Depth(), 0);
}

// A definition is %macro, a name, the parameter names, any other directive word to start the body,
// the body, and %end. Box w h with the call Box 2 3 binds w to 2 and h to 3, so its body yields
// size, 2, 3. An unknown directive outside a definition yields no token. Refused definitions and
// calls lose their own words, but the text after them is still read.
const MacroCase kMacroCases[] = {
    {"CallWithParameters",
     "%macro Box w h %do size #w #h %end %call Box 2 3",
     {"size", "2", "3"},
     {}},
    {"MarkerWordDoesNotMatter", "%macro B %anything x %END %call b y", {"x", "y"}, {}},
    {"EmptyBody", "%macro E %x %end a %call E b", {"a", "b"}, {}},
    {"ParameterCaseIgnored", "%macro P Val %x #VAL %end %call P 9", {"9"}, {}},
    {"UnknownDirectiveVanishes", "a %foo b", {"a", "b"}, {}},
    {"UnknownMacroDropsLine",
     "%call Nope rest of line\nnext",
     {"next"},
     {"TOOL: Macro Nope not found"}},
    {"MissingParameterInCall",
     "%macro M a %x #zz %end %call M 1",
     {"#zz"},
     {"TOOL: Param #zz not found in macro M"}},
    {"ParameterOutsideCall", "#x $s", {"#x", "$s"}, {}},
    {"FirstDefinitionWins", "%macro D %x one %end %macro D %x two %end %call D", {"one"}, {}},
    {"NestedCallGetsOuterArgument",
     "%macro In v %x got #v %end %macro Out a %x %call In #a %end %call Out 7",
     {"got", "7"},
     {}},
    {"CallAsArgument",
     "%macro O %x o1 o2 %end %macro Two a b %x #a #b %end %call Two %call O z",
     {"o1", "o2", "z"},
     {}},
    {"NameFromParameter", "%macro T %x t %end %macro C n %x %call #n %end %call C T", {"t"}, {}},
    {"LookupAtCallTime", "%macro I %x %call K %end %macro K %x k %end %call I", {"k"}, {}},
    {"CallChainInNames", "%call %call %call %call x", {}, {"TOOL: Macro x not found"}},
    {"SelfRecursionStops",
     "%macro R %x %call R %call R %end %call R after",
     {"after"},
     {"TOOL: Macro R nested too deep (max=128)"}},
    {"UnterminatedDefinitionIsDropped", "%macro U a %x body", {}, {}},
    {"UnterminatedParameterListIsDropped", "%macro U a b", {}, {}},
    {"TooLongName",
     "%macro NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN %x %end",
     {},
     {"TOOLS: Macro name NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN too long (max=31)"}},
    {"TooLongArgument",
     "%macro A v %x #v %end %call A "
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa x",
     {"x"},
     {"TOOL: Argument aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa too "
      "long for macro A ,(max=63)"}},
    {"EscapesApplyTwice", "%macro M %x \"a\\\\b\" %end %call M", {"a/"}, {}},
    {"BodyHasNoLineBreaks", "%macro L %x a // note\n b %end %call L", {"a", "b"}, {}},
};

// The case names become part of the test names, so they must be unique and contain only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Table, MacroTable, testing::ValuesIn(kMacroCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Macros, SixteenParametersAreTheMost) {
    std::string names, args;
    for (int i = 0; i < 16; ++i) {
        names += " p" + std::to_string(i);
        args += " " + std::to_string(i);
    }
    // Sixteen names, p0 to p15, with the arguments 0 to 15: #p15 gives 15 only if the last slot is
    // really filled.
    EXPECT_EQ(Tokens("%macro M" + names + " %x #p15 %end %call M" + args), V({"15", "<-9>"}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Macros, SeventeenthParameterIsRefused) {
    std::string names;
    for (int i = 0; i < 17; ++i)
        names += " p" + std::to_string(i);
    e3dTokenStream s;
    std::string text = "%macro N" + names + " %x body %end";
    s.OpenString(text.data(), static_cast<int32_t>(text.size()));
    std::vector<std::string> got = Tokens(s);
    // The definition stops at the 17th name; reading goes on after it.
    EXPECT_EQ(got, V({"body", "<-9>"}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "E3D: TOOLS: Too many params in macro N ,(max=16)");
    // A refused definition must not stay behind half stored.
    EXPECT_EQ(e3dMacros_Count(), 0);
}

// A quoted body token has to remember its quotes, or the a b in it could not be told from plain
// text. The flag belongs to the latest token, so it is clear again for c.
TEST_F(Macros, QuotedBodyTokenStaysQuoted) {
    e3dTokenStream s;
    s.OpenString("%macro Q %x \"a b\" c %end %call Q", -1);
    char buf[64];
    EXPECT_GT(s.ReadToken(0, buf), 0);
    EXPECT_STREQ(buf, "a b");
    EXPECT_TRUE(s.flags & E3D_STREAM_IN_QUOTES);
    EXPECT_GT(s.ReadToken(0, buf), 0);
    EXPECT_STREQ(buf, "c");
    EXPECT_FALSE(s.flags & E3D_STREAM_IN_QUOTES);
}

TEST_F(Macros, SelfRecursionEndsAtTheFrameLimit) {
    std::vector<std::string> got = Tokens("%macro R %x r %call R %end %call R after");
    // 128 frames give one r each, then come after and the end marker. The whole chain is dropped
    // at the limit, so only one message appears.
    ASSERT_EQ(got.size(), 128u + 2);
    EXPECT_EQ(got[0], "r");
    EXPECT_EQ(got[127], "r");
    EXPECT_EQ(got[128], "after");
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(e3dMacros_Depth(), 0);
}

TEST_F(Macros, DepthOptionLowersTheLimit) {
    // Setting an option returns its previous value: first the default of 128, and 3 further down.
    EXPECT_EQ(e3dMacros_Option(E3D_MACRO_OPT_MAX_DEPTH, 3), 128);
    EXPECT_EQ(Tokens("%macro R %x r %call R %end %call R after"),
              V({"r", "r", "r", "after", "<-9>"}));
    // R is still defined from the stream above, so the next text only has to call it.
    EXPECT_EQ(e3dMacros_Option(E3D_MACRO_OPT_MAX_DEPTH, 1000), 3);
    // The stack has 128 frames, whatever the option says.
    std::vector<std::string> got = Tokens("%call R");
    EXPECT_EQ(got.size(), 128u + 1);
    EXPECT_EQ(got.back(), "<-9>");
}

TEST_F(Macros, LineModeInsideABody) {
    // With 1 as the first argument a read stops at the line end and returns -1, and it keeps
    // returning -1 on further reads.
    e3dTokenStream s;
    s.OpenString("%macro L %x a b %end %call L more\nc", -1);
    char buf[64];
    std::vector<std::string> got;
    for (int i = 0; i < 5; ++i) {
        int32_t r = s.ReadToken(1, buf);
        got.push_back(r < 0 ? "<" + std::to_string(r) + ">" : buf);
    }
    // The body has no line breaks: the line goes on into the text after the call.
    EXPECT_EQ(got, V({"a", "b", "more", "<-1>", "<-1>"}));

    // A call whose name ends the line leaves the line ended before the body is read.
    s.OpenString("k %call L\nc", -1);
    // Clears the line end that the first part left pending; otherwise the first read below would
    // return -1 instead of k.
    s.eolPending = 0;
    got.clear();
    for (int i = 0; i < 2; ++i) {
        int32_t r = s.ReadToken(1, buf);
        got.push_back(r < 0 ? "<" + std::to_string(r) + ">" : buf);
    }
    EXPECT_EQ(got, V({"k", "<-1>"}));
    // The call was already taken when the line ended. Reading across lines now yields its body
    // first and then the text of the next line.
    EXPECT_EQ(Tokens(s), V({"a", "b", "c", "<-9>"}));
}

TEST_F(Macros, IncludesReadTheFileInPlace) {
    test::TempDir dir;
    test::WriteFile(dir.File("inc.txt"), "i1 i2");
    test::WriteFile(dir.File("par.txt"), "#x");
    test::WriteFile(dir.File("self.txt"), "s %include self.txt");
    EXPECT_EQ(Tokens("a %include inc.txt b"), V({"a", "i1", "i2", "b", "<-9>"}));
    // A file that cannot be found yields nothing and shows no message, unlike an unknown macro.
    EXPECT_EQ(Tokens("a %include missing.txt b"), V({"a", "b", "<-9>"}));
    EXPECT_TRUE(boxes.empty());
    // Inside an include, a parameter is left alone, even within a call.
    EXPECT_EQ(Tokens("%macro M x %x %include par.txt #x %end %call M 5"), V({"#x", "5", "<-9>"}));
    EXPECT_TRUE(boxes.empty());

    // A mapped file reads calls and includes the same way.
    test::WriteFile(dir.File("main.txt"), "%macro N %x m %end %include inc.txt %call N end");
    e3dTokenStream f;
    // The first part read strings; this stream opens the file itself, and the nested include and
    // call must work there too.
    ASSERT_TRUE(f.OpenRead("main.txt"));
    EXPECT_EQ(Tokens(f), V({"i1", "i2", "m", "end", "<-9>"}));

    std::vector<std::string> got = Tokens("%include self.txt end");
    // 128 nested includes give one s each, then come end and the end marker. The 129th is refused
    // with a single message.
    ASSERT_EQ(got.size(), 128u + 2);
    EXPECT_EQ(got[127], "s");
    EXPECT_EQ(got[128], "end");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "E3D: TOOL: Include self.txt nested too deep (max=128)");
    EXPECT_EQ(e3dMacros_Depth(), 0);
}

// A second stream read to its end while the first is inside a call must leave the first
// stream's frame alone.
TEST_F(Macros, FramesBelongToTheirStream) {
    e3dTokenStream a;
    a.OpenString("%macro M %x m1 m2 %end %call M tail", -1);
    char buf[64];
    ASSERT_GT(a.ReadToken(0, buf), 0);
    EXPECT_STREQ(buf, "m1");
    // M still has m2 to give, so its frame stays open while the second stream runs.
    EXPECT_EQ(e3dMacros_Depth(), 1);
    {
        e3dTokenStream b;
        b.OpenString("b1 #p", -1);
        EXPECT_EQ(Tokens(b), V({"b1", "#p", "<-9>"})); // b has no call: #p stays
        // Stream b reached its end without closing the frame that belongs to a.
        EXPECT_EQ(e3dMacros_Depth(), 1);
    }
    EXPECT_EQ(Tokens(a), V({"m2", "tail", "<-9>"}));
    EXPECT_EQ(e3dMacros_Depth(), 0);
}

TEST_F(Macros, StreamsDroppedInsideACallCloseTheirFrames) {
    {
        // The inner scope destroys the stream while m2 is still unread, so its destructor has to
        // close the frame.
        e3dTokenStream a;
        a.OpenString("%macro M %x m1 m2 %end %call M tail", -1);
        char buf[64];
        ASSERT_GT(a.ReadToken(0, buf), 0);
        EXPECT_EQ(e3dMacros_Depth(), 1);
    }
    EXPECT_EQ(e3dMacros_Depth(), 0);
    e3dTokenStream c;
    c.OpenString("%call M x", -1);
    char buf[64];
    ASSERT_GT(c.ReadToken(0, buf), 0);
    c.OpenString("fresh", -1); // reopening drops the frame as well
    EXPECT_EQ(e3dMacros_Depth(), 0);
    EXPECT_EQ(Tokens(c), V({"fresh", "<-9>"}));
}

TEST_F(Macros, SwitchesAndOptions) {
    e3dTokenStream s;
    // Switches macros off for this stream alone; the option further down does it for all streams.
    s.flags &= ~uint32_t(E3D_STREAM_MACROS);
    s.OpenString("%foo #x", -1);
    EXPECT_EQ(Tokens(s), V({"%foo", "#x", "<-9>"}));

    // The value returned is the old one, so 1 here means that macros are on by default.
    EXPECT_EQ(e3dMacros_Option(E3D_MACRO_OPT_ENABLED, 0), 1);
    EXPECT_EQ(Tokens("%foo"), V({"%foo", "<-9>"}));
    EXPECT_EQ(e3dMacros_Option(E3D_MACRO_OPT_ENABLED, -1), 0); // read only
    e3dMacros_Option(E3D_MACRO_OPT_ENABLED, 1);

    // With other marker characters, %foo is an ordinary word and is returned instead of vanishing.
    e3dMacros_Option(E3D_MACRO_OPT_MACRO_CHAR, '@');
    e3dMacros_Option(E3D_MACRO_OPT_PARAM_CHAR, '!');
    EXPECT_EQ(Tokens("@macro M v @x !v @end @call M 4 %foo"), V({"4", "%foo", "<-9>"}));
    // Numbers that name no option return -1 and change nothing.
    EXPECT_EQ(e3dMacros_Option(7, 1), -1);
    EXPECT_EQ(e3dMacros_Option(0, 1), -1);

    e3dMacros_Reset();
    // Reset brings back the marker characters and also forgets every definition, so the call to M
    // below fails.
    EXPECT_EQ(e3dMacros_Option(E3D_MACRO_OPT_MACRO_CHAR, -1), '%');
    EXPECT_EQ(e3dMacros_Count(), 0);
    EXPECT_EQ(Tokens("%call M"), V({"<-9>"}));
    EXPECT_EQ(boxes.back(), "E3D: TOOL: Macro M not found");
}

TEST_F(Macros, ParametersNeverOverrunAShortTokenBuffer) {
    e3dTokenStream s;
    s.OpenString("%macro M v %x x #v %end %call M abcdefghij", -1);
    char first[64];
    ASSERT_GT(s.ReadToken(0, first), 0);
    s.maxTokenLength = 4; // the argument was read with the longer limit
    // Room for four characters and the terminating zero, then eight bytes of filler to show an
    // overrun.
    char buf[5 + 8];
    memset(buf, 'Z', sizeof buf);
    ASSERT_GT(s.ReadToken(0, buf), 0);
    EXPECT_STREQ(buf, "abcd");
    // The ten-character argument copied whole would have overwritten this byte.
    EXPECT_EQ(buf[6], 'Z');
}

TEST_F(Macros, CallsInABufferedFileAreRefused) {
    test::TempDir dir;
    test::WriteFile(dir.File("f.txt"), "%macro M %x m %end %call M after");
    FILE *f = fopen(dir.File("f.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    e3dTokenStream s;
    ASSERT_TRUE(s.AttachFile(f, -1));
    // The definition is consumed but the call yields no m. Reading goes on with the word after it.
    EXPECT_EQ(Tokens(s), V({"after", "<-9>"}));
    EXPECT_EQ(e3dMacros_Depth(), 0);
}

TEST_F(Macros, TraceLogsTokens) {
    test::TempDir dir;
    osi_SetLogDirectory(dir.Path().c_str());
    osi_EnableWarningLog(1);
    EXPECT_EQ(Tokens("%show_debug x %hide_debug y"), V({"x", "y", "<-9>"}));
    osi_EnableWarningLog(0);
    std::string log = test::ReadFile(dir.File("warning.txt"));
    EXPECT_NE(log.find("t: x\n"), std::string::npos);
    // The directive that ends the trace is itself still logged, because tracing stops only once it
    // has been carried out; y is no longer logged.
    EXPECT_NE(log.find("macro_op: %hide_debug\n"), std::string::npos);
    EXPECT_EQ(log.find("t: y\n"), std::string::npos);
}

} // namespace

namespace {

// Macros that each call the one before twice stand for 2^30 calls; the reader gives up
// after a bounded number of directives and goes on after the outermost call.
TEST_F(Macros, FanOutOfCallsIsCutShort) {
    // M0 has an empty body, so the calls never produce a token and a limit on tokens alone would
    // not stop them.
    std::string text = "%macro M0 %x %end";
    for (int k = 1; k <= 30; ++k)
        text += " %macro M" + std::to_string(k) + " %x %call M" + std::to_string(k - 1) +
                " %call M" + std::to_string(k - 1) + " %end";
    text += " %call M30 after %call M30 more";
    EXPECT_EQ(Tokens(text), V({"after", "more", "<-9>"}));
    // One message for each of the two outermost calls: being cut short does not stop the next call
    // from being tried.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "E3D: TOOL: Macro M30 produced too many tokens (max=32768)");
    EXPECT_EQ(e3dMacros_Depth(), 0);
}

} // namespace

namespace {

// Calls that produce more than E3D_MACRO_MAX_OUTPUT tokens: a macro calling itself with many
// tokens per level, and macros that each call the one before four times (4^10 tokens).
struct RunawayCase {
    const char *name;
    std::string text;
    // The macro named in the message: the call made by the text itself, not the inner one that was
    // running when the limit was hit.
    const char *outermost;
};

std::vector<RunawayCase> RunawayCases() {
    std::string self = "%macro R %x";
    // At 600 tokens a level the output limit of 32768 is passed in the 55th level, well before the
    // depth limit of 128 would stop the recursion.
    for (int i = 0; i < 600; ++i)
        self += " t";
    self += " %call R %end %call R after";
    std::string fan = "%macro F0 %x a b c d %end";
    // F10 leads to 4^10 calls of F0, each with four tokens, yet it never has more than 11 frames
    // open, so only the output limit can stop it.
    for (int k = 1; k <= 10; ++k) {
        const std::string inner = " %call F" + std::to_string(k - 1);
        fan += " %macro F" + std::to_string(k) + " %x" + inner + inner + inner + inner + " %end";
    }
    fan += " %call F10 after";
    return {{"SelfCalling", self, "R"}, {"Fan", fan, "F10"}};
}

// The token stream's and the text reader's preprocessors stop such a call within the limit,
// say which call it was, and read on after it.
TEST_F(Macros, RunawayCallsAreCutAtTheOutputLimit) {
    for (const RunawayCase &c : RunawayCases()) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        e3dTokenStream s;
        s.OpenString(c.text.data(), static_cast<int32_t>(c.text.size()));
        // The read limit is far above the output limit, so a short result is the work of the
        // preprocessor and not of this helper.
        std::vector<std::string> got = Tokens(s, 100000);
        ASSERT_GE(got.size(), 2u);
        EXPECT_LE(got.size(), size_t(E3D_MACRO_MAX_OUTPUT));
        // The last entry is the end marker, so the word after the call is the one before it.
        EXPECT_EQ(got[got.size() - 2], "after");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], std::string("E3D: TOOL: Macro ") + c.outermost +
                                " produced too many tokens (max=32768)");
        EXPECT_EQ(e3dMacros_Depth(), 0);

        boxes.clear();
        // The text reader is driven through free functions with one shared state, so its macros
        // and options are put back at the end of each round.
        e3dTextReader_SetString(c.text.data(), static_cast<int32_t>(c.text.size()));
        e3dTextReader_SetOption(E3D_TR_MACROS_ON, 0);
        std::vector<char> buf(E3D_TR_DEFAULT_MAX_TOKEN + 1);
        size_t count = 0;
        std::string last;
        // The count ends the loop if the reader should never reach the end.
        while (e3dTextReader_ReadToken(0, buf.data()) >= 0 && count <= 100000) {
            ++count;
            last = buf.data();
        }
        EXPECT_LE(count, size_t(E3D_MACRO_MAX_OUTPUT));
        EXPECT_EQ(last, "after");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], std::string("E3D: TOOL: Macro ") + c.outermost +
                                " produced too many tokens (max=32768)");
        EXPECT_EQ(e3dTextReader_MacroDepth(), 0);
        e3dTextReader_ResetMacros();
        e3dTextReader_SetOption(E3D_TR_RESET, 0);
    }
}

} // namespace

namespace {

// A small file that calls a macro of 4096 tokens a hundred times, each call within the
// per-call limit, with a word of its own after each call.
std::string ManyCallsText() {
    std::string text = "%macro A %x t t t t t t t t %end";
    const char *names[] = {"A", "B", "C", "M"};
    // Each macro calls the one before eight times: A gives 8 tokens, B 64, C 512 and M 4096.
    for (int k = 1; k < 4; ++k) {
        text += std::string(" %macro ") + names[k] + " %x";
        for (int i = 0; i < 8; ++i)
            text += std::string(" %call ") + names[k - 1];
        text += " %end";
    }
    // 100 calls of 4096 would make 409600 tokens. The file limit of 65536 is reached after about
    // 16 of them, while no single call comes near its own limit.
    for (int i = 0; i < 100; ++i)
        text += " %call M x";
    return text + " after";
}

// Both preprocessors stop a file's calls once they have produced E3D_MACRO_MAX_FILE_OUTPUT
// tokens between them, say so once, and read the file's own words to its end; the next file
// starts again from nothing.
TEST_F(Macros, ManyCallsOfOneFileAreCutAtTheFileLimit) {
    const std::string text = ManyCallsText();
    const std::string message =
        "E3D: TOOL: Macro M produced too many tokens for one file (max=65536)";
    auto check = [&](const std::vector<std::string> &got) {
        // The file's own words are added to the limit: 100 times x and one after.
        EXPECT_LE(got.size(), size_t(E3D_MACRO_MAX_FILE_OUTPUT + 100 + 1));
        // Cutting much too early would also be wrong, so at least half of the allowance must have
        // been used.
        EXPECT_GE(got.size(), size_t(E3D_MACRO_MAX_FILE_OUTPUT / 2));
        EXPECT_EQ(std::count(got.begin(), got.end(), "x"), 100);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), "after");
        // The calls left over once the file is cut are dropped in silence.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], message);
    };
    const std::string again = "%call M end";
    {
        e3dTokenStream s;
        s.OpenString(text.data(), static_cast<int32_t>(text.size()));
        std::vector<std::string> got = Tokens(s, 1000000);
        ASSERT_EQ(got.back(), "<-9>");
        got.pop_back();
        check(got);
        EXPECT_EQ(e3dMacros_Depth(), 0);
        // Reopening the same stream starts a new count, while M stays defined: the call is whole
        // again, with end and the end marker after it.
        s.OpenString(again.data(), static_cast<int32_t>(again.size()));
        EXPECT_EQ(Tokens(s, 10000).size(), 4096u + 2);
    }
    boxes.clear();
    e3dTextReader_SetOption(E3D_TR_MACROS_ON, 0);
    std::vector<char> buf(E3D_TR_DEFAULT_MAX_TOKEN + 1);
    // Does for the text reader what Tokens does for a stream, except that the negative result is
    // not added. The repeated call therefore gives 4096 + 1 entries, not + 2.
    auto read = [&](const std::string &t, size_t limit) {
        e3dTextReader_SetString(t.data(), static_cast<int32_t>(t.size()));
        std::vector<std::string> got;
        while (got.size() < limit && e3dTextReader_ReadToken(0, buf.data()) >= 0)
            got.push_back(buf.data());
        return got;
    };
    check(read(text, 1000000));
    EXPECT_EQ(e3dTextReader_MacroDepth(), 0);
    EXPECT_EQ(read(again, 10000).size(), 4096u + 1);
    e3dTextReader_ResetMacros();
    e3dTextReader_SetOption(E3D_TR_RESET, 0);
}

} // namespace

namespace {

// Lowered limits cut a call and a file sooner; values out of range put
// the defaults back.
TEST_F(Macros, LoweredOutputLimitsCutSooner) {
    // M makes 4096 tokens a call: the first two calls are cut at 1000 each, the file at 2500
    // in the third; the later calls make nothing.
    const std::string text = ManyCallsText();
    // The first number limits a single call, the second a whole file.
    e3dMacros_LimitOutput(1000, 2500);
    e3dTokenStream s;
    s.OpenString(text.data(), static_cast<int32_t>(text.size()));
    std::vector<std::string> got = Tokens(s, 1000000);
    // Both numbers are out of range, so the defaults return. This comes before the assertions,
    // since one that fails leaves the test at once.
    e3dMacros_LimitOutput(0, 1 << 30);
    ASSERT_FALSE(got.empty());
    got.pop_back();
    EXPECT_LE(got.size(), size_t(2500 + 100 + 1));
    EXPECT_EQ(std::count(got.begin(), got.end(), "x"), 100);
    EXPECT_EQ(got.back(), "after");
    // Two calls stop at 1000 each, then the third reaches the file limit after 500 more. The other
    // 97 are dropped without a message.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], "E3D: TOOL: Macro M produced too many tokens (max=1000)");
    EXPECT_EQ(boxes[1], boxes[0]);
    EXPECT_EQ(boxes[2], "E3D: TOOL: Macro M produced too many tokens for one file (max=2500)");

    // The defaults are back: a call of 4096 tokens is whole.
    boxes.clear();
    const std::string one = "%call M end";
    s.OpenString(one.data(), static_cast<int32_t>(one.size()));
    // 4096 tokens are more than either lowered limit allowed, so a whole call shows that both
    // defaults are back.
    EXPECT_EQ(Tokens(s, 10000).size(), 4096u + 2);
    EXPECT_TRUE(boxes.empty());
}

} // namespace
