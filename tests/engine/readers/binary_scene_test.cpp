// Binary scene files: what the tools' writer writes, the loader reads back to the same
// objects; broken files load nothing of the broken chunk.
#include "engine/readers/binary_scene.h"

#include "base/files/mapped_file.h"
#include "engine/abi/body_layout.h"
#include "engine/abi/camera_layout.h"
#include "engine/abi/light_layout.h"
#include "engine/abi/material_layout.h"
#include "engine/abi/ops.h"
#include "engine/abi/sensor_layout.h"
#include "engine/bodies/controller.h"
#include "engine/bodies/key_track.h"
#include "engine/bodies/sensor.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/dispatch/dispatch.h"
#include "engine/render/ri.h"
#include "engine/scene/scene_life.h"
#include "skin_meshes.h"
#include "test_util.h"
#include "tools/scene_writer/scene_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Materials made here answer a texture request with a bare named e3dTexture, so "stone.tga" needs
// no image on disk and the tests can still see which name was asked for. The second argument is
// ignored.
struct TexturingRI : RI {
    struct Material : e3dMaterial {
        e3dTexture *NewTexture(const char *n, const char *) override {
            auto *t = new e3dTexture;
            e3dName_Set(t->name, n);
            return t;
        }
    };
    e3dObject *NewMaterial() override { return new Material; }
};

// What the mesh records' hooks were given.
struct Captured {
    std::string fleshName;
    std::vector<e3dBoneWeight> weights;
    bool flesh = false;
};
// Keyed by mesh name and shared by the tests, because the hooks are plain functions with no place
// for a context pointer. SetUp empties it, or one test would see the meshes of the one before.
std::map<std::string, Captured> captured;

bool CaptureBone(e3dMesh *mesh, const char *flesh, const e3dBoneWeight *w, std::int32_t n) {
    Captured &c = captured[mesh->name];
    c.fleshName = flesh;
    c.weights.assign(w, w + n);
    return true;
}
bool CaptureFlesh(e3dMesh *mesh) {
    captured[mesh->name].flesh = true;
    return true;
}

// One face in the z = 0 plane, with vertices 0, 1, 2 and a single group for face 0. Tests that
// damage a chunk by offset rely on these counts and on the mesh having no optional parts.
p3d::Mesh Triangle(const std::string &name) {
    p3d::Mesh m;
    m.name = name;
    m.vertices = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    m.faces = {{0, 1, 2}};
    m.groups = {{"stone", 0, 1}};
    return m;
}

