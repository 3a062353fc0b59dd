#include "game/screen/image2d.h"

#include "base/image/bmp.h"
#include "base/image/tga.h"
#include "game/app/game_thread.h"
#include "game/core/units.h"
#include "game/screen/cursor.h"
#include "game/state/scene.h"
#include "overlay_fixture.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using overlaytest::Bmp24;
using overlaytest::kHeight;
using overlaytest::kWidth;
using overlaytest::OverlayFixture;
using textrig::ExpectPicture;
using textrig::Pixel;

class Image2D : public ::testing::Test, public OverlayFixture {
protected:
    // Tests elsewhere leave the pointer hidden (a character's walk hides it): each test here
    // starts and ends with it shown and still.
    void SetUp() override { ResetPointer(); }
    // Close leaves the cursor's surface alone, so it is released here; otherwise the next test
    // would start with this one's cursor picture. Close returns at once when the test opened no
    // display or has closed it already.
    void TearDown() override {
        ge_ReleaseCursorSurface();
        ResetPointer();
        Close();
    }
    static void ResetPointer() {
        // The position differs from the -1 stored below, so this counts as a movement even when
        // two resets follow each other, and a movement is what undoes the hides.
        ge_CursorPointerAt(-2, -2); // gives back the system pointer's hides
        ge_Cursor.shown = 1;
        ge_Cursor.idleTicks = 0;
        // With -1 as the last position, the first one a test gives, such as (10, 10), counts as a
        // movement.
        ge_Cursor.lastX = ge_Cursor.lastY = -1;
    }
    // Gives back the full path. Using a name again replaces the file, which the loops that write
    // "b.bmp" or "bad.bmp" several times rely on.
    std::string Write(const char *name, const std::vector<uint8_t> &bytes) {
        const std::string path = dir.Path() + "/" + name;
        test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }
    test::TempDir dir;
};

// The picture of the overlay test: a dark frame (in the key range) around colour bands.
uint32_t Picture(int x, int y) {
    // In a 64 by 40 picture the bands fill x 4 to 59 and y 4 to 35. A 4 by 4 picture made from
    // this is frame colour throughout, and an 8 by 8 one has orange in its lower right quarter
    // only.
    if (x < 4 || y < 4 || x >= 60 || y >= 36)
        return 0x080400; // keyed
    if (x < 20)
        return 0xFF4000;
    if (x < 40)
        return 0x20C0FF;
    // Stripes of four rows: 4 to 7 are white, 8 to 11 are 0x808000. That colour escapes the key
    // through its green, 0x80 against a limit of 0x13; its red alone would still be in range.
    return (y & 4) ? 0xFFFFFF : 0x808000; // 0x808000 has red > key: drawn
}

// A triangle pointing from the top left corner, with a white outline and green inside. It is
// widest at row 12, where x runs from 0 to 12, and narrows below: row 15 ends at x 9.
uint32_t Arrow(int x, int y) {
    if (x > y || x + y > 24)
        return 0x000000u; // keyed
    return (x == 0 || x == y || x + y == 24) ? 0xFFFFFFu : 0x00FF00u;
}

TEST(ColorKey, RangeOf16BitsAndItsMeaningAt32Bits) {
    const surface::DDCOLORKEY k16 = ge_OverlayColorKey(surface::PixelFormat_R5G6B5());
    EXPECT_EQ(k16.dwColorSpaceLowValue, 0u);
    // 0x8080 is red 16, green 4, blue 0 in 5-6-5 bits. The 32-bit limit 0x871307 holds the largest
    // 8-bit values that still shorten to these: 0x87 >> 3 is 16, 0x13 >> 2 is 4 and 0x07 >> 3 is
    // 0. Changing one limit without the other would make the two depths key differently.
    EXPECT_EQ(k16.dwColorSpaceHighValue, 0x8080u);
    const surface::DDCOLORKEY k32 = ge_OverlayColorKey(surface::PixelFormat_X8R8G8B8());
    EXPECT_EQ(k32.dwColorSpaceLowValue, 0u);
    EXPECT_EQ(k32.dwColorSpaceHighValue, 0x871307u);
}

