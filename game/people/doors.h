#pragma once
// Doors: the staged opening that walks the main character through a door into another room
// while a prepared camera move and door animation play and the room's real door turns with the
// animated leaf; the names the opening derives from the door entity's name; the per-kind
// tuning tables; the set of door entities. Game thread only.

#include "base/core/matrix.h"
#include "engine/abi/abi.h"
#include "game/core/named_list.h"
#include "game/script/script.h"

#include <cstdint>

class ge_Character;
class ge_Scene;

// The height a character stands at: its placed (floor) height plus its height offset.
float ge_StandingY(const ge_Character &c);

// The per-kind tables (kind 0 "l", 1 "b", 2 "r", 3 "f"); angles in radians.
struct ge_DoorTables {
    float actang[4], chang[4];
    float ddx[4], ddz[4], dda[4], ddaa[4], dds01[4], dds02[4];
    float asa;
};
extern ge_DoorTables ge_DoorTuning;
// The tables as the program starts.
void ge_DoorTuning_Reset();

// What an opening uses, from the door entity's name (prefix_ model side digits), the command's
// direction (0 plain, 1 su, 2 sd, 3 sl, 4 sr) and the target room's prefix.
struct ge_DoorNames {
    bool valid;  // the name has a "_" and at least three characters after it
    bool single; // the model begins with "s"
    char base[GE_NAME_MAX];
    char side;                      // lower case
    int32_t kind;                   // from the side letter, else the kind given
    const char *animation;          // "tira" or "spinge"
    const char *letter;             // "t" or "s"
    char pos[GE_NAME_MAX];          // "d_%spos"
    char measureLeaf[GE_NAME_MAX];  // single door: the leaf whose start gives the offset
    char leaves[2][GE_NAME_MAX];    // single: the leaf opened (one); double: "d_%sdoor1", "2"
    char dirNodes[2][GE_NAME_MAX];  // their direction nodes
    char sequence[GE_NAME_MAX];     // the main character's sequence
    char sound[GE_NAME_MAX];        // "snd_%s%s.mp3"
    char secondDoor[GE_NAME_MAX];   // double door: the room's second door entity
    char backDoors[2][GE_NAME_MAX]; // in the target room
    bool secondCallback;            // a single door turned by the second leaf callback
};
// previousKind is kept for a side letter that names no kind.
ge_DoorNames ge_DoorNamesFor(const char *doorEntity, int32_t direction, const char *targetPrefix,
                             int32_t previousKind);

// The handler shared by the ten opening commands: the instruction itself while the sequence
// runs, the next one when it ends or fails.
ge_ScriptInstruction *ge_DoorOpen(ge_ScriptInstruction *instruction, int32_t reverse,
                                  int32_t direction, int32_t backDoors);
// The leaf callbacks on a leaf's direction node: the room's door entity turned after it.
void ge_DoorLeafRotate(e3dWord data, e3dMatrix *fatherOrientation, e3dVector *fatherPosition,
                       e3dMatrix *orientation, e3dVector *position, int32_t frame, int32_t frames);
void ge_DoorLeafRotate2(e3dWord data, e3dMatrix *fatherOrientation, e3dVector *fatherPosition,
                        e3dMatrix *orientation, e3dVector *position, int32_t frame, int32_t frames);
// The set of the world's door entities, built once per world.
void ge_Doors_Collect(ge_Scene &scene);
// Frees the door set and forgets a running sequence (the world goes).
void ge_Doors_Free();
// The sequence's state: 0 idle, 3 waiting.
int32_t ge_DoorState();
