/*
 * Exercises the named object lists and the scenes that own them: header addresses, linking, lookup
 * by name or position, removal and freeing. Two small record types are put into the lists; one
 * counts its destructor calls, which shows when the engine frees an object. Scenes sit in a list
 * shared by the whole process, along with a current scene and a current camera, so state carries
 * over from one test to the next. For that reason the tests use distinct scene names, and several
 * delete their scene at the end.
 */
#include "engine/core/scene_list.h"

#include "base/core/osi_log.h"
#include "engine/core/object_list.h"
#include "engine/scene/scene_life.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Records of later parts plug into the lists through these two header forms.
struct TestObject : e3dObject {
    TestObject(std::uint32_t tag, const char *n) {
        kind = tag;
        e3dName_Set(name, n);
    }
    // The count is never reset, so tests save it first and compare the difference to see that
    // exactly one object was destroyed.
    ~TestObject() override { ++destroyed; }
    static int destroyed;
};
int TestObject::destroyed;

// The form without operations. The tests keep these on the stack, so a removal that tried to
// delete one would be an invalid free.
struct TestRecord : e3dNamedObject {
    TestRecord(std::uint32_t tag, const char *n) : e3dNamedObject{} {
        kind = tag;
        e3dName_Set(name, n);
    }
};

TEST(ObjectHeader, ObjectsWithOperationsKeepTheHeaderAfterTheTable) {
    TestObject mesh(e3dTAG_MESH, "m");
    // The header lies one pointer past the object's start, behind the virtual table pointer, so
    // the two addresses differ and must be converted with the header functions.
    EXPECT_EQ(reinterpret_cast<char *>(e3dObject_Header(&mesh)),
              reinterpret_cast<char *>(&mesh) + sizeof(void *));
    EXPECT_EQ(e3dObject_FromHeader(e3dObject_Header(&mesh)), &mesh);
    EXPECT_TRUE(e3dObject_IsLive(&mesh));
    // Only the object's start counts as live; the header address inside the same object is
    // refused.
    EXPECT_FALSE(e3dObject_IsLive(e3dObject_Header(&mesh)));
}

TEST(ObjectHeader, NamesOfSetValuesByKind) {
    TestObject mesh(e3dTAG_MESH, "wall");
    TestRecord light(e3dTAG_LIGHT, "sun");
    // Set values are integers that carry a pointer, and the kind passed beside them says how to
    // read it: kind 0 takes it as plain text.
    auto v = [](const void *p) { return reinterpret_cast<std::uintptr_t>(p); };
    EXPECT_STREQ(e3dObject_NameOfValue(v(&mesh), e3dTAG_MESH), "wall");
    EXPECT_STREQ(e3dObject_NameOfValue(v(&light), e3dTAG_LIGHT), "sun");
    EXPECT_STREQ(e3dObject_NameOfValue(v("text"), 0), "text");
    EXPECT_EQ(e3dObject_NameOfValue(v(&mesh), e3dTAG_TEXTURE), nullptr);
    EXPECT_EQ(e3dObject_NameOfValue(0, e3dTAG_MESH), nullptr);
    // The kind argument decides the result, not the record's own kind: the same light gives its
    // address when asked for as a sensor set and 0 when asked for as a light.
    EXPECT_EQ(e3dObject_ValueOfNode(&mesh, e3dTAG_MESH), v(&mesh));
    EXPECT_EQ(e3dObject_ValueOfNode(&light, e3dTAG_SENSOR_SET), v(&light));
    EXPECT_EQ(e3dObject_ValueOfNode(&light, e3dTAG_LIGHT), 0u);
}

TEST(ObjectList, AppendUnlinkKeepsEndsAndCount) {
    e3dObjectList list{};
    TestRecord a(0, "a"), b(0, "b"), c(0, "c");
    e3dObjectList_Append(&list, &a);
    e3dObjectList_Append(&list, &b);
    e3dObjectList_Append(&list, &c);
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(b.prev, &a);
    EXPECT_EQ(c.next, nullptr);
    EXPECT_TRUE(e3dObjectList_Unlink(&list, &b)); // middle joins its neighbours
    EXPECT_EQ(a.next, &c);
    EXPECT_EQ(c.prev, &a);
    EXPECT_TRUE(e3dObjectList_Unlink(&list, &a)); // head's next becomes head
    EXPECT_EQ(list.head, &c);
    // The new head must lose its back link, or c would still point at a, which has left the list.
    EXPECT_EQ(c.prev, nullptr);
    EXPECT_FALSE(e3dObjectList_Unlink(&list, &a)); // not in the list: nothing changes
    EXPECT_EQ(list.count, 1);
    EXPECT_TRUE(e3dObjectList_Unlink(&list, &c)); // the only node empties the list
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
}

