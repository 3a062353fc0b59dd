/*
 * Checks the base render interface from the outside: the order of its operation table, the plain
 * answers of its defaults, who frees the object lists, and how its calls reach scenes and devices.
 * The tests build an RI, or a local subclass that overrides a few operations and records what
 * arrives, and then read back results and fields. Two of them also run the other way, from a scene
 * back to its interface and from the dispatcher's argument words to the virtual calls. The frame
 * counters, the null interface and Material::freed are global, so tests that count set their
 * starting value first.
 */
#include "engine/render/ri.h"

#include "engine/abi/material_layout.h"
#include "engine/abi/ops.h"
#include "engine/abi/pixmap_layout.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/dispatch/dispatch.h"
#include "engine/scene/scene_life.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The table position of a virtual operation, from the Itanium member-pointer form (the
// address field holds 1 + the byte offset into the table). The first two entries belong to
// the destructor of e3dObject.
template <class M> int Slot(M member) {
    // A member pointer takes two words here, the function field and a this adjustment. The memcpy
    // reads them without a cast the language forbids, and the static_assert stops the build where
    // the sizes differ.
    struct {
        std::uintptr_t ptr;
        std::ptrdiff_t adj;
    } r;
    static_assert(sizeof member == sizeof r, "Itanium member pointer");
    std::memcpy(&r, &member, sizeof r);
    // With 8-byte pointers the first operation after the destructor pair lies at byte 16, so ptr
    // is 17 and (17 - 1) / 8 - 2 gives slot 0.
    return int((r.ptr - 1) / sizeof(void *)) - 2;
}

// The position in this list is the expected slot. An operation inserted, removed or moved in RI
// shifts those behind it, and the loop below then names the slots that no longer agree.
TEST(RenderInterface, FortySixOperationsInTheFixedOrder) {
    std::vector<int> slots = {
        Slot(&RI::FindMaterial),
        Slot(&RI::Reserved1),
        Slot(&RI::SetCamera),
        Slot(&RI::Transform),
        Slot(&RI::Light),
        Slot(&RI::RenderingPipeline),
        Slot(&RI::Update),
        Slot(&RI::ShareResources),
        Slot(&RI::EndDefineMaterials),
        Slot(&RI::Prepare),
        Slot(&RI::TestFlags),
        Slot(&RI::SetState),
        Slot(&RI::Reserved12),
        Slot(&RI::Reserved13),
        Slot(&RI::Reserved14),
        Slot(&RI::Present),
        Slot(&RI::LockDisplay),
        Slot(&RI::UnlockDisplay),
        Slot(&RI::BeginFrame),
        Slot(&RI::EndFrame),
        Slot(&RI::FreeResources),
        Slot(&RI::QueryDevices),
        Slot(&RI::GetDeviceRecords),
        Slot(&RI::SelectDeviceByIndex),
        Slot(&RI::Self),
        Slot(&RI::SelectDevice),
        Slot(&RI::GetTextureMemory),
        Slot(&RI::NewPixmap),
        Slot(&RI::NewMaterial),
        Slot(&RI::NewMesh),
        Slot(&RI::NewCamera),
        Slot(&RI::AttachDisplay),
        Slot(&RI::Reserved32),
        Slot(&RI::SetTarget),
        Slot(&RI::Reserved34),
        Slot(&RI::Reserved35),
        Slot(&RI::DefineTexture),
        Slot(&RI::DefineSingleTexture),
        Slot(&RI::FindTexture),
        Slot(&RI::SceneUpdate),
        Slot(&RI::SceneRender),
        Slot(&RI::ScenePipeline),
        Slot(&RI::SceneBackPixmaps),
        Slot(&RI::SceneFrontPixmaps),
        Slot(&RI::OpenWindow),
        Slot(&RI::OpenScreen),
    };
    // This has to be an ASSERT, because the loop indexes the vector up to E3D_RI_OPERATIONS and
    // would run past a shorter list.
    ASSERT_EQ(int(slots.size()), E3D_RI_OPERATIONS);
    for (int i = 0; i < E3D_RI_OPERATIONS; ++i)
        EXPECT_EQ(slots[size_t(i)], i);
}