// A scene with one of every chunk kind and every optional part.
p3d::Scene Sample() {
    // Values differ from field to field where a mix-up is possible, such as source (1, 2, 3)
    // against target (4, 5, 6), so a reader that swaps two of them fails the round trip. The
    // counts are repeated as numbers in other tests, so adding an object here means changing those
    // too.
    p3d::Scene s;
    p3d::Material stone;
    stone.name = "stone";
    stone.shading = 3;
    stone.diffuse[0] = 0.5f;
    stone.specular[2] = 0.25f;
    stone.shininess = 12;
    stone.strength = 0.75f;
    stone.texture = "stone.tga";
    stone.scaleU = 2;
    stone.scaleV = 4;
    p3d::Material plain;
    plain.name = "plain";
    s.materials = {stone, plain};

    p3d::Camera cam;
    cam.name = "cam";
    cam.source = {1, 2, 3};
    cam.target = {4, 5, 6};
    cam.roll = 7;
    cam.fov = 50;
    cam.hasRanges = true;
    cam.nearRange = 2;
    cam.farRange = 900;
    // Leaves out the ranges, so the camera record without them is read as well.
    p3d::Camera shortCam;
    shortCam.name = "cam2";
    s.cameras = {cam, shortCam};

    p3d::Mesh box;
    box.name = "box";
    box.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    box.faces = {{0, 1, 2}, {0, 2, 3}};
    box.groups = {{"stone", 0, 1}, {"plain", 1, 1}};
    box.cornerUV = {{0, 0, 1, 0, 1, 1}, {0, 0, 1, 1, 0, 1}};
    box.matrix[1] = 0.5f; // row 0, column 1: stored column by column
    box.position = {10, 0, 0};
    box.pivot = {10, 0, 0};
    box.scale = {1, 2, 3};
    box.extra = {7, 8, 9};
    box.flags = 0x4000; // static

    p3d::Mesh normals = Triangle("lit");
    // Two normals serve three vertices, so corners need their own normal indices: the first corner
    // uses vertex 0 but normal 1.
    normals.normals = {{0, 0, 1}, {0, 0, -1}};
    normals.runLengths = {1, 2, 3};
    normals.normalIndices = {{1, 0, 1}};

    p3d::Mesh skin = Triangle("skin");
    skin.flags = p3d::kMeshFlesh;
    // A flesh mesh is written with a vertex count and no coordinates. The position below is
    // expected to be dropped on loading.
    skin.vertices.clear();
    skin.fleshVertexCount = 3;
    skin.position = {5, 5, 5};

    // The index 0x10002 does not fit in 16 bits, so it would come back changed if the weight
    // record were narrowed.
    p3d::Mesh bone =
        test::BoneMesh("bone1", "skin", {{0, 0, 0}, {1, 0, 0}}, {{0, 1.0f}, {0x10002, 0.5f}});

    p3d::Mesh sensor = Triangle("feeler");
    sensor.hasSensor = true;
    sensor.sensor = {42, 3.0f, {1, 2, 3}, {4, 5, 6}};
    s.meshes = {box, normals, skin, bone, sensor};

    p3d::Light sun;
    sun.name = "sun";
    sun.flags = p3d::kLightSpot;
    sun.colour[1] = 0.5f;
    sun.source = {0, 10, 0};
    sun.target = {0, 0, 0};
    sun.multiplier = 2;
    sun.nearRange = 1;
    sun.farRange = 50;
    sun.hotSpot = 20;
    sun.fallOff = 30;
    sun.excluded = {"box", "nothing"};
    s.lights = {sun};

    p3d::Body hero;
    hero.name = "hero";
    // "NULL" as the parent puts a node at the top. Only "root" is marked as a pivot and carries
    // its own vectors; the others name things that are looked up in the scene, and "cam.target"
    // means the target end of "cam".
    hero.nodes = {{"root", "NULL", true, {1, 0, 0}, {0, 1, 0}},
                  {"box", "root"},
                  {"cam", "NULL"},
                  {"cam.target", "NULL"},
                  {"sun", "NULL"}};
    p3d::Body old;
    old.name = "crate";
    old.oldForm = true;
    old.nodes = {{"lit", "NULL"}};
    s.bodies = {hero, old};

    p3d::Animation walk;
    walk.body = "hero";
    walk.name = "walk";
    walk.startFrame = 0;
    walk.endFrame = 10;
    p3d::NodeKeys root;
    root.node = "root";
    root.position.keys = {{0, 0, 0, 0, {0, 0, 0}}, {10, 0, 0, 0, {5, 0, 0}}};
    root.scale.full = true;
    // Three unequal spline values show whether tension (first) and bias (last) return to their own
    // fields.
    root.scale.keys = {{0, 0.5f, 0.25f, 0.125f, {1, 1, 1}}};
    root.rotation.keys = {{0, 0, 0, 0, {0, 1, 0}, 0}, {10, 0, 0, 0, {0, 1, 0}, 1.5f}};
    root.toggles = {3, 6};
    p3d::NodeKeys boxKeys;
    boxKeys.node = "box";
    boxKeys.hasMorph = true;
    boxKeys.morph = {{2, {1, 2}, "lit"}};
    p3d::NodeKeys camKeys;
    camKeys.node = "cam";
    camKeys.kind = p3d::NodeKind::Camera;
    camKeys.position.keys = {{0, 0, 0, 0, {1, 2, 3}}};
    camKeys.fov.keys = {{0, 0, 0, 0, 45}, {10, 0, 0, 0, 60}};
    camKeys.roll.keys = {{0, 0, 0, 0, 5}};
    p3d::NodeKeys targetKeys;
    targetKeys.node = "cam.target";
    targetKeys.kind = p3d::NodeKind::Target;
    targetKeys.position.keys = {{0, 0, 0, 0, {4, 5, 6}}};
    p3d::NodeKeys sunKeys;
    sunKeys.node = "sun";
    sunKeys.kind = p3d::NodeKind::Light;
    sunKeys.spot = true;
    sunKeys.spotLong = true;
    sunKeys.colour.keys = {{0, 0, 0, 0, {1, 0, 0}}};
    sunKeys.spotRoll.keys = {{0, 0, 0, 0, 1}};
    sunKeys.hotSpot.keys = {{0, 0, 0, 0, 2}};
    sunKeys.fallOff.keys = {{0, 0, 0, 0, 3}};
    walk.nodes = {root, boxKeys, camKeys, targetKeys, sunKeys};
    p3d::Animation shortForm;
    shortForm.body = "crate";
    shortForm.name = "idle";
    shortForm.longForm = false;
    shortForm.endFrame = 4;
    p3d::NodeKeys lit;
    lit.node = "lit";
    lit.position.keys = {{0, 0, 0, 0, {1, 1, 1}}};
    shortForm.nodes = {lit};
    s.animations = {walk, shortForm};
    return s;
}

