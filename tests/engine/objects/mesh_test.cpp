/*
 * Checks how a mesh gets its bounds, normals, visibility, screen coordinates and sorted triangles
 * from small hand-made shapes. Fill allocates a mesh, copies in vertices and faces and then
 * prepares it in the order the later steps need. Visibility and projection run either through a
 * plain view structure with simple numbers or through a real camera. The remaining tests read mesh
 * blocks, create meshes in a scene directly and through the dispatcher, and combine material flags
 * into the normal records.
 */
#include "engine/objects/mesh.h"

#include "base/text/token_stream.h"
#include "engine/abi/camera_layout.h"
#include "engine/abi/material_layout.h"
#include "engine/abi/ops.h"
#include "engine/abi/scene_layout.h"
#include "engine/bodies/object_rows.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/dispatch/dispatch.h"
#include "engine/objects/transform.h"
#include "engine/render/mesh_factory.h"
#include "engine/render/ri.h"
#include "engine/scene/scene_life.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// A mesh with the given vertices and faces, its normals prepared and its bounds made.
void Fill(e3dMesh &m, std::initializer_list<e3dVector> v, std::initializer_list<e3dFace> f) {
    // A failed ASSERT in a helper returns from the helper only, so the calling test would go on
    // with an unfilled mesh.
    ASSERT_EQ(m.Allocate(static_cast<int>(v.size()), static_cast<int>(f.size()), 1), 1);
    int i = 0;
    for (const e3dVector &p : v)
        m.vertices[i++] = p;
    i = 0;
    for (const e3dFace &face : f)
        m.faces[i++] = face;
    m.mainMatrix.SetIdentity();
    // The bounds are computed once the vertices are in place, because this step also writes the
    // box corners behind them. The normals follow, since they are built from the faces.
    m.ComputeBounds();
    m.PrepareNormals(nullptr);
}

TEST(Mesh, BoundsOfThreeVertices) {
    e3dMesh m;
    Fill(m, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{{0, 1, 2}}});
    // The box runs from (0, 0, 0) to (2, 2, 0). The centre is its middle, and the radius is half
    // its diagonal: sqrt(4 + 4) / 2, whose square is 2.
    EXPECT_FLOAT_EQ(m.centre.x, 1);
    EXPECT_FLOAT_EQ(m.centre.y, 1);
    EXPECT_FLOAT_EQ(m.centre.z, 0);
    EXPECT_FLOAT_EQ(m.radius, std::sqrt(8.0f) / 2);
    EXPECT_FLOAT_EQ(m.radiusSquared, 2);
    // The first box corner is stored directly after the three real vertices, at index 3.
    EXPECT_EQ(m.vertices[3].x, 0);
    EXPECT_EQ(m.vertices[3].y, 2);
    EXPECT_EQ(m.vertices[3].z, 0);
    // Box triangle (4, 6, 5) after the one real face, indices after the 3 real vertices.
    EXPECT_EQ(m.faces[1 + 2].v[0], 7);
    EXPECT_EQ(m.faces[1 + 2].v[1], 9);
    EXPECT_EQ(m.faces[1 + 2].v[2], 8);
}

TEST(Mesh, BoxFlagChangesTheCountsOnce) {
    e3dMesh m;
    ASSERT_EQ(m.Allocate(4, 2, 1), 1);
    m.SetFlags(e3dMESH_WITH_BOX);
    m.SetFlags(e3dMESH_WITH_BOX);
    // The box adds 8 vertices and 12 triangles: 4 + 8 = 12 and 2 + 12 = 14. Setting the flag a
    // second time must not add them again, nor may clearing it twice subtract them twice.
    EXPECT_EQ(m.vertexCount, 12);
    EXPECT_EQ(m.faceCount, 14);
    EXPECT_TRUE(m.passFlags[0] & e3dMESH_WITH_BOX);
    m.ClearFlags(e3dMESH_WITH_BOX);
    m.ClearFlags(e3dMESH_WITH_BOX);
    EXPECT_EQ(m.vertexCount, 4);
    EXPECT_EQ(m.faceCount, 2);
}

