/*
 * Exercises e3dSet, a linked list that holds a value at most once and takes its nodes from the
 * heap, or from an array after Reserve. The tests read the links and counters directly, since both
 * must agree after each step. For kind 0 a value is the address of a text, so string literals
 * serve as values and Names turns a set back into strings in link order. The selection tests share
 * the Doors fixture, whose source set is filled before each test.
 */
#include "base/text/set.h"

#include "base/core/omm.h"
#include "base/core/osi_log.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

uintptr_t Text(const char *t) { return reinterpret_cast<uintptr_t>(t); }

// Follows the next links rather than count, so a broken link shows even when the counters are
// right. A node without a name becomes "?", because a std::string cannot be built from a null
// pointer.
std::vector<std::string> Names(const e3dSet &s) {
    std::vector<std::string> out;
    for (e3dSetNode *n = s.head; n; n = n->next)
        out.push_back(e3dSet_NodeName(n, 0) ? e3dSet_NodeName(n, 0) : "?");
    return out;
}

using V = std::vector<std::string>;

TEST(Set, AddKeepsOneNodePerValue) {
    e3dSet s;
    EXPECT_EQ(s.Add(7), 1);
    // The repeated 7 also returns 1: the result says that the value is in the set, not that a node
    // was added.
    EXPECT_EQ(s.Add(7), 1);
    EXPECT_EQ(s.Add(8), 1);
    EXPECT_EQ(s.count, 2);
    EXPECT_EQ(s.capacity, 0) << "heap nodes";
    EXPECT_EQ(s.head->value, 7u);
    EXPECT_EQ(s.tail->value, 8u);
    EXPECT_EQ(s.Find(8), s.tail);
    EXPECT_EQ(s.Find(9), nullptr);
}

TEST(Set, ReservedArrayFillsUpAndReportsFull) {
    e3dSet s;
    ASSERT_TRUE(s.Reserve(2));
    // Reserve makes room for twice the number asked for: 2 gives 4 here, and 3 gives 6 in the next
    // test.
    EXPECT_EQ(s.capacity, 4);
    for (uintptr_t v = 1; v <= 4; v++)
        EXPECT_EQ(s.Add(v), 1);
    EXPECT_EQ(s.Add(5), 0);
    // The search for an equal value comes before the check for a free node, so 4 succeeds in the
    // same full array that refused 5.
    EXPECT_EQ(s.Add(4), 1) << "already there";
    EXPECT_EQ(s.count, 4);
    EXPECT_EQ(s.used, 4);
    EXPECT_EQ(s.head, &s.nodes[0]);
    EXPECT_TRUE(s.Reserve(4)) << "n not above the capacity changes nothing";
    EXPECT_EQ(s.count, 4);
    s.Reset();
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.used, 0);
    EXPECT_EQ(s.capacity, 4) << "the array stays for reuse";
    EXPECT_EQ(s.Add(9), 1);
    EXPECT_EQ(s.head, &s.nodes[0]);
    s.Clear();
    EXPECT_EQ(s.capacity, 0);
    EXPECT_EQ(s.nodes, nullptr);
    EXPECT_EQ(s.Add(1), 1);
}

TEST(Set, ReserveTakesOverFromHeapNodes) {
    e3dSet s;
    s.Add(1);
    s.Add(2);
    ASSERT_TRUE(s.Reserve(3)); // the heap nodes go (the leak checker would see them)
    EXPECT_EQ(s.capacity, 6);
    EXPECT_EQ(s.head, nullptr);
    EXPECT_EQ(s.count, 0);
    // Twice INT32_MAX does not fit in an int32_t. The failed call leaves no array behind, not even
    // the earlier one of 6, and Add carries on with capacity 0.
    EXPECT_FALSE(s.Reserve(INT32_MAX));
    EXPECT_EQ(s.capacity, 0);
    EXPECT_EQ(s.Add(3), 1);
}

// Plain-text values, one per letter.
const char *const kLetters[] = {"a", "b", "c", "d", "e"};
// Takes 'a' to 'e' only. The table gives each letter one fixed address, so Add and Drop get the
// very same value; two equal literals need not share an address.
uintptr_t Letter(char c) { return Text(kLetters[c - 'a']); }

