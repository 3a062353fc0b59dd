// The camera modes and camera commands on the adventure sample Track02 over the real engine,
// headless: a stand-in character on the entity Tobrin, the free cameras under held keys, the
// fly camera's picture.

#include "base/core/osi_log.h"
#include "engine/abi/mesh_layout.h"
#include "frame_util.h"
#include "game/app/scene_engine.h"
#include "game/core/keys.h"
#include "game/core/units.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/game_script_world.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/world/camera_place.h"
#include "game/world/room.h"
#include "game/world/track02_fixture.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_fixture.h"
#include "game/wrappers/entity_set.h"
#include "platform/input/input.h"
#include "platform/os/os.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

ge_Character *const kHero = reinterpret_cast<ge_Character *>(0x1000);

// Hero is the entity Tobrin, placed at `placed`, with no look-at sub-object and the default
// eye height (kHero is no real character: nothing may read it).
class Readers : public ge_GameReaders {
public:
    ge_NodeHandle *CharacterEntity(ge_Character *c) override {
        return c == kHero ? entity : nullptr;
    }
    float CharacterEyeHeight(ge_Character *) override { return 0.52f; }
    bool CharacterPlacedPosition(ge_Character *c, float out[3]) override {
        if (c != kHero)
            return false;
        std::memcpy(out, placed, sizeof placed);
        return true;
    }
    const char *CharacterLookAtObject(ge_Character *c) override {
        return c == kHero ? lookAt : nullptr;
    }
    ge_NodeHandle *entity = nullptr;
    const char *lookAt = nullptr;
    float placed[3] = {-200.0f, -200.0f, 500.0f};
};

e3dVector Get(ge_NodeHandle *camera, int32_t index) {
    float v[3] = {};
    camera->GetVector(v, index);
    return {v[0], v[1], v[2]};
}

void Hold(std::initializer_list<uint8_t> keys) {
    ge_ClearKeyState();
    for (uint8_t k : keys)
        ge_KeyState[k] = GE_KEY_DOWN;
}

class CameraWorld : public test::Track02Fixture {
protected:
    void SetUp() override {
        static std::uint64_t now;
        os::SetTimeSource([] { return now += 50'000'000u; });
        setenv("VESKAR_DESKTOP_DEPTH", "32", 1);
        Track02Fixture::readers = &stand;
        Track02Fixture::SetUp();
        if (HasFatalFailure())
            return;
        previousWorld = ge_ScriptSetWorld(&scriptWorld);
        ge_Game &game = ge_GetGame();
        game.topCameraHeight = 3.0f;
        game.flyX = game.flyZ = 0.0f;
        const float spot[5] = {70.0f, 30.0f, 350.0f, 25.0f, 1.0f};
        std::memcpy(game.spotCamera, spot, sizeof spot);
        ge_FixCameraEnabled = 0;
        ge_RememberedCameraMode = 0;
        ge_SpotCamera = ge_ChaseCameraState();
        ge_FirstPersonLookOffset = 0.0f;
        ge_NavigatorCamera = {};
        ge_AroundCamera = {};
        ge_ClearKeyState();
        stand.entity = world->entities.Find("Tobrin");
        ASSERT_NE(stand.entity, nullptr);
        scene.SetPlace(hall);
    }
    void TearDown() override {
        ge_ClearKeyState();
        ge_ScriptSetWorld(previousWorld);
        ge_FixCameraEnabled = 0;
        ge_RememberedCameraMode = 0;
        ge_GetGame().cameraModeLock = 0;
        Track02Fixture::TearDown();
        os::SetTimeSource(nullptr);
        unsetenv("VESKAR_DESKTOP_DEPTH");
    }
    void Run(const std::string &text) { RunScript(text); }
    // One frame of one engine tick through the current camera.
    raster::Frame Draw() { return DrawFrame(); }

    Readers stand;
    ge_GameScriptWorld scriptWorld;
    ge_ScriptWorld *previousWorld = nullptr;
};

