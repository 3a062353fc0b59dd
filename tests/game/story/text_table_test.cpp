// Text tables: reading, the cyclic readers, redirections, rendering and their limits.

#include "base/text/token_stream.h"
#include "game/state/scene_seams.h"
#include "text_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using TextTables = test::TextTest;

// Reads small text tables from strings and checks how their lines are stored, tagged for speech,
// stepped through and rendered. Each step returns the line at the cursor and goes round after the
// last one; a line starting with "+" hands the step to the named table, whose own cursor moves
// too. Tables live in one global list that the fixture empties around each test. The helper below
// takes n steps and writes a null line as "(null)", since a std::string cannot be built from null.
std::vector<std::string> Take(TextTable *t, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        const char *line = t->Next();
        out.push_back(line ? line : "(null)");
    }
    return out;
}

// NULL ends the block, so "after" is not a line. The wrap flag is set on the step that returns the
// first line again, not on the one that returns the last.
TEST_F(TextTables, ThreeLinesGoRoundAndNextWrapFlagsTheFourthStep) {
    TextTable *t = ReadTable("T", "none", "one two three NULL after");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, 3);
    EXPECT_EQ(Take(t, 5), (std::vector<std::string>{"one", "two", "three", "one", "two"}));
    // Five steps over three lines leave the cursor behind "two", so it must go back to the start
    // before the flags are counted.
    t->Rewind();
    int32_t wrapped = -1;
    EXPECT_STREQ(t->NextWrap(&wrapped), "one");
    EXPECT_EQ(wrapped, 0);
    t->NextWrap(&wrapped);
    t->NextWrap(&wrapped);
    EXPECT_EQ(wrapped, 0);
    EXPECT_STREQ(t->NextWrap(&wrapped), "one");
    EXPECT_EQ(wrapped, 1);
}

// The end mark is matched with its case, and quotes join words into one line without being kept.
TEST_F(TextTables, LowerCaseNullIsALineAndTheBlockEndsAtTheStreamEnd) {
    TextTable *t = ReadTable("T", "none", "null \"two words\"");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->count, 2);
    EXPECT_STREQ(t->GetLine(0), "null");
    EXPECT_STREQ(t->GetLine(1), "two words");
}

// Table names are compared without case, so "t" finds "T" and the second block appends.
TEST_F(TextTables, ASecondBlockOfOneNameAddsToTheListedTable) {
    ReadTable("T", "none", "a NULL");
    TextTable *t = ReadTable("t", "none", "b NULL");
    EXPECT_EQ(ge_TextTables().count, 1);
    EXPECT_EQ(t->count, 2);
}

TEST_F(TextTables, ARedirectionTakesTheOtherTablesNextLineAndAdvancesItsCursor) {
    TextTable *b = ReadTable("B", "none", "b1 b2 NULL");
    TextTable *a = ReadTable("A", "none", "a1 +b NULL");
    EXPECT_EQ(Take(a, 4), (std::vector<std::string>{"a1", "b1", "a1", "b2"}));
    // A cursor rests behind the last line and goes back to 0 only on the following step, so two
    // lines leave it at 2.
    EXPECT_EQ(a->cursor, 2);
    EXPECT_EQ(b->cursor, 2);
}

// The step passes over the dead redirection within the same call, so the caller never sees an
// empty result for it.
TEST_F(TextTables, AMissingTargetIsSkippedOnTheSameTable) {
    TextTable *a = ReadTable("A", "none", "+Nowhere a2 NULL");
    EXPECT_EQ(Take(a, 3), (std::vector<std::string>{"a2", "a2", "a2"}));
    a->Rewind();
    int32_t wrapped = 0;
    EXPECT_STREQ(a->NextWrap(&wrapped), "a2");
}

// The walk must give up with null here; following such redirections without a limit would never
// end.
TEST_F(TextTables, RedirectionWalksThatNeverReachALineGiveNoLine) {
    struct Case {
        const char *what;
        const char *a;
        const char *b;
    } cases[] = {
        {"every line to a missing table", "+X +Y NULL", "b NULL"},
        {"two tables into each other", "+B NULL", "+A NULL"},
        {"a table into itself", "+A +A NULL", "b NULL"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Without this the new blocks would be appended to the A and B of the previous case.
        ge_TextTables_Clear();
        TextTable *a = ReadTable("A", "none", k.a);
        ReadTable("B", "none", k.b);
        EXPECT_EQ(a->Next(), nullptr);
        int32_t wrapped = 0;
        EXPECT_EQ(a->NextWrap(&wrapped), nullptr);
    }
}

TEST_F(TextTables, GetLineOutsideTheSlotsIsNotAvailable) {
    TextTable *t = ReadTable("T", "none", "a NULL");
    EXPECT_STREQ(t->GetLine(32), "not available");
    EXPECT_STREQ(t->GetLine(-1), "not available");
    // Index 31 is a real slot, though lines fill only 0 to 30: inside the slots an empty one gives
    // null, outside them the fixed text comes back.
    EXPECT_EQ(t->GetLine(31), nullptr);
}

TEST_F(TextTables, ATableKeepsThirtyOneLinesAndDropsLongOnes) {
    std::string body;
    for (int i = 0; i < 33; ++i)
        body += "l" + std::to_string(i) + " ";
    body += std::string(255, 'x') + " " + std::string(256, 'y') + " " + std::string(300, 'z');
    body += " NULL";
    ge_TextTables_Clear();
    TextTable *t = ReadTable("T", "none", body);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, GE_TEXT_TABLE_LINES);
    EXPECT_STREQ(t->GetLine(0), "l0");
    EXPECT_STREQ(t->GetLine(30), "l30");
    ASSERT_NE(t->Render(), nullptr);

    // The table above was full before its long lines came, so a fresh one shows the length limit:
    // 255 characters fit and 256 are dropped. Add returns 1 both times; only the count tells them
    // apart.
    TextTable u;
    EXPECT_EQ(u.Add(std::string(255, 'x').c_str()), 1);
    EXPECT_EQ(u.Add(std::string(256, 'y').c_str()), 1);
    EXPECT_EQ(u.count, 1);
}

