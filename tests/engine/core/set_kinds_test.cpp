// Sets of engine objects: names found by the objects' kinds.

#include "base/text/set.h"
#include "engine/abi/object_layout.h"
#include "engine/core/object_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Three meshes in a doubly linked list, with the two hooks that let a set turn list nodes into
// objects and objects into names. The hooks are global, so TearDown must clear them for the tests
// that follow.
class SetOfMeshes : public testing::Test {
protected:
    void SetUp() override {
        e3dSet_SetValueOfNode(e3dObject_ValueOfNode);
        e3dSet_SetNameOfValue(e3dObject_NameOfValue);
        const char *names[] = {"Wheel", "body", "axle"};
        for (int i = 0; i < 3; i++) {
            strcpy(objects[i].name, names[i]);
            objects[i].kind = e3dTAG_MESH;
            // Links run from header to header, not from object to object, and are null at both
            // ends.
            objects[i].next = i < 2 ? e3dObject_Header(&objects[i + 1]) : nullptr;
            objects[i].prev = i > 0 ? e3dObject_Header(&objects[i - 1]) : nullptr;
        }
        list = {3, 0, e3dObject_Header(&objects[0]), e3dObject_Header(&objects[2]), nullptr};
    }
    void TearDown() override {
        e3dSet_SetValueOfNode(nullptr);
        e3dSet_SetNameOfValue(nullptr);
    }
    // The value a set should hold for an object: the object's own address as an integer.
    uintptr_t Value(int i) { return reinterpret_cast<uintptr_t>(&objects[i]); }
    std::vector<std::string> Names(const e3dSet &s) {
        std::vector<std::string> out;
        for (e3dSetNode *n = s.head; n; n = n->next)
            out.push_back(e3dSet_NodeName(n, e3dTAG_MESH));
        return out;
    }

    e3dObject objects[3];
    e3dObjectList list;
};

TEST_F(SetOfMeshes, FillFindSortAndSelectByTheMeshKind) {
    e3dSet s;
    e3dObjectList_FillSet(&s, &list, e3dTAG_MESH);
    ASSERT_EQ(s.count, 3);
    EXPECT_EQ(s.head->value, Value(0)) << "the object, not its header";
    // Lookup ignores case. The body kind on the next line finds the same mesh names.
    EXPECT_EQ(s.FindByName("BODY", e3dTAG_MESH)->value, Value(1));
    EXPECT_EQ(s.FindByName("body", e3dTAG_BODY)->value, Value(1));
    EXPECT_EQ(s.FindByName("body", e3dTAG_TEXTURE), nullptr) << "a kind without names";
    s.Sort(e3dTAG_MESH, nullptr);
    // The order ignores case too: by character code "Wheel" would come first, since W is 87 and a
    // is 97.
    EXPECT_EQ(Names(s), (std::vector<std::string>{"axle", "body", "Wheel"}));
    e3dSet chosen;
    chosen.SelectMatching(s, "wh* axle", e3dTAG_MESH);
    // The result follows the order of the patterns, not of the set: "wh*" brings Wheel first,
    // although axle leads the sorted set.
    EXPECT_EQ(Names(chosen), (std::vector<std::string>{"Wheel", "axle"}));
}

TEST_F(SetOfMeshes, ListsOfOtherKindsAddNothing) {
    e3dSet s;
    e3dSet_SetValueOfNode(nullptr);
    e3dObjectList_FillSet(&s, &list, e3dTAG_MESH);
    EXPECT_EQ(s.count, 0) << "meshes need the engine's hook";
    e3dSet_SetValueOfNode(e3dObject_ValueOfNode);
    e3dObjectList_FillSet(&s, &list, e3dTAG_CAMERA);
    EXPECT_EQ(s.count, 0);
    // The body kind accepts the same mesh list, so all three objects are added.
    e3dObjectList_FillSet(&s, &list, e3dTAG_BODY);
    EXPECT_EQ(s.count, 3);
}

// A node without a name gives "?", because building a std::string from a null pointer is
// undefined.
std::vector<std::string> PlainNames(const e3dSet &s) {
    std::vector<std::string> out;
    for (e3dSetNode *n = s.head; n; n = n->next)
        out.push_back(e3dSet_NodeName(n, 0) ? e3dSet_NodeName(n, 0) : "?");
    return out;
}

// Here the list nodes are the named records themselves, with no separate header, so each value is
// the record's address. The fixture is not used, so the test sets and clears the hooks itself.
TEST(Set, FillFromPlainRecordList) {
    e3dNamedObject records[3] = {};
    strcpy(records[0].name, "lamp");
    strcpy(records[1].name, "sensor");
    strcpy(records[2].name, "spot");
    // The list stores only addresses, so linking the records afterwards is fine.
    e3dObjectList list{3, 0, &records[0], &records[2], nullptr};
    records[0].next = &records[1];
    records[1].next = &records[2];
    using V = std::vector<std::string>;
    e3dSet_SetValueOfNode(e3dObject_ValueOfNode);
    e3dSet_SetNameOfValue(e3dObject_NameOfValue);
    e3dSet s;
    // A leftover value: its absence from the names below shows that filling empties the set first.
    s.Add(99);
    e3dObjectList_FillSet(&s, &list, e3dTAG_SENSOR_SET);
    EXPECT_EQ(PlainNames(s), (V{"lamp", "sensor", "spot"}));
    EXPECT_EQ(s.head->value, reinterpret_cast<uintptr_t>(&records[0]));
    EXPECT_EQ(s.FindByName("SPOT", e3dTAG_LIGHT)->value, reinterpret_cast<uintptr_t>(&records[2]));
    // The set still holds three records here, so a count of 0 means the refused kind also cleared
    // them. The null list below starts from an empty set.
    e3dObjectList_FillSet(&s, &list, e3dTAG_TEXTURE);
    EXPECT_EQ(s.count, 0) << "no list of that kind";
    e3dObjectList_FillSet(&s, nullptr, 0);
    EXPECT_EQ(s.count, 0);
    // A list whose links run in a circle stops at the array's end.
    records[2].next = &records[0];
    // The last record now has a successor, so a walk that waited for a null link would never end.
    e3dObjectList_FillSet(&s, &list, 0);
    EXPECT_EQ(s.count, 3);
    e3dSet_SetValueOfNode(nullptr);
    e3dSet_SetNameOfValue(nullptr);
}

} // namespace
