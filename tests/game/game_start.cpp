// The game's test program starts as the game does at the top of main: every script command in
// the table, before the first test.

#include "game/app/startup.h"

#include <gtest/gtest.h>

namespace {

class GameStart : public testing::Environment {
public:
    void SetUp() override { ge_RegisterScriptCommands(); }
};

testing::Environment *const gameStart = testing::AddGlobalTestEnvironment(new GameStart);

} // namespace
