#include "engine/objects/light.h"

#include "engine/abi/mesh_layout.h"
#include "engine/abi/scene_layout.h"
#include "engine/core/scene_list.h"
#include "engine/objects/mesh.h"
#include "engine/render/mesh_factory.h"
#include "engine/scene/scene_life.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr float kDeg = 3.14159265358979f / 180.0f;

// A mesh of one lit vertex at the origin with normal (0, 0, 1), its bounds made.
struct OneVertex {
    e3dMesh mesh;
    OneVertex() {
        EXPECT_EQ(mesh.Allocate(1, 0, 0), 1);
        mesh.mainMatrix.SetIdentity();
        mesh.ComputeBounds();
        EXPECT_EQ(mesh.AllocateNormals(1), 1);
        mesh.normals[0] = {0, 0, 1};
        mesh.normalRecords[0].renderFlags = 0x1;
    }
    e3dColour4 Colour() const { return mesh.lightColours[0]; }
};

struct LightCase {
    const char *what;
    std::uint32_t flags;
    e3dVector source, target;
    float nearRange, farRange, hotSpot, fallOff;
    std::int32_t result;
    float factor; // of the colour (1, 0.5, 0.25)
};

e3dVector Toward(float degrees) {
    // From (0, 0, 10) aimed this many degrees off the vertex at the origin.
    return {10 * std::sin(degrees * kDeg), 0, 10 - 10 * std::cos(degrees * kDeg)};
}

const LightCase kCases[] = {
    {"omni straight above", 0, {0, 0, 10}, {}, 0, 0, 0, 0, 1, 1},
    {"omni at 45 degrees", 0, {0, 10, 10}, {}, 0, 0, 0, 0, 1, 0.70710678f},
    {"omni behind the normal", 0, {0, 0, -10}, {}, 0, 0, 0, 0, 1, 0},
    {"omni beyond its far range", 0, {0, 0, 30}, {}, 5, 20, 0, 0, 1, 0},
    {"attenuated between near and far",
     e3dLIGHT_ATTENUATION,
     {0, 0, 10},
     {},
     5,
     20,
     0,
     0,
     1,
     2.0f / 3.0f},
    {"attenuated inside the near range", e3dLIGHT_ATTENUATION, {0, 0, 3}, {}, 5, 20, 0, 0, 1, 1},
    {"attenuated out of reach", e3dLIGHT_ATTENUATION, {0, 0, 25}, {}, 5, 20, 0, 0, 0, 0},
    {"attenuated with zero ranges", e3dLIGHT_ATTENUATION, {0, 0, 10}, {}, 0, 0, 0, 0, 1, 1},
    {"spot straight ahead", e3dLIGHT_SPOT, {0, 0, 10}, {0, 0, 0}, 0, 0, 20, 40, 1, 1},
    {"spot inside the hot spot", e3dLIGHT_SPOT, {0, 0, 10}, Toward(5), 0, 0, 20, 40, 1, 1},
    {"spot half way through the fall-off",
     e3dLIGHT_SPOT,
     {0, 0, 10},
     Toward(15),
     0,
     0,
     20,
     40,
     1,
     0.5f},
    {"spot at the fall-off half-angle", e3dLIGHT_SPOT, {0, 0, 10}, Toward(20), 0, 0, 20, 40, 1, 0},
    {"spot outside its cone", e3dLIGHT_SPOT, {0, 0, 10}, Toward(30), 0, 0, 20, 40, 1, 0},
    {"spot with zero cone, straight", e3dLIGHT_SPOT, {0, 0, 10}, {0, 0, 0}, 0, 0, 0, 0, 1, 1},
    {"spot with zero cone, aside", e3dLIGHT_SPOT, {0, 0, 10}, Toward(1), 0, 0, 0, 0, 1, 0},
    {"attenuated spot",
     e3dLIGHT_SPOT | e3dLIGHT_ATTENUATION,
     {0, 0, 10},
     Toward(15),
     5,
     20,
     20,
     40,
     1,
     0.5f * 2.0f / 3.0f},
};

