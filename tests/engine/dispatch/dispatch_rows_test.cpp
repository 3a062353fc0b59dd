// Operations whose rows call into objects: the texture effect (53), the mesh callbacks (59,
// 60), removing a pivot (66), deleting a light (67) and e3dCreate kind 1.

#include "base/core/osi_log.h"
#include "engine/abi/camera_layout.h"
#include "engine/abi/display_layout.h"
#include "engine/abi/light_layout.h"
#include "engine/abi/material_layout.h"
#include "engine/bodies/body.h"
#include "engine/bodies/body_fixture.h"
#include "engine/bodies/controller.h"
#include "engine/core/engine_state.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/dispatch/dispatch.h"
#include "engine/objects/light.h"
#include "engine/objects/mesh.h"
#include "engine/render/effects.h"
#include "engine/render/pixmap.h"
#include "engine/render/ri.h"
#include "engine/scene/scene_life.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Positions the caller leaves out stay 0, so a missing pointer argument arrives as null.
e3dWord Do(std::int32_t op, std::initializer_list<std::pair<int, e3dWord>> words = {}) {
    e3dWord a[E3D_DO_ARGS + 1] = {};
    for (auto [n, w] : words)
        a[n] = w;
    return e3dDispatch_Do(op, a);
}
// The conversion to void pointer drops the type, so no base class adjustment can happen later.
// Callers therefore cast to e3dObject first wherever the engine expects the address of that base.
e3dWord P(const void *p) { return e3dWord_FromPtr(p); }

struct EffectCall {
    std::string effect;
    e3dObject *texture;
    std::int32_t mode;
};
// Effects are plain functions without a context argument, so they leave their calls in this shared
// list. Tests clear it before each step they check.
std::vector<EffectCall> effectCalls;

void FirstEffect(e3dObject *t, std::int32_t mode) { effectCalls.push_back({"first", t, mode}); }
void SecondEffect(e3dObject *t, std::int32_t mode) { effectCalls.push_back({"second", t, mode}); }

TEST(DispatchRows, TextureEffectCallsTheRegisteredEffectByIndexModuloTheCount) {
    // Drops whatever is registered already, so that the count is exactly 2 and the order of
    // registration gives the indices 0 and 1.
    e3dEffects_Clear();
    e3dRegisterEffect("first", FirstEffect);
    e3dRegisterEffect("second", SecondEffect);
    e3dTexture texture;
    texture.flags = e3dTEX_USER_EFFECT;
    struct Case {
        std::int32_t index;
        const char *effect;
    };
    // With two effects, index 5 gives 5 mod 2 = 1, the second one. Index -2 gives 0, the first
    // one, so a negative number also stays inside the registry.
    for (const Case &c :
         {Case{0, "first"}, Case{1, "second"}, Case{5, "second"}, Case{-2, "first"}}) {
        effectCalls.clear();
        texture.userEffectNumber = c.index;
        EXPECT_EQ(Do(e3dDO_TEXTURE_EFFECT, {{1, P(static_cast<e3dObject *>(&texture))}, {2, 7}}),
                  1u);
        ASSERT_EQ(effectCalls.size(), 1u) << c.index;
        EXPECT_EQ(effectCalls[0].effect, c.effect) << c.index;
        EXPECT_EQ(effectCalls[0].texture, &texture);
        EXPECT_EQ(effectCalls[0].mode, 7);
    }
    // No user effect, or no texture: nothing is called and the result is 0.
    effectCalls.clear();
    // The effect number is still set, so the missing flag alone decides that nothing is called.
    texture.flags = 0;
    EXPECT_EQ(Do(e3dDO_TEXTURE_EFFECT, {{1, P(static_cast<e3dObject *>(&texture))}, {2, 1}}), 0u);
    // The address of a plain int stands for a pointer that is no engine object. It is turned down
    // in the same way as null.
    int junk = 0;
    EXPECT_EQ(Do(e3dDO_TEXTURE_EFFECT, {{1, P(&junk)}, {2, 1}}), 0u);
    EXPECT_EQ(Do(e3dDO_TEXTURE_EFFECT, {{1, 0}, {2, 1}}), 0u);
    EXPECT_TRUE(effectCalls.empty());
    // An empty registry calls nothing, and the texture still counts as having its effect.
    e3dEffects_Clear();
    texture.flags = e3dTEX_USER_EFFECT;
    EXPECT_EQ(Do(e3dDO_TEXTURE_EFFECT, {{1, P(static_cast<e3dObject *>(&texture))}, {2, 1}}), 1u);
    EXPECT_TRUE(effectCalls.empty());
    // The registry is shared by the whole process, so the built-in effects go back in for later
    // tests.
    e3dEffects_RegisterBuiltIns();
}

