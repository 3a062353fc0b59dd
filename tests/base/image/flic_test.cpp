/*
 * Plays small hand-made FLIC films and compares the target pixels after each frame. Most tests
 * share a five-frame film whose delta frames change just some pixels, so frames must be decoded in
 * order into the same buffer. The other tests cover direct-colour output, frame delay and looping,
 * prefix and ring frames, damaged chunks, colour packets, and reading from a file. Each player
 * that opens is closed by its test, and error logging, where used, is turned off at the end
 * because it is shared by the process.
 */
#include "base/image/flic.h"

#include "base/core/osi_log.h"
#include "test_util.h"
#include "tools/image_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using fixture::Bytes;

// The expected pixel lists and the 12-byte comparisons below are written for this size, so
// changing it means redoing them.
constexpr uint16_t W = 4, H = 3;

// Each pair is a skip and the colours that follow it. The skip counts from the entry after the
// previous packet: {0, grey}, {199, red} sets entry 0, moves on to 1, then skips 199 to reach 200.
Bytes Colors256(const std::vector<std::pair<int, Bytes>> &packets) {
    Bytes b;
    fixture::Put16(b, uint16_t(packets.size()));
    for (const auto &p : packets) {
        b.push_back(uint8_t(p.first));
        // The count is one byte and cannot hold 256, so a full palette is written as 0.
        b.push_back(uint8_t(p.second.size() / 3 == 256 ? 0 : p.second.size() / 3));
        fixture::Append(b, p.second);
    }
    return b;
}

Bytes Copy(uint8_t base) {
    Bytes b;
    for (int i = 0; i < W * H; ++i)
        b.push_back(uint8_t(base + i));
    return b;
}

// Frame 1: palette entry 200 red, entry 0 grey, then the indices 0..11 copied; frame 2: a
// byte-run frame of all 200; frame 3: an FLI delta changing pixel (1, 1) and a run in row 2;
// frame 4: an FLC delta; frame 5: black.
Bytes FivePlayFilm() {
    // Components are reduced to 6 bits when read: 252 >> 2 is 63, full red, and 128 >> 2 is 32.
    const Bytes red = {252, 0, 0};
    const Bytes grey = {128, 128, 128};
    // In byte-run chunks a positive count repeats one byte. The delta chunks below use the
    // opposite sign: positive for literals, negative for a run.
    Bytes byteRun;
    for (int y = 0; y < H; ++y)
        fixture::Append(byteRun, {1, uint8_t(W), 200}); // one packet: run of W
    Bytes deltaFli;
    fixture::Put16(deltaFli, 1);                        // first row
    fixture::Put16(deltaFli, 2);                        // rows
    fixture::Append(deltaFli, {1, 1, 1, 77});           // row 1: skip 1, one literal 77
    fixture::Append(deltaFli, {1, 0, uint8_t(-3), 55}); // row 2: run of three 55
    Bytes deltaFlc;
    // Counts the rows that carry packets; the skip word that follows is not one of them.
    fixture::Put16(deltaFlc, 2);             // rows to decode
    // As a signed word this is -1, so one row is passed over.
    fixture::Put16(deltaFlc, 0xFFFF);        // skip one row
    fixture::Put16(deltaFlc, 1);             // row 1: one packet
    // Counts here are in pairs of pixels while the skip is in single pixels, so this writes 8 and
    // 9 at x = 2 and 3.
    fixture::Append(deltaFlc, {2, 1, 8, 9}); // skip 2, one literal pair
    // The top bits 10 mark a word whose low byte goes into the row's last pixel. The real packet
    // count comes in the next word.
    fixture::Put16(deltaFlc, 0x8000 | 66);   // row 2: last pixel 66, then one packet
    fixture::Put16(deltaFlc, 1);
    fixture::Append(deltaFlc, {0, uint8_t(-1), 4, 5}); // pair repeated once
    // Chunk 18 in the third frame must leave the picture alone; the expected pixels come from
    // chunk 12 only.
    return fixture::Flic(
        e3dFLIC_MAGIC_FLC, W, H,
        {fixture::FlicFrame({fixture::FlicChunk(4, Colors256({{0, grey}, {199, red}})),
                             fixture::FlicChunk(16, Copy(0))}),
         fixture::FlicFrame({fixture::FlicChunk(15, byteRun)}),
         fixture::FlicFrame({fixture::FlicChunk(12, deltaFli), fixture::FlicChunk(18, {1, 2})}),
         fixture::FlicFrame({fixture::FlicChunk(7, deltaFlc)}),
         fixture::FlicFrame({fixture::FlicChunk(13, {})})});
}

