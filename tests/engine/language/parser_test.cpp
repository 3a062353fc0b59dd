#include "engine/language/parser.h"

#include "base/text/token_stream.h"
#include "engine/abi/ops.h"
#include "engine/core/render_limits.h"
#include "engine/dispatch/dispatch.h"
#include "engine/render/update_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the test readers and the host callback saw, one line each.
std::vector<std::string> seen;

// Entries are separated by " | ", and an empty list gives an empty string, which is how the tests
// state that nothing was called.
std::string Joined() {
    std::string out;
    for (const std::string &s : seen)
        out += (out.empty() ? "" : " | ") + s;
    return out;
}

// A reader that records its object and the words of its braced block, nested blocks included.
std::int32_t RecordingReader(e3dParseContext *c, const char *word, const char *name) {
    std::string line = std::string(word) + " " + c->scene->PrefixedName(name) + ":";
    // One byte more than the token limit, for the terminator.
    std::vector<char> token(size_t(c->stream->TokenLimit()) + 1);
    // Depth changes on brace tokens alone. The outermost pair is dropped and inner braces are
    // recorded: "{ vertices { 1 2 } }" gives "vertices { 1 2 }". A quoted "a } b" arrives as one
    // token and doesn't count as a brace. If the text ends first, the words read so far are still
    // recorded.
    int depth = 0;
    while (c->stream->ReadToken(0, token.data()) > 0) {
        std::string t = token.data();
        if (t == "{" && ++depth == 1)
            continue;
        if (t == "}" && --depth == 0)
            break;
        line += " " + t;
    }
    seen.push_back(line);
    // Nonzero lets the parse go on; zero ends it, as FailingReader does.
    return 1;
}

std::int32_t FailingReader(e3dParseContext *, const char *, const char *) { return 0; }

void Host(e3dScene *, e3dTokenStream *stream, const char *word) {
    std::string line = std::string("host ") + word;
    // A host word may read its own arguments from the stream.
    if (std::string(word) == "host_pair") {
        // The argument is taken from the parser's own stream, so the parser carries on after it
        // and doesn't report the 7 of "host_pair 7" as a word.
        std::vector<char> token(size_t(stream->TokenLimit()) + 1);
        if (stream->ReadToken(0, token.data()) > 0)
            line += std::string("=") + token.data();
    }
    seen.push_back(line);
}

class Parser : public ::testing::Test {
protected:
    // A new scene for each test, so prefixes, flags and colours set by one script don't reach the
    // next test.
    test::UpdateScene s{"parser"};
    void SetUp() override {
        seen.clear();
        // Camera gets no reader, which lets the tests use it as a known kind whose block is
        // skipped.
        e3dSceneLanguage_SetReader("Mesh", RecordingReader);
        e3dSceneLanguage_SetReader("Light", RecordingReader);
    }
    // Null takes the recording functions out of the table again.
    void TearDown() override {
        e3dSceneLanguage_SetReader("Mesh", nullptr);
        e3dSceneLanguage_SetReader("Light", nullptr);
    }
    std::int32_t Parse(const char *text, e3dScriptWordFn callback = Host) {
        return s.scene->ParseScript(text, 1, callback);
    }
};

TEST_F(Parser, BlocksReachTheirReadersAndUnknownWordsTheHost) {
    // Covers several rules in one pass. The prefix is added to names that follow it, Camera's
    // block is skipped with its nested words, and lower-case "light" reaches the reader as
    // "Light". "End." stops the parse, so neither after_end nor the mesh behind it is seen.
    const char *text = "Begin Prefix lvl_ first_word\n"
                       "Mesh box { vertices { 1 2 3 } material \"a } b\" }\n"
                       "Camera cam { fov 45 { inner_word } }\n"
                       "host_pair 7\n"
                       "light lamp { range 10 }\n"
                       "master_color 255 0 0 255\n"
                       "End.\n"
                       "after_end Mesh late { }";
    EXPECT_EQ(Parse(text), 1);
    EXPECT_EQ(Joined(), "host first_word | Mesh lvl_box: vertices { 1 2 3 } material a } b | "
                        "host host_pair=7 | Light lvl_lamp: range 10");
    // Script colours run from 0 to 255 and are stored from 0 to 1.
    EXPECT_FLOAT_EQ(s.scene->masterColour[0], 1.0f);
    EXPECT_FLOAT_EQ(s.scene->masterColour[1], 0.0f);
    EXPECT_FLOAT_EQ(s.scene->masterColour[3], 1.0f);
    EXPECT_STREQ(s.scene->namePrefix, "lvl_");
}

