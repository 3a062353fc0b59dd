// Pivot objects, the body rows of the object table, and the sequence reader's traces.

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "body_fixture.h"
#include "engine/abi/camera_layout.h"
#include "engine/bodies/body.h"
#include "engine/bodies/controller.h"
#include "engine/bodies/object_rows.h"
#include "engine/core/engine_state.h"
#include "engine/core/object_list.h"
#include "engine/objects/light.h"
#include "engine/objects/mesh.h"
#include "engine/render/mesh_factory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

using test::Bytes;

// A dummy line in a script gives its node a vertexless mesh of its own. The node's position and
// orientation pointers aim into that mesh, so a step of the animation that writes through the node
// moves the mesh too.
TEST(BodyPivot, DummyOwnsAMeshRecordThatTheAnimationMoves) {
    test::BodyScene s("pivot-object");
    e3dBody_Install();
    ASSERT_EQ(s.scene->ParseScript("Body man { object dummy root NULL 0 0 0 0 0 0\n"
                                   " object dummy arm.l root 1 2 3 4 5 6 }",
                                   1, nullptr),
              1);
    e3dBody *b = dynamic_cast<e3dBody *>(s.scene->FindBody("man"));
    ASSERT_TRUE(b);
    e3dController *arm = b->FindNode("arm.l");
    ASSERT_TRUE(arm);
    auto *pivot = static_cast<e3dMesh *>(arm->object);
    ASSERT_TRUE(pivot);
    EXPECT_EQ(arm->ownObject, arm->object);
    EXPECT_EQ(pivot->kind, e3dTAG_PIVOT);
    EXPECT_STREQ(pivot->name, "arm"); // the part before '.'
    EXPECT_STREQ(arm->objectName, "arm");
    EXPECT_EQ(pivot->bodyNode, arm);
    EXPECT_EQ(pivot->vertexCount, 0);
    EXPECT_FLOAT_EQ(pivot->pivot.y, 2);
    // The mesh stands at point plus offset: 1 + 4 = 5 on x and 3 + 6 = 9 on z.
    EXPECT_FLOAT_EQ(pivot->position.x, 5);
    EXPECT_FLOAT_EQ(pivot->position.z, 9);
    EXPECT_EQ(arm->position, &pivot->position);
    EXPECT_EQ(arm->orientation, &pivot->mainMatrix);
    EXPECT_FLOAT_EQ(pivot->mainMatrix(0, 0), 1);
    EXPECT_FLOAT_EQ(pivot->mainMatrix(0, 1), 0);
    // The pivot is the body's, not the scene's.
    EXPECT_EQ(s.scene->FindMesh("arm"), nullptr);

    Bytes chunk;
    chunk.Name("a").Word(4);
    // Root gets keys that stay at 0, so the arm's result comes from its own keys alone.
    chunk.Word(1).Name("root").Append(test::MoveKeys(0, 4));
    chunk.Word(1).Name("arm.l").Append(test::MoveKeys(8, 4));
    chunk.Word(0xFFFFED00);
    ASSERT_NE(b->ReadAnimation(s.scene, chunk.data.data(), chunk.data.size()), nullptr);
    b->BuildTables();
    // The keys run 8 units over frames 0..4, or 2 a frame. After BuildTables five steps show frame
    // 3, which gives 3 * 2 = 6. The keyed position replaces the scripted 5 and is not added to it.
    for (int i = 0; i < 5; ++i)
        b->Animate(1, true);
    EXPECT_NEAR(pivot->position.x, 6, 1e-4);
    EXPECT_FLOAT_EQ(pivot->scale.x, 1);
}

// The block that e3dObject_DataBlock hands out starts at flags and its size ends right before
// nodes. A caller may overwrite all of it without touching the list pointers behind it, which
// holds only while the lists stay after the plain fields in the layout.
TEST(BodyRows, DataBlockStopsBeforeTheNodeList) {
    test::BodyScene s("body-block");
    e3dBody *b = e3dScene_NewBody(s.scene, "b");
    ASSERT_TRUE(b);
    std::uint32_t size = 0;
    void *block = e3dObject_DataBlock(b, &size);
    ASSERT_EQ(block, &b->flags);
    EXPECT_EQ(size, std::uint32_t(reinterpret_cast<char *>(&b->nodes) -
                                  reinterpret_cast<char *>(&b->flags)));
    // A game write of the whole block reaches the frame and leaves the lists alone.
    std::vector<std::uint8_t> junk(size, 0xFF);
    // Bytes of 0xFF make userTag read as -1, which proves the write landed inside the body, while
    // the node list must still be empty.
    std::memcpy(block, junk.data(), size);
    EXPECT_EQ(b->userTag, -1);
    EXPECT_EQ(b->nodes.head, nullptr);
    EXPECT_EQ(b->nodes.count, 0);
}