// The flags are copied while the callback runs, because the dispatcher changes them for the call
// and puts them back afterwards. Reading them from the mesh later would not show the difference.
struct MeshCall {
    e3dMesh *mesh;
    e3dMeshCallbackRecord *record;
    std::int32_t first, count;
    std::uint32_t flagsDuringCall;
};
std::vector<MeshCall> meshCalls;

void RecordMeshCall(e3dMesh *mesh, e3dMeshCallbackRecord *record, std::int32_t first,
                    std::int32_t count) {
    meshCalls.push_back({mesh, record, first, count, mesh->flags});
}

TEST(DispatchRows, MeshCallbacksGetTheFacesOrTheIndicesInPassZero) {
    e3dMesh mesh;
    mesh.kind = e3dTAG_MESH;
    ASSERT_EQ(mesh.Allocate(4, 2, 1), 1);
    // UNLIT is taken off for the duration of the call and set again after it, while the unrelated
    // bit 0x10 stays on throughout. Both the flags seen in the callback and the final ones are
    // checked for this.
    mesh.flags = e3dMESH_UNLIT | 0x10;
    // The mesh starts in pass 2 so that the move to pass 0 can be seen. The first case leaves it
    // in pass 0, so the second case already starts there.
    mesh.pass = 2;
    mesh.currentBuffer = mesh.passBuffers[2];
    e3dMeshCallbackRecord record{};
    record.callerWords[0] = 99;
    record.function = RecordMeshCall;
    struct Case {
        std::int32_t op;
        std::int32_t first, count;
    };
    // The vertex operation passes a range of faces, here 0 and the 2 faces allocated above. The
    // index operation passes a first index and an index count instead.
    for (const Case &c :
         {Case{e3dDO_MESH_VERTEX_CALLBACK, 0, 2}, Case{e3dDO_MESH_INDEX_CALLBACK, 12, 12}}) {
        meshCalls.clear();
        EXPECT_EQ(Do(c.op, {{1, P(static_cast<e3dObject *>(&mesh))}, {4, P(&record)}}), 1u);
        ASSERT_EQ(meshCalls.size(), 1u) << c.op;
        EXPECT_EQ(meshCalls[0].mesh, &mesh);
        EXPECT_EQ(meshCalls[0].record, &record);
        EXPECT_EQ(meshCalls[0].first, c.first) << c.op;
        EXPECT_EQ(meshCalls[0].count, c.count) << c.op;
        EXPECT_EQ(meshCalls[0].flagsDuringCall, 0x10u) << c.op;
        EXPECT_EQ(mesh.flags, e3dMESH_UNLIT | 0x10u) << c.op;
        EXPECT_EQ(mesh.pass, 0);
        EXPECT_EQ(mesh.currentBuffer, mesh.passBuffers[0]);
    }
    // Hidden, or culled in pass 0: the mesh still goes to pass 0, nothing is called.
    meshCalls.clear();
    mesh.flags |= e3dMESH_HIDDEN;
    // Set away from 0 again, so that the check shows the pass is reset even when the mesh is
    // hidden.
    mesh.pass = 1;
    Do(e3dDO_MESH_VERTEX_CALLBACK, {{1, P(static_cast<e3dObject *>(&mesh))}, {4, P(&record)}});
    EXPECT_EQ(mesh.pass, 0);
    mesh.flags &= ~std::uint32_t(e3dMESH_HIDDEN);
    // Culling is kept per pass in passFlags, not in the flags of the mesh. The hidden bit is
    // cleared first, so culling is the only thing left to stop the call.
    mesh.passFlags[0] |= e3dMESH_CULLED;
    Do(e3dDO_MESH_INDEX_CALLBACK, {{1, P(static_cast<e3dObject *>(&mesh))}, {4, P(&record)}});
    // No mesh, or a record without a function.
    int junk = 0;
    EXPECT_EQ(Do(e3dDO_MESH_VERTEX_CALLBACK, {{1, P(&junk)}, {4, P(&record)}}), 1u);
    // Takes the culling away again, which leaves the null function as the only reason for no call.
    // The operation still gives 1.
    mesh.passFlags[0] = 0;
    record.function = nullptr;
    EXPECT_EQ(
        Do(e3dDO_MESH_VERTEX_CALLBACK, {{1, P(static_cast<e3dObject *>(&mesh))}, {4, P(&record)}}),
        1u);
    // One check covers the four calls since the last clear: hidden, culled, no mesh and no
    // function.
    EXPECT_TRUE(meshCalls.empty());
}

