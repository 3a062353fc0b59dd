// The saved-game header reader: texts and files, packed ones included.

#include "base/core/osi_log.h"
#include "base/files/lzhuf.h"
#include "game/state/game.h"
#include "game/state/save_fixture.h"
#include "platform/os/os.h"
#include "test_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Case {
    const char *text;
    int32_t valid;
    const char *place;
    const char *image;
    const char *date;
};

TEST(SaveHeader, ReadsTheHeaderWordsOfATextInAnyOrder) {
    const std::string longWord(80, 'p');
    const std::string longDate = "\"" + std::string(70, 'd') + "\"";
    const Case cases[] = {
        {"KvreSaveGameFile\nImage: \"none\" \nMainPlace: Track02 Date: \"19/12/26 11:20 \" \n"
         "NttTable: 0 \nEnd.",
         1, "Track02", "none", "19/12/26 11:20 "},
        // Keys after End. are not read; a text without the magic is not valid.
        {"MainPlace: Track01 End. KvreSaveGameFile", 0, "Track01", "", ""},
        // A foreign text.
        {"Hello world, this is no saved game.", 0, "", "", ""},
        {"", 0, "", "", ""},
        // Texts longer than their fields are cut.
        {nullptr, 1, "ppppppppppppppppppppppppppppppp", "", ""},
        {nullptr, 0, "", "", "ddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd"},
    };
    const std::string longPlace = "KvreSaveGameFile MainPlace: " + longWord;
    const std::string longDateText = "Date: " + longDate;
    for (const Case &c : cases) {
        const char *text = c.text;
        if (!text)
            text = c.valid ? longPlace.c_str() : longDateText.c_str();
        ge_SaveHeader h;
        std::memset(&h, 0x55, sizeof h);
        EXPECT_EQ(ge_ReadSaveHeader(text, &h, 1), 1) << text;
        EXPECT_EQ(h.valid, c.valid) << text;
        EXPECT_STREQ(h.place, c.place) << text;
        EXPECT_STREQ(h.image, c.image) << text;
        EXPECT_STREQ(h.date, c.date) << text;
    }
}

TEST(SaveHeader, AKeyWithoutItsWordIsLoggedAndEndsTheRead) {
    osi_EnableErrorLog(1); // the last error line is kept while the log is on
    ge_SaveHeader h;
    EXPECT_EQ(ge_ReadSaveHeader("KvreSaveGameFile MainPlace:", &h, 1), 1);
    EXPECT_EQ(h.valid, 1);
    EXPECT_STREQ(h.place, "");
    EXPECT_NE(std::string(osi_LastErrorLine()).find("Errore nel parsing"), std::string::npos);
    osi_EnableErrorLog(0);
}

TEST(SaveHeader, FilesPlainPackedAndMissing) {
    test::TempDir dir;
    osi_EnableErrorLog(1); // the last error line is kept while the log is on
    const std::string text = "KvreSaveGameFile\nImage: \"none\" \nMainPlace: Track02 Date: "
                             "\"01/02/26 10:30 \" \nEnd.\n";
    test::WriteFile(dir.File("plain.sav"), text);
    int32_t packedSize = 0;
    uint8_t *packed = e3dLzhuf_Encode(text.data(), int32_t(text.size()), &packedSize);
    ASSERT_NE(packed, nullptr);
    std::string file = "RFX1";
    const int32_t sizes[2] = {int32_t(text.size()), packedSize};
    file.append(reinterpret_cast<const char *>(sizes), sizeof sizes);
    file.append(reinterpret_cast<const char *>(packed), size_t(packedSize));
    std::free(packed);
    test::WriteFile(dir.File("packed.sav"), file);
    for (const char *name : {"plain.sav", "packed.sav"}) {
        ge_SaveHeader h;
        EXPECT_EQ(ge_ReadSaveHeader(dir.File(name).c_str(), &h), 1) << name;
        EXPECT_EQ(h.valid, 1) << name;
        EXPECT_STREQ(h.place, "Track02") << name;
        EXPECT_STREQ(h.date, "01/02/26 10:30 ") << name;
    }
    ge_SaveHeader h;
    h.valid = 1;
    EXPECT_EQ(ge_ReadSaveHeader(dir.File("missing.sav").c_str(), &h), 0);
    EXPECT_EQ(h.valid, 0);
    EXPECT_NE(std::string(osi_LastErrorLine()).find("Cant open"), std::string::npos);
    osi_EnableErrorLog(0);
}

