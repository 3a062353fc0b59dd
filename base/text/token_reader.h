#pragma once
// Free helpers of the token reader; the reader itself is a set of e3dTokenStream methods.

// First token of text, read with the default flags (comments, escapes and macros apply) into
// a static 2048-byte buffer that the next call overwrites. Null for a null or empty text and
// when no token with at least one character is read. One thread at a time.
const char *e3dFirstToken(const char *text);
