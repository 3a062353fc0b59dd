#pragma once
// Name tests with the wildcards '*' (any run of characters) and '?' (one character). Like a
// comparison, every test returns 0 for a match and 1 for no match.
//
// Each run of ordinary characters binds to its first occurrence in the name (no
// backtracking), and a leading run is tied to the start of the name only when more pattern
// follows it: "abc" matches "xabc" but not "abcx", "*c" does not match "abcabc". Set and list
// selections rely on these exact results.

// Case-sensitive. Null texts count as empty. Any thread.
int e3dWildcardMatch(const char *pattern, const char *name);
// Letters A to Z of both texts compared as lower case; nothing is changed. Any thread.
int e3dWildcardMatchNoCase(const char *pattern, const char *name);

// The patterns of the text are read as tokens (blanks, commas and parentheses separate them;
// comments and quoted strings apply, macros do not). 0 as soon as one matches the name, 1
// when none does. e3dListMatches ignores case, e3dListMatchesCase does not.
int e3dListMatches(const char *patterns, const char *name);
int e3dListMatchesCase(const char *patterns, const char *name);
