// A frame drawn by the process mode's render thread: content parsed and built through queued
// commands (a host function in the execution table makes a mesh), prepared, drawn, then the
// thread stopped and its last frame compared with tests/data/frames/process_scene.tga.
// VESKAR_UPDATE_FRAMES=1 writes the picture instead.

#include "../engine_fixture.h"
#include "../engine_state_guard.h"
#include "engine/abi/abi.h"
#include "engine/abi/mesh_layout.h"
#include "engine/abi/ops.h"
#include "engine/abi/scene_layout.h"
#include "engine/core/engine_state.h"
#include "engine/core/scene_list.h"
#include "engine/dispatch/dispatch.h"
#include "engine/dispatch/process.h"
#include "engine/render/ri.h"
#include "frame_util.h"
#include "platform/os/os.h"
#include "platform/raster/frame_tga.h"
#include "platform/surface/surface.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<std::uint64_t> gNow;
std::uint64_t FastClock() { return gNow.fetch_add(5'000'000u); }

std::atomic<int> gFrames;
void CountFrame(e3dWord) { ++gFrames; }

using test::Do;

// The host's function: a lit red quad facing the camera, as a run-time mesh.
void BuildQuad() {
    e3dScene *scene = e3dCurrentScene;
    ASSERT_NE(scene, nullptr);
    e3dWord s = e3dWord_FromPtr(scene);
    auto *mesh = e3dWord_Ptr<e3dMesh>(Do(e3dDO_NEW_MESH, s, 0, e3dWord_FromPtr("quad"), 0, 0, 0, 0,
                                         e3dWord_FromInt(4), e3dWord_FromInt(2), 1));
    ASSERT_NE(mesh, nullptr);
    const e3dVector corners[4] = {{-40, -30, 0}, {40, -30, 0}, {40, 30, 0}, {-40, 30, 0}};
    for (int k = 0; k < 4; ++k)
        mesh->vertices[k] = corners[k];
    mesh->faces[0] = e3dFace{{0, 1, 2}};
    mesh->faces[1] = e3dFace{{0, 2, 3}};
    std::strcpy(mesh->groups[0].material, "Red");
    std::int32_t n = 0;
    for (e3dNamedObject *m = scene->ri[0]->materials.head; m; m = m->next, ++n)
        if (!std::strcmp(m->name, "Red"))
            mesh->groups[0].materialNumber = n;
    mesh->ComputeBounds();
    mesh->PrepareNormals(scene);
    Do(e3dDO_MESH_NORMALS, e3dWord_FromPtr(static_cast<e3dObject *>(mesh)));
}

raster::Frame BackBuffer() {
    return test::TakeSurfaceFrame(
        e3dWord_Ptr<surface::DirectDrawSurface>(e3dLib_Get(3, 0, nullptr)));
}

std::string Result(const char *text) { return text ? text : "(null)"; }

TEST(ProcessFrame, TheRenderThreadDrawsTheQueuedScene) {
    test::EngineStateGuard hooks;
    os::SetTimeSource(FastClock);
    setenv("VESKAR_DESKTOP_DEPTH", "32", 1);
    e3dEngine_Start();
    ASSERT_TRUE(e3dProcess_AddExecute("build_quad", BuildQuad));
    e3dLib_SetCallBack(3, e3dWord_FromPtr(reinterpret_cast<void *>(CountFrame)));

    ASSERT_EQ(Result(e3dLib_ProcessCommand("dev: 0 win: 96 64 0")), "ok");
    ASSERT_NE(e3dDisplay, nullptr);
    const window::HWND shown = e3dDisplay->window;
    EXPECT_EQ(e3dLib_GetSystemStatus(), 0u);
    const char *content =
        "parse \"Camera Eye { Source 0 0 -120 Target 0 0 0 FOV 60 } "
        "Light Lamp { Source -60 60 -120 Color 1 1 1 Multiplier 1 Ranges 0 5000 } "
        "Material Red { Gouraud Diffuse 1 0.25 0.2 }\" "
        "execute build_quad execute not_in_the_table prepare go start_process";
    ASSERT_EQ(Result(e3dLib_ProcessCommand(content)), "ok");
    EXPECT_EQ(Result(e3dLib_ProcessCommand("wait")), "wait_done");

    // Two frames of the prepared scene, then the thread stops and is joined. Meanwhile the host
    // goes on talking to the engine: go restarts the clock, the callback is set again and the
    // status word read, each beside the thread's rounds.
    int start = gFrames.load();
    for (int i = 0; i < 500 && gFrames.load() < start + 2; ++i) {
        EXPECT_EQ(Result(e3dLib_ProcessCommand("go")), "ok");
        e3dLib_SetCallBack(3, e3dWord_FromPtr(reinterpret_cast<void *>(CountFrame)));
        EXPECT_EQ(e3dLib_GetSystemStatus(), 0u);
        os::Sleep(10);
    }
    ASSERT_GE(gFrames.load(), start + 2);
    EXPECT_EQ(Result(e3dLib_ProcessCommand("stop_process")), "ok");
    for (int i = 0; i < 500 && e3dProcess_ThreadRunning(); ++i)
        os::Sleep(10);
    ASSERT_FALSE(e3dProcess_ThreadRunning());
    e3dProcess_Shutdown();
    // What the queued commands made, read once the thread is gone.
    ASSERT_NE(e3dCurrentScene, nullptr);
    EXPECT_NE(e3dCurrentScene->FindMesh("quad"), nullptr);
    EXPECT_TRUE(e3dCurrentScene->flags & e3dSCENE_PREPARED);

    raster::Frame actual = BackBuffer();
    ASSERT_EQ(actual.width, 96);
    test::ExpectGoldenFrame(actual, "process_scene");
    // The centre is the lit quad, a corner the cleared background.
    EXPECT_NE(actual.pixels[32 * 96 + 48] & 0xFFFFFF, actual.pixels[0] & 0xFFFFFF);

    // Release runs on the queue; with no render thread the command does it at the next start.
    ASSERT_EQ(Result(e3dLib_ProcessCommand("release go start_process")), "ok");
    for (int i = 0; i < 500 && !(e3dLib_GetSystemStatus() & 1u); ++i)
        os::Sleep(10);
    EXPECT_EQ(e3dLib_GetSystemStatus() & 1u, 1u);
    e3dProcess_Shutdown();
    e3dLib_SetCallBack(0, 0);
    test::StopEngine();
    // The release ran on the render thread: the display's window may still be there; the
    // process shell window stays open until closed.
    if (window::IsWindow(shown))
        window::DestroyWindow(shown);
    e3dShellClose();
    e3dResetFreeAllScenes();
    test::GiveBackDeviceFrames();
    test::DrainClosedDisplays();
    os::SetTimeSource(nullptr);
    unsetenv("VESKAR_DESKTOP_DEPTH");
}

} // namespace
