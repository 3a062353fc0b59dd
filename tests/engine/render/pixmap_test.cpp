/*
 * Checks pixmaps and the bitmap fonts drawn onto them by comparing exact pixels after loading,
 * blitting, clearing, script pipelines and dispatcher calls. Most cases fill a pixmap with a known
 * colour, run one operation, then look just inside and just outside the area it should touch.
 * Scripted cases go through a scene: the parser builds the pixmaps by name and their stored
 * pipelines are then run by hand. The font cases write a generated glyph grid to a temporary file,
 * load it and use the same generator's boxes as the expected measurements. Fonts sit in a global
 * list that outlives a scene, so the cases that list one also take it out.
 */
#include "engine/render/pixmap.h"

#include "../engine_state_guard.h"
#include "base/image/tga.h"
#include "base/text/token_stream.h"
#include "engine/abi/ops.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/dispatch/pixmap_ops.h"
#include "engine/render/font.h"
#include "engine/render/pixmap_script.h"
#include "engine/render/ri.h"
#include "engine/scene/scene_life.h"
#include "test_util.h"
#include "tools/image_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Copies four bytes, so the pixmap must have a 32-bit format and the pixel must lie inside it:
// PixelAddress returns null outside and the copy would crash. Frame -1 follows currentFrame, which
// is how the glyph case below reads the letter A.
std::uint32_t At(e3dPixmap &p, int x, int y) {
    std::uint32_t v = 0;
    std::memcpy(&v, p.PixelAddress(x, y, 0, -1), 4);
    return v;
}

// Has the same preconditions as At and writes the raw value past fill colour, copy mode and
// clipping.
void Set(e3dPixmap &p, int x, int y, std::uint32_t v) {
    std::memcpy(p.PixelAddress(x, y, 0, -1), &v, 4);
}

// A scene on a plain render interface with the pixmap and font readers installed.
struct PixmapScene {
    test::EngineStateGuard hooks;
    RI ri;
    e3dScene *scene;
    PixmapScene() {
        // The readers are installed before a script is parsed, since ParseScript needs them to
        // understand Pixmap and font blocks.
        e3dPixmap_Start();
        scene = e3dNewScene("pix", &ri);
    }
    // The scene goes first, in the destructor body, while the interface it points to and the saved
    // engine state still exist; the members are destroyed after it.
    ~PixmapScene() { e3dDeleteScene(scene); }
    e3dPixmap *Pixmap(const char *name) { return e3dPixmap_Find(scene, name); }
};

void WriteGrid(const std::string &path, const fixture::FontGrid &g) {
    const fixture::Bytes b = fixture::FontGridTga(g);
    test::WriteFile(path, std::string(b.begin(), b.end()));
}

} // namespace

TEST(Pixmap, EmptyBlockFillsAndFwidthRoundsToFour) {
    PixmapScene s;
    ASSERT_EQ(s.scene->ParseScript("Pixmap blank { color 1 0 0 1 empty }\n"
                                   "Pixmap wide { width 250 height 64 empty }\n"
                                   "Pixmap half { target wide fwidth 0.5 fheight 0.5 empty }\n"
                                   // A size after creation does not outgrow the pixels.
                                   "Pixmap late { width 8 height 1 empty height 64 width 99\n"
                                   "  target wide fwidth 2 pipeline: clear } }",
                                   1, nullptr),
              1);
    e3dPixmap *blank = s.Pixmap("blank");
    ASSERT_NE(blank, nullptr);
    // A block that gives no size gets 128 by 128. Reading the last pixel shows that the fill ran
    // to the end.
    EXPECT_EQ(blank->width, 128u);
    EXPECT_EQ(blank->height, 128u);
    EXPECT_EQ(At(*blank, 127, 127), 0xFFFF0000u);
    EXPECT_TRUE(blank->flags & e3dPIXMAP_SCENE_TEXTURE);
    e3dPixmap *half = s.Pixmap("half");
    ASSERT_NE(half, nullptr);
    // Half of 250 is 125, which goes down to the multiple of four, 124. The height is a plain half
    // of 64 and stays 32.
    EXPECT_EQ(half->width, 124u);
    EXPECT_EQ(half->height, 32u);
    e3dPixmap *late = s.Pixmap("late");
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->width, 8u);
    EXPECT_EQ(late->height, 1u);
    // The clear has to work from the 8 by 1 pixels that exist and not from the later sizes 99, 64
    // or twice the width of "wide".
    EXPECT_TRUE(late->RunPipeline(s.scene));
}

