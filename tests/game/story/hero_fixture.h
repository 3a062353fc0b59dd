#pragma once
// The adventure sample with its start-up run done: the hero is the main character in the Hall
// with his key and cup in his inventory and his ring read, through the game's script world.

#include "game/app/game_seams.h"
#include "game/people/character.h"
#include "game/people/interface.h"
#include "game/state/game_script_world.h"
#include "game/world/track02_fixture.h"

namespace test {

class HeroFixture : public Track02Fixture {
protected:
    void SetUp() override {
        Track02Fixture::SetUp();
        if (HasFatalFailure())
            return;
        previousWorld = ge_ScriptSetWorld(&ge_GetGameScriptWorld());
        hero = scene.characters.Find("Hero");
        ASSERT_NE(hero, nullptr);
        ring = hero->interface;
        ASSERT_NE(ring, nullptr);
        driver.Link();
        scene.RunCharacterScripts();
        scene.mainCharacter = hero;
        scene.SetPlace(hall);
    }
    void TearDown() override {
        ge_ScriptSetWorld(previousWorld);
        Track02Fixture::TearDown();
    }

    ge_ScriptWorld *previousWorld = nullptr;
    ge_Character *hero = nullptr;
    ge_Interface *ring = nullptr;
};

} // namespace test