TEST(Mesh, NormalsAreTheAverageOfTheFaceNormals) {
    e3dMesh m;
    Fill(m, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, {{{0, 1, 2}}, {{0, 2, 3}}});
    m.ComputeNormals();
    // Face 0 has normal (0, 0, -1), face 1 (-1, 0, 0); vertices 0 and 2 share both.
    struct {
        int vertex;
        // The average is not scaled back to length 1: vertex 0 gets half of (0, 0, -1) + (-1, 0,
        // 0), which is (-0.5, 0, -0.5).
        e3dVector n;
    } cases[] = {{0, {-0.5f, 0, -0.5f}}, {1, {0, 0, -1}}, {2, {-0.5f, 0, -0.5f}}, {3, {-1, 0, 0}}};
    for (auto c : cases) {
        SCOPED_TRACE(c.vertex);
        EXPECT_FLOAT_EQ(m.normals[c.vertex].x, c.n.x);
        EXPECT_FLOAT_EQ(m.normals[c.vertex].y, c.n.y);
        EXPECT_FLOAT_EQ(m.normals[c.vertex].z, c.n.z);
    }
    // Box corners no face uses get zero normals, not NaN.
    EXPECT_EQ(m.normals[4].x, 0);
    EXPECT_TRUE(m.flags & e3dMESH_NORMALS_PREPARED);
}

TEST(Mesh, SeparateNormalsAreLeftAlone) {
    e3dMesh m;
    // With the flag set before Allocate, the normals have an index table of their own, distinct
    // from the faces, and ComputeNormals must keep the values written by hand.
    m.flags |= e3dMESH_SEPARATE_NORMALS;
    ASSERT_EQ(m.Allocate(3, 1, 0), 1);
    ASSERT_EQ(m.AllocateNormals(3), 1);
    m.normals[0] = {0.25f, 0.5f, 0.75f};
    m.faces[0] = {{0, 1, 2}};
    m.vertices[1] = {1, 0, 0};
    m.vertices[2] = {0, 1, 0};
    m.ComputeNormals();
    EXPECT_EQ(m.normals[0].y, 0.5f);
    EXPECT_NE(m.normalIndices, m.faces);
}

TEST(Mesh, EmptyMeshesGiveNoNaN) {
    e3dMesh m;
    // No vertices and no faces means that an average or a box has nothing to divide by or start
    // from. The eight box vertices still exist, so their normals are checked too.
    ASSERT_EQ(m.Allocate(0, 0, 0), 1);
    m.ComputeBounds();
    m.PrepareNormals(nullptr);
    m.ComputeNormals();
    EXPECT_FALSE(std::isnan(m.radius));
    EXPECT_FALSE(std::isnan(m.centre.x));
    for (int i = 0; i < E3D_BOX_VERTICES; i++)
        EXPECT_FALSE(std::isnan(m.normals[i].x));
    m.Transform(nullptr, nullptr);
    EXPECT_EQ(m.transformed, 1);
}

// A view with no rotation and unit scales, so a point lands on the screen at x / z and y / z from
// the centre, which the expected numbers below put at (160, 100).
e3dMeshView StraightView() {
    e3dMeshView v{};
    v.rotation.SetIdentity();
    v.projectionX = v.projectionY = 1;
    v.depthScale = 1;
    v.farRange = 1000;
    return v;
}

TEST(Mesh, VisibilityCullsMeshesLeftOfTheViewport) {
    e3dMesh m;
    Fill(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}});
    e3dMeshView v = StraightView();
    float largest = 0;
    v.largestDepth = &largest;
    // At depth 10 the mesh lands near -5000 / 10 + 160 = -340, far to the left of the screen edge
    // at 0.
    m.position = {-5000, 0, 10};
    e3dMesh_UpdateTransformView(&m, nullptr, &v);
    EXPECT_TRUE(m.flags & e3dMESH_CULLED);
    EXPECT_EQ(e3dMesh_VisibilityTestView(&m, &v), 0.0f);
    // Straddling the left edge: drawn, with clipping, and the camera's depth raised.
    m.position = {-160.5f, 0, 1};
    e3dMesh_UpdateTransformView(&m, nullptr, &v);
    EXPECT_EQ(e3dMesh_VisibilityTestView(&m, &v), 1.0f);
    EXPECT_FALSE(m.flags & e3dMESH_CULLED);
    EXPECT_TRUE(m.flags & e3dMESH_NEEDS_CLIP);
    m.position = {0, 0, 10};
    e3dMesh_UpdateTransformView(&m, nullptr, &v);
    EXPECT_FALSE(m.flags & (e3dMESH_CULLED | e3dMESH_NEEDS_CLIP));
    // The largest depth is raised through the view's pointer: 1 from the straddling position, then
    // 10 from this one.
    EXPECT_EQ(largest, 10.0f);
    EXPECT_EQ(m.largestDepth[0], 10.0f);
}