TEST_F(Parser, WithoutAHostUnknownWordsAreNoErrors) {
    // With no host, stray words, numbers and braces are passed over, and the mesh after them still
    // reaches its reader.
    EXPECT_EQ(Parse("what is this 1 2 { } Mesh m { }", nullptr), 1);
    EXPECT_EQ(Joined(), "Mesh m:");
}

TEST_F(Parser, BadInputLoadsWhatItCan) {
    struct Case {
        const char *text;
        std::int32_t result;
        const char *seen;
    };
    // A result of 1 doesn't mean that the text was well formed. In the second case the inner "}"
    // closes just the nested block, so "Mesh a { }" is swallowed as part of the camera and no
    // reader runs.
    const Case cases[] = {
        // Unterminated blocks: what came before is kept, nothing leaks to the host.
        {"Mesh a { x Camera c { y", 1, "Mesh a: x Camera c { y"},
        {"Camera c { y { z } Mesh a { }", 1, ""},
        // A name over 31 characters reaches the reader as written.
        {"Mesh abcdefghijklmnopqrstuvwxyz0123456789 { } word", 1,
         "Mesh abcdefghijklmnopqrstuvwxyz0123456789: | host word"},
        // No name: the parse fails, objects before it stay.
        {"Mesh a { } Mesh", 0, "Mesh a:"},
        {"SensorSetHolder nobody Mesh a { }", 0, ""},
        // A known kind without a block: the next word is read as a word.
        {"Camera c word", 1, "host word"},
        {"", 1, ""},
        {"/* open comment", 1, ""},
    };
    for (const Case &c : cases) {
        seen.clear();
        EXPECT_EQ(Parse(c.text), c.result) << c.text;
        EXPECT_EQ(Joined(), c.seen) << c.text;
    }
}

TEST_F(Parser, AFailingReaderEndsTheParse) {
    e3dSceneLanguage_SetReader("Light", FailingReader);
    // The mesh before the failure keeps its entry, and the one after it is not reached.
    EXPECT_EQ(Parse("Mesh a { } Light l { } Mesh b { }"), 0);
    EXPECT_EQ(Joined(), "Mesh a:");
}

TEST_F(Parser, ReadersOnlyForObjectWords) {
    EXPECT_FALSE(e3dSceneLanguage_SetReader("Prefix", RecordingReader));
    EXPECT_TRUE(e3dSceneLanguage_SetReader("sensorset", RecordingReader));
    EXPECT_EQ(e3dSceneLanguage_Reader("SENSORSET"), RecordingReader);
    // TearDown resets just Mesh and Light, so this entry is removed here.
    e3dSceneLanguage_SetReader("SensorSet", nullptr);
}

