// Lines for the person who edits the data or starts the game.

#include "game/core/user_notes.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "platform/os/os.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

thread_local const char *currentFile = "";

// The last line counted on this thread: the next count in the same source goes on from it.
struct LineMark {
    const uint8_t *base = nullptr;
    int32_t size = 0;
    const uint8_t *at = nullptr;
    int32_t line = 1;
};
thread_local LineMark lineMark;

// The reader's failure has its line for the user already (ge_NameCause).
thread_local bool failureNamed = false;

} // namespace

ge_DataFileScope::ge_DataFileScope(const char *name) : previous_(currentFile) {
    currentFile = name ? name : "";
    lineMark = LineMark{};
}

ge_DataFileScope::~ge_DataFileScope() {
    currentFile = previous_;
    lineMark = LineMark{};
}

const char *ge_DataFile() { return currentFile; }

const char *ge_DataFileKept() {
    // Readers ask once a command: the copy of the same name as the last is taken again.
    thread_local const char *last = nullptr;
    if (last && std::strcmp(last, currentFile) == 0)
        return last;
    static std::mutex lock;
    static std::set<std::string> names;
    std::lock_guard<std::mutex> hold(lock);
    last = names.insert(currentFile).first->c_str();
    return last;
}

int32_t ge_StreamLine(const e3dTokenStream &stream) {
    const e3dStreamSource *s = stream.source;
    if (!s || !s->base || !s->cursor || s->cursor < s->base)
        return 0;
    const uint8_t *end = s->cursor;
    // A token that ended its line leaves the cursor after the line's break.
    if (stream.eolPending && end > s->base && end[-1] == '\n')
        --end;
    // With nothing but blanks after it (the end of the source): the last line with text.
    auto blank = [](uint8_t c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t' || !c; };
    const uint8_t *after = end;
    while (after < s->base + s->size && blank(*after))
        ++after;
    if (after >= s->base + s->size)
        while (end > s->base && blank(end[-1]))
            --end;
    // Readers ask once a word: the count goes on from the last one in the same source.
    LineMark &m = lineMark;
    if (m.base != s->base || m.size != s->size || !m.at || m.at > end)
        m = LineMark{s->base, s->size, s->base, 1};
    for (const uint8_t *p = m.at; p < end; ++p)
        m.line += *p == '\n';
    m.at = end;
    return m.line;
}

ge_DataLine ge_DataLineOf(const e3dTokenStream &stream) {
    ge_DataLine at;
    at.file = ge_DataFileKept();
    at.line = ge_StreamLine(stream);
    return at;
}

void ge_DataLine_Name(const ge_DataLine &at, char *out, size_t size) {
    if (!out || size == 0)
        return;
    if (at.file && at.file[0])
        snprintf(out, size, "%s line %d", at.file, at.line);
    else
        out[0] = 0;
}

void ge_WarnUnknownWord(const e3dTokenStream &stream, const char *word) {
    // The empty word a text ending in a line break gives is no mistake.
    if (!word || !word[0])
        return;
    ge_WarnUser("%s line %d: unknown word \"%s\" skipped", ge_DataFile(), ge_StreamLine(stream),
                word);
}

void ge_UnknownWords::Unknown(const e3dTokenStream &stream, const char *word, bool quiet) {
    if (!afterUnknown_ && !quiet)
        ge_WarnUnknownWord(stream, word);
    unknown_ = true;
}

bool ge_ParseNumber(const char *text, float *out) {
    if (!text)
        return false;
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || !std::isfinite(v))
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end)
        return false;
    *out = static_cast<float>(v);
    return true;
}

void ge_WarnBadNumber(const e3dTokenStream &stream, const char *setting, const char *text,
                      const char *why, double used) {
    ge_WarnUser("%s line %d: %s \"%s\" %s; %g used", ge_DataFile(), ge_StreamLine(stream), setting,
                text ? text : "", why, used);
}

void ge_WarnNotANumber(const e3dTokenStream &stream, const char *setting, const char *text,
                       double used) {
    ge_WarnBadNumber(stream, setting, text, "is not a number", used);
}

namespace {

void ToStandardError(const char *line) {
    if (!os::StandardErrorIsRead())
        return;
    std::fprintf(stderr, "veskar: %s\n", line);
    osi_NoteShown(line);
}

__attribute__((format(printf, 1, 0))) void WarnLine(const char *fmt, va_list args) {
    char line[1024];
    vsnprintf(line, sizeof line, fmt, args);
    osi_WarningLog("%s", line);
    ToStandardError(line);
}

} // namespace

void ge_WarnUser(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    WarnLine(fmt, args);
    va_end(args);
}

void ge_NameCause(const char *fmt, ...) {
    osi_MarkCauses();
    va_list args;
    va_start(args, fmt);
    WarnLine(fmt, args);
    va_end(args);
    failureNamed = true;
}

bool ge_TakeFailureNamed() {
    const bool named = failureNamed;
    failureNamed = false;
    return named;
}

void ge_StateStopCause(const char *message) {
    osi_CauseLine lines[2];
    osi_GetCauses(&lines[0], &lines[1]);
    for (const osi_CauseLine &line : lines) {
        if (!line.text[0] || (message && std::strcmp(line.text, message) == 0) ||
            (&line == &lines[1] && std::strcmp(line.text, lines[0].text) == 0))
            continue;
        // A trace line: the statement is no cause of a stop that may follow it.
        osi_ErrorTrace("veskar: %s", line.text);
        if (!line.shown)
            ToStandardError(line.text);
    }
}
