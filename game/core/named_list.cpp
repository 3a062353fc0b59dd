// Named records and their lists.

#include "game/core/named_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps named records in doubly linked lists: they are linked in at the tail, found by a walk from
// the head that folds only the letters A to Z, and deleted together. Linking and unlinking keep
// first, last, count and the neighbours' links in step. The names can also be joined into one
// text.
inline unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

} // namespace

bool ge_NameEquals(const char *a, const char *b) {
    if (!a || !b)
        return a == b;
    // Stops at the first difference or at the end of a, so the last comparison decides: "ab"
    // against "ABC" compares the terminating zero with c and fails.
    while (*a && Fold(*a) == Fold(*b)) {
        ++a;
        ++b;
    }
    return Fold(*a) == Fold(*b);
}

void ge_CopyName(char (&dst)[GE_NAME_MAX], const char *text) {
    size_t n = text ? strnlen(text, GE_NAME_MAX - 1) : 0;
    if (n)
        memcpy(dst, text, n);
    dst[n] = 0;
}

void ge_NamedListBase::AppendRecord(ge_NamedRecord *record) {
    if (!record)
        return;
    record->next = nullptr;
    record->prev = last;
    if (last)
        last->next = record;
    else
        first = record;
    last = record;
    ++count;
}

ge_NamedRecord *ge_NamedListBase::FindRecord(const char *key) const {
    if (!key)
        return nullptr;
    for (ge_NamedRecord *r = first; r; r = r->next)
        if (ge_NameEquals(r->name, key))
            return r;
    return nullptr;
}

void ge_NamedListBase::DeleteAll() {
    ge_NamedRecord *r = first;
    // Unlink first: a destructor that looks at the list must not see half-freed records.
    Forget();
    while (r) {
        ge_NamedRecord *next = r->next;
        delete r;
        r = next;
    }
    free(index);
    index = nullptr;
}

void ge_NamedListBase::Forget() {
    first = last = nullptr;
    count = 0;
}

void ge_NamedListBase::Unlink(ge_NamedRecord *record) {
    if (!record)
        return;
    if (record->prev)
        record->prev->next = record->next;
    else
        first = record->next;
    if (record->next)
        record->next->prev = record->prev;
    else
        last = record->prev;
    record->prev = record->next = nullptr;
    --count;
}

void ge_NamedList_Names(const ge_NamedListBase &list, char *out, size_t size) {
    if (!out || size == 0)
        return;
    out[0] = 0;
    size_t used = 0;
    for (const ge_NamedRecord *r = list.first; r && used < size; r = r->next) {
        const int n = snprintf(out + used, size - used, "%s%s", used ? " " : "", r->name);
        // snprintf returns the uncut length, so used can pass size and end the loop: with size 8,
        // "door" and "window" give 4, then 11, and out holds "door wi".
        used += n > 0 ? size_t(n) : 0;
    }
    if (!out[0])
        snprintf(out, size, "none");
}
