/*
 * Runs the game's surfaces against the real engine and checks the results in the engine's own
 * pixmap memory and structures. Each fixture parses a small scene text into a fresh world, and
 * ge_GetSurface then wraps a named object from it: the tests use kind 8 for materials, 9 for plain
 * pixmaps and 10 for pixmaps that also copy themselves to a target. The surface list, the log
 * buffer and ge_Display are shared by the whole process, so tests empty or restore them where a
 * leftover would change a later result. Rectangles and screen positions are given in percent, so
 * expected pixel counts follow from the pixmap sizes.
 */
#include "game/wrappers/surfaces.h"

#include "base/core/osi_log.h"
#include "base/image/flic.h"
#include "engine/abi/pixmap_layout.h"
#include "game/wrappers/engine_binding.h"
#include "game/wrappers/entity_fixture.h"
#include "game/wrappers/ge_display.h"
#include "game/wrappers/world.h"
#include "test_util.h"
#include "tools/image_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Binds the real engine once, as the wrapper tests do, and makes a world with two materials.
class Surfaces : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::BindRealEngine());
        world = new ge_World("surfaces");
        ASSERT_NE(world->scene, nullptr);
        ASSERT_EQ(world->ParseText("Material red { gouraud } Material blue { gouraud }"), 1);
    }
    // Also runs when SetUp stopped early; world is then still null and the delete does nothing.
    void TearDown() override { delete world; }
    ge_World *world = nullptr;
};

TEST_F(Surfaces, MaterialColourRoundTrip) {
    ge_Surface *s = ge_GetSurface(world, "red", 8, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, GE_SURFACE_MATERIAL);
    // Red 0x80, green 0x40, blue 0x20. A material's colour reads back with a zero top byte, unlike
    // a pixmap's, which keeps its alpha.
    s->SetColor(0x804020, 0);
    EXPECT_EQ(s->GetColor(0), 0x804020u);
    EXPECT_EQ(s->MaterialTexture(6), nullptr); // no texture
    EXPECT_EQ(s->Lock(), nullptr);
    EXPECT_EQ(s->Query(0), 0);
    EXPECT_EQ(ge_GetSurface(world, "none", 8, nullptr), nullptr);
}

TEST_F(Surfaces, ClearingTheWorldNullsEveryRegisteredVariable) {
    // The exact counts below need the shared list to start empty.
    ge_FreeSurfaceList();
    // c starts as a non-null marker, so finding it null later proves that the failed call wrote to
    // it.
    ge_Surface *a = nullptr, *b = nullptr, *c = reinterpret_cast<ge_Surface *>(1);
    ASSERT_NE(ge_GetSurface(world, "red", 8, &a), nullptr);
    ASSERT_NE(ge_GetSurface(world, "blue", 8, &b), nullptr);
    EXPECT_EQ(ge_GetSurface(world, "red", 4, &c), nullptr); // an unknown kind is listed too
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(a->GetColor(0), 0xFFFFFFu); // Diffuse 1 1 1
    EXPECT_EQ(ge_SurfaceListCount(), 3);
    // The list writes through the addresses of these local variables, so it has to be emptied
    // while they are still in scope.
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
    // Both calls only have to return; a null source is accepted as well.
    a->CopyFrom(b);
    a->CopyFrom(nullptr);
    SUCCEED();
}

TEST(SurfaceFilm, ADividerOfThreeDecodesEveryThirdTick) {
    // Built directly with no object behind it, so this test needs neither an engine nor a world.
    ge_Surface s(GE_SURFACE_PIXMAP, nullptr);
    EXPECT_EQ(s.FilmTick(), 1);                       // no film: nothing
    EXPECT_EQ(s.OpenFilm("film.flc", 1, 3), nullptr); // films need a material's texture
    // A zeroed film is enough here, because only the countdown is observed, not any picture.
    e3dFlic film = {};
    s.StartFilm(&film, 0, 3);
    std::string decoded;
    for (int call = 1; call <= 9; ++call) {
        s.FilmTick();
        // The countdown is back at the divider only just after a decode, so calls 3, 6 and 9 read
        // 3 and add a D.
        decoded += s.frameCountdown == 3 ? 'D' : '.';
    }
    EXPECT_EQ(decoded, "..D..D..D");
    s.StartFilm(&film, 0, 0); // at least 1: every tick
    EXPECT_EQ(s.frameDivider, 1);
    // film is declared after s and so is destroyed first; the pointer is dropped so that s does
    // not outlive what it points to.
    s.film = nullptr;
}

