/*
 * Checks a doubly linked list whose nodes carry an integer-sized value that may stand for text, a
 * float, an integer or a comparison function. Sorting builds a separate index and leaves the links
 * alone, so each test has to know whether it reads link order or index order. Linking a node makes
 * the index stale until the next sort. The later tests cover iterators with patterns and
 * directions, and nodes taken from shared pools.
 */
#include "base/text/list.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The node holds the pointer and not the characters, so the text must outlive the node. String
// literals do.
uintptr_t Text(const char *t) { return reinterpret_cast<uintptr_t>(t); }
// Copies the bit pattern into the low 32 bits, leaving any upper bits zero. A plain cast would
// turn 2.5 into 2.
uintptr_t Bits(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof b);
    return b;
}
// Going through uint32_t stops sign extension: -7 becomes 0xFFFFFFF9 even where uintptr_t has 64
// bits.
uintptr_t Int(int32_t v) { return (uint32_t)v; }

// A list of heap nodes that frees them at the end.
struct OwnedList {
    e3dList list;
    explicit OwnedList(uint8_t pooled = 0) : list(pooled) {}
    // Frees the nodes that are still linked. A node that a test has unlinked must be given back
    // with FreeNode.
    ~OwnedList() { list.Clear(true); }
    e3dListNode *Add(uintptr_t value, uintptr_t extra = 0) {
        e3dListNode *n = list.NewNode(value, extra);
        // Passing 0 keeps the value given to NewNode; a non-zero argument would replace it.
        list.Append(n, 0);
        return n;
    }
};

// Runs the iterator to its end, so it must be set up again before the next use. Valid only for
// lists whose values are text pointers.
std::vector<std::string> Names(e3dListIterator &it) {
    std::vector<std::string> out;
    while (e3dListNode *n = it.Next())
        out.push_back(reinterpret_cast<const char *>(n->value));
    return out;
}

// Follows the next links directly, because GetAt answers from the index while the list is sorted.
std::vector<uintptr_t> LinkOrder(const e3dList &l) {
    std::vector<uintptr_t> out;
    for (e3dListNode *n = l.head; n; n = n->next)
        out.push_back(n->value);
    return out;
}

TEST(List, GetAtOutsideTheListIsNull) {
    OwnedList l;
    EXPECT_EQ(l.list.GetAt(0), nullptr);
    l.Add(1);
    l.Add(2);
    EXPECT_EQ(l.list.GetAt(-1), nullptr);
    EXPECT_EQ(l.list.GetAt(2), nullptr);
    EXPECT_EQ(l.list.GetAt(1)->value, 2u);
}

TEST(List, LinkingFixesEnds) {
    OwnedList l;
    e3dListNode *b = l.Add(2);
    e3dListNode *a = l.list.NewNode(1, 0);
    // Inserting before the only node must move head, and the InsertAfter below must move tail.
    l.list.InsertBefore(b, a);
    e3dListNode *c = l.list.NewNode(3, 0);
    l.list.InsertAfter(b, c);
    e3dListNode *d = l.list.NewNode(0, 0);
    l.list.Append(d, 4); // a non-zero value is stored into the node
    EXPECT_EQ(LinkOrder(l.list), (std::vector<uintptr_t>{1, 2, 3, 4}));
    EXPECT_EQ(l.list.head, a);
    EXPECT_EQ(l.list.tail, d);
    EXPECT_EQ(l.list.count, 4);
    // Taking off both ends first checks that head and tail move inwards and that the new end nodes
    // lose their outer links.
    l.list.Unlink(a);
    l.list.Unlink(d);
    EXPECT_EQ(l.list.head, b);
    EXPECT_EQ(l.list.tail, c);
    EXPECT_EQ(b->prev, nullptr);
    EXPECT_EQ(c->next, nullptr);
    l.list.Unlink(b);
    l.list.Unlink(c);
    EXPECT_EQ(l.list.count, 0);
    EXPECT_EQ(l.list.head, nullptr);
    EXPECT_EQ(l.list.tail, nullptr);
    // Unlink only detaches. The list is empty by now, so its destructor would not reach these four
    // nodes.
    for (e3dListNode *n : {a, b, c, d})
        l.list.FreeNode(n);
}

