// The engine's own word callback and its log buffer.

#include "engine/core/object_list.h"
#include "engine/language/parser_local.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Appends script log lines to a buffer owned by the caller and passes the two shell words to
// installed hooks. The buffer, its size and the write position are shared by the whole file, so
// successive "log" words continue one text until the buffer is changed or emptied.
char *logBuffer;
std::int32_t logSize;
char *logPosition;

// Appends a line; the caller's buffer is never written past its size.
void Append(const char *text) {
    if (!logBuffer || logSize <= 0)
        return;
    if (!logPosition || logBuffer[0] == '\0')
        logPosition = logBuffer;
    std::int32_t used = std::int32_t(logPosition - logBuffer);
    std::int32_t room = logSize - used;
    if (room <= 1)
        return;
    int n = snprintf(logPosition, size_t(room), "%s", text);
    // snprintf returns the full length wanted, not the length stored. With room 8 and a
    // 9-character line, 7 characters are stored and the position moves by 7, onto the terminator;
    // the next call finds room 1 and returns.
    logPosition += (n < room) ? n : room - 1;
}

} // namespace

void e3dScriptCallback_SetLogBuffer(char *buffer, std::int32_t size) {
    // Append measures the used bytes from this position, so it must not point into a previous
    // buffer. The same buffer with a new size keeps its place.
    if (buffer != logBuffer)
        logPosition = nullptr;
    logBuffer = buffer;
    logSize = buffer ? size : 0;
}

void e3dScriptCallback(e3dScene *scene, e3dTokenStream *stream, const char *word) {
    if (!word || !stream)
        return;
    if (e3dName_Compare(word, "log") == 0) {
        std::vector<char> token(size_t(stream->TokenLimit()) + 1);
        if (stream->ReadToken(0, token.data()) <= 0)
            token[0] = '\0';
        std::string line = "log: " + std::string(token.data()) + "\n";
        Append(line.c_str());
    } else if (e3dName_Compare(word, "shell_open") == 0) {
        if (e3dParserHooks.shellOpen)
            e3dParserHooks.shellOpen();
        else
            e3dParser_NoHandler("shell_open (process mode)");
    } else if (e3dName_Compare(word, "shell_close") == 0) {
        if (e3dParserHooks.shellClose)
            e3dParserHooks.shellClose();
        else
            e3dParser_NoHandler("shell_close (process mode)");
    }
}
