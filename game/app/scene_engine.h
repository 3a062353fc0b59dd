#pragma once
// The engine the scene-file loader and the scene's frame scripts use: the engine wrappers'
// world (ge_World) over the bound engine; and the game object's services. The game installs
// both at start (game/app/game_seams.h).

#include "game/state/scene_seams.h"

class ge_GameSceneEngine : public ge_SceneEngine {
public:
    ge_World *NewWorld(const char *name) override;
    void DeleteWorld(ge_World *world) override;
    void ParseText(ge_World *world, const char *text) override;
    int32_t LoadSceneFile(ge_World *world, const char *file, int32_t skipFlags) override;
    int32_t Prepare(ge_World *world) override;
    void SetDataDirectory(const char *path) override;
    void SetupShadows(ge_Scene *scene) override;
    ge_NodeHandle *FindEntity(ge_World *world, const char *name) override;
    ge_EntitySet *MakeEntitySet(ge_World *world, const char *pattern, const char *setName) override;
    void PlayFirstSequences(ge_World *world) override;
    // Rooms and places
    void ClearRenderSet(ge_World *world) override;
    void AddSetToRender(ge_World *world, ge_EntitySet *set) override;
    void AddToRender(ge_World *world, ge_NodeHandle *entity) override;
    void SelectCamera(ge_World *world, ge_NodeHandle *camera) override;
    ge_NodeHandle *CopyMeshEntity(ge_World *world, const char *source, const char *name) override;
    void StartProgressThread(ge_Scene *scene) override;
    ge_Image2D *LoadImage(const char *file) override;
    void ShowLoadingImage(ge_Image2D *image) override;
    void DrawText(float x, float y, uint32_t colour, int32_t fontSize, const char *text) override;
    // Characters
    ge_NodeHandle *CloneEntity(ge_World *world, ge_NodeHandle *source, const char *prefix,
                               const char *newName) override;
    ge_Surface *MaterialSurface(ge_World *world, const char *name) override;
};

ge_SceneEngine *ge_GetGameSceneEngine();
// Makes it the loader's engine (ge_SetSceneEngine).
void ge_InstallGameSceneEngine();
// The game object's services: its overlay images through the image layer, the console line's
// keyboard and character callback, the key recorder, the audio reset, the quit.
void ge_InstallGameServices();