// Each test gets a new empty scene and its own render interface. Materials are looked up in ri and
// not in the scene; ri is a member, so it still exists when TearDown deletes the scene.
struct BinaryScene : ::testing::Test {
    TexturingRI ri;
    e3dScene *scene = nullptr;
    e3dBinarySceneHooksT saved{};
    void SetUp() override {
        scene = e3dNewScene("BinaryScene", &ri);
        captured.clear();
        // The hook table is global: it is saved before the capturing functions go in, and put back
        // in TearDown, so other suites see their own hooks.
        saved = e3dBinarySceneHooks;
        e3dBinarySceneHooks = {CaptureBone, CaptureFlesh};
    }
    void TearDown() override {
        e3dDeleteScene(scene);
        e3dBinarySceneHooks = saved;
    }
    // LoadBinary returns the address after the last byte it read, or null on failure. Comparing
    // with the end of the buffer therefore also fails a load that stops early and leaves bytes
    // over.
    bool Load(const std::vector<std::uint8_t> &bytes) {
        const std::uint8_t *after = scene->LoadBinary(bytes.data(), bytes.size(), "test.p3d");
        return after == bytes.data() + bytes.size();
    }
    e3dMesh *Mesh(const char *name) { return dynamic_cast<e3dMesh *>(scene->FindMesh(name)); }
    e3dBody *Body(const char *name) { return dynamic_cast<e3dBody *>(scene->FindBody(name)); }
    e3dMaterial *Material(const char *name) {
        return dynamic_cast<e3dMaterial *>(
            e3dObject_FromHeader(e3dObjectList_Find(&ri.materials, name)));
    }
};

