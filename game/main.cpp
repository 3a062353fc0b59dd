// Program entry of the game.

#include "base/osi_log.h"
#include "game/shell/engine_binding.h"
#include "game/shell/game.h"
#include "game/shell/user_main.h"

#include <cstdlib>

int main(int argc, char **argv) {
    // Start-up in order: the game object, the logs cleared, then the engine bound (the process
    // ends with code 1 when no engine binds).
    ge_GetGame();
    osi_ClearLogs();
    ge_BindEngineStatic();
    static char commandLine[8192];
    ge_JoinArguments(argc, argv, commandLine, sizeof commandLine);
    exit(WinMain(0, 0, commandLine, 1));
}
