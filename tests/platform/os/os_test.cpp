/*
 * Runs the os layer against the real system, from loading libraries and starting threads to
 * replacing files and drawing random bytes. Tests that write files do so with a test::TempDir in
 * place and compare what a call returns with what is then found on disk. Two helpers, StackProbe
 * and FakeClock, are handed to the layer as callbacks; they pass values across through an argument
 * pointer and through fakeNow. The time source and the noted error lines outlast a single call, so
 * the clock test puts the real source back and the error line test starts with a mark.
 */
#include "platform/os/os.h"

#include "test_util.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

TEST(OsLibrary, LoadsBuiltLibraryAndResolvesName) {
    std::string path = test::BinDir() + "/libveskar_testlib.so";
    os::Library *lib = os::Library_Load(path.c_str());
    ASSERT_NE(lib, nullptr) << os::Library_Error();
    // The symbol comes back without its type, so the cast must repeat the library function's true
    // signature; a mismatch would be undefined behaviour at the call.
    auto fn = reinterpret_cast<int (*)(int)>(os::Library_Symbol(lib, "veskar_testlib_answer"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(20), 41);
    EXPECT_EQ(os::Library_Symbol(lib, "no_such_symbol"), nullptr);
    EXPECT_STRNE(os::Library_Error(), "");
    os::Library_Free(lib);
}

TEST(OsLibrary, MissingLibraryFailsWithReason) {
    EXPECT_EQ(os::Library_Load("/nonexistent/libnothing.so"), nullptr);
    EXPECT_STRNE(os::Library_Error(), "");
    // A null path has to count as a failure: dlopen itself would answer it with a handle to the
    // main program.
    EXPECT_EQ(os::Library_Load(nullptr), nullptr);
}

// The platform's own folder is where its libraries were built (beside the test programs), by
// its real path.
TEST(OsLibrary, PlatformDirectoryIsTheLibrarysFolder) {
    // realpath needs room for PATH_MAX bytes, 4096 on Linux, and resolves symbolic links, so a
    // build folder reached through a link still compares equal.
    char real[4096];
    ASSERT_NE(realpath(test::BinDir().c_str(), real), nullptr);
    EXPECT_STREQ(os::PlatformDirectory(), real);
    EXPECT_TRUE(test::FileExists(std::string(os::PlatformDirectory()) + "/libplatform_os.so"));
}

// Runs on the new thread and reports the stack size it was really given through arg, which must
// point to a size_t that outlives the thread. If the attributes cannot be read the size stays 0,
// which fails the minimum check in the test. The 7 is only a value for Thread_Join to hand back.
uint32_t StackProbe(void *arg) {
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    *static_cast<size_t *>(arg) = size;
    return 7;
}

TEST(OsThread, StackIsAtLeastOneMebibyteWhateverIsAsked) {
    // 0 and 4096 lie below the minimum and must be raised to it, while 8 MiB (8 << 20 = 8388608)
    // lies above it and must not be cut down.
    for (size_t asked : {size_t(0), size_t(4096), size_t(8) << 20}) {
        size_t got = 0;
        os::Thread *t = os::Thread_Create(StackProbe, &got, asked);
        ASSERT_NE(t, nullptr);
        // The join has to come before got is read, since until then the probe may still be writing
        // to it.
        EXPECT_EQ(os::Thread_Join(t), 7u);
        EXPECT_GE(got, os::MinThreadStack) << "asked " << asked;
        EXPECT_GE(got, asked);
    }
}

TEST(OsMappedFile, MapsWholeFileEmptyFileAndRejectsMissing) {
    test::TempDir dir;
    // The length is given because the text holds a zero byte: 5 + 1 + 5 = 11, where a plain C
    // string would end after "hello".
    test::WriteFile(dir.File("a.bin"), std::string("hello\0world", 11));
    test::WriteFile(dir.File("empty.bin"), "");

    os::MappedFile f;
    ASSERT_TRUE(os::MappedFile_Open(dir.File("a.bin").c_str(), &f));
    ASSERT_EQ(f.size, 11u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(f.data), f.size),
              std::string("hello\0world", 11));
    os::MappedFile_Close(&f);
    // Closing clears the pointer, and the same f is then used for the next file.
    EXPECT_EQ(f.data, nullptr);

    // An empty file opens successfully with size 0, although mmap refuses a length of zero, so a
    // caller can tell it from a missing file.
    ASSERT_TRUE(os::MappedFile_Open(dir.File("empty.bin").c_str(), &f));
    EXPECT_EQ(f.size, 0u);
    os::MappedFile_Close(&f);

    EXPECT_FALSE(os::MappedFile_Open(dir.File("missing.bin").c_str(), &f));
    EXPECT_FALSE(os::MappedFile_Open(dir.Path().c_str(), &f)); // a folder is no file
}

