// Bodies of 30 nodes (a root pivot and a chain of 29 children), each with full position and
// rotation tracks of 30 keys, animated one frame per step.
#include "engine/bodies/body.h"
#include "engine/core/scene_list.h"
#include "engine/scene/scene_life.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds the binary input for the body readers in memory, so the benchmark needs no data files.
struct Bytes {
    std::vector<std::uint8_t> data;
    // Lowest byte first whatever the host: 0x1E becomes 1E 00 00 00.
    void Word(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data.push_back(std::uint8_t(v >> (8 * i)));
    }
    void Float(float f) {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        Word(v);
    }
    // A fixed field of 32 bytes padded with zeros. The name must not exceed 32 bytes, as the copy
    // is unchecked; the names used here are far shorter.
    void Name(const std::string &name) {
        std::uint8_t field[32] = {};
        std::memcpy(field, name.data(), name.size());
        data.insert(data.end(), field, field + 32);
    }
};

constexpr int kNodes = 30;
constexpr int kKeys = 30;

// Feeds the body two blocks made here: first the nodes, then an animation whose tracks refer to
// those nodes by name, so both loops must build the same "n0" to "n29".
e3dBody *MakeBody(e3dScene *scene, const char *name) {
    e3dBody *body = e3dScene_NewBody(scene, name);
    Bytes nodes;
    for (int i = 0; i < kNodes; ++i) {
        nodes.Word(0xF005AABB);
        for (int k = 0; k < 6; ++k)
            nodes.Float(k == 3 ? 1.0f : 0.0f);
        nodes.Name("n" + std::to_string(i));
        // Each node names the one before it as its parent, which makes the chain; "NULL" marks the
        // root.
        nodes.Name(i ? "n" + std::to_string(i - 1) : "NULL");
    }
    nodes.Word(0xFFFFED00);
    body->ReadBinary(scene, nodes.data.data(), nodes.data.size());
    Bytes anim;
    anim.Name("walk");
    // Keys are numbered from 0, so 30 keys end at frame 29.
    anim.Word(kKeys - 1);
    // One track is 1864 bytes: 30 position keys of 7 floats, 30 rotation keys of 8, and 64 bytes
    // of name and counts. The counts must agree with the floats that follow them.
    for (int i = 0; i < kNodes; ++i) {
        anim.Word(1);
        anim.Name("n" + std::to_string(i));
        anim.Word(1); // full position keys
        anim.Word(kKeys);
        for (int k = 0; k < kKeys; ++k)
            for (float f : {float(k), 0.0f, 0.0f, 0.0f, float(k), float(k % 3), 0.0f})
                anim.Float(f);
        anim.Word(0);
        anim.Word(0); // no scale keys
        anim.Word(1); // full rotation keys
        anim.Word(kKeys);
        for (int k = 0; k < kKeys; ++k)
            for (float f : {float(k), 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.05f})
                anim.Float(f);
        anim.Word(0); // no toggles
    }
    anim.Word(0xFFFFED00);
    body->ReadAnimation(scene, anim.data.data(), anim.data.size());
    body->BuildTables();
    // The benchmark library picks the number of steps, which can run far past frame 29.
    body->SetFlags(e3dBODY_LOOP, true);
    return body;
}

void BM_AnimateBody30Nodes(benchmark::State &state) {
    e3dScene *scene = e3dNewScene("bench-bodies", nullptr);
    e3dBody *body = MakeBody(scene, "b");
    // Building the body stays outside the timed loop. Each step continues from the frame the last
    // one left, and DoNotOptimize keeps the result in use.
    for (auto _ : state)
        benchmark::DoNotOptimize(body->Animate(1.0f, true));
    // One item is a step of the whole body, not of a single node.
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("body steps of 30 nodes");
    scene->RemoveBody(body);
}
BENCHMARK(BM_AnimateBody30Nodes);

} // namespace
