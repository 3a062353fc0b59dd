#pragma once
// A scene with a skinned body: the flesh mesh "b_skin" (four vertices, two faces) deformed by
// the bone meshes "b_bone1" and "b_bone2", nodes of the body "b_body" under the pivot
// "b_root". The animation "bend" moves b_bone2 along x by 10 over frames 0..4.

#include "base/core/osi_log.h"
#include "body_fixture.h"
#include "engine/abi/material_layout.h"
#include "engine/core/object_list.h"
#include "engine/dispatch/dispatch.h"
#include "engine/objects/mesh.h"
#include "engine/objects/mesh_kinds.h"
#include "engine/render/mesh_factory.h"
#include "engine/render/ri.h"
#include "engine/scene/scene_life.h"

#include <initializer_list>
#include <utility>

namespace test {

// A mesh of the scene with the given positions and faces, one group of material, its box made.
inline e3dMesh *SceneMesh(e3dScene *scene, const char *name, std::initializer_list<e3dVector> v,
                          std::initializer_list<e3dFace> f, const char *material = "skin") {
    e3dMesh *m = e3dMesh_Create(scene, name);
    if (!m || !m->Allocate(int(v.size()), int(f.size()), 1)) {
        delete m;
        return nullptr;
    }
    int i = 0;
    for (const e3dVector &p : v)
        m->vertices[i++] = p;
    i = 0;
    for (const e3dFace &face : f)
        m->faces[i++] = face;
    e3dName_Set(m->groups[0].material, material);
    m->groups[0].faceCount = int(f.size());
    m->mainMatrix.SetIdentity();
    m->ComputeBounds();
    e3dObjectList_Append(&scene->meshes, m);
    return m;
}

// A bone mesh of one vertex per weight entry {flesh vertex, weight}, at the given positions.
inline e3dMesh *BoneMesh(e3dScene *scene, const char *name, const char *flesh,
                         std::initializer_list<e3dVector> v,
                         std::initializer_list<std::pair<std::uint32_t, float>> weights) {
    e3dMesh *m = SceneMesh(scene, name, v, {{{0, 0, 0}}});
    if (!m)
        return nullptr;
    e3dBone *bone = e3dBone_Attach(m, flesh);
    if (!bone || !bone->AllocateWeights(int(weights.size())))
        return nullptr;
    int i = 0;
    for (const auto &w : weights)
        bone->weights[i++] = {w.first, w.second};
    m->flags |= e3dMESH_HIDDEN;
    return m;
}

struct SkinScene {
    EngineStateGuard hooks;
    RI ri;
    e3dScene *scene = nullptr;
    e3dMesh *flesh = nullptr, *bone1 = nullptr, *bone2 = nullptr;
    e3dBody *body = nullptr;

    // Starts the engine's parts (readers, hooks) as loading the library does, and switches the
    // error log on for the tests that read its lines.
    explicit SkinScene(const char *name) {
        e3dEngine_Start();
        osi_EnableErrorLog(1);
        scene = e3dNewScene(name, &ri);
        auto *skin = new e3dMaterial;
        e3dName_Set(skin->name, "skin");
        skin->flags = e3dMATMODE_LIT;
        e3dObjectList_Append(&ri.materials, skin);
        flesh = SceneMesh(scene, "b_skin", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
                          {{{0, 1, 2}}, {{0, 2, 3}}});
        e3dFlesh_Attach(flesh);
        flesh->flags |= e3dMESH_RECALC_NORMALS;
        // Vertices 0 and 1 follow bone 1, 2 and 3 bone 2; vertex 1 is shared half and half.
        bone1 = BoneMesh(scene, "b_bone1", "b_skin", {{-10, -10, 0}, {-10, 10, 0}},
                         {{0, 1.0f}, {1, 0.5f}});
        bone2 = BoneMesh(scene, "b_bone2", "b_skin", {{10, 10, 0}, {-10, 10, 0}, {10, -10, 0}},
                         {{2, 1.0f}, {1, 0.5f}, {3, 1.0f}});
        body = e3dScene_NewBody(scene, "b_body");
        Bytes rec;
        rec.Append(PivotRecord("b_root", "NULL"))
            .Append(ObjectRecord("b_bone1", "b_root"))
            .Append(ObjectRecord("b_bone2", "b_root"))
            .Word(0xFFFFED00);
        body->ReadBinary(scene, rec.data.data(), rec.data.size());
        Bytes chunk = AnimationChunk("bend", 4, {{"b_root", 0}, {"b_bone1", 0}, {"b_bone2", 10}});
        body->ReadAnimation(scene, chunk.data.data(), chunk.data.size());
    }
    ~SkinScene() {
        e3dDeleteScene(scene);
        ri.FreeResources();
    }
    bool Ok() const { return scene && flesh && bone1 && bone2 && body && body->nodes.count == 3; }
};

} // namespace test
