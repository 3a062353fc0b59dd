#pragma once
// ge_Scene, the game world: one instance, embedded in the game object. It owns the named lists
// of everything the scene files define (rooms, characters, vehicles, tracks, script variables
// and arrays, polygons, shapes, generic arrays, curves), the engine world it draws into, the
// current place, the built-in cameras, the start place, the scene's script programs and small
// tables read from the scene file. The scene-file loader fills it; the game thread resets it
// before every start or restart and at shutdown. Game thread only.

#include "game/core/named_list.h"
#include "game/core/script_program.h"
#include "game/core/text_table.h"

#include <cstdint>

class ge_World;
class ge_Room;
class ge_Character;
class ge_Vehicle;
class ge_Track;
class ge_Polygon;
class ge_Shape;
class ge_Curve;
class ge_Environment;
class ge_EntitySet;
class ge_NodeHandle;
class ge_CombatJudge;
class ge_RoomDoor;
class ge_Image2D;
class ge_MenuInterface;

// A list of integers read by the scene keyword "GenericArray"; the values read are followed by
// a terminating -1, so at most GE_GENERIC_ARRAY_MAX - 1 values fit.
constexpr int GE_GENERIC_ARRAY_MAX = 2048;
class ge_GenericArray : public ge_NamedRecord {
public:
    using ge_NamedRecord::ge_NamedRecord;
    int32_t count = 0;
    int32_t values[GE_GENERIC_ARRAY_MAX] = {};
};

// The credits display's timer: state (negative = idle), hold flag, tick count.
struct ge_CreditsTimer {
    int32_t state;
    int32_t hold;
    int32_t ticks;
};

// The seven built-in cameras, in the order of the scene's camera fields.
enum : int32_t {
    GE_CAM_FIRST_PERSON = 0,
    GE_CAM_SPOT,
    GE_CAM_NAVIGATOR,
    GE_CAM_AROUND,
    GE_CAM_TOP,
    GE_CAM_FLY,
    GE_CAM_DIALOG,
    GE_CAM_COUNT
};
// Their entity names in the engine world, "ge_FirstPerson_Cam" ... "ge_Dialog_Cam".
extern const char *const ge_BuiltInCameraNames[GE_CAM_COUNT];

// The free cameras' settings in ge_Scene::navigator, reset to 50, 50, 0.5, 0, 0.
enum : int32_t {
    GE_NAV_STEP = 0,    // Navigator step: world units per unit of speed
    GE_NAV_AROUND_STEP, // Around step
    GE_NAV_STEP_CHANGE, // added or removed by Page Up / Page Down
    GE_NAV_HEADING,     // degrees
    GE_NAV_PITCH,       // degrees, kept within -80 .. 80
};

constexpr int GE_SHORTCUTS = 5;
constexpr int GE_SCENE_TABLE = 16;

// Lip-sync entry of the scene file ("LabialInfo:" and its forms).
struct ge_LabialInfo {
    char character[32];
    char animSet[32];
    char material[64];
    char texture[32];
    int32_t params[5];
    int32_t kind; // 0, or 3 for the halved form of LabialInfo_min:
};

// Morph entry ("MorphInfo:"); the sub-object references are bound later.
struct ge_MorphInfo {
    char character[32];
    char animSet[32];
    char baseName[32];
    void *current;
    int32_t frames;
    void *subObjects[16];
    int32_t second;
    int32_t cutSceneOnly;
};

// Six words of "OverrideSubObject:"; the cut-scene body binding reads them.
struct ge_OverrideSubObject {
    char words[6][32];
};

class ge_Scene {
public:
    ge_Scene();
    ~ge_Scene();
    ge_Scene(const ge_Scene &) = delete;
    ge_Scene &operator=(const ge_Scene &) = delete;

