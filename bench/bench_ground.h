#pragma once
// The benchmarks' ground of 20,000 triangles made in memory (100 x 100 cells of 2 m with
// gentle bumps) as a track with one collision mesh and its tree; x and z from 0 to 200 m.

#include "game/core/units.h"
#include "game/vehicle/track.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace bench_ground {

constexpr int kCells = 100;
constexpr float kCell = 2.0f;

inline float Ground(float x, float z) { return 0.3f * std::sin(x / 7.0f) * std::cos(z / 9.0f); }

// The ground as a track with one collision mesh and its tree.
struct Ground20k {
    ge_Track track{"bench"};

    Ground20k() {
        std::vector<float> vertices;
        for (int j = 0; j <= kCells; ++j)
            for (int i = 0; i <= kCells; ++i) {
                const float x = i * kCell, z = j * kCell;
                // Engine units: 100 a metre at a world scale of 1.
                vertices.push_back(x * 100.0f);
                vertices.push_back(Ground(x, z) * 100.0f);
                vertices.push_back(z * 100.0f);
            }
        std::vector<uint16_t> faces;
        auto at = [](int i, int j) { return uint16_t(j * (kCells + 1) + i); };
        for (int j = 0; j < kCells; ++j)
            for (int i = 0; i < kCells; ++i) {
                const uint16_t quad[6] = {at(i, j), at(i, j + 1),     at(i + 1, j + 1),
                                          at(i, j), at(i + 1, j + 1), at(i + 1, j)};
                faces.insert(faces.end(), quad, quad + 6);
            }
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, origin[3] = {0, 0, 0};
        const ge_CollisionSource source = {"ground",
                                           vertices.data(),
                                           int32_t(vertices.size() / 3),
                                           faces.data(),
                                           int32_t(faces.size() / 3),
                                           identity,
                                           origin,
                                           nullptr,
                                           0};
        const float scale = ge_WorldScale;
        ge_WorldScale = 1.0f;
        ge_CollisionMesh *mesh = new ge_CollisionMesh;
        ge_Track::FillCollisionMesh(mesh, source, &track);
        ge_WorldScale = scale;
        track.meshes.Append(mesh);
        track.BuildTriangleTree();
    }
};

} // namespace bench_ground
