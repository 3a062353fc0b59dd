/*
 * Keeps values in a singly linked list whose nodes come either from one reserved array or singly
 * from malloc; a capacity above 0 means the array. Add appends at the tail after looking for a
 * duplicate, and copying, dropping and selecting all build their result through it. Sort collects
 * node addresses in the process-wide state, orders them and rewrites the links. A selection runs
 * as SelectBegin on the source set, then SelectNext until it returns null: the words come from
 * that set's stream, while the pattern being walked sits in the shared state.
 */
#include "base/text/set.h"

#include "base/core/omm.h"
#include "base/core/osi_log.h"
#include "base/text/wildcard.h"

#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kWordMax = 255;

// The process-wide sort and selection state.
struct SetState {
    // qsort hands its comparison no context, so Sort leaves the kind here for CompareByName.
    uint32_t sortKind = 0;
    std::vector<e3dSetNode *> sortArray;
    char word[kWordMax + 1] = {};
    // True while word holds a pattern still being walked; position is then the next node to test,
    // so that node has to stay alive between two SelectNext calls.
    bool hasWord = false;
    e3dSetNode *position = nullptr;
    const char *lastName = nullptr;
};

SetState &State() {
    static SetState state;
    return state;
}

uintptr_t PlainValueOfNode(e3dNamedObject *node, uint32_t kind) {
    return node && kind == 0 ? reinterpret_cast<uintptr_t>(node) : 0;
}

const char *PlainNameOfValue(uintptr_t value, uint32_t kind) {
    return value && kind == 0 ? reinterpret_cast<const char *>(value) : nullptr;
}

e3dSetValueOfNodeFn valueOfNode = PlainValueOfNode;
e3dSetNameOfValueFn nameOfValue = PlainNameOfValue;

int CompareByName(const void *a, const void *b) {
    uint32_t kind = State().sortKind;
    const char *na = e3dSet_NodeName(*static_cast<e3dSetNode *const *>(a), kind);
    const char *nb = e3dSet_NodeName(*static_cast<e3dSetNode *const *>(b), kind);
    return strcasecmp(na ? na : "", nb ? nb : "");
}

} // namespace

const char *e3dSet_NodeName(const e3dSetNode *node, uint32_t kind) {
    return node ? nameOfValue(node->value, kind) : nullptr;
}

void e3dSet_SetValueOfNode(e3dSetValueOfNodeFn fn) { valueOfNode = fn ? fn : PlainValueOfNode; }

uintptr_t e3dSet_ValueOfNode(e3dNamedObject *node, uint32_t kind) {
    return valueOfNode(node, kind);
}

void e3dSet_SetNameOfValue(e3dSetNameOfValueFn fn) { nameOfValue = fn ? fn : PlainNameOfValue; }

e3dSet::e3dSet() : count(0), capacity(0), used(0), head(nullptr), tail(nullptr), nodes(nullptr) {}

e3dSet::~e3dSet() {
    Clear();
    stream.Close();
}

void e3dSet::FreeHeapNodes() {
    // Nodes of the reserved array are parts of one block and must not be passed to free one by
    // one; for them clearing the links is enough.
    if (capacity == 0) {
        // Bounded by count, so that links the owner damaged cannot loop.
        e3dSetNode *n = head;
        for (int32_t left = count; n && left > 0; left--) {
            e3dSetNode *next = n->next;
            free(n);
            n = next;
        }
    }
    count = used = 0;
    head = tail = nullptr;
}

void e3dSet::Clear() {
    // This has to come before capacity is set to 0: with capacity 0 the array's nodes would be
    // taken for heap blocks and freed singly.
    FreeHeapNodes();
    free(nodes);
    nodes = nullptr;
    capacity = 0;
}

bool e3dSet::Reserve(int32_t n) {
    if (n <= capacity)
        return true;
    // Heap nodes still linked belong to the set alone; the array takes their place.
    FreeHeapNodes();
    free(nodes);
    nodes = nullptr;
    capacity = 0;
    // n * 2 must fit an int32_t: 1073741823 is the largest n that passes. After a failure capacity
    // is 0, so Add goes on with heap nodes.
    if (n > INT32_MAX / 2)
        return false;
    nodes = static_cast<e3dSetNode *>(calloc((size_t)n * 2, sizeof(e3dSetNode)));
    if (!nodes)
        return false;
    capacity = n * 2;
    return true;
}

void e3dSet::Reset() { FreeHeapNodes(); }

int32_t e3dSet::Add(uintptr_t value) {
    if (Find(value))
        return 1;
    e3dSetNode *n;
    if (capacity > 0) {
        // A full array does not fall back on malloc, since FreeHeapNodes frees no node while
        // capacity is above 0 and such a node would leak.
        if (used >= capacity)
            return 0;
        n = &nodes[used++];
    } else {
        n = static_cast<e3dSetNode *>(malloc(sizeof(e3dSetNode)));
        if (!n)
            return 0;
    }
    n->value = value;
    n->next = nullptr;
    if (tail)
        tail->next = n;
    else
        head = n;
    tail = n;
    count++;
    return 1;
}

