#pragma once
// What the audio tests share: sine WAV files written byte by byte, the null output started
// through the game's own start, mixed frames read back, and stand-ins for entities and rooms
// (the audio layer reaches those through its hook table).

#include "game/shell/audio.h"
#include "game/shell/game.h"
#include "game/shell/keys.h"
#include "game/shell/sound_set.h"
#include "game/shell/units.h"
#include "platform/os/os.h"
#include "platform/sound/sound.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace audiotest {

inline void Put16(std::string &s, uint32_t v) {
    s += (char)(v & 0xFF);
    s += (char)((v >> 8) & 0xFF);
}

inline void Put32(std::string &s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// A mono 16-bit PCM WAV file of seconds of a sine of hz at amplitude.
inline std::string SineWav(int rate, double hz, double seconds, double amplitude = 16000) {
    int frames = (int)(rate * seconds);
    std::string s = "RIFF";
    Put32(s, 36 + (uint32_t)frames * 2);
    s += "WAVEfmt ";
    Put32(s, 16);
    Put16(s, 1);
    Put16(s, 1);
    Put32(s, (uint32_t)rate);
    Put32(s, (uint32_t)rate * 2);
    Put16(s, 2);
    Put16(s, 16);
    s += "data";
    Put32(s, (uint32_t)frames * 2);
    for (int i = 0; i < frames; i++)
        Put16(s, (uint16_t)(int16_t)(amplitude * std::sin(2 * M_PI * hz * i / rate)));
    return s;
}

inline std::vector<int16_t> Mix(int frames) {
    std::vector<int16_t> out((size_t)frames * 2, 0);
    sound::NullOutput_Mix(out.data(), frames);
    return out;
}

inline int Peak(const std::vector<int16_t> &out) {
    int peak = 0;
    for (size_t i = 0; i < out.size(); i += 2)
        peak = std::max(peak, std::abs((int)out[i]));
    return peak;
}

inline double Pitch(const std::vector<int16_t> &out, int rate) {
    size_t frames = out.size() / 2;
    int crossings = 0, first = -1, last = -1;
    for (size_t i = 1; i < frames; i++) {
        if (out[(i - 1) * 2] < 0 && out[i * 2] >= 0) {
            if (first < 0)
                first = (int)i;
            last = (int)i;
            crossings++;
        }
    }
    return crossings < 2 ? 0 : (crossings - 1) * (double)rate / (last - first);
}

// Entities are never looked into: any distinct address serves as one.
inline ge_NodeHandle *Entity(int n) {
    static char cells[16];
    return reinterpret_cast<ge_NodeHandle *>(&cells[n]);
}

inline std::map<ge_NodeHandle *, e3dVector> &Positions() {
    static std::map<ge_NodeHandle *, e3dVector> positions;
    return positions;
}

inline bool EntityPosition(ge_NodeHandle *entity, e3dVector *out) {
    auto it = Positions().find(entity);
    if (it == Positions().end())
        return false;
    *out = it->second;
    return true;
}

// A room as the audio layer sees one: a named record with a sound set.
class TestRoom : public ge_NamedRecord {
public:
    using ge_NamedRecord::ge_NamedRecord;
    ge_SoundSet set;
};

inline ge_Room *AsRoom(ge_NamedRecord *record) {
    return reinterpret_cast<ge_Room *>(static_cast<TestRoom *>(record));
}
inline TestRoom *Room(ge_Room *room) {
    return reinterpret_cast<TestRoom *>(room);
}
inline const char *RoomName(ge_Room *room) {
    return Room(room)->name;
}
inline ge_SoundSet *RoomSoundSet(ge_Room *room) {
    return &Room(room)->set;
}

// Audio on, on the null output at 44100 Hz, in a fresh data folder with "sound", "sound/steps"
// and "music".
class AudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ge_Game &game = ge_GetGame();
        std::snprintf(game.gamePath, sizeof game.gamePath, "%s", dir.Path().c_str());
        game.allInRoot = 0;
        game.doorFlag = 0;
        game.combatMusicDisabled = 0;
        for (const char *folder : {"sound", "sound/steps", "music"})
            ASSERT_TRUE(os::MakeDirectory(dir.File(folder).c_str()));
        ge_AudioHookTable = {};
        ge_AudioHookTable.entityPosition = EntityPosition;
        ge_AudioHookTable.asRoom = AsRoom;
        ge_AudioHookTable.roomName = RoomName;
        ge_AudioHookTable.roomSoundSet = RoomSoundSet;
        Positions().clear();
        std::fill(std::begin(ge_KeyState), std::end(ge_KeyState), 0);
        ASSERT_TRUE(sound::FSOUND_SetOutput(sound::OUTPUT_NONE));
        ASSERT_TRUE(ge_AudioInit(0, 0, nullptr));
        sound::NullOutput_FollowClock(false);
        ge_AudioReset();
    }

    void TearDown() override {
        ge_AudioShutdown();
        ge_AudioClose();
        sound::NullOutput_FollowClock(true);
        ge_AudioHookTable = {};
        ge_GetGame().world.currentCamera = nullptr;
        ge_GetGame().world.rooms.DeleteAll();
    }

    // Writes a sine WAV under the data folder.
    void Wav(const std::string &name, double seconds = 1.0, double hz = 441) {
        test::WriteFile(dir.File(name), SineWav(44100, hz, seconds));
    }

    test::TempDir dir;
};

} // namespace audiotest