// Colours on both sides of each channel's edge key alike on 16- and 32-bit pictures.
TEST_F(Image2D, KeyedBlitLeavesOutTheSameColoursAt16And32Bits) {
    // Each channel is tried at its limit and one above it, first alone and then with the others at
    // their limits. 0x88 >> 3 is 17, one step over the red limit at 16 bits as well.
    const uint32_t colours[] = {0x000000, 0x870000, 0x880000, 0x001300, 0x001400, 0x000007,
                                0x000008, 0x871307, 0x881307, 0x102000, 0x080400, 0xFFFFFF};
    const int n = int(sizeof colours / sizeof colours[0]);
    const std::string file = Write("keys.bmp", Bmp24(n, 1, [&](int x, int) { return colours[x]; }));
    bool keyed[2][16] = {};
    for (int pass = 0; pass < 2; ++pass) {
        // No colour in the list is pure blue, so a pixel that is still blue after the blit was
        // left out by the key.
        Open(pass ? 32 : 16, pass ? 0x0000FF : 0x001F); // blue background
        ge_Image2D image;
        ASSERT_TRUE(image.Load(file.c_str()));
        // The destination is as large as the picture, so nothing is stretched and column x shows
        // colour x.
        image.SetRect(0, 0, n, 1, 0);
        EXPECT_EQ(image.Blit(1), surface::DD_OK);
        for (int x = 0; x < n; ++x)
            keyed[pass][x] = Pixel(back, x, 0) == (pass ? 0x0000FFu : 0x001Fu);
        Close();
    }
    // The range is tested per channel, not on the whole number: 0x102000 is less than 0x871307,
    // yet it is drawn because its green 0x20 is above 0x13.
    const bool expected[] = {true,  true, false, true,  false, true,
                             false, true, false, false, true,  false};
    for (int x = 0; x < n; ++x) {
        EXPECT_EQ(keyed[0][x], expected[x]) << std::hex << colours[x] << " at 16 bits";
        EXPECT_EQ(keyed[1][x], expected[x]) << std::hex << colours[x] << " at 32 bits";
    }
}

TEST_F(Image2D, OverlayImageWithKeyAndCursor) {
    const std::string pic = Write("picture.bmp", Bmp24(64, 40, Picture));
    const std::string cur = Write("cursor.bmp", Bmp24(16, 16, Arrow));
    for (int bits : {16, 32}) {
        // Both values are the same grey: 0x40 gives 8, 16 and 8 in 5-6-5 bits, which is 0x4208. It
        // lies outside the key range and differs from the picture's colours, so keyed areas show
        // up in the comparison.
        Open(bits, bits == 16 ? 0x4208 : 0x404040);
        ge_Image2D image;
        ASSERT_TRUE(image.Load(pic.c_str()));
        EXPECT_EQ(image.width, 64);
        EXPECT_EQ(image.height, 40);
        // Unkeyed in the corner, keyed and stretched twice in the middle.
        image.SetRect(0, 0, 64, 40, 0);
        EXPECT_EQ(image.Blit(0), surface::DD_OK);
        image.SetRect(100, 60, 228, 140, 0);
        EXPECT_EQ(image.Blit(1), surface::DD_OK);
        ge_LoadCursorBitmap(cur.c_str());
        ASSERT_NE(ge_Cursor.surface, nullptr);
        ge_DrawCursor(150, 100);
        // Of the 16 columns the first 5 fall off the screen and 11 remain. In the next call 6
        // columns and 4 rows remain.
        ge_DrawCursor(-5, 200);                 // clipped at the left edge
        ge_DrawCursor(kWidth - 6, kHeight - 4); // clipped at the right and bottom
        ExpectPicture(back, bits == 16 ? "overlay_image16" : "overlay_image32");
        Close();
    }
}

TEST_F(Image2D, BmpNamesAnUnnamedImageOnly) {
    Open(32);
    // The upper-case extension still counts as a bitmap: the source below is 8 wide, where a .tga
    // would come out at the display's width.
    const std::string pic = Write("Picture.BMP", Bmp24(8, 8, Picture));
    ge_Image2D unnamed;
    EXPECT_STREQ(unnamed.name, GE_IMAGE_UNNAMED);
    EXPECT_EQ(unnamed.destination.right, kWidth);
    ASSERT_TRUE(unnamed.Load(pic.c_str()));
    // The name taken from the path is cut to its first 31 characters, so long paths that begin
    // alike give equal names.
    EXPECT_STREQ(unnamed.name, std::string(pic).substr(0, 31).c_str());
    EXPECT_EQ(unnamed.source.right, 8);
    ge_Image2D named;
    ge_CopyName(named.name, "info");
    ASSERT_TRUE(named.Load(pic.c_str()));
    EXPECT_STREQ(named.name, "info");
    // which 2 changes nothing and names no rectangle.
    named.SetRect(1, 2, 3, 4, 2);
    EXPECT_EQ(named.Rect(2), nullptr);
    EXPECT_EQ(named.Rect(1)->right, 8);
    named.Release();
    EXPECT_EQ(named.surface, nullptr);
}