// The time in nanoseconds that FakeClock reports; it moves only when the test changes it.
uint64_t fakeNow = 0;
uint64_t FakeClock() { return fakeNow; }

TEST(OsTime, InjectedSourceDrivesTicksAndCycles) {
    os::SetTimeSource(FakeClock);
    fakeNow = 5'000'000'000ull;
    // Ticks are whole milliseconds: 5,000,000,000 ns / 1,000,000 = 5000. The cycle counter gives
    // the same nanoseconds unscaled. After 1,500,000 ns more the exact value is 5001.5, which is
    // cut to 5001.
    EXPECT_EQ(os::GetTickCount(), 5000u);
    EXPECT_DOUBLE_EQ(os::ReadCycleCounter(), 5e9);
    fakeNow += 1'500'000;
    EXPECT_EQ(os::GetTickCount(), 5001u);
    // Null brings the real clock back. This must come before the sleep is measured, since the fake
    // clock stands still and the difference would be 0.
    os::SetTimeSource(nullptr);
    uint64_t a = os::NowNanoseconds();
    os::Sleep(2);
    EXPECT_GE(os::NowNanoseconds() - a, 2'000'000ull);
}

TEST(OsMessageBox, HeadlessGoesToStandardErrorWithoutBlocking) {
    // The test only makes sense without a display, so it stops here otherwise rather than risk a
    // box that waits for a click.
    ASSERT_TRUE(os::IsHeadless());
    testing::internal::CaptureStderr();
    // The per cent signs show that the text is never taken as a format string: a "%s" without an
    // argument must come out as written. Title and text are joined by one blank.
    os::MessageBox("e3d:", "100% sure %s", os::MB_OK | os::MB_TOPMOST);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("e3d: 100% sure %s"), std::string::npos) << err;
}

