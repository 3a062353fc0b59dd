// What the engine's start-up leaves of its hooks: every hook table, single hook and block
// reader is set, except what its declaration calls optional; and where its hooks are set and
// called: in two folders or more, except what its declaration calls a test seam or switched at
// run time.

#include "../engine_state_guard.h"
#include "base/core/osi_log.h"
#include "engine/bodies/body_clone.h"
#include "engine/dispatch/dispatch.h"
#include "engine/display/gi.h"
#include "engine/language/parser.h"
#include "engine/objects/light.h"
#include "engine/objects/material.h"
#include "engine/objects/mesh.h"
#include "engine/objects/transform.h"
#include "engine/readers/binary_scene.h"
#include "engine/render/update.h"
#include "hook_slots.h"

#include <gtest/gtest.h>

namespace {

TEST(Hooks, TheEnginesStartUpSetsEveryHookNotCalledOptional) {
    test::EngineStateGuard guard;
    e3dEngine_Start();
    test::ExpectHooksSetUnlessOptional({"base", "engine"},
                                       {
                                           TEST_HOOK_TABLE(e3dSceneHooks),
                                           TEST_HOOK_TABLE(e3dParserHooks),
                                           TEST_HOOK_TABLE(e3dSceneWordHooks),
                                           TEST_HOOK_TABLE(e3dMaterialHooks),
                                           TEST_HOOK_TABLE(e3dLightHooks),
                                           TEST_HOOK_TABLE(e3dCloneHooks),
                                           TEST_HOOK_TABLE(e3dMeshForgetHooks),
                                           TEST_HOOK_TABLE(e3dBinarySceneHooks),
                                       },
                                       {
                                           TEST_HOOK(e3dScenePreparePhysicsHook),
                                           TEST_HOOK(e3dTransformProjectHook),
                                           TEST_HOOK(e3dTransformClipHook),
                                           TEST_HOOK(e3dTransformViewHook),
                                           TEST_HOOK(e3dCloseCallback),
                                           TEST_HOOK(e3dKeyDownCallback),
                                           TEST_HOOK(e3dCharCallback),
                                           TEST_HOOK(giReleaseHook),
                                           TEST_HOOK(e3dStatsHook),
                                           TEST_HOOK(osi_ErrorHandler),
                                       });
    for (const char *word : {E3D_OBJECT_WORDS})
        EXPECT_NE(e3dSceneLanguage_Reader(word), nullptr) << "no reader for " << word;
}

TEST(Hooks, EachIsSetAndCalledInDifferentFoldersUnlessMarked) {
    test::ExpectHooksCrossFolders({"base", "engine"});
}

} // namespace
