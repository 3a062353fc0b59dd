#pragma once
// Named records and the intrusive lists that the world keeps them in. Every record kind of the
// world (rooms, characters, variables, arrays, ...) derives from ge_NamedRecord; its owner keeps
// it in a ge_NamedList, appended at the tail, looked up by name without regard to case and freed
// only by emptying the whole list. Game thread only.

#include <cstddef>
#include <cstdint>

constexpr int GE_NAME_MAX = 32; // name field with its terminating zero

// ASCII-only case-insensitive equality, the comparison of every world name.
bool ge_NameEquals(const char *a, const char *b);
// Copies at most GE_NAME_MAX - 1 characters of text (null gives an empty name).
void ge_CopyName(char (&dst)[GE_NAME_MAX], const char *text);

// Header of every record kept in a world list. The destructor is virtual so that an owner can
// empty a list whose record kind it does not know; each kind frees what it holds there.
class ge_NamedRecord {
public:
    ge_NamedRecord() = default;
    explicit ge_NamedRecord(const char *name) { ge_CopyName(this->name, name); }
    virtual ~ge_NamedRecord() = default;
    ge_NamedRecord(const ge_NamedRecord &) = delete;
    ge_NamedRecord &operator=(const ge_NamedRecord &) = delete;

    char name[GE_NAME_MAX] = {};
    int32_t word = 0; // the record kind's own word; 0 unless the kind says otherwise
    ge_NamedRecord *prev = nullptr;
    ge_NamedRecord *next = nullptr;
};

// The list itself, untyped: count, a spare word, first and last record, an index slot.
class ge_NamedListBase {
public:
    ge_NamedListBase() = default;
    ~ge_NamedListBase() { DeleteAll(); }
    ge_NamedListBase(const ge_NamedListBase &) = delete;
    ge_NamedListBase &operator=(const ge_NamedListBase &) = delete;

    // Links the record at the tail; the list owns it from then on. Null is ignored.
    void AppendRecord(ge_NamedRecord *record);
    // First record whose name equals the key without regard to case, or null.
    ge_NamedRecord *FindRecord(const char *key) const;
    // Deletes every record, releases the index slot and leaves the list empty.
    void DeleteAll();
    // Forgets every record without deleting it (their owner frees them elsewhere).
    void Forget();
    // Takes one record out of the list without deleting it; the caller must know it is in.
    void Unlink(ge_NamedRecord *record);

    int32_t count = 0;
    int32_t spare = 0;
    ge_NamedRecord *first = nullptr;
    ge_NamedRecord *last = nullptr;
    ge_NamedRecord **index = nullptr; // nothing builds one; DeleteAll releases it (free)
};

// Typed face of a list of one record kind T (derived from ge_NamedRecord). T may be incomplete
// where only DeleteAll, count or emptiness are used.
template <class T> class ge_NamedList : public ge_NamedListBase {
public:
    void Append(T *record) { AppendRecord(record); }
    T *Find(const char *key) const { return static_cast<T *>(FindRecord(key)); }
    T *First() const { return static_cast<T *>(first); }
    static T *Next(const T *record) { return static_cast<T *>(record->next); }
};

// The names of a list's records, blank-separated, into out (size bytes, cut to fit); "none"
// for an empty list.
void ge_NamedList_Names(const ge_NamedListBase &list, char *out, size_t size);