// Pixels as 0xAARRGGBB, all fully opaque, so a pixel zeroed by a test matches none of them.
constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;

// A world with pixmaps: screen (64 x 32, black), badge (8 x 4, red, targeting screen), page
// (64 x 32, blue fill), reel (8 x 4) for films, and "bare", never given pixels; one font whose
// white glyphs take the master colour.
class PixmapSurfaces : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::BindRealEngine());
        const fixture::Bytes font =
            fixture::FontGridTga(fixture::MakeFontGrid(6, 8, 16, 0xFFFFFFFF));
        // The font file has to exist before the scene text is parsed, since the text loads it by
        // path.
        test::WriteFile(dir.File("font.tga"), std::string(font.begin(), font.end()));
        world = new ge_World("pixmap_surfaces");
        ASSERT_NE(world->scene, nullptr);
        const std::string text =
            "font surface_font { load \"" + dir.File("font.tga") +
            "\" colorkey_mc 0 0 0 1 } "
            "Pixmap screen { width 64 height 32 color 0 0 0 1 empty } "
            "Pixmap badge { target screen width 8 height 4 color 1 0 0 1 empty } "
            "Pixmap page { width 64 height 32 color 0 0 1 1 empty } "
            "Pixmap reel { width 8 height 4 color 0 0 0 1 empty } "
            "Pixmap bare { color 1 1 1 1 }";
        ASSERT_EQ(world->ParseText(text.c_str()), 1);
    }
    void TearDown() override {
        // The listed surfaces point at this world's pixmaps, so they go before the world does.
        ge_FreeSurfaceList();
        delete world;
    }
    // Only for pixmap surfaces: the casts check nothing, and a material's object would be misread.
    static e3dPixmap *Of(ge_Surface *s) {
        return static_cast<e3dPixmap *>(static_cast<e3dObject *>(s->object));
    }
    // The pitch counts bytes and a pixel takes 4, so (31, 15) lies at 15 * pitch + 124. The caller
    // keeps x and y inside the pixmap and makes sure that it has pixels. Copying the bytes avoids
    // reading them through a pointer of another type.
    static uint32_t At(e3dPixmap *p, int x, int y) {
        uint32_t v;
        std::memcpy(&v, p->pixels + size_t(y) * p->pitch + size_t(x) * 4, 4);
        return v;
    }
    // Compares all four bytes, alpha included, so a pixel blended even slightly is not counted.
    static int Count(e3dPixmap *p, uint32_t value) {
        int n = 0;
        for (uint32_t y = 0; y < p->height; ++y)
            for (uint32_t x = 0; x < p->width; ++x)
                n += At(p, int(x), int(y)) == value;
        return n;
    }
    test::TempDir dir;
    ge_World *world = nullptr;
};

