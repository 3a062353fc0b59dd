// Frames per second of the whole engine path on a headless 640 x 480 window: a scene of about
// 5,000 textured, lit triangles (a wavy grid with a bilinear texture and one light), updated,
// transformed, lit and drawn through the dispatcher's operations each frame.

#include "engine/abi/abi.h"
#include "engine/abi/mesh_layout.h"
#include "engine/abi/ops.h"
#include "engine/abi/scene_layout.h"
#include "engine/dispatch/dispatch.h"
#include "engine/render/ri.h"
#include "platform/os/os.h"
#include "platform/window/window.h"
#include "tests/engine/engine_fixture.h"

#include <benchmark/benchmark.h>
#include <strings.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using test::Do;
using test::Pump;

// A 64 x 64 24-bit checker TGA in the temp folder, which becomes the working folder; its
// name there.
std::string WriteTexture() {
    const char *tmp = std::getenv("TMPDIR");
    if (chdir(tmp ? tmp : "/tmp") != 0)
        return "";
    std::string path = "bench_chk_" + std::to_string(getpid()) + ".tga";
    std::string t(18, '\0');
    t[2] = 2;
    t[12] = 64;
    t[14] = 64;
    t[16] = 24;
    t[17] = 0x20;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            bool light = ((x / 8) ^ (y / 8)) & 1;
            t += char(light ? 0xE0 : 0x40);
            t += char(light ? 0xD0 : 0x60);
            t += char(light ? 0xC0 : 0x90);
        }
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(t.data(), 1, t.size(), f);
        std::fclose(f);
    }
    return path;
}

std::int32_t MaterialNumber(e3dScene *scene, const char *name) {
    std::int32_t n = 0;
    for (e3dNamedObject *m = scene->ri[0]->materials.head; m; m = m->next, ++n)
        if (!strcasecmp(m->name, name))
            return n;
    return -1;
}

// Opens the display and builds the scene once (the benchmark function runs several times);
// the scene's address, or 0 with the reason in *error.
e3dWord MakeScene(const char **error) {
    setenv("VESKAR_HEADLESS", "1", 1);
    static std::uint64_t now;
    os::SetTimeSource([] { return now += 50'000'000u; });
    e3dEngine_Start();
    e3dLib_Begin(0);
    Do(e3dDO_INIT);
    std::int32_t devices = 0;
    e3dLib_Get(1, 0, &devices);
    Do(e3dDO_SELECT_DEVICE, 0, 0);
    giWindow *display = e3dLib_Open(640, 480, 0, 0);
    if (!display) {
        *error = "no display";
        return 0;
    }
    std::string texture = WriteTexture();
    std::string text = "Camera Eye { Source 0 260 -520 Target 0 0 0 FOV 60 } "
                       "Material Ground { Gouraud Diffuse 1 1 1 Texture " +
                       texture +
                       " { bilinear } } "
                       "Light Lamp { Source -300 400 -300 Color 1 1 1 Multiplier 1 Ranges 0 5000 }";
    e3dWord sceneWord = e3dLib_Create(0, e3dWord_FromPtr("Bench"), 0);
    auto *scene = e3dWord_Ptr<e3dScene>(sceneWord);
    Do(e3dDO_PARSE_TEXT, sceneWord, 0, e3dWord_FromPtr(text.c_str()));

    // 51 x 51 vertices, 50 x 50 quads: 5,000 triangles.
    constexpr int n = 50;
    constexpr int verts = (n + 1) * (n + 1), faces = 2 * n * n;
    auto *mesh = e3dWord_Ptr<e3dMesh>(
        Do(e3dDO_NEW_MESH, sceneWord, 0, e3dWord_FromPtr("grid"), 0, 0, 0, 0, verts, faces, 1));
    if (!mesh) {
        *error = "no mesh";
        return 0;
    }
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x)
            mesh->vertices[z * (n + 1) + x] = {float(x - n / 2) * 12.0f,
                                               20.0f * std::sin(float(x) * 0.4f) *
                                                   std::cos(float(z) * 0.3f),
                                               float(z - n / 2) * 12.0f};
    int f = 0;
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            auto at = [&](int dx, int dz) { return std::uint16_t((z + dz) * (n + 1) + x + dx); };
            float u0 = float(x) / 8.0f, u1 = float(x + 1) / 8.0f;
            float v0 = float(z) / 8.0f, v1 = float(z + 1) / 8.0f;
            // Counter-clockwise seen from above, as the camera sees them.
            mesh->faces[f] = e3dFace{{at(0, 0), at(1, 1), at(0, 1)}};
            mesh->cornerUV[f] = e3dCornerUV{{u0, v0, u1, v1, u0, v1}};
            ++f;
            mesh->faces[f] = e3dFace{{at(0, 0), at(1, 0), at(1, 1)}};
            mesh->cornerUV[f] = e3dCornerUV{{u0, v0, u1, v0, u1, v1}};
            ++f;
        }
    std::strcpy(mesh->groups[0].material, "Ground");
    mesh->groups[0].materialNumber = MaterialNumber(scene, "Ground");
    mesh->ComputeBounds();
    Do(e3dDO_UPDATE, sceneWord); // prepares the scene
    mesh->PrepareNormals(scene);
    mesh->ComputeNormals();
    Do(e3dDO_SET_CAMERA, sceneWord, 0, e3dWord_FromPtr("Eye"));
    Do(e3dDO_UPDATE, sceneWord);
    Do(e3dDO_RENDER_PIPELINE, sceneWord);
    std::remove(texture.c_str());
    return sceneWord;
}

void BM_EnginePipeline(benchmark::State &state) {
    static const char *error = nullptr;
    static e3dWord scene = MakeScene(&error);
    if (!scene) {
        state.SkipWithError(error);
        return;
    }
    for (auto _ : state) {
        Do(e3dDO_UPDATE, scene);
        Do(e3dDO_RENDER_PIPELINE, scene);
        Pump();
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["triangles"] = e3dWord_Ptr<e3dScene>(scene)->stats.visibleTriangles;
}
BENCHMARK(BM_EnginePipeline)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
