#pragma once
// The process-wide state of the text reader, shared by its files.

#include "base/text/text_reader.h"

#include <cstdint>

namespace text_reader {

struct State {
    e3dTextReaderStream *current;
    e3dTextReaderStream **stack; // blocks of 16 entries
    int32_t stackCount;
    int32_t stackCapacity;
    e3dTextReader_ReadFn read;
    e3dTextReader_UnreadFn unread;
    e3dTextReader_AtEndFn atEnd;
    const char *text; // string mode
    int32_t textPos;
    int32_t textSize;
    int32_t maxToken;
    int32_t numbersOn;
    int32_t escapesOn;
    int32_t macrosOn;
    int32_t commentsOn;
    uint8_t eolPending;
    int32_t trace;
};

State &S();

// The character operations over the current stream and over the string.
int StreamRead();
void StreamUnread();
bool StreamAtEnd();
int StringRead();
void StringUnread();
bool StringAtEnd();

// True while the operations read the string.
inline bool InStringMode() { return S().read == StringRead; }

// A file or string has become the reader's source: outside a macro call or include it starts
// a new file, whose macros' output is counted from 0 (text_reader_macro.cpp).
void StartSource();

} // namespace text_reader