TEST(Flic, PlaysEachFrameIntoAnIndexedTarget) {
    const Bytes film = FivePlayFilm();
    e3dFlic *f =
        e3dFlic_OpenBytes(e3dFLIC_IN_MEMORY, film.data(), film.size(), nullptr, W, H, 0, 0);
    ASSERT_NE(f, nullptr);
    uint8_t px[W * H];
    // The fill value does not occur in the film, so a pixel the decoder misses shows up in the
    // comparison.
    memset(px, 0xEE, sizeof px);
    ASSERT_EQ(e3dFlic_NextFrame(f, px), 1);
    EXPECT_EQ(Bytes(px, px + 12), Copy(0));
    ASSERT_NE(f->format.palette, nullptr);
    // The palette holds four floats per entry, scaled by 63, so entry 200 starts at index 800.
    EXPECT_FLOAT_EQ(f->format.palette[4 * 200], 1.0f); // 252 >> 2 = 63
    EXPECT_FLOAT_EQ(f->format.palette[0], 32.0f / 63.0f);
    EXPECT_EQ(f->format.palette[4 * 200 + 3], 0.0f);

    uint8_t peek[W * H];
    // The peek buffer can start uninitialised because this frame sets every pixel. A delta frame
    // would need the previous picture in it.
    ASSERT_EQ(e3dFlic_PeekFrame(f, peek), 1); // decodes frame 2 without advancing
    EXPECT_EQ(Bytes(peek, peek + 12), Bytes(12, 200));
    EXPECT_EQ(f->currentFrame, 1);
    ASSERT_EQ(e3dFlic_NextFrame(f, px), 1);
    EXPECT_EQ(Bytes(px, px + 12), Bytes(12, 200));

    ASSERT_EQ(e3dFlic_NextFrame(f, px), 1);
    // Row 1 skips one pixel and sets the next to 77; row 2 gets three 55s and keeps its last 200.
    // Everything else is left from the frame before.
    EXPECT_EQ(Bytes(px, px + 12), (Bytes{200, 200, 200, 200, 200, 77, 200, 200, 55, 55, 55, 200}));

    ASSERT_EQ(e3dFlic_NextFrame(f, px), 1);
    // The 77 and the third 55 survive from the previous delta, so this result is right only if
    // both deltas went into the same buffer.
    EXPECT_EQ(Bytes(px, px + 12), (Bytes{200, 200, 200, 200, 200, 77, 8, 9, 4, 5, 55, 66}));

    ASSERT_EQ(e3dFlic_NextFrame(f, px), 1);
    EXPECT_EQ(Bytes(px, px + 12), Bytes(12, 0));

    EXPECT_EQ(e3dFlic_NextFrame(f, px), 0); // no loop: stays at the end
    EXPECT_EQ(e3dFlic_NextFrame(f, px), 0);
    e3dFlic_Close(f);
}

