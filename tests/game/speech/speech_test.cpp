// The speech table: registration and tags, lookups, displayed text, limits and the tracer.

#include "game/app/game_seams.h"
#include "game/people/character.h"
#include "game/script/script.h"
#include "game/state/game_readers.h"
#include "game/state/game_script_world.h"
#include "game/state/scene.h"
#include "game/story/text_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using Speech = test::TextTest;

// A text in a buffer of the size loaders give it.
struct Text {
    // Registering writes the tag into the caller's buffer, so each text needs a writable copy with
    // room to spare; a string literal would not do.
    explicit Text(const char *t) { snprintf(buffer, sizeof buffer, "%s", t); }
    char buffer[256];
};

// Speaker and sentence are matched without regard to case, and the tag is put in front of the text
// in place. The third call shares number 0 with the first two yet keeps its own capitals; only
// "Bye" takes a new number, so four calls leave a count of 2.
TEST_F(Speech, OneSentenceGetsOneTagWhateverItsCase) {
    Text a("Hello there"), b("Hello there"), c("HELLO THERE"), d("Bye");
    EXPECT_EQ(ge_Speech_RegisterLine("Hero", a.buffer, sizeof a.buffer), 1);
    EXPECT_EQ(ge_Speech_RegisterLine("hero", b.buffer, sizeof b.buffer), 1);
    EXPECT_EQ(ge_Speech_RegisterLine("HERO", c.buffer, sizeof c.buffer), 1);
    EXPECT_EQ(ge_Speech_RegisterLine("Hero", d.buffer, sizeof d.buffer), 1);
    EXPECT_STREQ(a.buffer, "_0000Hello there");
    EXPECT_STREQ(b.buffer, "_0000Hello there");
    EXPECT_STREQ(c.buffer, "_0000HELLO THERE");
    EXPECT_STREQ(d.buffer, "_0001Bye");
    ge_SpeechSpeaker *s = ge_Speech_LookupSpeaker("HERO");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 2);
    EXPECT_EQ(ge_Speech_FindLine(s, "bye"), 1);
    EXPECT_EQ(ge_Speech_FindLine(s, "nothing"), -1);
}

TEST_F(Speech, RefusedTextsStayAsTheyAre) {
    struct Case {
        const char *what;
        const char *text;
        int32_t size;
    } cases[] = {
        {"empty", "", 256},
        {"blank", "  \t ", 256},
        {"no room for the tag", "Hello", 10},
    };
    // The size handed over is the case's own and not that of the buffer, so the third case is
    // refused for its stated room although 256 bytes are there. A refusal returns 0 and must leave
    // the text unchanged.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Text t(k.text);
        EXPECT_EQ(ge_Speech_RegisterLine("Hero", t.buffer, k.size), 0);
        EXPECT_STREQ(t.buffer, k.text);
    }
    EXPECT_EQ(ge_Speech_RegisterLine("Hero", nullptr, 256), 0);
    Text fits("Hello");
    // The smallest size that works: five characters of tag, five of "Hello" and the terminator
    // make 11. With 10, as above, the text is refused.
    EXPECT_EQ(ge_Speech_RegisterLine("Hero", fits.buffer, 11), 1);
    EXPECT_STREQ(fits.buffer, "_0000Hello");
}

TEST_F(Speech, TheFirstLineOfASpeakerIsNumberZeroAndNamesItsFile) {
    Text t("Hi");
    ge_Speech_RegisterLine("Guard", t.buffer, sizeof t.buffer);
    EXPECT_STREQ(t.buffer, "_0000Hi");
    char path[512];
    ge_Speech_FilePath("Guard", 0, path, sizeof path);
    const std::string p = path;
    EXPECT_EQ(p.substr(p.size() - strlen("/Guard0000.mp3")), "/Guard0000.mp3");
    EXPECT_NE(p.find("/speech/"), std::string::npos);
}

// Hero holds two lines here, so just the numbers 0 and 1 are tags. "_0002c" is one past the end,
// "_12" has too few digits, "_00a1x" has a letter among them and "0001b" lacks the underscore.
TEST_F(Speech, OnlyFourDigitsBelowTheCountMakeATag) {
    Text a("12 apples"), b("b");
    ge_Speech_RegisterLine("Hero", a.buffer, sizeof a.buffer);
    ge_Speech_RegisterLine("Hero", b.buffer, sizeof b.buffer);
    // A sentence that itself starts with digits is still tagged, and the four-digit width keeps
    // the tag apart from it: "_0000" and then "12 apples".
    EXPECT_STREQ(a.buffer, "_000012 apples");
    ge_SpeechSpeaker *s = ge_Speech_LookupSpeaker("Hero");
    struct Case {
        const char *text;
        int32_t number;
    } cases[] = {{"_000012 apples", 0}, {"_0001b", 1},  {"_0002c", -1}, {"_9999x", -1},
                 {"_12", -1},           {"_00a1x", -1}, {"0001b", -1}};
    for (const Case &k : cases)
        EXPECT_EQ(ge_Speech_TagNumber(s, k.text), k.number) << k.text;
    EXPECT_EQ(ge_Speech_LoadLine("Hero", "_9999x", nullptr, 0), nullptr);
}