TEST(SaveHeader, AMissingFileIsLoggedOnceUntilItOpensAgain) {
    // The menu's lists read every slot each frame: one line per missing file, not per read.
    test::TempDir dir;
    const std::string previousLogs = osi_GetLogDirectory();
    osi_SetLogDirectory(dir.Path().c_str());
    osi_EnableErrorLog(1);
    const std::string slot = dir.File("Save00.sav");
    auto missingLines = [&] {
        const std::string log = test::ReadFile(dir.File("error.txt"));
        size_t n = 0;
        for (size_t at = log.find("Cant open " + slot); at != std::string::npos;
             at = log.find("Cant open " + slot, at + 1))
            ++n;
        return n;
    };
    ge_SaveHeader h;
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(ge_ReadSaveHeader(slot.c_str(), &h), 0);
    EXPECT_EQ(missingLines(), 1u);
    EXPECT_EQ(ge_ReadSaveHeader(dir.File("Save01.sav").c_str(), &h), 0);
    test::WriteFile(slot, "KvreSaveGameFile\nEnd.\n");
    EXPECT_EQ(ge_ReadSaveHeader(slot.c_str(), &h), 1);
    std::remove(slot.c_str());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ge_ReadSaveHeader(slot.c_str(), &h), 0);
    EXPECT_EQ(missingLines(), 2u);
    osi_EnableErrorLog(0);
    EXPECT_NE(test::ReadFile(dir.File("error.txt")).find("Cant open " + dir.File("Save01.sav")),
              std::string::npos);
    osi_SetLogDirectory(previousLogs.c_str());
}

void ExpectSameHeader(const ge_SaveHeader &a, const ge_SaveHeader &b) {
    EXPECT_EQ(a.valid, b.valid);
    EXPECT_STREQ(a.place, b.place);
    EXPECT_STREQ(a.image, b.image);
    EXPECT_STREQ(a.date, b.date);
    EXPECT_STREQ(a.why, b.why);
}

// A packed save's header is read from the start of its text alone, also where the header's
// words run past the first bytes unpacked, or past the next: at every place around those
// edges the header is the one its whole text gives. A game's save of a megabyte costs a few
// hundred bytes.
TEST(SaveHeader, APackedSaveIsUnpackedOnlyAsFarAsItsHeader) {
    test::TempDir dir;
    const std::string path = dir.File("Save00.sav");
    const std::string header = test::SaveHeaderLines("Track02", "19/12/26 11:20 Track 2");
    const std::string body = test::SaveText(6000, "x").substr(header.size());
    struct Case {
        std::string what, text;
    };
    std::vector<Case> cases = {
        {"as the game writes it", test::SaveText(1 << 20, "19/12/26 11:20 Track 2")},
        {"no Image: word: all of the text", "KvreSaveGameFile MainPlace: Hall " + body},
        {"End. first", "End. " + header + body},
        {"a comment over the first bytes", "/*" + std::string(300, '*') + "*/ " + header + body},
        {"a quoted date with no end", "KvreSaveGameFile Date: \"" + std::string(5000, 'd')},
    };
    for (size_t edge : {size_t(256), size_t(4096)})
        for (size_t shift = 0; shift < header.size(); shift += 3) {
            const size_t pad = edge + shift - header.size();
            cases.push_back({"the header ending " + std::to_string(shift) + " bytes past " +
                                 std::to_string(edge),
                             std::string(pad, ' ') + header + body});
        }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test::WriteFile(path, test::PackedSave(c.text));
        ge_SaveHeader whole, packed;
        ge_ReadSaveHeader(c.text.c_str(), &whole, 1);
        ge_ForgetSaveHeaders();
        const int64_t before = e3dLzhuf_DecodedBytes();
        EXPECT_EQ(ge_ReadSaveHeader(path.c_str(), &packed), 1);
        ExpectSameHeader(packed, whole);
        if (c.what == "as the game writes it") {
            EXPECT_EQ(packed.valid, 1);
            EXPECT_STREQ(packed.date, "19/12/26 11:20 Track 2");
            EXPECT_LT(e3dLzhuf_DecodedBytes() - before, 1024);
        }
    }
}

