// Pictures of the adventure sample's Kitchen through its camera kit_cam over the real engine,
// headless: the candle's flicker on two frames, fog, the jars hidden; the markers of a light, a
// camera and a mesh from above.

#include "frame_util.h"
#include "game/app/scene_engine.h"
#include "game/script/random.h"
#include "game/state/game.h"
#include "game/state/game_script_world.h"
#include "game/world/candle.h"
#include "game/world/markers.h"
#include "game/world/track02_fixture.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/ge_display.h"
#include "game/wrappers/world.h"
#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

namespace {

class KitchenFrames : public test::Track02Fixture {
protected:
    void SetUp() override {
        static std::uint64_t now;
        os::SetTimeSource([] { return now += 50'000'000u; });
        setenv("VESKAR_DESKTOP_DEPTH", "32", 1);
        Track02Fixture::SetUp();
        if (HasFatalFailure())
            return;
        previousWorld = ge_ScriptSetWorld(&scriptWorld);
        scene.SetPlace(kitchen);
        // The room camera aims where its description does (the game aims it at the player).
        camera = Entity("kit_cam");
        camera->SetVector(220.0f, -200.0f, 560.0f, GE_VEC_TARGET);
        scene.currentCamera = camera;
        world->SelectCamera(camera);
    }
    void TearDown() override {
        ge_ScriptSetWorld(previousWorld);
        Track02Fixture::TearDown();
        os::SetTimeSource(nullptr);
        unsetenv("VESKAR_DESKTOP_DEPTH");
    }
    void Run(const std::string &text) { RunScript(text); }
    // One frame of one engine tick through kit_cam.
    raster::Frame Draw() { return DrawFrame(); }
    // Frames n and n + 1 after the candle's set-up (which seeds the generator).
    std::pair<raster::Frame, raster::Frame> Flicker(int n) {
        ge_SetUpCandleEffects(scene, "kit_candle", 0);
        ge_SetUpCandleEffects(scene, "kit_flame", 1);
        for (int k = 1; k < n; ++k)
            Draw();
        raster::Frame a = Draw();
        return {a, Draw()};
    }