TEST_F(Speech, ShownTextDropsTheTagUnlessEnumerationIsOn) {
    EXPECT_STREQ(ge_Speech_GetLine("Hero", "plain", nullptr, 1), "plain");
    // This test registers no lines, so removing the tag from the shown text goes by its form and
    // does not need number 3 to exist.
    EXPECT_STREQ(ge_Speech_GetLine("Hero", "_0003Hello", nullptr, 0), "Hello");
    // A text that starts like a tag but is shorter than one shows as empty.
    EXPECT_STREQ(ge_Speech_GetLine("Hero", "_01", nullptr, 0), "");
    EXPECT_EQ(ge_Speech_GetLine("Hero", nullptr, nullptr, 0), nullptr);
    ge_GetGame().speechEnumeration = 1;
    EXPECT_STREQ(ge_Speech_GetLine("Hero", "_0003Hello", nullptr, 0), "_0003Hello");
}

TEST_F(Speech, AMissingRecordingShowsTheLineWithoutSound) {
    Text t("Hello");
    ge_Speech_RegisterLine("Nobody", t.buffer, sizeof t.buffer);
    ge_SpeechEntry *entry = nullptr;
    EXPECT_STREQ(ge_Speech_GetLine("Nobody", t.buffer, &entry, 1), "Hello");
    // The entry is handed out even though no recording was found; a null sample marks the silence,
    // and freeing such an entry has to work too.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->sample, nullptr);
    ge_Speech_FreeEntrySample(entry);
}

TEST_F(Speech, The33rdSpeakerAndThe1025thLineStayUntagged) {
    char name[16];
    for (int i = 0; i < GE_SPEECH_SPEAKERS; ++i) {
        snprintf(name, sizeof name, "S%d", i);
        // The same text serves for every speaker, since sentences are numbered per speaker and
        // cannot collide between them.
        Text t("x");
        ASSERT_EQ(ge_Speech_RegisterLine(name, t.buffer, sizeof t.buffer), 1);
    }
    Text extra("x");
    EXPECT_EQ(ge_Speech_RegisterLine("Extra", extra.buffer, sizeof extra.buffer), 0);
    EXPECT_STREQ(extra.buffer, "x");
    EXPECT_EQ(ge_Speech_FindSpeaker("Extra"), nullptr);

    // The first loop took every speaker slot, so without this reset "Hero" would be refused as
    // "Extra" was.
    ge_Speech_Reset();
    for (int i = 0; i < GE_SPEECH_LINES; ++i) {
        // The loop number as text makes each sentence different, so each takes a line of its own,
        // and the sentence equals its number.
        Text t(std::to_string(i).c_str());
        ASSERT_EQ(ge_Speech_RegisterLine("Hero", t.buffer, sizeof t.buffer), 1);
    }
    Text last("one more");
    EXPECT_EQ(ge_Speech_RegisterLine("Hero", last.buffer, sizeof last.buffer), 0);
    EXPECT_STREQ(last.buffer, "one more");
    // A full speaker still recognises a sentence it holds. "1023" was the last one stored, so the
    // result is the tag "_1023" followed by the text "1023".
    Text known("1023");
    EXPECT_EQ(ge_Speech_RegisterLine("Hero", known.buffer, sizeof known.buffer), 1);
    EXPECT_STREQ(known.buffer, "_10231023");
}

TEST_F(Speech, ALongSpeakerNameFindsItsSlotAgain) {
    const std::string longName(40, 'n');
    // FindSpeaker takes a free slot for a name it does not know, unlike LookupSpeaker, which
    // returns null. The second call must land in the same slot; if the long name failed to match,
    // it would fill slot 1, which is checked to be empty.
    ge_SpeechSpeaker *s = ge_Speech_FindSpeaker(longName.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ge_Speech_FindSpeaker(longName.c_str()), s);
    EXPECT_EQ(ge_Speech_Speaker(1)->name[0], 0);
}

TEST_F(Speech, ResetEmptiesEverySpeaker) {
    Text a("a"), b("b");
    ge_Speech_RegisterLine("Hero", a.buffer, sizeof a.buffer);
    ge_Speech_RegisterLine("Guard", b.buffer, sizeof b.buffer);
    ge_Speech_Reset();
    EXPECT_EQ(ge_Speech_Speaker(0)->name[0], 0);
    EXPECT_EQ(ge_Speech_Speaker(0)->count, 0);
    EXPECT_EQ(ge_Speech_LookupSpeaker("Guard"), nullptr);
}