TEST(DispatchRows, RemovingAPivotFreesItThroughItsNode) {
    test::BodyScene s("pivot-removal");
    e3dBody *body = e3dScene_NewBody(s.scene, "walker");
    ASSERT_NE(body, nullptr);
    test::Bytes rec;
    rec.Append(test::PivotRecord("hips", "NULL", 5, 0, 0)).Word(0xFFFFED00);
    // Reading the record makes the body's node together with the pivot object it holds, which is
    // what the removal below works on.
    ASSERT_NE(body->ReadBinary(s.scene, rec.data.data(), rec.data.size()), nullptr);
    auto *node = static_cast<e3dController *>(body->nodes.head);
    ASSERT_NE(node, nullptr);
    // Kept because the node's own pointer is null after the removal. From then on it is a stale
    // address, only looked up and compared, never followed.
    void *pivot = node->object;
    ASSERT_TRUE(e3dObject_IsLive(pivot));
    e3dWord scene = P(s.scene);
    Do(e3dDO_REMOVE_OBJECT, {{1, scene}, {2, e3dTAG_PIVOT}, {4, P(pivot)}});
    EXPECT_FALSE(e3dObject_IsLive(pivot));
    EXPECT_EQ(node->object, nullptr);
    EXPECT_EQ(node->ownObject, nullptr);
    // The position pointer moves to the storage inside the node, so that readers of the position
    // do not reach into the freed pivot.
    EXPECT_EQ(node->position, &node->ownPosition);
    // Again, or anything that is no pivot of a node: nothing happens.
    Do(e3dDO_REMOVE_OBJECT, {{1, scene}, {2, e3dTAG_PIVOT}, {4, P(pivot)}});
    e3dMesh loose;
    // The kind says pivot, but no node holds this object. The kind alone does not get it removed,
    // which matters here because it lives on the stack.
    loose.kind = e3dTAG_PIVOT;
    Do(e3dDO_REMOVE_OBJECT,
       {{1, scene}, {2, e3dTAG_PIVOT}, {4, P(static_cast<e3dObject *>(&loose))}});
    EXPECT_TRUE(e3dObject_IsLive(&loose));
    // The body lives on without its pivot object.
    EXPECT_EQ(s.scene->bodies.count, 1);
}

TEST(DispatchRows, DeletingAFreeStandingLight) {
    test::BodyScene s("light-deletion");
    // Both lights come from new because the operation deletes what it accepts. It accepts only an
    // object that is in no scene list and whose kind matches word 2.
    auto *listed = new e3dLight;
    e3dName_Set(listed->name, "listed");
    e3dObjectList_Append(&s.scene->lights, listed);
    auto *loose = new e3dLight;
    e3dName_Set(loose->name, "loose");
    Do(e3dDO_DELETE_OBJECT, {{2, e3dTAG_LIGHT}, {4, P(listed)}});
    // This light is in the scene's list, so the call leaves it alone and the list never holds a
    // dangling pointer.
    EXPECT_TRUE(e3dLight_IsLive(listed));
    Do(e3dDO_DELETE_OBJECT, {{2, e3dTAG_CAMERA}, {4, P(loose)}}); // kind disagrees
    EXPECT_TRUE(e3dLight_IsLive(loose));
    Do(e3dDO_DELETE_OBJECT, {{2, e3dTAG_LIGHT}, {4, P(loose)}});
    EXPECT_FALSE(e3dLight_IsLive(loose));
    Do(e3dDO_DELETE_OBJECT, {{2, e3dTAG_LIGHT}, {4, P(loose)}}); // gone: nothing happens
}

// The path starts as a non-null string, so finding null afterwards proves that the call passed
// null. The texture given out is a member and must not outlive its maker.
struct TextureMaker : e3dMaterial {
    std::string askedName = "-";
    const char *askedPath = "-";
    e3dTexture made;
    e3dTexture *NewTexture(const char *name, const char *path) override {
        askedName = name ? name : "(null)";
        askedPath = path;
        return &made;
    }
};

// Both fields start at -1, which neither expected value equals. The result 42 shows that the
// return value of Start comes back through e3dLib_Create.
struct Starter : e3dController {
    std::int32_t started = -1, second = -1;
    std::int32_t Start(std::int32_t number, std::int32_t unused) override {
        started = number;
        second = unused;
        return 42;
    }
};

// Only counts, so the stack object stays usable after its release.
struct Releaser : e3dTexture {
    int releases = 0;
    void Release() override { ++releases; }
};

