/*
 * Checks the wildcard matchers, the pattern lists built on names and wildcards, and a few string
 * helpers. Matchers and list functions return 0 for a match, as strcmp does, so a result used
 * directly as a condition reads the wrong way round.
 */
#include "base/text/wildcard.h"

#include "base/core/str_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

struct MatchCase {
    const char *pattern;
    const char *name;
    int exact;  // e3dWildcardMatch
    int noCase; // e3dWildcardMatchNoCase
};

TEST(Wildcard, MatchersReturnZeroForAMatch) {
    // A star settles for the first fit and does not try a later one: "*c" against "abcabc" stops
    // at the first c, leaves "abc" over and gives 1, while "abc" gives 0.
    const MatchCase cases[] = {
        {"*", "anything", 0, 0},
        {"*", "", 0, 0},
        {"a*", "abc", 0, 0},
        {"*c", "abc", 0, 0},
        {"*c", "abcabc", 1, 1},
        {"a?c", "abc", 0, 0},
        {"?", "", 1, 1},
        {"?", "x", 0, 0},
        {"abc", "abc", 0, 0},
        {"abc", "xabc", 0, 0},
        {"abc", "abcx", 1, 1},
        {"a*c", "abcbc", 1, 1},
        {"", "", 0, 0},
        {"", "a", 1, 1},
        {"a?", "a", 1, 1},
        {"a?*", "ab", 0, 0},
        {"*door*", "big_door1", 0, 0},
        {"ABC", "abc", 1, 0},
        {"*Door", "BIGDOOR", 1, 0},
        {"b*", "abc", 1, 1},
        {"x*y", "x_y", 0, 0},
        {"?b", "ab", 0, 0},
        {"a**", "a", 0, 0},
    };
    for (const MatchCase &c : cases) {
        EXPECT_EQ(e3dWildcardMatch(c.pattern, c.name), c.exact) << c.pattern << " / " << c.name;
        EXPECT_EQ(e3dWildcardMatchNoCase(c.pattern, c.name), c.noCase)
            << c.pattern << " / " << c.name;
    }
}

TEST(Wildcard, PatternLists) {
    EXPECT_EQ(e3dListMatches("foo, *bar", "XBAR"), 0);
    EXPECT_EQ(e3dListMatches("foo (bar)", "baz"), 1);
    // Quotes keep the space inside one pattern; without them a and b would be separate entries.
    EXPECT_EQ(e3dListMatches("\"a b\" c", "A B"), 0);
    // Text between comment marks is skipped, so x is no pattern here and only y is.
    EXPECT_EQ(e3dListMatches("/* x */ y", "x"), 1);
    EXPECT_EQ(e3dListMatches("%call", "%call"), 0); // no expansion
    EXPECT_EQ(e3dListMatches("", "a"), 1);
    EXPECT_EQ(e3dListMatchesCase("ABC", "abc"), 1);
    EXPECT_EQ(e3dListMatchesCase("x ABC", "ABC"), 0);
}

TEST(StrUtil, SearchAndFormat) {
    const char *text = "Hello World";
    EXPECT_EQ(e3dStrIStr(text, "WORLD"), text + 6);
    EXPECT_EQ(e3dStrIStr(text, "worlds"), nullptr);
    EXPECT_EQ(e3dStrIStr(text, ""), text);
    EXPECT_EQ(e3dStrIStr(static_cast<const char *>(nullptr), "a"), nullptr);
    EXPECT_TRUE(e3dStrHasChar('W', text));
    EXPECT_FALSE(e3dStrHasChar('w', text));
    // The terminating zero does not count as a character of the text.
    EXPECT_FALSE(e3dStrHasChar(0, text));
    EXPECT_EQ(e3dStrFindChar('o', text), text + 4);

    const char *a = e3dFormat("%s-%d", "n", 5);
    EXPECT_STREQ(a, "n-5");
    // The second call overwrites the text a points to, so a result must be used or copied before
    // the next call.
    EXPECT_EQ(e3dFormat("%d", 6), a); // one static buffer
    EXPECT_STREQ(a, "6");
    // The new block holds at most 31 characters, longer text being cut, and the caller releases it
    // with free.
    char *block = e3dFormatNew("%s", "a text of more than thirty-one characters");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(strlen(block), 31u);
    free(block);
}

} // namespace