void ExpectVector(const e3dVector &v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

// Takes the first key set only, which is enough while a body has one animation; a second one would
// need a search by animation. Gives null when the body or node is missing.
e3dKeySet *Keys(e3dBody *body, const char *node) {
    e3dController *n = body ? body->FindNode(node) : nullptr;
    return n ? static_cast<e3dKeySet *>(n->keySets.head) : nullptr;
}

TEST_F(BinaryScene, RoundTripGivesTheSameObjects) {
    p3d::Scene written = Sample();
    ASSERT_EQ(p3d::Check(written), "");
    ASSERT_TRUE(Load(p3d::Encode(written)));
    EXPECT_FALSE(scene->flags & e3dSCENE_PREPARED);

    ASSERT_EQ(ri.materials.count, 2);
    e3dMaterial *stone = Material("stone");
    ASSERT_NE(stone, nullptr);
    EXPECT_EQ(stone->shading, 3);
    // The texture bit is not set in the sample; it follows from the texture name.
    EXPECT_EQ(stone->mapFlags, p3d::kMapTexture);
    EXPECT_FLOAT_EQ(stone->diffuse[0], 0.5f);
    EXPECT_FLOAT_EQ(stone->specular[2], 0.25f);
    EXPECT_FLOAT_EQ(stone->shininess, 12);
    EXPECT_FLOAT_EQ(stone->strength, 0.75f);
    ASSERT_NE(stone->texture, nullptr);
    EXPECT_STREQ(stone->texture->name, "stone.tga");
    EXPECT_FLOAT_EQ(stone->texture->scaleU, 2);
    EXPECT_FLOAT_EQ(stone->texture->scaleV, 4);
    ASSERT_NE(Material("plain"), nullptr);
    EXPECT_EQ(Material("plain")->texture, nullptr);

    ASSERT_EQ(scene->cameras.count, 2);
    auto *cam = static_cast<e3dCamera *>(scene->FindCamera("cam"));
    ExpectVector(cam->Source, 1, 2, 3);
    ExpectVector(cam->Target, 4, 5, 6);
    EXPECT_FLOAT_EQ(cam->Roll, 7);
    EXPECT_FLOAT_EQ(cam->FOV, 50);
    EXPECT_FLOAT_EQ(cam->Ranges[0], 2);
    EXPECT_FLOAT_EQ(cam->Ranges[1], 900);

    auto *sun = static_cast<e3dLight *>(scene->FindLight("sun"));
    ASSERT_NE(sun, nullptr);
    EXPECT_TRUE(sun->flags & e3dLIGHT_SPOT);
    EXPECT_FLOAT_EQ(sun->colour[1], 0.5f);
    ExpectVector(sun->view.Source, 0, 10, 0);
    EXPECT_FLOAT_EQ(sun->multiplier, 2);
    EXPECT_FLOAT_EQ(sun->farRange, 50);
    EXPECT_FLOAT_EQ(sun->hotSpot, 20);
    EXPECT_FLOAT_EQ(sun->fallOff, 30);
    ASSERT_EQ(sun->excludedMeshes.count, 1); // "nothing" is no mesh
    EXPECT_EQ(sun->excludedMeshes.head->value,
              reinterpret_cast<std::uintptr_t>(scene->FindMesh("box")));

    ASSERT_EQ(scene->meshes.count, 5);
    e3dMesh *box = Mesh("box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->vertexCount, 4);
    EXPECT_EQ(box->faceCount, 2);
    EXPECT_EQ(box->groupCount, 2);
    EXPECT_TRUE(box->flags & e3dMESH_STATIC);
    EXPECT_TRUE(box->flags & e3dMESH_CORNER_UV);
    ExpectVector(box->vertices[2], 1, 1, 0); // position and pivot cancel
    EXPECT_EQ(box->faces[1].v[2], 3);
    EXPECT_STREQ(box->groups[1].material, "plain");
    // Groups find their materials, read before the meshes, by name.
    EXPECT_EQ(box->groups[0].materialNumber, 0);
    EXPECT_EQ(box->groups[1].materialNumber, 1);
    // The offset is in bytes: the group starts at face 1, and a face is three 16-bit indices, so 1
    // x 6 = 6.
    EXPECT_EQ(box->groups[1].firstFaceOffset, 6);
    EXPECT_EQ(box->groups[1].faceCount, 1);
    EXPECT_FLOAT_EQ(box->cornerUV[1].uv[3], 1);
    // Element 1 of the written matrix must land in row 0, column 1; a transposed read would put
    // 0.5 at (1, 0).
    EXPECT_FLOAT_EQ(box->mainMatrix(0, 1), 0.5f);
    EXPECT_FLOAT_EQ(box->mainMatrix(1, 0), 0);
    ExpectVector(box->scale, 1, 2, 3);
    ExpectVector(box->extra, 7, 8, 9);
    // The file gives this mesh no normals, so there is one for each of the four vertices.
    EXPECT_EQ(box->normalCount, 4);
    // Half the diagonal of the unit square, about 0.707; the mesh scale (1, 2, 3) does not enter
    // into it.
    EXPECT_FLOAT_EQ(box->radius, std::sqrt(2.0f) / 2);

    e3dMesh *lit = Mesh("lit");
    EXPECT_TRUE(lit->flags & e3dMESH_SEPARATE_NORMALS);
    EXPECT_EQ(lit->normalCount, 2);
    ExpectVector(lit->normals[1], 0, 0, -1);
    EXPECT_EQ(lit->runLengths[2], 3);
    EXPECT_EQ(lit->normalIndices[0].v[0], 1);
    EXPECT_EQ(lit->faces[0].v[0], 0);

    e3dMesh *skin = Mesh("skin");
    EXPECT_TRUE(skin->flags & e3dMESH_FLESH);
    EXPECT_TRUE(skin->flags & e3dMESH_RECALC_NORMALS);
    ExpectVector(skin->position, 0, 0, 0);
    EXPECT_EQ(skin->vertexCount, 3);
    EXPECT_TRUE(captured["skin"].flesh);

    e3dMesh *bone = Mesh("bone1");
    EXPECT_TRUE(bone->flags & e3dMESH_HIDDEN);
    EXPECT_EQ(bone->vertexCount, 2);
    EXPECT_EQ(bone->faceCount, 0);
    EXPECT_EQ(captured["bone1"].fleshName, "skin");
    ASSERT_EQ(captured["bone1"].weights.size(), 2u);
    EXPECT_EQ(captured["bone1"].weights[1].index, 0x10002u);
    EXPECT_FLOAT_EQ(captured["bone1"].weights[1].weight, 0.5f);

    e3dMesh *feeler = Mesh("feeler");
    // The file's sensor bit does not stay in flags: the mesh is marked in state, and gets both
    // e3dMESH_SENSOR bits instead.
    EXPECT_TRUE(feeler->state & e3dMESHSTATE_SENSOR);
    EXPECT_FALSE(feeler->flags & E3D_MESH_CHUNK_SENSOR);
    EXPECT_EQ(feeler->flags & (e3dMESH_SENSOR_A | e3dMESH_SENSOR_B),
              e3dMESH_SENSOR_A | e3dMESH_SENSOR_B);
    e3dSensor *sensor = e3dSensor_Of(feeler);
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->value, 42u);
    EXPECT_FLOAT_EQ(sensor->radiusSquared, 9);
    EXPECT_EQ(sensor->mesh, feeler);
    EXPECT_FLOAT_EQ(sensor->refreshTime, -1.0f);

    ASSERT_EQ(scene->bodies.count, 2);
    e3dBody *hero = Body("hero");
    ASSERT_NE(hero, nullptr);
    ASSERT_EQ(hero->nodes.count, 5);
    e3dController *root = hero->FindNode("root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->nodeKind, e3dTAG_PIVOT);
    EXPECT_EQ(hero->FindNode("box")->father, root);
    EXPECT_EQ(hero->FindNode("box")->object, scene->FindMesh("box"));
    // The sample gives no kind for this node or for "sun"; the loader works it out from the names.
    EXPECT_EQ(hero->FindNode("cam.target")->nodeKind, e3dTAG_TARGET);
    EXPECT_EQ(hero->FindNode("sun")->nodeKind, e3dTAG_LIGHT);
    ASSERT_NE(Body("crate"), nullptr);
    EXPECT_EQ(Body("crate")->nodes.count, 1);

    ASSERT_EQ(hero->animations.count, 1);
    e3dAnimation *walk = hero->FindAnimation("walk");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->startFrame, 0);
    EXPECT_EQ(walk->endFrame, 10);
    e3dKeySet *rootKeys = Keys(hero, "root");
    ASSERT_NE(rootKeys, nullptr);
    ASSERT_EQ(rootKeys->position.keyCount, 2);
    ExpectVector(rootKeys->position.keys[1].value, 5, 0, 0);
    ASSERT_EQ(rootKeys->scale.keyCount, 1);
    EXPECT_FLOAT_EQ(rootKeys->scale.keys[0].tension, 0.5f);
    EXPECT_FLOAT_EQ(rootKeys->scale.keys[0].bias, 0.125f);
    EXPECT_EQ(rootKeys->rotation.keyCount, 2);
    ASSERT_EQ(rootKeys->toggleCount, 2);
    EXPECT_EQ(rootKeys->toggles[1], 6);
    e3dKeySet *boxKeys = Keys(hero, "box");
    ASSERT_EQ(boxKeys->morphCount, 1);
    EXPECT_STREQ(boxKeys->morphKeys[0].meshName, "lit");
    EXPECT_EQ(boxKeys->morphKeys[0].words[1], 2u);
    e3dKeySet *camKeys = Keys(hero, "cam");
    // The single-number tracks share one array whose meaning depends on the node kind: slot 0 is
    // fov and slot 1 roll for a camera, while for a spot light slot 0 is roll and slot 2 fall-off.
    ASSERT_EQ(camKeys->floats[0].keyCount, 2);
    EXPECT_FLOAT_EQ(camKeys->floats[0].keys[1].value, 60);
    EXPECT_FLOAT_EQ(camKeys->floats[1].keys[0].value, 5);
    ExpectVector(Keys(hero, "cam.target")->position.keys[0].value, 4, 5, 6);
    e3dKeySet *sunKeys = Keys(hero, "sun");
    ExpectVector(sunKeys->colour.keys[0].value, 1, 0, 0);
    EXPECT_FLOAT_EQ(sunKeys->floats[0].keys[0].value, 1);
    EXPECT_FLOAT_EQ(sunKeys->floats[2].keys[0].value, 3);

    e3dAnimation *idle = Body("crate")->FindAnimation("idle");
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->startFrame, 0);
    EXPECT_EQ(idle->endFrame, 4);
}