struct Transformer : RI {
    e3dScene *scene = nullptr;
    // A made-up non-null address that is never followed. It only makes the null camera passed by
    // the call visible.
    e3dObject *camera = reinterpret_cast<e3dObject *>(1);
    std::int32_t Transform(e3dScene *s, e3dObject *c) override {
        scene = s;
        camera = c;
        return 7;
    }
};

// The width starts at -1 so that the 0 passed as second argument can be told from no call at all.
struct Creator : e3dPixmap {
    const e3dPixelFormat *format = nullptr;
    std::int32_t width = -1;
    std::int32_t Create(const e3dPixelFormat *f, std::int32_t w, std::int32_t, std::int32_t,
                        const float *, std::uint8_t *, std::int32_t, std::int32_t,
                        std::int32_t) override {
        format = f;
        width = w;
        return 5;
    }
};

// The second word starts at 1 for the same reason: only a call that passes 0 changes it to the
// expected value. Reserved3 returns nothing, so e3dLib_Create gives 0 for it.
struct ReservedDisplay : giWindow {
    e3dWord first = 0, second = 1;
    void Reserved3(e3dWord a, e3dWord b, e3dWord, e3dWord, e3dWord) override {
        first = a;
        second = b;
    }
};

// Every kind with a fourth operation gets it with (a, 0); what it gives comes back.
TEST(DispatchRows, CreateKindOneCallsTheFourthOperation) {
    TextureMaker material;
    EXPECT_EQ(e3dLib_Create(1, P("rust.tga"), P(static_cast<e3dObject *>(&material))),
              P(static_cast<e3dObject *>(&material.made)));
    EXPECT_EQ(material.askedName, "rust.tga");
    EXPECT_EQ(material.askedPath, nullptr);
    Starter node;
    EXPECT_EQ(e3dLib_Create(1, e3dWord_FromInt(3), P(static_cast<e3dObject *>(&node))), 42u);
    EXPECT_EQ(node.started, 3);
    EXPECT_EQ(node.second, 0);
    Releaser texture;
    // Release gives no value, so the result is 0 just as for a refused object. The counter is what
    // proves the call.
    EXPECT_EQ(e3dLib_Create(1, 0, P(static_cast<e3dObject *>(&texture))), 0u);
    EXPECT_EQ(texture.releases, 1);
    e3dScene *scene = e3dNewScene("FourthOp", nullptr);
    Transformer ri;
    EXPECT_EQ(e3dLib_Create(1, P(scene), P(static_cast<e3dObject *>(&ri))), 7u);
    EXPECT_EQ(ri.scene, scene);
    EXPECT_EQ(ri.camera, nullptr);
    int notAScene = 0;
    // Cleared so that a call would leave a trace. For a renderer the word must be a known scene,
    // and the address of an int is refused before Transform runs.
    ri.scene = nullptr;
    EXPECT_EQ(e3dLib_Create(1, P(&notAScene), P(static_cast<e3dObject *>(&ri))), 0u);
    EXPECT_EQ(ri.scene, nullptr);
    e3dDeleteScene(scene);
    Creator pixmap;
    EXPECT_EQ(e3dLib_Create(1, P(&e3dPixelFormat_RGB565), P(static_cast<e3dObject *>(&pixmap))),
              5u);
    EXPECT_EQ(pixmap.format, &e3dPixelFormat_RGB565);
    EXPECT_EQ(pixmap.width, 0);
    ReservedDisplay display;
    giWindow *open = e3dDisplay;
    // A display is accepted only while it is the open one, so the local object takes that place
    // for one call. The old pointer goes back before the checks, since the local dies with this
    // test.
    e3dDisplay = &display;
    EXPECT_EQ(e3dLib_Create(1, 9, P(&display)), 0u);
    e3dDisplay = open;
    EXPECT_EQ(display.first, 9u);
    EXPECT_EQ(display.second, 0u);
    // A display that is not the open one, an object without such an operation, or no engine
    // object at all.
    ReservedDisplay closed;
    EXPECT_EQ(e3dLib_Create(1, 9, P(&closed)), 0u);
    EXPECT_EQ(closed.first, 0u);
    e3dCamera camera;
    EXPECT_EQ(e3dLib_Create(1, 0, P(static_cast<e3dObject *>(&camera))), 0u);
    int junk = 0;
    EXPECT_EQ(e3dLib_Create(1, 0, P(&junk)), 0u);
    EXPECT_EQ(e3dLib_Create(1, 0, 0), 0u);
}

} // namespace
