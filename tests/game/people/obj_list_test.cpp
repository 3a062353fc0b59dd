// The inventory list: insertion and removal move the selection with its entry.

#include "game/people/obj_list.h"

#include "game/people/object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Checks insertion, removal, selection and lookup on a list that starts empty in every test. SetUp
// builds obj0 to obj69, and Fill appends the first n of them, so entry i is O(i) until a test
// inserts or removes something. The vector owns the objects; the expectations compare their
// addresses.
class Inventory : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 70; ++i)
            objects.push_back(std::make_unique<ge_Object>(("obj" + std::to_string(i)).c_str()));
    }
    ge_Object *O(int i) { return objects[static_cast<size_t>(i)].get(); }
    void Fill(int n) {
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(list.Insert(O(i), list.count), 1);
    }
    std::vector<std::unique_ptr<ge_Object>> objects;
    ge_ObjList64 list;
};

TEST_F(Inventory, AFullListRefusesAndChangesNothing) {
    Fill(63);
    // 63 entries are the limit. The next insertion returns 0 even at position 0 and shifts
    // nothing, so O(0) stays first and the slot at 63 stays null.
    EXPECT_EQ(list.Insert(O(63), 0), 0);
    EXPECT_EQ(list.count, 63);
    EXPECT_EQ(list.Get(0), O(0));
    EXPECT_EQ(list.items[63], nullptr);
}

TEST_F(Inventory, TheSelectionMovesWithItsEntry) {
    Fill(4);
    ASSERT_EQ(list.Select(2), 1);
    list.Insert(O(10), 1); // below the selection: it moves up
    EXPECT_EQ(list.Selected(), 3);
    EXPECT_TRUE(list.IsSelected(O(2)));
    list.Insert(O(11), 5); // above: it stays
    EXPECT_EQ(list.Selected(), 3);
    ASSERT_EQ(list.Remove(0), 1);
    EXPECT_EQ(list.Selected(), 2);
    EXPECT_TRUE(list.IsSelected(O(2)));
    // The order is now obj10, obj1, obj2, obj3, obj11, so index 2 is the selected obj2. Its
    // removal leaves no selection, reported as -2.
    ASSERT_EQ(list.Remove(2), 1); // the selected entry itself
    EXPECT_EQ(list.Selected(), -2);
    EXPECT_EQ(list.count, 4);
}

TEST_F(Inventory, SelectReplacesAndLookupsAnswerOutsideTheList) {
    Fill(6);
    list.Select(2);
    EXPECT_EQ(list.Select(5), 1);
    EXPECT_EQ(list.Selected(), 5);
    EXPECT_EQ(list.Get(2), O(2));
    EXPECT_EQ(list.Select(64), 0);
    EXPECT_EQ(list.Select(-1), 0);
    EXPECT_EQ(list.Deselect(4), 0);
    EXPECT_EQ(list.Deselect(5), 1);
    EXPECT_EQ(list.Selected(), -2);
    EXPECT_EQ(list.Get(-1), nullptr);
    EXPECT_EQ(list.Get(list.count), nullptr);
    // Names match without regard to case, here and in GetSelectedByName.
    EXPECT_EQ(list.IndexOfName("OBJ3"), 3);
    EXPECT_EQ(list.IndexOfName("none"), -1);
    EXPECT_EQ(list.Contains(O(40)), 0);
    list.Select(1);
    EXPECT_EQ(list.GetSelectedByName("Obj1"), O(1));
    EXPECT_EQ(list.GetSelectedByName("obj2"), nullptr);
}

TEST_F(Inventory, InsertPositionsClampAndRemoveRefusesIndexesOutsideTheList) {
    Fill(2);
    EXPECT_EQ(list.Remove(2), 0);
    EXPECT_EQ(list.Remove(-1), 0);
    // Positions outside 0 to count go to the nearer end: no empty entry inside the list.
    struct Case {
        int32_t position;
        int32_t at;
    } const cases[] = {{-1, 0}, {4, 3}, {63, 4}, {1000, 5}};
    // From obj0, obj1: -1 puts obj10 first, 4 clamps to the count 3, and 63 and 1000 append at 4
    // and 5.
    for (const Case &c : cases) {
        const int32_t before = list.count;
        ASSERT_EQ(list.Insert(O(10 + c.at), c.position), 1) << c.position;
        EXPECT_EQ(list.count, before + 1);
        EXPECT_EQ(list.Get(c.at), O(10 + c.at)) << c.position;
    }
    for (int32_t i = 0; i < list.count; ++i)
        EXPECT_NE(list.Get(i), nullptr) << i;
    EXPECT_EQ(list.Get(1), O(0));
    ge_ObjList64 empty;
    EXPECT_EQ(empty.Remove(0), 0);
}

} // namespace