TEST_F(CameraWorld, FlyCameraAtThreeBlocksLooksStraightDown) {
    EXPECT_EQ(scene.SetCameraMode(nullptr, 7), 1);
    ge_NodeHandle *fly = scene.cameras[GE_CAM_FLY];
    EXPECT_EQ(scene.currentCamera, fly);
    EXPECT_EQ(ge_CurrentCameraHandle(), fly);
    const e3dVector p = Get(fly, GE_VEC_POSITION), t = Get(fly, GE_VEC_TARGET);
    EXPECT_FLOAT_EQ(p.x, 0.0f);
    EXPECT_FLOAT_EQ(p.y, 300.0f);
    EXPECT_FLOAT_EQ(p.z, 0.0f);
    EXPECT_FLOAT_EQ(t.y, 290.0f);
    EXPECT_FLOAT_EQ(t.z, 0.01f);
    // Page Up and numeric pad 8 and 4 take effect at the next placement.
    Hold({input::DIK_PRIOR, input::DIK_NUMPAD8, input::DIK_NUMPAD4});
    scene.SetCameraMode(nullptr, -1);
    EXPECT_FLOAT_EQ(Get(fly, GE_VEC_POSITION).y, 300.0f);
    ge_ClearKeyState();
    scene.SetCameraMode(nullptr, -1);
    const e3dVector moved = Get(fly, GE_VEC_POSITION);
    EXPECT_FLOAT_EQ(moved.y, 350.0f);
    EXPECT_FLOAT_EQ(moved.x, 5.0f);
    EXPECT_FLOAT_EQ(moved.z, 5.0f);
}

TEST_F(CameraWorld, RoomCameraAimsAtTheCharacterUnlessFixed) {
    ge_NodeHandle *cam = hall->camera;
    struct Case {
        int32_t fixed;
        bool aimed;
    } const cases[] = {{0, true}, {1, false}};
    for (const Case &c : cases) {
        cam->SetVector(1, 2, 3, GE_VEC_TARGET);
        ge_FixCameraEnabled = c.fixed;
        scene.SetCameraMode(kHero, 0);
        EXPECT_EQ(scene.mainCharacter, kHero);
        EXPECT_EQ(scene.currentCamera, cam);
        EXPECT_EQ(scene.focusCamera, nullptr); // taken by the change of place's first mode 0
        const e3dVector t = Get(cam, GE_VEC_TARGET);
        EXPECT_FLOAT_EQ(t.x, c.aimed ? -200.0f : 1.0f) << c.fixed;
        EXPECT_FLOAT_EQ(t.z, c.aimed ? 500.0f : 3.0f) << c.fixed;
    }
    // A focus camera becomes the room's camera.
    scene.focusCamera = kitchen->camera;
    scene.SetCameraMode(kHero, 0);
    EXPECT_EQ(hall->camera, kitchen->camera);
    EXPECT_EQ(scene.currentCamera, kitchen->camera);
    EXPECT_EQ(scene.focusCamera, nullptr);
}

TEST_F(CameraWorld, ModesWithoutTheirCharacterOrRoomPlaceNothing) {
    struct Case {
        int32_t mode;
        ge_NodeHandle *camera;
    } const cases[] = {{1, scene.cameras[GE_CAM_FIRST_PERSON]},
                       {2, hall->spotCamera},
                       {4, scene.cameras[GE_CAM_TOP]},
                       {6, scene.cameras[GE_CAM_AROUND]}};
    for (const Case &c : cases) {
        scene.SetCameraMode(kHero, 0);
        const e3dVector before = Get(c.camera, GE_VEC_POSITION);
        scene.SetCameraMode(nullptr, c.mode);
        EXPECT_EQ(scene.cameraMode, c.mode);
        EXPECT_TRUE(Get(c.camera, GE_VEC_POSITION).Equals(before)) << c.mode;
        EXPECT_EQ(ge_CurrentCameraHandle(), scene.currentCamera) << c.mode;
    }
    // Mode 0 without a current room keeps the current camera.
    scene.currentRoom = nullptr;
    ge_NodeHandle *current = scene.currentCamera;
    scene.SetCameraMode(kHero, 0);
    EXPECT_EQ(scene.currentCamera, current);
}

