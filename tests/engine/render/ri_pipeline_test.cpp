// The work of the base render interface on a scene: depth ranges, draw order of material
// groups, deferred groups and face-sorted triangles, texture effects; and the fog switch of the
// Direct3D 7 pipeline from frame to frame.

#include "../engine_state_guard.h"
#include "base/text/set.h"
#include "engine/abi/camera_layout.h"
#include "engine/abi/material_layout.h"
#include "engine/abi/mesh_layout.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/device/dx_material.h"
#include "engine/device/ri_dx7.h"
#include "engine/display/gi.h"
#include "engine/render/effects.h"
#include "engine/render/ri.h"
#include "engine/render/update.h"
#include "engine/scene/scene_life.h"
#include "platform/display/display.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the draw hooks saw: (material name, first, count).
struct Draw {
    std::string material;
    std::int32_t first, count;
};
// The draw hook is a plain function without a context argument, so the record is global; SetUp
// empties it for each test.
std::vector<Draw> gDraws;

// Returns 1 for success without drawing. The first value is a byte offset into the face array, not
// a face number.
std::int32_t RecordDraw(e3dObject *, e3dMaterial *m, std::int32_t first, std::int32_t count) {
    gDraws.push_back({m->name, first, count});
    return 1;
}

// A base interface with recording materials, a scene on it and a camera.
struct Pipeline : ::testing::Test {
    test::EngineStateGuard hooks;
    RI ri;
    e3dScene *scene = nullptr;
    e3dCamera camera;
    void SetUp() override {
        gDraws.clear();
        scene = e3dNewScene("Pipeline", &ri);
        // The pipeline draws the active set, so it is pointed at the set that AddMesh fills by
        // hand, with no culling or scene update in between.
        scene->activeMeshSet = &scene->renderMeshes;
    }
    void TearDown() override { e3dDeleteScene(scene); }
    e3dMaterial *AddMaterial(const char *name, std::uint32_t flags) {
        auto *m = new e3dMaterial;
        e3dName_Set(m->name, name);
        m->kind = e3dTAG_MATERIAL;
        m->flags |= flags;
        m->firstDrawHook = RecordDraw;
        e3dObjectList_Append(&ri.materials, m);
        // Mesh groups refer to materials by number, which is the order of adding, and the index
        // has to be rebuilt to include the new one.
        e3dObjectList_BuildIndex(&ri.materials);
        return m;
    }
    // A mesh of `faces` faces in one group per entry of `groups` (material number, faces).
    e3dMesh *AddMesh(const char *name, std::int32_t faces,
                     std::initializer_list<std::pair<int, int>> groups) {
        auto *mesh = new e3dMesh;
        e3dName_Set(mesh->name, name);
        mesh->kind = e3dTAG_MESH;
        mesh->mainMatrix.SetIdentity();
        EXPECT_EQ(mesh->Allocate(3 * faces, faces, std::int32_t(groups.size())), 1);
        std::int32_t g = 0, at = 0;
        for (const auto &p : groups) {
            mesh->groups[g].materialNumber = p.first;
            // A face is three 16-bit indices, 6 bytes. For groups of 1 and 2 faces the offsets are
            // 0 and 6.
            mesh->groups[g].firstFaceOffset = 6 * at;
            mesh->groups[g].faceCount = p.second;
            at += p.second;
            ++g;
        }
        // Faces share no vertices: face f owns vertices 3f to 3f + 2, so a test can place one
        // triangle without moving another.
        for (std::int32_t f = 0; f < faces; ++f)
            mesh->faces[f] =
                e3dFace{{std::uint16_t(3 * f), std::uint16_t(3 * f + 1), std::uint16_t(3 * f + 2)}};
        e3dObjectList_Append(&scene->meshes, mesh);
        // The set holds plain integers. The pointer is first cast to e3dObject because readers
        // turn the number back into that type.
        scene->renderMeshes.Add(reinterpret_cast<std::uintptr_t>(static_cast<e3dObject *>(mesh)));
        return mesh;
    }
};