// The box on screen: its text in lines of at most 80 characters of 8 pixels, fewer on a narrow
// screen, so that a box of any text fits a screen 1024 pixels wide with its OK button.
TEST(OsMessageBox, TheTextIsBrokenIntoLinesThatFitTheScreen) {
    // The literals join into one text without a line feed, so each break in the expected lines
    // comes from the wrapping.
    const char *fatal =
        "FatalError: Error loading script file Scene.isc, Error loading scene file "
        "track01.p3d: Load tga: error reading image /home/player/games/veskar/data/Track01/"
        "static/kerb.tga, ChangeMainplace Track99 in Track01/gameplay/Scene.isc line 27 names "
        "no place of the data folder";
    struct Case {
        const char *text;
        // Width of the screen in pixels, from which MessageBox_LineWidth derives the room for
        // text.
        int screen;
        // The blank at a break is dropped, as is one at the end of the text, but blanks inside a
        // line stay. At 80 characters the first line ends at 73, as "track01.p3d:" would make it
        // 86. On the 640 pixel screen a line holds 48, so the path of 55 characters is split after
        // "veskar/". An empty text still gives one empty line.
        std::vector<std::string> lines;
    } cases[] = {
        {fatal,
         1280,
         {"FatalError: Error loading script file Scene.isc, Error loading scene file",
          "track01.p3d: Load tga: error reading image",
          "/home/player/games/veskar/data/Track01/static/kerb.tga, ChangeMainplace Track99",
          "in Track01/gameplay/Scene.isc line 27 names no place of the data folder"}},
        {fatal,
         1024,
         {"FatalError: Error loading script file Scene.isc, Error loading scene file",
          "track01.p3d: Load tga: error reading image",
          "/home/player/games/veskar/data/Track01/static/kerb.tga, ChangeMainplace Track99",
          "in Track01/gameplay/Scene.isc line 27 names no place of the data folder"}},
        {fatal,
         640,
         {"FatalError: Error loading script file Scene.isc,",
          "Error loading scene file track01.p3d: Load tga:",
          "error reading image /home/player/games/veskar/",
          "data/Track01/static/kerb.tga, ChangeMainplace",
          "Track99 in Track01/gameplay/Scene.isc line 27", "names no place of the data folder"}},
        // A word longer than a line: after a "/" where it can, else where the line is full.
        {"at /a/bb/ccc/dddd/eeeee/ffffff/ggggggg/hhhhhhhh/iiiiiiiii/jjjjjjjjjj/kkkkkkkkkkk/"
         "lllllllllllll/mmmmmmmmmmmmmm/x.isc end",
         1024,
         {"at /a/bb/ccc/dddd/eeeee/ffffff/ggggggg/hhhhhhhh/iiiiiiiii/jjjjjjjjjj/",
          "kkkkkkkkkkk/lllllllllllll/mmmmmmmmmmmmmm/x.isc end"}},
        {"x", 100, {"x"}},
        {"", 1024, {""}},
        {"two\nlines,  blanks kept inside ", 1024, {"two", "lines,  blanks kept inside"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.screen) + ": " + c.text);
        const int width = os::MessageBox_LineWidth(c.screen);
        EXPECT_EQ(os::MessageBox_Lines(c.text, width, os::MessageBoxCharWidth), c.lines);
        // The widest line, with the box's margins, is on the screen.
        for (const std::string &line : c.lines)
            EXPECT_LE(int(line.size()) * os::MessageBoxCharWidth + 64, c.screen) << line;
    }
    // The four results fit the screen width less 256, kept between 160 and 640: 1024 - 256 = 768
    // is capped at 640, 800 - 256 = 544 stands, and 100 gets the lower bound.
    EXPECT_EQ(os::MessageBox_LineWidth(1280), 640);
    EXPECT_EQ(os::MessageBox_LineWidth(1024), 640);
    EXPECT_EQ(os::MessageBox_LineWidth(800), 544);
    EXPECT_EQ(os::MessageBox_LineWidth(100), 160);
    // A run without blanks is cut where the line is full, never inside a UTF-8 character.
    const std::string accents = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
    // A width of 16 at 8 pixels each holds two characters. Each accented letter is two bytes but
    // counts as one character, so five of them give lines of 2, 2 and 1; counting bytes would put
    // one on each line.
    EXPECT_EQ(os::MessageBox_Lines(accents.c_str(), 16, 8),
              (std::vector<std::string>{"\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9", "\xc3\xa9"}));
    EXPECT_EQ(os::MessageBox_Lines("abcde", 16, 8), (std::vector<std::string>{"ab", "cd", "e"}));
}

TEST(OsFolders, WorkingDirectoryRoundTrip) {
    test::TempDir dir;
    char buf[4096];
    ASSERT_TRUE(os::GetCurrentDirectory(buf, sizeof buf));
    EXPECT_TRUE(os::MakeDirectory("sub"));
    EXPECT_TRUE(os::MakeDirectory("sub")); // already there
    ASSERT_TRUE(os::SetCurrentDirectory("sub"));
    char inner[4096];
    ASSERT_TRUE(os::GetCurrentDirectory(inner, sizeof inner));
    EXPECT_EQ(std::string(inner), std::string(buf) + "/sub");
    EXPECT_FALSE(os::SetCurrentDirectory("nope"));
    // Two bytes hold one character and the terminator, so the path cannot fit, and the call must
    // fail rather than give a shortened one.
    char tiny[2];
    EXPECT_FALSE(os::GetCurrentDirectory(tiny, sizeof tiny));
}

