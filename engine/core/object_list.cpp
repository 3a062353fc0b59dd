/*
 * Keeps named nodes in doubly linked lists and finds them by name, address or position. The links
 * are the authority; the optional index array is a copy of them in link order that makes positions
 * quick to reach. Append and unlink update that array or drop it, and e3dObjectList_BuildIndex
 * makes it again on request. Lookups by position walk the links when the array can't be used. The
 * list owns the array but not its nodes.
 */
#include "engine/core/object_list.h"

#include "base/core/osi_log.h"
#include "base/text/set.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

void DropIndex(e3dObjectList *list) {
    free(list->index);
    list->index = nullptr;
    list->capacity = 0;
}

// The index is used only while it holds every node in link order.
bool IndexCurrent(const e3dObjectList *list) {
    // Capacity below count means that some nodes have no slot, so readers must fall back to the
    // links.
    return list->index && list->count <= list->capacity;
}

} // namespace

int e3dName_Compare(const char *a, const char *b) {
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    for (;; ++a, ++b) {
        char ca = Lower(*a), cb = Lower(*b);
        // The order is by unsigned byte after lowering, so bytes above 127 sort after ASCII. A
        // name that ends first meets its zero here and sorts first: "Box" comes before "box1".
        if (ca != cb)
            return (unsigned char)ca < (unsigned char)cb ? -1 : 1;
        if (!ca)
            return 0;
    }
}

bool e3dName_HasPrefix(const char *name, const char *prefix) {
    if (!name || !prefix)
        return false;
    // A name shorter than the prefix fails at its terminating zero, so nothing past its end is
    // read. An empty prefix matches any non-null name.
    for (; *prefix; ++prefix, ++name)
        if (Lower(*name) != Lower(*prefix))
            return false;
    return true;
}

void e3dName_Set(char (&field)[E3D_NAME_SIZE], const char *name) {
    snprintf(field, sizeof field, "%s", name ? name : "");
}

void e3dObjectList_Append(e3dObjectList *list, e3dNamedObject *node) {
    if (!list || !node)
        return;
    // The old links are overwritten, so the node must not be in a list already.
    node->next = nullptr;
    node->prev = list->tail;
    if (list->tail)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
    // An index with room stays current; a full one would go stale, so it is dropped and
    // rebuilt by whoever needs positions next.
    if (list->index && list->count < list->capacity)
        list->index[list->count] = node;
    else if (list->index)
        DropIndex(list);
    ++list->count;
}

bool e3dObjectList_Contains(const e3dObjectList *list, const e3dNamedObject *node) {
    if (!list || !node)
        return false;
    for (const e3dNamedObject *n = list->head; n; n = n->next)
        if (n == node)
            return true;
    return false;
}

e3dNamedObject *e3dObjectList_FindAddress(const e3dObjectList *list, const void *address) {
    if (!list || !address)
        return nullptr;
    for (e3dNamedObject *n = list->head; n; n = n->next)
        if (e3dObject_AddressOf(n) == address)
            return n;
    return nullptr;
}

const void *e3dObject_AddressOf(const e3dNamedObject *node) {
    if (node && e3dObject_KindHasOperations(node->kind))
        return e3dObject_FromHeader(const_cast<e3dNamedObject *>(node));
    return node;
}

bool e3dObjectList_Unlink(e3dObjectList *list, e3dNamedObject *node) {
    // This walk makes unlinking linear in the list's length, but it keeps a foreign node from
    // changing this list's head or tail.
    if (!e3dObjectList_Contains(list, node))
        return false;
    if (node->prev)
        node->prev->next = node->next;
    else
        list->head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        list->tail = node->prev;
    if (IndexCurrent(list)) {
        // Keep the index in link order without the node.
        std::int32_t w = 0;
        // The loop needs the count that still includes the node, so the count drops only
        // afterwards. With A, B, C and B removed, C moves to slot 1 and slot 2 is left over beyond
        // the new count.
        for (std::int32_t i = 0; i < list->count; ++i)
            if (list->index[i] != node)
                list->index[w++] = list->index[i];
    } else if (list->index) {
        DropIndex(list);
    }
    --list->count;
    node->prev = node->next = nullptr;
    return true;
}

e3dNamedObject *e3dObjectList_Find(const e3dObjectList *list, const char *name) {
    if (!list || list->count <= 0)
        return nullptr;
    if (!name)
        return IndexCurrent(list) ? list->index[0] : list->head;
    for (e3dNamedObject *n = list->head; n; n = n->next)
        if (e3dName_Compare(n->name, name) == 0)
            return n;
    return nullptr;
}

e3dNamedObject *e3dObjectList_At(const e3dObjectList *list, std::int32_t n) {
    if (!list || list->count <= 0 || !list->head)
        return nullptr;
    // The remainder keeps the sign of n. With a count of 5, 7 gives 2, while -1 gives -1 and
    // becomes 4, the last node.
    std::int32_t i = n % list->count;
    if (i < 0)
        i += list->count;
    if (IndexCurrent(list))
        return list->index[i];
    e3dNamedObject *node = list->head;
    while (i-- > 0 && node->next)
        node = node->next;
    return node;
}

bool e3dObjectList_BuildIndex(e3dObjectList *list) {
    if (!list)
        return false;
    if (list->index && list->capacity < list->count)
        DropIndex(list);
    if (!list->index) {
        // An empty list still gets one slot, so the first append can use the index.
        std::int32_t n = list->count > 0 ? list->count : 1;
        list->index = static_cast<e3dNamedObject **>(calloc(size_t(n), sizeof *list->index));
        if (!list->index)
            return false;
        list->capacity = n;
    }
    std::int32_t i = 0;
    // An existing array that is large enough is filled again in place, and its capacity may stay
    // above the count.
    for (e3dNamedObject *node = list->head; node && i < list->capacity; node = node->next)
        list->index[i++] = node;
    return true;
}

void e3dObjectList_Forget(e3dObjectList *list) {
    if (!list)
        return;
    free(list->index);
    *list = e3dObjectList{};
}

void e3dObjectList_FillSet(e3dSet *set, const e3dObjectList *list, std::uint32_t kind) {
    set->Reset();
    if (!list || list->count <= 0)
        return;
    // When the reservation fails the set stays empty, as it was reset above.
    if (!set->Reserve(list->count))
        return;
    // No more objects can be added than the array holds, so the walk stops there.
    std::int32_t steps = set->capacity;
    for (e3dNamedObject *o = list->head; o && steps > 0; o = o->next, steps--) {
        std::uintptr_t value = e3dSet_ValueOfNode(o, kind);
        if (!value)
            return;
        set->Add(value);
    }
}
