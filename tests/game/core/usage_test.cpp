// The program's --help and --version: what they print, that other arguments are left to the
// game, and that the program prints them before anything starts.

#include "game/core/usage.h"

#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// What fn (ge_CommandLineInfo or ge_WarnUnknownOptions) returns and writes for the arguments
// (after argv[0]).
std::pair<int, std::string> Call(int (*fn)(int, char **, std::FILE *),
                                 std::vector<std::string> args) {
    // The program name takes index 0, as in main. args is a copy owned by this call, so the
    // writable pointers into its strings stay valid until fn returns.
    std::vector<char *> argv{const_cast<char *>("veskar")};
    for (std::string &a : args)
        argv.push_back(a.data());
    std::FILE *out = std::tmpfile();
    const int r = fn(int(argv.size()), argv.data(), out);
    // The position after writing is the number of bytes written, which sizes the buffer. It must
    // be taken before the rewind, and the rewind must come before reading, as C requires a
    // reposition between writing and reading one stream.
    std::string text(size_t(std::ftell(out)), '\0');
    std::rewind(out);
    if (!text.empty())
        text.resize(std::fread(text.data(), 1, text.size(), out));
    std::fclose(out);
    return {r, text};
}

std::pair<int, std::string> Info(std::vector<std::string> args) {
    return Call(ge_CommandLineInfo, std::move(args));
}

// The match is exact: -help with one dash and --HELP in capitals are both left to the game. The
// position doesn't matter, as --help is also found behind -w.
TEST(Usage, HelpAndVersionArePrintedOtherArgumentsAreLeftToTheGame) {
    struct Case {
        std::vector<std::string> args;
        int handled;
        const char *starts;
    } cases[] = {
        {{}, 0, ""},
        {{"-w"}, 0, ""},
        {{"-help"}, 0, ""},
        {{"--HELP"}, 0, ""},
        {{"--help"}, 1, "Usage: veskar"},
        {{"-w", "--help"}, 1, "Usage: veskar"},
        {{"--version"}, 1, "veskar 1.0 (engine interface ["},
    };
    for (const Case &c : cases) {
        const auto [handled, text] = Info(c.args);
        const std::string name = c.args.empty() ? "(none)" : c.args.back();
        EXPECT_EQ(handled, c.handled) << name;
        // Searching backwards from position 0 can match only there, so this tests for a prefix. It
        // holds for any text when starts is empty, which is why unhandled arguments get the
        // separate check that nothing was printed.
        EXPECT_EQ(text.rfind(c.starts, 0), 0u) << name << ": " << text;
        if (!c.handled) {
            EXPECT_TRUE(text.empty()) << name;
        }
    }
    const std::string help = Info({"--help"}).second;
    // A sample of what the help must mention: environment variables, a setting, file names and the
    // -w option. Renaming one of them in the help text means changing this list.
    for (const char *word : {"VESKAR_HEADLESS", "VESKAR_KEYS", "VESKAR_TICK_PER_FRAME",
                             "StartMainplace:", "error.txt", "Save/Save00.sav", "-w"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

// A leading dash is what makes an argument an option here, so Track02 and window pass silently,
// and so does the known -w. The return value is the number of lines written.
TEST(Usage, AnUnknownOptionGetsALineThatPointsToHelp) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> named; // the options named, a line each
    } cases[] = {
        {{}, {}},
        {{"-w"}, {}},
        {{"Track02", "window"}, {}}, // not options: any argument skips the dialog
        {{"-h"}, {"-h"}},
        {{"--bogus"}, {"--bogus"}},
        {{"-w", "-help", "x", "--HELP"}, {"-help", "--HELP"}},
    };
    for (const Case &c : cases) {
        const auto [lines, text] = Call(ge_WarnUnknownOptions, c.args);
        EXPECT_EQ(lines, int(c.named.size()));
        // The whole output is rebuilt, one line per named option in argument order, so -w -help x
        // --HELP must give exactly two lines, -help first.
        std::string expected;
        for (const std::string &name : c.named)
            expected += "veskar: unknown option \"" + name +
                        "\", taken as any argument (no start-up dialog, a 640 x 480 window); "
                        "veskar --help lists the arguments\n";
        EXPECT_EQ(text, expected);
    }
}

TEST(Usage, TheProgramPrintsItsHelpAndEndsWithoutStarting) {
    // Nothing starts: the logs of an earlier run in the working folder are kept.
    test::TempDir dir;
    // The command runs inside this folder, so a program that started its logs would overwrite or
    // extend this file. Its unchanged text at the end is the proof that nothing started.
    test::WriteFile(dir.File("error.txt"), "earlier\n");
    for (const char *arg : {"--help", "--version"}) {
        // DISPLAY is removed so that the options must work without a screen. Both output streams
        // go to one file, so a stray message on either would break the comparison below.
        const std::string command = "cd '" + dir.Path() + "' && env -u DISPLAY '" + test::BinDir() +
                                    "/veskar' " + arg + " > out.txt 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << arg;
        EXPECT_EQ(WEXITSTATUS(status), 0) << arg;
        // The program must print exactly what the function writes when called directly, which ties
        // the executable to the cases tested above.
        EXPECT_EQ(test::ReadFile(dir.File("out.txt")), Info({arg}).second) << arg;
        EXPECT_EQ(test::ReadFile(dir.File("error.txt")), "earlier\n") << arg;
    }
}

} // namespace