TEST_F(Image2D, EngineImagesComeOutInTheDisplaySize) {
    Open(16);
    uint32_t px[4 * 2];
    // Opaque green in ARGB order; a single colour keeps the result independent of how the stretch
    // from 4 by 2 to 320 by 240 filters.
    for (uint32_t &p : px)
        p = 0xFF00FF00u;
    e3dPixelFormat argb = e3dPixelFormat_ARGB8888;
    const std::string tga = dir.Path() + "/small.tga";
    ASSERT_EQ(e3dTga_Write(tga.c_str(), 4, 2, argb, px, 16, 24), 1);
    ge_Image2D image;
    ASSERT_TRUE(image.Load(tga.c_str()));
    EXPECT_EQ(image.width, kWidth);
    EXPECT_EQ(image.height, kHeight);
    EXPECT_STREQ(image.name, GE_IMAGE_UNNAMED);
    // The last pixel is read because it is reached only if the picture fills the whole surface.
    EXPECT_EQ(Pixel(image.surface, kWidth - 1, kHeight - 1), 0x07E0u); // green in R5G6B5
    ge_Image2D missing;
    EXPECT_FALSE(missing.Load((dir.Path() + "/none.tga").c_str()));
}

// Open is not called, so there is no DirectDraw object to make surfaces with. Loading, the cursor
// and the snapshot must each cope with that and leave a null surface.
TEST_F(Image2D, NoDirectDrawNoSurface) {
    const std::string pic = Write("p.bmp", Bmp24(8, 8, Picture));
    ge_Image2D image;
    EXPECT_FALSE(image.Load(pic.c_str()));
    ge_LoadCursorBitmap(pic.c_str());
    EXPECT_EQ(ge_Cursor.surface, nullptr);
    ge_SnapshotScreen();
    EXPECT_EQ(ge_SnapshotSurface, nullptr);
}

TEST_F(Image2D, BadBitmapsLoadNothing) {
    Open(32);
    std::vector<uint8_t> huge = Bmp24(4, 4, Picture);
    // Bytes 18 to 21 hold the width, lowest byte first, so these four make 2147483647. At 3 bytes
    // a pixel a row would no longer fit in 32 bits, so the size has to be refused before it is
    // used.
    huge[18] = 0xFF; // width 0x7FFFFFFF-ish
    huge[19] = 0xFF;
    huge[20] = 0xFF;
    huge[21] = 0x7F;
    std::vector<uint8_t> cut = Bmp24(4, 4, Picture);
    // The full file is 54 header bytes and 4 rows of 12, 102 in all; 60 leaves just two pixels.
    cut.resize(60);
    for (auto *bytes : {&huge, &cut}) {
        const std::string path = Write("bad.bmp", *bytes);
        ge_Image2D image;
        EXPECT_FALSE(image.Load(path.c_str()));
        EXPECT_EQ(image.surface, nullptr);
    }
}