TEST(OsFiles, ReplacingAFileLeavesTheOldOneWholeWhenItFails) {
    test::TempDir dir;
    const std::string path = dir.File("slot.sav");
    // The contents go to "slot.sav.tmp" first and a rename puts them in place, so the old slot is
    // not touched until the new one is written.
    ASSERT_TRUE(os::ReplaceFileContents(path.c_str(), "first", 5));
    ASSERT_TRUE(os::ReplaceFileContents(path.c_str(), "second!", 7));
    EXPECT_EQ(test::ReadFile(path), "second!");
    EXPECT_FALSE(test::FileExists(path + ".tmp"));
    // The temporary name is taken by a folder, or the folder is missing: nothing changes.
    ASSERT_TRUE(os::MakeDirectory((path + ".tmp").c_str()));
    EXPECT_FALSE(os::ReplaceFileContents(path.c_str(), "third", 5));
    EXPECT_EQ(test::ReadFile(path), "second!");
    EXPECT_FALSE(os::ReplaceFileContents(dir.File("no/such.sav").c_str(), "x", 1));
    // The missing parent folder is not created on the way.
    EXPECT_FALSE(test::FileExists(dir.File("no")));
    EXPECT_FALSE(os::ReplaceFileContents(nullptr, "x", 1));
    // An empty file is a file.
    ASSERT_TRUE(os::ReplaceFileContents(dir.File("empty").c_str(), nullptr, 0));
    EXPECT_TRUE(test::FileExists(dir.File("empty")));
}

