// The usage and version texts of the game program, and the line for an unknown option.

#include "game/core/usage.h"

#include "engine/abi/abi.h"

#include <cstring>

namespace {

// Answers the two informational options and reports unknown ones, with the texts held as
// constants. Both functions walk the arguments alike, from argv[1] to argc or the first null
// entry, and write only to the stream they are given. They keep no state and leave the arguments
// as they are, so neither depends on the other having run.
constexpr char kVersion[] = "veskar 1.0 (engine interface " E3D_INTERFACE_TAG ")\n";

// One literal joined from its lines, so each line needs its own \n. The 640 x 480 window is also
// named in the unknown-option line below; change both together.
constexpr char kUsage[] =
    "Usage: veskar [ARGUMENT...]\n"
    "       veskar --help | --version\n"
    "\n"
    "Run from the folder that holds Config.gsc and the data (build/release/data after a\n"
    "build, a copy of data/ that every build makes again: edit the files under data/).\n"
    "Without an argument the start-up dialog asks for the sound driver, mixing\n"
    "quality, 3D device and resolution, then the game opens full screen; any argument (for\n"
    "example -w) skips the dialog and opens a 640 x 480 window. The place played is\n"
    "StartMainplace: in Config.gsc (Track01, the car circuit; Track02, the adventure;\n"
    "Track03 to Track06, the circuit's variants).\n"
    "\n"
    "Settings from the environment:\n"
    "  VESKAR_HEADLESS=1          no window and no sound device\n"
    "  VESKAR_TICK_PER_FRAME=1    one tick a frame, unpaced: runs repeat exactly\n"
    "  VESKAR_CLOSE_AFTER_FRAME=N close the window after game frame N\n"
    "  VESKAR_DUMP_DIR=DIR        write the shown frames to DIR as TGA pictures\n"
    "  VESKAR_DUMP_FRAMES=LIST    which frames to write (\"3\", \"1,5,9\", \"10-20\", \"all\")\n"
    "  VESKAR_KEYS=LIST           scripted keys: FRAME:CODE+ (down), FRAME:CODE- (up)\n"
    "  VESKAR_MOUSE=LIST          scripted mouse: FRAME:X:Y, FRAME:X:Y+, FRAME:X:Y-\n"
    "  VESKAR_TEXT=LIST           typed characters: FRAME:TEXT\n"
    "  VESKAR_RASTER_THREADS=N    threads that draw the 3D picture (1 to 64)\n"
    "  VESKAR_DESKTOP_DEPTH=16    a 16-bit desktop for windows\n"
    "  VESKAR_NET_ADDRESS=A.B.C.D the address network hosts listen on (127.0.0.1)\n"
    "  VESKAR_NET_PORT=N          the session-enumeration port (29920)\n"
    "\n"
    "Files: the logs error.txt, warning.txt and debug.txt are written in the working folder\n"
    "(deleted at every start; on with the word logs in vexalon.cfg); saved games go to\n"
    "Save/Save00.sav ... in the data folder; the start-up dialog's choices to System.gsc.\n"
    "Exit codes: 0 after Esc, a closed window or a signal; 1 after a fatal error.\n";

} // namespace

int ge_CommandLineInfo(int argc, char **argv, std::FILE *out) {
    for (int i = 1; i < argc && argv[i]; ++i) {
        // The first match wins: "--version --help" prints the version and returns. Other arguments
        // before it are passed over, so "-w --help" still prints the usage.
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, out);
            return 1;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs(kVersion, out);
            return 1;
        }
    }
    return 0;
}

int ge_WarnUnknownOptions(int argc, char **argv, std::FILE *err) {
    int lines = 0;
    for (int i = 1; i < argc && argv[i]; ++i) {
        const char *a = argv[i];
        // Matching is exact and case-sensitive: "-W" and a lone "-" are reported, while "track"
        // has no leading dash and passes unmentioned. An empty argument is passed over too, as its
        // first character is the terminator.
        if (a[0] != '-' || std::strcmp(a, "-w") == 0 || std::strcmp(a, "--help") == 0 ||
            std::strcmp(a, "--version") == 0)
            continue;
        // The argument goes in through %s, so a percent sign in it prints as it stands.
        std::fprintf(err,
                     "veskar: unknown option \"%s\", taken as any argument (no start-up dialog, "
                     "a 640 x 480 window); veskar --help lists the arguments\n",
                     a);
        ++lines;
    }
    return lines;
}