TEST(ObjectList, FindAndPositionsWithAndWithoutIndex) {
    e3dObjectList list{};
    TestRecord a(0, "Alpha"), b(0, "beta"), c(0, "Gamma");
    for (TestRecord *r : {&a, &b, &c})
        e3dObjectList_Append(&list, r);
    // The same lookups run before and after the index is built, as the answers must not depend on
    // it. Case is ignored and a null name gives the head.
    for (bool indexed : {false, true}) {
        if (indexed) {
            ASSERT_TRUE(e3dObjectList_BuildIndex(&list));
        }
        EXPECT_EQ(e3dObjectList_Find(&list, "BETA"), &b);
        EXPECT_EQ(e3dObjectList_Find(&list, nullptr), &a);
        EXPECT_EQ(e3dObjectList_Find(&list, "delta"), nullptr);
        EXPECT_EQ(e3dObjectList_At(&list, 5), &c); // 5 modulo 3
        // Negative positions wrap from the end: -1 is 2 modulo 3, hence Gamma, although the C++
        // expression -1 % 3 gives -1.
        EXPECT_EQ(e3dObjectList_At(&list, -1), &c);
        EXPECT_EQ(e3dObjectList_At(&list, 0), &a);
    }
    // The index follows the links through unlinking and appending.
    e3dObjectList_Unlink(&list, &a);
    // With a gone the order is beta, Gamma, so b moves up to position 0; a then comes back at the
    // tail, as position 2.
    EXPECT_EQ(e3dObjectList_At(&list, 0), &b);
    e3dObjectList_Append(&list, &a);
    EXPECT_EQ(e3dObjectList_At(&list, 2), &a);
    e3dObjectList_Forget(&list);
    // After being forgotten the list has no head, so even position 0 and the null name find
    // nothing.
    EXPECT_EQ(e3dObjectList_At(&list, 0), nullptr);
    EXPECT_EQ(e3dObjectList_Find(&list, nullptr), nullptr);
}

TEST(SceneList, NewSceneFindsByNameInAnyCaseAndBecomesCurrent) {
    e3dScene *a = e3dNewScene("Harbour", nullptr);
    ASSERT_NE(a, nullptr);
    // An existing name, in whatever case, returns the scene already there instead of adding a
    // second one.
    EXPECT_EQ(e3dNewScene("HARBOUR", nullptr), a);
    EXPECT_EQ(e3dFindScene("harbour"), a);
    e3dScene *b = e3dNewScene("Quay", nullptr);
    EXPECT_EQ(e3dFindScene(nullptr), b);
    EXPECT_EQ(e3dFindScene("Harbour"), a);
    EXPECT_EQ(e3dFindScene(nullptr), b); // finding by name does not make current
    // Unlike a find by name, asking for an existing scene through e3dNewScene makes it current;
    // until here that was b.
    EXPECT_EQ(e3dNewScene("harbour", nullptr), a);
    EXPECT_EQ(e3dFindScene(nullptr), a);
    EXPECT_EQ(e3dNewScene(nullptr, nullptr), nullptr);
    EXPECT_EQ(e3dFindScene("nowhere"), nullptr);
    EXPECT_EQ(e3dScene_Known(b), b);
    // A lone int is no scene, so the check has to reject the address without relying on what is
    // stored there.
    int junk = 0;
    EXPECT_EQ(e3dScene_Known(&junk), nullptr);
}

TEST(SceneList, LongNamesAreCut) {
    std::string longName(40, 'x');
    e3dScene *s = e3dNewScene(longName.c_str(), nullptr);
    ASSERT_NE(s, nullptr);
    // E3D_NAME_MAX counts characters without the terminator: 40 letters go in and strlen gives
    // exactly that limit.
    EXPECT_EQ(std::strlen(s->name), size_t(E3D_NAME_MAX));
}

TEST(Scene, InitialFieldValues) {
    e3dScene *s = e3dNewScene("Fresh", nullptr);
    EXPECT_EQ(s->flags, std::uint32_t(e3dSCENE_INITIALISED | e3dSCENE_VIEWPORT_SET));
    EXPECT_EQ(s->materialRenderMask, -1);
    EXPECT_EQ(s->materialIndex, -1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s->masterColour[i], 1.0f);
        EXPECT_EQ(s->fadeFrom[i], 1.0f);
        EXPECT_EQ(s->fadeTo[i], 1.0f);
    }
    EXPECT_EQ(s->fadeFactor, 0.0f);
    // A new scene holds a callable function here, so the slot can be called without a null test.
    ASSERT_NE(s->statsSlot, nullptr);
    s->statsSlot(); // an empty function
    EXPECT_EQ(s->GetRI(3), nullptr);
    EXPECT_EQ(s->GetRI(-1), nullptr);
}