TEST(LightVertex, RoutinesAndTermsByCase) {
    for (const LightCase &c : kCases) {
        SCOPED_TRACE(c.what);
        OneVertex v;
        e3dLight light;
        light.flags = c.flags;
        light.colour[0] = 1;
        light.colour[1] = 0.5f;
        light.colour[2] = 0.25f;
        light.view.Source = c.source;
        light.view.Target = c.target;
        light.nearRange = c.nearRange;
        light.farRange = c.farRange;
        light.hotSpot = c.hotSpot;
        light.fallOff = c.fallOff;
        v.mesh.lightColours[0] = {0.9f, 0.9f, 0.9f, 1};
        EXPECT_EQ(e3dLight_RoutineFor(&light)(&light, &v.mesh, 0, nullptr), c.result);
        if (!c.result)
            continue;
        e3dColour4 got = v.Colour();
        EXPECT_NEAR(got.r, 1 * c.factor, 1e-5);
        EXPECT_NEAR(got.g, 0.5f * c.factor, 1e-5);
        EXPECT_NEAR(got.b, 0.25f * c.factor, 1e-5);
        EXPECT_EQ(got.a, 1.0f);
    }
}

TEST(LightVertex, LaterLightsAddUpToOne) {
    OneVertex v;
    e3dLight light;
    light.colour[0] = light.colour[1] = light.colour[2] = 0.75f;
    light.view.Source = {0, 0, 10};
    e3dLight_LightOmni(&light, &v.mesh, 0, nullptr);
    light.colour[2] = 0.1f;
    e3dLight_LightOmni(&light, &v.mesh, ~0u, nullptr);
    EXPECT_EQ(v.Colour().r, 1.0f);
    EXPECT_NEAR(v.Colour().b, 0.85f, 1e-6);
}

TEST(LightVertex, MeshesMovedAndTurnedAreLitInTheirOwnSpace) {
    OneVertex v;
    v.mesh.position = {100, 0, 0};
    // Turned so that the mesh's +z points along world +x.
    v.mesh.mainMatrix = e3dMatrix{{0, 0, 1, 0, 1, 0, -1, 0, 0}};
    e3dLight light;
    light.colour[0] = light.colour[1] = light.colour[2] = 1;
    light.view.Source = {110, 0, 0};
    e3dLight_LightOmni(&light, &v.mesh, 0, nullptr);
    EXPECT_NEAR(v.Colour().r, 1.0f, 1e-6);
}