TEST_F(CameraWorld, FirstPersonTopAndSpotCamerasFollowTheCharacter) {
    ge_NodeHandle *tobrin = stand.entity;
    // First person: the eye 0.52 blocks above the entity, 12.5 ahead along its forward vector.
    scene.SetCameraMode(kHero, 1);
    ge_NodeHandle *fp = scene.cameras[GE_CAM_FIRST_PERSON];
    EXPECT_EQ(scene.currentCamera, fp);
    float f[3];
    tobrin->GetForward(f);
    const e3dVector p = Get(fp, GE_VEC_POSITION);
    EXPECT_NEAR(p.y, 52.0f, 1e-3);
    EXPECT_NEAR(p.x, f[0] * 12.5f, 1e-3);
    EXPECT_NEAR(p.z, f[2] * 12.5f, 1e-3);
    // Top view: three blocks above the entity, looking almost straight down.
    scene.SetCameraMode(kHero, 4);
    ge_NodeHandle *top = scene.cameras[GE_CAM_TOP];
    EXPECT_EQ(scene.currentCamera, top);
    EXPECT_NEAR(Get(top, GE_VEC_POSITION).y, 300.0f, 1e-3);
    EXPECT_NEAR(Get(top, GE_VEC_TARGET).y, 290.0f, 1e-3);
    // The spot camera with the character outside the Hall's camera map (x -400..0, z
    // -150..150): 10 behind Q, lifted by (1 - 10/B) x D, then E further back.
    scene.SetCameraMode(kHero, 2);
    ge_NodeHandle *spot = hall->spotCamera;
    EXPECT_EQ(scene.currentCamera, spot);
    EXPECT_EQ(ge_CurrentCameraHandle(), spot);
    const float lift = (1.0f - 10.0f / 350.0f) * 30.0f;
    const e3dVector s = Get(spot, GE_VEC_POSITION);
    EXPECT_NEAR(s.y, -200.0f + 70.0f + lift, 1e-3);
    const double behind = std::hypot(s.x - -200.0, s.z - 500.0);
    EXPECT_NEAR(behind, 35.0, 1e-3);
}

TEST_F(CameraWorld, FirstPersonLooksThroughTheLookAtSubObjectAndHidesIt) {
    stand.lookAt = "Tobrin";
    ge_NodeHandle *tobrin = stand.entity;
    tobrin->SetVector(0, 0, 0, GE_VEC_POSITION);
    const uint32_t *flags = &static_cast<e3dMesh *>(tobrin->firstNode->object)->flags;
    scene.SetCameraMode(kHero, 1);
    EXPECT_TRUE(*flags & e3dMESH_FAKE);
    EXPECT_TRUE(*flags & e3dMESH_DRAW_ANYWAY);
    float pivot[3], f[3];
    tobrin->GetChildPivot("Tobrin", pivot);
    tobrin->GetForward(f);
    const e3dVector p = Get(scene.cameras[GE_CAM_FIRST_PERSON], GE_VEC_POSITION);
    EXPECT_NEAR(p.y, pivot[1] + f[1] * 12.5f, 1e-3);
    // The next mode clears the flag; the sub-object is Tobrin's only mesh, so the whole entity
    // counts as hidden and it stays hidden.
    scene.SetCameraMode(kHero, 0);
    EXPECT_FALSE(*flags & e3dMESH_DRAW_ANYWAY);
    EXPECT_TRUE(*flags & e3dMESH_FAKE);
    tobrin->SetState(GE_STATE_FAKE, 0);
}