TEST(Flic, DirectColourTargetsUseTheColourTable) {
    const Bytes film = FivePlayFilm();
    // The pitch is 12 bytes: 8 for four 16-bit pixels and 4 of padding that must stay untouched.
    e3dFlic *f = e3dFlic_OpenBytes(e3dFLIC_IN_PLACE, film.data(), film.size(),
                                   &e3dPixelFormat_RGB565, W, H, W * 2 + 4, 0);
    ASSERT_NE(f, nullptr);
    uint8_t px[(W * 2 + 4) * H];
    memset(px, 0xEE, sizeof px);
    ASSERT_EQ(e3dFlic_NextFrame(f, px), 1);
    ASSERT_EQ(e3dFlic_NextFrame(f, px), 1); // all index 200: red
    EXPECT_EQ(px[0] | (px[1] << 8), 0xF800);
    EXPECT_EQ(px[8], 0xEE); // pitch padding untouched
    // These two frames are played just to reach the last one; their pixels are compared in the
    // indexed test.
    e3dFlic_NextFrame(f, px);
    e3dFlic_NextFrame(f, px);
    ASSERT_EQ(e3dFlic_NextFrame(f, px), 1); // black: entry 0, grey
    // A black chunk writes index 0, not the colour black, so the pixel takes the colour of entry
    // 0. The mask is needed because table entries are wider than a 16-bit pixel.
    EXPECT_EQ(px[0] | (px[1] << 8), f->colorTable[0] & 0xFFFF);
    // Without this, the comparison above would also pass with both sides zero.
    EXPECT_NE(f->colorTable[0], 0u);
    e3dFlic_Close(f);
}

TEST(Flic, DelayLoopAndSizeMismatch) {
    const Bytes film = FivePlayFilm();
    uint8_t px[W * H];
    // The final argument is the delay: after each frame shown, two calls return 0 without moving
    // on.
    e3dFlic *f = e3dFlic_OpenBytes(e3dFLIC_IN_PLACE | e3dFLIC_LOOP, film.data(), film.size(),
                                   nullptr, W, H, 0, 2);
    ASSERT_NE(f, nullptr);
    int results[6];
    for (int &r : results)
        r = e3dFlic_NextFrame(f, px);
    EXPECT_EQ(std::vector<int>(results, results + 6), (std::vector<int>{1, 0, 0, 1, 0, 0}));
    // Six calls showed two frames. Clearing the delay and its countdown lets the next three calls
    // play frames 3 to 5 with no waiting.
    f->frameDelay = 0;
    f->delayCountdown = 0;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(e3dFlic_NextFrame(f, px), 1);
    // Looping starts over with the first frame.
    memset(px, 0xEE, sizeof px);
    ASSERT_EQ(e3dFlic_NextFrame(f, px), 1);
    EXPECT_EQ(Bytes(px, px + 12), Copy(0));
    e3dFlic_Close(f);

    f = e3dFlic_OpenBytes(e3dFLIC_IN_MEMORY, film.data(), film.size(), nullptr, W * 2, H * 2, 0, 0);
    ASSERT_NE(f, nullptr);
    uint8_t big[W * H * 4];
    memset(big, 0xEE, sizeof big);
    // A film of 4 x 3 opens for an 8 x 6 target, but playing it returns 0 and draws nothing.
    EXPECT_EQ(e3dFlic_NextFrame(f, big), 0);
    EXPECT_EQ(big[0], 0xEE);
    e3dFlic_Close(f);
}

TEST(Flic, PrefixBlockCountsAsARingFrame) {
    // A prefix block, one frame, and the ring frame FLC files put after the last frame.
    Bytes body = fixture::FlicFrame({}, 0xF100);
    fixture::Append(body, fixture::FlicFrame({fixture::FlicChunk(16, Copy(1))}));
    fixture::Append(body, fixture::FlicFrame({fixture::FlicChunk(16, Copy(2))}));
    const Bytes film = fixture::Flic(e3dFLIC_MAGIC_FLC, W, H, {body}, 1);
    e3dFlic *f = e3dFlic_OpenBytes(e3dFLIC_IN_MEMORY | e3dFLIC_LOOP, film.data(), film.size(),
                                   nullptr, W, H, 0, 0);
    ASSERT_NE(f, nullptr);
    uint8_t px[W * H];
    ASSERT_EQ(e3dFlic_NextFrame(f, px), 1);
    // The film is built with a count of 1, and the prefix block raises it to 2. That extra frame
    // is what lets the ring frame play before the rewind.
    EXPECT_EQ(f->frameCount, 2);
    EXPECT_EQ(Bytes(px, px + 12), Copy(1));
    ASSERT_EQ(e3dFlic_NextFrame(f, px), 1); // the ring frame plays
    EXPECT_EQ(Bytes(px, px + 12), Copy(2));
    // After the rewind the prefix counts a frame without drawing.
    ASSERT_EQ(e3dFlic_NextFrame(f, px), 1);
    EXPECT_EQ(Bytes(px, px + 12), Copy(2));
    ASSERT_EQ(e3dFlic_NextFrame(f, px), 1);
    EXPECT_EQ(Bytes(px, px + 12), Copy(1));
    e3dFlic_Close(f);
}