TEST(Mesh, TransformThroughACamera) {
    e3dMesh m;
    Fill(m, {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {{{0, 1, 2}}});
    e3dCamera camera;
    camera.SetScreen(320, 200, 0, 0);
    camera.UpdateRotation();
    // Starts low so that the mesh at depth 50 has to raise it.
    camera.largestDepth = 1;
    m.position = {0, 0, 50};
    m.UpdateTransform(nullptr, &camera);
    EXPECT_FALSE(m.flags & (e3dMESH_CULLED | e3dMESH_NEEDS_CLIP));
    EXPECT_FLOAT_EQ(camera.largestDepth, 50);
    m.Transform(nullptr, &camera);
    // The centre of the mesh's box lies on the view axis: the viewport centre.
    EXPECT_NEAR(m.currentBuffer[3 + 0].x + m.currentBuffer[3 + 6].x, 320, 1e-3);
    m.position = {0, 0, -50};
    m.UpdateTransform(nullptr, &camera);
    EXPECT_TRUE(m.flags & e3dMESH_CULLED);
}

TEST(Mesh, WithoutBuffersTheMeshIsCulled) {
    e3dMesh m;
    // -1 tells a mesh without buffers apart from one that was tested and found out of view, which
    // gives 0.
    EXPECT_EQ(m.VisibilityTest(nullptr), -1.0f);
    EXPECT_TRUE(m.flags & e3dMESH_CULLED);
}

TEST(Mesh, TransformProjectsThroughTheChosenRoutine) {
    e3dSelectTransformRoutines();
    e3dMesh m;
    Fill(m, {{10, 20, 2}, {0, 0, 1}, {1, 0, 1}}, {{{0, 1, 2}}});
    e3dMeshView v = StraightView();
    // The update step has to come first: it puts the mesh's position into view terms, which the
    // projection then uses.
    e3dMesh_UpdateTransformView(&m, nullptr, &v);
    e3dMesh_TransformView(&m, nullptr, &v);
    EXPECT_EQ(m.currentBuffer, m.passBuffers[0]);
    // Vertex 0 is (10, 20, 2): 10 / 2 + 160 = 165, 20 / 2 + 100 = 110, and w holds 1 / 2.
    EXPECT_FLOAT_EQ(m.currentBuffer[0].x, 165);
    EXPECT_FLOAT_EQ(m.currentBuffer[0].y, 110);
    EXPECT_FLOAT_EQ(m.currentBuffer[0].w, 0.5f);
    EXPECT_EQ(m.transformed, 1);
}

TEST(Mesh, CollectsFrontFacingTrianglesWithDepthKeys) {
    e3dMesh m;
    ASSERT_EQ(m.Allocate(3, 2, 0), 1);
    m.faces[0] = {{0, 1, 2}};
    m.faces[1] = {{0, 2, 1}};
    e3dMeshSortItem sort[2] = {};
    m.sortItems = static_cast<e3dMeshSortItem *>(std::calloc(2, sizeof(e3dMeshSortItem)));
    m.currentBuffer = m.passBuffers[0];
    // The buffer is written by hand as clip code, x, y and w, so no transform takes part. The
    // constant 0.3333333 is slightly less than a third, which pushes the quotient just above 2048
    // and makes the key 2046 instead of 2047.
    m.currentBuffer[0] = {0, 0, 0, 2};
    m.currentBuffer[1] = {0, 1, 0, 2};
    m.currentBuffer[2] = {e3dCLIP_RIGHT, 0, 1, 2};
    e3dMeshSortItem *items[4] = {};
    std::int32_t count = 0;
    m.CollectTriangles(&count, items);
    // Face 1 is counter-clockwise on the screen (y down), the one the device's clockwise cull
    // keeps; face 0 is culled there and left out.
    ASSERT_EQ(count, 1);
    EXPECT_EQ(items[0], &m.sortItems[1]);
    // trunc(4095 - 4096 / (6 x 0.3333333)) = 2046.
    EXPECT_EQ(items[0]->depthKey, 2046);
    // A corner beyond the right edge does not drop the face; its code is recorded for the face
    // instead.
    EXPECT_EQ(m.faceClip[3], e3dCLIP_RIGHT);
    // A corner in front of the near distance drops the face.
    m.currentBuffer[1].clip = e3dCLIP_NEAR;
    // Starting from zero again makes sure the count below comes from the second call alone.
    count = 0;
    m.CollectTriangles(&count, items);
    EXPECT_EQ(count, 0);
    (void)sort;
}

TEST(Mesh, BlockSetsFlagsAndAsManyPositionValuesAsGiven) {
    e3dMesh m;
    m.position = {0, 0, 7};
    const char text[] = "{ pickable Position 1 2 hidden }";
    e3dTokenStream s;
    ASSERT_TRUE(s.OpenString(text, static_cast<int>(std::strlen(text))));
    e3dScene *scene = e3dNewScene("mesh_block_scene", nullptr);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(m.ReadScript(scene, &s), 1);
    EXPECT_TRUE(m.flags & e3dMESH_HIDDEN);
    EXPECT_TRUE(m.flags & e3dMESH_PICKABLE);
    EXPECT_TRUE(scene->flags & e3dSCENE_UPDATE_PICKABLE);
    // Position stops reading at "hidden", the first word that is no number, and that word still
    // takes effect. The missing third value leaves z at 7.
    EXPECT_EQ(m.position.x, 1);
    EXPECT_EQ(m.position.y, 2);
    EXPECT_EQ(m.position.z, 7);
    e3dDeleteScene(scene);
}

TEST(Mesh, OperationFiftySixMakesOneGroupOverAllFaces) {
    e3dScene *scene = e3dNewScene("new_mesh_scene", nullptr);
    ASSERT_NE(scene, nullptr);
    e3dMesh *m = e3dMesh_New(scene, "quad", 4, 2, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->groupCount, 1);
    EXPECT_EQ(m->groups[0].firstFaceOffset, 0);
    EXPECT_EQ(m->groups[0].faceCount, 2);
    EXPECT_TRUE(m->flags & e3dMESH_CORNER_UV);
    EXPECT_TRUE(m->state & e3dMESHSTATE_MADE_AT_RUN_TIME);
    EXPECT_NE(m->cornerUV, nullptr);
    // Element 4 is the middle of the diagonal, so a new mesh starts with a matrix that does not
    // flatten it.
    EXPECT_EQ(m->mainMatrix.m[4], 1.0f);
    EXPECT_EQ(e3dObjectList_Find(&scene->meshes, "quad"), m);
    // Names are compared without regard to case within the scene, so "QUAD" counts as taken and no
    // mesh is made.
    EXPECT_EQ(e3dMesh_New(scene, "QUAD", 4, 2, 1), nullptr);
    EXPECT_EQ(e3dMesh_Known(m), m);
    e3dDeleteScene(scene);
}

} // namespace