    // Returns the scene to the empty state, tracks and the current track included.
    void Reset();
    // World creation of the loader's "ge_MainPlace": names the scene and, once per pass, makes the
    // built-in script arrays and variables. The engine world itself is made by the scene engine.
    // Returns 1.
    int32_t CreateWorld(const char *name);
    // The loader (game/app/scene_load.cpp). Reads a scene file ("Begin" ... "End.") into the
    // world, or with isText the text name itself. 1 when it ends with "End." or runs out; 0 when
    // it does not open or a keyword fails (each failure is logged). Script blocks are compiled on
    // the spot and linked by the game thread after the last gameplay file.
    int32_t Load(const char *name, int32_t isText = 0);
    // The frame scripts (game/app/scene_scripts.cpp). Once per frame after drawing: the demo
    // banner, the driving display, the message, the first-frame programs, a requested
    // cut-scene, the shortcuts, the frame threads. 1.
    int32_t RunScripts();
    // Once per pass after the link: the lip-sync binding, the characters' start programs,
    // begintime:, and sequence 0 looping on every entity. 1.
    int32_t RunCharacterScripts();
    // Forgets the world without freeing it.
    void ForgetWorld() { world = nullptr; }

    // Tracks (game/vehicle/vehicle_game.cpp): the track of that name (case ignored), or null.
    ge_Track *FindTrack(const char *trackName) const;
    // SetTrack with the track of that name; a name that names no track changes nothing. 1.
    int32_t SetTrackByName(const char *trackName, int32_t keep = 0);

    // Cameras (game/world/camera_place.cpp). SelectCamera makes the camera of an index current and
    // active: 0 the current room's, 1 "ge_FirstPerson_Cam", 2 "ge_Spot_Cam", 4 "ge_Top_Cam",
    // 5 "ge_Navigator_Cam", 6 "ge_Around_Cam", 7 "ge_Fly_Cam"; any other index changes nothing.
    // Returns the current camera (null: none).
    ge_NodeHandle *SelectCamera(int32_t index);
    // The vehicle's camera modes (game/vehicle/vehicle_game.cpp): a mode of 0 or more becomes the
    // current mode (its camera selected when it changes), a negative one keeps it; mode 1 places
    // "ge_Spot_Cam" fixed to the car, mode 2 chases it; then the current camera is made active. 1.
    int32_t UpdateCameras(ge_Vehicle *vehicle, int32_t mode);
    // The current room's camera, or null.
    ge_NodeHandle *RoomCamera() const;
    // Camera modes (game/world/camera_modes.cpp). Makes character the main character, undoes the
    // first-person hiding of its look-at sub-object, applies mode (its camera selected when it
    // changes; a negative mode keeps the current one) and places the camera for the current
    // mode: 0 the room camera, 1 first person, 2 the spot camera following the character,
    // 3 nothing, 4 the top view, 5 the Navigator, 6 the Around camera, 7 free fly; then the current
    // camera is made active. A mode whose character, entity or room is missing places nothing. 1.
    int32_t SetCameraMode(ge_Character *character, int32_t mode);
    // The free cameras of modes 5 and 6 (game/world/camera_nav.cpp): with reset non-zero only their
    // kept speeds are cleared; otherwise the keys steer them while TAB is held (the whole key state
    // is then cleared) and the camera is placed. 1.
    int32_t UpdateNavigatorCamera(int32_t reset);
    int32_t UpdateAroundCamera(int32_t reset);
    // Modes 5, 6 and 7, shared by SetCameraMode and UpdateCameras: true when mode is one of them
    // (its camera placed when it exists and made current).
    bool PlaceFreeCamera(int32_t mode);