TEST(Flic, BadChunksAndFramesAreLoggedAndStopTheFilm) {
    test::TempDir dir;
    osi_SetLogDirectory(dir.Path().c_str());
    osi_EnableErrorLog(1);
    Bytes zeroChunk = fixture::FlicFrame({});
    // Byte 6 is the low byte of the frame's chunk count. The frame is then extended by an all-zero
    // 6-byte chunk header, and byte 0 is set to the new frame size, 16 + 6 = 22.
    zeroChunk[6] = 1; // one chunk of size 0
    zeroChunk.resize(16 + 6, 0);
    zeroChunk[0] = 22;
    Bytes longChunk = fixture::FlicFrame({fixture::FlicChunk(15, {1, 2, 3})});
    // Byte 16 is the first after the frame header, the low byte of the chunk's size.
    longChunk[16] = 200; // chunk size past its frame
    Bytes longFrame = fixture::FlicFrame({fixture::FlicChunk(13, {})});
    // The second byte of the frame size adds 4096, far more than the film holds.
    longFrame[1] = 0x10; // frame size past the film
    Bytes wildDelta;
    // Row 60000 lies outside a picture three rows high. The decoder must drop these rows without
    // writing and still count the frame as played, so the case expects result 1 and no message.
    fixture::Put16(wildDelta, 60000); // first row far outside
    fixture::Put16(wildDelta, 65535);
    for (int i = 0; i < 40; ++i)
        fixture::Append(wildDelta, {255, 255, 127});
    // An unknown chunk is logged in decimal and hex (99 is 0x63) and skipped; the rest of the
    // frame still decodes, so the result is 1.
    const Bytes unknown = fixture::FlicChunk(99, {1});
    struct Case {
        Bytes frame;
        const char *message;
        int result;
    };
    const Case cases[] = {
        {zeroChunk, "FLIC chunk 0: bad size 0.", 0},
        {longChunk, "FLIC chunk 0: bad size 200.", 0},
        {longFrame, "FLIC: frame 0 has bad size", 0},
        {fixture::FlicFrame({fixture::FlicChunk(12, wildDelta)}), nullptr, 1},
        {fixture::FlicFrame({unknown, fixture::FlicChunk(13, {})}), "FLIC chunk 99/63 not found!",
         1},
    };
    for (const Case &c : cases) {
        const Bytes film = fixture::Flic(e3dFLIC_MAGIC_FLI, W, H, {c.frame});
        e3dFlic *f =
            e3dFlic_OpenBytes(e3dFLIC_IN_MEMORY, film.data(), film.size(), nullptr, W, H, 0, 0);
        // Opening succeeds even for the damaged films; the fault comes to light when the frame is
        // decoded.
        ASSERT_NE(f, nullptr);
        uint8_t *px = static_cast<uint8_t *>(malloc(W * H)); // exact: ASan sees any overrun
        EXPECT_EQ(e3dFlic_NextFrame(f, px), c.result);
        if (c.message) {
            EXPECT_NE(test::ReadFile(dir.File("error.txt")).find(c.message), std::string::npos)
                << c.message;
        }
        free(px);
        e3dFlic_Close(f);
    }
    Bytes wrongMagic = fixture::Flic(0xAF13, W, H, {});
    EXPECT_EQ(e3dFlic_OpenBytes(e3dFLIC_IN_MEMORY, wrongMagic.data(), wrongMagic.size(), nullptr, W,
                                H, 0, 0),
              nullptr);
    EXPECT_EQ(e3dFlic_CheckBytes(wrongMagic.data(), 100, nullptr, nullptr, nullptr, nullptr), 0);
    osi_EnableErrorLog(0);
}