// A bitmap goes straight into a 32-bit surface and through memory into a 16-bit one: either
// way the surface holds what decoding and then converting made. A bad one leaves no surface.
TEST_F(Image2D, BitmapSurfaceIsTheDecodedPictureConverted) {
    std::vector<uint8_t> topDown = Bmp24(7, 5, Picture);
    const int32_t rows = -5;
    // Byte 22 starts the height. A negative one means the rows are stored from the top down, so
    // the same bytes decode to the picture upside down.
    std::memcpy(&topDown[22], &rows, sizeof rows);
    std::vector<uint8_t> cut = Bmp24(64, 40, Picture);
    // 64 pixels take 192 bytes with no padding, so the lost byte belongs to the last pixel. The
    // header is still good and the fault shows only at the end of the data.
    cut.resize(cut.size() - 1);
    for (int bits : {16, 32}) {
        Open(bits);
        SCOPED_TRACE(bits);
        rig.dd->SetDesktop(kWidth, kHeight, bits); // the format of surfaces made without one
        // Counted after Open, so the back and front surfaces are included and only what the loads
        // leave behind can change it.
        const int before = rig.dd->LiveSurfaces();
        // The widths cover rows without padding (64) and with it: 3 pixels take 9 bytes padded to
        // 12, and 7 take 21 padded to 24.
        for (const auto &bytes : {Bmp24(64, 40, Picture), Bmp24(3, 9, Arrow), topDown}) {
            const std::string path = Write("b.bmp", bytes);
            int32_t w = 0, h = 0;
            surface::DirectDrawSurface *s = ge_LoadBitmapSurface(path.c_str(), &w, &h);
            ASSERT_NE(s, nullptr);
            ge_Bitmap bitmap = {nullptr, 0, 0};
            bitmap.pixels =
                e3dBmp_Load(path.c_str(), &bitmap.width, &bitmap.height, nullptr, nullptr);
            ASSERT_NE(bitmap.pixels, nullptr);
            EXPECT_EQ(w, bitmap.width);
            EXPECT_EQ(h, bitmap.height);
            surface::DDSURFACEDESC2 desc;
            // No pixel format is given, so the surface takes the desktop's, set above to the depth
            // under test.
            desc.dwFlags = surface::DDSD_CAPS | surface::DDSD_WIDTH | surface::DDSD_HEIGHT;
            desc.dwCaps = surface::DDSCAPS_OFFSCREENPLAIN;
            desc.dwWidth = uint32_t(w);
            desc.dwHeight = uint32_t(h);
            surface::DirectDrawSurface *expected = nullptr;
            ASSERT_EQ(rig.dd->CreateSurface(&desc, &expected, nullptr), surface::DD_OK);
            EXPECT_EQ(PixelFormat_Bytes(expected->Format()), bits / 8);
            EXPECT_EQ(ge_CopyBitmapToSurface(expected, &bitmap, 0, 0, 0, 0), surface::DD_OK);
            EXPECT_TRUE(textrig::SamePixels(s, expected));
            // The decoded pixels belong to the caller and are freed here; both surfaces go too, or
            // the live count after the loop would be off.
            std::free(bitmap.pixels);
            expected->Release();
            s->Release();
        }
        const std::string bad = Write("cut.bmp", cut);
        // The size pointers may be null when the caller does not need the size.
        EXPECT_EQ(ge_LoadBitmapSurface(bad.c_str(), nullptr, nullptr), nullptr);
        EXPECT_EQ(rig.dd->LiveSurfaces(), before);
        Close();
    }
}

TEST_F(Image2D, SnapshotIsKeptAndPastedBack) {
    Open(32, 0x112233);
    ge_SnapshotScreen();
    ASSERT_NE(ge_SnapshotSurface, nullptr);
    surface::DirectDrawSurface *first = ge_SnapshotSurface;
    textrig::Rig::Fill(back, 0x445566);
    ge_SnapshotScreen();
    EXPECT_EQ(ge_SnapshotSurface, first); // reused
    // The back surface is cleared first, so the colour read below can only come from the snapshot,
    // and from its second filling rather than the first.
    textrig::Rig::Fill(back, 0);
    ge_PasteScreenSnapshot();
    EXPECT_EQ(Pixel(back, 10, 10), 0x445566u);
}

