// Frame capture and the AVI recorder on headless surfaces.

#include "game/film/avi_recorder.h"
#include "game/film/film.h"
#include "game/film/frame_capture.h"
#include "game/screen/overlay_fixture.h"
#include "game/state/game_thread_shared.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using overlaytest::kHeight;
using overlaytest::kWidth;

// Fills s with a pattern that differs per pixel and per seed (raw values of its format).
void Draw(surface::DirectDrawSurface *s, int seed) {
    // The surface must be locked to reach its memory and unlocked before others use it. Rows are
    // stepped by lPitch, which may be larger than the width times the pixel size.
    surface::DDSURFACEDESC2 d;
    ASSERT_EQ(s->Lock(nullptr, &d, surface::DDLOCK_WAIT, nullptr), surface::DD_OK);
    const int bytes = surface::PixelFormat_Bytes(s->Format());
    for (uint32_t y = 0; y < d.dwHeight; ++y)
        for (uint32_t x = 0; x < d.dwWidth; ++x) {
            // Mixing x, y and the seed makes a shifted, flipped or stale picture differ from the
            // right one. Only the low bytes are copied: two for a 16-bit surface, four for a
            // 32-bit one.
            const uint32_t v = (x * 2654435761u) ^ (y * 40503u) ^ uint32_t(seed * 977);
            std::memcpy(static_cast<uint8_t *>(d.lpSurface) + y * uint32_t(d.lPitch) +
                            x * uint32_t(bytes),
                        &v, size_t(bytes));
        }
    s->Unlock(nullptr);
}

// Converts the raw pixel to 0xRRGGBB and drops the alpha byte, so surfaces of both depths can be
// compared with the colours in a file.
uint32_t Rgb(surface::DirectDrawSurface *s, int x, int y) {
    return surface::PixelFormat_ToArgb(s->Format(), textrig::Pixel(s, x, y)) & 0xFFFFFF;
}

// The parameter is the colour depth of the screen. Capture and recorder keep their state outside
// the fixture, so TearDown ends both, even after a failed assertion, and does so before the
// surfaces go away.
class CaptureTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { screen.Open(GetParam()); }
    void TearDown() override {
        ge_TgaCapture_Free();
        ge_AviRecorder_Close();
        screen.Close();
    }
    test::TempDir dir;
    overlaytest::OverlayFixture screen;
};

TEST_P(CaptureTest, GrabbedPicturesAreWrittenAsNumberedFiles) {
    ASSERT_EQ(ge_TgaCapture_Init(dir.File("base").c_str(), kWidth, kHeight), 1);
    Draw(screen.back, 1);
    // Three pictures and then two go out in separate writes, to show that the second batch carries
    // on the numbering instead of overwriting the first.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ge_TgaCapture_Grab(), 1);
    EXPECT_EQ(ge_TgaCapture_Write(), 1);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(ge_TgaCapture_Grab(), 1);
    EXPECT_EQ(ge_TgaCapture_Write(), 1);
    // Numbers go on through the run: the first one is the number of pictures grabbed before.
    int first = 0;
    // Earlier tests in the same process may have grabbed pictures, so the first number is searched
    // for. After five earlier grabs the files are base_5 to base_9, and base_10 must not exist.
    while (first < 10000 && !test::FileExists(dir.File("base_" + std::to_string(first) + ".tga")))
        ++first;
    for (int i = first; i < first + 5; ++i)
        EXPECT_TRUE(test::FileExists(dir.File("base_" + std::to_string(i) + ".tga"))) << i;
    EXPECT_FALSE(test::FileExists(dir.File("base_" + std::to_string(first + 5) + ".tga")));

    // The file holds the surface's colours, first row on top, blue green red.
    const std::string tga = test::ReadFile(dir.File("base_" + std::to_string(first + 4) + ".tga"));
    // An 18-byte header, then three bytes per pixel with no padding. Type 2 is uncompressed true
    // colour, 24 is the bits per pixel, and 0x20 marks the first row as the top one.
    ASSERT_EQ(tga.size(), size_t(18 + 3 * kWidth * kHeight));
    EXPECT_EQ(tga[2], 2);
    EXPECT_EQ(uint8_t(tga[16]), 24);
    EXPECT_EQ(uint8_t(tga[17]), 0x20);
    for (auto [x, y] : {std::pair{0, 0}, {kWidth - 1, 0}, {7, kHeight - 1}}) {
        const size_t at = 18 + 3 * (size_t(y) * kWidth + size_t(x));
        // Blue comes first in the file and goes into the low byte, so c has the same 0xRRGGBB
        // layout that Rgb returns.
        const uint32_t c = uint8_t(tga[at]) | uint8_t(tga[at + 1]) << 8 |
                           uint8_t(tga[at + 2]) << 16;
        EXPECT_EQ(c, Rgb(screen.back, x, y)) << x << "," << y;
    }
}

// A grab has three results: 1 when the picture is stored, 2 when the store is full and 0 when
// there is no surface to read from.
TEST_P(CaptureTest, TheStoreHoldsEightyPictures) {
    ASSERT_EQ(ge_TgaCapture_Init(dir.File("full").c_str(), 4, 4), 1);
    for (int i = 0; i < 80; ++i)
        ASSERT_EQ(ge_TgaCapture_Grab(), 1) << i;
    EXPECT_EQ(ge_TgaCapture_Grab(), 2);
    ge_SetDrawSurfaces(nullptr, nullptr);
    ge_TgaCapture_Write();
    EXPECT_EQ(ge_TgaCapture_Grab(), 0); // no drawing surface
    EXPECT_EQ(ge_Tga_WriteSurface(dir.File("x.tga").c_str(), 4, 4), 0);
}

