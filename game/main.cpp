// Program entry of the game.

#include "base/osi_log.h"
#include "game/shell/engine_binding.h"

#include <cstdio>

int main(int argc, char **argv) {
    // Start-up in order: the logs are cleared, then the engine is bound (the process ends
    // with code 1 when no engine binds).
    osi_ClearLogs();
    ge_BindEngineStatic();
    fprintf(stderr, "veskar: the game shell is not built yet\n");
    return 1;
}
