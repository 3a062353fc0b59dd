// Picking: the picking pass of a render gives pickable meshes their screen box, and the pick
// finds the nearest pickable mesh under a point.

#include "engine/bodies/pick.h"

#include "engine/abi/body_layout.h"
#include "engine/abi/camera_layout.h"
#include "engine/abi/mesh_kinds_layout.h"
#include "engine/abi/mesh_layout.h"
#include "engine/abi/ops.h"
#include "engine/core/object_list.h"
#include "engine/dispatch/dispatch.h"
#include "engine/objects/mesh.h"
#include "engine/objects/mesh_kinds.h"
#include "engine/render/mesh_factory.h"
#include "engine/render/update.h"
#include "engine/render/update_fixture.h"

#include <gtest/gtest.h>

namespace {

// A box of half size h at (x, y, z): eight corners, twelve faces, pickable.
e3dMesh *AddBox(e3dScene *scene, const char *name, float x, float y, float z, float h) {
    // Corners are set around the origin and the box is placed by position, so one corner table
    // serves every box in these tests.
    e3dMesh *m = e3dMesh_New(scene, name, 8, 12, 1);
    if (!m)
        return nullptr;
    // The low three bits of k choose the sign on x, y and z: k = 5 (binary 101) is the corner (h,
    // -h, h). The corner numbers in quads rely on this order.
    for (int k = 0; k < 8; ++k)
        m->vertices[k] = {k & 1 ? h : -h, k & 2 ? h : -h, k & 4 ? h : -h};
    // Each row walks round one side of the box, in the order z = -h, z = +h, y = -h, y = +h, x =
    // -h, x = +h. All six are wound the same way, so a changed row must keep its direction.
    const int quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                             {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    // Side q becomes faces 2q and 2q + 1, cut along the diagonal from c[0] to c[2].
    for (int q = 0; q < 6; ++q) {
        const int *c = quads[q];
        m->faces[2 * q] = e3dFace{{std::uint16_t(c[0]), std::uint16_t(c[1]), std::uint16_t(c[2])}};
        m->faces[2 * q + 1] =
            e3dFace{{std::uint16_t(c[0]), std::uint16_t(c[2]), std::uint16_t(c[3])}};
    }
    // The bounds are taken from the vertices, so this has to follow the corner loop.
    m->ComputeBounds();
    m->position = {x, y, z};
    m->pivot = {x, y, z};
    m->flags |= e3dMESH_PICKABLE;
    // The list holds plain integers. The cast to e3dObject comes first so that the stored address
    // is that of the base object, which may differ from the e3dMesh address.
    scene->renderMeshes.Add(reinterpret_cast<std::uintptr_t>(static_cast<e3dObject *>(m)));
    return m;
}

struct Picking : ::testing::Test {
    test::UpdateScene s{"picking"};
    e3dCamera *camera = nullptr;
    void SetUp() override {
        e3dPick_Install();
        camera = new e3dCamera;
        e3dName_Set(camera->name, "eye");
        camera->Source = {0, 0, 0};
        camera->Target = {0, 0, 100};
        camera->rotation.SetIdentity(); // looks along +z
        e3dObjectList_Append(&s.scene->cameras, camera);
        // This points at the list itself, so boxes that a test adds after SetUp still belong to
        // the active set.
        s.scene->activeMeshSet = &s.scene->renderMeshes;
    }
    // The screen point of a place in front of the camera.
    void Screen(const e3dVector &p, float &x, float &y) const {
        // The camera sits at the origin with no rotation, so world coordinates serve as camera
        // coordinates. A place at (-30, 0, 100) lands 0.3 * projectionX left of the centre. p.z
        // must not be zero.
        x = e3dViewport.centreX + camera->projectionX * p.x / p.z;
        y = e3dViewport.centreY + camera->projectionY * p.y / p.z;
    }
    e3dObject *Pick(float x, float y, float out[3] = nullptr) {
        return e3dScene_PickAt(s.scene, x, y, out);
    }
};

TEST_F(Picking, TheNearestPickableMeshUnderThePoint) {
    e3dMesh *left = AddBox(s.scene, "left", -30, 0, 100, 5);
    e3dMesh *right = AddBox(s.scene, "right", 30, 10, 100, 5);
    // It spans x 5 to 75 and z 165 to 235. Its x / z therefore stays above 5 / 235, which leaves
    // the screen centre free, and it includes the 0.3 at which right is seen.
    e3dMesh *behind = AddBox(s.scene, "behind", 40, 10, 200, 35); // covers right, further away
    ASSERT_TRUE(left && right && behind);
    // Without this flag the render leaves no screen boxes for the pick to test.
    s.scene->flags |= e3dSCENE_PICKING;
    ASSERT_EQ(s.scene->Render(camera, 0), 1);
    EXPECT_EQ(left->pass, 0);
    EXPECT_EQ(left->currentBuffer, left->passBuffers[0]);

    float x, y, out[3] = {};
    Screen(left->position, x, y);
    EXPECT_EQ(Pick(x, y, out), left);
    // out receives the position of the object found.
    EXPECT_FLOAT_EQ(out[0], -30);
    Screen(right->position, x, y);
    EXPECT_EQ(Pick(x, y, out), right);
    EXPECT_FLOAT_EQ(out[1], 10);
    // Between them: nothing; outside the screen: nothing.
    EXPECT_EQ(Pick(e3dViewport.centreX, e3dViewport.centreY), nullptr);
    EXPECT_EQ(Pick(-50, -50), nullptr);
    EXPECT_EQ(Pick(1e6f, 1e6f), nullptr);
    // Hidden or no longer pickable: the mesh behind it.
    right->flags |= e3dMESH_HIDDEN;
    // No render takes place between these picks: the flags are read at pick time, while the screen
    // boxes stay from the last picking render.
    Screen(right->position, x, y);
    EXPECT_EQ(Pick(x, y), behind);
    behind->flags &= ~std::uint32_t(e3dMESH_PICKABLE);
    EXPECT_EQ(Pick(x, y), nullptr);
    EXPECT_EQ(e3dScene_PickAt(nullptr, x, y, out), nullptr);
}

TEST_F(Picking, NeedsAPickingRenderAndPickableMeshes) {
    e3dMesh *box = AddBox(s.scene, "box", 0, 0, 100, 5);
    ASSERT_TRUE(box);
    float x, y;
    Screen(box->position, x, y);
    // Never rendered: no screen box.
    EXPECT_EQ(Pick(x, y), nullptr);
    // The box is rendered once while not pickable, then made pickable and rendered again before it
    // is expected to be found.
    box->flags &= ~std::uint32_t(e3dMESH_PICKABLE);
    s.scene->flags |= e3dSCENE_PICKING;
    ASSERT_EQ(s.scene->Render(camera, 0), 1);
    EXPECT_EQ(Pick(x, y), nullptr);
    box->flags |= e3dMESH_PICKABLE;
    ASSERT_EQ(s.scene->Render(camera, 0), 1);
    EXPECT_EQ(Pick(x, y), box);
}

TEST_F(Picking, AFleshMeshGivesTheObjectOfItsBodysRoot) {
    e3dMesh *skin = AddBox(s.scene, "skin", 0, 0, 100, 5);
    // The hips lie on the same line of sight as the skin, but further off and not pickable, so
    // getting them back can only come from the skin's body.
    e3dMesh *hips = AddBox(s.scene, "hips", 0, 0, 500, 1);
    ASSERT_TRUE(skin && hips);
    hips->flags &= ~std::uint32_t(e3dMESH_PICKABLE);
    // Argument words that are not set stay zero. Word 1 carries the scene and word 4 the root
    // object of the new body.
    e3dWord a[11] = {};
    a[1] = e3dWord_FromPtr(s.scene);
    a[4] = e3dWord_FromPtr(static_cast<e3dObject *>(hips));
    auto *body = dynamic_cast<e3dBody *>(e3dWord_Ptr<e3dObject>(e3dDispatch_Do(e3dDO_NEW_BODY, a)));
    ASSERT_TRUE(body);
    e3dFlesh *flesh = e3dFlesh_Attach(skin);
    ASSERT_TRUE(flesh);
    flesh->body = body;
    flesh->fleshMesh = nullptr; // no bones to deform it: it keeps its box
    s.scene->flags |= e3dSCENE_PICKING;
    ASSERT_EQ(s.scene->Render(camera, 0), 1);
    float x, y, out[3] = {};
    Screen(skin->position, x, y);
    EXPECT_EQ(Pick(x, y, out), hips);
    // 500 is the depth of the hips, where the skin is at 100: the position belongs to the object
    // returned, not to the mesh that was hit.
    EXPECT_FLOAT_EQ(out[2], 500);
}

TEST_F(Picking, ThroughTheDispatcher) {
    e3dMesh *box = AddBox(s.scene, "box", 0, 0, 100, 5);
    ASSERT_TRUE(box);
    s.scene->flags |= e3dSCENE_PICKING;
    ASSERT_EQ(s.scene->Render(camera, 0), 1);
    float x, y, out[3] = {};
    Screen(box->position, x, y);
    // Word 4 takes the address of the output and words 5 and 6 the screen point, stored as floats
    // and not converted to integers.
    e3dWord a[11] = {};
    a[1] = e3dWord_FromPtr(s.scene);
    a[4] = e3dWord_FromPtr(out);
    a[5] = e3dWord_FromFloat(x);
    a[6] = e3dWord_FromFloat(y);
    EXPECT_EQ(e3dWord_Ptr<e3dObject>(e3dDispatch_Do(e3dDO_PICK, a)), box);
    EXPECT_FLOAT_EQ(out[2], 100);
    a[5] = e3dWord_FromFloat(-1);
    EXPECT_EQ(e3dDispatch_Do(e3dDO_PICK, a), 0u);
    // Per cent of the display: none open here.
    a[5] = e3dWord_FromFloat(50);
    EXPECT_EQ(e3dDispatch_Do(e3dDO_PICK_PERCENT, a), 0u);
}

} // namespace
