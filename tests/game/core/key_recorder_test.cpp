/*
 * Checks a tape of keyboard states on its way into a file and back. A recorded frame is one count
 * byte followed by the codes of the keys held; a saved recording is a 144-byte header, a four-byte
 * length with its low byte first, then the frames. The tests build states with State, pass them
 * through RecordFrame and Save, read the file with ge_KeyTape_ReadFile and give its bytes to Load,
 * after which PlayFrame hands back one frame per call. Refusals are checked through the last log
 * line, so the fixture switches both logs on.
 */
#include "game/core/key_recorder.h"

#include "base/core/osi_log.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kA = 0x1E, kS = 0x1F, kF6 = 0x40, kEsc = 0x01;

using Bytes = std::vector<uint8_t>;

// A snapshot of 256 key bytes in which bit 7 means down. Codes listed at construction become 0x80
// and the rest stay 0, so State{kA} has only byte 0x1E set.
struct State {
    uint8_t keys[256] = {};
    State(std::initializer_list<uint8_t> down = {}) {
        for (uint8_t k : down)
            keys[k] = 0x80;
    }
    // The scan runs upwards from 0, so the result is ascending whatever order the keys were set
    // in. Lists compared with it must be sorted too.
    std::vector<int> Down() const {
        std::vector<int> d;
        for (int i = 0; i < 256; ++i)
            if (keys[i] & 0x80)
                d.push_back(i);
        return d;
    }
};

ge_KeyRecordHeader Header(const char *character, float x) {
    ge_KeyRecordHeader h;
    memset(&h, 0xCD, sizeof h); // garbage after each terminator must not reach the file
    strcpy(h.character, character);
    strcpy(h.world, "Track01");
    strcpy(h.room, "Garage");
    // Three different values, so that swapped coordinates would show: x = 1.5 gives 1.5, 2.5 and
    // 3.5.
    for (int i = 0; i < 3; ++i)
        h.position[i] = x + float(i);
    // Indices 0, 4 and 8 are the diagonal of a 3 x 3 matrix, which makes this the identity.
    for (int i = 0; i < 9; ++i)
        h.orientation[i] = i % 4 == 0 ? 1.0f : 0.0f;
    return h;
}

class KeyRecorder : public ::testing::Test {
protected:
    // The logs go to the test's own folder, and both must be on before a test reads back the last
    // error or warning line.
    void SetUp() override {
        osi_SetLogDirectory(dir.Path().c_str());
        osi_EnableErrorLog(1);
        osi_EnableWarningLog(1);
    }
    void TearDown() override {
        osi_EnableErrorLog(0);
        osi_EnableWarningLog(0);
    }
    test::TempDir dir;
};

TEST_F(KeyRecorder, RecordsCountsAndAscendingCodesWithoutControlKeys) {
    ge_KeyTape tape;
    tape.StartRecording();
    // The second frame holds F6 and the third 63 and 70, none of which may reach the tape. The
    // third also lists kS before kA, yet the codes must come out as kA, kS. The sizes are 1 + 2 +
    // 3 = 6 bytes.
    for (const State &s : {State{}, State{kA, kF6}, State{kS, kA, 63, 70}})
        EXPECT_TRUE(tape.RecordFrame(s.keys));
    ASSERT_EQ(tape.Length(), 6u);
    EXPECT_EQ(Bytes(tape.Data(), tape.Data() + 6), (Bytes{0, 1, kA, 2, kA, kS}));
}

