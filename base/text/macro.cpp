#include "base/text/macro.h"

#include "base/core/osi_log.h"
#include "base/text/macro_local.h"
#include "base/text/token_reader_local.h"
#include "base/text/token_stream.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

namespace {

struct Macro {
    char name[E3D_MACRO_NAME_MAX + 1];
    Macro *prev;
    Macro *next;
    int32_t paramCount;
    char params[E3D_MACRO_MAX_PARAMS][E3D_MACRO_NAME_MAX + 1];
    int32_t bodyCapacity; // a multiple of 4096
    int32_t bodyLength;
    char *body;
};

constexpr int32_t kBodyStep = 4096;
// Directives carried out before one token comes out: far beyond what data does, small enough
// that macros which call each other in a fan never stall the reader.
constexpr int32_t kDirectiveBudget = 1 << 20;

struct Frame {
    Macro *macro = nullptr;           // null for an include
    e3dTokenStream *caller = nullptr; // the stream that opened the frame and reads it
    e3dTokenStream stream;            // over the macro body or the included file
    e3dStreamSource *saved = nullptr; // the caller's source before the frame
    int32_t argCount = 0;
    uint64_t order = 0; // push order; 0 while the frame is free
};

using FrameArgs = char[E3D_MACRO_MAX_PARAMS][E3D_MACRO_ARG_MAX + 1];

struct State {
    int32_t options[7];
    int32_t trace = 0;
    Macro *head = nullptr;
    Macro *tail = nullptr;
    int32_t count = 0;
    Frame frames[E3D_MACRO_MAX_FRAMES];
    // Each frame's arguments, apart from the frames: the state is static, so these pages stay
    // untouched until calls use them.
    FrameArgs args[E3D_MACRO_MAX_FRAMES];
    int32_t depth = 0;
    uint64_t pushes = 0;
    int32_t nesting = 0;     // directives being carried out inside one another
    int32_t readDepth = 0;   // ReadToken calls inside one another
    int32_t directives = 0;  // carried out since the outermost ReadToken began
    int32_t macroFrames = 0; // open frames of calls (not includes), all streams
    macro_body::OutputBudget output;