// Environment-mapped vertices (render flag 0x4) get their normal turned by the given matrix
// into the second normal array, by the first light of a pass only; the picking pass turns the
// normals of a lit mesh there too.
TEST(LightVertex, EnvironmentMappedNormalsAndThePickingPassTurnTheNormals) {
    e3dMesh mesh;
    ASSERT_EQ(mesh.Allocate(2, 0, 0), 1);
    mesh.mainMatrix.SetIdentity();
    mesh.ComputeBounds();
    ASSERT_EQ(mesh.AllocateNormals(2), 1);
    mesh.normals[0] = mesh.normals[1] = {0, 0, 1};
    mesh.normalRecords[0].renderFlags = 0x1 | 0x4;
    mesh.normalRecords[1].renderFlags = 0x1;
    const e3dMatrix quarter{{0, 0, 1, 0, 1, 0, -1, 0, 0}}; // z turns to x
    e3dLight light;
    light.colour[0] = 1;
    light.view.Source = {0, 0, 10};
    e3dLight_LightOmni(&light, &mesh, 0, &quarter);
    ASSERT_NE(mesh.viewNormals, nullptr);
    EXPECT_EQ(mesh.viewNormalSlots, 2 + 8);
    EXPECT_FLOAT_EQ(mesh.viewNormals[0].x, 1);
    EXPECT_FLOAT_EQ(mesh.viewNormals[0].z, 0);
    EXPECT_FLOAT_EQ(mesh.viewNormals[1].z, 0); // not environment-mapped: untouched
    // A later light of the pass leaves them; so does a first light without a matrix.
    mesh.normals[0] = {0, 1, 0};
    e3dLight_LightOmni(&light, &mesh, ~0u, &quarter);
    e3dLight_LightOmni(&light, &mesh, 0, nullptr);
    EXPECT_FLOAT_EQ(mesh.viewNormals[0].x, 1);
    EXPECT_FLOAT_EQ(mesh.viewNormals[0].y, 0);

    // Pass 2, without a camera: the view matrix is the main matrix.
    mesh.mainMatrix = quarter;
    mesh.normals[1] = {0, 0, 1};
    mesh.pass = 2;
    mesh.currentBuffer = mesh.passBuffers[2];
    mesh.Transform(nullptr, nullptr);
    EXPECT_FLOAT_EQ(mesh.viewNormals[0].y, 1); // (0, 1, 0) stays
    EXPECT_FLOAT_EQ(mesh.viewNormals[1].x, 1);
    EXPECT_FLOAT_EQ(mesh.viewNormals[1].z, 0);
    // More normals: the array is made again for the new count.
    ASSERT_EQ(mesh.AllocateNormals(5), 1);
    mesh.Transform(nullptr, nullptr);
    EXPECT_EQ(mesh.viewNormalSlots, 5 + 8);
}

TEST(LightVertex, AVertexAtTheLightAndUnlitVerticesGetNoNaN) {
    OneVertex v;
    e3dLight light;
    light.colour[0] = 1;
    light.view.Source = {0, 0, 0};
    for (auto fn : {e3dLight_LightOmni, e3dLight_LightOmniAttenuated, e3dLight_LightSpot,
                    e3dLight_LightSpotAttenuated}) {
        fn(&light, &v.mesh, 0, nullptr);
        EXPECT_FALSE(std::isnan(v.Colour().r));
    }
    v.mesh.normalRecords[0].renderFlags = 0;
    v.mesh.lightColours[0].r = 0.5f;
    light.view.Source = {0, 0, 1};
    e3dLight_LightOmni(&light, &v.mesh, 0, nullptr);
    EXPECT_EQ(v.Colour().r, 0.5f);
}

// A mesh of random vertices, normals, render flags and colours from a seed: magnitudes spread
// over many powers of two (so sums round), the odd values mixed in (zeros, infinities, NaN,
// huge, tiny and denormal), vertices at the light and at exactly its far range.
// With separate normals the vertices come by random run lengths.
void RandomMesh(e3dMesh &mesh, std::uint32_t seed, const e3dLight &light, bool separate = false) {
    std::mt19937 rng(seed);
    const float odd[] = {0.0f,  -0.0f,  INFINITY, -INFINITY, NAN,
                         1e30f, -1e30f, 1e-30f,   1e-41f,    1.0f};
    auto value = [&](float scale) {
        if (rng() % 16 == 0)
            return odd[rng() % (sizeof odd / sizeof *odd)];
        float u = std::uniform_real_distribution<float>(-1, 1)(rng);
        return std::ldexp(u, int(rng() % 12) - 6) * scale;
    };
    std::int32_t n = 1 + std::int32_t(rng() % 40);
    ASSERT_EQ(mesh.Allocate(n, 0, 0), 1);
    mesh.mainMatrix.SetIdentity();
    if (separate)
        mesh.flags |= e3dMESH_SEPARATE_NORMALS;
    // Some meshes have normals for the box corners too.
    ASSERT_EQ(mesh.AllocateNormals(rng() % 4 ? n : n + 8), 1);
    for (std::int32_t i = 0; separate && i < n + 8; i++)
        mesh.runLengths[i] = std::uint8_t(rng() % 3);
    const e3dVector &l = light.view.Source;
    for (std::int32_t i = 0; i < n + 8; i++) {
        switch (rng() % 12) {
        case 0:
            mesh.vertices[i] = l;
            break;
        case 1:
            mesh.vertices[i] = {l.x, l.y - light.farRange, l.z};
            break;
        default:
            mesh.vertices[i] = {value(30), value(30), value(30)};
        }
    }
    mesh.ComputeBounds();
    for (std::int32_t i = 0; i < mesh.normalCount + 8; i++) {
        mesh.normals[i] = {value(1), value(1), value(1)};
        mesh.normalRecords[i].renderFlags = std::uint16_t(rng() % 4   ? 0x1
                                                          : rng() % 2 ? 0x1 | 0x4
                                                                      : 0);
        mesh.lightColours[i] = {std::fabs(value(1)), std::fabs(value(1)), std::fabs(value(1)),
                                value(1)};
    }
}