TEST_F(KeyRecorder, SavedRecordingsPlayBackTickByTick) {
    // These frames take 1 + 2 + 3 + 3 = 9 bytes, the length expected at offset 144 of the file.
    // The codes of the last one lie at both ends of the range, 0x01 and 0xC8.
    const std::vector<State> frames = {State{}, State{kA}, State{kA, kS}, State{kEsc, 0xC8}};
    const std::string file = dir.File("moves.rec");
    ge_KeyTape tape;
    tape.StartRecording();
    for (const State &s : frames)
        tape.RecordFrame(s.keys);
    ASSERT_TRUE(tape.Save(file.c_str(), false, Header("Hero", 1.5f)));
    // Starting again drops the nine bytes already saved, so the second recording is only its own
    // two: a count of 1 and kS. Saving with true adds it behind the first instead of replacing the
    // file.
    tape.StartRecording();
    tape.RecordFrame(State{kS}.keys);
    ASSERT_TRUE(tape.Save(file.c_str(), true, Header("Other", -4.0f)));

    Bytes bytes;
    ASSERT_TRUE(ge_KeyTape_ReadFile(file.c_str(), &bytes));
    ASSERT_EQ(bytes.size(), 148u + 9 + 148 + 2);
    // The name field is zero after its terminator.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 32),
              (Bytes{'H', 'e', 'r', 'o', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                     0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bytes[144], 9);

    ge_KeyTape player;
    ge_KeyRecordHeader h;
    size_t next = 0;
    ASSERT_EQ(player.Load(bytes.data(), bytes.size(), 0, &h, &next, "moves.rec"),
              ge_KeyTapeLoad::Loaded);
    EXPECT_STREQ(h.character, "Hero");
    EXPECT_STREQ(h.world, "Track01");
    EXPECT_STREQ(h.room, "Garage");
    EXPECT_EQ(h.position[2], 3.5f);
    EXPECT_EQ(h.orientation[4], 1.0f);
    State live{kF6, 0x10}; // F6 held during playback stays down, other live keys are replaced
    // live is carried from tick to tick, so a key that the tape no longer holds must be cleared as
    // well as the new ones set. F6 is added to each expectation because playback leaves it alone.
    for (const State &s : frames) {
        ASSERT_TRUE(player.PlayFrame(live.keys));
        std::vector<int> expected = s.Down();
        expected.push_back(kF6);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(live.Down(), expected);
    }
    EXPECT_FALSE(player.PlayFrame(live.keys)); // the end mark
    // next now holds the offset just behind the first recording, 148 + 9 = 157, and the same
    // variable receives the offset behind the second.
    ASSERT_EQ(player.Load(bytes.data(), bytes.size(), next, &h, &next, "moves.rec"),
              ge_KeyTapeLoad::Loaded);
    EXPECT_STREQ(h.character, "Other");
    ASSERT_TRUE(player.PlayFrame(live.keys));
    // Esc and 0xC8 from the last frame of the first recording are gone, while F6 is still held.
    EXPECT_EQ(live.Down(), (std::vector<int>{kS, kF6}));
    // With next at the end of the data, Load reports AtEnd, a result separate from Bad, so a loop
    // over recordings can stop without an error.
    EXPECT_EQ(player.Load(bytes.data(), bytes.size(), next, &h, &next, "moves.rec"),
              ge_KeyTapeLoad::AtEnd);
}

TEST_F(KeyRecorder, BadRecordingsAreRefusedWithALogLine) {
    ge_KeyTape tape;
    tape.StartRecording();
    tape.RecordFrame(State{kA}.keys);
    const std::string file = dir.File("r.rec");
    ASSERT_TRUE(tape.Save(file.c_str(), false, Header("Hero", 0)));
    Bytes good;
    ASSERT_TRUE(ge_KeyTape_ReadFile(file.c_str(), &good));
    // Copies the good file and overwrites only its length field, low byte first: 3 becomes 3, 0,
    // 0, 0 at offsets 144 to 147.
    auto withLength = [&](uint32_t length) {
        Bytes b = good;
        for (int i = 0; i < 4; ++i)
            b[144 + i] = uint8_t(length >> (8 * i));
        return b;
    };
    // The file really contains as many bytes as it declares, so it can't be refused as cut short
    // and only the limit of the tape is left to stop it.
    Bytes hugeFile = withLength(uint32_t(GE_KEY_TAPE_BYTES));
    hugeFile.resize(148 + GE_KEY_TAPE_BYTES, 0);
    // The good file has two tape bytes, so a length of 3 is one too many. The length 0xFFFFFFFF
    // catches a sum done in 32 bits: 148 + 0xFFFFFFFF wraps to 147, which would seem to fit a file
    // of 150 bytes.
    struct {
        const char *what;
        Bytes file;
        const char *logged;
    } cases[] = {
        {"length past the file", withLength(3), "cut short"},
        {"length far past the file", withLength(0xFFFFFFFF), "cut short"},
        {"header cut", Bytes(good.begin(), good.begin() + 100), "cut short"},
        {"longer than the tape", hugeFile, "longer than the tape"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ge_KeyTape player;
        ge_KeyRecordHeader h;
        // A value no load would give here, to show that a refused load leaves next untouched.
        size_t next = 77;
        EXPECT_EQ(player.Load(c.file.data(), c.file.size(), 0, &h, &next, "r.rec"),
                  ge_KeyTapeLoad::Bad);
        EXPECT_EQ(next, 77u);
        EXPECT_NE(std::string(osi_LastErrorLine()).find(c.logged), std::string::npos);
        State s{kA};
        // After a refused load there is nothing to play, even on a fresh tape.
        EXPECT_FALSE(player.PlayFrame(s.keys));
    }
    std::vector<uint8_t> none;
    EXPECT_FALSE(ge_KeyTape_ReadFile(dir.File("missing.rec").c_str(), &none));
    EXPECT_NE(std::string(osi_LastErrorLine()).find("Can't open file to load keyboard status"),
              std::string::npos);
    EXPECT_FALSE(tape.Save(dir.File("no/such/folder.rec").c_str(), false, Header("Hero", 0)));
    EXPECT_NE(std::string(osi_LastErrorLine()).find("Can't open file to save keyboard status"),
              std::string::npos);
}

TEST_F(KeyRecorder, AFullTapeStillLoadsBack) {
    ge_KeyTape tape;
    tape.StartRecording();
    State many;
    for (int k = 0; k < 256; ++k)
        many.keys[k] = 0x80; // 248 codes a frame
    int frames = 0;
    // The frame that no longer fits is refused and logs the warning; the frames before it stay on
    // the tape and can be saved.
    while (tape.RecordFrame(many.keys))
        ++frames;
    // A full frame takes 249 bytes, one count and 248 codes, and one byte of the tape is never
    // given to frames, hence the - 1 before the division.
    EXPECT_EQ(frames, int((GE_KEY_TAPE_BYTES - 1) / 249));
    EXPECT_LE(tape.Length(), GE_KEY_TAPE_BYTES - 1);
    EXPECT_NE(std::string(osi_LastWarningLine()).find("full"), std::string::npos);
    const std::string file = dir.File("full.rec");
    ASSERT_TRUE(tape.Save(file.c_str(), false, Header("Hero", 0)));
    Bytes bytes;
    ASSERT_TRUE(ge_KeyTape_ReadFile(file.c_str(), &bytes));
    ge_KeyTape player;
    ge_KeyRecordHeader h;
    size_t next = 0;
    ASSERT_EQ(player.Load(bytes.data(), bytes.size(), 0, &h, &next, "full.rec"),
              ge_KeyTapeLoad::Loaded);
    EXPECT_EQ(next, bytes.size());
    int played = 0;
    State live;
    while (player.PlayFrame(live.keys))
        ++played;
    EXPECT_EQ(played, frames);
}

TEST_F(KeyRecorder, AFrameRunningPastTheDataEndsPlayback) {
    // A count of 5 with only two codes left before the end.
    Bytes file(148, 0);
    // Only the low length byte is set, so the header is all zero and the data is the three bytes
    // that follow. Load accepts this, since it doesn't check the counts inside; PlayFrame must
    // notice.
    file[144] = 3;
    for (uint8_t b : {uint8_t(5), kA, kS})
        file.push_back(b);
    ge_KeyTape player;
    ge_KeyRecordHeader h;
    size_t next = 0;
    ASSERT_EQ(player.Load(file.data(), file.size(), 0, &h, &next, "x"), ge_KeyTapeLoad::Loaded);
    State live{kEsc};
    EXPECT_FALSE(player.PlayFrame(live.keys));
    // The broken frame is dropped whole: neither kA nor kS is pressed, and Esc isn't released.
    EXPECT_EQ(live.Down(), (std::vector<int>{kEsc}));
}

TEST(AnyKeyDown, AnyByteWithBitSeven) {
    EXPECT_FALSE(ge_AnyKeyDown(State{}.keys));
    EXPECT_TRUE(ge_AnyKeyDown(State{0xFF}.keys));
    EXPECT_TRUE(ge_AnyKeyDown(State{0, 1, 2, 200}.keys));
    // 0x7F has every bit but the seventh set, so a test for a non-zero byte would wrongly call
    // this key down.
    State low;
    low.keys[9] = 0x7F;
    EXPECT_FALSE(ge_AnyKeyDown(low.keys));
}

} // namespace
