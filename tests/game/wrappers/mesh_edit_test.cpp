/*
 * Tests meshes built at run time through an edit object that gives access to their vertices, faces
 * and face groups. Creating one also adds a body and an entity to the world, so the tests check
 * the edit, the engine's mesh and the entity list together. Edits outside the arrays are refused
 * with a log line, and a copy gets geometry and an entity of its own. Deleting the mesh takes the
 * entity away but leaves the edit object to its owner.
 */
#include "game/wrappers/mesh_edit.h"

#include "engine/abi/mesh_layout.h"
#include "entity_fixture.h"

#include <memory>

namespace {

using test::EntityWorldTest;

// A run-time quad: four corners, two faces, one group.
std::unique_ptr<ge_MeshEdit> MakeQuad(ge_World *world, const char *name, int faces = 2) {
    // The caller owns the returned edit, hence the unique pointer. It is null when the world
    // refuses the name or the counts.
    std::unique_ptr<ge_MeshEdit> edit(world->CreateMesh(name, 4, faces, 1));
    if (!edit)
        return edit;
    edit->SetVertex(0, -1, -1, 0);
    edit->SetVertex(1, 1, -1, 0);
    edit->SetVertex(2, 1, 1, 0);
    edit->SetVertex(3, -1, 1, 0);
    // The two triangles share the diagonal from corner 0 to corner 2. With more than two faces
    // asked for, the others are left unset.
    edit->SetFace(0, 0, 1, 2);
    edit->SetFace(1, 0, 2, 3);
    edit->SetFaceGroupRange(0, 0, 2);
    return edit;
}

TEST_F(EntityWorldTest, ARunTimeMeshGetsABodyAnEntityAndTheRenderSets) {
    auto edit = MakeQuad(world.get(), "quad");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->initialVertices, 4);
    EXPECT_EQ(edit->initialFaces, 2);
    EXPECT_STREQ(edit->name, "quad");
    ASSERT_NE(edit->Mesh(), nullptr);
    EXPECT_EQ(edit->Mesh()->kind, GE_KIND_MESH);
    EXPECT_EQ(world->entities.Find("quad"), edit->Mesh());
    EXPECT_TRUE(edit->Mesh()->flags & GE_HANDLE_RENDERED);
    // Both sensor flags are on from the start; an edit flag has to switch them off.
    EXPECT_TRUE(edit->mesh->flags & e3dMESH_SENSOR_A);
    EXPECT_TRUE(edit->mesh->flags & e3dMESH_SENSOR_B);
    EXPECT_FLOAT_EQ(edit->positions[2].y, 1);
    EXPECT_EQ(edit->faces[1].v[2], 3);

    int32_t v = 0, f = 0, g = 0;
    EXPECT_EQ(world->MeshInfo("QUAD", &v, &f, &g), 1);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(f, 2);
    EXPECT_EQ(g, 1);
    // Counts the caller does not want may be passed as null.
    EXPECT_EQ(world->MeshInfo("nothing", &v, nullptr, nullptr), 0);