// A light of a random kind, colour, place and ranges.
void RandomLight(e3dLight &light, std::mt19937 &rng) {
    const std::uint32_t kinds[] = {0, e3dLIGHT_ATTENUATION, e3dLIGHT_SPOT,
                                   e3dLIGHT_SPOT | e3dLIGHT_ATTENUATION};
    light.flags = kinds[rng() % 4];
    for (float &c : light.colour)
        c = std::uniform_real_distribution<float>(0, 1)(rng);
    light.multiplier = std::uniform_real_distribution<float>(0.5f, 2)(rng);
    light.view.Source = {float(int(rng() % 41) - 20), float(int(rng() % 41) - 20),
                         float(int(rng() % 41) - 20)};
    light.nearRange = rng() % 3 ? float(rng() % 10) : 0;
    light.farRange = rng() % 3 ? light.nearRange + float(rng() % 40) : 0;
    light.hotSpot = 30;
    light.fallOff = 60;
}

std::vector<std::uint8_t> Bits(const void *p, std::size_t n) {
    const auto *b = static_cast<const std::uint8_t *>(p);
    return {b, b + n};
}

// The four-at-a-time path gives every colour channel and turned normal the bits of the
// one-at-a-time arithmetic, over random meshes and lights of every kind, a first light and a
// later one.
TEST(LightVertex, FourAtATimeMatchesOneAtATimeBitForBit) {
    if (!e3dLight_UseLanes(true))
        GTEST_SKIP() << "no AVX2 here";
    const e3dMatrix turn{{0, 0, 1, 0, 1, 0, -1, 0, 0}};
    std::mt19937 rng(48);
    for (std::uint32_t seed = 0; seed < 400; seed++) {
        SCOPED_TRACE(seed);
        e3dLight lights[2];
        for (e3dLight &light : lights)
            RandomLight(light, rng);
        e3dMesh scalar, lanes;
        RandomMesh(scalar, seed, lights[0]);
        RandomMesh(lanes, seed, lights[0]);
        for (int k = 0; k < 2; k++) {
            std::uint32_t passMask = k == 0 ? 0u : ~0u;
            ASSERT_TRUE(e3dLight_UseLanes(false));
            std::int32_t want =
                e3dLight_RoutineFor(&lights[k])(&lights[k], &scalar, passMask, &turn);
            ASSERT_TRUE(e3dLight_UseLanes(true));
            EXPECT_EQ(e3dLight_RoutineFor(&lights[k])(&lights[k], &lanes, passMask, &turn), want);
        }
        std::size_t slots = std::size_t(scalar.normalCount) + 8;
        EXPECT_EQ(Bits(lanes.lightColours, slots * sizeof(e3dColour4)),
                  Bits(scalar.lightColours, slots * sizeof(e3dColour4)));
        ASSERT_EQ(lanes.viewNormals != nullptr, scalar.viewNormals != nullptr);
        if (scalar.viewNormals) {
            EXPECT_EQ(Bits(lanes.viewNormals, slots * sizeof(e3dVector)),
                      Bits(scalar.viewNormals, slots * sizeof(e3dVector)));
        }
    }
    e3dLight_UseLanes(true);
}