TEST_F(Pipeline, AnEmptySetDrawsNothingEvenWithoutMaterials) {
    // The material index has not been built yet, so the pipeline must not look into it when there
    // is nothing to draw.
    ASSERT_EQ(ri.materials.index, nullptr);
    EXPECT_EQ(ri.RenderingPipeline(scene), 1);
    EXPECT_TRUE(gDraws.empty());
}

TEST_F(Pipeline, OpaqueGroupsAtOnceDeferredGroupsInReverseNearestMeshFirst) {
    AddMaterial("opaque", 0);
    AddMaterial("A", e3dMAT_SORTED);
    AddMaterial("B", e3dMAT_SORTED);
    // In the far mesh opaque starts at byte 0 and A at 6; in the near mesh B starts at 0 and
    // opaque at 6. The offsets in the record therefore tell the two opaque draws apart.
    e3dMesh *far = AddMesh("far", 3, {{0, 1}, {1, 2}});
    e3dMesh *near = AddMesh("near", 2, {{2, 1}, {0, 1}});
    far->largestDepth[0] = 50.0f;
    near->largestDepth[0] = 10.0f;
    ASSERT_EQ(ri.RenderingPipeline(scene), 1);
    // The near mesh first; the deferred groups A (far) then B (near) come out B then A.
    ASSERT_EQ(gDraws.size(), 4u);
    EXPECT_EQ(gDraws[0].material, "opaque");
    EXPECT_EQ(gDraws[0].first, 6);
    EXPECT_EQ(gDraws[1].material, "opaque");
    EXPECT_EQ(gDraws[1].first, 0);
    // The near mesh is walked first, so B is put aside before A. Playing the list backwards draws
    // A, the farther one, and then B over it.
    EXPECT_EQ(gDraws[2].material, "A");
    EXPECT_EQ(gDraws[3].material, "B");
    EXPECT_EQ(scene->deferredCount, 2);
    // Hidden, fake and culled meshes are not drawn.
    gDraws.clear();
    near->flags |= e3dMESH_HIDDEN;
    // Culling is marked per pass, and entry 0 belongs to the pass drawn here, while hiding applies
    // to the mesh as a whole.
    far->passFlags[0] |= e3dMESHPASS_CULLED;
    ri.RenderingPipeline(scene);
    EXPECT_TRUE(gDraws.empty());
}

TEST_F(Pipeline, TheMainInterfaceResetsThePassAndTheUpdateMark) {
    scene->pass = 2;
    e3dPipelineUpdateMark = true;
    // On the scene's second interface both stay for the main one.
    RI second;
    scene->ri[1] = &second;
    second.RenderingPipeline(scene);
    EXPECT_EQ(scene->pass, 2);
    EXPECT_TRUE(e3dPipelineUpdateMark);
    // The second interface is a local that dies before TearDown deletes the scene, so its slot
    // must not keep pointing to it.
    scene->ri[1] = nullptr;
    ri.RenderingPipeline(scene);
    EXPECT_EQ(scene->pass, 0);
    EXPECT_FALSE(e3dPipelineUpdateMark);
}

TEST_F(Pipeline, BackgroundMeshesComeFirstWhateverTheirDepth) {
    AddMaterial("m", 0);
    e3dMesh *scenery = AddMesh("scenery", 1, {{0, 1}});
    e3dMesh *sky = AddMesh("sky", 1, {{0, 1}});
    sky->flags |= e3dMESH_BACKGROUND;
    scenery->largestDepth[0] = 5.0f;
    sky->largestDepth[0] = 1000.0f;
    ri.RenderingPipeline(scene);
    ASSERT_EQ(scene->renderMeshes.count, 2);
    // By depth alone the order would be scenery at 5 and then sky at 1000; the background flag
    // outranks that.
    EXPECT_EQ(reinterpret_cast<e3dObject *>(scene->renderMeshes.head->value), sky);
}

