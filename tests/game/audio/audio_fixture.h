#pragma once
// What the audio tests share: sine WAV files written byte by byte, the null output started
// through the game's own start, mixed frames read back, and stand-ins for entities and rooms
// (the audio layer reaches those through its hook table).

#include "base/core/osi_log.h"
#include "game/audio/audio.h"
#include "game/audio/sound_set.h"
#include "game/core/keys.h"
#include "game/core/script_world.h"
#include "game/core/units.h"
#include "game/state/game.h"
#include "platform/os/os.h"
#include "platform/sound/sound.h"
#include "platform/sound/wav_writer.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace audiotest {

using wavtest::SineWav;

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

// The game's audio start on the null output, its clock stopped so the tests mix by hand.
inline bool StartNullAudio() {
    if (!sound::FSOUND_SetOutput(sound::OUTPUT_NONE) || !ge_AudioInit(0, 0, nullptr))
        return false;
    sound::NullOutput_FollowClock(false);
    ge_AudioReset();
    return true;
}

inline void StopNullAudio() {
    ge_AudioShutdown();
    ge_AudioClose();
    sound::NullOutput_FollowClock(true);
    ge_AudioHooks = {};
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
inline TestRoom *Room(ge_Room *room) { return reinterpret_cast<TestRoom *>(room); }
inline const char *RoomName(ge_Room *room) { return Room(room)->name; }
inline ge_SoundSet *RoomSoundSet(ge_Room *room) { return &Room(room)->set; }

// A character as the audio layer sees one: its table of sound slots.
struct TestCharacter {
    ge_Sound *sounds[GE_CHARACTER_SOUNDS] = {};
};
inline ge_Character *AsCharacter(TestCharacter *c) { return reinterpret_cast<ge_Character *>(c); }
inline ge_Sound **CharacterSounds(ge_Character *c) {
    return reinterpret_cast<TestCharacter *>(c)->sounds;
}

// The world the script compiler and the sound sets look names up in.
class TestWorld : public ge_ScriptWorld {
public:
    std::map<std::string, ge_NodeHandle *> entities;
    std::map<std::string, ge_Character *> characters;
    std::map<std::string, ge_Room *> rooms;

    ge_NodeHandle *FindEntity(ge_Scene *, const char *name) override {
        auto it = entities.find(name);
        return it == entities.end() ? nullptr : it->second;
    }
    const char *EntityName(ge_NodeHandle *entity) override {
        for (auto &e : entities)
            if (e.second == entity)
                return e.first.c_str();
        return "";
    }
    ge_Character *FindCharacter(ge_Scene *, const char *name) override {
        auto it = characters.find(name);
        return it == characters.end() ? nullptr : it->second;
    }
    ge_Room *FindRoom(ge_Scene *, const char *name) override {
        auto it = rooms.find(name);
        return it == rooms.end() ? nullptr : it->second;
    }
};

// Audio on, on the null output at 44100 Hz, in a fresh data folder with "sound", "sound/steps"
// and "music".
class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests read the last error and warning lines, kept only while their log is on.
        osi_EnableErrorLog(1);
        osi_EnableWarningLog(1);
        ge_Game &game = ge_GetGame();
        std::snprintf(game.gamePath, sizeof game.gamePath, "%s", dir.Path().c_str());
        game.allInRoot = 0;
        game.doorFlag = 0;
        game.combatMusicDisabled = 0;
        for (const char *folder : {"sound", "sound/steps", "music"})
            ASSERT_TRUE(os::MakeDirectory(dir.File(folder).c_str()));
        ge_AudioHooks = {};
        ge_AudioHooks.entityPosition = EntityPosition;
        ge_AudioHooks.asRoom = AsRoom;
        ge_AudioHooks.roomName = RoomName;
        ge_AudioHooks.roomSoundSet = RoomSoundSet;
        ge_AudioHooks.characterSounds = CharacterSounds;
        ge_ScriptSetWorld(&world);
        Positions().clear();
        std::fill(std::begin(ge_KeyState), std::end(ge_KeyState), 0);
        savedWorldScale = ge_WorldScale;
        ASSERT_TRUE(StartNullAudio());
    }

    void TearDown() override {
        osi_EnableErrorLog(0);
        osi_EnableWarningLog(0);
        StopNullAudio();
        ge_ScriptSetWorld(nullptr);
        ge_GetGame().world.currentCamera = nullptr;
        ge_GetGame().world.rooms.DeleteAll();
        ge_WorldScale = savedWorldScale;
    }

    // Writes a sine WAV under the data folder.
    void Wav(const std::string &name, double seconds = 1.0, double hz = 441) {
        test::WriteFile(dir.File(name), SineWav(44100, hz, seconds));
    }

    test::TempDir dir;
    TestWorld world;
    float savedWorldScale = 1.0f;
};

} // namespace audiotest