TEST_F(Parser, SceneWords) {
    e3dScene *scene = s.scene;
    // The scene's other flags, kept to show that the script changes nothing beyond the bits under
    // test.
    std::uint32_t kept = scene->flags & ~std::uint32_t(0x1C000);
    // Later words override earlier ones: each Pick_by_RayT and BestQuality is followed by its
    // opposite, and the checks expect the second to win.
    EXPECT_EQ(Parse("Pick_by_RayT No_Pick_by_RayT Wireframe Override BestQuality StandardQuality "
                    "StaticMeshes PickableMeshes LightsAreDisabled force_none_ON "
                    "Bodies_UserTag 12 SubPrefix sub_ ClipFront 0.5"),
              1);
    EXPECT_EQ(scene->flags & 0x14000u, 0u);
    EXPECT_EQ(scene->flags & ~std::uint32_t(0x1C000 | e3dSCENE_WIREFRAME | e3dSCENE_OVERRIDE),
              kept);
    EXPECT_TRUE(scene->flags & e3dSCENE_WIREFRAME);
    EXPECT_FALSE(scene->flags & e3dSCENE_BEST_QUALITY);
    EXPECT_EQ(scene->defaultMeshFlags, 0x6000u);
    EXPECT_EQ(scene->defaultLightFlags, 2u);
    EXPECT_EQ(scene->materialRenderMask, 0);
    EXPECT_EQ(scene->bodyUserTag, 12);
    EXPECT_STREQ(scene->subPrefix, "sub_");
    EXPECT_FLOAT_EQ(e3dNearClip, 0.5f);
    // ClipFront writes a global, not a member of the scene, so the value is put back by hand.
    e3dNearClip = 0.0001f;
    // Works on the same scene as the first script, so these words undo or replace state that is
    // already set. Pick_by_RayT now stands alone and leaves all three bits of 0x1C000 on.
    EXPECT_EQ(Parse("UnPrefix UnSubPrefix NoOverride Pick_by_RayT"), 1);
    EXPECT_STREQ(scene->namePrefix, "");
    EXPECT_EQ(scene->flags & 0x1C000u, 0x1C000u);
}

TEST_F(Parser, FadeOutReachesBlackAfterTenUnits) {
    EXPECT_EQ(Parse("master_color_fade_out 10"), 1);
    // Four steps of 2.5 make exactly 10 units, with no rounding in the sum. The colour reaches
    // zero and alpha stays at 1.
    for (int i = 0; i < 4; ++i)
        s.scene->Update(2.5f, nullptr);
    EXPECT_FLOAT_EQ(s.scene->masterColour[0], 0.0f);
    EXPECT_FLOAT_EQ(s.scene->masterColour[2], 0.0f);
    EXPECT_FLOAT_EQ(s.scene->masterColour[3], 1.0f);
}

TEST_F(Parser, ParseFormatted) {
    EXPECT_EQ(s.scene->ParseFormatted("Mesh %s_%d { size %d }", "wall", 3, 4), 1);
    EXPECT_EQ(Joined(), "Mesh wall_3: size 4");
}

TEST(ScriptCallback, LogAppendsWithinTheBuffer) {
    test::UpdateScene s("log");
    char buffer[32] = {};
    // Arguments count from 1, so entry 0 stays unused: scene in 1, text in 3, log buffer in 4 and
    // its size in 5.
    e3dWord a[E3D_DO_ARGS + 1] = {};
    a[1] = e3dWord_FromPtr(s.scene);
    a[3] = e3dWord_FromPtr("log hello unknown log world");
    a[4] = e3dWord_FromPtr(buffer);
    a[5] = e3dWord_FromInt(sizeof buffer);
    EXPECT_EQ(e3dDispatch_Do(e3dDO_PARSE_TEXT, a), 1u);
    EXPECT_STREQ(buffer, "log: hello\nlog: world\n");
    // Emptied by the caller: the next line starts at the beginning.
    buffer[0] = '\0';
    a[3] = e3dWord_FromPtr("log again");
    e3dDispatch_Do(e3dDO_PARSE_TEXT, a);
    EXPECT_STREQ(buffer, "log: again\n");
    // Never past the size given.
    char small[12];
    std::memset(small, 'x', sizeof small);
    // New lines are appended at the terminator, so the buffer must hold an empty string before its
    // first use.
    small[0] = '\0';
    a[4] = e3dWord_FromPtr(small);
    // Eight is less than the real size of 12, so an overrun would land in the 'x' bytes. "log: ab"
    // is 7 characters plus the terminator, which fills the 8; the rest of the word, its newline
    // and the second log line are dropped.
    a[5] = e3dWord_FromInt(8);
    a[3] = e3dWord_FromPtr("log abcdefgh log more");
    e3dDispatch_Do(e3dDO_PARSE_TEXT, a);
    EXPECT_STREQ(small, "log: ab");
    EXPECT_EQ(small[8], 'x');
    // Lets go of the log buffer, so that no pointer to this function's local arrays outlives the
    // test.
    e3dScriptCallback_SetLogBuffer(nullptr, 0);
}

} // namespace