TEST_F(Pipeline, FaceSortedTrianglesAreDrawnLastBackToFront) {
    AddMaterial("opaque", 0);
    AddMaterial("glass", 0);
    AddMesh("wall", 1, {{0, 1}});
    e3dMesh *sorted = AddMesh("sorted", 3, {{1, 3}});
    sorted->flags |= e3dMESH_FACE_SORTED;
    // Counter-clockwise screen triangles (kept by the clockwise cull) at 1/z of 2 and 1.25.
    auto tri = [&](int f, float w, bool ccw) {
        e3dTransformedVertex *t = sorted->passBuffers[0] + 3 * f;
        t[0] = {0, 0, 0, w};
        t[1] = ccw ? e3dTransformedVertex{0, 0, 1, w} : e3dTransformedVertex{0, 1, 0, w};
        t[2] = ccw ? e3dTransformedVertex{0, 1, 0, w} : e3dTransformedVertex{0, 0, 1, w};
    };
    tri(0, 2.0f, true);
    // The fourth value is 1/z, so the smaller number is farther away: 1.25 is a depth of 0.8 and 2
    // is a depth of 0.5.
    tri(1, 1.25f, true);
    tri(2, 1.0f, true);
    // A broken face index is left out, not read.
    sorted->faces[2].v[1] = 60000;
    ASSERT_EQ(ri.RenderingPipeline(scene), 1);
    ASSERT_EQ(gDraws.size(), 3u);
    EXPECT_EQ(gDraws[0].material, "opaque");
    // Face 1 (farther: key 818) before face 0 (key 2047), each as one face of its byte offset.
    EXPECT_EQ(gDraws[1].material, "glass");
    EXPECT_EQ(gDraws[1].first, 6);
    EXPECT_EQ(gDraws[1].count, 1);
    EXPECT_EQ(gDraws[2].first, 0);
    EXPECT_EQ(scene->faceSortCount, 2);
}

TEST_F(Pipeline, AFaceSortedMeshGivenMoreFacesGetsNewSortItems) {
    AddMaterial("glass", 0);
    e3dMesh *sorted = AddMesh("sorted", 1, {{0, 1}});
    sorted->flags |= e3dMESH_FACE_SORTED;
    // The first run creates sort items for a mesh of one face.
    ri.RenderingPipeline(scene);
    ASSERT_NE(sorted->sortItems, nullptr);
    // Twenty faces now, each a counter-clockwise screen triangle.
    ASSERT_EQ(sorted->Allocate(60, 20, 1), 1);
    // Allocate drops the old items so that the next run makes an array for twenty. Items kept from
    // the first run would be overrun by the other nineteen faces.
    EXPECT_EQ(sorted->sortItems, nullptr);
    sorted->groups[0] = {"glass", 0, 0, 20};
    for (int f = 0; f < 20; ++f) {
        sorted->faces[f] =
            e3dFace{{std::uint16_t(3 * f), std::uint16_t(3 * f + 1), std::uint16_t(3 * f + 2)}};
        e3dTransformedVertex *t = sorted->passBuffers[0] + 3 * f;
        t[0] = {0, 0, 0, 2};
        t[1] = {0, 0, 1, 2};
        t[2] = {0, 1, 0, 2};
    }
    gDraws.clear();
    ri.RenderingPipeline(scene);
    // Sorted faces are drawn singly, so twenty faces give twenty draws and not one group draw.
    EXPECT_EQ(gDraws.size(), 20u);
}

