// veskar on the sample data, headless, with a preloaded probe that copies its memory map at
// exit: a run that plays no film maps none of FFmpeg's libraries (and, headless, not SDL);
// one that plays Track01's intro film (key V) maps them, with the media module. The sound
// decoders' libraries come the same way, with the first file that needs them.

#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace {

const char *const kFfmpeg[] = {"/libavcodec.so", "/libavformat.so", "/libavutil.so",
                               "/libswscale.so", "/libswresample.so"};

// The memory map veskar had at its exit after the given frames and keys.
std::string MapsOfRun(const test::TempDir &dir, int frames, const std::string &keys) {
    const std::string maps = dir.File("maps.txt");
    const std::string command =
        "cd '" + dir.File("data") + "' && env -u DISPLAY -u WAYLAND_DISPLAY VESKAR_HEADLESS=1 " +
        "VESKAR_TICK_PER_FRAME=1 VESKAR_CLOSE_AFTER_FRAME=" + std::to_string(frames) +
        " VESKAR_KEYS='" + keys + "' VESKAR_MAPS_OUT='" + maps +
        "' ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD='" + test::BinDir() +
        "/libveskar_maps_probe.so' '" + test::BinDir() + "/veskar' -w > '" + dir.File("out.txt") +
        "' 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << test::ReadFile(dir.File("out.txt"));
    return test::ReadFile(maps);
}

// The sample data copied into dir, starting at Track01, and the map of a 20-frame run without
// keys, which has the platform layer mapped.
void PlainRun(const test::TempDir &dir, std::string *maps) {
    ASSERT_TRUE(test::CopyDataStartingAt(dir, "Track01"));
    *maps = MapsOfRun(dir, 20, "");
    ASSERT_NE(maps->find("/libplatform.so"), std::string::npos) << *maps;
}

TEST(VeskarMaps, FfmpegIsMappedOnlyWhenAFilmPlays) {
    test::TempDir dir;
    std::string plain;
    ASSERT_NO_FATAL_FAILURE(PlainRun(dir, &plain));
    EXPECT_EQ(plain.find("/libplatform_media.so"), std::string::npos);
    for (const char *lib : kFfmpeg)
        EXPECT_EQ(plain.find(lib), std::string::npos) << lib;
    EXPECT_EQ(plain.find("/libSDL2"), std::string::npos);

    const std::string film = MapsOfRun(dir, 20, "3:47+ 4:47-");
    EXPECT_NE(film.find("/libplatform_media.so"), std::string::npos) << film;
    EXPECT_NE(film.find("/libavcodec.so"), std::string::npos) << film;
    EXPECT_NE(film.find("/libavformat.so"), std::string::npos);
}

// A plain PCM WAV file's bytes as WAVE_FORMAT_EXTENSIBLE with the same PCM samples: a kind the
// sound layer hands to libsndfile. Empty when the file does not start with a 16-byte format.
std::string Extensible(const std::string &plain) {
    if (plain.size() < 44 || plain.compare(12, 8, std::string("fmt \x10\0\0\0", 8)) != 0)
        return "";
    std::string wide = plain.substr(0, 12) + std::string("fmt \x28\0\0\0", 8) + "\xFE\xFF" +
                       plain.substr(22, 14);
    wide += std::string("\x16\0", 2) + plain.substr(34, 2) +
            std::string(4, '\0'); // size, valid bits, mask
    wide += std::string("\x01\0\0\0\0\0\x10\0\x80\0\0\xAA\0\x38\x9B\x71", 16); // PCM
    return wide + plain.substr(36);
}

TEST(VeskarMaps, SndfileIsMappedOnlyForAWavFileThatIsNotPlain) {
    test::TempDir dir;
    std::string plain;
    ASSERT_NO_FATAL_FAILURE(PlainRun(dir, &plain));
    EXPECT_EQ(plain.find("/libsndfile.so"), std::string::npos);

    const std::string engine = dir.File("data/sound/engine.wav");
    const std::string wide = Extensible(test::ReadFile(engine));
    ASSERT_FALSE(wide.empty());
    test::WriteFile(engine, wide);
    EXPECT_NE(MapsOfRun(dir, 20, "").find("/libsndfile.so"), std::string::npos);
}

TEST(VeskarMaps, Mpg123IsMappedOnlyWhenAnMp3Loads) {
    test::TempDir plainDir, mp3Dir;
    std::string plain;
    ASSERT_NO_FATAL_FAILURE(PlainRun(plainDir, &plain));
    EXPECT_EQ(plain.find("/libmpg123.so"), std::string::npos);

    // The adventure's doors and speech are MP3 files.
    ASSERT_TRUE(test::CopyDataStartingAt(mp3Dir, "Track02"));
    EXPECT_NE(MapsOfRun(mp3Dir, 20, "").find("/libmpg123.so"), std::string::npos);
}

} // namespace