namespace {

TEST(MeshRows, SubKindsAndDataBlocks) {
    // Flags count in combination: flesh alone gives SUB2 but with sprite SUB3, and the sensor
    // state takes precedence over the bone flag.
    struct {
        std::uint32_t flags, state;
        std::uintptr_t sub;
    } cases[] = {
        {0, 0, e3dTAG_MESH},
        {e3dMESH_FLESH, 0, e3dTAG_MESH_SUB2},
        {e3dMESH_BONE, 0, e3dTAG_MESH_SUB1},
        {e3dMESH_FLESH | e3dMESH_SPRITE, 0, e3dTAG_MESH_SUB3},
        {e3dMESH_BONE, e3dMESHSTATE_SENSOR, e3dTAG_MESH_SENSOR},
    };
    for (auto c : cases) {
        e3dMesh m;
        m.flags = c.flags;
        m.state = c.state;
        EXPECT_EQ(e3dObject_SubKind(&m), c.sub);
    }
    e3dMesh m;
    std::uint32_t size = 0;
    EXPECT_EQ(e3dObject_DataBlock(&m, &size), &m.flags);
    EXPECT_GT(size, 0u);
    // The block is a raw run of the structure that starts at flags and must end before bodyNode,
    // so moving fields across these bounds changes what it covers.
    EXPECT_LE(reinterpret_cast<char *>(&m.flags) + size, reinterpret_cast<char *>(&m.bodyNode));
}

} // namespace