TEST_F(Image2D, CursorClipsAtTheLeftEdge) {
    Open(32, 0x0000FF);
    // The green channel carries the column number, so a pixel tells which source column it came
    // from. Red 0xFF is above the key's limit, so no column is keyed.
    const std::string cur =
        Write("c.bmp", Bmp24(32, 32, [](int x, int) { return 0x100u * x + 0xFF0000; }));
    ge_LoadCursorBitmap(cur.c_str());
    ge_DrawCursor(-5, 10);
    // Source column 5 lands at x 0, column 31 at x 26; nothing further right.
    EXPECT_EQ(Pixel(back, 0, 10) & 0xFFFFFFu, 0xFF0500u);
    // The cursor's last pixel: column -5 + 31 = 26 and row 10 + 31 = 41.
    EXPECT_EQ(Pixel(back, 26, 41) & 0xFFFFFFu, 0xFF1F00u);
    EXPECT_EQ(Pixel(back, 27, 10) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(Pixel(back, 0, 9) & 0xFFFFFFu, 0x0000FFu);
}

TEST_F(Image2D, CursorHidesAfterFiveSecondsOfTicks) {
    Open(32, 0x0000FF);
    const std::string cur = Write("c.bmp", Bmp24(4, 4, [](int, int) { return 0xFFFFFFu; }));
    ge_LoadCursorBitmap(cur.c_str());
    ge_SceneFps = 70.0f;
    ge_DrawCursor(10, 10);
    // Five seconds at 70 frames are 350 ticks. The limit itself still shows the cursor; the 351st
    // tick hides it.
    for (int i = 0; i < 350; ++i)
        ge_CursorTick();
    EXPECT_EQ(ge_Cursor.shown, 1);
    ge_CursorTick();
    EXPECT_EQ(ge_Cursor.shown, 0);
    // Wipes the cursor drawn before the wait, which would otherwise still be on the surface.
    textrig::Rig::Fill(back, 0x0000FF);
    ge_DrawCursor(10, 10); // not a movement: stays hidden, nothing drawn
    EXPECT_EQ(Pixel(back, 10, 10) & 0xFFFFFFu, 0x0000FFu);
    ge_DrawCursor(11, 10);
    EXPECT_EQ(ge_Cursor.shown, 1);
    EXPECT_EQ(ge_Cursor.idleTicks, 0u);
    EXPECT_EQ(Pixel(back, 11, 10) & 0xFFFFFFu, 0xFFFFFFu);
}

// The window layer's pointer count: the system pointer shows while it is 0 or more.
int32_t PointerCount() {
    // The call returns the count after raising it, so one less is the count before. The second
    // call takes the raise back, so asking changes nothing.
    const int32_t count = window::ShowCursor(true) - 1;
    window::ShowCursor(false);
    return count;
}

// Nothing draws the software cursor: the time-out hides the system pointer, and the next
// movement of the pointer shows it again, however often it was hidden meanwhile (the hero's
// walk hides it too), and restarts the count.
TEST_F(Image2D, APointerMovementShowsTheSystemPointerAgain) {
    Open(32, 0x0000FF);
    ge_SceneFps = 70.0f;
    const int32_t shown = PointerCount();
    ge_CursorPointerAt(10, 10);
    for (int i = 0; i < 351; ++i)
        ge_CursorTick();
    EXPECT_EQ(ge_Cursor.shown, 0);
    EXPECT_EQ(PointerCount(), shown - 1);
    ge_CursorPointerAt(10, 10); // no movement
    EXPECT_EQ(PointerCount(), shown - 1);
    ge_CursorPointerAt(12, 10);
    EXPECT_EQ(ge_Cursor.shown, 1);
    EXPECT_EQ(ge_Cursor.idleTicks, 0u);
    EXPECT_EQ(PointerCount(), shown);
    ge_ShowCursor(0);
    // One hide comes from the call above and one from the time-out at tick 351. The tick after
    // that adds no third, and a single movement gives both back.
    for (int i = 0; i < 352; ++i)
        ge_CursorTick();
    EXPECT_EQ(PointerCount(), shown - 2);
    ge_CursorPointerAt(12, 11);
    EXPECT_EQ(PointerCount(), shown);
    for (int i = 0; i < 350; ++i)
        ge_CursorTick();
    EXPECT_EQ(ge_Cursor.shown, 1) << "the movement restarted the count";
}

TEST_F(Image2D, ServiceSlotsWorkOnImageRecordsOnly) {
    Open(32, 0x000000);
    const std::string pic = Write("info.bmp", Bmp24(8, 8, [](int, int) { return 0xFFFFFFu; }));
    ge_NamedRecord *r = ge_Image2D_NewRecord("info.bmp");
    EXPECT_STREQ(r->name, "info.bmp");
    EXPECT_EQ(ge_Image2D_LoadRecord(r, pic.c_str()), 1);
    EXPECT_STREQ(r->name, "info.bmp"); // named: the file's path does not rename it
    ge_Image2D_BlitRecord(r, 0);
    EXPECT_EQ(Pixel(back, kWidth - 1, kHeight - 1) & 0xFFFFFFu, 0xFFFFFFu); // whole screen
    ge_Image2D_ReleaseRecord(r);
    // The cast holds because ge_Image2D_NewRecord made this record. Releasing drops the picture
    // only; the record stays valid and is the caller's to delete.
    EXPECT_EQ(static_cast<ge_Image2D *>(r)->surface, nullptr);
    ge_Image2D_BlitRecord(r, 1); // no picture: nothing
    delete r;
    // A plain record is no image. The slots have to notice that before they touch image fields it
    // does not have.
    ge_NamedRecord other("other");
    EXPECT_EQ(ge_Image2D_LoadRecord(&other, pic.c_str()), 0);
    ge_Image2D_ReleaseRecord(&other);
    ge_Image2D_BlitRecord(&other, 0);
}

// A bitmap loaded for later is decoded at its first blit, from the file found when it was
// loaded (a change of folder in between changes nothing), and draws what loading it at once
// draws; one whose header is bad, or that is missing, fails at the load; one cut short
// draws nothing.
TEST_F(Image2D, LaterBitmapsDecodeAtTheFirstBlitFromTheFileFoundAtTheLoad) {
    char cwd[4096];
    // The folder belongs to the whole process, so it is remembered and put back.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    Write("later.bmp", Bmp24(64, 40, Picture));
    for (int bits : {16, 32}) {
        SCOPED_TRACE(bits);
        Open(bits, bits == 16 ? 0x4208 : 0x404040);
        ASSERT_EQ(chdir(dir.Path().c_str()), 0);
        ge_Image2D now, later;
        ASSERT_TRUE(now.Load("later.bmp"));
        ASSERT_TRUE(later.LoadLater("later.bmp"));
        EXPECT_TRUE(later.Pending());
        EXPECT_EQ(later.surface, nullptr);
        // The size and source rectangle come from the header at the load, so a caller can lay the
        // image out before any pixels are decoded.
        EXPECT_EQ(later.width, 64);
        EXPECT_EQ(later.height, 40);
        EXPECT_STREQ(later.name, now.name);
        EXPECT_EQ(later.Rect(1)->right, 64);
        EXPECT_EQ(later.Rect(1)->bottom, 40);
        // From here the relative name no longer leads to the file, so the blit works only if the
        // load kept a full path.
        ASSERT_EQ(chdir(cwd), 0);
        later.SetRect(100, 60, 228, 140, 0);
        EXPECT_EQ(later.Blit(1), surface::DD_OK);
        EXPECT_FALSE(later.Pending());
        ASSERT_NE(later.surface, nullptr);
        EXPECT_TRUE(textrig::SamePixels(later.surface, now.surface));
        later.Release();
        EXPECT_EQ(later.surface, nullptr);

        std::vector<uint8_t> badHeader = Bmp24(4, 4, Picture);
        badHeader[0] = 'X';
        std::vector<uint8_t> cut = Bmp24(64, 40, Picture);
        cut.resize(cut.size() - 1);
        ge_Image2D bad;
        EXPECT_FALSE(bad.LoadLater(Write("bad.bmp", badHeader).c_str()));
        EXPECT_FALSE(bad.Pending());
        EXPECT_FALSE(bad.LoadLater((dir.Path() + "/missing.bmp").c_str()));
        ge_Image2D shortOne;
        // Only the header is checked here, so the missing byte goes unnoticed until the blit. The
        // failed decode also ends the pending state.
        ASSERT_TRUE(shortOne.LoadLater(Write("cut.bmp", cut).c_str()));
        EXPECT_EQ(shortOne.Blit(0), surface::DDERR_GENERIC);
        EXPECT_FALSE(shortOne.Pending());
        EXPECT_EQ(shortOne.surface, nullptr);
        Close();
    }
}

TEST(PixelFormatShifts, FromDirectDrawFormats) {
    e3dPixelFormat f;
    ge_PixelFormatShifts(surface::PixelFormat_R5G6B5(), &f);
    EXPECT_EQ(f.bytesPerPixel, 2);
    // Index 0 is red, 1 is green and 3 is alpha. In 5-6-5 red sits above 6 green and 5 blue bits,
    // hence its shift of 11; without alpha that mask is 0.
    EXPECT_EQ(f.bits[0], 5);
    EXPECT_EQ(f.bits[1], 6);
    EXPECT_EQ(f.shift[0], 11);
    EXPECT_EQ(f.shift[1], 5);
    EXPECT_EQ(f.mask[3], 0u);
    ge_PixelFormatShifts(surface::PixelFormat_A8R8G8B8(), &f);
    EXPECT_EQ(f.bytesPerPixel, 4);
    EXPECT_EQ(f.flags & e3dPF_ALPHA, e3dPF_ALPHA);
    EXPECT_EQ(f.bits[3], 8);
    EXPECT_EQ(f.shift[3], 24);
    ge_PixelFormatShifts(surface::PixelFormat_Indexed8(), &f);
    EXPECT_EQ(f.bytesPerPixel, 1);
    EXPECT_EQ(f.flags & e3dPF_INDEXED, e3dPF_INDEXED);
}

} // namespace