TEST(List, FindByKind) {
    OwnedList l;
    const char box[] = "box";
    l.Add(Text("crate"));
    l.Add(Text(box));
    // Comparing with the address of box shows that the second node itself was found, not merely
    // equal text.
    EXPECT_EQ(l.list.Find(Text("Box"), E3D_LIST_TEXT_NOCASE)->value, Text(box));
    EXPECT_EQ(l.list.Find(Text("Box"), E3D_LIST_TEXT), nullptr);
    EXPECT_NE(l.list.Find(Text("box"), E3D_LIST_TEXT), nullptr);
    // The list was never sorted, so the search leaves no index position behind.
    EXPECT_EQ(l.list.searchPosition, -1);

    OwnedList f;
    f.Add(Bits(5.0f));
    f.Add(Bits(2.0f));
    // Floats match when they are less than 1.0 apart: 2.5 is 2.5 away from 5.0 but only 0.5 away
    // from 2.0. A key of 3.0 is exactly 1.0 away from 2.0 and finds nothing.
    EXPECT_EQ(f.list.Find(Bits(2.5f), E3D_LIST_FLOAT)->value, Bits(2.0f));
    EXPECT_EQ(f.list.Find(Bits(3.0f), E3D_LIST_FLOAT), nullptr) << "1.0 apart is not equal";
    EXPECT_EQ(f.list.Find(Bits(1e30f), E3D_LIST_FLOAT), nullptr);

    OwnedList n;
    n.Add(Int(-7));
    n.Add(0xFFFFFFFFu);
    EXPECT_NE(n.list.Find(Int(-7), E3D_LIST_INT), nullptr);
    EXPECT_NE(n.list.Find(0xFFFFFFFFu, E3D_LIST_UINT), nullptr);
    // Kinds 0 and 7 name no comparison, so the search gives null even though the value is in the
    // list.
    EXPECT_EQ(n.list.Find(Int(-7), 0), nullptr);
    EXPECT_EQ(n.list.Find(Int(-7), 7), nullptr);
    OwnedList empty;
    EXPECT_EQ(empty.list.Find(0, E3D_LIST_INT), nullptr);
}

TEST(List, SortsIntegersSignedAndUnsigned) {
    OwnedList l;
    // The bits 0xFFFFFFFF are -1 for the signed sort and the largest value for the unsigned one,
    // so the same node moves from first to last.
    for (uintptr_t v : {Int(5), Int(0), (uintptr_t)0xFFFFFFFFu, Int(3)})
        l.Add(v);
    ASSERT_TRUE(l.list.Sort(E3D_LIST_INT));
    EXPECT_EQ(l.list.GetAt(0)->value, 0xFFFFFFFFu) << "-1 before 0";
    EXPECT_EQ(l.list.GetAt(1)->value, 0u);
    ASSERT_TRUE(l.list.Sort(E3D_LIST_UINT));
    EXPECT_EQ(l.list.GetAt(3)->value, 0xFFFFFFFFu);
    EXPECT_EQ(LinkOrder(l.list), (std::vector<uintptr_t>{5, 0, 0xFFFFFFFFu, 3}))
        << "sorting leaves the links";
    EXPECT_FALSE(l.list.Sort(0));
}

// The first argument is a node here, passed as a plain pointer. The extras in these tests run from
// 0 to 4, so the subtraction cannot overflow.
int ByExtra(const void *a, const e3dListNode *node) {
    auto *other = static_cast<const e3dListNode *>(a);
    return (int)other->extra - (int)node->extra;
}

// The quicksort against std::sort on random data of every kind, with many equal keys.
TEST(List, QuickSortOrdersEveryKind) {
    // The fixed seed gives the same data on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    static const char *words[] = {"b", "B", "a", "c", "A", "ab", "", "abc"};
    for (int kind = 1; kind < E3D_LIST_KINDS; kind++) {
        // Sizes 0 and 1 have nothing to compare, yet Sort must still return true for them.
        for (int size : {0, 1, 2, 3, 5, 17, 200}) {
            OwnedList l;
            for (int i = 0; i < size; i++) {
                int r = (int)(rng() % 9) - 4;
                // Kind 6 stores the comparison function itself as the value, so those nodes are
                // ordered by extra. The floats are steps of 0.75 from -3 to 3, closer together
                // than the 1.0 that Find treats as equal; sorting has to tell them apart.
                uintptr_t v = kind <= 2   ? Text(words[rng() % 8])
                              : kind == 5 ? Bits(r * 0.75f)
                              : kind == 6 ? reinterpret_cast<uintptr_t>(ByExtra)
                                          : Int(r);
                l.Add(v, (uintptr_t)(rng() % 5));
            }
            ASSERT_TRUE(l.list.Sort(kind));
            for (int i = 1; i < size; i++) {
                // GetAt reads through the fresh index, and each pair of neighbours in order means
                // the whole list is in order.
                e3dListNode *a = l.list.GetAt(i - 1), *b = l.list.GetAt(i);
                SCOPED_TRACE(testing::Message() << "kind " << kind << " size " << size);
                switch (kind) {
                case 1:
                    EXPECT_LE(strcmp((const char *)a->value, (const char *)b->value), 0);
                    break;
                case 2:
                    EXPECT_LE(strcasecmp((const char *)a->value, (const char *)b->value), 0);
                    break;
                case 3:
                    EXPECT_LE((int32_t)a->value, (int32_t)b->value);
                    break;
                case 4:
                    EXPECT_LE((uint32_t)a->value, (uint32_t)b->value);
                    break;
                case 5: {
                    float fa, fb;
                    // Narrows to the low 32 bits first, then copies the bits back into a float,
                    // undoing Bits.
                    uint32_t ba = (uint32_t)a->value, bb = (uint32_t)b->value;
                    memcpy(&fa, &ba, 4);
                    memcpy(&fb, &bb, 4);
                    EXPECT_LE(fa, fb);
                    break;
                }
                case 6:
                    EXPECT_LE(a->extra, b->extra);
                    break;
                }
            }
        }
    }
}