    State();
    ~State();
    void SetDefaults() {
        static const int32_t defaults[7] = {
            0, '%', '#', '$', E3D_MACRO_MAX_PARAMS, E3D_MACRO_MAX_FRAMES, 1};
        memcpy(options, defaults, sizeof options);
    }
    int32_t MaxParams() const {
        return options[4] < E3D_MACRO_MAX_PARAMS ? options[4] : E3D_MACRO_MAX_PARAMS;
    }
    int32_t MaxDepth() const {
        return options[5] < E3D_MACRO_MAX_FRAMES ? options[5] : E3D_MACRO_MAX_FRAMES;
    }
};

// Null while the state is not built or already torn down at exit, so streams closed then
// have no frames to look at.
State *alive = nullptr;

State::State() {
    SetDefaults();
    alive = this;
}

State &S() {
    static State state;
    return state;
}

State::~State() {
    e3dMacros_Reset();
    alive = nullptr;
}

// The stream's innermost open frame, or -1.
int32_t TopFrame(const e3dTokenStream *stream) {
    State &g = S();
    if (g.depth == 0)
        return -1;
    int32_t best = -1;
    for (int32_t i = 0; i < E3D_MACRO_MAX_FRAMES; ++i) {
        const Frame &f = g.frames[i];
        if (f.order && f.caller == stream && (best < 0 || f.order > g.frames[best].order))
            best = i;
    }
    return best;
}

using macro_body::CopyField;

// A free frame for stream, or -1 after showing what is wrong. A call or include needs a
// mapped or memory stream: those read any source by its cursor, a buffered file does not.
int32_t TakeFrame(e3dTokenStream *stream, const char *what, const char *name) {
    State &g = S();
    e3dStreamMode mode = stream->Mode();
    if (mode != E3D_MODE_MAPPED && mode != E3D_MODE_MEMORY) {
        osi_WarningLog("TOOL: %s %s needs a mapped or memory stream", what, name);
        return -1;
    }
    if (g.depth >= g.MaxDepth()) {
        // Runaway recursion: every frame of this stream is closed, so reading goes on after
        // the outermost call instead of repeating the overflow at each level.
        osi_ShowMessage("TOOL: %s %s nested too deep (max=%d)", what, name, g.MaxDepth());
        stream->DropMacroFrames();
        return -1;
    }
    for (int32_t i = 0; i < E3D_MACRO_MAX_FRAMES; ++i)
        if (!g.frames[i].order)
            return i;
    return -1;
}

// Makes frame i the stream's active source.
void PushFrame(int32_t i, e3dTokenStream *stream, Macro *macro) {
    State &g = S();
    Frame &f = g.frames[i];
    f.macro = macro;
    f.caller = stream;
    f.saved = stream->source;
    f.order = ++g.pushes;
    stream->source = f.stream.source;
    ++g.depth;
    if (macro && g.macroFrames++ == 0)
        g.output.Start(macro->name);
}

bool Define(e3dTokenStream *s) {
    State &g = S();
    token_read::TokenBuffer buf(s->TokenLimit());
    macro_body::DefineRules rules{
        g.options[E3D_MACRO_OPT_MACRO_CHAR], g.MaxParams(), kBodyStep, true, true, g.trace != 0};
    Macro *m = macro_body::ReadDefinition<Macro>(
        [s](char *tok) { return s->ReadRawToken(0, tok); },
        [s] { return (s->flags & E3D_STREAM_IN_QUOTES) != 0; }, buf.Data(), rules);
    if (!m)
        return false;
    m->prev = g.tail;
    if (g.tail)
        g.tail->next = m;
    else
        g.head = m;
    g.tail = m;
    ++g.count;
    return true;
}

bool Call(e3dTokenStream *s) {
    State &g = S();
    token_read::TokenBuffer buf(s->TokenLimit());
    char *tok = buf.Data();
    if (s->ReadToken(0, tok) < 0)
        return false;
    Macro *m = g.head;
    while (m && strcasecmp(m->name, tok) != 0)
        m = m->next;
    if (!m) {
        s->SkipPast(0, "\n");
        osi_ShowMessage("TOOL: Macro %s not found", tok);
        return false;
    }
    // The arguments are read before a frame is taken: an argument may itself be a call,
    // which takes a frame of its own.
    FrameArgs args;
    for (int32_t i = 0; i < m->paramCount; ++i) {
        if (g.trace)
            osi_WarningLog("------- param: %d for %s", i, m->name);
        if (s->ReadToken(0, tok) < 0)
            return false;
        if (!CopyField(args[i], tok)) {
            osi_ShowMessage("TOOL: Argument %s too long for macro %s ,(max=%d)", tok, m->name,
                            E3D_MACRO_ARG_MAX);
            return false;
        }
        if (g.trace)
            osi_WarningLog("------- ");
    }
    int32_t i = TakeFrame(s, "Macro", m->name);
    if (i < 0)
        return false;
    Frame &f = g.frames[i];
    f.stream.Init();
    f.stream.OpenString(m->body, m->bodyLength);
    f.argCount = m->paramCount;
    memcpy(g.args[i], args, sizeof args);
    PushFrame(i, s, m);
    return true;
}

bool Include(e3dTokenStream *s) {
    State &g = S();
    token_read::TokenBuffer buf(s->TokenLimit());
    char *tok = buf.Data();
    if (s->ReadRawToken(0, tok) < 0)
        return false;
    int32_t i = TakeFrame(s, "Include", tok);
    if (i < 0)
        return false;
    Frame &f = g.frames[i];
    f.stream.Init();
    f.argCount = 0;
    // A file that does not open leaves the frame's source empty: it reads as an empty file.
    f.stream.OpenRead(tok);
    PushFrame(i, s, nullptr);
    if (g.trace)
        osi_WarningLog(".......include %s", tok);
    return true;
}

} // namespace

bool e3dMacros_Directive(e3dTokenStream *stream, char *token) {
    State &g = S();
    const char *word = token + 1;
    if (strcasecmp(word, "show_debug") == 0) {
        g.trace = 1;
        return true;
    }
    if (strcasecmp(word, "hide_debug") == 0) {
        g.trace = 0;
        return true;
    }
    bool define = strcasecmp(word, "macro") == 0;
    bool call = strcasecmp(word, "call") == 0;
    bool include = strcasecmp(word, "include") == 0;
    if (!define && !call && !include)
        return true;
    // A call reads its name and arguments through ReadToken, so directives there nest on
    // the machine stack; the same bound as for frames keeps that stack small.
    if (g.nesting >= E3D_MACRO_MAX_FRAMES) {
        osi_ShowMessage("TOOL: Directives nested too deep (max=%d)", E3D_MACRO_MAX_FRAMES);
        return false;
    }
    if (g.directives >= kDirectiveBudget)
        return false;
    if (++g.directives == kDirectiveBudget) {
        osi_ShowMessage("TOOL: Too many directives before a token (max=%d)", kDirectiveBudget);
        stream->DropMacroFrames();
        return false;
    }
    ++g.nesting;
    bool ok = define ? Define(stream) : call ? Call(stream) : Include(stream);
    --g.nesting;
    return ok;
}