// A file not changed since its header was read is not read again; every change is seen: one
// keeping the size and the modification time, a file renamed over it, a removal.
TEST(SaveHeader, AnUnchangedFileIsNotReadAgain) {
    test::TempDir dir;
    const std::string path = dir.File("Save01.sav");
    test::WriteFile(path, test::PackedSave(test::SaveText(200000, "01/01/26 10:00 Track 2")));
    ge_SaveHeader h;
    ASSERT_EQ(ge_ReadSaveHeader(path.c_str(), &h), 1);
    for (int i = 0; i < 3; ++i) {
        const int64_t before = e3dLzhuf_DecodedBytes();
        ASSERT_EQ(ge_ReadSaveHeader(path.c_str(), &h), 1);
        EXPECT_EQ(e3dLzhuf_DecodedBytes(), before);
        EXPECT_STREQ(h.date, "01/01/26 10:00 Track 2");
    }
    struct Change {
        const char *what;
        std::function<void()> make;
        const char *date;
    } const changes[] = {
        {"rewritten in place, size and modification time kept",
         [&] {
             struct stat st;
             ASSERT_EQ(stat(path.c_str(), &st), 0);
             const struct timespec times[2] = {st.st_atim, st.st_mtim};
             test::WriteFile(path,
                             test::PackedSave(test::SaveText(200000, "02/02/26 10:00 Track 2")));
             ASSERT_EQ(test::ReadFile(path).size(), size_t(st.st_size));
             ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         },
         "02/02/26 10:00 Track 2"},
        {"replaced by a file renamed over it",
         [&] {
             const std::string bytes = test::PackedSave(test::SaveText(10, "03/03/26 10:00 "));
             ASSERT_TRUE(os::ReplaceFileContents(path.c_str(), bytes.data(), bytes.size()));
         },
         "03/03/26 10:00 "},
        {"removed", [&] { std::remove(path.c_str()); }, ""},
        {"made again", [&] { test::WriteFile(path, test::SaveText(10, "04/04/26 10:00 ")); },
         "04/04/26 10:00 "},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.what);
        c.make();
        EXPECT_EQ(ge_ReadSaveHeader(path.c_str(), &h), c.date[0] ? 1 : 0);
        EXPECT_STREQ(h.date, c.date);
        EXPECT_EQ(h.valid, c.date[0] ? 1 : 0);
    }
}

// A text longer than any saved game's, as a packed file announces it or as a plain file holds
// it, is refused before anything is unpacked, with a line naming the file and why; a text of
// the longest length is read.
TEST(SaveHeader, ATextLongerThanAnySavedGameIsRefusedUnread) {
    test::TempDir dir;
    const std::string text = test::SaveText(10, "05/05/26 10:00 Track 2");
    test::WriteFile(dir.File("announcing.sav"), test::AnnouncingSave(text, GE_SAVE_TEXT_MAX + 1));
    test::WriteFile(dir.File("longest.sav"), test::AnnouncingSave(text, GE_SAVE_TEXT_MAX));
    test::WriteFile(dir.File("plain.sav"), text);
    ASSERT_TRUE(os::TruncateFile(dir.File("plain.sav").c_str(), GE_SAVE_TEXT_MAX + 1ull));
    const std::string beyond = "its text of " + std::to_string(GE_SAVE_TEXT_MAX + 1) +
                               " bytes is more than a saved game holds (16777216 at most)";
    osi_EnableErrorLog(1); // the last error line is kept while the log is on
    for (const char *name : {"announcing.sav", "plain.sav"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        const int64_t before = e3dLzhuf_DecodedBytes();
        ge_SaveHeader h;
        EXPECT_EQ(ge_ReadSaveHeader(path.c_str(), &h), 0);
        EXPECT_EQ(e3dLzhuf_DecodedBytes(), before);
        EXPECT_EQ(h.valid, 0);
        EXPECT_STREQ(h.date, "");
        EXPECT_EQ(std::string(h.why), beyond);
        EXPECT_EQ(std::string(osi_LastErrorLine()), "Saved game " + path + " not read: " + beyond);
    }
    osi_EnableErrorLog(0);
    ge_SaveHeader h;
    EXPECT_EQ(ge_ReadSaveHeader(dir.File("longest.sav").c_str(), &h), 1);
    EXPECT_EQ(h.valid, 1);
    EXPECT_STREQ(h.date, "05/05/26 10:00 Track 2");
}

} // namespace
