// Text tables: lines, the cyclic readers with redirections, and the list of the scene files'
// tables.

#include "game/core/text_table.h"

#include "base/core/osi_log.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

ge_NamedList<TextTable> tables;

// The slots a walk of Next has met; a slot met twice ends the walk.
using Visited = std::vector<std::pair<const TextTable *, int32_t>>;

bool Visit(Visited &seen, const TextTable *t, int32_t slot) {
    for (const auto &v : seen)
        if (v.first == t && v.second == slot)
            return false;
    seen.emplace_back(t, slot);
    return true;
}

// One step of the cursor: the candidate slot, or -1 when the table has no lines.
int32_t Advance(TextTable &t, int32_t *wrapped) {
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
        if (slot < 0 || !Visit(seen, t, slot))
            return nullptr;
        const char *line = t->lines[slot];
        if (!line || line[0] != '+')
            return line;
        if (TextTable *target = ge_FindTextTable(line + 1))
            t = target;
    }
}

} // namespace

void TextTable::InitEmpty() {
    Clear();
    name[0] = 0;
    word = 0;
    cursor = 0;
}

int32_t TextTable::Add(const char *text) {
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
    const int32_t slot = Advance(*this, &flag);
    if (wrapped)
        *wrapped = flag;
    if (slot < 0)
        return nullptr;
    const char *line = lines[slot];
    if (!line || line[0] != '+')
        return line;
    Visited seen;
    Visit(seen, this, slot);
    TextTable *target = ge_FindTextTable(line + 1);
    return Walk(target ? target : this, seen);
}

void TextTable::Clear() {
    for (char *&line : lines) {
        free(line);
        line = nullptr;
    }
    count = 0;
}

ge_NamedList<TextTable> &ge_TextTables() { return tables; }

TextTable *ge_FindTextTable(const char *name) { return name ? tables.Find(name) : nullptr; }

void ge_TextTables_Clear() { tables.DeleteAll(); }