// A minimal list entry with a tag and a name, which counts its own destruction so that a test can
// tell who freed it.
struct Material : e3dObject {
    explicit Material(const char *n) {
        kind = e3dTAG_MATERIAL;
        e3dName_Set(name, n);
    }
    ~Material() override { ++freed; }
    // Shared by all instances, including those on the stack of other tests, so a test that reads
    // it sets it to 0 first.
    static int freed;
};
int Material::freed;

TEST(RenderInterface, FindMaterialIgnoresCaseAndNull) {
    RI ri;
    Material a("Stone"), b("wood");
    e3dObjectList_Append(&ri.materials, &a);
    e3dObjectList_Append(&ri.materials, &b);
    // The case differs from the stored name in both directions: a capital query finds a lower-case
    // name, and a lower-case query finds "Stone".
    EXPECT_EQ(ri.FindMaterial("WOOD"), &b);
    EXPECT_EQ(ri.FindMaterial("stone"), &a);
    EXPECT_EQ(ri.FindMaterial("glass"), nullptr);
    EXPECT_EQ(ri.FindMaterial(nullptr), nullptr);
    // The materials live on the stack and are destroyed before ri, which was declared first.
    // Emptying the list header leaves the interface no pointers to them.
    ri.materials = e3dObjectList{};
}

TEST(RenderInterface, BaseStubs) {
    RI ri;
    // The 5s are markers: finding -1 afterwards proves that the call wrote the value.
    std::int32_t total = 5, free = 5;
    EXPECT_EQ(ri.GetTextureMemory(&total, nullptr, 0), -1);
    EXPECT_EQ(total, -1);
    // Either output pointer may be null; the other one is still filled in.
    EXPECT_EQ(ri.GetTextureMemory(nullptr, &free, 0), -1);
    EXPECT_EQ(free, -1);
    EXPECT_EQ(ri.EndDefineMaterials(nullptr), 0);
    EXPECT_EQ(ri.Prepare(nullptr), 1);
    EXPECT_EQ(ri.SelectDeviceByIndex(0), 0);
    EXPECT_EQ(ri.Self(0), &ri);
    EXPECT_EQ(ri.LockDisplay(1), nullptr);
    // Here the marker must survive, since the base lists no devices and leaves the caller's count
    // as it was.
    std::int32_t count = 7;
    EXPECT_EQ(ri.QueryDevices(&count), nullptr);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(ri.OpenWindow(0, 0, 0, 640, 480, nullptr), nullptr);
    EXPECT_EQ(ri.OpenScreen(0, 640, 480, 16, nullptr), nullptr);
    EXPECT_EQ(ri.Reserved1(1, 2, 3, 4), 0u);
    EXPECT_EQ(ri.magic, 0u);
    ri.flags = e3dRI_CALLER_FRAMES;
    // One matching bit is enough: the mask asks for two flags while a single one is set, and the
    // answer is 1.
    EXPECT_EQ(ri.TestFlags(e3dRI_CALLER_FRAMES | e3dRI_SHARED_LISTS), 1);
    EXPECT_EQ(ri.TestFlags(e3dRI_SHARED_LISTS), 0);
    // The value travels as an unsigned word, so -3 checks that the sign survives the way into
    // stateValue1.
    ri.SetState(e3dRI_STATE_VALUE_1, e3dWord_FromInt(-3), 0, 0, 0);
    ri.SetState(e3dRI_STATE_VALUE_2, 9, 0, 0, 0);
    EXPECT_EQ(ri.stateValue1, -3);
    EXPECT_EQ(ri.stateValue2, 9);
}

// A device that overrides SelectDevice alone still gets selection by index, because the base turns
// the index into a call with a null name.
TEST(RenderInterface, SelectDeviceByIndexGoesThroughSelectDevice) {
    struct Device : RI {
        std::string seen;
        std::int32_t SelectDevice(const char *name, std::int32_t index) override {
            // The null name is replaced before the string is built, as std::string must not be
            // constructed from a null pointer.
            seen = std::string(name ? name : "(null)") + " " + std::to_string(index);
            return 1;
        }
    } ri;
    EXPECT_EQ(ri.SelectDeviceByIndex(3), 1);
    EXPECT_EQ(ri.seen, "(null) 3");
}

