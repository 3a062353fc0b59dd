// The command table.

#include "game/app/startup.h"
#include "script_fixture.h"

#include <cctype>
#include <string>

namespace {

// The commands of the script language's core: flow control, threads, variables.
const char *const kCore[] = {
    "label",
    "jmp",
    "wjmp",
    "jmp_if_nz",
    "jmp_if_z",
    "jmp_if_e",
    "jmp_if_ne",
    "jmp_if_l",
    "jmp_if_g",
    "wjmp_if_nz",
    "wjmp_if_z",
    "wjmp_if_l",
    "jmp_if_key",
    "block",
    "if_key",
    "else",
    "endif",
    "wait_time",
    "wait_frames",
    "begin_thread",
    "begin_rthread",
    "end_thread",
    "variable",
    "array",
    "set_if_eqarray",
    "mov",
    "add",
    "sub",
    "mul",
    "div",
    "inc",
    "dec",
    "switch",
    "Rnd",
    "varset",
    "varadd",
    "varsub",
    "varmultiply",
    "vardivide",
    "if_g",
    "if_l",
    "if_ge",
    "if_le",
    "if_e",
    "if_ne",
    "if_nz",
    "if_z",
    "if_inrange",
    "if_outrange",
    "ifvargreat",
    "ifvarless",
    "ifvargreateq",
    "ifvarlesseq",
    "ifvareq",
    "ifvarnoteq",
    "ifvartrue",
    "ifvarfalse",
    "test",
    "t=",
    "t!=",
    "t<",
    "t>",
    "and",
    "or",
    "if_test",
    "get_mouse",
    "sel_mouse",
};

// Flips the case of letters in a pattern set by the seed, so a failing name fails the same way on
// the next run. Digits and signs pass through unchanged.
std::string MixCase(const std::string &s, unsigned seed) {
    std::string out = s;
    for (char &c : out) {
        seed = seed * 1103515245u + 12345u;
        // Bit 16 decides, because the low bits of such a generator repeat after very few steps.
        if ((seed >> 16) & 1)
            c = static_cast<char>(isupper(static_cast<unsigned char>(c)) ? tolower(c) : toupper(c));
    }
    return out;
}

TEST(Registry, EveryCoreCommandIsRegistered) {
    // Guards the list itself, so that a name dropped by accident is noticed.
    EXPECT_EQ(sizeof kCore / sizeof kCore[0], 67u);
    int conditions = 0;
    for (const char *name : kCore) {
        const ge_ScriptCommand *c = ge_ScriptFindCommand(name);
        ASSERT_NE(c, nullptr) << name;
        // The lookup ignores case, so the exact spelling, such as the capital in "Rnd", is checked
        // separately.
        EXPECT_STREQ(c->name, name);
        conditions += c->isCondition & 1;
    }
    // Twenty is also how many names in the list start with "if"; the jmp_if and wjmp_if forms do
    // not.
    EXPECT_EQ(conditions, 20);
}

TEST(Registry, LookupIgnoresCase) {
    const ge_ScriptCommand *c = ge_ScriptFindCommand("if_key");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->isCondition, 1u);
    EXPECT_EQ(ge_ScriptFindCommand("IF_KEY"), c);
    EXPECT_EQ(ge_ScriptFindCommand("If_Key"), c);
    // The start of a name is not a match.
    EXPECT_EQ(ge_ScriptFindCommand("if_ke"), nullptr);
    EXPECT_EQ(ge_ScriptFindCommand(""), nullptr);
    EXPECT_EQ(ge_ScriptFindCommand(nullptr), nullptr);
}

TEST(Registry, EveryRegisteredNameFindsItselfInAnyCase) {
    const ge_ScriptCommandTableT &t = ge_ScriptCommandTable;
    // Called for its side effect: a lookup sorts the table, and the walk below relies on that
    // order.
    ge_ScriptFindCommand("sort");
    ASSERT_EQ(t.sorted, 1);
    for (int32_t i = 0; i < t.count; ++i) {
        const ge_ScriptCommand *c = t.entries[i];
        EXPECT_EQ(ge_ScriptFindCommand(MixCase(c->name, i).c_str()), c) << c->name;
        if (i > 0) {
            // A result strictly below zero rules out two equal neighbours as well as a wrong
            // order.
            EXPECT_LT(ge_ScriptCompareCommands(&t.entries[i - 1], &t.entries[i]), 0);
        }
    }
}

TEST(Registry, HelpTexts) {
    EXPECT_STREQ(ge_ScriptFindCommand("if_inrange")->help, "if a<b && b<c then ...");
    // By these texts the two commands are exact opposites: with a = 1, b = 1, c = 3 the value is
    // out of range, since the bounds themselves do not count as inside.
    EXPECT_STREQ(ge_ScriptFindCommand("if_outrange")->help, "if b<=a || b>=c then ...");
    EXPECT_EQ(ge_ScriptFindCommand("mov")->help, nullptr);
}

ge_ScriptInstruction *Late(ge_ScriptProgram *, ge_ScriptInstruction *i) { return i->next; }

TEST(Registry, RegisteringAgainAddsNothing) {
    const int32_t count = ge_ScriptCommandTable.count;
    // Shows that the game's commands are already in the table, so the call below is a true repeat.
    ASSERT_NE(ge_ScriptFindCommand("quit_game"), nullptr);
    ge_RegisterScriptCommands();
    EXPECT_EQ(ge_ScriptCommandTable.count, count);
    // A repeated command is passed over without being counted as refused.
    EXPECT_EQ(ge_ScriptCommandTable.refused, 0);
}

TEST(Registry, LateRegistrationIsStillFound) {
    // This lookup leaves the table sorted, so the late command has to be put in order again before
    // it is found.
    ge_ScriptFindCommand("mov");
    // The table keeps a pointer to the command, so it is static and outlives the test.
    static ge_ScriptCommand late("aaa_registered_late", nullptr, Late);
    ge_ScriptRegisterCommands(&late, 1);
    EXPECT_EQ(ge_ScriptFindCommand("AAA_REGISTERED_LATE"), &late);
    EXPECT_NE(ge_ScriptFindCommand("mov"), nullptr);
}

} // namespace
