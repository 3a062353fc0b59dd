// The scene object: construction, reset and world creation.

#include "game/state/scene.h"

#include "base/core/osi_log.h"
#include "game/core/units.h"
#include "game/screen/image2d.h"
#include "game/state/game.h"
#include "game/state/menu_interface.h"
#include "game/state/scene_seams.h"
#include "game/state/world_records.h"
#include "game/wrappers/entity_set.h"
#include "platform/os/os.h"

#include <cstdio>
#include <new>

// Empties a scene for reuse and gives it a world with built-in materials, cameras and script
// variables. The constructor and the destructor both go through Reset, so it has to work on a new
// scene as well as a used one and leave no freed pointer behind. CreateWorld does its work once
// between two resets: MakeEngineWorld feeds text to the scene engine, then the script arrays and
// variables are appended. SetVariable finds those by name later.
int32_t ge_ReservedExecution = 0;

const char *const ge_BuiltInCameraNames[GE_CAM_COUNT] = {
    "ge_FirstPerson_Cam", "ge_Spot_Cam", "ge_Navigator_Cam", "ge_Around_Cam",
    "ge_Top_Cam",         "ge_Fly_Cam",  "ge_Dialog_Cam",
};

ge_CombatJudge *ge_NewExtraProps(ge_Scene *scene) {
    return new (std::nothrow) ge_CombatJudge(scene);
}

namespace {

// Takes the pointer by reference so that the member itself becomes null; a second call, or one on
// an empty member, does nothing.
void FreeSet(ge_EntitySet *&set) {
    delete set;
    set = nullptr;
}

} // namespace

ge_Scene::ge_Scene() { Reset(); }

// Reset leaves a new combat judge behind, so it is deleted once more here. The environment
// outlives resets and is freed only at this point.
ge_Scene::~ge_Scene() {
    Reset();
    delete combatJudge;
    combatJudge = nullptr;
    delete environment;
    environment = nullptr;
}

