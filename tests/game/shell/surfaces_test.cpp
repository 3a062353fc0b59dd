/*
 * Checks surfaces made from world materials and the pacing of film playback on a surface. The
 * fixture binds the engine, then parses two materials that the tests look up by name. Lookups may
 * also register the caller's variable in a list shared by the whole program, and clearing the
 * world nulls those variables. The film test needs neither world nor engine binding, as it builds
 * its surface directly.
 */
#include "game/shell/surfaces.h"

#include "base/flic.h"
#include "game/shell/engine_binding.h"
#include "game/shell/ge_display.h"
#include "game/shell/world.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Binds the real engine once, as the wrapper tests do, and makes a world with two materials.
class Surfaces : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ge_EngineBound()) {
            std::string real = test::BinDir() + "/librenkor3d.so";
            const char *fallbacks[] = {real.c_str()};
            ASSERT_EQ(ge_BindEngineFrom(nullptr, nullptr, fallbacks, 1), 1);
        }
        world = new ge_World("surfaces");
        ASSERT_NE(world->scene, nullptr);
        ASSERT_EQ(world->ParseText("Material red { gouraud } Material blue { gouraud }"), 1);
    }
    // Runs even when an assertion stops SetUp early; world is then still null and the delete does
    // nothing.
    void TearDown() override { delete world; }
    ge_World *world = nullptr;
};

TEST_F(Surfaces, MaterialColourRoundTrip) {
    ge_Surface *s = ge_GetSurface(world, "red", 8, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, GE_SURFACE_MATERIAL);
    s->SetColor(0x804020, 0);
    EXPECT_EQ(s->GetColor(0), 0x804020u);
    EXPECT_EQ(s->MaterialTexture(6), nullptr); // no texture
    EXPECT_EQ(s->Lock(), nullptr);
    EXPECT_EQ(s->Query(0), 0);
    EXPECT_EQ(ge_GetSurface(world, "none", 8, nullptr), nullptr);
}

TEST_F(Surfaces, ClearingTheWorldNullsEveryRegisteredVariable) {
    // The list outlives each test, so it is emptied first for the count of 3 below to hold.
    ge_FreeSurfaceList();
    // c starts non-null so that the failed lookup is seen to write null into it.
    ge_Surface *a = nullptr, *b = nullptr, *c = reinterpret_cast<ge_Surface *>(1);
    ASSERT_NE(ge_GetSurface(world, "red", 8, &a), nullptr);
    ASSERT_NE(ge_GetSurface(world, "blue", 8, &b), nullptr);
    EXPECT_EQ(ge_GetSurface(world, "red", 4, &c), nullptr); // an unknown kind is listed too
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(a->GetColor(0), 0xFFFFFFu); // Diffuse 1 1 1
    EXPECT_EQ(ge_SurfaceListCount(), 3);
    world->Clear();
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(ge_SurfaceListCount(), 0);
}

TEST_F(Surfaces, CopyBetweenDifferentSizesCopiesNothing) {
    ge_Surface *a = ge_GetSurface(world, "red", 8, nullptr);
    ge_Surface *b = ge_GetSurface(world, "blue", 8, nullptr);
    ASSERT_TRUE(a && b);
    b->width = 4; // as a texture of another size
    a->CopyFrom(b);
    a->CopyFrom(nullptr);
    SUCCEED();
}

TEST(SurfaceFilm, ADividerOfThreeDecodesEveryThirdTick) {
    ge_Surface s(GE_SURFACE_PIXMAP, nullptr);
    EXPECT_EQ(s.FilmTick(), 1); // no film: nothing
    EXPECT_EQ(s.OpenFilm("film.flc", 1, 3), nullptr); // films need a material's texture
    e3dFlic film = {};
    s.StartFilm(&film, 0, 3);
    std::string decoded;
    for (int call = 1; call <= 9; ++call) {
        s.FilmTick();
        // A countdown back at the divider marks a decode: it reads 3 after calls 3, 6 and 9 only.
        decoded += s.frameCountdown == 3 ? 'D' : '.';
    }
    EXPECT_EQ(decoded, "..D..D..D");
    s.StartFilm(&film, 0, 0); // at least 1: every tick
    EXPECT_EQ(s.frameDivider, 1);
    // Locals die in reverse order, film before s, so s must let go of the pointer first.
    s.film = nullptr;
}

} // namespace
