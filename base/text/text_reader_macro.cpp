// The text reader's own preprocessor: the words of the token stream's, over the reader's
// character operations. A call switches the reader to string mode over the body; an include
// makes the file the current stream.

#include "base/core/osi_log.h"
#include "base/text/macro_local.h"
#include "base/text/text_reader.h"
#include "base/text/text_reader_local.h"
#include "base/text/token_reader_local.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kMaxParams = 16;
constexpr int32_t kNameChars = 31;
constexpr int32_t kParamChars = 63;
constexpr int32_t kBodyStep = 8192;

struct Macro {
    char name[kNameChars + 1];
    Macro *prev;
    Macro *next;
    int32_t paramCount;
    char params[kMaxParams][kParamChars + 1];
    int32_t bodyCapacity; // a multiple of 8192
    int32_t bodyLength;
    char *body;
};

struct Frame {
    Macro *macro; // null for an include
    e3dTextReader_ReadFn read;
    e3dTextReader_UnreadFn unread;
    e3dTextReader_AtEndFn atEnd;
    const char *text;
    int32_t textPos;
    int32_t textSize;
    e3dTextReaderStream *current;
    int32_t isInclude;
    e3dTextReaderStream *included;
    int32_t argCount;
    char args[kMaxParams][kParamChars + 1];
};

Macro *head = nullptr;
Macro *tail = nullptr;
Frame frames[E3D_TR_MAX_FRAMES];
int32_t depth = 0;
int32_t nesting = 0;     // directives being carried out inside one another
int32_t readDepth = 0;   // ReadToken calls inside one another
int32_t directives = 0;  // carried out since the outermost ReadToken began
int32_t macroFrames = 0; // open frames of calls (not includes)
macro_body::OutputBudget output;
int32_t fileOutput = 0; // what the calls of the file being read have produced
// Directives carried out before one token comes out; see the token stream's preprocessor.
constexpr int32_t kDirectiveBudget = 1 << 20;

using macro_body::CopyField;

void Pop() {
    text_reader::State &g = text_reader::S();
    Frame &f = frames[--depth];
    if (f.macro)
        --macroFrames;
    if (f.isInclude) {
        if (f.included)
            e3dTextReader_Close(f.included);
        if (g.trace)
            osi_WarningLog("Close Include file");
    }
    g.read = f.read;
    g.unread = f.unread;
    g.atEnd = f.atEnd;
    g.text = f.text;
    g.textPos = f.textPos;
    g.textSize = f.textSize;
    g.current = f.current;
    if (g.trace && f.macro)
        osi_WarningLog("Return from macro %s", f.macro->name);
}

// The next frame with the reader's state saved in it, or null after a message.
Frame *TakeFrame(const char *what, const char *name) {
    if (depth >= E3D_TR_MAX_FRAMES) {
        // Runaway recursion: every frame is closed, so reading goes on after the outermost
        // call instead of repeating the overflow at each level.
        osi_ShowMessage("TOOL: %s %s nested too deep (max=%d)", what, name, E3D_TR_MAX_FRAMES);
        while (depth > 0)
            Pop();
        return nullptr;
    }
    text_reader::State &g = text_reader::S();
    Frame &f = frames[depth];
    f = Frame{};
    f.read = g.read;
    f.unread = g.unread;
    f.atEnd = g.atEnd;
    f.text = g.text;
    f.textPos = g.textPos;
    f.textSize = g.textSize;
    f.current = g.current;
    return &f;
}

bool Define() {
    text_reader::State &g = text_reader::S();
    token_read::TokenBuffer buf(g.maxToken);
    macro_body::DefineRules rules{'%', kMaxParams, kBodyStep, false, false, g.trace != 0};
    Macro *m = macro_body::ReadDefinition<Macro>(
        [](char *tok) { return e3dTextReader_ReadRawToken(0, tok); }, [] { return false; },
        buf.Data(), rules);
    if (!m)
        return false;
    m->prev = tail;
    if (tail)
        tail->next = m;
    else
        head = m;
    tail = m;
    return true;
}

bool Call() {
    text_reader::State &g = text_reader::S();
    token_read::TokenBuffer buf(g.maxToken);
    char *tok = buf.Data();
    if (e3dTextReader_ReadToken(0, tok) < 0)
        return false;
    Macro *m = head;
    while (m && strcasecmp(m->name, tok) != 0)
        m = m->next;
    if (!m) {
        e3dTextReader_SkipPast(0, "\n");
        osi_ShowMessage("TOOL: Macro %s not found", tok);
        return false;
    }
    char args[kMaxParams][kParamChars + 1];
    for (int32_t i = 0; i < m->paramCount; ++i) {
        if (g.trace)
            osi_WarningLog("------- param: %d for %s", i, m->name);
        if (e3dTextReader_ReadToken(0, tok) < 0)
            return false;
        if (!CopyField(args[i], tok)) {
            osi_ShowMessage("TOOL: Argument %s too long for macro %s ,(max=%d)", tok, m->name,
                            kParamChars);
            return false;
        }
        if (g.trace)
            osi_WarningLog("------- ");
    }
    Frame *f = TakeFrame("Macro", m->name);
    if (!f)
        return false;
    f->macro = m;
    f->argCount = m->paramCount;
    memcpy(f->args, args, sizeof args);
    ++depth;
    if (macroFrames++ == 0)
        output.Start(m->name);
    e3dTextReader_SetString(m->body ? m->body : "", m->bodyLength);
    return true;
}