TEST(List, SortOfManyEqualKeysStaysShallow) {
    OwnedList l;
    // With equal keys, a quicksort that split off one node at a time would recurse 200000 levels
    // deep and could exhaust the stack.
    for (int i = 0; i < 200000; i++)
        l.Add(Int(1), (uintptr_t)i);
    ASSERT_TRUE(l.list.Sort(E3D_LIST_INT));
    EXPECT_EQ(l.list.indexLength, 200000);
}

TEST(List, BinarySearchTable) {
    OwnedList l;
    for (int v : {9, 1, 5, 3, 7})
        l.Add(Int(v));
    ASSERT_TRUE(l.list.Sort(E3D_LIST_INT));
    int32_t mid = 99;
    uintptr_t key = 7;
    // The key is passed by address and both bounds are inclusive. The sorted index is 1, 3, 5, 7,
    // 9, so 7 is found at position 3; a miss sets the position to -1.
    e3dListNode *n = e3dBinarySearchByKind[E3D_LIST_INT](&key, l.list.index, 0, 4, &mid);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->value, 7u);
    EXPECT_EQ(mid, 3);
    key = 4;
    EXPECT_EQ(e3dBinarySearchByKind[E3D_LIST_INT](&key, l.list.index, 0, 4, &mid), nullptr);
    EXPECT_EQ(mid, -1);
}

TEST(List, RelinkFromIndexFollowsTheSortedOrder) {
    OwnedList l;
    for (const char *t : {"m", "c", "x", "a"})
        l.Add(Text(t));
    ASSERT_TRUE(l.list.Sort(E3D_LIST_TEXT));
    l.list.RelinkFromIndex();
    // Walking back from tail gives the sorted text reversed, which also proves that the prev links
    // were rebuilt.
    std::string back;
    for (e3dListNode *n = l.list.tail; n; n = n->prev)
        back += (const char *)n->value;
    EXPECT_EQ(back, "xmca");
    EXPECT_EQ(l.list.head->prev, nullptr);
    EXPECT_EQ((const char *)l.list.head->value, std::string("a"));
}

TEST(List, LinkingMakesTheSortedIndexStale) {
    OwnedList l;
    l.Add(Int(3));
    l.Add(Int(1));
    ASSERT_TRUE(l.list.Sort(E3D_LIST_INT));
    EXPECT_EQ(l.list.GetAt(0)->value, 1u);
    l.Add(Int(0));
    // Link order is 3, 1, 0. Had the old index still been used, position 0 would give 1 and the
    // new node would not be in it.
    EXPECT_EQ(l.list.GetAt(2)->value, 0u) << "link order once the index is stale";
    EXPECT_EQ(l.list.GetAt(0)->value, 3u);
    ASSERT_TRUE(l.list.Sort(E3D_LIST_INT));
    EXPECT_EQ(l.list.GetAt(0)->value, 0u);
}

// Link order is wall1, door, wall2 and text order is door, wall1, wall2, so the two orders give
// different results whenever door is included.
class Walls : public testing::Test {
protected:
    void SetUp() override {
        for (const char *t : {"wall1", "door", "wall2"})
            l.Add(Text(t));
    }
    OwnedList l;
};