TEST_F(Pipeline, OnlyBackgroundMeshesLeaveGroupZeroTheDefaultDepth) {
    e3dMesh *sky = AddMesh("sky", 1, {{0, 1}});
    sky->flags |= e3dMESH_BACKGROUND;
    sky->vertices[0] = {-10, -10, 200};
    sky->vertices[1] = {10, -10, 200};
    sky->vertices[2] = {0, 10, 300};
    // The bounds are computed anew because SetCamera takes its depths from them and the vertices
    // have just been changed.
    sky->ComputeBounds();
    camera.UpdateRotation();
    ASSERT_EQ(ri.SetCamera(scene, &camera), 1);
    EXPECT_EQ(ri.groupDepth[0], 4096.0f);
    // Group 1 holds the background and takes the farthest vertex, 300. Group 0 has no mesh to
    // measure and falls back to 4096.
    EXPECT_FLOAT_EQ(ri.groupDepth[1], 300.0f);
    EXPECT_FLOAT_EQ(ri.groupDepthInv[1], 1.0f / 300.0f);
    // A camera depth limit sets group 0.
    camera.depthLimit = 700.0f;
    ri.SetCamera(scene, &camera);
    EXPECT_EQ(ri.groupDepth[0], 700.0f);
    EXPECT_EQ(camera.largestDepth, 700.0f);
}

int gEffectCalls[8];
// The mask keeps the index within the eight counters whatever mode arrives.
void CountEffect(e3dObject *, std::int32_t mode) { ++gEffectCalls[mode & 7]; }

TEST_F(Pipeline, TextureEffectsScrollRotateAndTick) {
    // The effect registry is global. It is emptied so that the counting effect is the one that
    // answers, and the built-in effects are put back at the end.
    e3dEffects_Clear();
    e3dRegisterEffect("count", CountEffect);
    for (int &c : gEffectCalls)
        c = 0;
    e3dMaterial *m = AddMaterial("m", 0);
    auto *scroll = new e3dTexture;
    scroll->flags = e3dTEX_OFFSET_ANIMATION;
    scroll->offsetIncU = 0.3f;
    scroll->offsetIncV = -0.25f;
    m->texture = scroll;
    auto *turn = new e3dTexture;
    turn->flags = e3dTEX_ROTATION_ANIMATION | e3dTEX_USER_EFFECT;
    turn->userEffectState = 1;
    turn->rotationAngle = 300.0f;
    turn->rotationInc = 100.0f;
    m->lightMap = turn;
    auto *clone = new e3dTexture;
    clone->flags = e3dTEX_OFFSET_ANIMATION | e3dTEX_CLONE;
    clone->offsetIncU = 0.5f;
    m->bumpMap = clone;

    ri.Update(E3D_RI_UPDATE_REQUEST, 1.0f);
    ASSERT_NE(ri.effectSet, nullptr);
    EXPECT_EQ(ri.effectSet->count, 2); // the clone moves with its source
    EXPECT_EQ(gEffectCalls[e3dEFFECT_RESTART], 1);
    // Angles wrap at 360: 300 + 100 = 400 becomes 40. Offsets wrap into 0 to 1 in the same way, so
    // -0.25 becomes 0.75.
    EXPECT_NEAR(turn->rotationAngle, 40.0f, 1e-3);
    EXPECT_NEAR(scroll->offsetU, 0.3f, 1e-6);
    EXPECT_NEAR(scroll->offsetV, 0.75f, 1e-6);

    scroll->offsetU = 0.0f;
    ri.Update(0, 4.0f);
    // The step is scaled by the elapsed amount: 0.3 * 4 = 1.2, which wraps to 0.2.
    EXPECT_NEAR(scroll->offsetU, 0.2f, 1e-5);
    // An update of 4.0 gives one tick, not four, and leaves nothing over; otherwise the remainder
    // after the steps below would differ.
    EXPECT_EQ(gEffectCalls[e3dEFFECT_TICK], 1);
    // Steps of 0.4: a whole tick on the third, 0.2 left over.
    for (int i = 0; i < 3; ++i)
        ri.Update(0, 0.4f);
    EXPECT_EQ(gEffectCalls[e3dEFFECT_TICK], 2);
    EXPECT_NEAR(ri.effectAccumulator, 0.2f, 1e-5);
    // The clone has an increment of its own but is not in the effect set, so its offset never
    // moved.
    EXPECT_EQ(clone->offsetU, 0.0f);

    // The pipeline opens the enabled user effects after drawing, except in pass 1.
    ri.RenderingPipeline(scene);
    EXPECT_EQ(gEffectCalls[e3dEFFECT_OPEN], 1);
    scene->pass = 1;
    ri.RenderingPipeline(scene);
    EXPECT_EQ(gEffectCalls[e3dEFFECT_OPEN], 1);
    // Freeing the resources closes them.
    ri.FreeResources();
    EXPECT_EQ(gEffectCalls[e3dEFFECT_CLOSE], 1);
    EXPECT_EQ(ri.effectSet, nullptr);
    e3dEffects_Clear();
    e3dEffects_RegisterBuiltIns();
}

