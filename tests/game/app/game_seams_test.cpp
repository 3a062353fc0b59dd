// What the game's installation leaves of its seams and hooks: every seam is the game's own and
// every hook table and single hook is set, except what its declaration calls optional; and
// each hook is set and called in two folders or more, except what its declaration calls a
// test seam or switched at run time.

#include "game/app/game_seams.h"

#include "game/audio/audio.h"
#include "game/core/script_world.h"
#include "game/input/recorder.h"
#include "game/session/net_dialogs.h"
#include "game/startup/startup_dialog.h"
#include "game/state/game.h"
#include "game/state/game_thread_shared.h"
#include "game/state/scene_seams.h"
#include "game/vehicle/vehicle.h"
#include "game/wrappers/shadows.h"
#include "hook_slots.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

namespace {

// The seams and hooks as they were, given back at the end.
struct Installed {
    ge_SceneEngine *engine = ge_SetSceneEngine(nullptr);
    ge_SceneReaders *readers = ge_SetSceneReaders(nullptr);
    ge_ScriptWorld *world = ge_ScriptSetWorld(nullptr);
    ge_GameThreadParts *parts = ge_SetGameThreadParts(nullptr);
    ge_GameServices *services = ge_SetGameServices(nullptr);
    ge_KeyRecorderWorld *recorder = ge_SetKeyRecorderWorld(nullptr);
    ge_AudioHooksT audio = ge_AudioHooks;
    ~Installed() {
        ge_SetSceneEngine(engine);
        ge_SetSceneReaders(readers);
        ge_ScriptSetWorld(world);
        ge_SetGameThreadParts(parts);
        ge_SetGameServices(services);
        ge_SetKeyRecorderWorld(recorder);
        ge_AudioHooks = audio;
    }
};

// Whether the seam installed now (the one its setter gives back, put in again) is the game's:
// set, and not the base that the setters put back for null.
template <class Seam> bool GamesOwn(Seam *(*set)(Seam *)) {
    Seam *now = set(nullptr);
    set(now);
    return now && typeid(*now) != typeid(Seam);
}

TEST(GameSeams, TheInstallationSetsEverySeamAndHookNotCalledOptional) {
    Installed before;
    ge_InstallGameSeams();
    EXPECT_TRUE(GamesOwn(ge_SetSceneEngine));
    EXPECT_TRUE(GamesOwn(ge_SetSceneReaders));
    EXPECT_TRUE(GamesOwn(ge_ScriptSetWorld));
    EXPECT_TRUE(GamesOwn(ge_SetGameThreadParts));
    EXPECT_TRUE(GamesOwn(ge_SetGameServices));
    EXPECT_TRUE(GamesOwn(ge_SetKeyRecorderWorld));
    test::ExpectHooksSetUnlessOptional({"game"}, {TEST_HOOK_TABLE(ge_AudioHooks)},
                                       {
                                           TEST_HOOK(ge_VehicleAfterStepHook),
                                           TEST_HOOK(ge_ShadowSendHook),
                                           TEST_HOOK(ge_DeviceDialogOpenedHook),
                                           TEST_HOOK(ge_NetDialogOpenedHook),
                                           TEST_HOOK(ge_SceneLoadStopCheckHook),
                                       });
}

TEST(GameSeams, EachHookIsSetAndCalledInDifferentFoldersUnlessMarked) {
    test::ExpectHooksCrossFolders({"game"});
}

} // namespace