TEST_F(Walls, PatternSelectsInLinkAndSortedOrder) {
    e3dListIterator it(&l.list);
    using V = std::vector<std::string>;
    // The arguments are the order, the pattern, whether case counts and the direction. Each Init
    // also restarts the iterator that Names has run to its end.
    it.Init(E3D_LIST_LINK_ORDER, "wall*", 1, 1);
    EXPECT_EQ(Names(it), (V{"wall1", "wall2"}));
    // No Sort call comes first: choosing a sorted order here is enough to get one.
    it.Init(E3D_LIST_TEXT, "wall*", 1, 1);
    EXPECT_EQ(Names(it), (V{"wall1", "wall2"}));
    it.Init(E3D_LIST_LINK_ORDER, "WALL*", 0, 1);
    EXPECT_EQ(Names(it), (V{"wall1", "wall2"}));
    it.Init(E3D_LIST_TEXT, "WALL*", 0, 1);
    EXPECT_EQ(Names(it), (V{"wall1", "wall2"}));
    it.Init(E3D_LIST_LINK_ORDER, "WALL*", 1, 1);
    EXPECT_EQ(Names(it), V{}) << "the case flag makes case count";
}

TEST_F(Walls, DirectionsAndStartNode) {
    e3dListIterator it(&l.list);
    using V = std::vector<std::string>;
    // A direction of 0 goes backwards just as -1 does; only 1 is used for forwards.
    it.Init(E3D_LIST_LINK_ORDER, nullptr, 0, 0);
    EXPECT_EQ(Names(it), (V{"wall2", "door", "wall1"}));
    it.Init(E3D_LIST_TEXT, nullptr, 0, -1);
    EXPECT_EQ(Names(it), (V{"wall2", "wall1", "door"}));
    it.Init(E3D_LIST_TEXT, nullptr, 0, 1);
    EXPECT_EQ(Names(it), (V{"door", "wall1", "wall2"}));
    // The start node itself is the first one returned, followed by the nodes linked after it.
    it.InitAt(l.list.head->next, nullptr, 0, 1);
    EXPECT_EQ(Names(it), (V{"door", "wall2"}));
    e3dListIterator fresh(&l.list);
    // An iterator that was never set up yields nothing.
    EXPECT_EQ(fresh.Next(), nullptr);
}

TEST_F(Walls, AppendFromCopiesWhatTheIteratorYields) {
    l.list.head->extra = 42;
    OwnedList copy;
    // Direction 0 copies backwards, so wall2 becomes the head and wall1, with its extra of 42, the
    // tail.
    copy.list.AppendFrom(l.list, E3D_LIST_LINK_ORDER, "wall?", 0, 0);
    ASSERT_EQ(copy.list.count, 2);
    EXPECT_STREQ((const char *)copy.list.head->value, "wall2");
    EXPECT_EQ(copy.list.tail->extra, 42u);
    EXPECT_NE(copy.list.tail, l.list.head) << "new nodes";
}

TEST(List, ForgetAndClear) {
    OwnedList l;
    l.Add(1);
    l.Add(2);
    l.list.Sort(E3D_LIST_INT);
    // Forget drops the nodes without freeing them, so both pointers are saved first and freed by
    // hand below.
    e3dListNode *head = l.list.head;
    e3dListNode *second = head->next;
    l.list.Forget();
    EXPECT_EQ(l.list.count, 0);
    EXPECT_EQ(l.list.head, nullptr);
    EXPECT_EQ(l.list.flags, 0u);
    EXPECT_NE(l.list.index, nullptr) << "the index stays";
    l.list.Clear(false);
    EXPECT_EQ(l.list.index, nullptr);
    EXPECT_EQ(l.list.indexLength, 0);
    l.list.FreeNode(head);
    l.list.FreeNode(second);
}

TEST(ListPool, HandsOutIndexZeroFirstAndFreesEmptyPools) {
    // Pools are counted for the whole process, so the test compares with the count at its start.
    int before = e3dNodePool_Count();
    {
        OwnedList l(1);
        EXPECT_EQ(l.list.flags & E3D_LIST_POOLED, E3D_LIST_POOLED);
        e3dListNode *first = l.Add(1);
        e3dListNode *second = l.Add(2);
        EXPECT_EQ(second - first, 1) << "neighbouring slots of one block";
        EXPECT_EQ(e3dNodePool_Count(), before + 1);
        for (int i = 0; i < 300; i++)
            l.Add((uintptr_t)i);
        // The 302 nodes need a second block but not a third.
        EXPECT_EQ(e3dNodePool_Count(), before + 2);
        // A freed node is handed out again next.
        e3dListNode *mid = l.list.GetAt(100);
        l.list.Unlink(mid);
        l.list.FreeNode(mid);
        EXPECT_EQ(l.list.NewNode(7, 8), mid);
        EXPECT_EQ(mid->value, 7u);
        EXPECT_EQ(mid->extra, 8u);
        EXPECT_EQ(mid->next, nullptr);
        // Linked again so that the destructor frees it; a node left out would keep its pool alive
        // and fail the count below.
        l.list.Append(mid, 0);
    }
    EXPECT_EQ(e3dNodePool_Count(), before) << "every pool went back with the last node";
}

} // namespace