TEST_F(BinaryScene, SmallestFileAndOlderMagic) {
    EXPECT_TRUE(Load(p3d::Encode(p3d::Scene{})));
    p3d::Scene s;
    s.meshes = {Triangle("tri")};
    // The second argument asks for the older magic, which must load like the current one.
    EXPECT_TRUE(Load(p3d::Encode(s, true)));
    EXPECT_NE(Mesh("tri"), nullptr);
    std::vector<std::uint8_t> bad = p3d::Encode(s);
    bad[0] = 3;
    EXPECT_EQ(scene->LoadBinary(bad.data(), bad.size(), nullptr), nullptr);
}

// Names may repeat among materials, cameras, meshes and lights, so those chunks are added a second
// time and their counts double. A body name may not, and the load stops there. What was read
// before the stop stays in the scene: a failed load is not undone as a whole.
TEST_F(BinaryScene, SecondLoadStopsAtTheFirstBody) {
    std::vector<std::uint8_t> bytes = p3d::Encode(Sample());
    ASSERT_TRUE(Load(bytes));
    EXPECT_FALSE(Load(bytes));
    EXPECT_EQ(ri.materials.count, 4);
    EXPECT_EQ(scene->cameras.count, 4);
    EXPECT_EQ(scene->meshes.count, 10);
    EXPECT_EQ(scene->lights.count, 2);
    EXPECT_EQ(scene->bodies.count, 2);
}

TEST_F(BinaryScene, OperationLoadsAFileAndClearsThePrefix) {
    test::TempDir dir;
    std::string path = dir.Path() + "/level.p3d";
    std::string error;
    ASSERT_TRUE(p3d::WriteFile(path, Sample(), &error)) << error;
    // A prefix is set so that two things show: the operation clears it, and the mesh is still
    // found as plain "box".
    scene->SetPrefix("lv_");
    e3dWord args[E3D_DO_ARGS + 1] = {};
    args[1] = e3dWord_FromPtr(scene);
    args[3] = e3dWord_FromPtr(path.c_str());
    EXPECT_EQ(e3dDispatch_Do(e3dDO_LOAD_BINARY, args), 1u);
    EXPECT_STREQ(scene->namePrefix, "");
    EXPECT_NE(Mesh("box"), nullptr); // binary chunks are never prefixed
    std::string missing = dir.Path() + "/none.p3d";
    args[3] = e3dWord_FromPtr(missing.c_str());
    EXPECT_EQ(e3dDispatch_Do(e3dDO_LOAD_BINARY, args), 0u);
}