TEST(Flic, ColourPacketsSkipAndCount) {
    // COLOR_64: packet (skip 10, count 3) sets indices 10, 11 and 12; 6-bit components.
    Bytes c64;
    fixture::Put16(c64, 1);
    // These components are already 6-bit, so 63 is full intensity, just as 255 >> 2 is in the
    // 256-colour chunk.
    fixture::Append(c64, {10, 3, 63, 0, 0, 0, 63, 0, 0, 0, 63});
    // COLOR_256 with one packet (0, 0) sets all 256.
    Bytes all(3 * 256, 255);
    // The white palette comes first and the three colours then overwrite part of it. Entries 9 and
    // 13 staying white shows that the packet begins and ends at the right index.
    const Bytes film =
        fixture::Flic(e3dFLIC_MAGIC_FLI, W, H,
                      {fixture::FlicFrame({fixture::FlicChunk(4, Colors256({{0, all}})),
                                           fixture::FlicChunk(11, c64)})});
    e3dFlic *f =
        e3dFlic_OpenBytes(e3dFLIC_IN_MEMORY, film.data(), film.size(), nullptr, W, H, 0, 0);
    uint8_t px[W * H];
    ASSERT_EQ(e3dFlic_NextFrame(f, px), 1);
    const float *p = f->format.palette;
    EXPECT_EQ(p[4 * 255], 1.0f);
    EXPECT_EQ(p[4 * 9 + 1], 1.0f);
    EXPECT_EQ(p[4 * 10 + 1], 0.0f);
    EXPECT_EQ(p[4 * 11 + 1], 1.0f);
    EXPECT_EQ(p[4 * 12 + 2], 1.0f);
    EXPECT_EQ(p[4 * 13 + 0], 1.0f);
    e3dFlic_Close(f);
}

TEST(Flic, ImageRowReadsTheFirstFrameFromAFile) {
    test::TempDir dir;
    const Bytes film = FivePlayFilm();
    test::WriteFile(dir.File("film.flc"), std::string(film.begin(), film.end()));
    int32_t w = 0, h = 0;
    e3dPixelFormat fmt;
    ASSERT_EQ(e3dFlic_ImageCheck("film.flc", &w, &h, &fmt), 1);
    EXPECT_EQ(w, W);
    // With no buffer passed, the pixels come back in a malloc block that the caller frees.
    uint8_t *px = static_cast<uint8_t *>(e3dFlic_ImageLoad("film.flc", &w, &h, &fmt, nullptr));
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(Bytes(px, px + 12), Copy(0));
    ASSERT_NE(fmt.palette, nullptr);
    EXPECT_FLOAT_EQ(fmt.palette[4 * 200], 1.0f);
    free(px);
    // Played in place from the file, looping.
    e3dFlic *f = e3dFlic_Open(e3dFLIC_IN_PLACE | e3dFLIC_LOOP, "film.flc", nullptr, W, H, 0, 0);
    ASSERT_NE(f, nullptr);
    // Playing in place from a file keeps the stream open, because frames are read as they are
    // needed.
    EXPECT_NE(f->stream, nullptr);
    uint8_t frame[W * H];
    // Five frames and one more call: the sixth wraps round, so the first picture is expected
    // again.
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(e3dFlic_NextFrame(f, frame), 1);
    EXPECT_EQ(Bytes(frame, frame + 12), Copy(0));
    e3dFlic_Close(f);
    EXPECT_EQ(e3dFlic_Open(e3dFLIC_IN_MEMORY, "missing.flc", nullptr, W, H, 0, 0), nullptr);
}

} // namespace