TEST_F(CameraWorld, NavigatorUnderHeldKeys) {
    ge_NodeHandle *nav = scene.cameras[GE_CAM_NAVIGATOR];
    scene.SetCameraMode(nullptr, 5);
    EXPECT_EQ(scene.currentCamera, nav);
    // TAB and Down arrow for 20 calls: the pitch stops at 80; the key state is cleared.
    for (int i = 0; i < 20; ++i) {
        Hold({input::DIK_TAB, input::DIK_DOWN});
        scene.SetCameraMode(nullptr, -1);
        EXPECT_EQ(ge_KeyState[input::DIK_TAB], 0);
    }
    EXPECT_FLOAT_EQ(scene.navigator[GE_NAV_PITCH], 80.0f);
    scene.navigator[GE_NAV_PITCH] = 0.0f;
    // Page Up raises the step by the step change; G then turns by a tenth of it.
    Hold({input::DIK_TAB, input::DIK_PRIOR});
    scene.UpdateNavigatorCamera(0);
    EXPECT_FLOAT_EQ(scene.navigator[GE_NAV_STEP], 50.5f);
    Hold({input::DIK_TAB, input::DIK_G});
    scene.UpdateNavigatorCamera(0);
    EXPECT_NEAR(scene.navigator[GE_NAV_HEADING], 5.05f, 1e-5);
    // W for five calls: the back-acceleration is 5 and the fifth call moves back by 5 steps.
    scene.navigator[GE_NAV_HEADING] = 0.0f;
    scene.navigator[GE_NAV_STEP] = 50.0f;
    e3dVector before{};
    for (int i = 0; i < 5; ++i) {
        before = Get(nav, GE_VEC_POSITION);
        Hold({input::DIK_TAB, input::DIK_W});
        scene.UpdateNavigatorCamera(0);
    }
    EXPECT_FLOAT_EQ(ge_NavigatorCamera.backAcceleration, 5.0f);
    EXPECT_NEAR(Get(nav, GE_VEC_POSITION).z - before.z, 250.0f, 1e-2);
    // Without TAB the keys stay and steer nothing, but the kept speed still moves it.
    Hold({input::DIK_W});
    before = Get(nav, GE_VEC_POSITION);
    scene.UpdateNavigatorCamera(0);
    EXPECT_EQ(ge_KeyState[input::DIK_W], GE_KEY_DOWN);
    EXPECT_FLOAT_EQ(ge_NavigatorCamera.backAcceleration, 5.0f);
    EXPECT_NEAR(Get(nav, GE_VEC_POSITION).z - before.z, 250.0f, 1e-2);
    // No key at all: the kept speeds stop.
    ge_ClearKeyState();
    before = Get(nav, GE_VEC_POSITION);
    scene.UpdateNavigatorCamera(0);
    EXPECT_FLOAT_EQ(ge_NavigatorCamera.backAcceleration, 0.0f);
    EXPECT_TRUE(Get(nav, GE_VEC_POSITION).Equals(before));
}

TEST_F(CameraWorld, AroundCameraLevelsAndOrbitsTheCharacter) {
    ge_NodeHandle *around = scene.cameras[GE_CAM_AROUND];
    around->SetVector(100, 80, 0, GE_VEC_POSITION);
    scene.SetCameraMode(kHero, 6);
    EXPECT_EQ(scene.currentCamera, around);
    EXPECT_TRUE(Get(around, GE_VEC_TARGET).Equals(Get(stand.entity, GE_VEC_POSITION)));
    Hold({input::DIK_TAB, input::DIK_R});
    scene.SetCameraMode(kHero, -1);
    EXPECT_FLOAT_EQ(Get(around, GE_VEC_POSITION).y, Get(stand.entity, GE_VEC_POSITION).y);
    // G turns the camera about the character by step x 0.02 degrees per call.
    const e3dVector centre = Get(stand.entity, GE_VEC_POSITION);
    const e3dVector from = Get(around, GE_VEC_POSITION);
    Hold({input::DIK_TAB, input::DIK_G});
    scene.SetCameraMode(kHero, -1);
    const e3dVector to = Get(around, GE_VEC_POSITION);
    const double a0 = std::atan2(from.z - centre.z, from.x - centre.x);
    const double a1 = std::atan2(to.z - centre.z, to.x - centre.x);
    EXPECT_NEAR(std::fabs(a1 - a0) * 57.29577951308232, 50.0 * 0.02, 1e-3);
    EXPECT_NEAR(std::hypot(to.x - centre.x, to.z - centre.z),
                std::hypot(from.x - centre.x, from.z - centre.z), 1e-2);
}

TEST_F(CameraWorld, SetCameraTwiceRemembersTheModeBeforeTheFirst) {
    scene.SetCameraMode(kHero, 0);
    Run("setcamera kit_cam\nsetcamera hall_cam");
    EXPECT_EQ(scene.cameraMode, 3);
    EXPECT_EQ(ge_RememberedCameraMode, 0);
    EXPECT_EQ(scene.currentCamera, hall->camera);
    EXPECT_EQ(ge_CurrentCameraHandle(), hall->camera);
    scene.SetCameraMode(kHero, 2);
    Run("setcamera kit_cam");
    EXPECT_EQ(ge_RememberedCameraMode, 2);
    EXPECT_EQ(scene.currentCamera, kitchen->camera);
    Run("resetcamera kit_cam");
    EXPECT_EQ(scene.cameraMode, 2);
    EXPECT_EQ(scene.currentCamera, hall->spotCamera);
    // A camera the world does not have changes nothing.
    Run("setcamera no_such_cam");
    EXPECT_EQ(scene.cameraMode, 2);
    EXPECT_EQ(ge_RememberedCameraMode, 2);
    EXPECT_EQ(scene.currentCamera, hall->spotCamera);
}

