#pragma once
// What the scene-file loader and the scene's frame scripts reach outside the world model:
// the engine (through the engine wrappers' world) and the block readers of the characters and
// story, the vehicle physics and the rest of the world model. Each is a
// virtual class whose base answers as a game without that part does: the engine base makes no
// world, loads no engine file and draws nothing; the readers' base skips each block whole by
// its own end rule (its braces, or "NULL" for a text table) with a log line. The game installs
// the real ones as they are built. Game thread only.

#include <cstdint>

class e3dTokenStream;
class ge_Scene;
class ge_World;
class ge_NodeHandle;
class ge_EntitySet;
class ge_Image2D;
class ge_Shape;
class ge_Character;
class ge_Room;
class ge_MenuInterface;
class ge_ScriptProgram;
struct ge_ScriptInstruction;
class ge_NamedRecord;
class TextTable;
class ge_Surface;

// The engine, through the engine wrappers' world of an engine scene.
class ge_SceneEngine {
public:
    virtual ~ge_SceneEngine() = default;
    // A new engine world named name; null when no engine world can be made.
    virtual ge_World *NewWorld(const char *name) { return nullptr; }
    // Frees a world NewWorld made, with its engine scene.
    virtual void DeleteWorld(ge_World *world) {}
    // Scene-language text for the world's engine scene.
    virtual void ParseText(ge_World *world, const char *text) {}
    // Engine scene files (a name without extension loads its companions); skip bit 0 skips
    // the .scn companion, bit 1 the .par one. 0 on failure.
    virtual int32_t LoadSceneFile(ge_World *world, const char *file, int32_t skipFlags) {
        return 0;
    }
    // Prepares the engine scene after loading; 0 on failure.
    virtual int32_t Prepare(ge_World *world) { return 0; }
    // The engine's data folder (the game's own base folder is set by the caller).
    virtual void SetDataDirectory(const char *path) {}
    virtual void SetupShadows(ge_Scene *scene) {}
    // The world entity of that name, or null.
    virtual ge_NodeHandle *FindEntity(ge_World *world, const char *name) { return nullptr; }
    // A new entity set named setName of the world's entities that match pattern; null when
    // none does. The caller owns it.
    virtual ge_EntitySet *MakeEntitySet(ge_World *world, const char *pattern, const char *setName) {
        return nullptr;
    }
    // Starts animation sequence 0, looping, on every entity of the world.
    virtual void PlayFirstSequences(ge_World *world) {}
    // Text over the frame: x and y in per cent of the screen, colour 0xRRGGBB, font size 0
    // for the default painter, else the size of a "lucida" painter made at start-up.
    virtual void DrawText(float x, float y, uint32_t colour, int32_t fontSize, const char *text) {}
    // Starts the loading progress thread (it draws the scene's progress image).
    virtual void StartProgressThread(ge_Scene *scene) {}
    // A loading image read from a file (ShowImage:, CDWarningImage:, ProgressBar:); null when
    // it does not load. ShowLoadingImage draws it over two presented frames.
    virtual ge_Image2D *LoadImage(const char *file) { return nullptr; }
    virtual void ShowLoadingImage(ge_Image2D *image) {}

    // Rooms and places: the render sets, the camera and the entity copies of entity shapes.
    virtual void ClearRenderSet(ge_World *world) {}
    virtual void AddSetToRender(ge_World *world, ge_EntitySet *set) {}
    virtual void AddToRender(ge_World *world, ge_NodeHandle *entity) {}
    // Makes the entity's camera the engine's active camera.
    virtual void SelectCamera(ge_World *world, ge_NodeHandle *camera) {}
    // A new entity named name holding a prepared copy of the mesh of entity source; null when
    // none is made.
    virtual ge_NodeHandle *CopyMeshEntity(ge_World *world, const char *source, const char *name) {
        return nullptr;
    }

    // Characters: a clone of entity source named newName whose node names take prefix (null
    // when it fails), and the world's material of that name as a surface (null when none).
    virtual ge_NodeHandle *CloneEntity(ge_World *world, ge_NodeHandle *source, const char *prefix,
                                       const char *newName) {
        return nullptr;
    }
    virtual ge_Surface *MaterialSurface(ge_World *world, const char *name) { return nullptr; }
};

