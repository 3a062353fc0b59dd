// Text tables: reading, the cyclic readers with redirections, rendering.

#include "game/core/text_table.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "game/speech/speech.h"
#include "game/state/game.h"
#include "game/state/scene_load.h"

namespace {

// Keeps the named text tables and hands out their lines in a cycle, where a line starting with '+'
// sends the reader on to another table. ge_TextTable_Read finds or creates a table and Load
// appends to it, so a second block of the same name extends the first. Next and NextWrap move a
// cursor that lasts between calls, and the text they return belongs to the table until Clear.
// Render builds its result in one string shared by all tables.
ge_NamedList<TextTable> tables;
std::string rendered;

// The slots a walk of Next has met; a slot met twice ends the walk.
using Visited = std::vector<std::pair<const TextTable *, int32_t>>;

bool Visit(Visited &seen, const TextTable *t, int32_t slot) {
    // The table is part of the key because a walk may rightly come back to a table at a later
    // slot.
    for (const auto &v : seen)
        if (v.first == t && v.second == slot)
            return false;
    seen.emplace_back(t, slot);
    return true;
}

// One step of the cursor: the candidate slot, or -1 when the table has no lines.
int32_t Advance(TextTable &t, int32_t *wrapped) {
    // The cursor counts from 1, with 0 meaning before the first line. With 3 lines, cursor 0
    // becomes 1 and gives slot 0, while cursor 3 becomes 4, wraps to 1 and gives slot 0 again with
    // the flag set.
    ++t.cursor;
    const bool wrap = t.cursor > t.count;
    if (wrap)
        t.cursor = 1;
    if (wrapped)
        *wrapped = wrap ? 1 : 0;
    return t.count > 0 ? t.cursor - 1 : -1;
}

// The walk from t on, following redirections.
const char *Walk(TextTable *t, Visited &seen) {
    for (;;) {
        const int32_t slot = Advance(*t, nullptr);
        // Ends circular redirections: if A holds only "+B" and B only "+A", the walk meets A's
        // slot 0 twice and gives null.
        if (slot < 0 || !Visit(seen, t, slot))
            return nullptr;
        const char *line = t->lines[slot];
        if (!line || line[0] != '+')
            return line;
        // With an unknown target t stays the same, so the next line of the current table is tried.
        if (TextTable *target = ge_FindTextTable(line + 1))
            t = target;
    }
}

bool HasToken(const char *text) {
    for (; *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n')
            return true;
    return false;
}

} // namespace

void TextTable::InitEmpty() {
    // Clear frees whatever the slots point to, so they must hold null or allocated text before
    // this call.
    Clear();
    name[0] = 0;
    word = 0;
    cursor = 0;
}

int32_t TextTable::Load(e3dTokenStream &stream, const char *speaker) {
    const int32_t keptLength = stream.maxTokenLength;
    // Tokens up to the stream's usual limit, so that a long line is dropped whole by Add
    // rather than read as pieces of 256 characters.
    stream.maxTokenLength = E3D_STREAM_MAX_TOKEN;
    if (!speaker)
        speaker = ge_DefaultTextTableSpeaker;
    // The speaker "none" marks text that is not spoken: its lines are stored but not registered as
    // speech.
    const bool spoken = !ge_NameEquals(speaker, "none");
    const bool register_ = spoken && !ge_GetGame().speechTracingOnlyCutScene;
    if (!ge_GetGame().speechTracingOnlyCutScene)
        ge_Speech_Trace("\n// TextTable %s for speaker: %s\n", name, speaker);
    // Room for the longest token and its tag.
    char token[E3D_STREAM_MAX_TOKEN + 1 + GE_SPEECH_TAG_LENGTH];
    for (;;) {
        const int32_t got = stream.ReadToken(0, token);
        if (got == e3dTokenStream::TOKEN_TOO_LONG ||
            got == e3dTokenStream::TOKEN_STRING_TOO_LONG)
            continue; // dropped like any other line of 256 characters or more
        if (got < 0 || strcmp(token, "NULL") == 0)
            break;
        // Redirections are not speech, and a line that Add would drop for its length is not
        // registered either. Add comes second, so the table stores the token as the registration
        // left it.
        if (register_ && token[0] != '+' && strlen(token) < GE_TEXT_LINE_MAX)
            ge_Speech_RegisterLine(speaker, token, sizeof token);
        Add(token);
    }
    stream.maxTokenLength = keptLength;
    return 1;
}

int32_t TextTable::Add(const char *text) {
    // Dropped lines also return 1, so the caller cannot tell from the result.
    if (!text || strlen(text) >= GE_TEXT_LINE_MAX)
        return 1;
    if (count >= GE_TEXT_TABLE_LINES) {
        osi_WarningLog("TextTable %s: more than %d lines, \"%.40s\" dropped", name,
                       GE_TEXT_TABLE_LINES, text);
        return 1;
    }
    if (!lines[count])
        lines[count] = static_cast<char *>(malloc(GE_TEXT_SLOT_SIZE));
    strcpy(lines[count], text);
    ++count;
    return 1;
}

const char *TextTable::GetLine(int32_t index) const {
    // Only an index outside the slots gives this text; a slot emptied by Clear gives null, which
    // callers must test for.
    if (index < 0 || index >= GE_TEXT_TABLE_SLOTS)
        return "not available";
    return lines[index];
}

const char *TextTable::Next() {
    Visited seen;
    return Walk(this, seen);
}

const char *TextTable::NextWrap(int32_t *wrapped) {
    int32_t flag = 0;
    // The flag tells of this table's first step only, not of wraps met later while following a
    // redirection.
    const int32_t slot = Advance(*this, &flag);
    if (wrapped)
        *wrapped = flag;
    if (slot < 0)
        return nullptr;
    const char *line = lines[slot];
    if (!line || line[0] != '+')
        return line;
    Visited seen;
    // The redirecting slot is marked first, so a chain leading back to it ends instead of going
    // round again.
    Visit(seen, this, slot);
    TextTable *target = ge_FindTextTable(line + 1);
    return Walk(target ? target : this, seen);
}

void TextTable::Clear() {
    // The cursor is left where it was; InitEmpty is what sets it back to 0.
    for (char *&line : lines) {
        free(line);
        line = nullptr;
    }
    count = 0;
}

const char *TextTable::Render() {
    // The result lasts until the next Render of any table. Redirections are written bare and other
    // lines in quotes, so "+Other" stays as it is while Hello gets quotes around it.
    if (count < 1)
        return nullptr;
    rendered.clear();
    rendered.reserve(static_cast<size_t>(count) * 260);
    for (int32_t i = 0; i < count; ++i) {
        const char *line = lines[i];
        if (!line)
            continue;
        if (line[0] == '+') {
            rendered += line;
            rendered += '\n';
            continue;
        }
        const char *shown = ge_Speech_GetLine(nullptr, line, nullptr, 0);
        if (!HasToken(shown))
            continue;
        rendered += '"';
        rendered += shown;
        rendered += "\"\n";
    }
    return rendered.c_str();
}

ge_NamedList<TextTable> &ge_TextTables() { return tables; }

TextTable *ge_FindTextTable(const char *name) { return name ? tables.Find(name) : nullptr; }

void ge_TextTables_Clear() { tables.DeleteAll(); }

void ge_TextTable_Read(e3dTokenStream &stream, const char *name, const char *speaker) {
    TextTable *t = ge_FindTextTable(name);
    if (!t) {
        t = new TextTable(name);
        tables.Append(t);
    }
    t->Load(stream, speaker);
}
