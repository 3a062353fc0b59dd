// A skinned body written by the tools' writer: the bone and flesh records the binary scene
// reader makes from the file, and how mesh preparation links them, with only those two
// installed (skinned_rig_test.cpp drives a whole rig through the started engine).
#include "../engine_state_guard.h"
#include "engine/abi/body_layout.h"
#include "engine/abi/mesh_kinds_layout.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/objects/mesh_kinds.h"
#include "engine/readers/binary_scene.h"
#include "engine/render/ri.h"
#include "engine/scene/mesh_prepare.h"
#include "engine/scene/scene_life.h"
#include "skin_meshes.h"
#include "tools/scene_writer/scene_writer.h"

#include <gtest/gtest.h>

namespace {

TEST(SkinRecords, BoneAndFleshRecordsLinkAtPreparation) {
    test::EngineStateGuard hooks;
    // Installing the binary reader changes these global hooks, so a copy is kept and put back
    // after the scene is deleted.
    e3dBinarySceneHooksT saved = e3dBinarySceneHooks;
    e3dMeshPrepare_Install();
    e3dBinaryScene_Install();
    RI ri;
    e3dScene *scene = e3dNewScene("BinarySkin", &ri);

    p3d::Scene s;
    p3d::Material skinMaterial;
    skinMaterial.name = "skin_mat";
    s.materials = {skinMaterial};
    // One triangle of flesh and one bone that gives all three of its vertices. Each weight pairs a
    // vertex index with a weight of 1, so the bone alone decides where they go.
    s.meshes = {test::FleshMesh("skin", 3, {{0, 1, 2}}, "skin_mat"),
                test::BoneMesh("bone1", "skin", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                               {{0, 1}, {1, 1}, {2, 1}})};
    p3d::Body hero;
    hero.name = "hero";
    hero.nodes = {{"bone1", "NULL"}, {"skin", "NULL"}};
    s.bodies = {hero};
    std::vector<std::uint8_t> bytes = p3d::Encode(s);
    // The loader returns the position after the last byte it read, so equality with the end means
    // the whole file was used.
    ASSERT_EQ(scene->LoadBinary(bytes.data(), bytes.size(), "skin.p3d"),
              bytes.data() + bytes.size());

    auto *skinMesh = dynamic_cast<e3dMesh *>(scene->FindMesh("skin"));
    auto *boneMesh = dynamic_cast<e3dMesh *>(scene->FindMesh("bone1"));
    ASSERT_NE(skinMesh, nullptr);
    ASSERT_NE(boneMesh, nullptr);
    e3dBone *boneRecord = e3dMesh_Bone(boneMesh);
    ASSERT_NE(boneRecord, nullptr);
    // Until preparation, the record's name holds the flesh mesh to link to, not the bone, so this
    // check must come before the next call.
    EXPECT_STREQ(boneRecord->name, "skin");
    ASSERT_EQ(boneRecord->weightCount, 3);
    EXPECT_EQ(boneRecord->weights[2].index, 2u);
    e3dFlesh *fleshRecord = e3dMesh_Flesh(skinMesh);
    ASSERT_NE(fleshRecord, nullptr);

    // Preparation turns that name into the mesh pointer, then gives the record the bone's own
    // name. It also adds the bone to the flesh record and links that to the body whose nodes list
    // the mesh.
    EXPECT_EQ(e3dScene_PrepareMeshes(scene), 1);
    EXPECT_EQ(boneRecord->fleshMesh, skinMesh);
    EXPECT_STREQ(boneRecord->name, "bone1");
    EXPECT_EQ(fleshRecord->bones.count, 1);
    EXPECT_EQ(fleshRecord->body,
              static_cast<e3dBody *>(dynamic_cast<e3dBody *>(scene->FindBody("hero"))));

    e3dDeleteScene(scene);
    e3dBinarySceneHooks = saved;
}

} // namespace
