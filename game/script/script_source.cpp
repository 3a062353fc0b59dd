// A script source over a text in memory.

#include "game/script/script_source.h"

#include <cstdlib>
#include <cstring>

namespace {

// Cuts tokens, numbers and raw bytes out of a text in memory, all from one shared position. Quotes
// keep separators inside a token, and comments are skipped. In line mode a remembered line end
// answers further line-mode reads with -1, until a read without line mode goes on to the next
// line. Numbers are read as tokens first, then converted.
bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == '(' || c == ')' || c == ',' || c == '\r' || c == '\n';
}

} // namespace

int32_t ge_ScriptTextSource::ReadToken(uint8_t lineMode, char *out) {
    if (lineMode && eolPending_)
        return -1;
    // The limit leaves out the closing zero, so out needs one byte more: 1025 by default.
    const int32_t limit = maxTokenLength < 0 ? 1024 : maxTokenLength;
    int32_t n = 0;
    bool quoted = false;
    while (pos_ < text_.size()) {
        char c = text_[pos_++];
        if (quoted) {
            if (c == '"') {
                out[n] = 0;
                return n + 1;
            }
            if (c == '\\' && pos_ < text_.size()) {
                char e = text_[pos_++];
                c = e == '"' ? '"' : e == '\\' ? '\\' : e == 'n' ? '\n' : e == 't' ? '\t' : '/';
            }
            if (n >= limit)
                return -8;
            out[n++] = c;
            continue;
        }
        if (c == '/' && pos_ < text_.size() && (text_[pos_] == '*' || text_[pos_] == '/')) {
            if (text_[pos_++] == '*') {
                size_t end = text_.find("*/", pos_);
                size_t eol = lineMode ? text_.find('\n', pos_) : std::string::npos;
                // In line mode a block comment must close before the line ends. Otherwise eol is
                // npos, which is never below end, so only a missing close fails.
                if (end == std::string::npos || eol < end) {
                    pos_ = text_.size();
                    return -4;
                }
                pos_ = end + 2;
            } else {
                size_t eol = text_.find('\n', pos_);
                if (eol == std::string::npos) {
                    pos_ = text_.size();
                    return -2;
                }
                pos_ = eol + 1;
                if (lineMode) {
                    eolPending_ = true;
                    return -3;
                }
            }
            continue;
        }
        if (IsSeparator(c)) {
            if (n > 0) {
                // Only a line feed counts as the line's end. When a carriage return comes first,
                // it ends the token, and the next line-mode read meets the line feed and returns
                // -6.
                eolPending_ = c == '\n';
                out[n] = 0;
                return n + 1;
            }
            if (lineMode && (c == '\r' || c == '\n')) {
                eolPending_ = true;
                return -6;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            continue;
        }
        if (n >= limit)
            return -7;
        out[n++] = c;
    }
    // The end of the text also closes an open quote, even an empty one, which returns 1.
    if (n > 0 || quoted) {
        eolPending_ = false;
        out[n] = 0;
        return n + 1;
    }
    return -9;
}

bool ge_ScriptTextSource::ReadInt(int32_t *out, uint8_t lineMode) {
    char buf[256];
    if (!ReadNumberToken(lineMode, buf))
        return false;
    *out = ge_ScriptIntToken(buf);
    return true;
}

bool ge_ScriptTextSource::ReadFloat(float *out, uint8_t lineMode) {
    char buf[256];
    if (!ReadNumberToken(lineMode, buf))
        return false;
    *out = ge_ScriptFloatToken(buf);
    return true;
}

bool ge_ScriptTextSource::ReadNumberToken(uint8_t lineMode, char (&buf)[256]) {
    int32_t saved = maxTokenLength;
    // 255 characters and the closing zero just fill buf. The caller's own limit is put back even
    // when the read fails.
    maxTokenLength = 255;
    int32_t r = ReadToken(lineMode, buf);
    maxTokenLength = saved;
    return r >= 0;
}

void ge_ScriptTextSource::SeekAbsolute(int32_t position) {
    pos_ = position < 0 ? 0 : static_cast<size_t>(position);
}

bool ge_ScriptTextSource::Read(void *out, int32_t count) {
    // The position is tested first: a seek may leave it past the end, where the unsigned
    // subtraction would wrap to a huge value.
    if (count < 0 || pos_ > text_.size() || text_.size() - pos_ < static_cast<size_t>(count))
        return false;
    memcpy(out, text_.data() + pos_, static_cast<size_t>(count));
    pos_ += static_cast<size_t>(count);
    return true;
}
