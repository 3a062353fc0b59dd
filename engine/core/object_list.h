#pragma once
// Operations on the engine's intrusive object lists and on object names. Engine only.

#include "engine/abi/object_layout.h"

class e3dSet;

#include <cstdint>

// Names compared without regard to case (ASCII); 0 when equal, like strcmp. Null sorts first.
int e3dName_Compare(const char *a, const char *b);
// True when name begins with prefix, case ignored over the prefix's length.
bool e3dName_HasPrefix(const char *name, const char *prefix);
// Copies a name into a name field, cut to E3D_NAME_MAX characters; null gives "".
void e3dName_Set(char (&field)[E3D_NAME_SIZE], const char *name);

// Links the node at the tail: its next becomes null and its prev the old tail.
void e3dObjectList_Append(e3dObjectList *list, e3dNamedObject *node);
// Takes a node out, keeping head, tail and count right. False when the node is not in the list
// (then nothing changes). The node's links are cleared.
bool e3dObjectList_Unlink(e3dObjectList *list, e3dNamedObject *node);
bool e3dObjectList_Contains(const e3dObjectList *list, const e3dNamedObject *node);
// The node whose object lives at the address the game handed in (the object itself for
// records with a table of operations, the header for plain ones); null when none. The
// address is only compared, never read.
e3dNamedObject *e3dObjectList_FindAddress(const e3dObjectList *list, const void *address);
// The first node whose name equals (case ignored); a null name gives the first node (through
// the index array when present). Null when none.
e3dNamedObject *e3dObjectList_Find(const e3dObjectList *list, const char *name);
// The node at position n modulo the count (negative n counts back from the end), through the
// index array when present; null for an empty list.
e3dNamedObject *e3dObjectList_At(const e3dObjectList *list, std::int32_t n);
// Builds the index array of the nodes in link order. False when memory runs out.
bool e3dObjectList_BuildIndex(e3dObjectList *list);
// Empties the header and frees the index array; the nodes are not touched.
void e3dObjectList_Forget(e3dObjectList *list);

// The address the game knows an object by: the object for kinds with a table of operations,
// the header itself for plain records.
const void *e3dObject_AddressOf(const e3dNamedObject *node);

// True while an object with a table of operations lives at the address (every e3dObject is
// counted from its construction to its destruction, engine/core/object_count.cpp). Any thread that
// owns the engine. Freeing objects by kind: engine/objects/object_kinds.h.
bool e3dObject_IsLive(const void *address);

// Empties the set and adds every object of the list through the set's installed value hook
// (kind 0 and sensor sets: the records; meshes and bodies: the objects of the headers; other
// kinds add nothing). Stops at the first node without a value.
void e3dObjectList_FillSet(e3dSet *set, const e3dObjectList *list, std::uint32_t kind);
