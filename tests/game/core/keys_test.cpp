// Key bindings and the key state.

#include "game/core/keys.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The bindings and key state are global, so each test starts by restoring the default rows and
// clearing all keys. The latch comes last because it keeps the state that later presses are
// compared with; latching before the clear could carry over a key from the previous test.
class Keys : public testing::Test {
protected:
    void SetUp() override {
        ge_InitKeyBindings();
        memset(ge_KeyState, 0, sizeof ge_KeyState);
        ge_LatchKeyBindings();
    }
};

TEST_F(Keys, LookupByNameOrDescription) {
    // Rows are searched in order, so the description "Gas" of row 16 hides the name GAS of row 53.
    struct {
        const char *word;
        uint8_t code;
    } cases[] = {{"OPERATE", 28}, {"operate", 28}, {"Do", 28},    {"camera up", 201},
                 {"GAS", 200},    {"gas", 200},    {"SKIP", 211}, {"no such key", 0}};
    // Addresses are compared, not values, since every byte is 0 here. An unknown word gives the
    // byte of code 0 rather than null.
    for (auto &c : cases)
        EXPECT_EQ(ge_KeyStateByteFor(c.word), &ge_KeyState[c.code]) << c.word;
}

// Where rows share a description, the lowest row wins; here that is 41, bound to code 208.
TEST_F(Keys, SharedDescriptionFindsTheFirstRow) {
    EXPECT_EQ(ge_FindKeyBinding("One step back in combat state"), &ge_KeyBindings[41]);
    EXPECT_EQ(ge_FindKeyBinding("One step back in combat state")->code, 208);
}

// Lookups follow rows whose texts change: a renamed row no longer answers to its old name, an
// earlier row that takes a later row's text hides it, and a cleared row answers to "".
TEST_F(Keys, LookupFollowsChangedRows) {
    EXPECT_EQ(ge_FindKeyBinding("LEFT"), &ge_KeyBindings[5]);
    // Row 5 loses both old texts, so LEFT and Turn left find nothing afterwards. Row 3 takes the
    // text Skip and hides the later SKIP row, as case is ignored. Row 0 ends up with no text at
    // all.
    ge_SetKeyBinding(5, "Pivot", 77, "PIVOT");
    ge_SetKeyBinding(3, "Skip", 90, nullptr);
    ge_SetKeyBinding(0, nullptr, 0, nullptr);
    struct {
        const char *word;
        int row; // -1: none
    } cases[] = {{"LEFT", -1},     {"Turn left", -1},  {"pivot", 5},    {"PIVOT", 5},
                 {"skip", 3},      {"SKIP", 3},        {"Space", -1},   {"examine", -1},
                 {"", 0},          {"Gas", 16},        {"gas_opt", 16}, {"Steer Right", 19},
                 {"Camera Up", 2}, {"Camera Down", -1}};
    for (auto &c : cases)
        EXPECT_EQ(ge_FindKeyBinding(c.word), c.row < 0 ? nullptr : &ge_KeyBindings[c.row])
            << c.word;
    EXPECT_EQ(ge_FindKeyBinding(nullptr), nullptr);
    // Restoring the defaults must undo the lookups too. The empty word moves from row 0 back to
    // row 28, the first default row with an empty text.
    ge_InitKeyBindings();
    EXPECT_EQ(ge_FindKeyBinding("LEFT"), &ge_KeyBindings[5]);
    EXPECT_EQ(ge_FindKeyBinding("Space"), &ge_KeyBindings[0]);
    EXPECT_EQ(ge_FindKeyBinding(""), &ge_KeyBindings[28]);
}

TEST_F(Keys, UnsetRowAndNames) {
    EXPECT_EQ(ge_KeyBindings[28].code, 0);
    EXPECT_STREQ(ge_KeyBindings[28].name, "");
    EXPECT_STREQ(ge_KeyBindings[2].name, "Camera Up");
    EXPECT_STREQ(ge_KeyBindings[49].name, "YES");
}