TEST(Scene, ObjectsOfEveryKindAreFoundPositionedAndRemoved) {
    e3dScene *s = e3dNewScene("Kinds", nullptr);
    struct Case {
        std::uint32_t tag;
        bool withOperations;
    } cases[] = {{e3dTAG_MESH, true},   {e3dTAG_CAMERA, true},      {e3dTAG_BODY, true},
                 {e3dTAG_LIGHT, false}, {e3dTAG_SENSOR_SET, false}, {e3dTAG_PARTICLES, false}};
    // Each kind gets two objects that are appended, found by address, then found by name and
    // position and removed through that kind's own methods. Kinds with operations need heap
    // objects, because removing one deletes it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        e3dObjectList *list = s->ListOfKind(c.tag);
        ASSERT_NE(list, nullptr);
        TestObject *o1 = nullptr;
        TestRecord r1(c.tag, "First_one"), r2(c.tag, "second");
        e3dNamedObject *first, *second;
        TestObject *o2 = nullptr;
        if (c.withOperations) {
            o1 = new TestObject(c.tag, "First_one");
            o2 = new TestObject(c.tag, "second");
            first = o1;
            second = o2;
        } else {
            first = &r1;
            second = &r2;
        }
        e3dObjectList_Append(list, first);
        e3dObjectList_Append(list, second);
        // The address given out for an object must lead back to the same node, in its own list and
        // in a search that is told neither list nor kind.
        EXPECT_EQ(e3dObjectList_FindAddress(list, e3dObject_AddressOf(second)), second);
        EXPECT_EQ(e3dScene_FindObjectAnywhere(e3dObject_AddressOf(first)), first);
        switch (c.tag) {
        case e3dTAG_MESH:
            EXPECT_EQ(s->FindMesh("FIRST_ONE"), o1);
            // Positions wrap here too: 3 modulo 2 is 1, the second mesh.
            EXPECT_EQ(s->MeshAt(3), o2);
            s->RemoveMesh(o2);
            break;
        case e3dTAG_CAMERA:
            EXPECT_EQ(s->FindCamera("second"), o2);
            EXPECT_EQ(e3dCurrentCamera, o2); // finding a camera makes it the render camera
            EXPECT_EQ(s->CameraAt(5), o2);   // 5 modulo 2
            // A failed search clears the render camera rather than leaving the one found before.
            EXPECT_EQ(s->FindCamera("none"), nullptr);
            EXPECT_EQ(e3dCurrentCamera, nullptr);
            s->RemoveCamera(o2);
            break;
        case e3dTAG_BODY:
            EXPECT_EQ(s->FindBody(nullptr), o1);
            EXPECT_EQ(s->BodyAt(1), o2);
            s->RemoveBody(o2);
            break;
        case e3dTAG_LIGHT:
            EXPECT_EQ(s->FindLight("Second"), &r2);
            // With two lights -2 wraps to 0, the first.
            EXPECT_EQ(s->LightAt(-2), &r1);
            s->RemoveLight(&r2);
            break;
        case e3dTAG_SENSOR_SET:
            EXPECT_EQ(s->FindSensorSet("second"), &r2);
            EXPECT_EQ(s->SensorSetAt(0), &r1);
            s->RemoveSensorSet(&r2);
            break;
        default:
            EXPECT_EQ(s->FindParticles("second"), &r2);
            EXPECT_EQ(s->ParticlesAt(1), &r2);
            s->RemoveParticles(&r2);
            break;
        }
        // The removed object was the tail, so the remaining one must now be both head and tail.
        EXPECT_EQ(list->count, 1);
        EXPECT_EQ(list->head, first);
        EXPECT_EQ(list->tail, first);
        // The first heap object stays listed for e3dDeleteScene to free. A stack record has to be
        // unlinked before it goes out of scope, or the list would keep a dangling pointer.
        if (c.withOperations)
            EXPECT_FALSE(e3dObject_IsLive(o2)); // removed objects are freed
        else
            e3dObjectList_Unlink(list, first);
    }
    EXPECT_EQ(s->ListOfKind(e3dTAG_TEXTURE), nullptr);
    e3dDeleteScene(s);
}