namespace {

// Takes pairs of argument number and value. Numbers start at 1, hence the extra element, and
// arguments not given are 0.
e3dWord DoMesh(std::int32_t op, std::initializer_list<std::pair<int, e3dWord>> words) {
    e3dWord a[E3D_DO_ARGS + 1] = {};
    for (auto [n, w] : words)
        a[n] = w;
    return e3dDispatch_Do(op, a);
}

TEST(MeshOperations, NewNormalsAndTransformThroughTheDispatcher) {
    e3dScene *scene = e3dNewScene("mesh_ops_scene", nullptr);
    ASSERT_NE(scene, nullptr);
    e3dWord s = e3dWord_FromPtr(scene);
    auto *m = e3dWord_Ptr<e3dMesh>(
        DoMesh(e3dDO_NEW_MESH, {{1, s}, {3, e3dWord_FromPtr("tri")}, {8, 3}, {9, 1}, {10, 1}}));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->vertexCount, 3);
    m->vertices[1] = {0, 1, 0};
    m->vertices[2] = {1, 0, 0};
    m->faces[0] = {{0, 1, 2}};
    m->ComputeBounds();
    m->PrepareNormals(scene);
    EXPECT_EQ(DoMesh(e3dDO_MESH_NORMALS, {{1, e3dWord_FromPtr(m)}}), 1u);
    // The corners (0, 0, 0), (0, 1, 0), (1, 0, 0) run the opposite way round from the first face
    // of the averaging test, so the normal points to +z here.
    EXPECT_FLOAT_EQ(m->normals[0].z, 1);
    m->position = {0, 0, 5};
    EXPECT_EQ(DoMesh(e3dDO_MESH_TRANSFORM, {{1, e3dWord_FromPtr(m)}, {4, s}}), 1u);
    // No camera is passed, so the view translation is simply the mesh's position.
    EXPECT_EQ(m->viewTranslation.z, 5);
    // The name "tri" is already taken in this scene, so the operation returns 0.
    EXPECT_EQ(DoMesh(e3dDO_NEW_MESH, {{1, s}, {3, e3dWord_FromPtr("tri")}, {8, 3}, {9, 1}}), 0u);
    // Junk addresses are no meshes.
    int junk = 0;
    EXPECT_EQ(DoMesh(e3dDO_MESH_NORMALS, {{1, e3dWord_FromPtr(&junk)}}), 1u);
    e3dDeleteScene(scene);
}

} // namespace

namespace {

TEST(MeshMaterials, NormalsTakeTheRenderModeOfTheirGroupsMaterials) {
    RI ri;
    e3dScene *scene = e3dNewScene("mesh_material_scene", &ri);
    ASSERT_NE(scene, nullptr);
    auto *lit = new e3dMaterial;
    e3dName_Set(lit->name, "stone");
    // The low bit is a render mode bit and 0x10000 an option bit; the option must not show up in
    // the normals.
    lit->flags = 0x1 | 0x10000;
    auto *env = new e3dMaterial;
    e3dName_Set(env->name, "chrome");
    env->flags = 0x4;
    // Number 1 is the position of "chrome" in the material list, so the order of the two appends
    // below matters.
    lit->AddSubMaterial("chrome", 1);
    e3dObjectList_Append(&ri.materials, lit);
    e3dObjectList_Append(&ri.materials, env);
    e3dMesh *m = e3dMesh_New(scene, "wall", 4, 2, 1);
    ASSERT_NE(m, nullptr);
    // A new mesh's group takes the first material in the list.
    EXPECT_STREQ(m->groups[0].material, "stone");
    m->faces[0] = {{0, 1, 2}};
    m->faces[1] = {{0, 2, 3}};
    m->PrepareNormals(scene);
    // The mode bits of the material and its sub-material are joined: 0x1 | 0x4 = 0x5, with 0x10000
    // left out.
    EXPECT_EQ(m->normalRecords[0].renderFlags, 0x5);
    EXPECT_EQ(m->normalRecords[1].renderFlags, 0x5);
    // Vertex 0 belongs to both faces, so each contributes 1 / 2 to its normal.
    EXPECT_FLOAT_EQ(m->normalRecords[0].faceShare, 0.5f);
    EXPECT_EQ(m->materialFlags, 0x5u);
    // The scene was created on ri, so it is deleted before the resources of ri are freed.
    e3dDeleteScene(scene);
    ri.FreeResources();
}

} // namespace