TEST_F(PixmapSurfaces, DrawsIntoThePixmapAndReadsBack) {
    ge_Surface *var = nullptr;
    ge_Surface *s = ge_GetSurface(world, "page", 9, &var);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(var, s);
    e3dPixmap *page = Of(s);
    EXPECT_EQ(s->kind, GE_SURFACE_PIXMAP);
    EXPECT_EQ(s->width, 64);
    EXPECT_EQ(s->height, 32);
    EXPECT_EQ(s->bytesPerPixel, 4);
    EXPECT_EQ(s->pitch, int32_t(page->pitch));
    EXPECT_EQ(page->flags & e3dPIXMAP_AUTOCOPY, 0u); // kind 9 leaves the pipeline alone

    // Pixels written through the lock are the pixmap's; the fill covers its rectangle only.
    auto *px = static_cast<uint8_t *>(s->Lock());
    // The lock hands out the pixmap's own memory, not a copy, so writes need no transfer back.
    ASSERT_EQ(px, page->pixels);
    // Cleared row by row because the pitch may be larger than width * 4. The zeros make the blue
    // of the next fill stand out from the blue the page began with.
    for (int y = 0; y < s->height; ++y)
        std::memset(px + size_t(y) * size_t(s->pitch), 0, size_t(s->width) * 4);
    s->Unlock();
    // 50 percent of 64 x 32 is 32 x 16. The far edges are exclusive: (31, 15) is the last pixel
    // filled, and 512 are filled in all.
    s->FillRect(0, 0, 50, 50);
    EXPECT_EQ(At(page, 0, 0), kBlue);
    EXPECT_EQ(At(page, 31, 15), kBlue);
    EXPECT_EQ(At(page, 32, 15), 0u);
    EXPECT_EQ(At(page, 31, 16), 0u);
    EXPECT_EQ(Count(page, kBlue), 32 * 16);

    // Master colour from 0xAARRGGBB and back.
    s->SetColor(0x00804020, 0);
    // Each byte is divided by 255: 0x80 gives 128 / 255 = 0.502. The top byte is 0 here, so the
    // alpha becomes 0 too.
    EXPECT_NEAR(page->masterColor[0], 0.502f, 0.001f);
    EXPECT_NEAR(page->masterColor[1], 0.251f, 0.001f);
    EXPECT_NEAR(page->masterColor[2], 0.125f, 0.001f);
    EXPECT_EQ(page->masterColor[3], 0.0f);
    EXPECT_EQ(s->GetColor(0), 0x00804020u);
    s->SetColor(0xFF804020, 0);
    EXPECT_EQ(s->GetColor(0), 0xFF804020u);
    // The second argument 1 addresses the font's colour instead of the master colour, which
    // therefore has to stay as it was.
    s->SetColor(0x123456, 1); // no font context yet: nothing
    EXPECT_EQ(page->fontContext, nullptr);
    EXPECT_EQ(s->GetColor(0), 0xFF804020u);

    // Text in the engine font, tinted by the colour given; laying out draws nothing.
    EXPECT_EQ(s->PrintAt(0, 0, 0x00FF00, "%s", "!"), 0.0f); // no font: nothing
    EXPECT_EQ(Count(page, kBlue), 32 * 16);
    // The one scale goes to both axes, and the last argument becomes the spacing factor between
    // characters.
    ASSERT_TRUE(s->SetFont("surface_font", 2.0f, 0.5f));
    ASSERT_NE(page->fontContext, nullptr);
    EXPECT_EQ(page->fontContext->scaleX, 2.0f);
    EXPECT_EQ(page->fontContext->scaleY, 2.0f);
    EXPECT_EQ(page->fontContext->interCharMult, 0.5f);
    s->FillRect(0, 0, 100, 100);
    s->PrintAt(10, 25, 0x00FF00, "%s%d", "A", 7);
    // The colour was passed without alpha, yet the glyph pixels come out opaque.
    const int green = Count(page, 0xFF00FF00u);
    EXPECT_GT(green, 0);
    // Blue and green together make up all 2048 pixels: the black of the font image is keyed out
    // and no glyph edge is blended.
    EXPECT_EQ(Count(page, kBlue) + green, 64 * 32);
    EXPECT_EQ(page->fontContext->color[1], 1.0f);
    EXPECT_EQ(page->fontContext->color[3], 1.0f);
    EXPECT_EQ(page->fontContext->scaleX, 2.0f); // kept through the print
    float x = 10, y = 25;
    // x and y are read and written: x moves past the text, while y stays because the text fits on
    // one line.
    s->PrintWrapped(&x, &y, "%s", "AB");
    EXPECT_GT(x, 10.0f);
    EXPECT_FLOAT_EQ(y, 25.0f);
    EXPECT_EQ(Count(page, 0xFF00FF00u), green);
    // An unknown font: false and logged; the one chosen stays.
    EXPECT_FALSE(s->SetFont("no_such_font", 1, 1));
    EXPECT_NE(std::string(osi_FormatBuffer()).find("no font no_such_font"), std::string::npos);
    EXPECT_NE(s->font, nullptr);

    // Saved and loaded into another pixmap of the same size.
    ge_Surface *screen = ge_GetSurface(world, "screen", 9, nullptr);
    ASSERT_NE(screen, nullptr);
    s->SaveImage(dir.File("page.tga").c_str());
    EXPECT_EQ(screen->LoadImage(dir.File("page.tga").c_str()), 1);
    // Both pixmaps are 64 x 32, so an equal count of green means that the text came through the
    // file unscaled.
    EXPECT_EQ(Count(Of(screen), 0xFF00FF00u), green);
    EXPECT_EQ(screen->LoadImage(dir.File("missing.tga").c_str()), 0);

    // Pixmap to pixmap: the whole source scaled into the whole destination.
    ge_Surface *badge = ge_GetSurface(world, "badge", 9, nullptr);
    ASSERT_NE(badge, nullptr);
    // The 8 x 4 badge is stretched over 64 x 32, each source pixel covering 8 x 8, so no blue is
    // left.
    s->CopyFrom(badge);
    EXPECT_EQ(Count(page, kRed), 64 * 32);
}