bool Include() {
    text_reader::State &g = text_reader::S();
    token_read::TokenBuffer buf(g.maxToken);
    char *tok = buf.Data();
    if (e3dTextReader_ReadRawToken(0, tok) < 0)
        return false;
    Frame *f = TakeFrame("Include", tok);
    if (!f)
        return false;
    // A file that does not open reads as nothing.
    f->included = e3dTextReader_Open(tok);
    if (!f->included)
        return false;
    f->isInclude = 1;
    ++depth;
    if (g.trace)
        osi_WarningLog(".......include %s", tok);
    return true;
}

bool Directive(const char *token) {
    text_reader::State &g = text_reader::S();
    const char *word = token + 1;
    if (strcasecmp(word, "show_debug") == 0)
        g.trace = 1;
    if (strcasecmp(word, "hide_debug") == 0)
        g.trace = 0;
    bool define = strcasecmp(word, "macro") == 0;
    bool call = strcasecmp(word, "call") == 0;
    bool include = strcasecmp(word, "include") == 0;
    if (!define && !call && !include)
        return true;
    // Calls read their names and arguments through ReadToken: bound the machine stack.
    if (nesting >= E3D_TR_MAX_FRAMES) {
        osi_ShowMessage("TOOL: Directives nested too deep (max=%d)", E3D_TR_MAX_FRAMES);
        return false;
    }
    if (directives >= kDirectiveBudget)
        return false;
    if (++directives == kDirectiveBudget) {
        osi_ShowMessage("TOOL: Too many directives before a token (max=%d)", kDirectiveBudget);
        while (depth > 0)
            Pop();
        return false;
    }
    ++nesting;
    bool ok = define ? Define() : call ? Call() : Include();
    --nesting;
    return ok;
}

bool InstanceOp(char *token) {
    if (depth == 0 || frames[depth - 1].isInclude)
        return true;
    const Frame &f = frames[depth - 1];
    for (int32_t i = 0; i < f.macro->paramCount; ++i) {
        if (strcasecmp(f.macro->params[i], token + 1) == 0) {
            int32_t limit = text_reader::S().maxToken;
            snprintf(token, static_cast<size_t>(limit < 0 ? 0 : limit) + 1, "%s", f.args[i]);
            return true;
        }
    }
    osi_ShowMessage("TOOL: Param %s not found in macro %s", token, f.macro->name);
    return false;
}

} // namespace

namespace {

int32_t ReadExpanded(uint8_t lineMode, char *out) {
    text_reader::State &g = text_reader::S();
    for (;;) {
        int32_t r = e3dTextReader_ReadRawToken(lineMode, out);
        if (r < 0) {
            if (depth > 0 && (!g.atEnd || g.atEnd())) {
                Pop();
                continue;
            }
            return r;
        }
        if (!g.macrosOn)
            return r;
        if (macroFrames > 0 && (output.Spend() || output.SpendFile(fileOutput))) {
            // The token is the runaway call's: reading goes on after that call.
            while (depth > 0)
                Pop();
            continue;
        }
        if (out[0] == '%') {
            if (g.trace)
                osi_WarningLog("macro_op: %s", out);
            Directive(out);
            continue;
        }
        if (out[0] == '#') {
            if (g.trace)
                osi_WarningLog("instance_op: %s", out);
            InstanceOp(out);
        } else if (out[0] == '$' && g.trace) {
            osi_WarningLog("string_op: %s", out);
        }
        if (g.trace) {
            osi_WarningLog(".......................");
            osi_WarningLog("t: %s", out);
        }
        return r;
    }
}

} // namespace

int32_t e3dTextReader_ReadToken(uint8_t lineMode, char *out) {
    if (readDepth == 0)
        directives = 0;
    ++readDepth;
    int32_t r = ReadExpanded(lineMode, out);
    --readDepth;
    return r;
}

int32_t e3dTextReader_MacroDepth() { return depth; }

void text_reader::StartSource() {
    if (depth == 0 && nesting == 0)
        fileOutput = 0;
}

void e3dTextReader_ResetMacros() {
    while (depth > 0)
        Pop();
    for (Macro *m = head; m;) {
        Macro *next = m->next;
        macro_body::Free(m);
        m = next;
    }
    head = tail = nullptr;
}
