/*
 * Checks film reading and writing by making small files and decoding them again. MakeFilm encodes
 * runs of solid colours, so the expected colour of a picture follows from its number alone. Raw
 * films and written AVIs are compared exactly, MPEG-4 within a tolerance. Further tests cover
 * files that must not open, sound with a damaged rate, and a media module that fails to bind. The
 * module path is shared by every call, so the test that changes it has to restore it.
 */
#include "platform/media/media.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using media::PixelKind;

// Writes a film of solid colours, frames pictures each.
std::string MakeFilm(const test::TempDir &dir, const char *name, media::Codec codec, int w, int h,
                     const std::vector<uint32_t> &colours, int frames, int tone = 0) {
    // The result has colours.size() * frames pictures, and picture n shows colours[n / frames].
    media::EncoderOptions o;
    o.codec = codec;
    o.width = w;
    o.height = h;
    o.toneHz = tone;
    const std::string path = dir.File(name);
    std::string error;
    media::Encoder *e = media::Encoder_Open(path.c_str(), o, &error);
    EXPECT_NE(e, nullptr) << error;
    // A failed open is recorded above, and the path is still returned because a function with a
    // result cannot use ASSERT. The caller then fails on opening the film.
    if (!e)
        return path;
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (uint32_t c : colours) {
        std::fill(pixels.begin(), pixels.end(), c);
        for (int n = 0; n < frames; ++n)
            EXPECT_TRUE(media::Encoder_Write(e, pixels.data()));
    }
    // The file is complete only after a successful close, so it is checked like the writes.
    EXPECT_TRUE(media::Encoder_Close(e));
    return path;
}

uint16_t To565(uint32_t c) {
    // Low bits are cut off, not rounded, and the decoder must do the same. For 0x12AB7F red is
    // 0x12 >> 3 = 2, green 0xAB >> 2 = 42 and blue 0x7F >> 3 = 15, packed as 0x154F.
    return uint16_t(((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F));
}

// Every pixel of a 32-bit picture within tol of colour on each channel.
bool Near(const std::vector<uint8_t> &px, int w, int h, int pitch, uint32_t colour, int tol) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Bytes lie in the order blue, green, red. The fourth is not compared, as it holds no
            // colour.
            const uint8_t *p = px.data() + size_t(y) * size_t(pitch) + size_t(x) * 4;
            if (std::abs(p[0] - int(colour & 0xFF)) > tol ||
                std::abs(p[1] - int((colour >> 8) & 0xFF)) > tol ||
                std::abs(p[2] - int((colour >> 16) & 0xFF)) > tol)
                return false;
        }
    return true;
}

TEST(MediaFilm, RawFilmDecodesExactlyAtBothDepths) {
    test::TempDir dir;
    const std::vector<uint32_t> colours = {0xFF0000, 0x12AB7F, 0xFFFFFF};
    const std::string path = MakeFilm(dir, "raw.avi", media::Codec::Raw, 64, 48, colours, 2);
    for (PixelKind kind : {PixelKind::X8R8G8B8, PixelKind::R5G6B5}) {
        media::Film *f = media::Film_Open(path.c_str(), nullptr);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(media::Film_Width(f), 64);
        EXPECT_EQ(media::Film_Height(f), 48);
        EXPECT_DOUBLE_EQ(media::Film_FrameRate(f), 25.0);
        const int bytes = kind == PixelKind::R5G6B5 ? 2 : 4;
        const int pitch = 64 * bytes + 12; // padded rows keep their padding
        // The fill value shows whether the decoder wrote past the end of a row: the byte after the
        // last pixel is checked below.
        std::vector<uint8_t> px(size_t(pitch) * 48, 0xEE);
        for (size_t n = 0; n < colours.size() * 2; ++n) {
            // Starts at a time no picture has, so a call that does not set it fails. Picture 3 is
            // due at 3 / 25 = 0.12 seconds.
            double t = -1;
            ASSERT_EQ(media::Film_NextPicture(f, px.data(), 64, 48, pitch, kind, &t), 1) << n;
            EXPECT_NEAR(t, double(n) / 25.0, 1e-6);
            const uint32_t c = colours[n / 2];
            for (int y = 0; y < 48; ++y) {
                const uint8_t *row = px.data() + size_t(y) * size_t(pitch);
                for (int x = 0; x < 64; ++x) {
                    if (kind == PixelKind::R5G6B5) {
                        uint16_t v;
                        // Copied out because the byte buffer gives no promise of alignment for
                        // wider types.
                        std::memcpy(&v, row + 2 * x, 2);
                        ASSERT_EQ(v, To565(c)) << n << " " << x << "," << y;
                    } else {
                        uint32_t v;
                        std::memcpy(&v, row + 4 * x, 4);
                        ASSERT_EQ(v & 0xFFFFFF, c) << n << " " << x << "," << y;
                    }
                }
                EXPECT_EQ(row[64 * bytes], 0xEE);
            }
        }
        // The end of the film is 0, distinct from the -1 of a refused call, and a rewind from
        // there makes pictures available again. The time pointer may be null.
        EXPECT_EQ(media::Film_NextPicture(f, px.data(), 64, 48, pitch, kind, nullptr), 0);
        EXPECT_TRUE(media::Film_Rewind(f));
        EXPECT_EQ(media::Film_NextPicture(f, px.data(), 64, 48, pitch, kind, nullptr), 1);
        media::Film_Close(f);
    }
}