TEST_F(PixmapSurfaces, AutomaticCopyShowsThePixmapOnItsTarget) {
    ge_Surface *screen = ge_GetSurface(world, "screen", 9, nullptr);
    ge_Surface *s = ge_GetSurface(world, "badge", 10, nullptr);
    ASSERT_TRUE(screen && s);
    e3dPixmap *badge = Of(s), *target = Of(screen);
    ASSERT_EQ(badge->target, target);
    ASSERT_NE(badge->flags & e3dPIXMAP_AUTOCOPY, 0u);
    // A reference into the live pixmap, so later checks through c see what the calls in between
    // changed.
    const e3dPixmapAutoCopy &c = badge->pipeline.copy;
    EXPECT_EQ(c.link, target);
    EXPECT_EQ(c.ri, world->scene->currentRI);
    EXPECT_EQ(c.kind, uint32_t(e3dAUTOCOPY_TO_LINK));
    EXPECT_EQ(c.rect[0], 0.0f);
    EXPECT_EQ(c.rect[3], 1.0f);
    EXPECT_EQ(c.spare[0], 0u); // the rest of the pipeline area cleared

    // The world is made current for DrawToScreen and the old one put back at the end. Only EXPECT
    // checks stand in between, so a failure cannot skip the restoring.
    ge_World *before = ge_Display.currentWorld;
    ge_Display.currentWorld = world;
    s->DrawToScreen();
    EXPECT_EQ(At(target, 0, 0), kRed);
    EXPECT_EQ(At(target, 7, 3), kRed);
    // Copied at its own size, 8 x 4, with no scaling to the larger target.
    EXPECT_EQ(Count(target, kRed), 8 * 4);

    // Moved: copied at the new corner.
    screen->FillRect(0, 0, 100, 100);
    // 25 percent of 64 and 50 percent of 32 both give 16, so the badge's corner lands on (16, 16)
    // and column 15 stays black.
    s->SetScreenPos(25, 50);
    float x = -1, y = -1;
    s->GetScreenPos(&x, &y);
    EXPECT_FLOAT_EQ(x, 25.0f);
    EXPECT_FLOAT_EQ(y, 50.0f);
    s->DrawToScreen();
    EXPECT_EQ(At(target, 16, 16), kRed);
    EXPECT_EQ(At(target, 15, 16), kBlack);
    EXPECT_EQ(Count(target, kRed), 8 * 4);

    // Stopped and started again.
    screen->FillRect(0, 0, 100, 100);
    // Switching off sets a flag and leaves the copy settings alone, so switching on again draws at
    // the same place.
    s->SetTextureFlag(0, 0);
    EXPECT_EQ(s->Query(0), 0);
    EXPECT_NE(badge->flags & e3dPIXMAP_OFF, 0u);
    s->DrawToScreen();
    EXPECT_EQ(Count(target, kRed), 0);
    s->SetTextureFlag(0, 1);
    EXPECT_EQ(s->Query(0), 1);
    EXPECT_EQ(s->Query(1), 0);
    s->DrawToScreen();
    EXPECT_EQ(Count(target, kRed), 8 * 4);

    // Fitted into a rectangle: the left half of the top half.
    screen->FillRect(0, 0, 100, 100);
    // With a first argument of 1 the badge is scaled into the rectangle: half of 64 by half of 32
    // is 512 pixels.
    s->SetScreenRect(1, 0, 0, 50, 50);
    EXPECT_EQ(c.kind, uint32_t(e3dAUTOCOPY_FIT_INTO_LINK));
    s->DrawToScreen();
    EXPECT_EQ(Count(target, kRed), 32 * 16);
    EXPECT_EQ(At(target, 31, 15), kRed);
    // With 0 it is a plain copy again. The percentages are stored as fractions, so 50 becomes 0.5.
    s->SetScreenRect(0, 50, 0, 100, 100);
    EXPECT_EQ(c.kind, uint32_t(e3dAUTOCOPY_TO_LINK));
    EXPECT_EQ(c.rect[0], 0.5f);
    ge_Display.currentWorld = before;

    // Without an automatic copy the screen position is not touched.
    screen->SetScreenPos(10, 10);
    // The markers survive the call, which shows that GetScreenPos writes nothing for a surface
    // without a copy.
    x = y = -1;
    screen->GetScreenPos(&x, &y);
    EXPECT_EQ(x, -1.0f);
    EXPECT_EQ(Of(screen)->pipeline.copy.rect[0], 0.0f);
}