void e3dSet::AddAll(const e3dSet &other) {
    for (e3dSetNode *n = other.head; n; n = n->next)
        Add(n->value);
}

e3dSetNode *e3dSet::Find(uintptr_t value) const {
    for (e3dSetNode *n = head; n; n = n->next)
        if (n->value == value)
            return n;
    return nullptr;
}

e3dSetNode *e3dSet::FindByName(const char *name, uint32_t kind) const {
    if (!name)
        return nullptr;
    for (e3dSetNode *n = head; n; n = n->next) {
        const char *own = e3dSet_NodeName(n, kind);
        if (own && strcasecmp(own, name) == 0)
            return n;
    }
    return nullptr;
}

void e3dSet::Sort(uint32_t kind, e3dSetCompareFn compare) {
    SetState &s = State();
    s.sortKind = kind;
    if (count <= 0)
        return;
    omm_SetTag("e3dSet: Sort");
    // One node more than count shows links that run on; a damaged cycle cannot hold us.
    int32_t limit = (capacity > count ? capacity : count) + 1;
    s.sortArray.clear();
    for (e3dSetNode *n = head; n && (int32_t)s.sortArray.size() < limit; n = n->next)
        s.sortArray.push_back(n);
    int32_t walked = (int32_t)s.sortArray.size();
    if (walked != count) {
        osi_ErrorLog("Nodi diversi %d %d", count, walked);
        for (int32_t i = 0; i < walked; i++) {
            const char *name = e3dSet_NodeName(s.sortArray[i], kind);
            osi_ErrorLog("[%d] %s", i, name ? name : "(null)");
        }
    }
    // With count 3, capacity 8 and links in a cycle, the walk stops at 9 nodes; the disagreement
    // is logged and the first 3 are sorted and relinked.
    int32_t n = walked < count ? walked : count;
    if (n > 0) {
        qsort(s.sortArray.data(), (size_t)n, sizeof(e3dSetNode *),
              compare ? compare : CompareByName);
        for (int32_t i = 0; i + 1 < n; i++)
            s.sortArray[i]->next = s.sortArray[i + 1];
        s.sortArray[n - 1]->next = nullptr;
        head = s.sortArray[0];
        tail = s.sortArray[n - 1];
    } else {
        head = tail = nullptr;
    }
    count = used = n;
    omm_SetTag(nullptr);
}

bool e3dSet::Copy(const e3dSet &other) {
    if (&other == this)
        return true;
    Reset();
    if (!Reserve(other.count))
        return false;
    AddAll(other);
    return true;
}

void e3dSet_Drop(e3dSet *set, uintptr_t value) {
    if (!set || !set->Find(value))
        return;
    // Sets have no removal: refill without the value.
    e3dSet keep;
    for (e3dSetNode *n = set->head; n; n = n->next)
        if (n->value != value)
            keep.Add(n->value);
    set->Clear();
    set->AddAll(keep);
}

void e3dSet::SelectMatching(e3dSet &source, const char *text, uint32_t kind) {
    if (&source == this) {
        // Selecting a set from itself: choose from a copy, since this one is emptied first.
        e3dSet copy;
        if (!copy.Copy(source))
            return;
        SelectMatching(copy, text, kind);
        return;
    }
    // The result can be ignored: when no array can be had, capacity is 0 and Add takes heap nodes.
    // Otherwise there is room for every value of source.
    Reserve(source.count);
    Reset();
    source.SelectBegin(text, kind);
    while (e3dSetNode *n = source.SelectNext(kind))
        Add(n->value);
}

void e3dSet::SelectBegin(const char *text, uint32_t kind) {
    SetState &s = State();
    stream.Close();
    stream.OpenString(text ? text : "*", -1);
    stream.flags &= ~E3D_STREAM_MACROS;
    stream.maxTokenLength = kWordMax;
    // An earlier selection may have stopped halfway, perhaps on another set; its position must not
    // carry over into this one.
    s.hasWord = false;
    s.position = nullptr;
    s.lastName = nullptr;
}

e3dSetNode *e3dSet::SelectNext(uint32_t kind) {
    SetState &s = State();
    for (;;) {
        if (!s.hasWord) {
            char token[kWordMax + 1];
            // Any failure, a word over 255 characters included, ends the selection.
            if (stream.ReadRawToken(0, token) < 0)
                return nullptr;
            // The exact name goes first, so an object whose own name contains '*' can be picked
            // alone. For nodes door1, lamp, door2 the text "door* lamp" gives door1, door2, lamp
            // and then null; a plain word naming nothing is passed over.
            if (e3dSetNode *exact = FindByName(token, kind))
                return exact;
            if (!strchr(token, '*'))
                continue;
            memcpy(s.word, token, sizeof s.word);
            s.position = head;
            s.hasWord = true;
        }
        while (s.position) {
            e3dSetNode *n = s.position;
            // Advanced before the node is returned, so the next call resumes behind it even when
            // the caller relinks it.
            s.position = n->next;
            s.lastName = e3dSet_NodeName(n, kind);
            if (s.lastName && e3dWildcardMatchNoCase(s.word, s.lastName) == 0)
                return n;
        }
        s.hasWord = false;
    }
}