TEST_F(Pipeline, OnlyDrawnMaterialsPlayTheirTextureEffects) {
    e3dMaterial *drawn = AddMaterial("drawn", 0);
    e3dMaterial *idle = AddMaterial("idle", 0);
    for (e3dMaterial *m : {drawn, idle}) {
        m->texture = new e3dTexture;
        m->texture->flags = e3dTEX_USER_EFFECT;
        m->texture->userEffectState = 1;
    }
    AddMesh("user", 1, {{0, 1}});
    ri.Update(E3D_RI_UPDATE_REQUEST, 1.0f);
    // Building the render set is what decides which effects play. The one mesh uses material 0, so
    // the effect of material 1 is switched off by setting its state to 0.
    ASSERT_EQ(scene->BuildRenderSet(0), 1);
    EXPECT_EQ(drawn->texture->userEffectState, 1);
    EXPECT_EQ(idle->texture->userEffectState, 0);
}

void Pump() {
    window::MSG msg;
    while (window::PeekMessage(&msg, nullptr, 0, 0, window::PM_REMOVE))
        window::DispatchMessage(&msg);
}

TEST(PipelineDx7, FogFollowsTheCameraFromFrameToFrame) {
    RI_DirectX7 ri;
    ri.SelectDevice(nullptr, 0);
    giWindow *display = ri.OpenWindow(0, 0, 0, 64, 48, nullptr);
    ASSERT_NE(display, nullptr);
    e3dScene *scene = e3dNewScene("Fog", &ri);
    ASSERT_EQ(ri.EndDefineMaterials(scene), 1);
    ASSERT_EQ(ri.Prepare(scene), 1);
    device3d::Direct3DDevice *device = gi7Framework->GetD3DDevice();
    e3dCamera foggy, clear;
    foggy.flags |= e3dCAMERA_LINEAR_FOG;
    foggy.Ranges[0] = 50.0f;
    foggy.Ranges[1] = 500.0f;
    foggy.fogColour[0] = 1.0f;
    std::uint32_t v = 0;
    // The cameras alternate so that fog is seen going on, off, on and off again. A single pair
    // would not show that the state is set anew after having been cleared.
    for (e3dCamera *c : {&foggy, &clear, &foggy, &clear}) {
        ri.camera = c;
        ASSERT_EQ(ri.RenderingPipeline(scene), 1);
        device->GetRenderState(device3d::D3DRENDERSTATE_FOGENABLE, &v);
        EXPECT_EQ(v, c == &foggy ? 1u : 0u);
        if (c == &foggy) {
            device->GetRenderState(device3d::D3DRENDERSTATE_FOGCOLOR, &v);
            // Red was set to 1, while green and blue keep their default, which arrives as 0x33, or
            // 0.2 of 255.
            EXPECT_EQ(v, 0xFF3333u);
            device->GetRenderState(device3d::D3DRENDERSTATE_FOGTABLESTART, &v);
            float start;
            // The device keeps the float's bit pattern in an integer state, so the bytes are
            // copied back instead of converting the number.
            std::memcpy(&start, &v, sizeof start);
            EXPECT_EQ(start, 50.0f);
        }
    }
    ri.FreeResources();
    e3dDeleteScene(scene);
    display->Close();
    Pump();
}

} // namespace