TEST_F(BinaryScene, PackedFilesAndTheExpectedFirstWord) {
    test::TempDir dir;
    p3d::Scene one;
    one.meshes = {Triangle("tri")};
    std::vector<std::uint8_t> bytes = p3d::Encode(one);
    std::string packed = dir.Path() + "/packed.p3d";
    ASSERT_GT(osi_WritePackedFile(bytes.data(), std::int32_t(bytes.size()), packed.c_str()), 0);
    // An expected word of 0 means that the file begins directly with the magic. The same call
    // reads packed and plain files.
    EXPECT_EQ(scene->ReadBinaryFile(packed.c_str(), 0), 1);
    EXPECT_NE(Mesh("tri"), nullptr);

    // A leading word the caller expects is checked and skipped.
    std::vector<std::uint8_t> withWord = {0x78, 0x56, 0x34, 0x12};
    withWord.insert(withWord.end(), bytes.begin(), bytes.end());
    std::string plain = dir.Path() + "/word.p3d";
    test::WriteFile(plain, std::string(withWord.begin(), withWord.end()));
    // The four leading bytes 78 56 34 12 are read lowest byte first, giving 0x12345678; a word off
    // by one is refused before anything loads.
    EXPECT_EQ(scene->ReadBinaryFile(plain.c_str(), 0x12345678), 1);
    EXPECT_EQ(scene->ReadBinaryFile(plain.c_str(), 0x12345679), 0);
    EXPECT_EQ(scene->ReadBinaryFile(plain.c_str(), 0), 0); // its first word is no magic
    EXPECT_EQ(scene->meshes.count, 2);
}

// Bytes of the first mesh chunk of an encoded one-mesh scene, for damaging by hand.
struct MeshBytes {
    std::vector<std::uint8_t> bytes;
    std::size_t at; // first byte after the chunk's tag and name
};

// The chunk is the first thing after the magic, so its data begins at 4 (magic) + 4 (tag) + 32
// (fixed-length name) = 40.
MeshBytes OneMesh(const p3d::Mesh &m) {
    p3d::Scene s;
    s.meshes = {m};
    return {p3d::Encode(s), 4 + 4 + 32};
}

