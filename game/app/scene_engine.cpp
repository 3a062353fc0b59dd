// The scene-file loader's engine: the engine wrappers' world of an engine scene (ge_World);
// the game object's services.

#include "game/app/scene_engine.h"

#include "engine/abi/ops.h"
#include "game/app/game_thread.h"
#include "game/app/save_game.h"
#include "game/app/shutdown.h"
#include "game/audio/audio.h"
#include "game/core/keys.h"
#include "game/input/recorder.h"
#include "game/people/character_seams.h"
#include "game/screen/console_line.h"
#include "game/screen/image2d.h"
#include "game/screen/overlay.h"
#include "game/state/game.h"
#include "game/state/game_thread_shared.h"
#include "game/state/menu_interface.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/story/story_text.h"
#include "game/wrappers/engine_binding.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/ge_display.h"
#include "game/wrappers/mesh_edit.h"
#include "game/wrappers/shadows.h"
#include "game/wrappers/surfaces.h"
#include "game/wrappers/world.h"

#include <atomic>

ge_World *ge_GameSceneEngine::NewWorld(const char *name) {
    ge_World *world = new ge_World(name);
    if (!world->scene) {
        delete world;
        return nullptr;
    }
    return world;
}

void ge_GameSceneEngine::DeleteWorld(ge_World *world) {
    if (!world)
        return;
    world->Clear();
    if (ge_Display.currentWorld == world)
        ge_Display.currentWorld = nullptr;
    delete world;
}

void ge_GameSceneEngine::ParseText(ge_World *world, const char *text) {
    if (world)
        world->ParseText(text);
}

int32_t ge_GameSceneEngine::LoadSceneFile(ge_World *world, const char *file, int32_t skipFlags) {
    return world ? world->LoadSceneFile(file, skipFlags) : 0;
}

int32_t ge_GameSceneEngine::Prepare(ge_World *world) { return world ? world->Prepare() : 0; }

void ge_GameSceneEngine::SetDataDirectory(const char *path) {
    ge_Do(e3dDO_SET_PATH, 0, 0, e3dWord_FromPtr(path));
}

void ge_GameSceneEngine::SetupShadows(ge_Scene *scene) {
    if (!scene || !scene->world)
        return;
    ge_ShadowWorld sw = {scene->world, nullptr, 0};
    ge_SetupShadows(&sw);
}

ge_NodeHandle *ge_GameSceneEngine::FindEntity(ge_World *world, const char *name) {
    return world && name ? world->entities.Find(name) : nullptr;
}

ge_EntitySet *ge_GameSceneEngine::MakeEntitySet(ge_World *world, const char *pattern,
                                                const char *setName) {
    return world ? world->MakeEntitySet(GE_SET_PATTERN, pattern, setName, 0, 0) : nullptr;
}

ge_NodeHandle *ge_GameSceneEngine::CloneEntity(ge_World *world, ge_NodeHandle *source,
                                               const char *prefix, const char *newName) {
    return world && source ? world->CloneBody(source, prefix, newName) : nullptr;
}

ge_Surface *ge_GameSceneEngine::MaterialSurface(ge_World *world, const char *name) {
    return world && name ? ge_GetSurface(world, name, 8, nullptr) : nullptr;
}

void ge_GameSceneEngine::PlayFirstSequences(ge_World *world) {
    if (!world)
        return;
    world->entities.BeginIteration(GE_SET_LIST, nullptr);
    while (ge_NodeHandle *entity = world->entities.Next())
        entity->PlaySequence(0, 1);
}

// Rooms and places.

void ge_GameSceneEngine::ClearRenderSet(ge_World *world) {
    if (world)
        world->ClearRenderSet();
}

void ge_GameSceneEngine::AddSetToRender(ge_World *world, ge_EntitySet *set) {
    if (world && set)
        world->AddSetToRender(set);
}

void ge_GameSceneEngine::AddToRender(ge_World *world, ge_NodeHandle *entity) {
    if (world && entity)
        world->AddSingle(entity, 1);
}

void ge_GameSceneEngine::SelectCamera(ge_World *world, ge_NodeHandle *camera) {
    if (world && camera)
        world->SelectCamera(camera, 48);
}

ge_NodeHandle *ge_GameSceneEngine::CopyMeshEntity(ge_World *world, const char *source,
                                                  const char *name) {
    if (!world)
        return nullptr;
    ge_MeshEdit *copy = world->MakeMesh(source, name);
    if (!copy)
        return nullptr;
    copy->Prepare();
    ge_NodeHandle *entity = copy->Mesh();
    delete copy;
    return entity;
}

void ge_GameSceneEngine::StartProgressThread(ge_Scene *scene) { ge_StartProgressThread(scene); }

ge_Image2D *ge_GameSceneEngine::LoadImage(const char *file) {
    ge_Image2D *image = new ge_Image2D;
    if (file && image->Load(file))
        return image;
    delete image;
    return nullptr;
}

