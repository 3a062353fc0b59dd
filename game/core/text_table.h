#pragma once
// Text tables: small named lists of lines said in turn, shown in menus or kept as file names.
// Scene-file tables live in one global list until the story lists are cleared; an empty table
// is embedded in every character, object and the scene. A line starting with "+" redirects
// to the next line of the table named behind it. Game thread only.

#include "game/core/named_list.h"

#include <cstdint>

class e3dTokenStream;

constexpr int32_t GE_TEXT_TABLE_SLOTS = 32;
constexpr int32_t GE_TEXT_TABLE_LINES = 31; // lines a table keeps; more are dropped
constexpr int32_t GE_TEXT_LINE_MAX = 256;   // lines are shorter than this
constexpr int32_t GE_TEXT_SLOT_SIZE = 304;  // a slot's buffer

class TextTable : public ge_NamedRecord {
public:
    TextTable() = default;
    explicit TextTable(const char *name) : ge_NamedRecord(name) {}
    ~TextTable() override { Clear(); }

    // Empty, without a name (the embedded tables).
    void InitEmpty();
    // Lines up to "NULL" (exact case) or the stream's end; speaker null takes the default
    // speaker, "none" keeps the lines unspoken. Spoken lines are registered and tagged. 1.
    // With the speech table (game/speech/text_table_speech.cpp), as Render is.
    int32_t Load(e3dTokenStream &stream, const char *speaker);
    // Appends a line; one of GE_TEXT_LINE_MAX characters or more is ignored, and one beyond
    // GE_TEXT_TABLE_LINES is dropped with a warning. 1.
    int32_t Add(const char *text);
    // Slot index's text, null for a slot never filled, "not available" outside 0 to 31.
    const char *GetLine(int32_t index) const;
    void Rewind() { cursor = 0; }
    // No lines, cursor 0; the slot buffers stay for reuse.
    void Reset() { count = cursor = 0; }
    // The next line in turn, following redirections; null when there is none or the walk
    // comes back to a slot it visited.
    const char *Next();
    // As Next; *wrapped is set when this step went back to the first line.
    const char *NextWrap(int32_t *wrapped);
    // Frees every slot; count 0, the cursor stays.
    void Clear();
    // All lines as one text ("\"line\"\n" each, redirections as they stand) in a buffer
    // shared by every call; null without lines.
    const char *Render();

    int32_t count = 0;
    int32_t cursor = 0; // 1-based position of the line handed out last; 0: none yet
    char *lines[GE_TEXT_TABLE_SLOTS] = {};
};

// The scene-file tables.
ge_NamedList<TextTable> &ge_TextTables();
// The listed table of that name (case ignored), or null.
TextTable *ge_FindTextTable(const char *name);
// Clears and deletes every listed table.
void ge_TextTables_Clear();