TEST_F(CameraWorld, SetFocusInModeTwoWaitsForSetCameraModeOne) {
    scene.SetCameraMode(kHero, 2);
    ge_NodeHandle *hallCam = hall->camera;
    Run("setfocus kit_cam");
    EXPECT_EQ(scene.focusCamera, kitchen->camera);
    EXPECT_EQ(hall->camera, hallCam);
    EXPECT_EQ(scene.currentCamera, hall->spotCamera);
    Run("SetCameraMode 1");
    EXPECT_EQ(scene.cameraMode, 0);
    EXPECT_EQ(hall->camera, kitchen->camera);
    EXPECT_EQ(scene.currentCamera, kitchen->camera);
    EXPECT_EQ(scene.focusCamera, nullptr);
    // In mode 0 setfocus switches at once; a missing camera only logs.
    Run("setfocus hall_cam");
    EXPECT_EQ(scene.currentCamera, hallCam);
    EXPECT_EQ(hall->camera, hallCam);
    Run("setfocus no_such_cam");
    EXPECT_STREQ(osi_LastErrorLine(), "ERROR, non trovo la camera no_such_cam per il set focus");
    EXPECT_EQ(scene.currentCamera, hallCam);
}

TEST_F(CameraWorld, CameraModeCommandsTheLockAndTheSpotParameters) {
    scene.mainCharacter = kHero;
    struct Case {
        const char *text;
        int32_t mode;
    } const cases[] = {{"SetCameraMode 2", 1},
                       {"SetCameraMode 0", 1},
                       {"SetCameraMode 4", 1},
                       {"SetCameraMode 3", 2},
                       {"SetCameraMode 1", 0}};
    for (const Case &c : cases) {
        Run(c.text);
        EXPECT_EQ(scene.cameraMode, c.mode) << c.text;
        EXPECT_EQ(scene.mainCharacter, kHero) << c.text;
    }
    Run("LockCameraMode");
    EXPECT_EQ(ge_GetGame().cameraModeLock, 1);
    Run("UnLockCameraMode");
    EXPECT_EQ(ge_GetGame().cameraModeLock, 0);
    ge_WorldScale = 2.0f;
    Run("SetSpotCameraParameters 0.7 0.3 3.5 0.25 15");
    const float *spot = ge_GetGame().spotCamera;
    EXPECT_FLOAT_EQ(spot[0], 140.0f);
    EXPECT_FLOAT_EQ(spot[1], 60.0f);
    EXPECT_FLOAT_EQ(spot[2], 700.0f);
    EXPECT_FLOAT_EQ(spot[3], 50.0f);
    EXPECT_FLOAT_EQ(spot[4], 15.0f);
}

TEST_F(CameraWorld, FocusOffsetPutsTheCameraBesideTheEntity) {
    ge_NodeHandle *tobrin = stand.entity;
    tobrin->SetVector(100, 0, 200, GE_VEC_POSITION);
    scene.SetCameraMode(kHero, 0); // takes the focus camera the change of place left
    Run("setfocus_offset_eaef kit_cam still Tobrin 90");
    ge_NodeHandle *cam = kitchen->camera;
    EXPECT_EQ(scene.currentCamera, cam);
    EXPECT_EQ(hall->camera, cam);
    EXPECT_EQ(scene.cameraMode, 0);
    EXPECT_EQ(program.lastEntity, cam);
    // Both sequences start at the origin: the camera stands at Tobrin.
    const e3dVector p = Get(cam, GE_VEC_POSITION);
    EXPECT_NEAR(p.x, 100.0f, 1e-3);
    EXPECT_NEAR(p.z, 200.0f, 1e-3);
    // A sequence the camera does not have: nothing moves.
    tobrin->SetVector(-100, 0, 0, GE_VEC_POSITION);
    Run("setfocus_offset_eaef kit_cam no_such_sequence Tobrin 90");
    EXPECT_NEAR(Get(cam, GE_VEC_POSITION).x, 100.0f, 1e-3);
}

TEST_F(CameraWorld, FlyCameraPictureOfTheHallFromAbove) {
    ge_GetGame().flyZ = 500.0f;
    ge_GetGame().topCameraHeight = 6.0f;
    scene.SetCameraMode(nullptr, 7);
    test::ExpectGoldenFrame(Draw(), "track02_fly");
}

} // namespace
