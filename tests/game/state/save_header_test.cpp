// The saved-game header reader: texts and files, packed ones included.

#include "game/state/game.h"

#include "base/core/osi_log.h"
#include "base/files/lzhuf.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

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

} // namespace
