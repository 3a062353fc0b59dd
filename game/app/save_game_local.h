#pragma once
// What the saved-game files share: the loader's reading state and the writers and key
// handlers of each topic (save_game_world.cpp: entities, rooms, portals, camera;
// save_game_story.cpp: characters, objects, dialogs, inventories, interfaces).

#include "game/core/named_list.h"

#include <cstdint>
#include <vector>

class e3dTokenStream;
class ge_NodeHandle;
class ge_Scene;

// One reading of a saved game's text, the world it restores and the entities of "NttTable:" by
// saved index. A load reads the text twice: first as a check that changes nothing and logs
// nothing but what cannot be read, then, when the text read whole and clean, to restore it.
// Every read that fails logs "Errore nel parsing %d" (the token reader's result) or names the
// word that is no number, and marks the reading failed; the reader then stops.
class ge_SaveLoad {
public:
    enum Pass : int32_t {
        CHECK_TEXT,  // the text alone: no entity is looked up, so no "Ntt:" line has a pose
        CHECK_WORLD, // the entities looked up as for restoring, nothing changed
        RESTORE,
    };
    ge_SaveLoad(e3dTokenStream &in, ge_Scene &scene, Pass pass);

    // The next word into word(); false at the end of the text (nothing logged) or when it
    // cannot be read (logged, failed).
    bool NextKey();
    // One word into word() / a name; false (logged) when none can be read.
    bool Word();
    bool Name(char (&out)[GE_NAME_MAX]);
    // Numbers as written ("%d", "%f", an integer also as 0x and hex digits); false (logged)
    // for a word that is no number. A float that is not finite reads as 0.
    bool Int(int32_t &value);
    bool Float(float &value);
    bool Floats(float *values, int32_t n);
    const char *word() const { return word_.data(); }
    // The entity of a saved index, or null when the index names none.
    ge_NodeHandle *Entity(int32_t index) const;
    // This reading changes the game and logs what it cannot find.
    bool Restoring() const { return pass == RESTORE; }

    e3dTokenStream &in;
    ge_Scene &scene;
    const Pass pass;
    std::vector<ge_NodeHandle *> entities;
    bool failed = false;
    bool charactersInitialised = false;

private:
    bool Fail(int32_t result);
    std::vector<char> word_;
};

// "if_" (variables) and "len_" / "dur_" (entities): the name's part up to and including its
// first underscore equals prefix, case ignored.
bool ge_SaveGame_HasPrefix(const char *name, const char *prefix);

// Writers, in the order of the text.
void ge_SaveGame_WriteEntityTable(ge_Scene &scene);
void ge_SaveGame_WriteCharacters(ge_Scene &scene);
void ge_SaveGame_WriteRooms(ge_Scene &scene);
void ge_SaveGame_WriteCamera(ge_Scene &scene);
void ge_SaveGame_WriteEntities(ge_Scene &scene);
void ge_SaveGame_WriteCharacterHeights(ge_Scene &scene);

// Key handlers: true when the key is theirs (the line read, or the load marked failed).
bool ge_SaveGame_LoadWorldKey(ge_SaveLoad &load, const char *key);
bool ge_SaveGame_LoadStoryKey(ge_SaveLoad &load, const char *key);
// The magic word: every character with an interface gets an empty inventory.
void ge_SaveGame_EmptyInventories(ge_Scene &scene);
// "InithCharacters": each character with an animation set and an entity takes the entity's
// position into its position fields.
void ge_SaveGame_InitCharacterPositions(ge_Scene &scene);
// The place fix-ups of "mp9" after a load.
void ge_SaveGame_PlaceFixUps(ge_Scene &scene, const char *place);
