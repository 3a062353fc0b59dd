/*
 * Checks the game's scene engine on the small world of the shared fixture: finding an entity by
 * name, making a named set from a pattern, and starting the first sequence on the whole world. A
 * null world is accepted in all three and gives null or does nothing.
 */
#include "game/app/scene_engine.h"

#include "game/wrappers/entity_fixture.h"
#include "game/wrappers/entity_set.h"

#include <memory>

namespace {

using test::EntityWorldTest;

TEST_F(EntityWorldTest, GameSceneEngineFindsEntitiesByNameWithoutRegardToCase) {
    ge_SceneEngine *engine = ge_GetGameSceneEngine();
    EXPECT_EQ(engine->FindEntity(world.get(), "LAMP01"), Entity("lamp01"));
    EXPECT_EQ(engine->FindEntity(world.get(), "nothing"), nullptr);
    EXPECT_EQ(engine->FindEntity(nullptr, "lamp01"), nullptr);
    EXPECT_EQ(engine->FindEntity(world.get(), nullptr), nullptr);
}

TEST_F(EntityWorldTest, GameSceneEngineMakesANamedSetOfTheMatchingEntitiesOrNone) {
    ge_SceneEngine *engine = ge_GetGameSceneEngine();
    // The caller owns the set that is made. A pattern without a match gives null, not an empty
    // set.
    std::unique_ptr<ge_EntitySet> doors(engine->MakeEntitySet(world.get(), "door_*", "createdset"));
    ASSERT_NE(doors, nullptr);
    EXPECT_STREQ(doors->name, "createdset");
    EXPECT_STREQ(doors->pattern, "door_*");
    EXPECT_EQ(doors->memberCount, 2);
    EXPECT_NE(doors->Find("door_right"), nullptr);
    EXPECT_EQ(engine->MakeEntitySet(world.get(), "nothing", "createdset"), nullptr);
    EXPECT_EQ(engine->MakeEntitySet(nullptr, "*", "createdset"), nullptr);
}

TEST_F(EntityWorldTest, GameSceneEngineStartsSequenceZeroLoopingOnEveryEntity) {
    // Puts the five on another sequence first, so that the call below has something to change.
    for (const char *name : {"lampbody", "cambody", "door_left", "door_right", "lamp01"})
        Entity(name)->PlaySequence(2, 0);
    ge_GetGameSceneEngine()->PlayFirstSequences(world.get());
    for (const char *name : {"lampbody", "cambody", "door_left", "door_right", "lamp01"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Entity(name)->TestPlayFlag(GE_PLAY_LOOP), 1);
    }
    ge_GetGameSceneEngine()->PlayFirstSequences(nullptr);
}

} // namespace
