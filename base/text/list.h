#pragma once
// e3dList: a doubly linked list of small nodes, each with a value (a key, or the address of a
// text or of a record that begins with its name) and an extra word free for the owner. A list
// can build an index array of its nodes, sort it by a key kind, look keys up, and be walked by
// an e3dListIterator in link or index order, optionally filtered by a wildcard pattern.
// Nodes come from the heap one by one or, in pooled mode, from pools of 256 nodes shared by
// every pooled list of the deliverable. Lists never own their values. One thread at a time.

#include <cstdint>

struct e3dListNode {
    uintptr_t value;
    uintptr_t extra;
    e3dListNode *prev;
    e3dListNode *next;
};

// Key kinds: how a node's key is found and compared.
enum e3dListKind : int32_t {
    E3D_LIST_LINK_ORDER = 0,  // no key: link order
    E3D_LIST_TEXT = 1,        // the text the value points to, byte-wise
    E3D_LIST_TEXT_NOCASE = 2, // the text the value points to, case ignored
    E3D_LIST_INT = 3,         // the value's low 32 bits as a signed integer
    E3D_LIST_UINT = 4,        // the value's low 32 bits as an unsigned integer
    E3D_LIST_FLOAT = 5,       // the value's low 32 bits as a float; searches count values less
                              // than 1.0 apart as equal
    E3D_LIST_FUNCTION = 6,    // the value is an e3dListCompareFn deciding about its own node
    E3D_LIST_KINDS = 7,
};

// For kind 6: below 0, 0 or above 0 as a stands below, at or above node. When sorting, a is
// the other node; when searching, a is the address of the key (a uintptr_t).
using e3dListCompareFn = int (*)(const void *a, const e3dListNode *node);

// The three tables of a kind's functions (entry 0 is null). Keys are passed by the address of
// their uintptr_t word.
using e3dListSortFn = void (*)(e3dListNode **array, int32_t low, int32_t high);
using e3dListBinarySearchFn = e3dListNode *(*)(const uintptr_t *key, e3dListNode **array,
                                               int32_t low, int32_t high, int32_t *middle);
using e3dListSearchFn = e3dListNode *(*)(const uintptr_t *key, e3dListNode *start);
// Sorts array[low..high] ascending by the kind's key (not stable).
extern const e3dListSortFn e3dSortByKind[E3D_LIST_KINDS];
// Searches a sorted array[low..high]: the equal node (its index in *middle) or null (-1).
extern const e3dListBinarySearchFn e3dBinarySearchByKind[E3D_LIST_KINDS];
// The first node from start on along the links whose key equals, or null.
extern const e3dListSearchFn e3dListSearchByKind[E3D_LIST_KINDS];

enum e3dListFlags : uint32_t {
    E3D_LIST_SORTED = 0x1, // the index is sorted and current
    E3D_LIST_POOLED = 0x2,
};

class e3dList {
public:
    uint32_t flags;
    int32_t count;
    int32_t indexLength; // entries of the index last built
    int32_t searchPosition;
    e3dListNode *head;
    e3dListNode *tail;
    e3dListNode **index; // built on demand for sorting, or null

    // Pooled when bit 0 of pooled is set.
    explicit e3dList(uint8_t pooled = 0);
    // Clear without freeing heap nodes (pooled nodes go back to their pools).
    ~e3dList();
    e3dList(const e3dList &) = delete;
    e3dList &operator=(const e3dList &) = delete;

    // A new unlinked node; null when memory runs out.
    e3dListNode *NewNode(uintptr_t value, uintptr_t extra);
    // Returns an unlinked node to its pool, or to the heap.
    void FreeNode(e3dListNode *node);

    // Links node at the tail; a non-zero value is stored into it first.
    void Append(e3dListNode *node, uintptr_t value);
    // Links node beside at, a node of this list.
    void InsertAfter(e3dListNode *at, e3dListNode *node);
    void InsertBefore(e3dListNode *at, e3dListNode *node);
    // Takes the node out of the list; it is not freed.
    void Unlink(e3dListNode *node);
    // Linking and unlinking make a sorted index stale: it is rebuilt by the next sort.

    // The i-th node: in index order while the index is sorted and current, else in link
    // order. Null outside 0..count-1.
    e3dListNode *GetAt(int32_t i);
    // The first node in link order whose key equals key (kind 1..6); null when none, for an
    // empty list and for other kinds. Keys of kinds 1, 2 are text addresses, of 3 to 5 the
    // 32-bit value.
    e3dListNode *Find(uintptr_t key, int32_t kind);

    // The index of all nodes in link order. False when it cannot be allocated.
    bool BuildIndex();
    // Sorts the index by kind 1..6 (building it when missing or stale) and marks it sorted.
    // The links do not change. False for another kind or when the index cannot be built.
    bool Sort(int32_t kind);
    // Relinks the nodes in index order.
    void RelinkFromIndex();
    // Count, head, tail and flags become 0; nodes and index are left alone.
    void Forget();
    // Frees the index, and the nodes when pooled or when freeNodes is set; empties the list
    // and zeroes flags, count and index length.
    void Clear(bool freeNodes);
    // Appends new nodes with the value and extra of each node an iterator over other yields
    // (see e3dListIterator::Init). Stops when memory runs out.
    void AppendFrom(e3dList &other, int32_t kind, const char *pattern, int32_t caseFlag,
                    int32_t direction);
};

// Walks a list forwards or backwards, in link order or in the order of one key kind, and
// with a pattern returns only nodes whose value's name (the value taken as the address of the
// name text) matches it.
struct e3dListIterator {
    using NextOp = e3dListNode *(e3dListIterator::*)();
    using MatchOp = int (*)(const char *pattern, const char *name); // 0: match

    e3dList *list;
    e3dListNode *current;
    int32_t index;
    int32_t step;        // +1 or -1
    const char *pattern; // null: every node; not copied
    int32_t active;      // 1 once started
    NextOp next;
    MatchOp match; // e3dWildcardMatch with the case flag, else e3dWildcardMatchNoCase

    explicit e3dListIterator(e3dList *list);

    // Starts an iteration: a direction below 1 walks backwards from the tail. Kind 0 follows
    // the links; another kind sorts the list by it and walks the index.
    void Init(int32_t kind, const char *pattern, int32_t caseFlag, int32_t direction);
    // Starts in link order at the given node.
    void InitAt(e3dListNode *start, const char *pattern, int32_t caseFlag, int32_t direction);
    // The next node through the chosen operation, or null at the end (or before Init).
    e3dListNode *Next() { return next ? (this->*next)() : nullptr; }

    e3dListNode *NextForward();
    e3dListNode *NextBackward();
    e3dListNode *NextForwardSorted();
    e3dListNode *NextBackwardSorted();

private:
    bool Accepts(const e3dListNode *node) const;
    e3dListNode *NextLinked(bool forward);
    e3dListNode *NextIndexed(int32_t step);
};

// The stack of free node indexes of a pool: one byte per entry.
struct e3dByteStack {
    int32_t allowed;  // most entries it may hold
    int32_t capacity; // entries allocated
    uint8_t *data;
    int32_t top; // entries held
    int32_t growth;

    bool Push(uint8_t v);
    bool Pop(uint8_t *v);
};

constexpr int32_t E3D_POOL_NODES = 256;

// One block of pooled nodes. The header node makes the pool its own node in the pool list
// (its extra word is the pool).
struct e3dNodePool {
    e3dListNode header;
    e3dListNode block[E3D_POOL_NODES];
    int32_t nodeCount;
    e3dByteStack freeIndexes;
};

// Pools in use (tests and reports).
int32_t e3dNodePool_Count();
