#pragma once
// The game's block readers and world services: the one ge_SceneReaders of the game, installed
// by UserMain. Declared here, below every subsystem, so each method's body can live with the
// subsystem it serves (game/vehicle/ for the car and its tracks, game/world/ for rooms and
// shapes, game/people/ and game/story/ for characters and story).
// Tests that need other answers subclass it or the base. Game thread only.

#include "game/state/scene_seams.h"

class ge_GameReaders : public ge_SceneReaders {
public:
    // Out of line in game/app/game_seams.cpp, where the class is installed: its vtable (and
    // with it a reference to every method below) goes with the installation.
    ~ge_GameReaders() override;

    // Tracks (game/vehicle/track_reader.cpp)
    int32_t ReadTrack(ge_Scene &scene, e3dTokenStream &stream, const char *name) override;

    // The car in the game (game/vehicle/vehicle_hud.cpp): the current car's driving display.
    void DrawVehicleHud(ge_Scene &scene) override;

    // Vehicles (game/vehicle/vehicle_reader.cpp): a "Vehicle" block read into the listed
    // vehicle of that name, or into a new one that is listed when its block succeeds and
    // freed when it fails.
    int32_t ReadVehicle(ge_Scene &scene, e3dTokenStream &stream, const char *name) override;
    // Console (game/app/game_seams.cpp)
    void DrawConsoleLine() override;
    // Rooms and shapes, and the entities of Entity shapes (game/world/world_readers.cpp)
    int32_t ReadRoom(ge_Scene &scene, e3dTokenStream &stream, const char *name) override;
    int32_t ReadShape(ge_Scene &scene, e3dTokenStream &stream, const char *name) override;
    int32_t ReadPolygon(ge_Scene &scene, e3dTokenStream &stream, const char *name) override;
    ge_Shape *FindShape(ge_Scene &scene, const char *name) override;
    int32_t MakeEntityShapes(ge_Scene &scene) override;
    // Interactive objects (game/people/object.cpp): a character's "object" block read into its
    // object of that name, or a new one appended to its list.
    int32_t ReadCharacterObject(ge_Scene &scene, ge_Character *character, e3dTokenStream &stream,
                                const char *name) override;
    // Scene images (game/world/scene_images.cpp)
    void LoadSceneImage(ge_Scene &scene, const char *prefix, const char *file) override;
    // Candle flicker (game/world/candle.cpp)
    int32_t CandleEffects(ge_Scene &scene, const char *pattern, int32_t sprites) override;
    void FreeCandleEffects() override;
    // Lip-sync materials and extras (game/world/labial.cpp)
    void LoadExtras(ge_Scene &scene, const char *folder, const char *file) override;
    void MakeLabialMaterials(ge_Scene &scene) override;
    // Characters (game/people/character_seams.cpp)
    int32_t ReadCharacter(ge_Scene &scene, e3dTokenStream &stream, const char *name) override;
    ge_ScriptProgram *CharacterStartProgram(ge_NamedRecord *character) override;
    void PlaceMainCharacterAtStart(ge_Scene &scene, ge_NamedRecord *character) override;
    int32_t CharacterSlots(ge_Character *character, int32_t *numbers, int32_t max) override;
    const char *MainCharacterRoomName(ge_Scene &scene) override;
    void AddPlaceCharacters(ge_Scene &scene, ge_Room *room) override;
    void CharacterSetPlace(ge_Character *character, ge_Room *room) override;
    ge_Room *CharacterRoom(ge_Character *character) override;
    ge_NodeHandle *CharacterEntity(ge_Character *character) override;
    const char *CharacterLookAtObject(ge_Character *character) override;
    float CharacterEyeHeight(ge_Character *character) override;
    bool CharacterPlacedPosition(ge_Character *character, float out[3]) override;
    // Text tables, speech and dialogs (game/story/story_text.cpp)
    void ReadTextTable(ge_Scene &scene, e3dTokenStream &stream, const char *name,
                       const char *speaker) override;
    TextTable *FindTextTable(const char *name) override;
    void RewindTextTable(TextTable *table) override;
    void NextTextLine(TextTable *table, char *out, int32_t size, bool *wrapped) override;
    bool TextTableLine(TextTable *table, int32_t line, char *out, int32_t size) override;
    void RegisterHint(ge_Scene &scene, const char *speaker, char *text, int32_t size) override;
    // A character's "dialog" block: a new dialog of that name in its list, then its block.
    int32_t ReadCharacterDialog(ge_Scene &scene, ge_Character *character, e3dTokenStream &stream,
                                const char *name) override;
    // Menus (game/story/menu_seams.cpp): a "ge_MenuInterface" block becomes the scene's menu
    // (the one it replaces is freed with it at the reset); its StartUp: program; the lines of
    // a text table for Menu_List.
    int32_t ReadMenu(ge_Scene &scene, e3dTokenStream &stream, const char *name) override;
    ge_ScriptProgram *MenuStartUpProgram(ge_MenuInterface *menu) override;
    int32_t TextTableCount(TextTable *table) override;

    // Statistics, panels, icons and the inventory ring (game/people/stats.cpp, panels.cpp,
    // interface.cpp): the keyword offer to the character's statistics, the panel and icon
    // rows, their engine objects and attaching at a change of place, and the "interface"
    // block (a new ge_Interface of the character, replacing any it had).
    bool ReadStatisticsKey(ge_Character *character, e3dTokenStream &stream,
                           const char *word) override;
    void ReadSpeechPanel(ge_Scene &scene, e3dTokenStream &stream) override;
    void ReadSpeechIcon(ge_Scene &scene, e3dTokenStream &stream) override;
    void CreatePanelsAndIcons(ge_Scene &scene) override;
    void AttachPanelsAndIcons(ge_Scene &scene) override;
    int32_t ReadCharacterInterface(ge_Scene &scene, ge_Character *character, e3dTokenStream &stream,
                                   const char *name) override;

    // Cut-scenes (game/story/cutscene_commands.cpp): the definition files of "cutscenes", the
    // entity sets at "initialize", the lookups of the cut-scene launcher and if_cutisfinished.
    void LoadCutSceneDefinition(ge_Scene &scene, const char *file) override;
    void CheckCutScenes(ge_Scene &scene) override;
    bool FindCutScene(const char *name) override;
    bool CutScenePlaying(const char *name) override;
    // chplace's transition: the cut-scene started for the instruction (not looping, the main
    // character's speech stopped), then stepped with the wait flag.
    bool StartCutScene(const char *name, ge_ScriptInstruction *instruction) override;
    ge_ScriptInstruction *CutSceneFrame(const char *name,
                                        ge_ScriptInstruction *instruction) override;
};
