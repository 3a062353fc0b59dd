// The physics environment over arbitrary scene text: forces, particle emitters, sensor sets and
// property links, then physics steps, particle steps and link evaluations, and removals of the
// objects they point at. Bodies are not animated here: their nodes are the bodies' own matter.

#include "base/core/path.h"
#include "base/text/macro.h"
#include "base/text/set.h"
#include "engine/abi/physics_layout.h"
#include "engine/bodies/body.h"
#include "engine/bodies/physics_local.h"
#include "engine/bodies/property_link.h"
#include "engine/bodies/sensor.h"
#include "engine/core/scene_list.h"
#include "engine/objects/light.h"
#include "engine/objects/mesh.h"
#include "engine/readers/light_script.h"
#include "engine/render/mesh_factory.h"
#include "engine/scene/scene_life.h"
#include "platform/os/os.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Quiet(const char *, const char *, uint32_t) {}

// Makes the words inert that would create folders or reach files outside the fuzzer's own, and
// body sequences, whose bad animation names take the fatal-error path by design.
void Scrub(std::string &text) {
    std::string lower = text;
    for (char &c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char *word : {"setbackuppath", "seq"})
        for (size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1))
            text[at] = '_';
    for (char &c : text)
        if (c == '/' || c == '\\')
            c = '_';
}

// Sensor meshes the text can name: s_a, s_b and s_c.
void AddSensors(e3dScene *scene) {
    const char *names[] = {"s_a", "s_b", "s_c"};
    float x = 0;
    for (const char *name : names) {
        e3dMesh *m = e3dMesh_New(scene, name, 1, 0, 0);
        if (!m)
            continue;
        m->vertices[0] = {0, 0, 0};
        m->ComputeBounds();
        m->position = {x, 0, 0};
        x += 1.5f;
        e3dSensor_New(m, 0, 1.0f, {0, 0, 0}, {0, 0, 0});
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    os::SetHeadless(true);
    os::SetMessageBoxHook(Quiet);
    char dir[] = "/tmp/physics_fuzz_XXXXXX";
    if (mkdtemp(dir))
        os::SetCurrentDirectory(dir);
    e3dPath_SetNoChangeDirMarker("fuzz");
    e3dSceneLanguage_AddMeshAndLightReaders();
    e3dBody_Install();
    e3dPhysics_Install();
    // As the engine's start-up: sensor sets find their meshes by name.
    e3dSet_SetNameOfValue(e3dObject_NameOfValue);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str();
    Scrub(text);
    e3dScene *scene = e3dNewScene("physics", nullptr);
    if (!scene)
        return 0;
    AddSensors(scene);
    scene->ParseScript(text.c_str(), 1, nullptr);
    if (e3dPhysicsEnv *env = scene->physicsEnv) {
        env->CollectSets(scene);
        for (int t = 0; t < 4; ++t) {
            env->Step(scene, 1.0f, 0xFFFFF);
            env->StepParticles(scene, t == 2 ? 0.5f : 1.0f);
            e3dPropertyLink_ApplyAll(scene);
            // Objects go while others still point at them.
            if (t == 1 && scene->meshes.head)
                scene->RemoveMesh(scene->MeshAt(std::int32_t(size % 7)));
            if (t == 2 && scene->bodies.head)
                scene->RemoveBody(scene->BodyAt(std::int32_t(size % 5)));
            if (t == 2 && scene->lights.head)
                scene->RemoveLight(scene->LightAt(0));
        }
        env->ResetParticles(scene);
        env->StepParticles(scene, 1.0f);
    }
    e3dDeleteScene(scene);
    e3dMacros_Reset();
    return 0;
}