// Over the whole display, on both buffers of the flip chain.
void ge_GameSceneEngine::ShowLoadingImage(ge_Image2D *image) {
    if (!image)
        return;
    for (int i = 0; i < 2; ++i) {
        ge_BeginFrame(0);
        image->Blit(0);
        ge_EndFrame();
        ge_DrawOverlayAndPresent();
    }
}

namespace {

// 0xRRGGBB as a COLORREF (red in the lowest byte), which the text overlay takes.
uint32_t ColourRef(uint32_t rgb) {
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

} // namespace

void ge_GameSceneEngine::DrawText(float x, float y, uint32_t colour, int32_t fontSize,
                                  const char *text) {
    ge_TextPainter *painter = nullptr;
    if (fontSize == 5)
        painter = ge_StartupFonts[0];
    else if (fontSize == 6)
        painter = ge_StartupFonts[1];
    else if (fontSize == 4)
        painter = ge_StartupFonts[2];
    ge_TextPainter *previous = ge_Text.current;
    ge_SelectFont(painter);
    // A line that would run past the right edge (and wrap out of sight) ends at the edge.
    const float width = ge_TextWidth(text ? text : "");
    if (x + width > 100.0f && width <= 100.0f)
        x = 100.0f - width;
    ge_Printf(x, y, ColourRef(colour), "%s", text ? text : "");
    ge_SelectFont(previous);
}

namespace {

ge_GameSceneEngine gameSceneEngine;

// The engine hands the character as a 32-bit code; the console takes one byte.
void CharacterFromEngine(int32_t *code) {
    if (!code)
        return;
    const char character = static_cast<char>(*code);
    ge_ConsoleCharCallback(&character);
}

std::atomic<bool> characterCallbackSet{false};

// Makes the game object's character handler the engine's character callback, once: the main
// thread reads the callback while the game thread would write it again.
void RegisterConsoleCharCallback() {
    if (!characterCallbackSet.exchange(true))
        ge_SetCharCallback(CharacterFromEngine);
}

// The game object's overlay images through the image layer; the console line's keyboard and
// character callback; the key recorder.
class GameObjectServices : public ge_GameServices {
public:
    ge_NamedRecord *NewOverlayImage(const char *name) override {
        return ge_Image2D_NewRecord(name);
    }
    int32_t LoadOverlayImage(ge_NamedRecord *image, const char *path) override {
        return ge_Image2D_LoadRecord(image, path);
    }
    void ReleaseOverlayImage(ge_NamedRecord *image) override { ge_Image2D_ReleaseRecord(image); }
    void BlitOverlayImage(ge_NamedRecord *image, int32_t colourKey) override {
        ge_Image2D_BlitRecord(image, colourKey);
    }

    // Console and key recorder
    void ReadPrivateKeyboard(uint8_t *state) override { ge_ReadPrivateKeyboard(state); }
    void RegisterCharacterCallback() override { RegisterConsoleCharCallback(); }
    void RunKeyRecorder(int32_t mode) override { ge_KeyRecorder(ge_KeyState, mode); }
    bool RealKeyDown() override { return ge_RealKeyDown(); }

    // The audio manager
    void ResetAudio() override { ge_AudioReset(); }
    void SetMusicVolume(float volume) override {
        ge_AudioManager &audio = ge_Audio();
        audio.classVolumes[GE_AUDIO_MUSIC] = volume;
        // Not yet applied: the next audio update sends the volumes again.
        audio.appliedMasterVolume = -1.0f;
    }

    // The quit
    void QuitGame() override { ge_QuitGameThread(); }

    // Characters
    int32_t MainCharacterState() override { return ge_Character_MainCharacterState(); }
    void RestoreMainCharacterCollision() override { ge_Character_RestoreMainCharacterCollision(); }

    // Text tables and speech
    void ClearStoryLists() override { ge_Story_ClearStoryLists(); }

    // Saved games: the header
    int32_t ReadSaveHeader(const char *path, ge_SaveHeader *header) override {
        return ge_ReadSaveHeader(path, header, 0);
    }

    // Menus
    int32_t MenuOpen() override { return ge_Menu_IsOpen(ge_GetGame().world); }

    // Saved games: writing, loading, the main character's room after a load in place
    int32_t LoadGame(const char *path) override { return ge_LoadGame(path); }
    int32_t CheckSaveGame(const char *path) override { return ge_CheckSavedGame(path); }
    int32_t SaveGame(const char *path) override { return ge_SaveGame(path); }
    void PlaceMainCharacter() override { ge_SaveGame_PlaceMainCharacter(); }
};

GameObjectServices gameObjectServices;

} // namespace

void ge_InstallGameServices() { ge_SetGameServices(&gameObjectServices); }

ge_SceneEngine *ge_GetGameSceneEngine() { return &gameSceneEngine; }

void ge_InstallGameSceneEngine() { ge_SetSceneEngine(&gameSceneEngine); }
