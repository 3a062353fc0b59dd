#pragma once
// e3dSet: a singly linked set of values (normally engine object addresses, or plain values)
// kept in insertion order without duplicates. Nodes come one by one from the heap or from a
// node array reserved in advance. A set can be filled from an engine object list, copied,
// searched and sorted by its objects' names, and filled with the members of another set that a
// text of names and wildcard patterns selects.
//
// The engine renders and animates two sets the game owns: both deliverables work on the same
// records, each through its own copy of these operations, so this declaration is part of the
// interface between them. The engine sorts and relinks them in place; the game fills and
// empties them. The set never owns its values.
//
// The kind of several operations says where a value's name lies. Kind 0 is a plain text;
// the other kinds are the engine's, whose layout the engine installs (e3dSet_SetNameOfValue).
//
// The sort and selection state is process-wide (one per deliverable): one sort and one
// selection at a time.

#include "base/text/token_stream.h"

#include <cstdint>

struct e3dSetNode {
    uintptr_t value;
    e3dSetNode *next; // null at the tail
};

// Called with the addresses of two sort-array entries, each the address of a node; below 0,
// 0 or above 0 as for qsort.
using e3dSetCompareFn = int (*)(const void *a, const void *b);

class e3dSet {
public:
    int32_t count;    // nodes linked
    int32_t capacity; // nodes of the reserved array (0: nodes come from the heap)
    int32_t used;     // array nodes handed out so far, in order
    e3dSetNode *head;
    e3dSetNode *tail;
    e3dSetNode *nodes;     // the reserved array, or null
    e3dTokenStream stream; // reads the selection text while this set is a selection's source

    e3dSet();
    // Frees the nodes and closes the stream.
    ~e3dSet();
    e3dSet(const e3dSet &) = delete;
    e3dSet &operator=(const e3dSet &) = delete;

    // Frees the nodes and empties the set; it takes heap nodes afterwards.
    void Clear();
    // Makes room for 2 x n nodes in a fresh zeroed array (nothing when n is not above the
    // capacity). The old array goes; count and used become 0 and head and tail are left to
    // the caller, who resets the set. False, with no array, when it cannot be allocated.
    bool Reserve(int32_t n);
    // Empties the set, keeping the array for reuse: count, used, head and tail become 0.
    // Heap nodes are freed (nothing else refers to them).
    void Reset();
    // 1 when the value is in the set afterwards (also when it already was); 0 when the array
    // is full or a node cannot be allocated.
    int32_t Add(uintptr_t value);
    // Adds every value of other in its order.
    void AddAll(const e3dSet &other);
    // The node holding the value, or null.
    e3dSetNode *Find(uintptr_t value) const;
    // The first node whose value's name equals name (case ignored), or null; null for kinds
    // without names.
    e3dSetNode *FindByName(const char *name, uint32_t kind) const;
    // Sorts the nodes with compare, or by their names (case ignored) when it is null, and
    // relinks them in that order. Nothing for an empty set. A count that disagrees with the
    // links is logged; the set is then relinked from the nodes walked, up to count.
    void Sort(uint32_t kind, e3dSetCompareFn compare);
    // Becomes a copy of other; false when the array cannot be reserved.
    bool Copy(const e3dSet &other);

    // Empties this set and adds the values of source that the selection text chooses: each
    // word names one object exactly, a word with '*' chooses every matching object in set
    // order (or only the one whose exact name it is); null chooses every object.
    void SelectMatching(e3dSet &source, const char *text, uint32_t kind);
    // The selection's two steps on a source set: start on the text (null: "*"), then the
    // next chosen node, or null at the end of the text.
    void SelectBegin(const char *text, uint32_t kind);
    e3dSetNode *SelectNext(uint32_t kind);

private:
    void FreeHeapNodes();
};

// Takes value out of the set, keeping the order of the others; nothing when the set is null or
// the value is not in it. A set that drops a value takes heap nodes afterwards (its reserved
// array goes).
void e3dSet_Drop(e3dSet *set, uintptr_t value);

// The name of the node's value by kind, or null.
const char *e3dSet_NodeName(const e3dSetNode *node, uint32_t kind);

// Where a value's name lies, by kind. Without a hook only kind 0 (a plain text) has names;
// the engine installs e3dObject_NameOfValue at start-up. Null restores the plain form. Set
// before sorting or selecting; not thread-safe.
using e3dSetNameOfValueFn = const char *(*)(uintptr_t value, uint32_t kind);
void e3dSet_SetNameOfValue(e3dSetNameOfValueFn fn);

// The set value that stands for a node of an engine object list, by kind, or 0 (which ends a
// fill). Without a hook only plain records are known (kind 0: the record itself); reaching the
// object of a mesh's or body's header needs the engine's objects, so the engine installs
// e3dObject_ValueOfNode (engine/abi/object_layout.h) at start-up. Null restores the plain form. Set
// before filling; not thread-safe.
struct e3dNamedObject;
using e3dSetValueOfNodeFn = uintptr_t (*)(e3dNamedObject *node, uint32_t kind);
void e3dSet_SetValueOfNode(e3dSetValueOfNodeFn fn);
// The installed hook's value of the node.
uintptr_t e3dSet_ValueOfNode(e3dNamedObject *node, uint32_t kind);
