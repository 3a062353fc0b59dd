/*
 * Keeps entity handles in a doubly linked list and hands them out in list order or word by word
 * from a pattern text. BeginIteration sets the mode and either rewinds the cursor or opens the
 * token stream; Next then returns one handle per call until null. A set holds a single iteration
 * state, so a new BeginIteration drops the one in progress and walks over the same set cannot be
 * nested. Names are compared without case, and removal frees the list's nodes but not the handles.
 */
#include "game/wrappers/entity_set.h"

#include "base/core/osi_log.h"
#include "base/text/wildcard.h"
#include "game/wrappers/entity.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

bool SameName(ge_NodeHandle *handle, const char *name) {
    return handle && name && !strncasecmp(handle->Name(), name, GE_SET_NAME_SIZE);
}

} // namespace

ge_EntitySet::ge_EntitySet(const char *setName)
    : nodeCount(0), head(nullptr), tail(nullptr), name{}, memberCount(0), pattern{},
      fillMode(GE_SET_LIST), iterMode(GE_SET_LIST), iterPattern(nullptr), word{}, cursor(nullptr),
      scanning(0) {
    std::snprintf(name, sizeof name, "%s", setName ? setName : "entities");
    words.flags &= ~uint32_t(E3D_STREAM_MACROS);
}

ge_EntitySet::~ge_EntitySet() {
    Clear();
    words.Close();
}

int32_t ge_EntitySet::Add(ge_NodeHandle *handle) {
    if (!handle)
        return 0;
    // The test is on the name, so a result of 1 does not prove that this handle is in the set: a
    // second handle named "Lamp01" is left out when "lamp01" is already there.
    if (Find(handle->Name()))
        return 1;
    return Append(handle);
}

int32_t ge_EntitySet::Append(ge_NodeHandle *handle) {
    if (!handle)
        return 0;
    Node *node = new (std::nothrow) Node{handle, tail, nullptr};
    if (!node)
        return 0;
    if (tail)
        tail->next = node;
    else
        head = node;
    tail = node;
    nodeCount++;
    memberCount++;
    return 1;
}

ge_EntitySet::Node *ge_EntitySet::NodeOf(ge_NodeHandle *handle) {
    for (Node *n = head; n; n = n->next)
        if (n->handle == handle)
            return n;
    return nullptr;
}

void ge_EntitySet::Unlink(Node *node) {
    if (node->prev)
        node->prev->next = node->next;
    else
        head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        tail = node->prev;
    // An iteration whose next node is the one going moves on to its successor; without this, Next
    // would read freed memory.
    if (cursor == node)
        cursor = node->next;
    delete node;
    nodeCount--;
    memberCount--;
}

int32_t ge_EntitySet::Remove(ge_NodeHandle *handle) {
    if (Node *n = NodeOf(handle))
        Unlink(n);
    return 1;
}

int32_t ge_EntitySet::RemoveByName(const char *entityName) {
    for (Node *n = head; n; n = n->next)
        if (SameName(n->handle, entityName)) {
            Unlink(n);
            break;
        }
    return 1;
}

int32_t ge_EntitySet::Clear() {
    for (Node *n = head; n;) {
        Node *next = n->next;
        delete n;
        n = next;
    }
    head = tail = cursor = nullptr;
    nodeCount = memberCount = 0;
    scanning = 0;
    return 1;
}

ge_NodeHandle *ge_EntitySet::Find(const char *entityName) {
    for (Node *n = head; n; n = n->next)
        if (SameName(n->handle, entityName))
            return n->handle;
    return nullptr;
}

int32_t ge_EntitySet::BeginIteration(int32_t mode, const char *text) {
    if (!text)
        mode = GE_SET_LIST;
    iterMode = mode;
    scanning = 0;
    words.Close();
    words.Init();
    words.flags &= ~uint32_t(E3D_STREAM_MACROS);
    if (mode == GE_SET_PATTERN) {
        iterPattern = text;
        cursor = nullptr;
        words.OpenString(text, static_cast<int32_t>(std::strlen(text)) + 1);
    } else {
        iterPattern = nullptr;
        cursor = head;
    }
    return 1;
}

ge_NodeHandle *ge_EntitySet::Next() {
    if (iterMode != GE_SET_PATTERN) {
        if (!cursor)
            return nullptr;
        ge_NodeHandle *h = cursor->handle;
        cursor = cursor->next;
        return h;
    }
    char token[E3D_STREAM_MAX_TOKEN + 1];
    for (;;) {
        if (!scanning) {
            int32_t r = words.ReadToken(0, token);
            if (r <= 0)
                return nullptr;
            // r counts the terminating zero: a 31-character word gives r = 32 and just fills word,
            // while 32 characters give 33 and are skipped.
            if (r - 1 >= GE_SET_WORD_SIZE) {
                osi_ErrorLog("Entity pattern word too long: %.40s...", token);
                continue;
            }
            std::memcpy(word, token, static_cast<size_t>(r));
            // The plain name goes first, so an entity whose name equals the word is returned alone
            // even when the word holds '*'.
            if (ge_NodeHandle *exact = Find(word))
                return exact;
            if (!std::strchr(word, '*'))
                continue;
            cursor = head;
            scanning = 1;
        }
        while (cursor) {
            ge_NodeHandle *h = cursor->handle;
            // Advanced before the return, so the caller may remove the returned handle from the
            // set and go on. An entity that several words match comes back once for each of them.
            cursor = cursor->next;
            // Matched on the name as it stands: the names keep their case.
            if (h && e3dWildcardMatchNoCase(word, h->Name()) == 0)
                return h;
        }
        scanning = 0;
    }
}

void ge_EntitySet::SortByName() {
    std::vector<Node *> nodes;
    for (Node *n = head; n; n = n->next)
        nodes.push_back(n);
    if (nodes.empty())
        return;
    // Stable, so entities whose names differ only in case keep their order and Find still gives
    // the same one. Only the links are rebuilt; the nodes and the counts stay.
    std::stable_sort(nodes.begin(), nodes.end(), [](Node *a, Node *b) {
        return strncasecmp(a->handle->Name(), b->handle->Name(), GE_SET_NAME_SIZE) < 0;
    });
    head = nodes.front();
    tail = nodes.back();
    for (size_t i = 0; i < nodes.size(); i++) {
        nodes[i]->prev = i ? nodes[i - 1] : nullptr;
        nodes[i]->next = i + 1 < nodes.size() ? nodes[i + 1] : nullptr;
    }
}

void ge_EntitySet::SetPropertyAll(int32_t property, int32_t on) {
    for (Node *n = head; n; n = n->next)
        n->handle->SetProperty(property, on);
}