TEST(Set, DropTakesOneValueOutKeepingTheOrder) {
    struct Case {
        const char *values;
        char drop;
        V left;
    } const cases[] = {
        {"abc", 'b', {"a", "c"}}, {"abc", 'a', {"b", "c"}}, {"abc", 'c', {"a", "b"}},
        {"a", 'a', {}},           {"ab", 'd', {"a", "b"}},  {"", 'a', {}},
    };
    for (const Case &c : cases) {
        for (bool reserved : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "drop " << c.drop << " of \"" << c.values
                                              << (reserved ? "\" in an array" : "\" on the heap"));
            e3dSet s;
            if (reserved) {
                ASSERT_TRUE(s.Reserve(int32_t(std::strlen(c.values))));
            }
            for (const char *v = c.values; *v; ++v)
                ASSERT_EQ(s.Add(Letter(*v)), 1);
            e3dSet_Drop(&s, Letter(c.drop));
            EXPECT_EQ(Names(s), c.left);
            EXPECT_EQ(s.count, int32_t(c.left.size()));
            // The links stay whole: the next value goes at the tail.
            ASSERT_EQ(s.Add(Letter('e')), 1);
            V more = c.left;
            more.push_back("e");
            EXPECT_EQ(Names(s), more);
            // Dropping 'c' from "abc" must move the tail back to 'b', or 'e' would be linked
            // behind a node that is gone.
            EXPECT_EQ(s.tail->value, Letter('e'));
        }
    }
    e3dSet_Drop(nullptr, Letter('a'));
}

TEST(Set, DropFromAFullArrayLeavesRoomForMore) {
    e3dSet s;
    ASSERT_TRUE(s.Reserve(1));
    ASSERT_EQ(s.Add(Letter('a')), 1);
    ASSERT_EQ(s.Add(Letter('b')), 1);
    ASSERT_EQ(s.Add(Letter('c')), 0) << "full";
    e3dSet_Drop(&s, Letter('a'));
    EXPECT_EQ(s.Add(Letter('c')), 1);
    // The array was made for two values, yet b, c and d are all held now: after a Drop the set is
    // no longer bound to the two nodes it reserved.
    EXPECT_EQ(s.Add(Letter('d')), 1);
    EXPECT_EQ(Names(s), (V{"b", "c", "d"}));
}

TEST(Set, SortByNameIgnoringCase) {
    const char *names[] = {"delta", "Alpha", "charlie", "bravo"};
    e3dSet s;
    for (const char *n : names)
        s.Add(Text(n));
    omm_SetTag("before");
    s.Sort(0, nullptr);
    EXPECT_EQ(omm_GetTag(), nullptr) << "the tag is set back to none";
    EXPECT_EQ(Names(s), (V{"Alpha", "bravo", "charlie", "delta"}));
    // "delta" was added first and its next led to "Alpha"; now that it is last, its next must be
    // null or a walk would never end.
    EXPECT_EQ(s.tail->next, nullptr);
    EXPECT_EQ(s.count, 4);
}

TEST(Set, SortingAnEmptySetSetsNoTag) {
    e3dSet s;
    omm_SetTag("kept");
    s.Sort(0, nullptr);
    EXPECT_STREQ(omm_GetTag(), "kept");
    omm_SetTag(nullptr);
}

// Has the shape qsort expects: each argument points to an element, and the elements are node
// pointers, hence the double indirection. It compares instead of subtracting because the
// difference of two pointer-sized unsigned values may not fit in an int. For 5 and 9 it gives 1,
// which puts 9 first.
int ByValueDescending(const void *a, const void *b) {
    auto *na = *static_cast<e3dSetNode *const *>(a);
    auto *nb = *static_cast<e3dSetNode *const *>(b);
    return na->value < nb->value ? 1 : (na->value > nb->value ? -1 : 0);
}

TEST(Set, SortWithOwnComparison) {
    e3dSet s;
    ASSERT_TRUE(s.Reserve(3));
    for (uintptr_t v : {5, 9, 1, 7})
        s.Add(v);
    s.Sort(0xF003AABB, ByValueDescending);
    std::vector<uintptr_t> order;
    for (e3dSetNode *n = s.head; n; n = n->next)
        order.push_back(n->value);
    EXPECT_EQ(order, (std::vector<uintptr_t>{9, 7, 5, 1}));
    EXPECT_EQ(s.used, 4);
}