// The block readers and the other services of the subsystems around the world model.
class ge_SceneReaders {
public:
    virtual ~ge_SceneReaders() = default;
    // Blocks. Each gets the stream after the block's name and returns non-zero on success;
    // 0 stops the load. The base skips the block.
    virtual int32_t ReadCharacter(ge_Scene &scene, e3dTokenStream &stream, const char *name);
    virtual int32_t ReadVehicle(ge_Scene &scene, e3dTokenStream &stream, const char *name);
    virtual int32_t ReadPolygon(ge_Scene &scene, e3dTokenStream &stream, const char *name);
    virtual int32_t ReadShape(ge_Scene &scene, e3dTokenStream &stream, const char *name);
    virtual int32_t ReadRoom(ge_Scene &scene, e3dTokenStream &stream, const char *name);
    virtual int32_t ReadTrack(ge_Scene &scene, e3dTokenStream &stream, const char *name);
    virtual int32_t ReadMenu(ge_Scene &scene, e3dTokenStream &stream, const char *name);
    // Blocks whose result the loader does not look at. speaker is null when none was given.
    virtual void ReadTextTable(ge_Scene &scene, e3dTokenStream &stream, const char *name,
                               const char *speaker);
    virtual void ReadSpeechPanel(ge_Scene &scene, e3dTokenStream &stream);
    virtual void ReadSpeechIcon(ge_Scene &scene, e3dTokenStream &stream);
    // One file of a list.
    virtual void LoadCutSceneDefinition(ge_Scene &scene, const char *file);
    virtual void LoadSceneImage(ge_Scene &scene, const char *prefix, const char *file);
    // Candle flicker on the entities of pattern (lights or sprites); 0 stops the load.
    virtual int32_t CandleEffects(ge_Scene &scene, const char *pattern, int32_t sprites);
    // The candle flicker's entries of both kinds freed (the scene reset, with the sets).
    virtual void FreeCandleEffects() {}
    // The shape of that name, or null.
    virtual ge_Shape *FindShape(ge_Scene &scene, const char *name) { return nullptr; }
    // Finishing the world ("initialize"): the extras, the lip-sync materials, the panels and
    // icons, the cut-scene check, and the meshes of entity shapes (0 stops the load).
    virtual void LoadExtras(ge_Scene &scene, const char *folder, const char *file) {}
    virtual void MakeLabialMaterials(ge_Scene &scene) {}
    virtual void CreatePanelsAndIcons(ge_Scene &scene) {}
    virtual void CheckCutScenes(ge_Scene &scene) {}
    virtual int32_t MakeEntityShapes(ge_Scene &scene) { return 1; }
    // The frame scripts and the start-up run.
    virtual void DrawVehicleHud(ge_Scene &scene) {}
    virtual void DrawConsoleLine() {}
    // The menu interface's StartUp: program, or null.
    virtual ge_ScriptProgram *MenuStartUpProgram(ge_MenuInterface *menu) { return nullptr; }
    // Whether a cut-scene of that name is listed.
    virtual bool FindCutScene(const char *name) { return false; }
    // World commands: whether the cut-scene of that name is playing (false: none is).
    virtual bool CutScenePlaying(const char *name) { return false; }
    // World commands, chplace: starts the cut-scene of that name for the waiting instruction
    // (false: there is none), then one frame of it per call: the instruction itself while it
    // plays, else the instruction to go on with.
    virtual bool StartCutScene(const char *name, ge_ScriptInstruction *instruction) {
        return false;
    }
    virtual ge_ScriptInstruction *CutSceneFrame(const char *name,
                                                ge_ScriptInstruction *instruction);
    // Text tables for the credits roll: the table of that name or null; rewinding it; its
    // next line into out (set *wrapped when it started over).
    virtual TextTable *FindTextTable(const char *name) { return nullptr; }
    virtual void RewindTextTable(TextTable *table) {}
    virtual void NextTextLine(TextTable *table, char *out, int32_t size, bool *wrapped) {
        *wrapped = true;
    }
    // The name of the room the main character is in, or null.
    virtual const char *MainCharacterRoomName(ge_Scene &scene) { return nullptr; }
    // The numbers of a character's slot table (at most max) into numbers; their count.
    virtual int32_t CharacterSlots(ge_Character *character, int32_t *numbers, int32_t max) {
        return 0;
    }
    // A character's start program ("initialize:"), or null.
    virtual ge_ScriptProgram *CharacterStartProgram(ge_NamedRecord *character) { return nullptr; }
    // Called for every character before its start program; for the main character: its
    // entity's position at the start height, copied into the character's position fields.
    virtual void PlaceMainCharacterAtStart(ge_Scene &scene, ge_NamedRecord *character) {}

