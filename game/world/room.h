#pragma once
// Rooms, their portals and doors. A room (ge_Room) is a place of the adventure: the entities
// drawn while the player is there, its camera and spot camera, its portals to other rooms, up
// to eight walk maps with their path graphs, its sound set, a hint and a program run whenever
// it becomes the current place. Rooms come from "room" blocks of the scene files; a block of
// a name already known reads into the same room. Game thread only.

#include "game/audio/sound_set.h"
#include "game/core/named_list.h"
#include "game/core/user_notes.h"
#include "game/script/script.h"
#include "game/walk/walk_walker.h"

#include <cstdint>

class e3dTokenStream;
class ge_EntitySet;
class ge_NodeHandle;
class ge_Scene;

constexpr int GE_ROOM_MAPS = 8;
// The hint text and the speech tag its registration may append.
constexpr int GE_ROOM_HINT_TEXT = 1024;
constexpr int GE_ROOM_HINT_SIZE = GE_ROOM_HINT_TEXT + 32;
// Room flag: the spot-camera walker has been put at the spot camera.
constexpr int32_t GE_ROOM_SPOT_PLACED = 0x1;

// A passage to another room: a segment of the floor plan (from its Portal shape) and the
// entities seen through it.
class ge_Portal : public ge_NamedRecord {
public:
    using ge_NamedRecord::ge_NamedRecord;
    ~ge_Portal() override;

    ge_EntitySet *entities = nullptr; // owned
    char targetRoom[GE_NAME_MAX] = {};
    int32_t unused = 0;
    char shapeName[GE_NAME_MAX] = {};
    int32_t visibility = 0;
    int32_t previousVisibility = 0;
    float segment[6] = {}; // A.x A.y A.z B.x B.y B.z, both y 0
    ge_DataLine source;    // the portal: line
};

// One "door:" line: the door's two entity sets and the room behind it.
class ge_RoomDoor : public ge_NamedRecord {
public:
    using ge_NamedRecord::ge_NamedRecord;
    ~ge_RoomDoor() override;

    ge_EntitySet *first = nullptr; // owned
    char room[GE_NAME_MAX] = {};
    ge_EntitySet *second = nullptr; // owned
};

class ge_Room : public ge_NamedRecord {
public:
    explicit ge_Room(const char *name);
    // Unloads the room; the graphs, the walker and the program go with it.
    ~ge_Room() override;

    // Reads a room block (after the room's name) and runs Init at its "}" or at the end of
    // the text: Init's result, or 0 after the error line of a line that fails.
    int32_t Load(ge_Scene &scene, e3dTokenStream &stream);
    // After loading: reads the maps and the camera map, gives the portals their segments and
    // puts the objects at their start poses. 1, or 0 after an error line.
    int32_t Init(ge_Scene &scene);
    // Frees the portals, the entity sets and the sound set's environment sounds.
    void Unload();
    // Writes the room back as a room block.
    void Write(ge_Scene &scene, e3dTokenStream &out);
    // The mean start position (times the scale) of the background's mesh entities; (0, 0, 0)
    // when there are none.
    void GetCentre(float out[3]);

    ge_Portal *FindPortal(const char *portalName) const { return portals.Find(portalName); }

    int32_t flags = 0;
    ge_NamedList<ge_Portal> portals;
    ge_EntitySet *background = nullptr; // owned
    ge_EntitySet *objects = nullptr;    // owned
    ge_NodeHandle *camera = nullptr;
    ge_NodeHandle *spotCamera = nullptr;
    ge_EntitySet *dynamicLights = nullptr; // owned
    ge_SoundSet soundSet;
    char hint[GE_ROOM_HINT_SIZE] = {};
    ge_ScriptProgram code;
    char prefix[GE_NAME_MAX] = {};
    char cameraMap[GE_NAME_MAX] = {};
    char maps[GE_ROOM_MAPS][GE_NAME_MAX] = {};
    ge_DataLine mapSources[GE_ROOM_MAPS]; // each map's map: line
    int32_t mapCount = 0;
    ge_PathGraph graphs[GE_ROOM_MAPS];
    ge_PathGraph *currentGraph = nullptr;
    ge_PathWalker spotWalker;
};

// Empties the hint carried from one room block to the next and the writer's last hint (the
// loader does it when a file ends).
void ge_Room_ForgetCarriedHints();
// Once the place's files are read: each portal that leads to no room of the scene is named for
// the user by its file and line (the portal stays; nobody passes it).
void ge_Room_WarnPortalsToNoRoom(const ge_Scene &scene);
// The audio layer's room entries (the room of a scene record, its name, its sound set).
void ge_Room_InstallAudioHooks();