    // The same mesh again: the same entity, no second body.
    std::unique_ptr<ge_MeshEdit> again(world->GetMeshEdit("quad"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Mesh(), edit->Mesh());
    // The fixture's five bodies and this one make six.
    EXPECT_EQ(world->entities.nodeCount, 6);
    // A name that exists already is refused.
    EXPECT_EQ(world->CreateMesh("quad", 4, 2, 1), nullptr);
    EXPECT_EQ(world->GetMeshEdit("nothing"), nullptr);
    EXPECT_EQ(edit->Prepare(), 1);
}

TEST_F(EntityWorldTest, FaceGroupsCountsAndFlags) {
    // Twenty faces leave room for a group that starts at face 10.
    auto edit = MakeQuad(world.get(), "strip", 20);
    ASSERT_NE(edit, nullptr);
    edit->SetFaceGroup(0, "stone", 10, 5);
    // The engine keeps the start as an offset, not a face number: 10 faces of three two-byte
    // indices make 10 * 3 * 2 = 60. FaceGroup turns it back into 10.
    EXPECT_EQ(edit->mesh->groups[0].firstFaceOffset, 60);
    int32_t first = 0, count = 0;
    ASSERT_NE(edit->FaceGroup(0, &first, &count), nullptr);
    EXPECT_EQ(first, 10);
    EXPECT_EQ(count, 5);
    EXPECT_STREQ(edit->mesh->groups[0].material, "stone");
    // A count of -1 means leave it as it is, so only the faces change, from 20 to 12.
    edit->SetCounts(-1, 12, -1);
    EXPECT_EQ(edit->mesh->vertexCount, 4);
    EXPECT_EQ(edit->mesh->faceCount, 12);
    EXPECT_EQ(edit->mesh->groupCount, 1);

    edit->SetFlags(GE_MESHEDIT_HIDDEN | GE_MESHEDIT_RECALC_NORMALS, 1);
    EXPECT_EQ(edit->TestFlags(GE_MESHEDIT_HIDDEN), 1);
    EXPECT_EQ(edit->TestFlags(GE_MESHEDIT_RECALC_NORMALS), 1);
    edit->SetFlags(GE_MESHEDIT_HIDDEN, 0);
    EXPECT_EQ(edit->TestFlags(GE_MESHEDIT_HIDDEN), 0);
    // This flag works in reverse: setting it clears the engine's sensor bit, and clearing it sets
    // the bit again.
    edit->SetFlags(GE_MESHEDIT_SENSOR_A_OFF, 1);
    EXPECT_FALSE(edit->mesh->flags & e3dMESH_SENSOR_A);
    edit->SetFlags(GE_MESHEDIT_SENSOR_A_OFF, 0);
    EXPECT_TRUE(edit->mesh->flags & e3dMESH_SENSOR_A);
    EXPECT_EQ(edit->TestFlags(0x8), 0);
    edit->ComputeNormals();
}

TEST_F(EntityWorldTest, EditsPastTheArraysAreRefusedWithALogLine) {
    auto edit = MakeQuad(world.get(), "small");
    ASSERT_NE(edit, nullptr);
    // Each row holds a piece of the expected log line and an edit that returns true if it went
    // through. The lambdas capture nothing, so they convert to plain function pointers.
    struct {
        const char *what;
        bool (*edit)(ge_MeshEdit &);
    } cases[] = {
        {"vertex", [](ge_MeshEdit &e) { return e.SetVertex(4, 0, 0, 0) == 1; }},
        {"vertex", [](ge_MeshEdit &e) { return e.SetVertex(-1, 0, 0, 0) == 1; }},
        {"face", [](ge_MeshEdit &e) { return e.SetFace(2, 0, 1, 2) == 1; }},
        {"names vertex", [](ge_MeshEdit &e) { return e.SetFace(0, 0, 1, 9) == 1; }},
        {"no face group",
         [](ge_MeshEdit &e) { return e.FaceGroup(1, nullptr, nullptr) != nullptr; }},
        {"past the",
         [](ge_MeshEdit &e) {
             // Faces 1 to 5 do not fit into an array of two. The outcome is read from the group
             // itself, which must keep its old count.
             e.SetFaceGroupRange(0, 1, 5);
             return e.mesh->groups[0].faceCount == 5;
         }},
        {"more than its arrays",
         [](ge_MeshEdit &e) {
             // The arrays were made for 4 vertices, and a count may not grow past them.
             e.SetCounts(100, -1, -1);
             return e.mesh->vertexCount == 100;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.edit(*edit));
        EXPECT_NE(std::string(osi_FormatBuffer()).find(c.what), std::string::npos)
            << osi_FormatBuffer();
    }
    // After all the refused edits the mesh still has its four vertices.
    EXPECT_EQ(edit->mesh->vertexCount, 4);
    EXPECT_EQ(world->CreateMesh("huge", -1, 2, 1), nullptr);
}

TEST_F(EntityWorldTest, ACopyOfAMeshHoldsItsGeometry) {
    auto source = MakeQuad(world.get(), "original");
    ASSERT_NE(source, nullptr);
    source->SetFaceGroup(0, "wood", 0, 2);
    *source->pivot = {5, 6, 7};
    std::unique_ptr<ge_MeshEdit> copy(world->MakeMesh("original", "copy"));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->name, "copy");
    EXPECT_FLOAT_EQ(copy->positions[3].x, -1);
    // Face 1 was set to corners 0, 2 and 3, so its middle index is 2.
    EXPECT_EQ(copy->faces[1].v[1], 2);
    EXPECT_FLOAT_EQ(copy->pivot->z, 7);
    int32_t first = -1, count = -1;
    ASSERT_NE(copy->FaceGroup(0, &first, &count), nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(copy->mesh->groups[0].material, "wood");
    // The copy is an entity in its own right, separate from the source's.
    EXPECT_NE(copy->Mesh(), source->Mesh());
    // A new name that exists already copies nothing.
    EXPECT_EQ(world->MakeMesh("original", "copy"), nullptr);
    EXPECT_EQ(world->MakeMesh("missing", "other"), nullptr);
}

TEST_F(EntityWorldTest, DeletingARunTimeMeshTakesItOutOfTheSceneAndTheEntities) {
    auto edit = MakeQuad(world.get(), "gone");
    ASSERT_NE(edit, nullptr);
    // Counted with the new mesh included, so removing it gives one less.
    int32_t before = world->entities.nodeCount;
    world->DeleteMeshEdit(edit.get());
    // The edit object outlives its mesh: the unique pointer still frees it, and a null Mesh()
    // marks it as empty.
    EXPECT_EQ(edit->Mesh(), nullptr);
    EXPECT_EQ(world->entities.nodeCount, before - 1);
    EXPECT_EQ(world->entities.Find("gone"), nullptr);
    EXPECT_EQ(world->FindMesh("gone"), nullptr);
    world->DeleteMeshEdit(edit.get()); // a second time does nothing

    ge_NodeHandle *lamp = world->entities.Find("Lamp01");
    ASSERT_NE(lamp, nullptr);
    world->DeleteEntity(lamp);
    EXPECT_EQ(world->entities.Find("Lamp01"), nullptr);
    // Two fewer than before: the run-time mesh and the lamp.
    EXPECT_EQ(world->entities.nodeCount, before - 2);
}

} // namespace
