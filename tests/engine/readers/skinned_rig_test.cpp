// A skinned rig from a binary scene file in the started engine, end to end: the loader's bone
// and flesh records, preparation, skinning by an animation and a clone that moves alone
// (skin_records_test.cpp checks the records and their links alone).
#include "../engine_state_guard.h"
#include "engine/abi/body_layout.h"
#include "engine/abi/scene_layout.h"
#include "engine/bodies/body_clone.h"
#include "engine/core/scene_list.h"
#include "engine/dispatch/dispatch.h"
#include "engine/objects/mesh.h"
#include "engine/objects/mesh_kinds.h"
#include "engine/render/ri.h"
#include "engine/scene/mesh_prepare.h"
#include "engine/scene/scene_life.h"
#include "skin_meshes.h"
#include "tools/scene_writer/scene_writer.h"

#include <gtest/gtest.h>

namespace {

// A quad "arm" skinned by "low" (vertices 0 and 1) and "high" (2 and 3, and half of 1); the
// animation "lift" raises "high" by 10 over frames 0..4.
p3d::Scene Rig() {
    p3d::Scene s;
    p3d::Material skin;
    skin.name = "skin";
    s.materials = {skin};
    s.meshes = {test::FleshMesh("arm", 4, {{0, 1, 2}, {0, 2, 3}}, "skin"),
                test::BoneMesh("low", "arm", {{0, 0, 0}, {1, 0, 0}}, {{0, 1.0f}, {1, 0.5f}}),
                test::BoneMesh("high", "arm", {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                               {{1, 0.5f}, {2, 1.0f}, {3, 1.0f}})};
    p3d::Body rig;
    rig.name = "rig";
    rig.nodes = {{"root", "NULL", true}, {"low", "root"}, {"high", "root"}};
    s.bodies = {rig};
    p3d::Animation lift;
    lift.body = "rig";
    lift.name = "lift";
    lift.endFrame = 4;
    p3d::NodeKeys root, lowKeys, highKeys;
    root.node = "root";
    root.position.keys = {{0, 0, 0, 0, {0, 0, 0}}};
    lowKeys.node = "low";
    lowKeys.position.keys = {{0, 0, 0, 0, {0, 0, 0}}};
    highKeys.node = "high";
    highKeys.position.keys = {{0, 0, 0, 0, {0, 0, 0}}, {4, 0, 0, 0, {0, 10, 0}}};
    lift.nodes = {root, lowKeys, highKeys};
    s.animations = {lift};
    return s;
}

TEST(SkinnedRig, ALoadedRigSkinsAndItsCloneMovesAlone) {
    test::EngineStateGuard hooks;
    e3dEngine_Start();
    RI ri;
    e3dScene *scene = e3dNewScene("skin-binary", &ri);
    std::vector<std::uint8_t> bytes = p3d::Encode(Rig());
    ASSERT_EQ(scene->LoadBinary(bytes.data(), bytes.size(), "rig.p3d"),
              bytes.data() + bytes.size());
    auto *arm = e3dMesh_Known(scene->FindMesh("arm"));
    auto *high = e3dMesh_Known(scene->FindMesh("high"));
    auto *rig = dynamic_cast<e3dBody *>(scene->FindBody("rig"));
    ASSERT_TRUE(arm && high && rig);
    ASSERT_NE(e3dMesh_Flesh(arm), nullptr);
    ASSERT_NE(e3dMesh_Bone(high), nullptr);
    EXPECT_EQ(e3dMesh_Bone(high)->weightCount, 3);
    ASSERT_EQ(e3dScene_PrepareMeshes(scene), 1);
    EXPECT_EQ(e3dMesh_Flesh(arm)->bones.count, 2);
    EXPECT_EQ(e3dMesh_Flesh(arm)->body, rig);
    ASSERT_EQ(rig->BuildTables(), 1);

    e3dBody *copy = e3dBody_Clone(scene, rig, "cp_rig", "cp_");
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->BuildTables(), 1);
    for (int i = 0; i < 8; ++i)
        rig->Animate(1, true);
    e3dMesh_UpdateTransformView(arm, scene, nullptr);
    auto *armCopy = e3dMesh_Known(scene->FindMesh("cp_arm"));
    ASSERT_NE(armCopy, nullptr);
    e3dMesh_UpdateTransformView(armCopy, scene, nullptr);
    EXPECT_FLOAT_EQ(arm->vertices[3].y, 11);
    EXPECT_FLOAT_EQ(arm->vertices[1].y, 5);
    EXPECT_FLOAT_EQ(arm->vertices[0].y, 0);
    EXPECT_FLOAT_EQ(armCopy->vertices[3].y, 1);
    EXPECT_FLOAT_EQ(armCopy->vertices[1].y, 0);
    e3dDeleteScene(scene);
    ri.FreeResources();
}

} // namespace
