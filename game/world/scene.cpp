// The scene object: construction, reset and world creation.

#include "game/world/scene.h"

#include "game/shell/game.h"
#include "game/shell/units.h"

// Puts the scene object into its empty state and gives it the built-in script variables and
// arrays. The constructor and the destructor both go through Reset, which writes the start values
// and empties the named lists, so a scene can be filled again after it. CreateWorld sets the name
// and then, once per Reset, appends the built-ins, taking some of their values from the game's
// settings. SetVariable is the way into the same variable list for a single name.
float ge_SceneFps = 70.0f;

const char *const ge_BuiltInCameraNames[GE_CAM_COUNT] = {
    "ge_FirstPerson_Cam", "ge_Spot_Cam", "ge_Navigator_Cam", "ge_Around_Cam",
    "ge_Top_Cam",         "ge_Fly_Cam",  "ge_Dialog_Cam",
};

ge_Scene::ge_Scene() { Reset(); }

ge_Scene::~ge_Scene() { Reset(); }

// The plain pointers are only set to null, and nothing they point at is deleted here; the records
// in the named lists go through DeleteAll.
void ge_Scene::Reset() {
    credits = {};
    collisionDisabled = 0;
    navigator[0] = 50.0f;
    navigator[1] = 50.0f;
    navigator[2] = 0.5f;
    navigator[3] = 0.0f;
    navigator[4] = 0.0f;
    shownImage = nullptr;

    startPlace[0] = 0;
    startShapeName[0] = 0;
    cutSceneName[0] = 0;
    startShape = nullptr;
    world = nullptr;
    cameraMode = -1;
    mainCharacter = nullptr;
    currentRoom = nullptr;
    currentVehicle = nullptr;
    // Reset also runs from the constructor and the destructor, when the game object may not exist,
    // so the colour is set only if there is one.
    if (ge_Game *game = ge_GameIfBuilt())
        game->creditsColour = 0xFFFFFF;

    savedStateEntities = nullptr;
    entityMarkers = nullptr;

    firstFrame = 1;
    cutSceneRequest = 0;
    dialogCameras[0] = dialogCameras[1] = nullptr;

    combatJudge = nullptr;

    shadowMax = 1.0f;
    shadowMin = 0.0f;

    otherEntities = nullptr;

    portalRange = 100.0f * ge_WorldScale;
    showInfo = 0;
    temporaryActive = nullptr;
    currentCamera = nullptr;
    focusCamera = nullptr;
    for (ge_NodeHandle *&camera : cameras)
        camera = nullptr;

    menu = nullptr;

    for (int i = 0; i < GE_SCENE_TABLE; ++i) {
        defaultLabialSequences[i] = nullptr;
        defaultMorphSequences[i] = nullptr;
    }

    genericArrays.DeleteAll();
    rooms.DeleteAll();
    characters.DeleteAll();
    variables.DeleteAll();
    arrays.DeleteAll();
    polygons.DeleteAll();
    shapes.DeleteAll();
    doors.DeleteAll();
    images.DeleteAll();

    candleLights = nullptr;
    candleSprites = nullptr;
    specialSet = nullptr;

    ge_ScriptClear(&startupProgram);
    ge_ScriptClear(&runtimeProgram);
    ge_ScriptClear(&begintimeProgram);
    ge_ScriptClear(&cutSceneLauncher);
    for (ge_ScriptProgram &p : shortcutPrograms)
        ge_ScriptClear(&p);

    showImage = nullptr;
    cdWarningImage = nullptr;
    progressImage = nullptr;

    vehicles.DeleteAll();
    curves.DeleteAll();

    weaponChangeDisabled = 0;
    dialogSavedCameraMode = 0;
    cameraRefresh = 1;
    // The lists that held the built-ins are empty by now, so the next CreateWorld has to be
    // allowed to append them again.
    builtInsMade_ = false;
}

// A known name keeps its record and only the value changes, so pointers to the record stay good. A
// new name gets a record that the list owns until Reset. A null name changes nothing and returns
// null.
ge_ScriptVariable *ge_Scene::SetVariable(const char *varName, float value) {
    if (!varName)
        return nullptr;
    ge_ScriptVariable *v = variables.Find(varName);
    if (v) {
        v->value = value;
        return v;
    }
    v = new ge_ScriptVariable(varName, value);
    variables.Append(v);
    return v;
}

int32_t ge_Scene::CreateWorld(const char *worldName) {
    // Copied before the test below, so a repeated call still renames the scene but does not append
    // a second set of built-ins.
    ge_CopyName(name, worldName);
    if (world || builtInsMade_)
        return 1;
    builtInsMade_ = true;
    arrays.Append(new ge_ScriptArray("ge_toggle", 5));
    arrays.Append(new ge_ScriptArray("ge_Array", 10));
    ge_Game &game = ge_GetGame();
    variables.Append(new ge_ScriptVariable("if_Esc", 0.0f));
    variables.Append(new ge_ScriptVariable("if_MenuIface", 0.0f));
    // The settings are copied as they are at this moment; nothing here carries a later change of
    // the game's settings over to these variables.
    variables.Append(new ge_ScriptVariable("if_Shadows", static_cast<float>(game.shadowsType)));
    variables.Append(
        new ge_ScriptVariable("if_MusicVolume", static_cast<float>(game.musicVolume)));
    variables.Append(
        new ge_ScriptVariable("if_Shadows_Detail", static_cast<float>(game.shadowsQuality)));
    variables.Append(
        new ge_ScriptVariable("if_Antialiasing", static_cast<float>(game.antialiasing)));
    return 1;
}