// The sub-kind is worked out at the call from the body's first node and the object it is linked
// to. A body without nodes gives 0. Target nodes are told apart here by their owner, camera or
// light, and a light's spot flag changes the answer.
TEST(BodyRows, SubKindComesFromTheFirstNode) {
    struct Case {
        const char *record; // the first node's name ("" for a pivot)
        std::uint32_t meshFlags;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"", 0, e3dTAG_PIVOT},
        {"hull", 0, e3dTAG_MESH},
        {"hull", e3dMESH_FLESH, e3dTAG_MESH_SUB2},
        {"hull", e3dMESH_FLESH | e3dMESH_BONE, e3dTAG_MESH_SUB1},
        {"cam", 0, e3dTAG_CAMERA},
        {"cam.target", 0, e3dTAG_CAMERA_TARGET},
        {"lamp", 0, e3dTAG_LIGHT},
        {"spot", 0, e3dTAG_SPOT_LIGHT},
        {"lamp.target", 0, e3dTAG_LIGHT_TARGET},
    };
    // A new scene for each case keeps the names unique and makes the case's record the first node
    // of its body.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record);
        test::BodyScene s("body-subkind");
        e3dMesh *mesh = e3dMesh_New(s.scene, "hull", 0, 0, 0);
        ASSERT_TRUE(mesh);
        mesh->flags |= c.meshFlags & e3dMESH_BONE; // bone meshes have no flesh link to make
        e3dCamera *cam = new e3dCamera;
        e3dName_Set(cam->name, "cam");
        e3dObjectList_Append(&s.scene->cameras, cam);
        for (const char *name : {"lamp", "spot"}) {
            e3dLight *light = new e3dLight;
            e3dName_Set(light->name, name);
            if (name[0] == 's')
                light->flags |= e3dLIGHT_SPOT;
            e3dObjectList_Append(&s.scene->lights, light);
        }
        e3dBody *b = e3dScene_NewBody(s.scene, "b");
        ASSERT_TRUE(b);
        EXPECT_EQ(e3dObject_SubKind(b), 0u); // no nodes yet
        Bytes rec = c.record[0] ? test::ObjectRecord(c.record, "NULL")
                                : test::PivotRecord("root", "NULL");
        rec.Word(0xFFFFED00);
        ASSERT_NE(b->ReadBinary(s.scene, rec.data.data(), rec.data.size()), nullptr);
        // The remaining flags are set after the node is linked, and the answer still follows them,
        // so the kind is read from the mesh's current flags and not stored at load. Flesh alone
        // gives SUB2, flesh with bone SUB1.
        mesh->flags |= c.meshFlags;
        EXPECT_EQ(e3dObject_SubKind(b), std::uintptr_t(c.expected));
    }
}

TEST(SequenceReader, ExtraLogsTraceEachListLine) {
    test::BodyScene s("seq-trace");
    e3dBody *b = e3dScene_NewBody(s.scene, "b");
    Bytes rec;
    rec.Append(test::PivotRecord("root", "NULL")).Word(0xFFFFED00);
    ASSERT_NE(b->ReadBinary(s.scene, rec.data.data(), rec.data.size()), nullptr);
    // The body gets one animation for each name that the sequence texts below use.
    for (const char *name : {"begin", "loopA", "loopB", "out"}) {
        Bytes chunk = test::AnimationChunk(name, 2, {{"root", 1}});
        ASSERT_NE(b->ReadAnimation(s.scene, chunk.data.data(), chunk.data.size()), nullptr);
    }
    struct Case {
        const char *text;
        const char *line;
    };
    // The expected text opens with "Parse error", yet the read succeeds with 1: these are trace
    // lines. The seq case names two animations and the last line logged is the one for loopB.
    const Case cases[] = {
        {"{ start begin\n }", "Parse error in seq [t] 0>1 \"begin\""},
        {"{ seq loopA loopB\n }", "Parse error in seq [t] 1>1 \"loopB\""},
        {"{ fromseq out\n }", "Parse error in seq [t] 1>0 \"out\""},
        {"{ stop out\n }", "Parse error in seq [t] 1>0 \"out\""},
    };
    osi_EnableErrorLog(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        e3dExtraLogs = true;
        e3dTokenStream stream;
        stream.OpenString(c.text, -1);
        // A marker line goes in first, so that a reader which logs nothing leaves "-" as the last
        // line instead of text from an earlier case.
        osi_ErrorLog("-");
        EXPECT_EQ(b->ReadSequence(b->NewSequence("t"), &stream), 1);
        EXPECT_STREQ(osi_LastErrorLine(), c.line);
        // Without extra logs the reader writes nothing.
        e3dExtraLogs = false;
        e3dTokenStream quiet;
        quiet.OpenString(c.text, -1);
        osi_ErrorLog("-");
        EXPECT_EQ(b->ReadSequence(b->NewSequence("q"), &quiet), 1);
        EXPECT_STREQ(osi_LastErrorLine(), "-");
    }
}

} // namespace
