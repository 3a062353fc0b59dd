// Loads by extension and the scene commands of the process mode's queue, on a scene of its own.

#include "../engine_state_guard.h"
#include "engine/abi/scene_layout.h"
#include "engine/core/scene_list.h"
#include "engine/dispatch/process.h"
#include "engine/readers/camera_script.h"
#include "engine/render/update_fixture.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char *kCamera = "Camera Eye { Source 0 0 -100 Target 0 0 0 FOV 60 }\n";

TEST(ProcessLoad, ByExtension) {
    test::EngineStateGuard hooks;
    test::TempDir dir;
    test::WriteFile(dir.Path() + "/view.scn", kCamera);
    test::WriteFile(dir.Path() + "/notes.txt", "not read");
    e3dCamera_Start();
    test::UpdateScene s("ProcessLoad");
    struct Case {
        std::string name;
        std::int32_t result;
    } cases[] = {
        {dir.Path() + "/view.scn", 1},
        {dir.Path() + "/VIEW.SCN", 1},  // loose files match without regard to case
        {dir.Path() + "/notes.txt", 1}, // not an engine file: nothing to do
        {dir.Path() + "/missing.lit", 0},
        {dir.Path() + "/missing.P3D", 0},
        {dir.Path() + "/view", 0}, // without extension all ten files must exist
    };
    for (const Case &c : cases)
        EXPECT_EQ(e3dLoadByExtension(s.scene, c.name.c_str()), c.result) << c.name;
    EXPECT_NE(s.scene->FindCamera("Eye"), nullptr);
    EXPECT_EQ(e3dLoadByExtension(s.scene, nullptr), 0);
}

TEST(ProcessLoad, SceneCommands) {
    test::EngineStateGuard hooks;
    e3dCamera_Start();
    test::UpdateScene s("ProcessCommands");
    ASSERT_TRUE(s.scene->ParseScript(kCamera, 1, nullptr));
    // Unknown words do nothing and succeed.
    EXPECT_EQ(e3dProcessSceneCommand(s.scene, "foo", nullptr), 1);
    EXPECT_EQ(e3dProcessSceneCommand(s.scene, "FakePrepare", nullptr), 1);
    EXPECT_TRUE(s.scene->flags & e3dSCENE_PREPARED);
    // destroy frees the scenes, and the process camera goes with them.
    e3dCurrentCamera = s.scene->FindCamera("Eye");
    ASSERT_NE(e3dCurrentCamera, nullptr);
    EXPECT_EQ(e3dProcessSceneCommand(s.scene, "destroy", nullptr), 1);
    EXPECT_EQ(s.scene->FindCamera("Eye"), nullptr);
    EXPECT_EQ(e3dCurrentCamera, nullptr);
    EXPECT_FALSE(s.scene->flags & e3dSCENE_PREPARED);
}

TEST(ProcessLoad, ExecuteTable) {
    static int calls;
    EXPECT_TRUE(e3dProcess_AddExecute("Bump", [] { ++calls; }));
    EXPECT_TRUE(e3dProcess_AddExecute("bump", nullptr)); // names ignore case; null removes
    EXPECT_FALSE(e3dProcess_AddExecute(nullptr, [] {}));
}

} // namespace