TEST_F(TextTables, TheBlockAfterAnOverlongTokenStillReadsToNull) {
    TextTable *t = ReadTable("T", "none", "a " + std::string(300, 'z') + " b NULL c");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, 2);
    EXPECT_STREQ(t->GetLine(1), "b");
}

// A known line is recognised without case: "hello" gets number 0000 from "Hello" but keeps its own
// spelling. Redirections get no tag, and the speaker "none" in any case turns tagging off.
TEST_F(TextTables, SpokenLinesAreTaggedInOrderAndKnownLinesKeepTheirNumber) {
    TextTable *t = ReadTable("T", "Hero", "Hello Bye hello +Other NULL");
    ASSERT_EQ(t->count, 4);
    EXPECT_STREQ(t->GetLine(0), "_0000Hello");
    EXPECT_STREQ(t->GetLine(1), "_0001Bye");
    EXPECT_STREQ(t->GetLine(2), "_0000hello");
    EXPECT_STREQ(t->GetLine(3), "+Other");
    TextTable *n = ReadTable("N", "NONE", "Hello NULL");
    EXPECT_STREQ(n->GetLine(0), "Hello");
}

TEST_F(TextTables, WithoutASpeakerTheDefaultSpeakerSays) {
    ReadTable("T", nullptr, "Hello NULL");
    ge_SpeechSpeaker *s = ge_Speech_LookupSpeaker(ge_DefaultTextTableSpeaker);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 1);
}

TEST_F(TextTables, OnlyCutSceneTracingLeavesTableLinesUntagged) {
    ge_GetGame().speechTracingOnlyCutScene = 1;
    TextTable *t = ReadTable("T", "Hero", "Hello NULL");
    EXPECT_STREQ(t->GetLine(0), "Hello");
    // The speaker is not even registered, so the flag stops more than the visible tag.
    EXPECT_EQ(ge_Speech_LookupSpeaker("Hero"), nullptr);
}

TEST_F(TextTables, RenderQuotesTheShownTextAndKeepsRedirections) {
    TextTable *t = ReadTable("T", "Hero", "a b c Hello \"  \" +Other NULL");
    EXPECT_STREQ(t->Render(), "\"a\"\n\"b\"\n\"c\"\n\"Hello\"\n+Other\n");
    // The flag is read at each render: the same table shows its tags now and hid them before. The
    // blank line is left out both times.
    ge_GetGame().speechEnumeration = 1;
    EXPECT_STREQ(t->Render(), "\"_0000a\"\n\"_0001b\"\n\"_0002c\"\n\"_0003Hello\"\n+Other\n");
    TextTable empty;
    EXPECT_EQ(empty.Render(), nullptr);
}

TEST_F(TextTables, ResetKeepsTheBuffersClearKeepsTheCursor) {
    TextTable *t = ReadTable("T", "none", "a b NULL");
    t->Next();
    t->Clear();
    // Clear drops the lines but leaves the cursor at 1, whereas Reset also sets it to 0.
    EXPECT_EQ(t->count, 0);
    EXPECT_EQ(t->cursor, 1);
    EXPECT_EQ(t->GetLine(0), nullptr);
    t->Add("c");
    // Kept to show that Reset leaves the allocated line buffer in place for reuse.
    char *buffer = t->lines[0];
    t->Reset();
    EXPECT_EQ(t->cursor, 0);
    EXPECT_EQ(t->lines[0], buffer);
    int32_t wrapped = 0;
    EXPECT_EQ(t->NextWrap(&wrapped), nullptr);
    // A table without lines gives null and still reports a wrap.
    EXPECT_EQ(wrapped, 1);
}

TEST_F(TextTables, TheStoryClearDeletesEveryTable) {
    ReadTable("A", "Hero", "x NULL");
    ReadTable("B", "none", "y NULL");
    ge_TextTables_Clear();
    EXPECT_EQ(ge_TextTables().count, 0);
    EXPECT_EQ(ge_FindTextTable("A"), nullptr);
}

} // namespace
