#pragma once
// Binary body and animation records built in memory, and a scene that holds bodies.

#include "../engine_state_guard.h"
#include "engine/abi/body_layout.h"
#include "engine/bodies/body.h"
#include "engine/core/scene_list.h"
#include "engine/scene/scene_life.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace test {

struct Bytes {
    std::vector<std::uint8_t> data;
    Bytes &Word(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data.push_back(std::uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes &Floats(std::initializer_list<float> values) {
        for (float f : values) {
            std::uint32_t v;
            std::memcpy(&v, &f, 4);
            Word(v);
        }
        return *this;
    }
    Bytes &Name(const std::string &name) {
        const size_t at = data.size();
        data.resize(at + 32, 0);
        std::memcpy(data.data() + at, name.data(), name.size() < 31 ? name.size() : 31);
        return *this;
    }
    Bytes &Append(const Bytes &other) {
        data.insert(data.end(), other.data.begin(), other.data.end());
        return *this;
    }
};

// A node record of a body chunk: a pivot at point + offset, or a node of a scene object.
inline Bytes PivotRecord(const std::string &name, const std::string &father, float x = 0,
                         float y = 0, float z = 0) {
    Bytes b;
    b.Word(0xF005AABB).Floats({x, y, z, 0, 0, 0}).Name(name).Name(father);
    return b;
}
inline Bytes ObjectRecord(const std::string &name, const std::string &father) {
    Bytes b;
    b.Word(0).Name(name).Name(father);
    return b;
}

// Mesh or pivot key data: a short position track moving along x from 0 to distance over
// frames 0..last, empty scale and rotation tracks, no toggles.
inline Bytes MoveKeys(float distance, int last) {
    Bytes b;
    b.Word(0).Word(2).Floats({0, 0, 0, 0, float(last), distance, 0, 0});
    b.Word(0).Word(0); // scale
    b.Word(0).Word(0); // rotation
    b.Word(0);         // toggles
    return b;
}

// An animation chunk (short form, frames 0..last) with move keys for each node.
inline Bytes AnimationChunk(const std::string &name, int last,
                            std::initializer_list<std::pair<std::string, float>> nodes) {
    Bytes b;
    b.Name(name).Word(std::uint32_t(last));
    for (const auto &n : nodes)
        b.Word(1).Name(n.first).Append(MoveKeys(n.second, last));
    b.Word(0xFFFFED00);
    return b;
}

struct BodyScene {
    EngineStateGuard hooks;
    e3dScene *scene;
    explicit BodyScene(const char *name) { scene = e3dNewScene(name, nullptr); }
    ~BodyScene() { e3dDeleteScene(scene); }
};

} // namespace test