void ge_Scene::Reset() {
    cutSceneFiles.Clear();
    credits = {};
    collisionDisabled = 0;
    walkTarget[0] = walkTarget[1] = walkTarget[2] = 0.0f;
    navigator[0] = 50.0f;
    navigator[1] = 50.0f;
    navigator[2] = 0.5f;
    navigator[3] = 0.0f;
    navigator[4] = 0.0f;
    shownImage = nullptr;

    startPlace[0] = 0;
    startShapeName[0] = 0;
    // The start track and vehicle names stay; which files named them is forgotten.
    ge_SceneForgetStartWordFiles();
    cutSceneName[0] = 0;
    startShape = nullptr;
    // The world is only forgotten here, not freed; the same goes for the cameras below.
    world = nullptr;
    cameraMode = -1;
    mainCharacter = nullptr;
    currentRoom = nullptr;
    currentVehicle = nullptr;
    // A scene can be reset while no game object exists, hence the test.
    if (ge_Game *game = ge_GameIfBuilt())
        game->creditsColour = 0xFFFFFF;

    FreeSet(savedStateEntities);
    FreeSet(entityMarkers);

    firstFrame = 1;
    cutSceneRequest = 0;
    dialogCameras[0] = dialogCameras[1] = nullptr;

    delete combatJudge;
    combatJudge = ge_NewExtraProps(this);

    shadowMax = 1.0f;
    shadowMin = 0.0f;

    FreeSet(otherEntities);

    // Computed at the reset: with a scale of 0.01 the range is 1. A later change of ge_WorldScale
    // has no effect on it until the next reset.
    portalRange = 100.0f * ge_WorldScale;
    showInfo = 0;
    FreeSet(temporaryActive);
    currentCamera = nullptr;
    focusCamera = nullptr;
    for (ge_NodeHandle *&camera : cameras)
        camera = nullptr;

    // The menu's destructor also deletes the menu it replaced, so a whole chain of former menus
    // goes here.
    delete menu;
    menu = nullptr;

    labialCount = 0;
    morphCount = 0;
    // Clears the full tables, not just the first labialCount and morphCount entries, so no slot
    // keeps a pointer or value from the previous scene.
    for (int i = 0; i < GE_SCENE_TABLE; ++i) {
        labials[i] = {};
        morphs[i] = {};
        overrides[i] = {};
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

    FreeSet(candleLights);
    FreeSet(candleSprites);
    ge_GetSceneReaders()->FreeCandleEffects();
    FreeSet(specialSet);

    ge_ScriptClear(&startupProgram);
    ge_ScriptClear(&runtimeProgram);
    ge_ScriptClear(&begintimeProgram);
    ge_ScriptClear(&cutSceneLauncher);
    for (ge_ScriptProgram &p : shortcutPrograms)
        ge_ScriptClear(&p);

    // Goes through the members' addresses so that each one becomes null after its delete.
    for (ge_Image2D **image : {&showImage, &cdWarningImage, &progressImage}) {
        delete *image;
        *image = nullptr;
    }

    vehicles.DeleteAll();
    curves.DeleteAll();
    // Tracks: their entity sets point into the engine world that each pass frees, and a
    // pass that kept them would read every collision mesh and position a second time.
    tracks.DeleteAll();
    currentTrack = nullptr;

    weaponChangeDisabled = 0;
    dialogSavedCameraMode = 0;
    cameraRefresh = 1;
    // Together with the null world this lets CreateWorld run again.
    builtInsMade_ = false;
}

// An existing variable is changed in place, so pointers to it stay good; a new one belongs to the
// list and lives until the next Reset. After CreateWorld, setting "if_Esc" to 1 changes the
// built-in entry and adds none. A null name gives null.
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

namespace {

// The colour holds its keyword along with its numbers, because the table mixes Diffuse256 values
// up to 255 with Diffuse values up to 1.
struct BuiltInMaterial {
    const char *name;
    const char *colour;
    bool blended;
};

const BuiltInMaterial kMaterials[] = {
    {"ge_bianco", "Diffuse256 255 255 255", false},
    {"ge_giallo", "Diffuse256 231 244 57", false},
    {"ge_rosa", "Diffuse256 206 151 183", false},
    {"ge_grigio", "Diffuse256 121 119 115", false},
    {"ge_arancio", "Diffuse256 251 132 0", false},
    {"ge_viola", "Diffuse256 151 17 118", false},
    {"ge_marrone", "Diffuse256 109 38 7", false},
    {"ge_nero", "Diffuse256 0 0 0", true},
    {"ge_rosso", "Diffuse 1 0 0", true},
    {"ge_verde", "Diffuse 0 1 0", true},
    {"ge_blu", "Diffuse 0 0 1", true},
    {"ge_Polygon", "Diffuse 0 0 1", true},
    {"ge_Position", "Diffuse256 121 119 115", true},
    {"ge_Range", "Diffuse 0 1 0", true},
    {"ge_Portal", "Diffuse256 251 132 0", true},
};

struct BuiltInCamera {
    const char *name;
    const char *fov;
};

// Same order as ge_BuiltInCameraNames, whose entries are these names with "ge_" in front. A new
// camera needs an entry in both, or its name here would be null when the text is formatted.
const BuiltInCamera kCameras[GE_CAM_COUNT] = {
    {"FirstPerson_Cam", "75.0"}, {"Spot_Cam", "90.0"}, {"Navigator_Cam", "60.0"},
    {"Around_Cam", "60.0"},      {"Top_Cam", "60.0"},  {"Fly_Cam", "60.0"},
    {"Dialog_Cam", "60.0"},
};

// The engine half of the world creation: built-in materials and cameras, shadows and the
// pointer scene file. 0 when the pointer file cannot be loaded.
int32_t MakeEngineWorld(ge_Scene &scene, ge_SceneEngine &engine) {
    char text[256];
    for (const BuiltInMaterial &m : kMaterials) {
        // For ge_rosso this gives "Material ge_rosso { none Ambient 1 1 1 Diffuse 1 0 0 Specular 0
        // 0 0 transparency { blending 0.8 } }". A text longer than the buffer would be cut and
        // lose its closing brace.
        snprintf(text, sizeof text, "Material %s { none Ambient 1 1 1 %s Specular 0 0 0 %s}",
                 m.name, m.colour, m.blended ? "transparency { blending 0.8 } " : "");
        engine.ParseText(scene.world, text);
    }
    // Comes after the materials, which already carry "ge_" in their names, and before the cameras,
    // which do not.
    engine.ParseText(scene.world, " prefix ge_ ");
    for (const BuiltInCamera &c : kCameras) {
        snprintf(text, sizeof text, "camera %s {  FOV %s }", c.name, c.fov);
        engine.ParseText(scene.world, text);
        // The body refers to its camera by the prefixed name, ge_Top_Cam for Top_Cam, so the
        // camera has to be parsed first.
        snprintf(text, sizeof text, "body %s {  object camera ge_%s NULL }", c.name, c.name);
        engine.ParseText(scene.world, text);
    }
    engine.SetupShadows(&scene);
    char folder[GE_PATH_MAX + 16];
    snprintf(folder, sizeof folder, "%s/pointer", ge_GetGame().gamePath);
    // Must precede the load, which names the file without a folder. The directory is still set on
    // return.
    ge_SceneSetDataDirectory(folder);
    engine.ParseText(scene.world, "bodies_are_relative");
    engine.ParseText(scene.world, "bodies_are_unlocked");
    if (!engine.LoadSceneFile(scene.world, "puntator", 0)) {
        // A pointer file that is there but broken is not a missing one: say which file failed.
        char real[GE_PATH_MAX];
        if (os::FindNameNoCase(folder, "puntator.p3d", real, sizeof real)) {
            char why[OSI_TEXT_MAX];
            // Copied first, because the osi_ErrorLog call below logs an error line of its own.
            snprintf(why, sizeof why, "%s", osi_LastErrorLine());
            return osi_ErrorLog("Error reading the puntator file in %s: %s", folder, why);
        }
        return osi_ErrorLog("Error cant find puntator file");
    }
    return 1;
}

} // namespace

int32_t ge_Scene::CreateWorld(const char *worldName) {
    ge_CopyName(name, worldName);
    // The world alone is not enough of a test: NewWorld may give null, and the flag then keeps a
    // second call from appending the arrays and variables twice. The name is updated even when
    // nothing else is done.
    if (world || builtInsMade_)
        return 1;
    builtInsMade_ = true;
    ge_SceneEngine &engine = *ge_GetSceneEngine();
    world = engine.NewWorld(name);
    // Without a world the engine half is skipped, but the script arrays and variables are still
    // made and the result is 1.
    if (world && !MakeEngineWorld(*this, engine))
        return 0;
    arrays.Append(new ge_ScriptArray("ge_toggle", 5));
    arrays.Append(new ge_ScriptArray("ge_Array", 10));
    ge_Game &game = ge_GetGame();
    variables.Append(new ge_ScriptVariable("if_Esc", 0.0f));
    variables.Append(new ge_ScriptVariable("if_MenuIface", 0.0f));
    // The settings are copied as they stand now; changing the game's fields later does not change
    // these variables.
    variables.Append(new ge_ScriptVariable("if_Shadows", static_cast<float>(game.shadowsType)));
    variables.Append(new ge_ScriptVariable("if_MusicVolume", static_cast<float>(game.musicVolume)));
    variables.Append(
        new ge_ScriptVariable("if_Shadows_Detail", static_cast<float>(game.shadowsQuality)));
    variables.Append(
        new ge_ScriptVariable("if_Antialiasing", static_cast<float>(game.antialiasing)));
    return 1;
}