TEST(Pixmap, LoadNumberedBuildsTheNameWithoutFormatting) {
    test::TempDir dir;
    const std::uint32_t px[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
    ASSERT_EQ(
        e3dTga_Write(dir.File("walk012.tga").c_str(), 2, 2, e3dPixelFormat_ARGB8888, px, 0, 32), 1);
    // This name holds printf conversions. If it were used as a format, %s and %n would reach for
    // arguments that were never passed.
    ASSERT_EQ(
        e3dTga_Write(dir.File("a%s%n007.tga").c_str(), 2, 2, e3dPixelFormat_ARGB8888, px, 0, 32),
        1);
    e3dPixmap p;
    // The digits before the extension are replaced and keep their width: walk000 with 12 becomes
    // walk012, and further down a%s%n000 with 7 becomes a%s%n007.
    EXPECT_TRUE(p.LoadNumbered(dir.File("walk000.tga").c_str(), 12, -1));
    EXPECT_EQ(p.width, 2u);
    EXPECT_EQ(At(p, 1, 1), 0xFFA0B0C0u);
    // There are no digits here to replace, and the load fails.
    EXPECT_FALSE(p.LoadNumbered(dir.File("walk.tga").c_str(), 12, -1));
    e3dPixmap q;
    EXPECT_TRUE(q.LoadNumbered(dir.File("a%s%n000.tga").c_str(), 7, -1));
    EXPECT_FALSE(q.Load(dir.File("missing.tga").c_str(), -1));
}

TEST(Pixmap, SaveWritesTheCurrentFrame) {
    test::TempDir dir;
    e3dPixmap p(0, &e3dPixelFormat_ARGB8888, 3, 2);
    const float red[4] = {1, 0, 0, 1};
    // Two frames are made, both red, so that a save taken from the wrong one can be told apart.
    ASSERT_EQ(p.Create(nullptr, 0, 0, 0, red, nullptr, 0, 2, 0), 1);
    p.currentFrame = 1;
    // A null colour means the pixmap's own fill colour.
    p.Clear(nullptr, 0, 0, 1, 1);
    const float blue[4] = {0, 0, 1, 1};
    // The rectangle is in fractions of the size: 0.34 of 3 columns is 1.02, so column 0 turns blue
    // and column 1 stays red. Frame 0 has no blue, so finding it in the file proves that frame 1
    // was written.
    p.Clear(blue, 0.0f, 0.0f, 0.34f, 1.0f);
    EXPECT_TRUE(p.Save(dir.File("out.tga").c_str()));
    e3dPixmap back;
    ASSERT_TRUE(back.Load(dir.File("out.tga").c_str(), -1));
    EXPECT_EQ(At(back, 0, 1), 0xFF0000FFu);
    EXPECT_EQ(At(back, 1, 1), 0xFFFF0000u);
}

TEST(Pixmap, BlitLeftOfZeroMovesTheSourceStart) {
    e3dPixmap src(0, &e3dPixelFormat_ARGB8888, 20, 2);
    e3dPixmap dst(0, &e3dPixelFormat_ARGB8888, 16, 2);
    ASSERT_EQ(src.Create(nullptr, 0, 0, 0, nullptr, nullptr, 0, 1, 0), 1);
    const float black[4] = {0, 0, 0, 1};
    ASSERT_EQ(dst.Create(nullptr, 0, 0, 0, black, nullptr, 0, 1, 0), 1);
    // The low byte of each pixel holds its column, so a result pixel tells which source column it
    // came from.
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 2; ++y)
            Set(src, x, y, 0xFF000000u | std::uint32_t(x));
    // Twenty source columns go to -10 up to 10 at scale one. The first ten fall off the left edge,
    // so column 0 must receive source column 10 and not source column 0. Column 10 lies past the
    // end and stays black.
    src.Blit(&dst, -10.0f, 0.0f, 10.0f, 2.0f, 0.0f, 0.0f, 20.0f, 2.0f);
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(At(dst, x, 1), 0xFF000000u | std::uint32_t(x + 10)) << x;
    EXPECT_EQ(At(dst, 10, 0), 0xFF000000u);
    // Fractions: the source's top-left quarter stretched over the destination's right half.
    const float dr[4] = {0.5f, 0.0f, 1.0f, 1.0f}, sr[4] = {0.0f, 0.0f, 0.4f, 1.0f};
    // The source part is 0.4 of 20, or 8 columns at full height, and the target part is columns 8
    // to 15. The scale is again one to one, so column 15 receives source column 7.
    src.FitBlit(&dst, dr, sr);
    EXPECT_EQ(At(dst, 8, 0), 0xFF000000u);
    EXPECT_EQ(At(dst, 15, 0), 0xFF000007u);
}