// A save killed before its rename leaves "<slot>.tmp": only such regular files go.
TEST(OsFiles, StaleReplacementsAreRemovedAndNothingElse) {
    test::TempDir dir;
    test::WriteFile(dir.File("Save00.sav"), "slot");
    test::WriteFile(dir.File("Save00.sav.tmp"), "half");
    test::WriteFile(dir.File("other.tmp"), "half");
    test::WriteFile(dir.File("tmp"), "keep");
    ASSERT_TRUE(os::MakeDirectory(dir.File("folder.tmp").c_str()));
    // The two are "Save00.sav.tmp" and "other.tmp". "tmp" lacks the dot, and "folder.tmp" has the
    // ending but is a folder.
    EXPECT_EQ(os::RemoveStaleReplacements(dir.Path().c_str()), 2);
    EXPECT_EQ(test::ReadFile(dir.File("Save00.sav")), "slot");
    EXPECT_FALSE(test::FileExists(dir.File("Save00.sav.tmp")));
    EXPECT_FALSE(test::FileExists(dir.File("other.tmp")));
    EXPECT_TRUE(test::FileExists(dir.File("tmp")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder.tmp")));
    // A missing folder or a null path counts as nothing to remove, not as an error.
    EXPECT_EQ(os::RemoveStaleReplacements(dir.File("missing").c_str()), 0);
    EXPECT_EQ(os::RemoveStaleReplacements(nullptr), 0);
    // The names it removes, which the console refuses as save names.
    for (const char *name : {"Save00.sav.tmp", "other.tmp", "x.tmp"})
        EXPECT_TRUE(os::IsReplacementName(name)) << name;
    // The ending must be exactly ".tmp" in lower case, at the very end, with at least one
    // character before it; "x.tmp" above is the shortest kind accepted.
    for (const char *name : {"Save00.sav", "tmp", ".tmp", "a.TMP", "a.tmpx", ""})
        EXPECT_FALSE(os::IsReplacementName(name)) << name;
    EXPECT_FALSE(os::IsReplacementName(nullptr));
}

// The first line noted after a mark stays until the next mark.
TEST(OsErrorLines, TheFirstLineSinceTheMarkIsKept) {
    char out[64];
    // Drops whatever was noted earlier in the same process, without which the check for no line
    // could fail.
    os::ErrorLines_Mark();
    EXPECT_FALSE(os::ErrorLines_FirstSinceMark(out, sizeof out));
    EXPECT_STREQ(out, "");
    // An empty line is not counted; otherwise it would be the first one and hide "the cause".
    os::ErrorLines_Note("");
    os::ErrorLines_Note("the cause");
    os::ErrorLines_Note("what followed");
    ASSERT_TRUE(os::ErrorLines_FirstSinceMark(out, sizeof out));
    EXPECT_STREQ(out, "the cause");
    // The last line, what the chain came to, is kept beside it.
    ASSERT_TRUE(os::ErrorLines_LastSinceMark(out, sizeof out));
    EXPECT_STREQ(out, "what followed");
    // A new mark forgets both the first and the last line, and a failed query empties out, so
    // "what followed" does not linger there.
    os::ErrorLines_Mark();
    EXPECT_FALSE(os::ErrorLines_FirstSinceMark(out, sizeof out));
    EXPECT_FALSE(os::ErrorLines_LastSinceMark(out, sizeof out));
    EXPECT_STREQ(out, "");
}

// A folder's names in any letter case, read again whenever the folder changed: while it is
// new, and once it is settled (its times two seconds past, when its listing is kept).
TEST(OsFiles, NamesInAnyCaseFollowTheFolder) {
    test::TempDir dir;
    const std::string folder = dir.Path();
    char real[64];
    // Gives the spelling found on disk, or "-" when there is no match, so that hits and misses can
    // both be compared as strings.
    auto find = [&](const char *name) -> std::string {
        return os::FindNameNoCase(folder.c_str(), name, real, sizeof real) ? real : "-";
    };
    test::WriteFile(dir.File("Alpha.TXT"), "a");
    EXPECT_EQ(find("alpha.txt"), "Alpha.TXT");
    EXPECT_EQ(find("beta.txt"), "-");
    // Waits past the two seconds after which a listing is kept; with a shorter wait the passes
    // below would not reach the kept listing.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    // The first pass can fill the kept listing and the second can be answered from it; hits and
    // misses must agree in both.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(find("ALPHA.txt"), "Alpha.TXT") << pass;
        EXPECT_EQ(find("beta.txt"), "-") << pass;
    }
    // The new file changes the folder's time, which must make the kept listing stale, or
    // "beta.TXT" would still be missing.
    test::WriteFile(dir.File("BETA.txt"), "b");
    EXPECT_EQ(find("beta.TXT"), "BETA.txt");
    // A rename leaves the number of entries the same, so the change has to be noticed by something
    // other than a count.
    ASSERT_EQ(std::rename(dir.File("Alpha.TXT").c_str(), dir.File("gamma.txt").c_str()), 0);
    EXPECT_EQ(find("alpha.txt"), "-");
    EXPECT_EQ(find("Gamma.TXT"), "gamma.txt");
    // A name longer than the room for it is not given.
    char small[4];
    EXPECT_FALSE(os::FindNameNoCase(folder.c_str(), "gamma.txt", small, sizeof small));
    // A path that names a file instead of a folder gives no match, just like a folder that does
    // not exist.
    EXPECT_FALSE(os::FindNameNoCase((folder + "/gamma.txt").c_str(), "x", real, sizeof real));
    EXPECT_FALSE(os::FindNameNoCase((folder + "/none").c_str(), "x", real, sizeof real));
}

TEST(OsRandom, BytesDifferFromCallToCall) {
    uint8_t a[32], b[32];
    ASSERT_TRUE(os::RandomBytes(a, sizeof a));
    ASSERT_TRUE(os::RandomBytes(b, sizeof b));
    // Two honest draws of 32 bytes agree with a chance of 1 in 2^256, so equality means the source
    // repeats itself.
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    const uint8_t zero[32] = {};
    // Catches a source that reports success but delivers only zeros.
    EXPECT_NE(std::memcmp(a, zero, sizeof a), 0);
    // Asking for no bytes succeeds, and null is allowed because nothing is to be written.
    EXPECT_TRUE(os::RandomBytes(nullptr, 0));
}

} // namespace
