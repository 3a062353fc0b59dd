#pragma once
// A world over the real engine, bound once for the whole test program (the engine keeps
// state in its own globals, which unloading the library mid-program would strand), with a
// scene of light, camera and pivot bodies made from scene text.

#include "base/osi_log.h"
#include "engine/abi/body.h"
#include "game/shell/engine_binding.h"
#include "game/shell/entity.h"
#include "game/shell/ge_display.h"
#include "game/shell/world.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace test {

inline bool BindRealEngineOnce() {
    if (!ge_EngineBound()) {
        std::string real = test::BinDir() + "/librenkor3d.so";
        const char *fallbacks[] = {real.c_str()};
        if (ge_BindEngineFrom(nullptr, nullptr, fallbacks, 1) != 1)
            return false;
    }
    // Scenes prepare for the display's render interface: a headless window stays open.
    if (!ge_Display.displayOpen && ge_OpenDisplayWindow(0, 320, 200, -1, 0) != 1)
        return false;
    return true;
}

constexpr const char *kEntityScene =
    "Light lamp { Source 1 2 3 Target 4 5 6 Color 1 0.5 0 HotSpot 20 FallOff 40 "
    "Ranges 10 100 }\n"
    "Light spare { Source 0 0 0 }\n"
    "Camera cam { Source 0 0 -10 Target 0 0 0 FOV 60 }\n"
    "Camera eye2 { Source 0 5 -10 Target 0 0 0 FOV 45 }\n"
    "Body lampbody { object light lamp NULL }\n"
    "Body cambody { object camera cam NULL object camera eye2 cam }\n"
    "Body Door_Left { object dummy root NULL 1 2 3 0 0 0 object dummy hinge root 0 1 0 0 0 0 }\n"
    "Body door_right { object dummy root NULL 0 0 0 0 0 0 }\n"
    "Body Lamp01 { object dummy root NULL 0 0 0 0 0 0 }\n";

class EntityWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BindRealEngineOnce());
        world = std::make_unique<ge_World>("entities_test");
        ASSERT_NE(world->scene, nullptr);
        ge_World::MakeCurrent(world.get());
        ASSERT_EQ(world->ParseText(kEntityScene), 1) << osi_FormatBuffer();
        ASSERT_EQ(world->Prepare(), 1) << osi_FormatBuffer();
    }
    void TearDown() override {
        world.reset();
        ge_CloseDisplay();
    }
    ge_NodeHandle *Entity(const char *name) {
        ge_NodeHandle *h = world->entities.Find(name);
        EXPECT_NE(h, nullptr) << name;
        return h;
    }
    test::TempDir dir;
    std::unique_ptr<ge_World> world;
};

} // namespace test
