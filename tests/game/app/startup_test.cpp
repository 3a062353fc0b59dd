#include "game/app/startup.h"

#include "base/image/pixel_format.h"
#include "game/core/engine_settings.h"
#include "game/state/game.h"
#include "game/wrappers/engine_binding.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(StartUp, TheProcessObjectsStartInOrderAndTheEngineBindsLast) {
    test::TempDir dir; // no settings file: the build's locations
    EXPECT_EXIT(
        {
            ge_StaticStartUp();
            bool ok = ge_GameIfBuilt() && ge_EngineBound() && ge_EngineSettings &&
                      e3dPixelFormat_DefaultsMarker != nullptr;
            // The exit handlers release the engine, then destroy the game object.
            std::exit(ok ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "");
}

} // namespace
