// Track blocks on arbitrary text, on a track that also gets a small collision mesh made from
// the input (vertices, faces that may name vertices past the mesh, face groups that may lie
// outside the faces): the block is read and built, the mesh is filled with the block's surface
// types, and the tree over it answers box queries, swept box tests and ray casts.
//
// Input: byte 0 vertex count (mod 24), byte 1 face count (mod 48), byte 2 group count (mod 4),
// then 3 bytes per vertex, 3 per face, 3 per group; the rest is the text after "Track NAME".

#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "base/text/token_stream.h"
#include "game/app/game_seams.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/scene.h"
#include "game/vehicle/swept_box.h"
#include "game/vehicle/track.h"
#include "game_fuzz.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Hits {
    const ge_OrientedBox *box;
    int32_t count;
};

int32_t OnTriangle(ge_CollisionTriangle *t, void *context) {
    Hits &h = *static_cast<Hits *>(context);
    const float zero[3] = {0, 0, 0}, move[3] = {0.5f, -1, 0.25f};
    h.count += ge_SweptBoxTriangleTest(0.005f, t->V(0), t->V(1), t->V(2), zero, *h.box, move) ==
               GE_SWEPT_MEETS;
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        fuzz::QuietLogs();
        osi_EnableDebugLog(0);
        // The reader would change into the data root; keep the working directory.
        e3dPath_SetNoChangeDirMarker("fuzz");
        ge_MakeDefaultWheelContact();
        return true;
    }();
    (void)once;
    if (size < 3 || size > (1u << 16))
        return 0;
    const int nv = data[0] % 24, nf = data[1] % 48, ng = data[2] % 4;
    size_t at = 3;
    const size_t need = at + 3 * size_t(nv + nf + ng);
    if (size < need)
        return 0;
    std::vector<float> vertices;
    for (int i = 0; i < nv; ++i, at += 3)
        for (int k = 0; k < 3; ++k)
            vertices.push_back(float(int8_t(data[at + k])) * 25.0f);
    std::vector<uint16_t> faces;
    for (int i = 0; i < nf; ++i, at += 3)
        for (int k = 0; k < 3; ++k)
            faces.push_back(uint16_t(data[at + k] % 32)); // some past the vertices
    static const char *const names[] = {"asphalt", "kerb", "grass", "GRASS"};
    std::vector<ge_CollisionGroup> groups;
    for (int i = 0; i < ng; ++i, at += 3)
        groups.push_back({names[data[at] % 4], int8_t(data[at + 1]), int8_t(data[at + 2])});

    ge_Scene &scene = ge_GetGame().world;
    e3dTokenStream s;
    fuzz::OpenText(s, data + at, size - at);
    ge_GetGameReaders().ReadTrack(scene, s, "fuzz");
    s.Close();
    ge_Track *track = scene.FindTrack("fuzz");
    if (!track)
        std::abort();

    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, position[3] = {0, 10, 0};
    const ge_CollisionSource source = {"fuzz",   vertices.data(), nv, faces.data(), nf, identity,
                                       position, groups.data(),   ng};
    ge_CollisionMesh *mesh = new ge_CollisionMesh;
    ge_Track::FillCollisionMesh(mesh, source, track);
    for (const ge_CollisionFace &f : mesh->faces)
        for (uint16_t v : f.v)
            if (v >= mesh->VertexCount())
                std::abort();
    mesh->ComputeSphere();
    track->meshes.Append(mesh);
    track->BuildTriangleTree();

    ge_OrientedBox box;
    box.extents[0] = 0.9f, box.extents[1] = 0.6f, box.extents[2] = 2.0f;
    for (int i = 0; i < 4; ++i) {
        box.centre[0] = float(i * 3 - 5);
        ge_Aabb q;
        ge_Aabb_FromOrientedBox(&q, box.centre, box.extents[0], box.extents[1], box.extents[2],
                                identity);
        Hits hits = {&box, 0};
        track->tree->Query(q, OnTriangle, &hits);
        ge_WheelContact w = g_defaultWheelContact;
        const float o[3] = {float(i * 4 - 6), 5, float(i - 2)}, d[3] = {0, -10, 0};
        track->CastRay(o, d, &w);
        track->CastRay(o, d, &w); // again from the cached triangle
    }
    const float p1[3] = {0, 0, -1}, p2[3] = {0, 0, 1};
    for (int32_t g = 0; g < track->gateCount; ++g)
        (void)track->GetTimelineGate(g)->IsCrossed(p1, p2);
    (void)track->FindSurfaceType("kerb");
    scene.Reset();
    return 0;
}