TEST(Pixmap, ColorKeyAndMasterColourCopyModes) {
    e3dPixmap src(0, &e3dPixelFormat_ARGB8888, 2, 1);
    e3dPixmap dst(0, &e3dPixelFormat_ARGB8888, 2, 1);
    ASSERT_EQ(src.Create(nullptr, 0, 0, 0, nullptr, nullptr, 0, 1, 0), 1);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    ASSERT_EQ(dst.Create(nullptr, 0, 0, 0, grey, nullptr, 0, 1, 0), 1);
    // The grey is read back so that the comparison does not depend on how 0.5 rounds to eight
    // bits.
    const std::uint32_t before = At(dst, 0, 0);
    Set(src, 0, 0, 0xFF000000u); // the key
    Set(src, 1, 0, 0xFFFFFFFFu);
    src.copyMode = e3dCOPY_COLORKEY_MC;
    // The master colour multiplies what is copied: with green at 0, white arrives as magenta. The
    // key pixel is skipped altogether, so the grey beneath it survives.
    src.masterColor[1] = 0.0f;
    src.BlitPart(&dst, 0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(At(dst, 0, 0), before);
    EXPECT_EQ(At(dst, 1, 0), 0xFFFF00FFu);
}

TEST(Pixmap, BadSizesAndUnregisteredFormatsDrawNothing) {
    // Size 0: created without pixels; every operation is safe and does nothing.
    e3dPixmap empty(0, &e3dPixelFormat_ARGB8888, 0, 0);
    EXPECT_EQ(empty.Create(nullptr, 0, 0, 0, nullptr, nullptr, 0, 1, 0), 1);
    EXPECT_EQ(empty.Lock(0, -1), nullptr);
    EXPECT_EQ(empty.PixelAddress(0, 0, 0, -1), nullptr);
    empty.Clear(nullptr, 0, 0, 1, 1);
    EXPECT_FALSE(empty.Save("/nonexistent/never.tga"));
    e3dPixmap dst(0, &e3dPixelFormat_ARGB8888, 4, 4);
    ASSERT_EQ(dst.Create(nullptr, 0, 0, 0, nullptr, nullptr, 0, 1, 0), 1);
    // The empty pixmap is tried as source and then as target, because a blit has to look at both
    // ends before it touches pixels.
    empty.BlitPart(&dst, 0, 0, 1, 1);
    dst.BlitPart(&empty, 0, 0, 1, 1);
    const float whole[4] = {0, 0, 1, 1};
    dst.FitBlit(&empty, whole, whole);
    // Frames outside the pixmap lock nothing; a pixel outside has no address.
    EXPECT_EQ(dst.Lock(0, 1), nullptr);
    EXPECT_EQ(dst.PixelAddress(4, 0, 0, -1), nullptr);
    EXPECT_EQ(dst.PixelAddress(-1, 0, 0, -1), nullptr);
    // A clear rectangle beyond the edges stays inside.
    const float red[4] = {1, 0, 0, 1};
    // The rectangle runs from -4 to 8 in pixels and is cut to 0 to 4, so the last pixel is still
    // painted.
    dst.Clear(red, -1.0f, -1.0f, 2.0f, 2.0f);
    EXPECT_EQ(At(dst, 3, 3), 0xFFFF0000u);
    // A pixmap whose format has no node (none registered) has no blitter.
    e3dPixmap orphan;
    // The size is set by hand without Create, so width and height promise pixels that do not
    // exist. A blit has to stop at the missing format node, and the red in dst must survive both
    // directions.
    orphan.width = orphan.height = 4;
    dst.BlitPart(&orphan, 0, 0, 1, 1);
    orphan.BlitPart(&dst, 0, 0, 1, 1);
    EXPECT_EQ(At(dst, 0, 0), 0xFFFF0000u);
}

TEST(Pixmap, PipelineCommandsAndTheRenderInterfaceExits) {
    PixmapScene s;
    ASSERT_EQ(
        s.scene->ParseScript("Pixmap src { width 4 height 4 color 0 1 0 1 empty }\n"
                             "Pixmap dst { width 8 height 8 color 0 0 1 1 empty\n"
                             "  pipeline: clear copyfrom src 0.5 0.5 ; copyfrom nothere 0 0 } }\n"
                             "Pixmap gated { width 2 height 2 color 1 1 1 1 empty\n"
                             "  pipeline: exit_if_ri_isnot shadow_render clear } }",
                             1, nullptr),
        1);
    e3dPixmap *dst = s.Pixmap("dst");
    ASSERT_NE(dst, nullptr);
    // The text is kept as written, up to and including the pipeline's own closing brace. The brace
    // after it ends the Pixmap block, which is why these scripts end in two.
    EXPECT_STREQ(dst->pipeline.text, "clear copyfrom src 0.5 0.5 ; copyfrom nothere 0 0 }");
    // The clear paints all of dst blue, then the 4 by 4 source lands at 0.5 of 8, covering pixels
    // 4 to 7. A copy from an unknown name is passed over and the run still counts as done.
    EXPECT_TRUE(dst->RunPipeline(s.scene));
    EXPECT_EQ(At(*dst, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(At(*dst, 4, 4), 0xFF00FF00u);
    EXPECT_EQ(At(*dst, 7, 7), 0xFF00FF00u);
    dst->flags |= e3dPIXMAP_OFF;
    EXPECT_FALSE(dst->RunPipeline(s.scene));

    e3dPixmap *gated = s.Pixmap("gated");
    RI shadow;
    // The word shadow_render matches when the current interface is the one in slot 1. With slot 0
    // current, the pipeline leaves before its clear.
    s.scene->ri[1] = &shadow;
    s.scene->currentRI = s.scene->ri[0];
    // The new fill colour makes a clear visible: the pixel stays white until the clear really
    // runs, then turns magenta.
    gated->fillColor[1] = 0.0f;
    EXPECT_FALSE(gated->RunPipeline(s.scene));
    EXPECT_EQ(At(*gated, 0, 0), 0xFFFFFFFFu);
    s.scene->currentRI = &shadow;
    EXPECT_TRUE(gated->RunPipeline(s.scene));
    EXPECT_EQ(At(*gated, 0, 0), 0xFFFF00FFu);
    s.scene->currentRI = s.scene->ri[0];
    // The local interface dies before the scene does, so its slot is emptied to keep the scene
    // from holding a dangling pointer.
    s.scene->ri[1] = nullptr;

    // The automatic copy: the source fitted into a rectangle of its link.
    e3dPixmap *src = s.Pixmap("src");
    src->flags |= e3dPIXMAP_AUTOCOPY;
    // The rectangle is a quarter of the 8 by 8 link, pixels 0 and 1 both ways, so (1,1) turns
    // green and (2,2) keeps the blue of the clear. A null interface leaves the copy unrestricted.
    src->pipeline.copy =
        e3dPixmapAutoCopy{{0.0f, 0.0f, 0.25f, 0.25f}, {}, dst, nullptr, e3dAUTOCOPY_FIT_INTO_LINK};
    dst->Clear(nullptr, 0, 0, 1, 1);
    EXPECT_TRUE(src->RunPipeline(s.scene));
    EXPECT_EQ(At(*dst, 1, 1), 0xFF00FF00u);
    EXPECT_EQ(At(*dst, 2, 2), 0xFF0000FFu);
    // A copy bound to an interface runs while that one is current. Slot 0 is current again, so the
    // run answers false.
    src->pipeline.copy.ri = &shadow;
    EXPECT_FALSE(src->RunPipeline(s.scene));
}

TEST(Pixmap, DispatcherOperationsCheckTheirPixmaps) {
    PixmapScene s;
    ASSERT_EQ(s.scene->ParseScript("Pixmap a { width 4 height 4 color 1 0 0 1 empty }\n"
                                   "Pixmap b { width 2 height 2 color 0 1 0 1 empty }",
                                   1, nullptr),
              1);
    e3dPixmap *a = s.Pixmap("a"), *b = s.Pixmap("b");
    e3dWord w[15] = {};
    auto F = [](float f) { return e3dWord_FromFloat(f); };
    // Word 9 is the target and word 10 the source, with words 1 to 4 as the rectangle in
    // fractions. A word carries no type, so the cast settles which base pointer is stored in it.
    w[9] = e3dWord_FromPtr(static_cast<e3dObject *>(a));
    w[10] = e3dWord_FromPtr(static_cast<e3dObject *>(b));
    w[1] = F(0.5f), w[2] = F(0.5f), w[3] = F(1.0f), w[4] = F(1.0f);
    // From 0.5 to 1 of 4 pixels is pixels 2 and 3, the exact size of b, so (1,1) stays red.
    e3dPixmap_OperationA(e3dDOA_BLIT, w);
    EXPECT_EQ(At(*a, 2, 2), 0xFF00FF00u);
    EXPECT_EQ(At(*a, 1, 1), 0xFFFF0000u);
    a->fillColor[0] = 0.0f;
    w[1] = F(0.0f), w[2] = F(0.0f), w[3] = F(0.25f), w[4] = F(0.25f);
    // With its red taken out the fill colour is opaque black, and 0.25 of 4 pixels covers the
    // single pixel (0,0).
    e3dPixmap_OperationA(e3dDOA_CLEAR, w);
    EXPECT_EQ(At(*a, 0, 0), 0xFF000000u);
    w[3] = F(1.0f), w[4] = F(1.0f);
    e3dPixmap_OperationA(e3dDOA_FIT, w);
    EXPECT_EQ(At(*a, 3, 0), 0xFF00FF00u);
    // Addresses that are no pixmaps are refused.
    int junk[64] = {};
    w[9] = e3dWord_FromPtr(junk);
    EXPECT_EQ(e3dPixmap_OperationA(e3dDOA_CLEAR, w), 0u);
    e3dWord d[15] = {};
    d[1] = e3dWord_FromPtr(junk);
    d[3] = e3dWord_FromPtr("x.tga");
    EXPECT_EQ(e3dPixmap_Operation(e3dDO_SAVE_IMAGE, d), 0u);
    // Text drawing answers 1 for the same junk word that saving answers 0 for, so its result does
    // not tell whether anything was drawn.
    EXPECT_EQ(e3dPixmap_Operation(e3dDO_DRAW_TEXT, d), 1u);
}

// ---- fonts ----

namespace {

struct FontFixture {
    test::TempDir dir;
    fixture::FontGrid grid = fixture::MakeFontGrid(8, 10, 16, 0xFFFFFFFF);
    e3dFont font{"grid"};
    // The grid is written before it is loaded, and it stays in the fixture so that tests can
    // compare the font with its source.
    FontFixture() {
        WriteGrid(dir.File("grid.tga"), grid);
        font.Load(dir.File("grid.tga").c_str());
    }
};

// A later "userdata:" word replaces the earlier text, in the font block and its context.
TEST(Font, UserDataTakesTheLastWord) {
    // The outer pair of words lies on both sides of the nested block. This shows that reading the
    // context neither ends the outer block nor mixes the two texts.
    const std::string text =
        "{ userdata: first DefaultContext { userdata: inner userdata: kept } userdata: second }";
    e3dTokenStream s;
    ASSERT_TRUE(s.OpenString(text.c_str(), std::int32_t(text.size())));
    e3dFont font("words");
    EXPECT_EQ(font.ReadScript(nullptr, &s), 1);
    ASSERT_NE(font.userData, nullptr);
    EXPECT_STREQ(font.userData, "second");
    ASSERT_NE(font.defaultContext.userData, nullptr);
    EXPECT_STREQ(font.defaultContext.userData, "kept");
}

} // namespace

TEST(Font, GlyphsAreCutFromTheirCells) {
    FontFixture f;
    ASSERT_NE(f.font.glyphs, nullptr);
    // 8 pixels between separators: cells of 10.
    EXPECT_EQ(f.font.glyphs->width, 10u);
    EXPECT_EQ(f.font.glyphs->height, 12u);
    // Characters 33 to 127 have one frame each, at index character minus 33. The last, index 94,
    // has no drawing and keeps width 0.
    EXPECT_EQ(f.font.glyphs->frames, 95u);
    float widest = 0, tallest = 0;
    for (int c = 33; c < 127; ++c) {
        const e3dGlyph &g = f.font.glyph[c - 33];
        const fixture::FontBox box = fixture::FontGlyphBox(c, 8, 10);
        EXPECT_EQ(g.width, float(box.width)) << c;
        EXPECT_EQ(g.height, float(box.height)) << c;
        // Rows count from the cell's own separator line.
        EXPECT_EQ(g.top, float(1 + box.top)) << c;
        widest = std::max(widest, g.width);
        tallest = std::max(tallest, g.height);
    }
    EXPECT_EQ(f.font.glyph[94].width, 0.0f);
    // The space takes the widest glyph's width and the line takes the tallest glyph's height, both
    // measured from the ink and not from the cell.
    EXPECT_EQ(f.font.spaceWidth, widest);
    EXPECT_EQ(f.font.lineHeight, tallest);
    // The glyph's box lands at the frame's origin; the key is the background.
    f.font.glyphs->currentFrame = 'A' - 33;
    const fixture::FontBox a = fixture::FontGlyphBox('A', 8, 10);
    // With an empty box the loops below would compare nothing and pass.
    ASSERT_GT(a.width, 0);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            EXPECT_EQ(At(*f.font.glyphs, x, y), fixture::FontInk('A', a.left + x, a.top + y, 8, 10)
                                                    ? 0xFFFFFFFFu
                                                    : 0xFF000000u)
                << x << "," << y;
    EXPECT_FLOAT_EQ(f.font.glyphs->colorKey[3], 1.0f);
    EXPECT_FLOAT_EQ(f.font.glyphs->colorKey[0], 0.0f);
}

TEST(Font, AdvanceAndWrap) {
    FontFixture f;
    e3dPixmap target(0, &e3dPixelFormat_ARGB8888, 100, 50);
    ASSERT_EQ(target.Create(nullptr, 0, 0, 0, nullptr, nullptr, 0, 1, 0), 1);
    ASSERT_TRUE(target.SetFont(&f.font));
    e3dFontContext *c = target.fontContext;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->target, &target);
    const float wa = f.font.glyph['a' - 33].width, wb = f.font.glyph['b' - 33].width;
    f.font.DrawText(c, "ab", false);
    // The pen moves in fractions of the target's width, 100 pixels here. A character adds its own
    // width and a gap of 10/30 pixel, the cell width of 10 times a default factor of 1/30.
    EXPECT_FLOAT_EQ(c->penX, (wa + 10.0f / 30.0f + wb + 10.0f / 30.0f) / 100.0f);
    EXPECT_FLOAT_EQ(f.font.lastWidth, c->penX);
    // Character 127 moves by the gap only; characters above 127 do nothing.
    c->penX = 0;
    f.font.DrawText(c, "\x7f\x80\xff", false);
    EXPECT_FLOAT_EQ(c->penX, 10.0f / 30.0f / 100.0f);
    // A new line goes back to the start.
    target.SetTextState(&f.font, 0.25f, 0.0f, -1, -1, nullptr, 1, -1);
    // Wrapping is on and the text starts at a quarter of the width. The pen height ends at the top
    // of the last line, so lastHeight, which includes that line, must be greater.
    f.font.DrawText(c, "aaaaa aaaaa aaaaa aaaaa", true);
    EXPECT_GT(c->penY, 0.0f);
    EXPECT_LE(f.font.lastWidth, 1.0f);
    EXPECT_GT(f.font.lastHeight, c->penY);
}

TEST(Font, TextDrawsGlyphsThroughTheColourKey) {
    FontFixture f;
    // The mode is set directly here; in a font block the colorkey word does it.
    f.font.glyphs->copyMode = e3dCOPY_COLORKEY;
    e3dPixmap target(0, &e3dPixelFormat_ARGB8888, 40, 20);
    const float blue[4] = {0, 0, 1, 1};
    ASSERT_EQ(target.Create(nullptr, 0, 0, 0, blue, nullptr, 0, 1, 0), 1);
    target.PrintfFont(&f.font, 0.0f, 0.0f, "%c", '!');
    const e3dGlyph &g = f.font.glyph['!' - 33];
    int ink = 0, other = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            const std::uint32_t v = At(target, x, y);
            const bool inGlyph = x < int(g.width) && y >= int(g.top) && y < int(g.top + g.height);
            // A white pixel outside the glyph's box adds 1000, so a single stray one breaks the
            // limit below, while the whole 40 by 20 target has just 800 pixels. The other counter
            // catches background that was copied instead of skipped.
            if (v == 0xFFFFFFFFu)
                ink += inGlyph ? 1 : 1000;
            else if (v != 0xFF0000FFu)
                ++other;
        }
    EXPECT_GT(ink, 0);
    EXPECT_LT(ink, 1000);
    EXPECT_EQ(other, 0);
}

// The sample's font_base (drawn by font_maker): every glyph cut, descenders below the line.
TEST(Font, TheSampleFontHasEveryGlyph) {
    e3dFont font{"font_base"};
    ASSERT_TRUE(font.Load((test::SourceDir() + "/data/fonts/font_base.tga").c_str()));
    ASSERT_NE(font.glyphs, nullptr);
    for (int c = 33; c <= 126; ++c)
        EXPECT_GT(font.glyph[c - 33].width, 0.0f) << c;
    // Gives the row just below the glyph's last inked row, counted within its cell, so glyphs from
    // different cells can be compared.
    const auto bottom = [&](char c) { return font.glyph[c - 33].top + font.glyph[c - 33].height; };
    EXPECT_GT(bottom('g'), bottom('a'));
    EXPECT_EQ(bottom('A'), bottom('a'));
    EXPECT_LT(font.glyph['.' - 33].width, font.glyph['W' - 33].width);
    EXPECT_GT(font.lineHeight, 10.0f);
}

TEST(Font, BadGlyphGridsGiveEmptyFonts) {
    test::TempDir dir;
    // No separator along the first row: the cell would be wider than the image.
    fixture::FontGrid noGrid;
    noGrid.width = 8, noGrid.height = 8;
    noGrid.pixels.assign(64, 0xFF000000u);
    // Pixel 0 alone differs from the rest, so nothing further along the row ends the first cell.
    // The load still succeeds and leaves a font without measurements.
    noGrid.pixels[0] = 0xFFFF00FFu;
    WriteGrid(dir.File("nogrid.tga"), noGrid);
    e3dFont a("a");
    EXPECT_TRUE(a.Load(dir.File("nogrid.tga").c_str()));
    EXPECT_EQ(a.spaceWidth, 0.0f);
    // A tiny image.
    fixture::FontGrid tiny;
    tiny.width = tiny.height = 2;
    tiny.pixels.assign(4, 0xFF000000u);
    WriteGrid(dir.File("tiny.tga"), tiny);
    EXPECT_TRUE(a.Load(dir.File("tiny.tga").c_str()));
    EXPECT_EQ(a.lineHeight, 0.0f);
    // An image smaller than its grid: the first two cell rows only.
    fixture::FontGrid cut = fixture::MakeFontGrid(6, 6, 16, 0xFFFFFFFF);
    // Cells are 8 high here, 6 plus 2, so 16 rows hold two lines of 16 glyphs. Index 29 lies in
    // the second line and is cut, while index 40 would be in the third and stays empty.
    cut.height = 16;
    cut.pixels.resize(std::size_t(cut.width) * cut.height);
    WriteGrid(dir.File("cut.tga"), cut);
    e3dFont b("b");
    EXPECT_TRUE(b.Load(dir.File("cut.tga").c_str()));
    EXPECT_GT(b.glyph['!' - 33].width, 0.0f);
    EXPECT_GT(b.glyph[30 - 1].width, 0.0f);
    EXPECT_EQ(b.glyph[40].width, 0.0f);
    // A missing file fails and leaves an empty glyph pixmap that draws nothing.
    EXPECT_FALSE(b.Load(dir.File("missing.tga").c_str()));
    e3dPixmap target(0, &e3dPixelFormat_ARGB8888, 8, 8);
    ASSERT_EQ(target.Create(nullptr, 0, 0, 0, nullptr, nullptr, 0, 1, 0), 1);
    target.PrintfFont(&b, 0, 0, "abc");
    // A pixmap created without a colour starts at 0, so even an opaque black glyph pixel would
    // show.
    EXPECT_EQ(At(target, 0, 0), 0u);
    // An ".rgf" name is accepted without loading.
    EXPECT_TRUE(b.Load("whatever.RGF"));
}

TEST(Font, FontBlocksAndPrintingPipelines) {
    PixmapScene s;
    test::TempDir dir;
    WriteGrid(dir.File("f.tga"), fixture::MakeFontGrid(8, 10, 16, 0xFFFFFFFF));
    const std::string text = "font testfont { load \"" + dir.File("f.tga") +
                             "\" colorkey 0 0 0 1 master_color 1 0 0 1\n"
                             "  DefaultContext { scaling 2 2 InterCharMult 0.5 } }\n"
                             "Pixmap page { width 64 height 32 color 0 0 0 1 empty\n"
                             "  pipeline: clear printfxy testfont 0 0 \"! !\" } }";
    ASSERT_EQ(s.scene->ParseScript(text.c_str(), 1, nullptr), 1);
    e3dFont *font = e3dFont_Find("testfont");
    ASSERT_NE(font, nullptr);
    // This mode applies the key but not the master colour. The red given in the block is stored,
    // yet the glyph pixel checked below is still white.
    EXPECT_EQ(font->glyphs->copyMode, std::uint32_t(e3dCOPY_COLORKEY));
    EXPECT_FLOAT_EQ(font->glyphs->masterColor[1], 0.0f);
    EXPECT_FLOAT_EQ(font->defaultContext.scaleX, 2.0f);
    e3dPixmap *page = s.Pixmap("page");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->RunPipeline(s.scene));
    ASSERT_NE(page->fontContext, nullptr);
    EXPECT_FLOAT_EQ(page->fontContext->scaleX, 2.0f);
    // Two glyphs and a space, each glyph doubled.
    const e3dGlyph &g = font->glyph[0];
    // A glyph moves the pen by its width plus half the cell width, then doubled; a space by a
    // quarter of spaceWidth, doubled. With a glyph 2 wide and a space width of 8 that is (28 + 4)
    // / 64 = 0.5.
    const float expected = (2 * (g.width + 10 * 0.5f) * 2 + font->spaceWidth * 0.25f * 2) / 64;
    EXPECT_FLOAT_EQ(page->fontContext->penX, expected);
    EXPECT_EQ(At(*page, 0, int(g.top) * 2), 0xFFFFFFFFu);

    // Operation 83 draws through the same state and measures without drawing.
    e3dWord w[15] = {};
    w[1] = e3dWord_FromPtr(static_cast<e3dObject *>(page));
    w[3] = e3dWord_FromPtr("!");
    w[4] = e3dWord_FromPtr(static_cast<e3dNamedObject *>(font));
    w[5] = e3dWord_FromFloat(0.5f);
    w[6] = e3dWord_FromFloat(0.0f);
    // With 0 in this word the call measures: lastWidth passes the starting 0.5 while pixel column
    // 32 stays black. With 2 the same call draws there.
    w[7] = e3dWord_FromFloat(0.0f);
    page->Clear(nullptr, 0, 0, 1, 1);
    EXPECT_EQ(e3dPixmap_Operation(e3dDO_DRAW_TEXT, w), 1u);
    EXPECT_EQ(At(*page, 32, int(g.top) * 2), 0xFF000000u);
    EXPECT_GT(font->lastWidth, 0.5f);
    w[7] = e3dWord_FromFloat(2.0f);
    EXPECT_EQ(e3dPixmap_Operation(e3dDO_DRAW_TEXT, w), 1u);
    EXPECT_EQ(At(*page, 32, int(g.top) * 2), 0xFFFFFFFFu);
    // The font belongs to the global list and not to the scene, so it is unlinked before it is
    // deleted; otherwise later lookups would meet freed memory.
    e3dObjectList_Unlink(&e3dFontList, font);
    delete font;
}