TEST(MediaFilm, Mpeg4FilmScalesOntoALargerPicture) {
    test::TempDir dir;
    const std::vector<uint32_t> colours = {0x2040C0, 0xE0A020};
    const std::string path =
        MakeFilm(dir, "m4.avi", media::Codec::Mpeg4, 320, 240, colours, 3, 440);
    media::Film *f = media::Film_Open(path.c_str(), nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(media::Film_HasSound(f));
    std::vector<uint8_t> px(640 * 480 * 4);
    int pictures = 0;
    while (media::Film_NextPicture(f, px.data(), 640, 480, 640 * 4, PixelKind::X8R8G8B8, nullptr) ==
           1) {
        // Three pictures share a colour, so picture 4 is compared with colours[1]. The tolerance
        // of 6 allows for what lossy coding and colour conversion change.
        EXPECT_TRUE(Near(px, 640, 480, 640 * 4, colours[size_t(pictures) / 3], 6)) << pictures;
        ++pictures;
    }
    // The loop also stops on an error, so the count is what proves that the whole film was
    // decoded.
    EXPECT_EQ(pictures, 6);
    // Asked for after the pictures have been read, when the sound stored alongside them has been
    // passed too.
    EXPECT_FALSE(media::Film_TakeSound(f).empty());
    media::Film_Close(f);
}

// A film whose sound claims a rate no sound is made at plays its pictures without the sound
// (setting the resampler up for it would take seconds); a rate sound is made at keeps it.
TEST(MediaFilm, SoundAtAnImpossibleRateIsLeftOut) {
    test::TempDir dir;
    const std::vector<uint32_t> colours = {0x2040C0, 0xE0A020};
    const std::string path =
        MakeFilm(dir, "tone.avi", media::Codec::Mpeg4, 64, 48, colours, 3, 440);
    const std::string original = test::ReadFile(path);
    // The sound stream's format: its samples a second follow the format tag and channels.
    const size_t auds = original.find("auds");
    ASSERT_NE(auds, std::string::npos);
    // The video stream has a format chunk of its own, so the search starts at the audio header to
    // find the right one.
    const size_t strf = original.find("strf", auds);
    ASSERT_NE(strf, std::string::npos);
    for (uint32_t rate : {96000u, 2000000u}) {
        SCOPED_TRACE(rate);
        // Each round patches a fresh copy, so the rate is the one difference from the film as
        // encoded.
        std::string bytes = original;
        // The first 8 bytes skip the chunk's name and size, the next 4 the format tag and channel
        // count of 2 bytes each.
        std::memcpy(&bytes[strf + 8 + 4], &rate, sizeof rate);
        const std::string changed = dir.File("rate.avi");
        test::WriteFile(changed, bytes);
        media::Film *f = media::Film_Open(changed.c_str(), nullptr);
        ASSERT_NE(f, nullptr);
        std::vector<uint8_t> px(64 * 48 * 4);
        int pictures = 0;
        while (media::Film_NextPicture(f, px.data(), 64, 48, 64 * 4, PixelKind::X8R8G8B8,
                                       nullptr) == 1)
            ++pictures;
        EXPECT_EQ(pictures, 6);
        // At 96000 the comparison is false and sound must be there; at 2000000 it is true and
        // there must be none. The six pictures play in both cases.
        EXPECT_EQ(media::Film_TakeSound(f).empty(), rate > 768000);
        media::Film_Close(f);
    }
}

TEST(MediaFilm, WhatIsNoFilmDoesNotOpen) {
    test::TempDir dir;
    test::WriteFile(dir.File("empty.avi"), "");
    // Starts like a real AVI header and goes on with filler, so recognising the first bytes is not
    // enough to open it. The length 16 is given because the header contains zero bytes that would
    // end a plain string.
    test::WriteFile(dir.File("junk.avi"),
                    std::string("RIFF\x10\0\0\0AVI LIST", 16) + std::string(200, '\x7f'));
    // A sound file alone has no video.
    MakeFilm(dir, "ok.avi", media::Codec::Raw, 8, 8, {0}, 1);
    // Scripts and playlists that name other files are no films.
    test::WriteFile(dir.File("list.avi"), "ffconcat version 1.0\nfile ok.avi\n");
    // Both lists name ok.avi, which exists beside them. Their refusal therefore comes from being
    // lists and not from a missing target.
    test::WriteFile(dir.File("list.m3u8"),
                    "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nok.avi\n");
    for (const char *name : {"missing.avi", "empty.avi", "junk.avi", "list.avi", "list.m3u8"}) {
        std::string why;
        EXPECT_EQ(media::Film_Open(dir.File(name).c_str(), &why), nullptr) << name;
        EXPECT_FALSE(why.empty()) << name;
    }
    EXPECT_EQ(media::Film_Open(nullptr, nullptr), nullptr);
    // FFmpeg takes "concat:" as a protocol and not as part of a file name. The film behind it is
    // good, so the prefix alone must cause the refusal.
    EXPECT_EQ(media::Film_Open(("concat:" + dir.File("ok.avi")).c_str(), nullptr), nullptr);
    media::Film *f = media::Film_Open(dir.File("ok.avi").c_str(), nullptr);
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> px(8 * 8 * 4);
    // Destinations that cannot hold the picture are refused.
    EXPECT_EQ(media::Film_NextPicture(f, px.data(), 8, 8, 8, PixelKind::X8R8G8B8, nullptr), -1);
    // A null buffer and a zero width are refused like the short pitch above, where a row needs 8 *
    // 4 = 32 bytes and gets 8.
    EXPECT_EQ(media::Film_NextPicture(f, nullptr, 8, 8, 32, PixelKind::X8R8G8B8, nullptr), -1);
    EXPECT_EQ(media::Film_NextPicture(f, px.data(), 0, 8, 32, PixelKind::X8R8G8B8, nullptr), -1);
    media::Film_Close(f);
}

// A module that does not bind (no file; a library without the media table) fails every open
// with the reason, and sizes still work; the usual module binds again afterwards.
TEST(MediaModule, AModuleThatDoesNotBindFailsEachOpen) {
    test::TempDir dir;
    const std::string film = MakeFilm(dir, "ok.avi", media::Codec::Raw, 8, 8, {0}, 1);
    // Puts the usual module back even when an assertion leaves the test early, since later tests
    // would otherwise fail to open anything.
    struct Restore {
        ~Restore() { media::Module_SetPath(nullptr); }
    } restore;
    for (const std::string &module :
         {dir.File("missing.so"), test::BinDir() + "/libveskar_testlib.so"}) {
        media::Module_SetPath(module.c_str());
        std::string why;
        EXPECT_EQ(media::Film_Open(film.c_str(), &why), nullptr);
        EXPECT_NE(why.find("media module " + module + " does not load"), std::string::npos) << why;
        // Cleared before each call so that an old message cannot satisfy the next check.
        why.clear();
        EXPECT_EQ(media::AviWriter_Open(dir.File("rec.avi").c_str(), 8, 8, 25, &why), nullptr);
        EXPECT_NE(why.find("media module"), std::string::npos) << why;
        why.clear();
        EXPECT_EQ(media::Encoder_Open(dir.File("enc.avi").c_str(), {}, &why), nullptr);
        EXPECT_NE(why.find("media module"), std::string::npos) << why;
        // Sizes are computed without the module: 13 * 3 = 39 bytes, padded to 40, times 7 rows.
        EXPECT_EQ(media::Avi_DibSize(13, 7), size_t(40 * 7));
        EXPECT_FALSE(test::FileExists(dir.File("rec.avi")));
    }
    // Done here as well as in the destructor, because the open below must already use the usual
    // module.
    media::Module_SetPath(nullptr);
    media::Film *f = media::Film_Open(film.c_str(), nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(media::Film_Width(f), 8);
    media::Film_Close(f);
}

TEST(MediaAvi, WrittenFramesReadBackExactly) {
    test::TempDir dir;
    const int w = 13, h = 7; // rows of 39 bytes padded to 40
    ASSERT_EQ(media::Avi_DibSize(w, h), size_t(40 * 7));
    // An empty picture has size 0, and the writer refuses to open for one.
    EXPECT_EQ(media::Avi_DibSize(0, 7), 0u);
    EXPECT_EQ(media::AviWriter_Open(dir.File("x.avi").c_str(), 0, 7, 25, nullptr), nullptr);
    EXPECT_EQ(media::AviWriter_Open("/nonexistent/dir/x.avi", w, h, 25, nullptr), nullptr);
    media::AviWriter *wr = media::AviWriter_Open(dir.File("rec.avi").c_str(), w, h, 25, nullptr);
    ASSERT_NE(wr, nullptr);
    std::vector<uint8_t> dib(media::Avi_DibSize(w, h));
    for (int frame = 0; frame < 3; ++frame) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // DIB rows are stored bottom up, so picture row 0 goes to byte 6 * 40 = 240. The
                // reader returns rows top down, and a flip missed on either side would show as
                // wrong green values.
                uint8_t *p = dib.data() + size_t(h - 1 - y) * 40 + size_t(x) * 3;
                // The three channels vary with column, row and frame, so swapped axes, channels or
                // frames are all noticed. The largest value is 228 + 2 = 230, so nothing wraps.
                p[0] = uint8_t(x * 19 + frame);
                p[1] = uint8_t(y * 31);
                p[2] = uint8_t(x + y + 100 * frame);
            }
        EXPECT_TRUE(media::AviWriter_Write(wr, dib.data(), dib.size()));
    }
    // A buffer one byte short is refused and must add no frame: the film read below ends after
    // three.
    EXPECT_FALSE(media::AviWriter_Write(wr, dib.data(), dib.size() - 1));
    // Closed before the film is opened, so that the reader finds a finished file.
    EXPECT_TRUE(media::AviWriter_Close(wr));

    media::Film *f = media::Film_Open(dir.File("rec.avi").c_str(), nullptr);
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(media::Film_NextPicture(f, px.data(), w, h, w * 4, PixelKind::X8R8G8B8, nullptr),
                  1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t *p = px.data() + size_t(y) * w * 4 + size_t(x) * 4;
                ASSERT_EQ(p[0], uint8_t(x * 19 + frame)) << x << "," << y;
                ASSERT_EQ(p[1], uint8_t(y * 31));
                ASSERT_EQ(p[2], uint8_t(x + y + 100 * frame));
            }
    }
    EXPECT_EQ(media::Film_NextPicture(f, px.data(), w, h, w * 4, PixelKind::X8R8G8B8, nullptr), 0);
    media::Film_Close(f);
}

} // namespace
