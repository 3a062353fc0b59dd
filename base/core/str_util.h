#pragma once
// Small text helpers of the token layer.

#include "base/core/osi_log.h" // OSI_PRINTF

// First occurrence of part in text with letters compared without regard to case; a pointer
// into text, or null when absent or when either text is null. An empty part gives text.
const char *e3dStrIStr(const char *text, const char *part);
char *e3dStrIStr(char *text, const char *part);

// True when c (not the terminating zero) occurs in text; false for a null text.
bool e3dStrHasChar(int c, const char *text);
// First occurrence of c (not the terminating zero) in text, or null.
const char *e3dStrFindChar(int c, const char *text);

// printf into a static 2048-byte buffer that the next call overwrites; longer texts are cut.
// One thread at a time.
const char *e3dFormat(const char *fmt, ...) OSI_PRINTF(1, 2);
// printf into a newly malloc'd 32-byte block, which the caller frees with free(); texts over
// 31 characters are cut. Null when memory runs out.
char *e3dFormatNew(const char *fmt, ...) OSI_PRINTF(1, 2);