// Random lights of every kind in a row, over random meshes (one with separate normals, one
// sharing another's colours, as a clone does), called as a render pass calls them: queued in
// a batch and done at its end or mesh by mesh as they are settled (with the vertices each
// needs), every colour channel (of the vertices needed), turned normal and result has the
// bits of the lights done one by one, one vertex at a time.
TEST(LightVertex, ABatchGivesTheBitsOfTheLightsOneByOne) {
    const e3dMatrix turn{{0, 0, 1, 0, 1, 0, -1, 0, 0}};
    std::mt19937 rng(4848);
    for (bool lanes : {true, false}) {
        if (lanes && !e3dLight_UseLanes(true))
            continue; // no AVX2 here
        for (std::uint32_t round = 0; round < 150; round++) {
            SCOPED_TRACE(std::string(lanes ? "lanes " : "one at a time ") + std::to_string(round));
            e3dLight lights[3];
            for (e3dLight &light : lights)
                RandomLight(light, rng);
            const int lightCount = 1 + int(rng() % 3);
            // [0] one by one, [1] in a batch; mesh 3 shares mesh 0's colours.
            e3dMesh meshes[2][4];
            e3dColour4 *own[2];
            const std::uint32_t seed = rng();
            for (auto &set : meshes)
                for (int k = 0; k < 4; k++)
                    RandomMesh(set[k], seed + std::uint32_t(k == 3 ? 0 : k), lights[0], k == 2);
            for (int s = 0; s < 2; s++) {
                // As many colours as mesh 0, somewhere else.
                for (std::int32_t i = 0; i < e3dMesh_VertexSlots(&meshes[s][3]); i++)
                    meshes[s][3].vertices[i].AddAssign(e3dVector{1, 2, 3});
                own[s] = meshes[s][3].lightColours;
                meshes[s][3].lightColours = meshes[s][0].lightColours;
            }
            // Vertices needed: a third of them, the others left out where they may be.
            std::vector<std::uint8_t> need[4];
            for (int k = 0; k < 4; k++)
                for (std::int32_t i = 0; i < e3dMesh_VertexSlots(&meshes[1][k]); i++)
                    need[k].push_back(rng() % 3 == 0);
            std::int32_t results[2][3][4];
            for (int s = 0; s < 2; s++) {
                ASSERT_TRUE(e3dLight_UseLanes(s == 0 ? false : lanes));
                bool lit[4] = {};
                if (s == 1)
                    e3dLight_BeginBatch();
                for (int l = 0; l < lightCount; l++)
                    for (int k = 0; k < 4; k++) {
                        results[s][l][k] = e3dLight_RoutineFor(&lights[l])(
                            &lights[l], &meshes[s][k], lit[k] ? ~0u : 0u, &turn);
                        lit[k] = lit[k] || results[s][l][k];
                    }
                if (s == 1 && round % 2) {
                    e3dLight_EndBatch();
                } else if (s == 1) {
                    // Closed, then settled mesh by mesh in a random order (mesh 3 settles 0's
                    // colours and 0 settles 3's).
                    e3dLight_CloseBatch();
                    int order[4] = {0, 1, 2, 3};
                    std::shuffle(order, order + 4, rng);
                    // Every mesh but 1 shares its colours or has separate normals: what they
                    // need is not enough to leave any vertex out.
                    for (int k : order)
                        e3dLight_Settle(&meshes[1][k], need[k].data());
                }
            }
            for (int l = 0; l < lightCount; l++)
                for (int k = 0; k < 4; k++)
                    EXPECT_EQ(results[1][l][k], results[0][l][k]);
            for (int k = 0; k < 4; k++) {
                SCOPED_TRACE(k);
                std::size_t slots = std::size_t(meshes[0][k].normalCount) + 8;
                if (k == 1 && round % 2 == 0) {
                    // Only the needed vertices of the mesh settled with what it needs.
                    for (std::size_t i = 0; i < slots && i < need[1].size(); i++)
                        if (need[1][i]) {
                            EXPECT_EQ(Bits(&meshes[1][k].lightColours[i], sizeof(e3dColour4)),
                                      Bits(&meshes[0][k].lightColours[i], sizeof(e3dColour4)))
                                << "vertex " << i;
                        }
                    continue;
                }
                EXPECT_EQ(Bits(meshes[1][k].lightColours, slots * sizeof(e3dColour4)),
                          Bits(meshes[0][k].lightColours, slots * sizeof(e3dColour4)));
                ASSERT_EQ(meshes[1][k].viewNormals != nullptr, meshes[0][k].viewNormals != nullptr);
                if (meshes[0][k].viewNormals) {
                    EXPECT_EQ(Bits(meshes[1][k].viewNormals, slots * sizeof(e3dVector)),
                              Bits(meshes[0][k].viewNormals, slots * sizeof(e3dVector)));
                }
            }
            for (int s = 0; s < 2; s++)
                meshes[s][3].lightColours = own[s];
        }
    }
    e3dLight_UseLanes(true);
}

