// Program entry of the game.

#include "base/osi_log.h"

#include <cstdio>

int main(int argc, char **argv) {
    osi_ClearLogs();
    fprintf(stderr, "veskar: the game shell is not built yet\n");
    return 1;
}