TEST_F(PixmapSurfaces, MissingAndEmptyPixmapsDrawNothing) {
    ge_FreeSurfaceList();
    // A marker that must survive: a missing pixmap returns before the variable is registered,
    // whereas an unknown kind is listed and its variable nulled.
    ge_Surface *var = reinterpret_cast<ge_Surface *>(1);
    EXPECT_EQ(ge_GetSurface(world, "absent", 9, &var), nullptr);
    EXPECT_NE(std::string(osi_FormatBuffer()).find("no texture absent"), std::string::npos);
    EXPECT_EQ(ge_GetSurface(world, "absent", 10, nullptr), nullptr);
    EXPECT_EQ(var, reinterpret_cast<ge_Surface *>(1)); // returned early: not listed
    EXPECT_EQ(ge_SurfaceListCount(), 0);

    // A pixmap of size 0: a surface that draws, copies and plays nothing.
    ge_Surface *bare = ge_GetSurface(world, "bare", 9, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_NE(std::string(osi_FormatBuffer()).find("bare has no pixels"), std::string::npos);
    EXPECT_EQ(bare->width, 0);
    EXPECT_EQ(bare->height, 0);
    EXPECT_EQ(bare->Lock(), nullptr);
    bare->Unlock();
    ASSERT_TRUE(bare->SetFont("surface_font", 0, 0));
    bare->PrintAt(0, 0, 0xFFFFFF, "%s", "text on nothing");
    float x = 0, y = 0;
    bare->PrintWrapped(&x, &y, "%s", "text on nothing");
    bare->FillRect(0, 0, 100, 100);
    EXPECT_EQ(bare->OpenFilm(dir.File("film.flc").c_str(), 1, 1), nullptr);
    ge_Surface *page = ge_GetSurface(world, "page", 9, nullptr);
    ASSERT_NE(page, nullptr);
    // Tried in both directions: an empty source must not wipe the page, and an empty destination
    // must take nothing.
    page->CopyFrom(bare);
    bare->CopyFrom(page);
    EXPECT_EQ(Count(Of(page), kBlue), 64 * 32);
    // Both surfaces were fetched without a variable and are listed all the same.
    EXPECT_EQ(ge_SurfaceListCount(), 2);

    // Kind 10 on it sets the copy up; running it copies nothing anywhere.
    ge_Surface *shown = ge_GetSurface(world, "bare", 10, nullptr);
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(std::string(osi_FormatBuffer()).find("bare has no target"), std::string::npos);
    ge_World *before = ge_Display.currentWorld;
    ge_Display.currentWorld = world;
    shown->DrawToScreen();
    ge_Display.currentWorld = before;
    EXPECT_EQ(Count(Of(page), kBlue), 64 * 32);
}

// Two frames of 8 x 4: all index 0 (red), then all index 1 (green).
fixture::Bytes ReelFilm() {
    fixture::Bytes first, second;
    // One palette packet: skip no entries, then set two, red and green.
    fixture::Put16(first, 1);
    fixture::Append(first, {0, 2, 255, 0, 0, 0, 255, 0}); // entries 0 and 1
    // The second frame brings only pixels, 8 * 4 = 32 bytes, and relies on the palette set by the
    // first.
    return fixture::Flic(e3dFLIC_MAGIC_FLC, 8, 4,
                         {fixture::FlicFrame({fixture::FlicChunk(4, first),
                                              fixture::FlicChunk(16, fixture::Bytes(32, 0))}),
                          fixture::FlicFrame({fixture::FlicChunk(16, fixture::Bytes(32, 1))})});
}

TEST_F(PixmapSurfaces, FilmsPlayIntoAPixmapOfTheirSize) {
    const fixture::Bytes film = ReelFilm();
    test::WriteFile(dir.File("reel.flc"), std::string(film.begin(), film.end()));
    ge_Surface *s = ge_GetSurface(world, "reel", 9, nullptr);
    ASSERT_NE(s, nullptr);
    e3dPixmap *reel = Of(s);
    EXPECT_EQ(s->OpenFilm(dir.File("none.flc").c_str(), 0, 2), nullptr);
    e3dFlic *f = s->OpenFilm(dir.File("reel.flc").c_str(), 1, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(s->film, f);
    // The top byte is masked off, so these checks say nothing about the alpha a film writes.
    auto rgb = [&](int x, int y) { return At(reel, x, y) & 0xFFFFFFu; };
    // The divider is 2: tick 1 leaves the pixmap black, tick 2 shows the red frame and tick 4 the
    // green one.
    s->FilmTick();
    EXPECT_EQ(rgb(0, 0), 0u);
    s->FilmTick();
    EXPECT_EQ(rgb(0, 0), 0xFF0000u);
    EXPECT_EQ(rgb(7, 3), 0xFF0000u);
    s->FilmTick();
    s->FilmTick();
    EXPECT_EQ(rgb(7, 3), 0x00FF00u);
    // After rewinding, two more ticks are needed before the first frame shows again.
    s->RewindFilm();
    s->FilmTick();
    s->FilmTick();
    EXPECT_EQ(rgb(3, 2), 0xFF0000u);

    // Started on a surface of another size, the film is not decoded (logged once).
    ge_Surface *page = ge_GetSurface(world, "page", 9, nullptr);
    ASSERT_NE(page, nullptr);
    // The divider of 1 makes the very first tick try to decode, so the size check is reached at
    // once.
    page->StartFilm(f, 0, 1);
    page->FilmTick();
    EXPECT_NE(std::string(osi_FormatBuffer()).find("does not fit"), std::string::npos);
    page->FilmTick();
    EXPECT_EQ(Count(Of(page), kBlue), 64 * 32);
    // Both surfaces hold the same film. Neither may keep the pointer once it is closed, as
    // TearDown still has to free them.
    page->film = nullptr;
    e3dFlic_Close(f);
    s->film = nullptr;
}

} // namespace