namespace {

// A system font that does not load leaves no empty font in the list; one that loads is there.
TEST(SystemFont, AFailedLoadLeavesNoFontInTheList) {
    test::TempDir dir;
    // The outcome of the first try is remembered globally, so it is reset here to be independent
    // of whatever ran earlier.
    e3dFont_ForgetSystemTry();
    EXPECT_EQ(e3dFont_System(), nullptr);
    EXPECT_EQ(e3dFont_Find("sysfont"), nullptr);
    EXPECT_EQ(e3dFindFont(nullptr), nullptr); // what operation 84 with a null name answers
    EXPECT_EQ(e3dFont_System(), nullptr);     // not tried again

    const std::string image = test::SourceDir() + "/data/mpx/extras/sysfont.tga";
    ASSERT_TRUE(std::filesystem::copy_file(image, "sysfont.tga"));
    // Without this the failure above would still stand and the file just copied would not be
    // looked at.
    e3dFont_ForgetSystemTry();
    e3dFont *font = e3dFont_System();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(e3dFindFont(nullptr), static_cast<e3dNamedObject *>(font));
    e3dObjectList_Unlink(&e3dFontList, font);
    delete font;
    // The remembered result would otherwise outlive the deleted font.
    e3dFont_ForgetSystemTry();
}

} // namespace