TEST_F(Speech, TracingKeepsTextsUntaggedAndWritesALinePerNewText) {
    char dir[] = "/tmp/speech_tracer_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ge_Game &game = ge_GetGame();
    // The path and place belong to the one global game object, so they are kept here and put back
    // before the temporary directory is removed.
    char keptPath[sizeof game.gamePath], keptPlace[sizeof game.place];
    memcpy(keptPath, game.gamePath, sizeof keptPath);
    memcpy(keptPlace, game.place, sizeof keptPlace);
    snprintf(game.gamePath, sizeof game.gamePath, "%s", dir);
    snprintf(game.place, sizeof game.place, "Town");
    const std::string gameplay = std::string(dir) + "/Town/gameplay";
    ASSERT_EQ(system(("mkdir -p " + gameplay).c_str()), 0);
    game.speechTracing = 1;
    ge_Speech_StartTracer();
    Text a("Hello"), b("hello");
    EXPECT_EQ(ge_Speech_RegisterLine("Hero", a.buffer, sizeof a.buffer), 1);
    // A repeated sentence still returns 1 while tracing, but adds neither a line to the count nor
    // one to the file.
    EXPECT_EQ(ge_Speech_RegisterLine("Hero", b.buffer, sizeof b.buffer), 1);
    EXPECT_STREQ(a.buffer, "Hello");
    EXPECT_STREQ(b.buffer, "hello");
    EXPECT_EQ(ge_Speech_LookupSpeaker("Hero")->count, 1);
    // The trace is read with no call to end it first, so a line has to be in the file by the time
    // registering returns.
    std::ifstream in(gameplay + "/speech" + game.scriptExtension);
    std::stringstream text;
    text << in.rdbuf();
    const std::string traced = text.str();
    EXPECT_EQ(traced.rfind("//SpeechTracer File Map!MainPlace: Town", 0), 0u) << traced;
    EXPECT_NE(traced.find(" Hero: \tHero0000 \t( -1 ) \t\"Hello\"\n"), std::string::npos) << traced;
    EXPECT_EQ(traced.find("\"hello\""), std::string::npos);
    memcpy(game.gamePath, keptPath, sizeof keptPath);
    memcpy(game.place, keptPlace, sizeof keptPlace);
    ASSERT_EQ(system((std::string("rm -rf ") + dir).c_str()), 0);
}

TEST_F(Speech, TheSayHookSpeaksForTheOwner) {
    const ge_ScriptCommand *command = ge_ScriptFindCommand("wait_time");
    ASSERT_NE(command, nullptr);
    ge_Character hero("Hero");
    ge_ScriptInstruction ins{};
    ins.command = command;
    // The hook is given no size, so the buffer has the length of the longest script token plus a
    // terminator.
    std::string buffer(GE_SCRIPT_TOKEN_MAX + 1, '\0');
    snprintf(&buffer[0], buffer.size(), "Hi");
    ge_GetGameScriptWorld().RegisterSaySpeech(&ins, &hero, &buffer[0]);
    EXPECT_STREQ(buffer.c_str(), "_0000Hi");
    // The first call tagged the buffer in place, so the plain text is written again before trying
    // without an owner.
    snprintf(&buffer[0], buffer.size(), "Hi");
    ge_GetGameScriptWorld().RegisterSaySpeech(&ins, nullptr, &buffer[0]);
    EXPECT_STREQ(buffer.c_str(), "Hi");
}

TEST_F(Speech, TheReadersHandTheCreditsAndPlacesTheirLines) {
    ge_GameReaders &readers = ge_GetGameReaders();
    source = "a b NULL";
    e3dTokenStream stream;
    ASSERT_TRUE(stream.OpenString(source.c_str(), static_cast<int32_t>(source.size())));
    ge_Scene scene;
    readers.ReadTextTable(scene, stream, "CREDITS", "Hero");
    TextTable *t = readers.FindTextTable("credits");
    ASSERT_NE(t, nullptr);
    char out[64];
    // Starts as true so that the first call has to clear it. The third call passes the end of the
    // two lines, returns to "a" and sets it.
    bool wrapped = true;
    readers.RewindTextTable(t);
    readers.NextTextLine(t, out, sizeof out, &wrapped);
    EXPECT_STREQ(out, "a");
    EXPECT_FALSE(wrapped);
    readers.NextTextLine(t, out, sizeof out, &wrapped);
    readers.NextTextLine(t, out, sizeof out, &wrapped);
    EXPECT_STREQ(out, "a");
    EXPECT_TRUE(wrapped);
    // Reading by index returns the stored text with its tag, whereas NextTextLine gave "a" without
    // one.
    EXPECT_TRUE(readers.TextTableLine(t, 1, out, sizeof out));
    EXPECT_STREQ(out, "_0001b");
    EXPECT_FALSE(readers.TextTableLine(t, 2, out, sizeof out));
    EXPECT_FALSE(readers.TextTableLine(t, -1, out, sizeof out));
    char hint[64] = "Look up";
    // The hint joins the same speaker's numbering as the table: "a" and "b" took 0 and 1, so it
    // becomes 2.
    readers.RegisterHint(scene, "Hero", hint, sizeof hint);
    EXPECT_STREQ(hint, "_0002Look up");
}

} // namespace
