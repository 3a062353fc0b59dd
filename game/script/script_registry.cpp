// The command table: registration at start-up, one sort, case-insensitive binary search.

#include "base/core/osi_log.h"
#include "game/script/script.h"

#include <algorithm>

// Collects command descriptors in a table of limited size and finds them by name. Registration
// appends and marks the table unsorted; the next lookup sorts it, then searches by halves. Sorting
// and searching must share one comparison, or the search would miss entries. The table holds
// pointers, so the descriptors must outlive their use through it.
ge_ScriptCommandTableT ge_ScriptCommandTable;

namespace {

// Newest descriptor first; kept as registration builds it, walked by nothing.
ge_ScriptCommand *commandListHead;

inline int Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Negative, zero or positive as a sorts before, with or after b. The end of b needs no test of its
// own, since its zero byte differs from the nonzero *x. For "ADD" and "addx" the result is 0 -
// 'x', so the shorter name comes first.
int CompareNames(const char *a, const char *b) {
    const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
    while (*x && Fold(*x) == Fold(*y)) {
        ++x;
        ++y;
    }
    return Fold(*x) - Fold(*y);
}

void SortTable() {
    ge_ScriptCommandTableT &t = ge_ScriptCommandTable;
    if (t.refused)
        osi_ErrorLog("ge_Script: command table full, %d commands not registered", t.refused);
    std::sort(t.entries, t.entries + t.count,
              [](const ge_ScriptCommand *a, const ge_ScriptCommand *b) {
                  return CompareNames(a->name, b->name) < 0;
              });
    // Equal names are neighbours once sorted, so comparing adjacent pairs finds them; both stay in
    // the table.
    for (int32_t i = 1; i < t.count; ++i)
        if (CompareNames(t.entries[i - 1]->name, t.entries[i]->name) == 0)
            osi_ErrorLog("ge_Script: command %s registered twice", t.entries[i]->name);
    t.sorted = 1;
}

} // namespace

ge_ScriptCommand::ge_ScriptCommand(const char *name, const char *letters, ge_ScriptHandler handler,
                                   uint32_t isCondition, const char *help, uint8_t fastOp)
    : isCondition(isCondition & 1), name(name ? name : ""), letters(letters), help(help),
      next(nullptr), handler(handler), fastOp(fastOp) {}

void ge_ScriptRegisterCommands(ge_ScriptCommand *commands, int32_t count) {
    ge_ScriptCommandTableT &t = ge_ScriptCommandTable;
    for (int32_t k = 0; commands && k < count; ++k) {
        ge_ScriptCommand *c = &commands[k];
        // Compared by address, so registering the same array again adds no second entry.
        if (std::find(t.entries, t.entries + t.count, c) != t.entries + t.count)
            continue;
        c->next = commandListHead;
        commandListHead = c;
        if (t.count >= GE_SCRIPT_COMMANDS_MAX) {
            ++t.refused;
            continue;
        }
        t.entries[t.count++] = c;
        // A late registration puts the table out of order: sort again at the next lookup.
        t.sorted = 0;
    }
}

int ge_ScriptCompareCommands(const ge_ScriptCommand *const *a, const ge_ScriptCommand *const *b) {
    return CompareNames((*a)->name, (*b)->name);
}

const ge_ScriptCommand *ge_ScriptFindCommand(const char *word) {
    if (!word || !*word)
        return nullptr;
    ge_ScriptCommandTableT &t = ge_ScriptCommandTable;
    if (!t.sorted)
        SortTable();
    // An empty table gives hi = -1, and the loop is skipped.
    int32_t lo = 0, hi = t.count - 1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        int c = CompareNames(word, t.entries[mid]->name);
        if (c == 0)
            return t.entries[mid];
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return nullptr;
}