namespace {

// A background mesh far beyond the others widens the device's far plane so it is not cut off.
TEST(PipelineDx7, BackgroundMeshesLieInsideTheFarPlane) {
    RI_DirectX7 ri;
    ri.SelectDevice(nullptr, 0);
    giWindow *display = ri.OpenWindow(0, 0, 0, 64, 48, nullptr);
    ASSERT_NE(display, nullptr);
    e3dScene *scene = e3dNewScene("Far", &ri);
    scene->activeMeshSet = &scene->renderMeshes;
    scene->pass = 0;
    auto add = [&](const char *name, float z, bool background) {
        auto *mesh = new e3dMesh;
        e3dName_Set(mesh->name, name);
        mesh->kind = e3dTAG_MESH;
        mesh->mainMatrix.SetIdentity();
        // The meshes have no groups: they are here for their bounds, and nothing needs to be
        // drawn.
        EXPECT_EQ(mesh->Allocate(3, 1, 0), 1);
        mesh->vertices[0] = {-1, -1, z};
        mesh->vertices[1] = {1, -1, z};
        mesh->vertices[2] = {0, 1, z};
        mesh->ComputeBounds();
        if (background)
            mesh->flags |= e3dMESH_BACKGROUND;
        e3dObjectList_Append(&scene->meshes, mesh);
        scene->renderMeshes.Add(reinterpret_cast<std::uintptr_t>(static_cast<e3dObject *>(mesh)));
    };
    add("sky", 3000.0f, true);
    add("near", 100.0f, false);
    e3dCamera camera;
    ASSERT_EQ(ri.SetCamera(scene, &camera), 1);
    // The camera's own depth counts the ordinary mesh at 100 and leaves the sky out. The device's
    // far plane, checked next, takes the sky in.
    EXPECT_FLOAT_EQ(camera.largestDepth, 100.0f);
    device3d::D3DMATRIX p;
    gi7Framework->GetD3DDevice()->GetTransform(device3d::D3DTRANSFORMSTATE_PROJECTION, &p);
    // This matrix entry is far / (far - near). A far plane at 3000 + 1 with a near plane at 10
    // gives about 1.00334, where one at 100 would give about 1.11.
    EXPECT_NEAR(p._33, 3001.0 / (3001.0 - 10.0), 1e-5);
    e3dDeleteScene(scene);
    display->Close();
    Pump();
}

} // namespace

namespace {

// A second interface of another kind draws copies of the main interface's materials, at the
// same positions, made for its device.
struct PlainRI : RI {
    // Reports success without making anything, so the main interface can be prepared with no
    // device.
    std::int32_t EndDefineMaterials(e3dScene *) override { return 1; }
};

TEST(PipelineDx7, ASecondInterfaceOfAnotherKindCopiesTheMaterials) {
    PlainRI main;
    RI_DirectX7 second;
    e3dScene *scene = e3dNewScene("Copies", &main);
    for (const char *name : {"stone", "glass"}) {
        auto *m = new e3dMaterial;
        e3dName_Set(m->name, name);
        m->kind = e3dTAG_MATERIAL;
        // A value set by hand, so that a copied material can be told from a freshly made one.
        m->diffuse[1] = 0.5f;
        e3dObjectList_Append(&main.materials, m);
    }
    scene->SetRI(1, &second);
    ASSERT_EQ(scene->Prepare(), 1);
    ASSERT_EQ(second.materials.count, 2);
    ASSERT_NE(second.materials.index, nullptr);
    // Entry 1 is "glass" on the main interface too. Mesh groups use material numbers, so a copy at
    // another position would draw with the wrong material. The cast proves that the copy is the
    // device's own type.
    auto *glass = dynamic_cast<dx_Material *>(e3dObject_FromHeader(second.materials.index[1]));
    ASSERT_NE(glass, nullptr);
    EXPECT_STREQ(glass->name, "glass");
    EXPECT_EQ(glass->diffuse[1], 0.5f);
    EXPECT_EQ(glass->firstDrawHook, dx_DrawMaterialGroup);
    // Both interfaces are locals that outlive this call, so the scene can still reach them while
    // it is taken down.
    e3dDeleteScene(scene);
}

} // namespace