TEST(Set, SortLogsCountThatDisagreesWithLinks) {
    test::TempDir dir;
    osi_SetLogDirectory(dir.Path().c_str());
    osi_EnableErrorLog(1);
    const char *names[] = {"c", "a", "b"};
    e3dSet s;
    for (const char *n : names)
        s.Add(Text(n));
    s.count = 2; // the owner lost track of one node
    // Sort will unlink this node, so its address is kept now to free it at the end.
    e3dSetNode *third = s.tail;
    s.Sort(0, nullptr);
    osi_EnableErrorLog(0);
    std::string log = test::ReadFile(dir.File("error.txt"));
    EXPECT_NE(log.find("Nodi diversi 2 3"), std::string::npos);
    EXPECT_NE(log.find("[2] b"), std::string::npos);
    EXPECT_EQ(s.count, 2);
    EXPECT_EQ(Names(s), (V{"a", "c"})) << "relinked from the nodes walked, up to count";
    free(third); // dropped from the links by the relinking
}

class Doors : public testing::Test {
protected:
    void SetUp() override {
        for (const char *n : names)
            source.Add(Text(n));
    }
    const char *names[5] = {"cam1", "cam2", "door", "doorway", "cam*"};
    e3dSet source;
    e3dSet chosen;
};

TEST_F(Doors, SelectionCases) {
    struct Case {
        const char *text;
        V want;
    } cases[] = {
        {"cam? door", {"door"}}, // '?' alone makes no pattern
        {"CAM1 DOOR*", {"cam1", "door", "doorway"}},
        {"door*", {"door", "doorway"}},
        {"cam*", {"cam*"}},                 // the exact name wins over the pattern
        {"c**1, d*y", {"cam1", "doorway"}}, // runs of '*' act as one
        {"nothing here", {}},
        {"", {}},
        {"/* only a comment */", {}},
        {"door door cam1", {"door", "cam1"}}, // duplicates are dropped
        {"\"door\"", {"door"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The cases reuse chosen, so each call has to empty it first; otherwise those that want
        // nothing would show the previous result.
        chosen.SelectMatching(source, c.text, 0);
        EXPECT_EQ(Names(chosen), c.want);
    }
}

TEST_F(Doors, WordsAndPatternsAsTheySelect) {
    source.Clear();
    for (const char *n : {"cam1", "cam2", "door", "doorway"})
        source.Add(Text(n));
    chosen.SelectMatching(source, "cam* door", 0);
    EXPECT_EQ(Names(chosen), (V{"cam1", "cam2", "door"}));
    chosen.SelectMatching(source, nullptr, 0);
    EXPECT_EQ(Names(chosen), (V{"cam1", "cam2", "door", "doorway"}));
}

TEST_F(Doors, StepsOfTheSelection) {
    // The progress is kept in source between calls. Results follow the words first and the set's
    // order second, so both matches of "d*" come before cam2, which was added earlier.
    source.SelectBegin("d* cam2", 0);
    std::vector<std::string> seen;
    while (e3dSetNode *n = source.SelectNext(0))
        seen.push_back(e3dSet_NodeName(n, 0));
    EXPECT_EQ(seen, (V{"door", "doorway", "cam2"}));
    EXPECT_EQ(source.SelectNext(0), nullptr);
}

TEST_F(Doors, SelectingFromItselfAndFromEmptySets) {
    source.SelectMatching(source, "cam?", 0);
    EXPECT_EQ(Names(source), V{});
    e3dSet empty;
    chosen.SelectMatching(empty, "*", 0);
    EXPECT_EQ(chosen.count, 0);
    e3dSet again;
    for (const char *n : {"cam1", "door"})
        again.Add(Text(n));
    // Source and target are the same set here, so emptying the target must not lose the names
    // still to be matched.
    again.SelectMatching(again, "d*", 0);
    EXPECT_EQ(Names(again), V{"door"});
}

TEST_F(Doors, KindsWithoutNamesSelectNothing) {
    // For this kind a node has no name, so even "*" finds nothing.
    chosen.SelectMatching(source, "*", 0xF009AABB);
    EXPECT_EQ(chosen.count, 0);
    EXPECT_EQ(source.FindByName("door", 0xF009AABB), nullptr);
    EXPECT_EQ(source.FindByName("DOOR", 0)->value, Text(names[2]));
    EXPECT_EQ(source.FindByName(nullptr, 0), nullptr);
}

TEST_F(Doors, CopyAndAddAll) {
    e3dSet copy;
    copy.Add(Text("other"));
    ASSERT_TRUE(copy.Copy(source));
    EXPECT_EQ(Names(copy), Names(source));
    EXPECT_EQ(copy.capacity, 2 * source.count);
    ASSERT_TRUE(copy.Copy(copy));
    EXPECT_EQ(copy.count, 5);
    e3dSet more;
    more.Add(Text(names[1]));
    more.AddAll(source);
    EXPECT_EQ(Names(more), (V{"cam2", "cam1", "door", "doorway", "cam*"}));
}

} // namespace
