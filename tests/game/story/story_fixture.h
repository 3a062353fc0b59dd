#pragma once
// A scene over a real engine world holding the Track02 figures (data/Track02/chars: chr_hero
// and chr_guard with stand, walk, turn_l, turn_r, talk and the engine sequence walkseq) and the
// sensor bodies of data/scenes/sample_anim (Puncher and Bag), read with the game's readers and
// script world.

#include "base/core/osi_log.h"
#include "game/app/game_seams.h"
#include "game/app/scene_engine.h"
#include "game/people/character.h"
#include "game/script/script_fixture.h"
#include "game/state/game_readers.h"
#include "game/state/game_script_world.h"
#include "game/state/scene_seams.h"
#include "game/story/story_text.h"
#include "game/wrappers/entity_fixture.h"

#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

namespace test {

// The game's scene engine, with clones recorded instead of made.
class CloneRecorder : public ge_GameSceneEngine {
public:
    ge_NodeHandle *CloneEntity(ge_World *world, ge_NodeHandle *source, const char *prefix,
                               const char *newName) override {
        clones.push_back(std::string(prefix) + "|" + newName);
        return source;
    }
    std::vector<std::string> clones;
};

// Fatal errors are counted, not carried out.
inline int storyFatalCount = 0;
inline int CountStoryFatal(const char *, va_list) { return ++storyFatalCount, 0; }

class StoryTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        previousHandler = osi_ErrorHandler;
        osi_ErrorHandler = CountStoryFatal;
        storyFatalCount = 0;
        ASSERT_TRUE(BindRealEngineOnce());
        // Binding sets the logs from the engine's settings: on again, as ScriptTest has them.
        osi_EnableErrorLog(1);
        osi_EnableWarningLog(1);
        world = std::make_unique<ge_World>("story");
        ge_World::MakeCurrent(world.get());
        const std::string data = SourceDir() + "/data/";
        // The figures as the scene's dinamic_data list loads them: relative and unlocked, so
        // the body position is the one the character code writes and reads.
        world->ParseText("bodies_are_relative bodies_are_unlocked");
        for (const char *file : {"Track02/chars/chr_hero", "Track02/chars/chr_guard"})
            ASSERT_EQ(world->LoadSceneFile((data + file).c_str()), 1) << osi_FormatBuffer();
        world->ParseText("bodies_are_absolute bodies_are_locked");
        for (const char *file : {"scenes/sample_anim.p3d", "scenes/sample_anim.scn"})
            ASSERT_EQ(world->LoadSceneFile((data + file).c_str()), 1) << osi_FormatBuffer();
        ASSERT_EQ(world->Prepare(), 1) << osi_FormatBuffer();
        scene.world = world.get();
        previousEngine = ge_SetSceneEngine(&engine);
        previousReaders = ge_SetSceneReaders(&ge_GetGameReaders());
        previousWorld = ge_ScriptSetWorld(&ge_GetGameScriptWorld());
    }
    void TearDown() override {
        scene.Reset();
        // The text tables, cut-scenes and speech lines the test read are global lists.
        ge_Story_ClearStoryLists();
        scene.world = nullptr;
        ge_ScriptSetWorld(previousWorld);
        ge_SetSceneReaders(previousReaders);
        ge_SetSceneEngine(previousEngine);
        world.reset();
        test::CloseDisplay();
        osi_ErrorHandler = previousHandler;
        osi_SetQuitFlag(0);
        ScriptTest::TearDown();
    }
    // Empties the scene and gives it the world again.
    void ResetScene() {
        scene.Reset();
        scene.world = world.get();
    }
    // Reads text as a scene file; the loader's result.
    int32_t Read(const std::string &text) {
        return scene.Load(("Begin\n" + text + "\nEnd.\n").c_str(), 1);
    }
    ge_Character *Char(const char *name) { return scene.characters.Find(name); }
    ge_NodeHandle *Entity(const char *name) { return world->entities.Find(name); }

    std::unique_ptr<ge_World> world;
    CloneRecorder engine;
    ge_SceneEngine *previousEngine = nullptr;
    ge_SceneReaders *previousReaders = nullptr;
    ge_ScriptWorld *previousWorld = nullptr;
    osi_ErrorHandlerFn previousHandler = nullptr;
};

} // namespace test
