/*
 * Keeps the first and the last error line noted since the latest mark in one record behind a
 * mutex. Notes are dropped until the first mark starts the watch; a later mark empties both slots,
 * while reading leaves them as they are.
 */
#include "platform/os/os.h"

#include <cstdio>
#include <mutex>

namespace os {

namespace {

struct ErrorLines {
    std::mutex lock;
    bool watching = false;
    bool caught = false;
    char first[1024] = "";
    char last[1024] = "";
};

ErrorLines &Lines() {
    static ErrorLines lines;
    return lines;
}

} // namespace

void ErrorLines_Note(const char *text) {
    ErrorLines &l = Lines();
    std::lock_guard<std::mutex> g(l.lock);
    if (!l.watching || !text || !text[0])
        return;
    snprintf(l.last, sizeof l.last, "%s", text);
    // Written only while caught is false: after a mark and the notes A, B and C, first holds A and
    // last holds C. Lines over 1023 bytes are cut.
    if (!l.caught)
        snprintf(l.first, sizeof l.first, "%s", text);
    l.caught = true;
}

void ErrorLines_Mark() {
    ErrorLines &l = Lines();
    std::lock_guard<std::mutex> g(l.lock);
    l.watching = true;
    l.caught = false;
    l.first[0] = '\0';
    l.last[0] = '\0';
}

namespace {

using Line = char[1024];

// The first or the last line since the mark into out.
bool CopyLine(char *out, size_t size, Line ErrorLines::*line) {
    if (!out || size == 0)
        return false;
    ErrorLines &l = Lines();
    std::lock_guard<std::mutex> g(l.lock);
    snprintf(out, size, "%s", l.caught ? l.*line : "");
    return l.caught;
}

} // namespace

bool ErrorLines_FirstSinceMark(char *out, size_t size) {
    return CopyLine(out, size, &ErrorLines::first);
}

bool ErrorLines_LastSinceMark(char *out, size_t size) {
    return CopyLine(out, size, &ErrorLines::last);
}

} // namespace os
