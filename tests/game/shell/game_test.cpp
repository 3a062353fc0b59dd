// The game object's resets as the scripts see them.

#include "game/script/script.h"
#include "game/shell/game.h"

#include <gtest/gtest.h>

namespace {

TEST(Game, ResetEmptiesTheThreadTablesAndTheScriptLists) {
    ge_Game &game = ge_GetGame();
    ge_ScriptInstruction dummy{};
    // Each table gets a pointer in a different slot, 3, 0 and 63, so Reset has to sweep the
    // tables. The pointers aim at a local, so none may stay behind once the test returns.
    ge_ScriptTickThreads.slots[3] = &dummy;
    ge_ScriptFrameThreads.slots[0] = &dummy;
    ge_ScriptSensorThreads.slots[63] = &dummy;
    ge_ScriptProgram p;
    e3dTokenStream s;
    s.OpenString("mov 1 2 end", -1);
    ge_ScriptCompile(&p, s, &game.world, nullptr, "end", GE_AUDIO_GAME_EVENTS);
    // One pending link beforehand makes the zero after Reset meaningful.
    EXPECT_EQ(ge_ScriptPendingLinkCount(), 1);
    game.toolMode = 1;
    game.Reset();
    EXPECT_EQ(ge_ScriptTickThreads.slots[3], nullptr);
    EXPECT_EQ(ge_ScriptFrameThreads.slots[0], nullptr);
    EXPECT_EQ(ge_ScriptSensorThreads.slots[63], nullptr);
    EXPECT_EQ(ge_ScriptPendingLinkCount(), 0);
    EXPECT_EQ(game.toolMode, 0);
    EXPECT_EQ(game.speechTracingOnlyCutScene, 1);
    EXPECT_EQ(game.view3d, 1);
    // Reset works in place: the game keeps its address.
    EXPECT_EQ(ge_GameIfBuilt(), &game);
}

} // namespace