// Sharing copies the list header, so both interfaces point at the same nodes. The flag set by
// ShareResources is what tells FreeResources to leave them to the owner.
TEST(RenderInterface, FreeResourcesFreesOwnListsOnly) {
    Material::freed = 0;
    RI owner;
    e3dObjectList_Append(&owner.materials, new Material("a"));
    e3dObjectList_Append(&owner.materials, new Material("b"));
    RI sharer;
    EXPECT_EQ(sharer.ShareResources(&owner), &sharer);
    EXPECT_TRUE(sharer.flags & e3dRI_SHARED_LISTS);
    EXPECT_EQ(sharer.materials.head, owner.materials.head);
    EXPECT_EQ(sharer.materials.count, 2);
    // The sharer frees first. If it took the nodes with it, the counter would already be 2 here
    // and the owner would be left with dangling pointers.
    sharer.FreeResources();
    EXPECT_EQ(Material::freed, 0);
    EXPECT_EQ(owner.materials.count, 2);
    owner.FreeResources();
    EXPECT_EQ(Material::freed, 2);
    // Freeing also clears the header, so no stale head, count or index is left for a later lookup.
    EXPECT_EQ(owner.materials.count, 0);
    EXPECT_EQ(owner.materials.head, nullptr);
    EXPECT_EQ(owner.materials.index, nullptr);
}

TEST(RenderInterface, FactoriesOfUnbuiltKindsGiveNull) {
    // The records of meshes and cameras come with their own parts; the base interface makes
    // plain materials and pixmaps.
    RI ri;
    e3dObject *material = ri.NewMaterial();
    // The factory returns the base type, so the dynamic_cast is what shows which kind was really
    // made.
    EXPECT_NE(dynamic_cast<e3dMaterial *>(material), nullptr);
    delete material;
    EXPECT_EQ(ri.NewMesh(), nullptr);
    EXPECT_EQ(ri.NewCamera(), nullptr);
    e3dObject *pixmap = ri.NewPixmap(0);
    EXPECT_NE(dynamic_cast<e3dPixmap *>(pixmap), nullptr);
    delete pixmap;
}

// A scene made on one interface is driven through another. The forwarder makes itself current for
// the length of the call and then restores the previous interface.
TEST(RenderInterface, SceneForwardersPutTheCurrentInterfaceBack) {
    struct Seeing : RI {
        e3dScene *scene = nullptr;
        RI *currentSeen = nullptr;
        // The base answers 0 here, which a scene takes as a failed preparation; 1 lets the updates
        // and the rendering below go ahead.
        std::int32_t EndDefineMaterials(e3dScene *) override { return 1; }
        std::int32_t RenderingPipeline(e3dScene *s) override {
            // Taken during the call, because by the time ScenePipeline returns the scene has its
            // old interface back.
            currentSeen = s->currentRI;
            return 7;
        }
    } main, other;
    e3dScene *scene = e3dNewScene("forwarders", &main);
    // The 7 is the override's own result, so the forwarder passes it through unchanged.
    EXPECT_EQ(other.ScenePipeline(scene, 0), 7);
    EXPECT_EQ(other.currentSeen, &other);
    EXPECT_EQ(scene->currentRI, &main);
    EXPECT_EQ(other.SceneUpdate(scene, 1.0f, nullptr), 1);
    EXPECT_EQ(other.SceneRender(scene, nullptr, 0), 1); // no camera: draws nothing
    EXPECT_EQ(scene->currentRI, &main);
    // A null scene gives 0 and is not followed.
    EXPECT_EQ(other.SceneUpdate(nullptr, 1.0f, nullptr), 0);
    e3dDeleteScene(scene);
}

