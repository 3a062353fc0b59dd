#pragma once
// Shared by the parser's files.

#include "base/text/token_stream.h"
#include "engine/language/parser.h"

#include <vector>

// The state of one parse: the context readers get and the token buffer.
struct e3dParser_State {
    e3dParseContext context;
    std::vector<char> token;

    e3dScene *Scene() { return context.scene; }
    e3dTokenStream &Stream() { return *context.stream; }
    // The next token into the buffer; false when none was read.
    bool Next() { return Stream().ReadToken(0, token.data()) > 0; }
    const char *Text() const { return token.data(); }
};

// What a keyword handler tells the loop.
enum e3dParser_Outcome { e3dPARSE_GO_ON, e3dPARSE_END, e3dPARSE_FAIL };

// The scene-wide word of that name (case ignored): its outcome, or false when the word is
// none of them (parser_keywords.cpp).
bool e3dParser_Keyword(e3dParser_State &state, const char *word, e3dParser_Outcome *outcome);

// Logs once per text that the part of the engine doing a word's work is not installed (a
// test that starts only the parser).
void e3dParser_NoHandler(const char *what);