// Overwrites four bytes in place, lowest first, as the file stores words. The caller keeps at + 4
// within the buffer.
void PutU32(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

TEST_F(BinaryScene, BrokenMeshChunksLoadNothing) {
    // Offsets inside a plain mesh chunk: flags 0, pivot 4, matrix 16, position 52,
    // scale 64, counts 76.
    const std::size_t counts = 76;
    // For one triangle: 76 + 12 bytes of counts + 3 vertices of 12 bytes + 12 more = 136. The
    // 6-byte face is followed by the group, whose first-face field comes after its 32-byte name.
    const std::size_t facesAt = counts + 12 + 3 * 12 + 12;
    // Each case breaks one limit. 70000 is more vertices than a 16-bit face index can reach;
    // vertex index 3 is one past the last of three; a group starting at face 1 with one face would
    // end at 2, while the mesh has one.
    struct Case {
        const char *what;
        std::size_t offset;
        std::uint32_t value;
        bool whole; // write a word (else one u16)
    } cases[] = {
        {"vertex count past the data", counts, 1000, true},
        {"vertex count too large", counts, 70000, true},
        {"negative face count", counts + 4, 0xFFFFFFFF, true},
        {"face index beyond vertices", facesAt, 3, false},
        {"group beyond faces", facesAt + 6 + 32, 1, true},
    };
    for (const Case &c : cases) {
        // A new copy each time, so only one value is wrong; the scene is shared and must still be
        // empty after each case.
        MeshBytes m = OneMesh(Triangle("tri"));
        if (c.whole)
            PutU32(m.bytes, m.at + c.offset, c.value);
        else
            m.bytes[m.at + c.offset] = std::uint8_t(c.value);
        EXPECT_FALSE(Load(m.bytes)) << c.what;
        EXPECT_EQ(scene->meshes.count, 0) << c.what;
    }

    p3d::Mesh bone;
    bone.name = "bone";
    bone.flags = p3d::kMeshBone;
    bone.fleshName = "skin";
    bone.vertices = {{0, 0, 0}};
    bone.weights = {{0, std::nanf("")}};
    EXPECT_FALSE(Load(OneMesh(bone).bytes));

    p3d::Mesh lit = Triangle("lit");
    lit.normals = {{0, 0, 1}};
    lit.normalIndices = {{0, 0, 0}};
    // The sole valid index is 0. The two end words take the last 8 bytes and the index the 2
    // before them, so setting its low byte makes it 1.
    MeshBytes n = OneMesh(lit);
    // The last normal index sits before the end word and the file's end word.
    n.bytes[n.bytes.size() - 8 - 2] = 1;
    EXPECT_FALSE(Load(n.bytes));
    EXPECT_EQ(scene->meshes.count, 0);
}

TEST_F(BinaryScene, FewNormalsAndBoneNormalsStayInBounds) {
    // One normal for three vertices: a run-length byte per vertex still fits.
    p3d::Mesh lit = Triangle("lit");
    lit.normals = {{0, 0, 1}};
    // The run lengths follow the vertex count, three here, and not the normal count of one.
    lit.runLengths = {4, 5, 6};
    lit.normalIndices = {{0, 0, 0}};
    // A bone mesh's normals are checked and dropped: it is never lit.
    p3d::Mesh bone;
    bone.name = "bone";
    bone.flags = p3d::kMeshBone;
    bone.fleshName = "skin";
    bone.vertices = {{0, 0, 0}, {1, 0, 0}};
    bone.weights = {{0, 1}, {1, 1}};
    bone.normals = {{0, 1, 0}};
    p3d::Scene s;
    s.meshes = {lit, bone};
    ASSERT_TRUE(Load(p3d::Encode(s)));
    EXPECT_EQ(Mesh("lit")->normalCount, 1);
    EXPECT_EQ(Mesh("lit")->runLengths[2], 6);
    EXPECT_FALSE(Mesh("bone")->flags & e3dMESH_SEPARATE_NORMALS);
    EXPECT_EQ(Mesh("bone")->lightColours, nullptr);
}

TEST_F(BinaryScene, FlagsTheEngineKeepsAreNotTakenFromFiles) {
    // A prepared mark would skip preparation, the box flag would change the counts, a
    // sprite flag would name a record no file makes; a bone mesh is no flesh mesh.
    p3d::Mesh m = Triangle("tri");
    // Four of these bits must be gone after loading. The fifth, 0x4000000, is compared below as
    // e3dMESH_TWO_SIDED and must come through, so the loader has to filter single bits and not
    // clear the whole word.
    m.flags = 0x80 | 0x100 | 0x8 | 0x40000 | 0x4000000;
    p3d::Mesh bone;
    bone.name = "bone";
    bone.flags = p3d::kMeshBone | p3d::kMeshFlesh;
    bone.fleshName = "tri";
    bone.vertices = {{0, 0, 0}};
    bone.weights = {{0, 1}};
    p3d::Scene s;
    s.meshes = {m, bone};
    ASSERT_TRUE(Load(p3d::Encode(s)));
    e3dMesh *tri = Mesh("tri");
    EXPECT_EQ(tri->flags & (0x80u | 0x100u | 0x8u | 0x40000u), 0u);
    EXPECT_TRUE(tri->flags & e3dMESH_TWO_SIDED);
    EXPECT_EQ(tri->vertexCount, 3);
    EXPECT_EQ(tri->faceCount, 1);
    EXPECT_FALSE(Mesh("bone")->flags & e3dMESH_FLESH);

    // A sensor that is also skinned is refused.
    p3d::Mesh both = Triangle("both");
    both.flags = p3d::kMeshFlesh;
    both.vertices.clear();
    both.fleshVertexCount = 3;
    both.hasSensor = true;
    s.meshes = {both};
    EXPECT_FALSE(Load(p3d::Encode(s)));
    EXPECT_EQ(Mesh("both"), nullptr);
}

TEST_F(BinaryScene, EveryCutOfAFileFailsCleanly) {
    std::vector<std::uint8_t> bytes = p3d::Encode(Sample());
    // Every seventh length is tried, from the empty file upwards. Seven is odd, so the cuts fall
    // at varying places within the 4-byte words.
    for (std::size_t n = 0; n + 1 < bytes.size(); n += 7) {
        // A new scene for each cut, since chunks before the cut do load and would pile up, and a
        // repeated body would stop the load for another reason. Deleting it also exercises the
        // clean-up of a half-filled scene.
        e3dScene *s = e3dNewScene("cut", &ri);
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
        EXPECT_EQ(s->LoadBinary(cut.data(), cut.size(), "cut.p3d"), nullptr) << n;
        e3dDeleteScene(s);
    }
}

TEST_F(BinaryScene, BrokenAnimationTakesBackWhatItAdded) {
    p3d::Scene s = Sample();
    std::vector<std::uint8_t> bytes = p3d::Encode(s);
    // Cut the file inside the second node of the first animation.
    p3d::Buffer head;
    // Builds the file by hand in the encoder's order, so that its end falls inside the first
    // animation and the body it needs is already loaded.
    head.U32(p3d::kMagic);
    for (const auto &m : s.materials)
        p3d::AppendMaterial(head, m);
    for (const auto &c : s.cameras)
        p3d::AppendCamera(head, c);
    for (const auto &m : s.meshes)
        p3d::AppendMesh(head, m);
    for (const auto &l : s.lights)
        p3d::AppendLight(head, l);
    for (const auto &b : s.bodies)
        p3d::AppendBody(head, b);
    p3d::Buffer anim;
    p3d::AppendAnimation(anim, s.animations[0]);
    // Dropping the last 40 bytes leaves earlier nodes complete, so key sets for them may already
    // be attached when the reading fails.
    head.bytes.insert(head.bytes.end(), anim.bytes.begin(), anim.bytes.end() - 40);
    EXPECT_FALSE(Load(head.bytes));
    e3dBody *hero = Body("hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->animations.count, 0);
    for (e3dNamedObject *n = hero->nodes.head; n; n = n->next)
        EXPECT_EQ(static_cast<e3dController *>(e3dObject_FromHeader(n))->keySets.count, 0)
            << n->name;
    // The body still takes a whole animation afterwards.
    p3d::Buffer again;
    again.U32(p3d::kMagic);
    p3d::AppendAnimation(again, s.animations[0]);
    again.U32(p3d::kEnd);
    EXPECT_TRUE(Load(again.bytes));
    EXPECT_EQ(hero->animations.count, 1);
}

TEST_F(BinaryScene, UnknownChunkAndMissingBody) {
    p3d::Buffer b;
    b.U32(p3d::kMagic);
    b.U32(0xF099AABB);
    b.Name("what");
    // One end word closes the chunk and the next the file, so the shape is correct and only the
    // unknown tag can cause the refusal.
    b.U32(p3d::kEnd);
    b.U32(p3d::kEnd);
    EXPECT_FALSE(Load(b.bytes));

    p3d::Scene s;
    s.animations = {Sample().animations[1]};
    EXPECT_FALSE(Load(p3d::Encode(s))); // body "crate" is not in the scene
}

TEST(SceneWriterText, DescriptionAndObjBuildAScene) {
    test::TempDir dir;
    test::WriteFile(dir.Path() + "/cube.mtl", "newmtl red\nKd 1 0 0\nmap_Kd tex/red.tga\n");
    test::WriteFile(dir.Path() + "/cube.obj",
                    "mtllib cube.mtl\no quad\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl red\nf 1/1 2/2 3/3 4/4\n");
    std::string text = "obj cube.obj\n"
                       "camera eye\n source 0 0 -5\n ranges 1 100\nend\n"
                       "mesh arm   # a bone\n bone quad\n vertex 0 0 0\n weight 2 0.5\nend\n"
                       "body hero\n pivot root NULL 0 0 0 0 0 0\n node quad root\nend\n"
                       "animation hero walk 0 20\n node root\n key position 0 0 0 0\n"
                       " key position 20 1 0 0 tcb 0.5 0 0\n key rotation 10 0 1 0 90\nend\n";
    p3d::Scene s;
    std::vector<std::string> textures;
    std::string error;
    ASSERT_TRUE(p3d::ParseDescription(text, dir.Path(), s, &error)) << error;
    ASSERT_EQ(s.meshes.size(), 2u);
    const p3d::Mesh &quad = s.meshes[0];
    EXPECT_EQ(quad.name, "quad");
    EXPECT_EQ(quad.faces.size(), 2u);
    ASSERT_EQ(quad.cornerUV.size(), 2u);
    EXPECT_FLOAT_EQ(quad.cornerUV[0][1], 1.0f); // v flipped
    ASSERT_EQ(s.materials.size(), 1u);
    // The directory is removed from the texture path: tex/red.tga becomes red.tga.
    EXPECT_EQ(s.materials[0].texture, "red.tga");
    // A tcb entry on one of the two keys makes the whole track full.
    EXPECT_TRUE(s.animations[0].nodes[0].position.full);
    // The text gives 90 degrees and the scene holds radians, pi / 2.
    EXPECT_NEAR(s.animations[0].nodes[0].rotation.keys[0].angle, 1.5707964f, 1e-6);
    EXPECT_EQ(p3d::Check(s), "");

    std::string bad;
    p3d::Scene t;
    // A vertex with two numbers is an error, and the message names its line.
    EXPECT_FALSE(p3d::ParseDescription("mesh a\n vertex 1 2\nend\n", "", t, &bad));
    EXPECT_NE(bad.find("line 2"), std::string::npos);
    p3d::Scene u;
    EXPECT_FALSE(p3d::ParseDescription("mesh a\n", "", u, &bad));
    p3d::Scene v;
    // Parsing accepts this text because its form is right; the face asks for vertex 1 where only
    // vertex 0 exists, and that is left for Check to find.
    ASSERT_TRUE(p3d::ParseDescription("mesh a\n vertex 0 0 0\n face 0 0 1\nend\n", "", v, &bad));
    EXPECT_NE(p3d::Check(v), "");
}

TEST_F(BinaryScene, ObjThroughTheToolLoads) {
    test::TempDir dir;
    // The file has neither an object name nor a material, so the mesh takes the file's name,
    // "tri", and its group the material "default", which is created with it.
    test::WriteFile(dir.Path() + "/tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    p3d::Scene s;
    std::string error;
    ASSERT_TRUE(p3d::ImportObj(dir.Path() + "/tri.obj", s, &error)) << error;
    ASSERT_TRUE(Load(p3d::Encode(s)));
    e3dMesh *tri = Mesh("tri");
    ASSERT_NE(tri, nullptr);
    EXPECT_EQ(tri->faceCount, 1);
    EXPECT_STREQ(tri->groups[0].material, "default");
    EXPECT_NE(Material("default"), nullptr);
}

} // namespace