// An interface outlives the scenes it draws: a freed scene's camera is not kept as its last
// camera, another scene's is.
TEST(RenderInterface, AFreedScenesCameraIsForgottenByItsInterface) {
    // Declared before the scenes are made, so the interface is still alive at each deletion that
    // has to clear its camera pointer.
    RI ri;
    e3dScene *first = e3dNewScene("first", &ri);
    e3dScene *second = e3dNewScene("second", &ri);
    auto *eye = new e3dObject;
    auto *other = new e3dObject;
    eye->kind = other->kind = e3dTAG_CAMERA;
    e3dObjectList_Append(&first->cameras, eye);
    e3dObjectList_Append(&second->cameras, other);
    ri.camera = eye;
    e3dDeleteScene(first);
    EXPECT_EQ(ri.camera, nullptr);
    ri.camera = other;
    // The third scene has no cameras at all; deleting it must not clear a camera that belongs to
    // the second.
    e3dScene *third = e3dNewScene("third", &ri);
    e3dDeleteScene(third);
    EXPECT_EQ(ri.camera, other);
    e3dDeleteScene(second);
    EXPECT_EQ(ri.camera, nullptr);
}

TEST(RenderInterface, TheNullInterfaceExistsFromLoad) {
    ASSERT_NE(e3dNullRI, nullptr);
    EXPECT_EQ(e3dNullRI, e3dRI_NullInstance());
    EXPECT_STREQ(e3dNullRI->name, "");
    EXPECT_EQ(e3dNullRI->kind, 0u);
    // This 0 is the answer that keeps a scene on the null interface from being prepared.
    EXPECT_EQ(e3dNullRI->EndDefineMaterials(nullptr), 0);
}

TEST(FrameStats, ResetAndFormat) {
    // The text prints the third counter ahead of the second, so three different values are needed
    // to show that each lands under its letter.
    e3dFrameStatsCounters = {5, 6, 7};
    EXPECT_STREQ(e3dFormatFrameStats(), "e3d { g: 5 | i: 7 | r: 6 }");
    e3dResetFrameStats();
    EXPECT_STREQ(e3dFormatFrameStats(), "e3d { g: 0 | i: 0 | r: 0 }");
}

TEST(RenderInterface, FrameOperationsThroughTheDispatcher) {
    // Writes each call into one string, so a single comparison at the end checks the order, the
    // arguments and that nothing extra was called.
    struct Counting : RI {
        std::string calls;
        void Present(std::int32_t mode) override {
            calls += "present" + std::to_string(mode) + " ";
        }
        void BeginFrame() override { calls += "begin "; }
        void EndFrame() override { calls += "end "; }
        void SetState(std::int32_t type, e3dWord value, std::int32_t r, std::int32_t g,
                      std::int32_t b) override {
            calls += "state" + std::to_string(type) + ":" + std::to_string(r) + "," +
                     std::to_string(g) + "," + std::to_string(b) + " ";
        }
    } ri;
    // The operations read their arguments from index 1 on, hence the extra element; a[0] stays
    // zero.
    e3dWord a[E3D_DO_ARGS + 1] = {};
    a[1] = e3dWord_FromPtr(&ri);
    e3dDispatch_Do(e3dDO_RI_BEGIN_FRAME, a);
    e3dDispatch_Do(e3dDO_RI_END_FRAME, a);
    e3dDispatch_Do(e3dDO_RI_FLIP, a);
    // The address of a plain int is no known interface. The dispatcher still answers 1 but calls
    // nothing, so the string holds one "present0" and not two.
    int junk = 0;
    a[1] = e3dWord_FromPtr(&junk);
    EXPECT_EQ(e3dDispatch_Do(e3dDO_RI_FLIP, a), 1u);
    e3dScene *scene = e3dNewScene("set state", &ri);
    a[1] = e3dWord_FromPtr(scene);
    a[2] = e3dWord_FromInt(0);
    // The colours arrive as floats and are cut to whole numbers: 10.7 becomes 10, where rounding
    // would give 11.
    a[5] = e3dWord_FromFloat(10.7f);
    a[6] = e3dWord_FromFloat(20.2f);
    a[7] = e3dWord_FromFloat(30.0f);
    // The state type stands last in the words although SetState takes it first.
    a[8] = e3dWord_FromInt(7);
    e3dDispatch_Do(e3dDO_RI_SET_STATE, a);
    EXPECT_EQ(ri.calls, "begin end present0 state7:10,20,30 ");
    e3dDeleteScene(scene);
}

} // namespace
