/*
 * Keeps nodes in a doubly linked list and, on demand, a separate array of node pointers sorted by
 * one of six kinds of key. Sort fills and orders the array without touching the links; adding or
 * unlinking a node clears the sorted flag, so that the next Sort rebuilds the array. Iterators
 * walk the links or the array, forward or backward, with an optional wildcard filter. Nodes of
 * pooled lists come from blocks that all pooled lists share, the others from calloc, and FreeNode
 * sends each back the matching way.
 */
#include "base/text/list.h"

#include "base/text/wildcard.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

namespace {

// ---- keys by kind ----

const char *TextOf(uintptr_t value) {
    // A null value is replaced by a literal, so the string compares never get a null pointer.
    const char *t = reinterpret_cast<const char *>(value);
    return t ? t : "";
}

// Only the low 32 bits count. 0xFFFFFFFF is -1 here but 4294967295 in UintOf, so the two kinds
// place it at opposite ends.
int32_t IntOf(uintptr_t value) { return (int32_t)(uint32_t)value; }
uint32_t UintOf(uintptr_t value) { return (uint32_t)value; }
// The value carries the float's bit pattern, not a converted number: 0x3F800000 is 1.0.
float FloatOf(uintptr_t value) {
    uint32_t bits = (uint32_t)value;
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

template <class T> int Order(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

// The sort order of two nodes by kind: below 0 when a sorts before b.
template <int Kind> int CompareNodes(const e3dListNode *a, const e3dListNode *b) {
    // In the last kind the value is itself a compare function, and b's function decides; null
    // there means equal. CompareKey calls such a function with a key pointer in place of the first
    // node.
    if constexpr (Kind == E3D_LIST_TEXT)
        return strcmp(TextOf(a->value), TextOf(b->value));
    else if constexpr (Kind == E3D_LIST_TEXT_NOCASE)
        return strcasecmp(TextOf(a->value), TextOf(b->value));
    else if constexpr (Kind == E3D_LIST_INT)
        return Order(IntOf(a->value), IntOf(b->value));
    else if constexpr (Kind == E3D_LIST_UINT)
        return Order(UintOf(a->value), UintOf(b->value));
    else if constexpr (Kind == E3D_LIST_FLOAT)
        return Order(FloatOf(a->value), FloatOf(b->value));
    else
        return b->value ? reinterpret_cast<e3dListCompareFn>(b->value)(a, b) : 0;
}

// The search comparison of a key with a node: 0 when equal; for the binary search also the
// direction (below 0: the key lies before the node).
template <int Kind> int CompareKey(const uintptr_t *key, const e3dListNode *node) {
    if constexpr (Kind == E3D_LIST_TEXT)
        return strcmp(TextOf(*key), TextOf(node->value));
    else if constexpr (Kind == E3D_LIST_TEXT_NOCASE)
        return strcasecmp(TextOf(*key), TextOf(node->value));
    else if constexpr (Kind == E3D_LIST_INT)
        return Order(IntOf(*key), IntOf(node->value));
    else if constexpr (Kind == E3D_LIST_UINT)
        return Order(UintOf(*key), UintOf(node->value));
    else if constexpr (Kind == E3D_LIST_FLOAT) {
        // Equal when the difference truncates to 0; tested on its size, so that huge or
        // invalid differences are no conversion to an integer.
        double d = (double)FloatOf(*key) - FloatOf(node->value);
        // 2.5 finds a node of 2.0, 3.0 does not. A NaN difference fails both tests and returns 1,
        // so it never matches.
        if (std::fabs(d) < 1.0)
            return 0;
        return d < 0 ? -1 : 1;
    } else
        return node->value ? reinterpret_cast<e3dListCompareFn>(node->value)(key, node) : 0;
}

// The quicksort of the index: the middle entry is the pivot, moved to the end; entries move up
// from the left and down from the right past the pivot's side, out-of-place pairs are swapped
// and the pivot goes to the meeting point. Entries equal to the pivot stop both scans, so that
// runs of equal keys split evenly instead of taking quadratic time; the smaller part is sorted
// by recursion and the larger one by the loop, so the depth stays logarithmic.
template <int Kind> void QuickSort(e3dListNode **a, int32_t low, int32_t high) {
    // With keys 3, 1, 2 the pivot 1 swaps to the end, giving 3, 2, 1. The right scan passes 2 and
    // 3, i stays 0, and the final swap puts 1 first. The rest, 2 and 3, is a pair, which leaves
    // the loop for the single compare below it.
    while (high - low + 1 > 2) {
        int32_t mid = low + (high - low) / 2;
        std::swap(a[mid], a[high]);
        e3dListNode *pivot = a[high];
        int32_t i = low, j = high - 1;
        for (;;) {
            while (i <= j && CompareNodes<Kind>(a[i], pivot) < 0)
                i++;
            while (j >= i && CompareNodes<Kind>(a[j], pivot) > 0)
                j--;
            if (i >= j)
                break;
            std::swap(a[i], a[j]);
            i++;
            j--;
        }
        std::swap(a[i], a[high]);
        if (i - low < high - i) {
            QuickSort<Kind>(a, low, i - 1);
            low = i + 1;
        } else {
            QuickSort<Kind>(a, i + 1, high);
            high = i - 1;
        }
    }
    if (high - low + 1 == 2 && CompareNodes<Kind>(a[high], a[low]) < 0)
        std::swap(a[low], a[high]);
}

template <int Kind>
e3dListNode *BinarySearch(const uintptr_t *key, e3dListNode **a, int32_t low, int32_t high,
                          int32_t *middle) {
    // Needs a[low..high] ascending by the same kind. Of several equal entries it returns whichever
    // it meets first, not the leftmost; an empty range gives null and middle -1.
    while (low <= high) {
        int32_t mid = low + (high - low) / 2;
        int c = CompareKey<Kind>(key, a[mid]);
        if (c == 0) {
            if (middle)
                *middle = mid;
            return a[mid];
        }
        if (c < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    if (middle)
        *middle = -1;
    return nullptr;
}

template <int Kind> e3dListNode *LinkSearch(const uintptr_t *key, e3dListNode *start) {
    for (e3dListNode *n = start; n; n = n->next)
        if (CompareKey<Kind>(key, n) == 0)
            return n;
    return nullptr;
}

// ---- pools ----

// Every pool of the deliverable, and the one that served last.
class e3dNodePoolList {
public:
    // The list of pools is itself unpooled, so it never asks this class for nodes: its nodes are
    // the headers inside the pools.
    e3dNodePoolList() : pools(0) {}
    ~e3dNodePoolList() {
        while (pools.head) {
            e3dNodePool *p = PoolOf(pools.head);
            pools.Unlink(pools.head);
            FreePool(p);
        }
    }

    // Tries the pool that served last, then the others from the oldest on, then a new one. The
    // node may still hold former contents, which NewNode clears. Null when memory runs out.
    e3dListNode *Take() {
        uint8_t i = 0;
        if (!serving || !serving->freeIndexes.Pop(&i)) {
            serving = nullptr;
            for (e3dListNode *n = pools.head; n && !serving; n = n->next)
                if (PoolOf(n)->freeIndexes.top > 0)
                    serving = PoolOf(n);
            if (!serving && !(serving = NewPool()))
                return nullptr;
            if (!serving->freeIndexes.Pop(&i))
                return nullptr;
        }
        return &serving->block[i];
    }

    // False when no pool holds the node.
    bool Give(e3dListNode *node) {
        auto at = reinterpret_cast<uintptr_t>(node);
        for (e3dListNode *n = pools.tail; n; n = n->prev) {
            e3dNodePool *p = PoolOf(n);
            auto first = reinterpret_cast<uintptr_t>(&p->block[0]);
            if (at < first || at >= first + sizeof p->block)
                continue;
            // Distance in whole nodes: an address 3 * sizeof(e3dListNode) past the first gives
            // index 3. Give a node back once only, or its index is handed out twice.
            size_t i = (at - first) / sizeof(e3dListNode);
            if (p->freeIndexes.top >= E3D_POOL_NODES || !p->freeIndexes.Push((uint8_t)i))
                return true; // a full stack: every node is free already
            serving = p;
            // The last node in use has come back, so the pool is released. serving must leave it
            // at once, or the next Take would pop from freed memory.
            if (p->freeIndexes.top == p->nodeCount) {
                pools.Unlink(&p->header);
                FreePool(p);
                serving = nullptr;
                for (e3dListNode *m = pools.tail; m && !serving; m = m->prev)
                    if (PoolOf(m)->freeIndexes.top > 0)
                        serving = PoolOf(m);
            }
            return true;
        }
        return false;
    }

    int32_t Count() const { return pools.count; }

private:
    static e3dNodePool *PoolOf(e3dListNode *header) {
        return reinterpret_cast<e3dNodePool *>(header->extra);
    }

    e3dNodePool *NewPool() {
        auto *p = static_cast<e3dNodePool *>(calloc(1, sizeof(e3dNodePool)));
        if (!p)
            return nullptr;
        p->nodeCount = E3D_POOL_NODES;
        p->freeIndexes = {E3D_POOL_NODES, 0, nullptr, 0, E3D_POOL_NODES};
        // Indexes 255 down to 0, so index 0 is handed out first.
        for (int32_t i = E3D_POOL_NODES - 1; i >= 0; i--)
            if (!p->freeIndexes.Push((uint8_t)i)) {
                FreePool(p);
                return nullptr;
            }
        // PoolOf relies on this link from the header back to its pool. The pool joins the list
        // only now that it is complete.
        p->header.extra = reinterpret_cast<uintptr_t>(p);
        pools.Append(&p->header, 0);
        return p;
    }

    static void FreePool(e3dNodePool *p) {
        free(p->freeIndexes.data);
        free(p);
    }

    e3dList pools;
    e3dNodePool *serving = nullptr;
};

e3dNodePoolList &Pools() {
    static e3dNodePoolList pools;
    return pools;
}

} // namespace

// Indexed by kind, 1 to 6. Slot 0 is null, so the kind must be checked before a call, as Find and
// Sort do.
const e3dListSortFn e3dSortByKind[E3D_LIST_KINDS] = {
    nullptr, QuickSort<1>, QuickSort<2>, QuickSort<3>, QuickSort<4>, QuickSort<5>, QuickSort<6>,
};
const e3dListBinarySearchFn e3dBinarySearchByKind[E3D_LIST_KINDS] = {
    nullptr,         BinarySearch<1>, BinarySearch<2>, BinarySearch<3>,
    BinarySearch<4>, BinarySearch<5>, BinarySearch<6>,
};
const e3dListSearchFn e3dListSearchByKind[E3D_LIST_KINDS] = {
    nullptr,       LinkSearch<1>, LinkSearch<2>, LinkSearch<3>,
    LinkSearch<4>, LinkSearch<5>, LinkSearch<6>,
};

int32_t e3dNodePool_Count() { return Pools().Count(); }

// ---- e3dByteStack ----

bool e3dByteStack::Push(uint8_t v) {
    if (top >= allowed)
        return false;
    // Grows by growth, or by 16 when that is not positive, capped at allowed: with growth 0 and
    // allowed 20 the capacity goes 0, 16, 20. A failed realloc leaves the old data in place.
    if (top >= capacity) {
        int32_t grown = capacity + (growth > 0 ? growth : 16);
        if (grown > allowed)
            grown = allowed;
        auto *d = static_cast<uint8_t *>(realloc(data, (size_t)grown));
        if (!d)
            return false;
        data = d;
        capacity = grown;
    }
    data[top++] = v;
    return true;
}

bool e3dByteStack::Pop(uint8_t *v) {
    if (top <= 0)
        return false;
    *v = data[--top];
    return true;
}

// ---- e3dList ----

e3dList::e3dList(uint8_t pooled)
    : flags((pooled & 1) ? (uint32_t)E3D_LIST_POOLED : 0u), count(0), indexLength(0),
      searchPosition(0), head(nullptr), tail(nullptr), index(nullptr) {}

// Nodes of an unpooled list are not freed here; their owner frees them or calls Clear(true) first.
e3dList::~e3dList() { Clear(false); }

e3dListNode *e3dList::NewNode(uintptr_t value, uintptr_t extra) {
    e3dListNode *n;
    if (flags & E3D_LIST_POOLED) {
        n = Pools().Take();
        if (n)
            *n = e3dListNode{};
    } else {
        n = static_cast<e3dListNode *>(calloc(1, sizeof(e3dListNode)));
    }
    if (!n)
        return nullptr;
    n->value = value;
    n->extra = extra;
    return n;
}

void e3dList::FreeNode(e3dListNode *node) {
    if (!node)
        return;
    // Give returns false for a node outside the pools, so a pooled list may also hold nodes from
    // calloc, which go to free.
    if ((flags & E3D_LIST_POOLED) && Pools().Give(node))
        return;
    free(node);
}

// Takes a node that is in no list, as its links are overwritten. A value of 0 keeps the one the
// node already has.
void e3dList::Append(e3dListNode *node, uintptr_t value) {
    if (!node)
        return;
    if (value)
        node->value = value;
    node->next = nullptr;
    node->prev = tail;
    if (tail)
        tail->next = node;
    else
        head = node;
    tail = node;
    count++;
    flags &= ~E3D_LIST_SORTED;
}

// at must be a node of this list. Null does nothing, so an empty list is started with Append.
void e3dList::InsertAfter(e3dListNode *at, e3dListNode *node) {
    if (!at || !node)
        return;
    node->prev = at;
    node->next = at->next;
    if (at->next)
        at->next->prev = node;
    else
        tail = node;
    at->next = node;
    count++;
    flags &= ~E3D_LIST_SORTED;
}

void e3dList::InsertBefore(e3dListNode *at, e3dListNode *node) {
    if (!at || !node)
        return;
    node->next = at;
    node->prev = at->prev;
    if (at->prev)
        at->prev->next = node;
    else
        head = node;
    at->prev = node;
    count++;
    flags &= ~E3D_LIST_SORTED;
}

// Detaches without freeing. The node's own links are cleared, so a walker must read next
// beforehand.
void e3dList::Unlink(e3dListNode *node) {
    if (!node)
        return;
    if (node->prev)
        node->prev->next = node->next;
    else if (head == node)
        head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else if (tail == node)
        tail = node->prev;
    node->prev = node->next = nullptr;
    if (count > 0)
        count--;
    flags &= ~E3D_LIST_SORTED;
}

e3dListNode *e3dList::GetAt(int32_t i) {
    if (i < 0 || i >= count)
        return nullptr;
    // After a Sort, i counts in sorted order; otherwise it counts from head along the links, which
    // takes i steps.
    if ((flags & E3D_LIST_SORTED) && index)
        return i < indexLength ? index[i] : nullptr;
    e3dListNode *n = head;
    while (n && i-- > 0)
        n = n->next;
    return n;
}

e3dListNode *e3dList::Find(uintptr_t key, int32_t kind) {
    if (!head || kind < 1 || kind >= E3D_LIST_KINDS)
        return nullptr;
    searchPosition = -1;
    return e3dListSearchByKind[kind](&key, head);
}

bool e3dList::BuildIndex() {
    // indexLength stands in for the block's capacity: the block is reused when it is long enough
    // for count entries and replaced otherwise.
    if (index && indexLength < count) {
        free(index);
        index = nullptr;
    }
    if (!index && count > 0) {
        index = static_cast<e3dListNode **>(malloc((size_t)count * sizeof(e3dListNode *)));
        if (!index) {
            indexLength = 0;
            return false;
        }
    }
    // The index holds what the links hold, never more than count.
    int32_t n = 0;
    for (e3dListNode *node = head; node && n < count; node = node->next)
        index[n++] = node;
    indexLength = n;
    flags &= ~E3D_LIST_SORTED; // link order now, until sorted
    return true;
}

bool e3dList::Sort(int32_t kind) {
    if (kind < 1 || kind >= E3D_LIST_KINDS)
        return false;
    // A current index is sorted again as it stands, because the flag does not record which kind it
    // was sorted by.
    bool current = index && (flags & E3D_LIST_SORTED) && indexLength == count;
    if (!current && !BuildIndex())
        return false;
    if (indexLength > 1)
        e3dSortByKind[kind](index, 0, indexLength - 1);
    flags |= E3D_LIST_SORTED;
    return true;
}

// Makes the index order the link order. Call it right after Sort: it writes to every node in the
// index, so none may have been freed since.
void e3dList::RelinkFromIndex() {
    if (!index || indexLength == 0)
        return;
    for (int32_t i = 0; i < indexLength; i++) {
        index[i]->prev = i > 0 ? index[i - 1] : nullptr;
        index[i]->next = i + 1 < indexLength ? index[i + 1] : nullptr;
    }
    head = index[0];
    tail = index[indexLength - 1];
    count = indexLength;
}

// Lets go of the nodes without freeing them. The index block is kept for a later BuildIndex or
// Clear.
void e3dList::Forget() {
    count = 0;
    head = tail = nullptr;
    flags = 0;
}

void e3dList::Clear(bool freeNodes) {
    free(index);
    index = nullptr;
    // FreeNode looks at the pooled flag, so flags may be reset only after this loop. From then on
    // the list is unpooled and its new nodes come from calloc.
    if ((flags & E3D_LIST_POOLED) || freeNodes) {
        // Bounded by count, so that a damaged list cannot loop.
        e3dListNode *n = head;
        for (int32_t left = count; n && left > 0; left--) {
            e3dListNode *next = n->next;
            FreeNode(n);
            n = next;
        }
    }
    head = tail = nullptr;
    flags = 0;
    count = 0;
    indexLength = 0;
}

// Copies value and extra only, so text behind a value is shared by both lists. A sort kind also
// reorders the index of other. When memory runs out, the copies made so far stay.
void e3dList::AppendFrom(e3dList &other, int32_t kind, const char *pattern, int32_t caseFlag,
                         int32_t direction) {
    e3dListIterator it(&other);
    it.Init(kind, pattern, caseFlag, direction);
    while (e3dListNode *n = it.Next()) {
        e3dListNode *copy = NewNode(n->value, n->extra);
        if (!copy)
            return;
        Append(copy, 0);
    }
}

// ---- e3dListIterator ----

e3dListIterator::e3dListIterator(e3dList *l)
    : list(l), current(nullptr), index(0), step(1), pattern(nullptr), active(0), next(nullptr),
      match(e3dWildcardMatchNoCase) {}

void e3dListIterator::Init(int32_t kind, const char *p, int32_t caseFlag, int32_t direction) {
    match = caseFlag ? e3dWildcardMatch : e3dWildcardMatchNoCase;
    pattern = p;
    active = 1;
    bool forward = direction >= 1;
    step = forward ? 1 : -1;
    current = forward ? list->head : list->tail;
    // If sorting fails, the walk falls back to link order. The list has one index, so starting a
    // second sorted walk of another kind reorders it under the first.
    if (kind == E3D_LIST_LINK_ORDER || !list->Sort(kind)) {
        index = forward ? 0 : list->count - 1;
        next = forward ? &e3dListIterator::NextForward : &e3dListIterator::NextBackward;
    } else {
        index = forward ? 0 : list->indexLength - 1;
        next = forward ? &e3dListIterator::NextForwardSorted : &e3dListIterator::NextBackwardSorted;
    }
}

void e3dListIterator::InitAt(e3dListNode *start, const char *p, int32_t caseFlag,
                             int32_t direction) {
    Init(E3D_LIST_LINK_ORDER, p, caseFlag, direction);
    // start is the first node tested; null ends the walk at once.
    current = start;
}

bool e3dListIterator::Accepts(const e3dListNode *node) const {
    // The matchers return 0 for a match. With a pattern, each value must be a text pointer, so
    // lists of numbers need a null pattern.
    return !pattern || match(pattern, reinterpret_cast<const char *>(node->value)) == 0;
}

e3dListNode *e3dListIterator::NextLinked(bool forward) {
    while (current) {
        e3dListNode *n = current;
        // Moves on before the node is returned, so the caller may unlink or free it; the node
        // after it must stay valid.
        current = forward ? n->next : n->prev;
        index += step;
        if (Accepts(n))
            return n;
    }
    return nullptr;
}

e3dListNode *e3dListIterator::NextIndexed(int32_t dir) {
    // The bounds are tested anew at each step, so a Clear during the walk ends it. Nodes not yet
    // reached must not be freed on their own, since the index still points at them.
    while (list->index && index >= 0 && index < list->indexLength) {
        e3dListNode *n = list->index[index];
        index += dir;
        if (Accepts(n))
            return n;
    }
    return nullptr;
}

e3dListNode *e3dListIterator::NextForward() { return NextLinked(true); }
e3dListNode *e3dListIterator::NextBackward() { return NextLinked(false); }
e3dListNode *e3dListIterator::NextForwardSorted() { return NextIndexed(1); }
e3dListNode *e3dListIterator::NextBackwardSorted() { return NextIndexed(-1); }