bool e3dMacros_InstanceOp(e3dTokenStream *stream, char *token) {
    State &g = S();
    int32_t top = TopFrame(stream);
    if (top < 0 || !g.frames[top].macro)
        return true;
    const Frame &f = g.frames[top];
    for (int32_t i = 0; i < f.macro->paramCount; ++i) {
        if (strcasecmp(f.macro->params[i], token + 1) == 0) {
            snprintf(token, static_cast<size_t>(stream->TokenLimit()) + 1, "%s", g.args[top][i]);
            return true;
        }
    }
    osi_ShowMessage("TOOL: Param %s not found in macro %s", token, f.macro->name);
    return false;
}

bool e3dMacros_StringOp(e3dTokenStream *, char *) { return true; }

void e3dMacros_Pop(int32_t index) {
    if (index < 0 || index >= E3D_MACRO_MAX_FRAMES)
        return;
    State &g = S();
    Frame &f = g.frames[index];
    if (!f.order)
        return;
    f.stream.Close();
    f.caller->source = f.saved;
    f.order = 0;
    --g.depth;
    if (f.macro)
        --g.macroFrames;
    if (g.trace && f.macro)
        osi_WarningLog("Return from macro %s", f.macro->name);
    f.macro = nullptr;
    f.caller = nullptr;
}

void e3dMacros_Reset() {
    State &g = S();
    // Innermost first, so every stream ends up on its own source again.
    while (g.depth > 0) {
        int32_t best = -1;
        for (int32_t i = 0; i < E3D_MACRO_MAX_FRAMES; ++i)
            if (g.frames[i].order && (best < 0 || g.frames[i].order > g.frames[best].order))
                best = i;
        if (best < 0) {
            g.depth = 0;
            break;
        }
        e3dMacros_Pop(best);
    }
    for (Macro *m = g.head; m;) {
        Macro *next = m->next;
        macro_body::Free(m);
        m = next;
    }
    g.head = g.tail = nullptr;
    g.count = 0;
    g.SetDefaults();
}

void e3dMacros_LimitOutput(int32_t perCall, int32_t perFile) {
    macro_body::callLimit = perCall < 1 || perCall > E3D_MACRO_MAX_OUTPUT ? E3D_MACRO_MAX_OUTPUT
                                                                          : perCall;
    macro_body::fileLimit =
        perFile < 1 || perFile > E3D_MACRO_MAX_FILE_OUTPUT ? E3D_MACRO_MAX_FILE_OUTPUT : perFile;
}

int32_t e3dMacros_Option(int32_t option, int32_t value) {
    if (option < 1 || option > 6)
        return -1;
    State &g = S();
    int32_t previous = g.options[option];
    if (value >= 0)
        g.options[option] = value;
    return previous;
}

int32_t e3dMacros_Depth() { return S().depth; }
int32_t e3dMacros_Count() { return S().count; }

void e3dTokenStream::DropMacroFrames() {
    if (!alive || alive->depth == 0)
        return;
    for (int32_t top; (top = TopFrame(this)) >= 0;)
        e3dMacros_Pop(top);
}

int32_t e3dTokenStream::ReadToken(uint8_t lineMode, char *out) {
    State &g = S();
    if (g.readDepth == 0)
        g.directives = 0;
    ++g.readDepth;
    int32_t r = ReadExpanded(lineMode, out);
    --g.readDepth;
    return r;
}

int32_t e3dTokenStream::ReadExpanded(uint8_t lineMode, char *out) {
    State &g = S();
    for (;;) {
        int32_t r = ReadRawToken(lineMode, out);
        if (r < 0) {
            if (g.depth > 0 && AtEnd()) {
                int32_t top = TopFrame(this);
                if (top >= 0) {
                    e3dMacros_Pop(top);
                    continue;
                }
            }
            return r;
        }
        if (!g.options[E3D_MACRO_OPT_ENABLED] || !(flags & E3D_STREAM_MACROS))
            return r;
        if (g.macroFrames > 0 && (g.output.Spend() || g.output.SpendFile(macroOutput))) {
            // The token is the runaway call's: reading goes on after that call.
            DropMacroFrames();
            continue;
        }
        int c = static_cast<unsigned char>(out[0]);
        if (c == g.options[E3D_MACRO_OPT_MACRO_CHAR]) {
            if (g.trace)
                osi_WarningLog("macro_op: %s", out);
            e3dMacros_Directive(this, out);
            continue;
        }
        if (c == g.options[E3D_MACRO_OPT_PARAM_CHAR]) {
            if (g.trace)
                osi_WarningLog("instance_op: %s", out);
            e3dMacros_InstanceOp(this, out);
        } else if (c == g.options[E3D_MACRO_OPT_STRING_CHAR]) {
            if (g.trace)
                osi_WarningLog("string_op: %s", out);
            e3dMacros_StringOp(this, out);
        }
        if (g.trace) {
            osi_WarningLog(".......................");
            osi_WarningLog("t: %s", out);
        }
        return r;
    }
}
