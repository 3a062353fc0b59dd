// Program entry of the game.

#include "game/shell/startup.h"

#include <cstdio>

int main(int argc, char **argv) {
    // The process-wide objects in their order, ending with the engine binding (the process
    // ends with code 1 when no engine binds).
    ge_StaticStartUp();
    fprintf(stderr, "veskar: the game shell is not built yet\n");
    return 1;
}