    // Tracks (game/vehicle/vehicle_game.cpp). Makes the track the current place: the render sets
    // (emptied first unless keep is set) get the track's model sets, the other entities and the
    // current vehicle's car and wheels; the track's vehicles other than the current one have their
    // bodies disabled. Unless keep is set the track becomes current, the cameras refresh and the
    // track's sound set becomes current. Game time stands still meanwhile. 1.
    int32_t SetTrack(ge_Track *track, int32_t keep);
    // Rooms and places (game/world/place.cpp).
    // Makes room the current place: the render sets, lights, sound set and camera of the
    // room, then its program. With keep the render sets are added to and the current room
    // stays. 1.
    int32_t SetPlace(ge_Room *room, int32_t keep = 0);
    int32_t SetPlaceByName(const char *roomName, int32_t keep = 0);
    // Appends the reverse of a Portal shape named A_B_rest: B_A_rest with the points swapped,
    // unless a shape of that name exists ("A_B" gives "B_A"; a name without "_" has none).
    void AddReversePortal(ge_Shape *shape);
    ge_Room *FindRoom(const char *roomName) const;
    // Portals and doors (game/people/portal_views.cpp). CheckPortals tests the character's move
    // since its last tested position against the current room's portals and moves it into
    // the room behind each one it crossed (the main character takes the place with it).
    // RenderThroughDoor draws the current room's objects, the door's first set and the room
    // behind it with their characters, less the door's second set. Each 1.
    int32_t CheckPortals(ge_Character *character);
    int32_t RenderThroughDoor(ge_RoomDoor *door);
    // Every character in the current room updates its active objects. 1.
    int32_t UpdateActiveObjects();
    ge_RoomDoor *FindDoor(const char *doorName) const;
    // The first present character whose entity has the entity's name (case ignored), or null
    // (game/people/character_seams.cpp).
    ge_Character *FindCharacterByEntity(ge_NodeHandle *entity);

    // Scene images (game/world/scene_images.cpp). LoadImage reads prefix + file into the listed
    // image of that name (released first) or a new listed one; the load's result. ShowImage
    // makes the listed image of that name shown (an unlisted name keeps the shown one); HideImage
    // shows none; DrawImage blits the listed image unkeyed (0 when none). Each 1 unless said.
    int32_t LoadImage(const char *prefix, const char *file);
    int32_t ShowImage(const char *imageName);
    int32_t HideImage();
    int32_t DrawImage(const char *imageName);
    // Lip-sync materials and extras (game/world/labial.cpp). LoadExtras loads the engine file
    // from the folder under the place folder (made the data directory unless AllInRoot): 0 when
    // it fails, else 1 (also without a world). MakeLabialMaterials makes one engine material per
    // lip-sync entry with its mouth texture grid. 1.
    int32_t LoadExtras(const char *folder, const char *file);
    int32_t MakeLabialMaterials();
    // Binds the lip-sync and morph entries to the characters' animation sets and fills their
    // empty sequence slots from the default sequences, then the panels and icons
    // (game/people/character_labial.cpp). An entry of an unknown character or set is skipped;
    // one whose material is missing is logged and skipped. RunCharacterScripts calls it. 1.
    int32_t BindLabialInfo();

    // Mouse walking (game/people/walk_target.cpp): walkTarget becomes the floor point under pixel
    // (x, y) of the screen through the current camera, at the main character's floor height,
    // when it lies inside the walk area of the character's room: 1. Otherwise it becomes where
    // the main character stands (nothing without one): 0.
    int32_t PickWalkTarget(int32_t x, int32_t y);

    ge_ScriptVariable *FindVariable(const char *name) const { return variables.Find(name); }
    ge_ScriptArray *FindArray(const char *name) const { return arrays.Find(name); }
    ge_GenericArray *FindGenericArray(const char *name) const { return genericArrays.Find(name); }
    // Sets the variable of that name, appending it when there is none. Null when name is null.
    ge_ScriptVariable *SetVariable(const char *name, float value);

