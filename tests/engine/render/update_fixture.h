#pragma once
// A render interface that prepares and records its updates, and a scene made with it.

#include "../engine_state_guard.h"
#include "engine/core/scene_list.h"
#include "engine/render/ri.h"
#include "engine/render/update.h"
#include "engine/scene/scene_life.h"

#include <cstdio>
#include <string>
#include <vector>

namespace test {

// Everything the update calls, in order, as short words.
inline std::vector<std::string> &Events() {
    static std::vector<std::string> events;
    return events;
}

inline void Note(const std::string &what) { Events().push_back(what); }

inline std::string StepText(float step) {
    char b[32];
    snprintf(b, sizeof b, "%g", double(step));
    return b;
}

// Prepares like a device would and records each update with its step.
struct RecordingRI : RI {
    std::int32_t EndDefineMaterials(e3dScene *) override { return 1; }
    std::int32_t Update(std::uint32_t reset, float step) override {
        Note((reset ? "ri-reset " : "ri ") + StepText(step));
        return RI::Update(reset, step);
    }
};

// A scene of its own, deleted at the end; the hooks record into Events().
struct UpdateScene {
    EngineStateGuard hooks;
    RecordingRI ri;
    e3dScene *scene;
    explicit UpdateScene(const char *name) {
        scene = e3dNewScene(name, &ri);
        e3dSceneHooks.stepParticles = [](e3dScene *, float step) {
            Note("particles " + StepText(step));
        };
        Events().clear();
    }
    ~UpdateScene() {
        e3dSceneHooks = e3dSceneHooksT{};
        e3dDeleteScene(scene);
    }
};

} // namespace test