// Down looks at the current state alone, while pressed also needs the key to have been up at the
// last latch. Row 49 is bound to code 31, the byte set here.
TEST_F(Keys, PressedOnlyOnTheFirstTick) {
    ge_KeyState[31] = GE_KEY_DOWN;
    EXPECT_TRUE(ge_KeyBindingPressed(49));
    ge_LatchKeyBindings();
    EXPECT_TRUE(ge_KeyBindingDown(49));
    EXPECT_FALSE(ge_KeyBindingPressed(49));
    ge_KeyState[31] = 0;
    // Latching while the key is up is what makes the next press count as new; without this step
    // the key would still pass for held.
    ge_LatchKeyBindings();
    ge_KeyState[31] = GE_KEY_DOWN;
    EXPECT_TRUE(ge_KeyBindingPressed(49));
    EXPECT_FALSE(ge_KeyBindingDown(61));
}

} // namespace

namespace {

bool inFront;
bool sDown;
bool Front() { return inFront; }
// Fills the whole state as a device would, so a key not held is written as 0. Only code 31, the
// key of row 49, can be down, and sDown decides it.
void Read(uint8_t *state, int32_t) {
    memset(state, 0, 256);
    if (sDown)
        state[31] = GE_KEY_DOWN;
}

TEST_F(Keys, TickReadAndLatchSeeEachPressOnce) {
    const ge_KeyboardSource source = {Front, Read};
    ge_SetKeyboardSource(&source);
    struct {
        bool front, down;
        // What the bindings must report between the read and the latch of that tick.
        bool seenDown, pressed;
    } ticks[] = {
        {true, true, true, true},    // goes down
        {true, true, true, false},   // held: no new press
        {false, true, false, false}, // window behind: every key up
        {true, true, true, true},    // in front again: a new press
        {true, false, false, false}, // released
        {true, true, true, true},    // pressed again
    };
    int n = 0;
    for (auto &t : ticks) {
        inFront = t.front;
        sDown = t.down;
        // The order is the one a tick needs: read, ask, then latch. Latching before the questions
        // would make pressed false in every tick, because the current state would be compared with
        // itself.
        ge_ReadKeysForTick(0);
        EXPECT_EQ(ge_KeyBindingDown(49), t.seenDown) << "tick " << n;
        EXPECT_EQ(ge_KeyBindingPressed(49), t.pressed) << "tick " << n;
        ge_LatchKeyBindings();
        ++n;
    }
    // SetUp doesn't reset the source, so each test that sets one takes it away again for the tests
    // after it.
    ge_SetKeyboardSource(nullptr);
}

TEST_F(Keys, AHeldBackKeyCountsAsUpUntilItIsReleased) {
    const ge_KeyboardSource source = {Front, Read};
    ge_SetKeyboardSource(&source);
    inFront = true;
    sDown = true;
    ge_ReadKeysForTick(0);
    // The key has to be read as down before this call, since only keys down at that moment are
    // held back. The third tick, in which the key is up, ends the hold, and the fourth shows it
    // down again.
    ge_HoldBackDownKeys();
    const bool seen[] = {false, false, false, true}; // held, held, released, pressed again
    const bool down[] = {true, true, false, true};
    for (int n = 0; n < 4; ++n) {
        sDown = down[n];
        ge_ReadKeysForTick(0);
        EXPECT_EQ(ge_KeyBindingDown(49), seen[n]) << "tick " << n;
    }
    ge_SetKeyboardSource(nullptr);
}

TEST_F(Keys, WithoutAWindowDeviceTheWindowIsInFrontAndNoKeyIsDown) {
    ge_SetKeyboardSource(nullptr);
    // Set by hand to show that the read clears old state even with no source to fill it.
    ge_KeyState[1] = GE_KEY_DOWN;
    ge_ReadKeysForTick(0);
    EXPECT_FALSE(ge_KeyBindingDown(45));
}

// Rows 45 and 46 are both bound to code 1, so one key press answers for both and neither uses it
// up.
TEST_F(Keys, AbortAndMenuShareEscape) {
    ge_KeyState[1] = GE_KEY_DOWN;
    EXPECT_TRUE(ge_KeyBindingPressed(45));
    EXPECT_TRUE(ge_KeyBindingPressed(46));
}

} // namespace