    char name[GE_NAME_MAX] = {};
    ge_World *world = nullptr;
    ge_NamedList<ge_Room> rooms;
    ge_NamedList<ge_Character> characters;
    ge_NamedList<ge_Vehicle> vehicles;
    ge_NamedList<ge_Track> tracks;
    ge_NamedList<ge_ScriptVariable> variables;
    ge_NamedList<ge_ScriptArray> arrays;
    ge_NamedList<ge_Polygon> polygons;
    ge_NamedList<ge_Shape> shapes;
    ge_NamedList<ge_NamedRecord> unused;
    ge_NamedList<ge_GenericArray> genericArrays;
    ge_NamedList<ge_Curve> curves;
    ge_Environment *environment = nullptr;
    char startTrack[GE_NAME_MAX] = {};
    char startVehicle[GE_NAME_MAX] = {};
    int32_t labialCount = 0;
    ge_LabialInfo labials[GE_SCENE_TABLE] = {};
    int32_t morphCount = 0;
    ge_MorphInfo morphs[GE_SCENE_TABLE] = {};
    ge_GenericArray *defaultLabialSequences[GE_SCENE_TABLE] = {};
    ge_GenericArray *defaultMorphSequences[GE_SCENE_TABLE] = {};
    ge_OverrideSubObject overrides[GE_SCENE_TABLE] = {};
    ge_Character *mainCharacter = nullptr;
    ge_Vehicle *currentVehicle = nullptr;
    ge_Room *currentRoom = nullptr;
    ge_Track *currentTrack = nullptr;
    ge_EntitySet *candleLights = nullptr;
    ge_EntitySet *candleSprites = nullptr;
    ge_EntitySet *savedStateEntities = nullptr;
    ge_EntitySet *entityMarkers = nullptr;
    ge_EntitySet *temporaryActive = nullptr;
    ge_EntitySet *specialSet = nullptr;
    char startPlace[GE_NAME_MAX] = {};
    char startShapeName[GE_NAME_MAX] = {};
    ge_Shape *startShape = nullptr;
    int32_t cameraMode = -1;
    int32_t previousCameraMode = -1;
    ge_NodeHandle *currentCamera = nullptr;
    int32_t dialogSavedCameraMode = 0;
    ge_NodeHandle *cameras[GE_CAM_COUNT] = {};
    ge_NodeHandle *focusCamera = nullptr;
    ge_EntitySet *otherEntities = nullptr;
    ge_CombatJudge *combatJudge = nullptr;
    int32_t autoDemoTime = 0;
    float shadowMax = 1.0f;
    float shadowMin = 0.0f;
    float portalRange = 0.0f;
    // Keyword "ShowInfo"; read by nothing.
    int32_t showInfo = 0;
    ge_NamedList<ge_RoomDoor> doors;
    ge_NamedList<ge_Image2D> images;
    ge_Image2D *shownImage = nullptr;
    int32_t firstFrame = 1;
    int32_t cutSceneRequest = 0;
    char cutSceneName[GE_NAME_MAX] = {};
    ge_ScriptProgram startupProgram;
    ge_ScriptProgram runtimeProgram;
    ge_ScriptProgram begintimeProgram;
    ge_ScriptProgram cutSceneLauncher;
    // Text tables and speech: the cut-scene definition files of the "cutscenes" blocks.
    TextTable cutSceneFiles;
    ge_ScriptProgram shortcutPrograms[GE_SHORTCUTS];
    int32_t shortcutPrevious[GE_SHORTCUTS] = {};
    int32_t shortcutKeys[GE_SHORTCUTS] = {44, 45, 46, 47, 50}; // Z, X, C, V, M
    float navigator[5] = {};                                   // GE_NAV_*
    ge_NodeHandle *dialogCameras[2] = {};
    ge_Image2D *showImage = nullptr;
    ge_Image2D *cdWarningImage = nullptr;
    ge_Image2D *progressImage = nullptr;
    ge_MenuInterface *menu = nullptr;
    int32_t cameraRefresh = 1;
    int32_t weaponChangeDisabled = 0;
    int32_t collisionDisabled = 0;
    ge_CreditsTimer credits = {};
    // Mouse walking: the world's walk target point.
    float walkTarget[3] = {};

private:
    bool builtInsMade_ = false;
};

// Set while reserve_execut holds the scripts' execution; a requested cut-scene waits then.
extern int32_t ge_ReservedExecution;
