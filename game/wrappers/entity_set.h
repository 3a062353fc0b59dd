#pragma once
// ge_EntitySet, a named list of entity handles with lookup by name and an iteration over the
// list or over the words of a pattern text (entity names and '*'/'?' wildcard words, such as
// "door_* Lamp01"). The set does not own its handles: a world's list "entities" is their
// owner of record. Game thread only.

#include "base/text/token_stream.h"

#include <cstdint>

class ge_NodeHandle;

constexpr int GE_SET_NAME_SIZE = 32;
constexpr int GE_SET_PATTERN_SIZE = 512;
constexpr int GE_SET_WORD_SIZE = 32;

// Iteration and fill modes.
enum ge_SetMode : int32_t { GE_SET_LIST = 0, GE_SET_PATTERN = 1 };

class ge_EntitySet {
public:
    struct Node {
        ge_NodeHandle *handle;
        Node *prev, *next;
    };

    int32_t nodeCount;
    Node *head, *tail;
    char name[GE_SET_NAME_SIZE];
    int32_t memberCount;
    char pattern[GE_SET_PATTERN_SIZE]; // the pattern the set was last filled from, or ""
    int32_t fillMode;

    explicit ge_EntitySet(const char *name = "entities");
    ~ge_EntitySet();
    ge_EntitySet(const ge_EntitySet &) = delete;
    ge_EntitySet &operator=(const ge_EntitySet &) = delete;

    // 1 without adding when an entity of that name (case ignored) is already in; 0 when no
    // node can be allocated; else 1 after appending.
    int32_t Add(ge_NodeHandle *handle);
    // Appends without the name check. 1, or 0 when no node can be allocated.
    int32_t Append(ge_NodeHandle *handle);
    // Unlink the first node of that handle / entity name. 1, also when absent.
    int32_t Remove(ge_NodeHandle *handle);
    int32_t RemoveByName(const char *name);
    int32_t Clear();
    // The first handle whose entity has that name (case ignored), or null.
    ge_NodeHandle *Find(const char *name);
    // The first handle of the list, or null.
    ge_NodeHandle *First() { return head ? head->handle : nullptr; }

    // Mode GE_SET_LIST walks the list; GE_SET_PATTERN the words of the pattern (null: list
    // mode): a word naming an entity gives that entity; a word with '*' gives every entity
    // it matches, in list order; other words give nothing. Words over 31 characters are
    // skipped with an error-log line. The pattern must stay valid during the iteration.
    int32_t BeginIteration(int32_t mode, const char *pattern);
    ge_NodeHandle *Next();

    void SortByName();
    void SetPropertyAll(int32_t property, int32_t on);

private:
    Node *NodeOf(ge_NodeHandle *handle);
    void Unlink(Node *node);

    int32_t iterMode;
    const char *iterPattern;
    char word[GE_SET_WORD_SIZE];
    Node *cursor;
    int32_t scanning; // a wildcard word is being matched against the list
    e3dTokenStream words;
};