// A mesh destroyed or given new arrays while its lights wait settles every waiting mesh first:
// no work is left to read freed arrays (the sanitizer build sees it), and the others' colours
// are done as they would have been.
TEST(LightVertex, NewArraysAndDestructionSettleAWaitingBatch) {
    e3dLight light;
    light.colour[0] = 1;
    light.view.Source = {0, 0, 10};
    for (int how = 0; how < 2; how++) {
        SCOPED_TRACE(how == 0 ? "destroyed" : "new normals");
        auto going = std::make_unique<OneVertex>();
        OneVertex staying;
        e3dLight_BeginBatch();
        e3dLight_LightOmni(&light, &going->mesh, 0, nullptr);
        e3dLight_LightOmni(&light, &staying.mesh, 0, nullptr);
        e3dLight_CloseBatch();
        if (how == 0)
            going.reset();
        else
            ASSERT_EQ(going->mesh.AllocateNormals(3), 1);
        EXPECT_EQ(staying.Colour().r, 1.0f);
        e3dLight_SettleAll();
        if (going) {
            EXPECT_EQ(going->mesh.lightColours[0].r, 0.0f); // the new array, not lit
        }
    }
}

TEST(LightVertex, WhichLightsTakePartAndWhatTheyExclude) {
    e3dLight light;
    EXPECT_TRUE(e3dLight_Lights(&light));
    for (std::uint32_t f : {e3dLIGHT_OFF, e3dLIGHT_BLACK, e3dLIGHT_FAKE}) {
        light.flags = f;
        EXPECT_FALSE(e3dLight_Lights(&light));
    }
    e3dMesh mesh;
    mesh.nameCode = 1234;
    EXPECT_FALSE(e3dLight_Excludes(&light, &mesh));
    light.exclusionCodes[3] = 1234; // the fourth slot does not count
    light.exclusionCount = 3;
    EXPECT_FALSE(e3dLight_Excludes(&light, &mesh));
    light.exclusionCodes[1] = 1234;
    EXPECT_TRUE(e3dLight_Excludes(&light, &mesh));
    light.exclusionCodes[1] = -1;
    light.excludedMeshes.Add(reinterpret_cast<std::uintptr_t>(&mesh));
    EXPECT_TRUE(e3dLight_Excludes(&light, &mesh));
}

