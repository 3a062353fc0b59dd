// film_maker: films of solid colours, a second each, that the media layer plays back.

#include "platform/media/media.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

int RunMaker(const std::string &args) {
    // The program path is quoted for the shell; args must bring their own quotes.
    std::string cmd = "'" + test::BinDir() + "/film_maker' " + args + " > /dev/null 2>&1";
    int rc = std::system(cmd.c_str());
    // A tool ended by a signal has no exit code and gives -1, which matches none of the codes
    // expected below.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Makes a film from two colours and plays it back, checking size, sound, picture count and the
// middle pixel of each picture. Raw video must return the exact colour; the other case may be off
// by 6 in a channel.
TEST(FilmMaker, ASecondOfEachColour) {
    test::TempDir dir;
    struct Case {
        const char *options;
        int pictures, width;
        bool sound;
        int tolerance;
    } cases[] = {
        {"--codec raw --size 16x8 --fps 5 --tone 0", 10, 16, false, 0},
        {"--fps 4", 8, 320, true, 6},
    };
    for (const Case &c : cases) {
        const std::string file = dir.File("f.avi");
        ASSERT_EQ(RunMaker(std::string(c.options) + " '" + file + "' FF8000 0020C0"), 0)
            << c.options;
        media::Film *f = media::Film_Open(file.c_str(), nullptr);
        ASSERT_NE(f, nullptr) << c.options;
        EXPECT_EQ(media::Film_Width(f), c.width);
        EXPECT_EQ(media::Film_HasSound(f), c.sound);
        const int w = media::Film_Width(f), h = media::Film_Height(f);
        std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
        int n = 0;
        // A return other than 1 ends the loop, so an early stop shows up as a wrong count
        // afterwards.
        while (media::Film_NextPicture(f, px.data(), w, h, w * 4, media::PixelKind::X8R8G8B8,
                                       nullptr) == 1) {
            // X8R8G8B8 lies in memory as blue, green, red: FF8000 is expected as 00 80 FF in the
            // first half, and 0020C0 as C0 20 00 in the second.
            const int want[3] = {n < c.pictures / 2 ? 0x00 : 0xC0, n < c.pictures / 2 ? 0x80 : 0x20,
                                 n < c.pictures / 2 ? 0xFF : 0x00};
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(px[size_t(4 * (w * (h / 2) + w / 2) + ch)], want[ch], c.tolerance)
                    << c.options << " picture " << n;
            ++n;
        }
        EXPECT_EQ(n, c.pictures) << c.options;
        media::Film_Close(f);
    }
}

TEST(FilmMaker, RefusesWhatItCannotMake) {
    test::TempDir dir;
    const std::string out = " '" + dir.File("x.avi") + "'";
    // Exit code 2 stands for refused arguments, such as an unknown codec, a zero or odd width, a
    // bad colour or none at all. Code 1 is for a file that cannot be written.
    for (const std::string &args :
         {std::string("--codec vp9") + out + " FFFFFF", std::string("--size 0x8") + out + " 00",
          std::string("--size 15x8") + out + " FFFFFF", out + " GG0000", out,
          std::string("--tone") + out, std::string("--fps 0") + out + " FFFFFF"})
        EXPECT_EQ(RunMaker(args), 2) << args;
    EXPECT_EQ(RunMaker("'" + dir.File("no/dir/x.avi") + "' FFFFFF"), 1);
}

} // namespace
