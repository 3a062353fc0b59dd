#pragma once
// A world over the real engine, bound once for the whole test program (the engine keeps
// state in its own globals, which unloading the library mid-program would strand), with a
// scene of light, camera and pivot bodies loaded from a scene file.

#include "base/core/osi_log.h"
#include "engine/abi/body_layout.h"
#include "game/screen/overlay.h"
#include "game/wrappers/engine_binding.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/ge_display.h"
#include "game/wrappers/world.h"
#include "platform/window/window.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace test {

inline bool BindRealEngine() {
    if (ge_EngineBound())
        return true;
    std::string real = test::BinDir() + "/librenkor3d.so";
    const char *fallbacks[] = {real.c_str()};
    return ge_BindEngineFrom(nullptr, nullptr, fallbacks, 1) == 1;
}

// Handles what is waiting in this thread's window queue (a closing display posts a close to
// its window), so that the next test starts with none.
inline void DrainWindowMessages() {
    window::MSG msg;
    while (window::PeekMessage(&msg, nullptr, 0, 0, window::PM_REMOVE))
        window::DispatchMessage(&msg);
}

// Closes the display and lets its window's close run: the display layer then lets its device
// go, so the next display opens anew at its own size. The render interface outlives displays
// and keeps the last "background_color:" a scene gave it: it gets the default (black) back.
inline void CloseDisplay() {
    if (ge_Display.displayOpen) {
        ge_World blank("display_reset");
        blank.ParseText("background_color: 0 0 0");
    }
    ge_CloseDisplay();
    DrainWindowMessages();
    // Text went on the display's surfaces with a font for its height: both are gone.
    ge_Text.initialised = 0;
    ge_Text.failed = 0;
    ge_Text.target = nullptr;
}

inline bool BindRealEngineOnce() {
    if (!BindRealEngine())
        return false;
    // Scenes prepare for the display's render interface: a headless window stays open.
    if (!ge_Display.displayOpen && ge_OpenDisplayWindow(0, 320, 200, -1, 0) != 1)
        return false;
    return true;
}

// The sample scene under data/: light, camera and pivot bodies.
inline std::string EntitySceneFile() {
    return test::SourceDir() + "/data/scenes/sample_entities.scn";
}

class EntityWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BindRealEngineOnce());
        world = std::make_unique<ge_World>("entities_test");
        ASSERT_NE(world->scene, nullptr);
        ge_World::MakeCurrent(world.get());
        ASSERT_EQ(world->LoadSceneFile(EntitySceneFile().c_str()), 1) << osi_FormatBuffer();
        ASSERT_EQ(world->Prepare(), 1) << osi_FormatBuffer();
    }
    void TearDown() override {
        world.reset();
        CloseDisplay();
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