// Little-endian record bytes.
struct Bytes {
    std::vector<std::uint8_t> b;
    Bytes &U32(std::uint32_t v) {
        for (int i = 0; i < 4; i++)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes &F32(float f) {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    Bytes &Name(const char *n) {
        char field[E3D_NAME_SIZE] = {};
        std::strncpy(field, n, E3D_NAME_SIZE - 1);
        b.insert(b.end(), field, field + E3D_NAME_SIZE);
        return *this;
    }
};

Bytes Record(std::uint32_t flags) {
    Bytes r;
    r.U32(flags);
    for (float f :
         {0.5f, 0.25f, 1.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 2.0f, 10.0f, 100.0f, 30.0f, 45.0f})
        r.F32(f);
    return r;
}

TEST(LightBinary, FieldsAndEndMark) {
    Bytes r = Record(e3dLIGHT_SPOT | e3dLIGHT_SHADOW);
    r.U32(7).U32(e3dTAG_END).U32(99);
    e3dLight light;
    EXPECT_EQ(e3dLight_ReadBinary(&light, nullptr, r.b.data(), r.b.size()), r.b.size() - 4);
    EXPECT_EQ(light.flags, e3dLIGHT_SPOT | e3dLIGHT_STATUS_2000);
    EXPECT_EQ(light.colour[1], 0.25f);
    EXPECT_EQ(light.view.Source.z, 3.0f);
    EXPECT_EQ(light.view.Target.x, 4.0f);
    EXPECT_EQ(light.multiplier, 2.0f);
    EXPECT_EQ(light.nearRange, 10.0f);
    EXPECT_EQ(light.farRange, 100.0f);
    EXPECT_EQ(light.hotSpot, 30.0f);
    EXPECT_EQ(light.fallOff, 45.0f);
    EXPECT_EQ(light.view.FOV, 45.0f);
    EXPECT_EQ(light.excludedMeshes.count, 0);
}

TEST(LightBinary, ExcludedMeshesFoundByName) {
    e3dScene *scene = e3dNewScene("light_binary_scene", nullptr);
    ASSERT_NE(scene, nullptr);
    e3dMesh *wall = e3dMesh_New(scene, "wall", 3, 1, 1);
    ASSERT_NE(wall, nullptr);
    Bytes r = Record(e3dLIGHT_EXCLUDED_LIST);
    r.U32(2).Name("nothing").Name("wall").U32(e3dTAG_END);
    e3dLight light;
    EXPECT_EQ(e3dLight_ReadBinary(&light, scene, r.b.data(), r.b.size()), r.b.size());
    EXPECT_EQ(light.excludedMeshes.count, 1);
    EXPECT_TRUE(e3dLight_Excludes(&light, wall));
    e3dDeleteScene(scene);
}

TEST(LightBinary, ShortRecordsFail) {
    Bytes full = Record(e3dLIGHT_EXCLUDED_LIST);
    full.U32(1).Name("wall").U32(e3dTAG_END);
    e3dLight light;
    for (std::size_t size : {std::size_t(0), std::size_t(59), std::size_t(62), std::size_t(64 + 31),
                             full.b.size() - 1}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(e3dLight_ReadBinary(&light, nullptr, full.b.data(), size), 0u);
    }
    Bytes huge = Record(e3dLIGHT_EXCLUDED_LIST);
    huge.U32(0xFFFFFFFF).U32(e3dTAG_END);
    EXPECT_EQ(e3dLight_ReadBinary(&light, nullptr, huge.b.data(), huge.b.size()), 0u);
    Bytes noEnd = Record(0);
    noEnd.U32(1).U32(2);
    EXPECT_EQ(e3dLight_ReadBinary(&light, nullptr, noEnd.b.data(), noEnd.b.size()), 0u);
}

TEST(LightRecord, ConstructedDefaults) {
    e3dLight light;
    EXPECT_EQ(light.kind, e3dTAG_LIGHT);
    EXPECT_EQ(light.flags, e3dLIGHT_STATUS_2000);
    EXPECT_EQ(light.factorRanges[0], 0.0f);
    EXPECT_EQ(light.factorRanges[1], 1.0f);
    EXPECT_EQ(light.exclusionCount, 0);
    for (int c : light.exclusionCodes)
        EXPECT_EQ(c, -1);
    EXPECT_TRUE(e3dLight_IsLive(&light));
}

} // namespace
