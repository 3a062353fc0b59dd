// Program entry of the game.

#include "game/app/startup.h"
#include "game/app/user_main.h"
#include "game/core/usage.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (ge_CommandLineInfo(argc, argv, stdout))
        return 0;
    ge_WarnUnknownOptions(argc, argv, stderr);
    // The process-wide objects in their order, ending with the engine binding (the process
    // ends with code 1 when no engine binds).
    ge_StaticStartUp();
    static char commandLine[8192];
    ge_JoinArguments(argc, argv, commandLine, sizeof commandLine);
    exit(WinMain(0, 0, commandLine, 1));
}