    // Rooms and places: what changing place asks of the characters, speech, panels and text
    // tables. The base knows no character, registers nothing and finds no line.
    // Every character: its per-place marker cleared, and its entity drawn when it is present
    // in room (room may be null).
    virtual void AddPlaceCharacters(ge_Scene &scene, ge_Room *room) {}
    // The character enters the room (the character's own change of place).
    virtual void CharacterSetPlace(ge_Character *character, ge_Room *room) {}
    // The room the character is in, or null.
    virtual ge_Room *CharacterRoom(ge_Character *character) { return nullptr; }
    // The panels and icons added to the render sets at a change of place.
    virtual void AttachPanelsAndIcons(ge_Scene &scene) {}
    // A room's hint registered as a sentence of speaker; may rewrite text (size bytes) into
    // its tagged form.
    virtual void RegisterHint(ge_Scene &scene, const char *speaker, char *text, int32_t size) {}
    // Line line of a text table into out (size bytes): false when the table has no such line.
    virtual bool TextTableLine(TextTable *table, int32_t line, char *out, int32_t size) {
        return false;
    }
    // Menus: the number of lines of a text table (0 for none).
    virtual int32_t TextTableCount(TextTable *table) { return 0; }

    // Characters: the sub-blocks of a character block ("object", "interface", "dialog"; each
    // gets the stream after its name; 0 fails the character block; the base skips the block
    // with a log line) and the statistics keys (true when the word was a key, its values read).
    virtual int32_t ReadCharacterObject(ge_Scene &scene, ge_Character *character,
                                        e3dTokenStream &stream, const char *name);
    virtual int32_t ReadCharacterInterface(ge_Scene &scene, ge_Character *character,
                                           e3dTokenStream &stream, const char *name);
    virtual int32_t ReadCharacterDialog(ge_Scene &scene, ge_Character *character,
                                        e3dTokenStream &stream, const char *name);
    virtual bool ReadStatisticsKey(ge_Character *character, e3dTokenStream &stream,
                                   const char *word) {
        return false;
    }

    // Cameras: what the camera modes read of a character. The base knows no character.
    // The character's engine entity, or null.
    virtual ge_NodeHandle *CharacterEntity(ge_Character *character) { return nullptr; }
    // The look-at sub-object (a child mesh of the entity) of the character's current animation
    // set, or null when it has none.
    virtual const char *CharacterLookAtObject(ge_Character *character) { return nullptr; }
    // The character's eye height in block units.
    virtual float CharacterEyeHeight(ge_Character *character) { return 0.52f; }
    // The character's placed position (engine units) into out; false when it has none.
    virtual bool CharacterPlacedPosition(ge_Character *character, float out[3]) { return false; }
};

ge_SceneEngine *ge_GetSceneEngine();
// Installs engine (null puts the base back); returns the previous one (null for the base).
ge_SceneEngine *ge_SetSceneEngine(ge_SceneEngine *engine);
ge_SceneReaders *ge_GetSceneReaders();
ge_SceneReaders *ge_SetSceneReaders(ge_SceneReaders *readers);

// Skips one block of a stream: up to two words, then a braced body with its nested braces
// (a quoted brace does not count). False when no "{" came.
bool ge_SkipBracedBlock(e3dTokenStream &stream);
// Skips words up to and with the word "NULL" (case kept).
void ge_SkipToNull(e3dTokenStream &stream);

// Loader state kept between files (the frame rate of the scene is ge_SceneFps, game/core/units.h).
extern int32_t ge_FixCameraEnabled;
extern char ge_DefaultTextTableSpeaker[32];
extern int32_t ge_LabialParams[5]; // 8, 256, 256, 2, 2 until LabialParams: sets them
// Nested scene files ("Script", "Shape", "GScript") deeper than this are refused, so a file
// that lists itself ends instead of exhausting the stack.
constexpr int32_t GE_SCENE_NESTING_MAX = 16;

// Called after each keyword's progress count while a file loads (null: nothing). The game
// thread's stop point, which may unwind through the load. Optional, and switched at run time:
// set by the game thread while it runs (game/app/game_thread.cpp), null elsewhere.
using ge_SceneLoadStopCheckHookT = void (*)();
extern ge_SceneLoadStopCheckHookT ge_SceneLoadStopCheckHook;

// Makes path the data directory of the game (the base folder of its file names) and of the
// engine.
void ge_SceneSetDataDirectory(const char *path);
// The scene file that StartPlace:, StartTrack: or StartVehicle: (the keyword) was last read
// from since the last ge_SceneForgetStartWordFiles; "" when none was. Game thread.
const char *ge_SceneStartWordFile(const char *keyword);
// The loader's note that the keyword was read from file.
void ge_SceneSetStartWordFile(const char *keyword, const char *file);
// Forgets the three files: the scene's reset does, so that a name kept from an earlier place
// is not taken for one of the current place's files. Game thread.
void ge_SceneForgetStartWordFiles();