TEST(TgaFile, HeaderOfAFullScreenPicture) {
    test::TempDir dir;
    std::vector<uint32_t> px(640 * 480, 0x00332211);
    ASSERT_EQ(ge_Tga_WriteFile(dir.File("s.tga").c_str(), 640, 480, px.data()), 1);
    const std::string tga = test::ReadFile(dir.File("s.tga"));
    ASSERT_EQ(tga.size(), size_t(18 + 3 * 640 * 480));
    // Of the first twelve header bytes only the type, at offset 2, is non-zero. Width and height
    // follow with the low byte first: 640 is 0x0280, so 80 02, and 480 is 0x01E0, so E0 01.
    EXPECT_EQ(tga.substr(0, 12), std::string(12, '\0').replace(2, 1, 1, '\2'));
    EXPECT_EQ(tga.substr(12, 4), std::string("\x80\x02\xE0\x01", 4));
    // The pixel 0x00332211 is written as blue 11, green 22, red 33, and its top byte is left out.
    EXPECT_EQ(tga.substr(18, 3), "\x11\x22\x33");
    EXPECT_EQ(ge_Tga_WriteFile(dir.File("no/such/dir.tga").c_str(), 4, 4, px.data()), 0);
}

TEST_P(CaptureTest, RecordingsPlayBackPixelExactTwiceInARun) {
    // ge_Thread is shared with the rest of the program, so its tick setting is kept here and put
    // back at the end.
    const int32_t savedTick = ge_Thread.tickPerFrame;
    ge_Thread.tickPerFrame = 1;
    // Playback draws into a surface of its own, which leaves the back surface free to be redrawn
    // with the expected picture.
    surface::DirectDrawSurface *shown = screen.rig.Make(kWidth, kHeight, GetParam());
    const uint32_t mask = GetParam() == 32 ? 0xFFFFFFu : 0xFFFFu; // the unused byte aside
    for (int run = 0; run < 2; ++run) {
        const std::string file = dir.File("rec" + std::to_string(run) + ".avi");
        EXPECT_EQ(ge_AviRecorder_Capture(kWidth * 4), 1); // not recording: nothing to do
        ASSERT_EQ(ge_AviRecorder_Open(file.c_str(), kWidth, kHeight), 1);
        EXPECT_EQ(ge_AviRecorder_Options(nullptr), 1);
        EXPECT_EQ(ge_AviRecorder_IsRecording(), 1);
        // The first run has one frame more than the recorder holds before a flush, the second six
        // more. Their seeds, 0 to 30 and 100 to 135, don't overlap, so a frame left over from the
        // first run would be noticed.
        const int frames = 31 + run * 5;
        for (int n = 0; n < frames; ++n) {
            Draw(screen.back, n + 100 * run);
            int32_t r = ge_AviRecorder_Capture(kWidth * 4);
            // A result of 2 means that the frame was not taken because the buffer is full. It must
            // be flushed and the same frame captured again, or frame 30 would be missing from the
            // film.
            if (r == 2) {
                EXPECT_EQ(n, 30);
                EXPECT_EQ(ge_AviRecorder_Flush(), 1);
                r = ge_AviRecorder_Capture(kWidth * 4);
            }
            ASSERT_EQ(r, 1);
        }
        // Writes the frames still buffered since the last flush: one in the first run, six in the
        // second.
        EXPECT_EQ(ge_AviRecorder_Flush(), 1);
        EXPECT_EQ(ge_AviRecorder_Close(), 1);
        EXPECT_EQ(ge_AviRecorder_IsRecording(), 0);

        ASSERT_EQ(ge_FilmInit(screen.back), surface::DD_OK);
        VidStrm *film = ge_FilmOpen(file.c_str(), shown);
        ASSERT_NE(film, nullptr);
        for (int n = 0; n < frames; ++n) {
            ASSERT_EQ(ge_FilmNextFrame(film, 0), 1) << n;
            // Draws the picture of this frame again from its seed, so no copies of the recorded
            // frames need to be kept. Every seventh row and third column is compared.
            Draw(screen.back, n + 100 * run);
            for (int y = 0; y < kHeight; y += 7)
                for (int x = 0; x < kWidth; x += 3)
                    ASSERT_EQ(textrig::Pixel(shown, x, y) & mask,
                              textrig::Pixel(screen.back, x, y) & mask)
                        << run << " " << n << " " << x << "," << y;
        }
        // One more request reports the end, which shows that the film has no extra frames.
        EXPECT_EQ(ge_FilmNextFrame(film, 0), 0);
        ge_FilmShutdown();
    }
    shown->Release();
    ge_Thread.tickPerFrame = savedTick;
}

// A missing folder and a width of zero both make the opening fail. Options then returns 0, as
// opposed to 1 while recording, but a flush with nothing buffered still counts as success.
TEST_P(CaptureTest, ARecorderThatCannotWriteStaysClosed) {
    EXPECT_EQ(ge_AviRecorder_Open(dir.File("no/such/dir.avi").c_str(), kWidth, kHeight), 0);
    EXPECT_EQ(ge_AviRecorder_IsRecording(), 0);
    EXPECT_EQ(ge_AviRecorder_Open(dir.File("zero.avi").c_str(), 0, kHeight), 0);
    EXPECT_EQ(ge_AviRecorder_Options(nullptr), 0);
    EXPECT_EQ(ge_AviRecorder_Flush(), 1);
}

// Runs each TEST_P above once on a 16-bit and once on a 32-bit screen.
INSTANTIATE_TEST_SUITE_P(Depths, CaptureTest, ::testing::Values(16, 32));

} // namespace
