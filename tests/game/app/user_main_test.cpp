// The command line split of the process entry.

#include "game/app/user_main.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(const char *line) {
    int32_t count = -1;
    char **argv = ge_SplitCommandLine(&count, line);
    std::vector<std::string> out;
    if (!argv)
        return out;
    for (int32_t i = 0; i < count; ++i)
        out.push_back(argv[i]);
    free(argv);
    return out;
}

using Args = std::vector<std::string>;

TEST(SplitCommandLine, Cases) {
    struct Case {
        const char *line;
        Args args;
    };
    const Case cases[] = {
        {"", {"app.exe"}},
        {"-w", {"app.exe", "-w"}},
        {"  a   b  ", {"app.exe", "a", "b"}},
        {"\"a b\" c", {"app.exe", "a b", "c"}},
        // Blanks right after an opening quote are skipped; an empty pair gives nothing.
        {"\"  x\" \"\" y", {"app.exe", "x", "y"}},
        // A quote inside a word stays and opens quoting; the next quote ends the word.
        {"ab\"c d\"ef", {"app.exe", "ab\"c d", "ef"}},
        // Tabs are ordinary characters; backslashes mean nothing.
        {"a\tb c\\\" d", {"app.exe", "a\tb", "c\\\" d"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Split(c.line), c.args) << "line: [" << c.line << "]";
}

TEST(SplitCommandLine, WordsPastTheSlotsAreDropped) {
    std::string line;
    for (int i = 0; i < 100; ++i)
        line += "w" + std::to_string(i) + " ";
    Args args = Split(line.c_str());
    ASSERT_EQ(args.size(), static_cast<size_t>(GE_ARG_SLOTS));
    EXPECT_EQ(args.back(), "w62");
}

TEST(SplitCommandLine, NullLineIsEmpty) { EXPECT_EQ(Split(nullptr), Args{"app.exe"}); }

TEST(JoinArguments, QuotesArgumentsWithBlanks) {
    char a0[] = "veskar", a1[] = "-w", a2[] = "two words";
    char *argv[] = {a0, a1, a2, nullptr};
    char out[64];
    ge_JoinArguments(3, argv, out, sizeof out);
    EXPECT_STREQ(out, "-w \"two words\"");
    EXPECT_EQ(Split(out), (Args{"app.exe", "-w", "two words"}));
}

} // namespace