TEST(Scene, FreeEmptiesInitialisesAndSkipsWhileFlagged) {
    e3dScene *s = e3dNewScene("Freed", nullptr);
    auto *mesh = new TestObject(e3dTAG_MESH, "m");
    e3dObjectList_Append(&s->meshes, mesh);
    s->SetPrefix("abc_");
    s->flags |= e3dSCENE_FREED;
    s->Free(); // flagged: nothing happens
    EXPECT_EQ(s->meshes.count, 1);
    s->flags &= ~std::uint32_t(e3dSCENE_FREED);
    int before = TestObject::destroyed;
    s->Free();
    EXPECT_EQ(TestObject::destroyed, before + 1);
    EXPECT_EQ(s->meshes.count, 0);
    EXPECT_EQ(s->meshes.head, nullptr);
    // Free leaves a usable scene: the flag is clear, the prefix is empty and the scene is still
    // current. Taking it off the scene list is left to e3dDeleteScene.
    EXPECT_EQ(s->flags & e3dSCENE_FREED, 0u);
    EXPECT_STREQ(s->namePrefix, "");
    EXPECT_EQ(e3dFindScene(nullptr), s);
    e3dDeleteScene(s);
    EXPECT_EQ(e3dFindScene("Freed"), nullptr);
}

// Freeing a scene releases its objects: kinds whose destructor does all the work are known to
// the release step and leave nothing in the warning log.
TEST(Scene, FreeingObjectsOfEveryKindWithOperationsWarnsOfNone) {
    e3dScene *s = e3dNewScene("Released", nullptr);
    // One scene serves all three kinds, which relies on Free leaving it ready to take objects
    // again.
    for (std::uint32_t tag : {e3dTAG_MESH, e3dTAG_CAMERA, e3dTAG_BODY}) {
        SCOPED_TRACE(tag);
        auto *o = new TestObject(tag, "o");
        e3dObjectList_Append(s->ListOfKind(tag), o);
        int before = TestObject::destroyed;
        s->Free();
        EXPECT_EQ(TestObject::destroyed, before + 1);
        // Only this text is looked for, so an unrelated warning left by an earlier test does no
        // harm.
        EXPECT_EQ(std::strstr(osi_LastWarningLine(), "no release"), nullptr)
            << osi_LastWarningLine();
    }
    e3dDeleteScene(s);
}

TEST(SceneNames, Prefixes) {
    e3dScene *s = e3dNewScene("Prefixed", nullptr);
    s->SetPrefix("abc_");
    // The prefix is matched without regard to case, so ABC_door counts as prefixed already and is
    // returned unchanged instead of gaining a second prefix.
    EXPECT_STREQ(s->PrefixedName("ABC_door"), "ABC_door");
    EXPECT_STREQ(s->PrefixedName("door"), "abc_door");
    EXPECT_STREQ(s->StripPrefix("ABC_door"), "door");
    EXPECT_STREQ(s->StripPrefix("door"), "door");
    // A prefix that is too long is cut to leave room for the terminator, and a null one clears it,
    // so names then pass through as they are.
    s->SetPrefix("a_prefix_longer_than_fifteen");
    EXPECT_EQ(std::strlen(s->namePrefix), size_t(E3D_PREFIX_SIZE - 1));
    s->SetPrefix(nullptr);
    EXPECT_STREQ(s->PrefixedName("door"), "door");
    e3dDeleteScene(s);
}

TEST(SceneNames, UnderscoreHelpersAndNameCode) {
    // The split is at the first underscore, so abc_door_x gives door_x and not x. Without an
    // underscore the tail is the whole name but the front part is null, which callers must check.
    EXPECT_STREQ(e3dNameAfterUnderscore("abc_door_x"), "door_x");
    EXPECT_STREQ(e3dNameAfterUnderscore("door"), "door");
    EXPECT_STREQ(e3dNameBeforeUnderscore("abc_door"), "abc");
    EXPECT_EQ(e3dNameBeforeUnderscore("door"), nullptr);
    // The old prefix goes together with its underscore, so the new one must bring its own; a name
    // without a prefix just gets it put in front.
    EXPECT_STREQ(e3dSwapNamePrefix("abc_door", "xy_"), "xy_door");
    EXPECT_STREQ(e3dSwapNamePrefix("door", "xy_"), "xy_door");
    // The code packs up to four characters from before the first underscore, the first in the
    // lowest byte: ab gives 0x61 | 0x62 << 8 = 0x6261. It is not unique, as ab and ab_cd share a
    // code, and a name with nothing before the underscore gives 0.
    struct {
        const char *name;
        std::uint32_t code;
    } codes[] = {{"ab_cd", 'a' | 'b' << 8},
                 {"abcdef", 'a' | 'b' << 8 | 'c' << 16 | 'd' << 24},
                 {"ab", 'a' | 'b' << 8},
                 {"_x", 0},
                 {"", 0}};
    for (const auto &c : codes)
        EXPECT_EQ(e3dNameCode(c.name), c.code) << c.name;
}

} // namespace
