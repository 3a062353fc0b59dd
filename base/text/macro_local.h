#pragma once
// The growing body text of a macro, shared by the two preprocessors.

#include "base/core/osi_log.h"
#include "base/text/macro.h"

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace macro_body {

// The output limits in force (e3dMacros_LimitOutput).
inline int32_t callLimit = E3D_MACRO_MAX_OUTPUT;
inline int32_t fileLimit = E3D_MACRO_MAX_FILE_OUTPUT;

// What the open macro calls of a reader have produced (tokens out and calls made) since its
// outermost call began. A macro that calls itself, or a fan of macros calling each other,
// reaches the limit long before its depth limit or its end.
struct OutputBudget {
    int32_t used = 0;
    char outermost[E3D_MACRO_NAME_MAX + 1] = {};

    void Start(const char *name) {
        used = 0;
        snprintf(outermost, sizeof outermost, "%s", name);
    }
    // Counts one more. True when that passes the limit: the message is shown, and counting
    // starts again for what the reader reads after the cut.
    bool Spend() {
        if (++used <= callLimit)
            return false;
        osi_ShowMessage("TOOL: Macro %s produced too many tokens (max=%d)", outermost, callLimit);
        used = 0;
        return true;
    }
    // Counts one more against fileUsed, the total of the file being read. True once that has
    // passed fileLimit; the message is shown the first time only.
    bool SpendFile(int32_t &fileUsed) const {
        if (fileUsed > fileLimit)
            return true;
        if (++fileUsed <= fileLimit)
            return false;
        osi_ShowMessage("TOOL: Macro %s produced too many tokens for one file (max=%d)", outermost,
                        fileLimit);
        return true;
    }
};

// Appends the token and one blank (a quoted token between double quotes) to the body,
// growing the block to the next multiple of step above its capacity as often as needed.
// Returns the new capacity when it grew, 0 when it did not, -1 when memory ran out.
inline int32_t Append(char *&text, int32_t &capacity, int32_t &length, const char *token,
                      bool quoted, int32_t step) {
    size_t len = strlen(token);
    size_t need = static_cast<size_t>(length) + len + (quoted ? 2 : 0) + 2;
    int32_t grew = 0;
    if (need > static_cast<size_t>(capacity)) {
        size_t cap = static_cast<size_t>(capacity);
        while (cap < need)
            cap = (cap / step + 1) * step;
        if (cap > INT32_MAX)
            return -1;
        char *bigger = static_cast<char *>(malloc(cap));
        if (!bigger)
            return -1;
        if (text)
            memcpy(bigger, text, static_cast<size_t>(length));
        free(text);
        text = bigger;
        capacity = static_cast<int32_t>(cap);
        grew = capacity;
    }
    char *p = text + length;
    if (quoted)
        *p++ = '"';
    memcpy(p, token, len);
    p += len;
    if (quoted)
        *p++ = '"';
    *p++ = ' ';
    *p = 0;
    length = static_cast<int32_t>(p - text);
    return grew;
}

// Copies a token into a fixed field; false when it does not fit.
template <size_t N> bool CopyField(char (&field)[N], const char *token) {
    size_t len = strlen(token);
    if (len >= N)
        return false;
    memcpy(field, token, len + 1);
    return true;
}

template <class Macro> void Free(Macro *m) {
    free(m->body);
    delete m;
}

struct DefineRules {
    int macroChar;
    int32_t maxParams;
    int32_t bodyStep;
    bool keepQuotes; // a quoted token goes into the body between quotes
    bool showMax;    // the too-many message names the maximum
    bool trace;
};

// Reads a definition after the directive word: the name, the parameter names up to a token
// that begins with the macro character, and the body up to the end word, all as raw tokens
// (readRaw(tok) -> result; quoted() tells whether the last token was a quoted string).
// A new macro, or null after a message when the definition fails; reading then goes on
// where it stopped.
template <class Macro, class ReadRaw, class Quoted>
Macro *ReadDefinition(ReadRaw readRaw, Quoted quoted, char *tok, const DefineRules &r) {
    if (readRaw(tok) < 0)
        return nullptr;
    Macro *m = new Macro{};
    constexpr int32_t paramChars = sizeof m->params[0] - 1;
    if (!CopyField(m->name, tok)) {
        osi_ShowMessage("TOOLS: Macro name %s too long (max=%d)", tok,
                        static_cast<int>(sizeof m->name - 1));
        Free(m);
        return nullptr;
    }
    if (r.maxParams < 1) {
        osi_ShowMessage("TOOLS: Too many params in macro %s ,(max=%d)", m->name, r.maxParams);
        Free(m);
        return nullptr;
    }
    for (;;) {
        if (readRaw(tok) < 0) {
            Free(m);
            return nullptr;
        }
        if (tok[0] == r.macroChar)
            break;
        if (m->paramCount >= r.maxParams) {
            if (r.showMax)
                osi_ShowMessage("TOOLS: Too many params in macro %s ,(max=%d)", m->name,
                                r.maxParams);
            else
                osi_ShowMessage("TOOLS: Too many params in macro %s", m->name);
            Free(m);
            return nullptr;
        }
        if (!CopyField(m->params[m->paramCount], tok)) {
            osi_ShowMessage("TOOLS: Param name %s too long in macro %s ,(max=%d)", tok, m->name,
                            paramChars);
            Free(m);
            return nullptr;
        }
        ++m->paramCount;
    }
    for (;;) {
        if (readRaw(tok) < 0) {
            Free(m);
            return nullptr;
        }
        if (tok[0] == r.macroChar && strcasecmp(tok + 1, "end") == 0)
            break;
        int32_t before = m->bodyLength;
        int32_t grew = Append(m->body, m->bodyCapacity, m->bodyLength, tok,
                              r.keepQuotes && quoted(), r.bodyStep);
        if (grew < 0) {
            osi_ErrorLog("TOOLS: Out of memory for macro %s", m->name);
            Free(m);
            return nullptr;
        }
        if (r.trace) {
            if (grew)
                osi_WarningLog("Alloc %d bytes per macro %s", grew, m->name);
            osi_WarningLog("m:  %s / %d", tok, m->bodyLength - before);
        }
    }
    if (!m->body) { // an empty body is an empty text
        m->body = static_cast<char *>(calloc(1, 1));
        if (!m->body) {
            Free(m);
            return nullptr;
        }
    }
    if (r.trace) {
        osi_WarningLog(".....macro %s params: %d len: %d", m->name, m->paramCount, m->bodyLength);
        osi_WarningLog(".....body: %s", m->body);
        osi_WarningLog(".....end:  %s .....", m->name);
    }
    return m;
}

} // namespace macro_body