    ge_NodeHandle *camera = nullptr;
    ge_GameScriptWorld scriptWorld;
    ge_ScriptWorld *previousWorld = nullptr;
};

bool Same(const raster::Frame &a, const raster::Frame &b) {
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

// The speech panel's texture is found in Track02/panels: shown, the panel's band adds its
// picture to the view (a missing texture draws nothing there). The band (its rectangle 0 70
// 100 90) ends above the demo banner's rows at the foot of the screen, which it leaves alone.
TEST_F(KitchenFrames, TheSpeechPanelDrawsItsTextureAboveTheBanner) {
    ge_NodeHandle *panel = Entity("spanspr_panel0");
    ASSERT_NE(panel, nullptr);
    panel->SetState(GE_STATE_HIDDEN, 1);
    const raster::Frame without = Draw();
    panel->SetState(GE_STATE_HIDDEN, 0);
    const raster::Frame with = Draw();
    ASSERT_EQ(with.width, without.width);
    ASSERT_EQ(with.pixels.size(), without.pixels.size());
    auto changed = [&](int top, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < with.width; ++x) {
                const size_t i = size_t(y) * size_t(with.width) + size_t(x);
                n += with.pixels[i] != without.pixels[i];
            }
        return n;
    };
    const int h = with.height;
    EXPECT_GT(changed(h * 7 / 10, h * 9 / 10), with.width * (h / 5) * 3 / 4);
    EXPECT_EQ(changed(h * 9 / 10, h), 0);
}

TEST_F(KitchenFrames, TheCandleFlickersTheSameWayInEveryRun) {
    ASSERT_EQ(Entity("kit_candle")->progressHandler, ge_CandleFxCallback);
    ASSERT_EQ(Entity("kit_flame")->progressHandler, ge_CandleFxCallback);
    const auto first = Flicker(5);
    EXPECT_FALSE(Same(first.first, first.second)) << "the flame and its light move between frames";
    const auto second = Flicker(5);
    EXPECT_TRUE(Same(first.first, second.first));
    EXPECT_TRUE(Same(first.second, second.second));
    test::ExpectGoldenFrame(first.first, "track02_kitchen_candle_5");
    test::ExpectGoldenFrame(first.second, "track02_kitchen_candle_6");
}

// The flame's pixels in a frame: how many, and the rows and columns they span.
struct FlameSpan {
    int count = 0, left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
};
FlameSpan Flame(const raster::Frame &f) {
    constexpr uint32_t kFlameYellow = 0xFFD84C; // its material, drawn unlit
    FlameSpan s;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if ((f.pixels[size_t(y) * size_t(f.width) + size_t(x)] & 0xFFFFFF) == kFlameYellow) {
                ++s.count;
                s.left = std::min(s.left, x);
                s.right = std::max(s.right, x);
                s.top = std::min(s.top, y);
                s.bottom = std::max(s.bottom, y);
            }
    return s;
}

// The flame's size jitter scales it about its own base: from frame to frame it changes shape
// but stays on the floor where it stands, and it never leaves the view.
TEST_F(KitchenFrames, TheFlameFlickersInSizeAboutItsBase) {
    Entity("kit_candle")->SetAnimCallback(2, nullptr, 0);
    ge_SetUpCandleEffects(scene, "kit_flame", 1);
    std::set<int> sizes;
    FlameSpan all;
    int lowest = -1;
    for (int frame = 0; frame < 24; ++frame) {
        const FlameSpan s = Flame(Draw());
        ASSERT_GT(s.count, 10) << "frame " << frame;
        sizes.insert(s.count);
        all.left = std::min(all.left, s.left);
        all.right = std::max(all.right, s.right);
        all.top = std::min(all.top, s.top);
        lowest = lowest < 0 ? s.bottom : lowest;
        EXPECT_NEAR(s.bottom, lowest, 1) << "its base stays, frame " << frame;
    }
    EXPECT_GE(sizes.size(), 4u) << "it flickers";
    EXPECT_LE(all.right - all.left, 16);
    EXPECT_LE(lowest - all.top, 24);
}

TEST_F(KitchenFrames, FogAndTheJarsHidden) {
    // The flicker stands still for these pictures.
    for (const char *name : {"kit_candle", "kit_flame"})
        Entity(name)->SetAnimCallback(2, nullptr, 0);
    const raster::Frame plain = Draw();
    Run("fog 1 2 8 0.35 0.4 0.5");
    const raster::Frame fogged = Draw();
    EXPECT_FALSE(Same(plain, fogged));
    test::ExpectGoldenFrame(fogged, "track02_kitchen_fog");
    Run("fog 0 0 0 0 0 0\nSetHiding_byRange kit_jar 1 3 1");
    const raster::Frame hidden = Draw();
    EXPECT_FALSE(Same(plain, hidden));
    test::ExpectGoldenFrame(hidden, "track02_kitchen_jars_hidden");
}

TEST_F(KitchenFrames, MarkersOfALightACameraAndAMesh) {
    for (const char *name : {"kit_candle", "kit_flame"})
        Entity(name)->SetAnimCallback(2, nullptr, 0);
    Draw(); // the bodies take their places
    ge_EntityMarkers(scene, "kit_cam kit_candle kit_jar02", GE_MARKERS_ALL);
    ASSERT_NE(scene.entityMarkers, nullptr);
    EXPECT_EQ(scene.entityMarkers->memberCount, 3);
    EXPECT_EQ(Entity("kit_candle")->kind, GE_KIND_LIGHT);
    ge_MarkerMesh(scene);
    // From above the entities' places: the camera's strip along its view and its cross (red)
    // and the mesh's cross (blue) where their bodies stand, at the origin; the light's cross
    // and strip to its target (yellow) above the candle.
    ge_NodeHandle *fly = scene.cameras[GE_CAM_FLY];
    ASSERT_NE(fly, nullptr);
    scene.currentCamera = fly;
    world->SelectCamera(fly);
    struct Colours {
        int red = 0, yellow = 0, blue = 0;
    };
    auto view = [&](const float from[3], const float at[3], raster::Frame *frame) {
        fly->SetVectorV(from, GE_VEC_POSITION);
        fly->SetVectorV(at, GE_VEC_TARGET);
        *frame = Draw();
        Colours c;
        for (uint32_t p : frame->pixels) {
            const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            c.red += r > 200 && g < 60 && b < 60;
            c.yellow += r > 200 && g > 200 && b < 60;
            c.blue += r < 60 && g < 60 && b > 200;
        }
        return c;
    };
    const float overOrigin[3] = {60.0f, 500.0f, 40.0f}, origin[3] = {60.0f, 0.0f, 60.0f};
    const float overCandle[3] = {250.0f, 300.0f, 560.0f}, candle[3] = {250.0f, -200.0f, 590.0f};
    raster::Frame f, g;
    const Colours atOrigin = view(overOrigin, origin, &f);
    EXPECT_GT(atOrigin.red, 20);
    EXPECT_GT(atOrigin.blue, 20);
    EXPECT_GT(view(overCandle, candle, &g).yellow, 20);
    test::ExpectGoldenFrame(f, "track02_kitchen_markers");
}

} // namespace
