#pragma once
// The game's parts of the game thread: vehicles, objects, menus, films and the rest that the
// thread's passes and ticks call. The one ge_GameThreadParts of the game, installed by
// UserMain; each method's body lives with the subsystem it serves. Game thread only.

#include "game/state/game_thread_shared.h"

class ge_GameParts : public ge_GameThreadParts {
public:
    // Out of line in game/app/game_seams.cpp, where the class is installed: its vtable (and
    // with it a reference to every method below) goes with the installation.
    ~ge_GameParts() override;

    // Films (game/film/film.cpp)
    void FilmInit(e3dWord backSurface) override;
    void FilmShutdown() override;

    // Vehicles (game/vehicle/vehicle_parts.cpp)
    void *FindStartVehicle(ge_Scene &scene) override;
    void StartVehicleOnTrack(ge_Scene &scene, int32_t cameraType) override;
    void StartVehicleEntities(ge_Scene &scene) override;
    void PlaceVehiclesOnGrid(ge_Scene &scene) override;
    void VehicleKeys(ge_Scene &scene, int32_t *cameraType, int32_t *gridCounter) override;
    ge_StepClient *StepClient(ge_Scene &scene) override;
    void StopVehicleSounds(ge_Scene &scene) override;

    // Scene images (game/world/scene_images.cpp): the shown image over the 3D view.
    int32_t BlitFixedImage(ge_Scene &scene) override;

    // Menus (game/story/menu_seams.cpp): while open, the Menu: program runs once a tick; the
    // close counter counts down; a snapshot request copies the screen preview.
    void MenuProgramStep(ge_Scene &scene) override;
    void MenuDelayTick(ge_Scene &scene) override;
    void MenuCopyScreen(ge_Scene &scene) override;

    // Doors (game/people/doors.cpp): the door set and a running opening forgotten.
    void FreeDoors(ge_Scene &scene) override;

    // Portal views and random placement (game/people/portal_views.cpp)
    void UpdatePortalViews(ge_Scene &scene) override;
    void PlaceRandomObjects(ge_Scene &scene, int64_t seed) override;

    // Text tables and speech (game/story/dialog_frame.cpp)
    void CharactersTick(ge_Scene &scene) override;
    void CharactersFrame(ge_Scene &scene) override;

    // Control modes (game/control/control_common.cpp)
    void CharactersAfterAnimation(ge_Scene &scene) override;

    // Statistics and the inventory ring (game/people/stats.cpp, interface.cpp): the combat
    // judge's frame and work screen; whether the main character's ring is open, and the
    // screen snapshot pasted under it.
    void CombatFrame(ge_Scene &scene) override;
    int32_t InterfaceScreenOpen(ge_Scene &scene) override;
    void PasteScreenSnapshot() override;

    // Cut-scenes (game/story/cutscene_commands.cpp): the shutdown empties the list.
    void FreeCutScenes() override;
};
