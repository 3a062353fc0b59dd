#pragma once
// The meshes of a skinned body for the binary scene writer: a flesh mesh, whose vertices its bones
// give, and a bone mesh of it with its vertices and their weights.

#include "tools/scene_writer/scene_writer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test {

// A flesh mesh of vertexCount vertices, its faces all in one group of the material.
inline p3d::Mesh FleshMesh(const std::string &name, std::int32_t vertexCount,
                           std::vector<p3d::Face> faces, const std::string &material) {
    p3d::Mesh m;
    m.name = name;
    m.flags = p3d::kMeshFlesh;
    m.fleshVertexCount = vertexCount;
    m.groups = {{material, 0, static_cast<std::uint32_t>(faces.size())}};
    m.faces = std::move(faces);
    return m;
}

// A bone mesh that deforms the flesh mesh of that name.
inline p3d::Mesh BoneMesh(const std::string &name, const std::string &flesh,
                          std::vector<p3d::Vec3> vertices, std::vector<p3d::BoneWeight> weights) {
    p3d::Mesh m;
    m.name = name;
    m.flags = p3d::kMeshBone;
    m.fleshName = flesh;
    m.vertices = std::move(vertices);
    m.weights = std::move(weights);
    return m;
}

} // namespace test
