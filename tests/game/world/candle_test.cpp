// Candle flicker on the adventure sample Track02 over the real engine, headless: the Kitchen's
// jars as flame sprites and the Kitchen's light as a candle light, set up through scene text.

#include "game/world/candle.h"

#include "game/script/random.h"
#include "game/world/track02_fixture.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class Candle : public test::Track02Fixture {
protected:
    float Draw() { return float(ge_RandomNext()) / 32767.0f - 0.5f; }
};

TEST_F(Candle, APatternMatchingNothingInstallsNothing) {
    ASSERT_EQ(scene.Load("candlefx_on_sprites: \"no_such_flame*\"", 1), 1);
    EXPECT_EQ(scene.candleSprites, nullptr);
    EXPECT_EQ(Entity("kit_jar01")->progressHandler, nullptr);
}

TEST_F(Candle, SpritesJitterInSizeFromTheirSeed) {
    ASSERT_EQ(scene.Load("candlefx_on_sprites: \"kit_jar*\"", 1), 1);
    ASSERT_NE(scene.candleSprites, nullptr);
    EXPECT_EQ(scene.candleSprites->memberCount, 3);
    ge_NodeHandle *jar = Entity("kit_jar02");
    EXPECT_EQ(jar->progressHandler, ge_CandleFxCallback);
    // The set-up seeded the generator; the first flicker takes its next three draws.
    ge_RandomSeed(8301509);
    const float r1 = Draw(), r2 = Draw(), r3 = Draw();
    ge_RandomSeed(8301509);
    jar->progressHandler(jar, jar->animData, 0, 1);
    float s[3] = {};
    jar->GetScale(s);
    EXPECT_FLOAT_EQ(s[0], 1.0f + 0.156f * r1);
    EXPECT_FLOAT_EQ(s[1], 1.0f + 0.18f * r2);
    EXPECT_FLOAT_EQ(s[2], 1.0f + 4.8f * r3);
}

TEST_F(Candle, LightsJitterAboutTheirCurrentPosition) {
    ge_NodeHandle *light = Entity("kit_light");
    ASSERT_EQ(scene.Load("candlefx_on_lights: \"kit_light\"", 1), 1);
    ASSERT_NE(scene.candleLights, nullptr);
    EXPECT_EQ(light->progressHandler, ge_CandleFxCallback);
    light->SetVector(100.0f, 50.0f, 400.0f, GE_VEC_POSITION);
    ge_RandomSeed(821486);
    const float r1 = Draw(), r2 = Draw(), r3 = Draw();
    ge_RandomSeed(821486);
    light->progressHandler(light, light->animData, 0, 1);
    float p[3] = {};
    light->GetVector(p, GE_VEC_POSITION);
    EXPECT_FLOAT_EQ(p[0], 100.0f + 15.0f * r1);
    EXPECT_FLOAT_EQ(p[1], 50.0f + 15.0f * r2);
    EXPECT_FLOAT_EQ(p[2], 400.0f + 15.0f * r3);
}

TEST_F(Candle, TheResetFreesTheSetsAndEntries) {
    ASSERT_EQ(scene.Load("candlefx_on_sprites: \"kit_jar*\" candlefx_on_sprites: \"kit_jar0*\"", 1),
              1);
    scene.Reset();
    EXPECT_EQ(scene.candleSprites, nullptr);
}

// A light left alone flickers about one place: the jitters do not add up over the frames.
TEST_F(Candle, ALightLeftAloneStaysAboutItsPlace) {
    ge_NodeHandle *light = Entity("kit_candle");
    ASSERT_EQ(light->progressHandler, ge_CandleFxCallback) << "the sample's candlefx_on_lights:";
    float home[3] = {};
    light->GetVector(home, GE_VEC_POSITION);
    float p[3] = {};
    for (int frame = 0; frame < 500; ++frame) {
        light->progressHandler(light, light->animData, 0, 1);
        light->GetVector(p, GE_VEC_POSITION);
        for (int k = 0; k < 3; ++k)
            ASSERT_LE(std::fabs(p[k] - home[k]), 7.5f + 1e-3f) << "frame " << frame;
    }
    // Moved by something else, it flickers about the new place.
    light->SetVector(home[0] + 100.0f, home[1], home[2], GE_VEC_POSITION);
    light->progressHandler(light, light->animData, 0, 1);
    light->GetVector(p, GE_VEC_POSITION);
    EXPECT_NEAR(p[0], home[0] + 100.0f, 7.5f + 1e-3f);
}

} // namespace
