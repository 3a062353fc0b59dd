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

bool ErrorLines_FirstSinceMark(char *out, size_t size) {
    if (!out || size == 0)
        return false;
    ErrorLines &l = Lines();
    std::lock_guard<std::mutex> g(l.lock);
    snprintf(out, size, "%s", l.caught ? l.first : "");
    return l.caught;
}

bool ErrorLines_LastSinceMark(char *out, size_t size) {
    if (!out || size == 0)
        return false;
    ErrorLines &l = Lines();
    std::lock_guard<std::mutex> g(l.lock);
    snprintf(out, size, "%s", l.caught ? l.last : "");
    return l.caught;
}

} // namespace os
