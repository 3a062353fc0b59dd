/*
 * Takes the DirectX 7 render interface from construction through device selection and display
 * opening to cleared, presented frames and a projection matrix. The tests that draw select a
 * device first, then open a window or screen, which attaches it to the interface, and read the
 * outcome back through gi7Framework and its Direct3D device. Closing a display is followed by Pump
 * so that its messages are handled before the next step. The list of registered interfaces is
 * shared by the process, so the test that changes it puts it back.
 */
#include "engine/device/ri_dx7.h"

#include "engine/abi/camera_layout.h"
#include "engine/core/scene_list.h"
#include "engine/device/device.h"
#include "engine/display/gi.h"
#include "engine/scene/scene_life.h"
#include "platform/display/display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

void Pump() {
    window::MSG msg;
    while (window::PeekMessage(&msg, nullptr, 0, 0, window::PM_REMOVE))
        window::DispatchMessage(&msg);
}

TEST(RI_DirectX7, Construction) {
    RI_DirectX7 a, b("software");
    EXPECT_EQ(std::strncmp(a.name, "RI:DirectX7,", 12), 0);
    // Both names begin with the same 12 characters, yet two interfaces alive together have to be
    // told apart.
    EXPECT_STRNE(a.name, b.name);
    EXPECT_EQ(a.magic, E3D_RI_DX7_MAGIC);
    EXPECT_EQ(a.context.options, std::uint32_t(dx_OPTION_ZBUFFER));
    EXPECT_EQ(a.context.buffering, 1);
    EXPECT_EQ(b.context.options, std::uint32_t(dx_OPTION_SOFTWARE));
    dx_Camera *camera = static_cast<dx_Camera *>(a.NewCamera());
    ASSERT_NE(camera, nullptr);
    EXPECT_FLOAT_EQ(camera->FOV, 48.0f);
    delete camera;
}

TEST(RI_DirectX7, SetState) {
    RI_DirectX7 ri;
    ri.SetState(1, 5, 0, 0, 0);
    ri.SetState(1, 0, 0, 0, 0); // 0 changes nothing
    EXPECT_EQ(ri.stateValue1, 5);
    // The last three arguments are red, green and blue, packed with red highest: 255, 0, 0 becomes
    // 0xFF0000, and 1, 2, 3 below becomes 0x010203.
    ri.SetState(7, 0, 255, 0, 0);
    EXPECT_EQ(ri.context.clearColour, 0xFF0000u);
    ri.SetState(9, 0, 1, 2, 3);
    EXPECT_EQ(ri.context.secondColour, 0x010203u);
    // Operation 11 runs before 10, so that the second check sees the flag being cleared and not
    // merely never set.
    ri.SetState(11, 0, 0, 0, 0);
    EXPECT_TRUE(ri.context.state & dx_STATE_DEPTH_TEST);
    ri.SetState(10, 0, 0, 0, 0);
    EXPECT_FALSE(ri.context.state & dx_STATE_DEPTH_TEST);
    EXPECT_FALSE(ri.flags & e3dRI_CALLER_FRAMES);
    ri.SetState(6, 0, 0, 0, 0);
    EXPECT_TRUE(ri.flags & e3dRI_CALLER_FRAMES);
}

TEST(RI_DirectX7, DevicesAndSelection) {
    std::int32_t registered = 0;
    // Notes whether an interface was registered before the test empties the list, which decides if
    // one is put back at the end.
    e3dGetDeviceList(&registered);
    RI_DirectX7 ri;
    std::int32_t count = 0;
    char **names = ri.QueryDevices(&count);
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(names[0], "dx: Software rasteriser");
    std::free(names);
    e3dList *list = ri.GetDeviceRecords();
    ASSERT_EQ(list->count, 1);
    auto *record = reinterpret_cast<e3dDeviceRecord *>(list->head->value);
    EXPECT_EQ(record->owner, &ri);
    EXPECT_EQ(record->index, 0);
    EXPECT_EQ(record->modeCount, std::int32_t(surface::DisplayModes().size()));
    EXPECT_STREQ(record->modes[0], "640 480 16");
    // A name is matched without regard to case, and with a match the index of -1 does not matter.
    EXPECT_EQ(ri.SelectDevice("DX: SOFTWARE RASTERISER", -1), 1);
    EXPECT_TRUE(ri.context.state & dx_STATE_DEPTH_BUFFER);
    EXPECT_TRUE(gi7Options & GI_FW_ZBUFFER);
    // There is one device, so index 1 is out of range. The unknown name on the next line still
    // succeeds, because the valid index 0 is used instead.
    EXPECT_EQ(ri.SelectDevice(nullptr, 1), 0);
    EXPECT_EQ(ri.SelectDevice("nothing", 0), 1);

    // Null empties the list of interfaces, so the counts below cover only this test's own.
    e3dRegisterRI(nullptr);
    e3dRegisterRI(&ri);
    std::int32_t n = -1;
    e3dDeviceRecord *all = e3dGetDeviceList(&n);
    ASSERT_EQ(n, 1);
    // The list ends with a record whose name is empty, one past the count.
    EXPECT_EQ(all[1].name[0], 0);
    EXPECT_EQ(e3dSelectDevice("dx: software RASTERISER", -1), &ri);
    EXPECT_EQ(e3dDefaultDeviceRI(), &ri);
    EXPECT_EQ(e3dSelectDevice(nullptr, 5), nullptr);
    // A failed selection also clears the earlier default; it does not leave the old choice in
    // force.
    EXPECT_EQ(e3dDefaultDeviceRI(), nullptr);
    EXPECT_EQ(e3dSelectDevice(nullptr, 0), &ri);
    EXPECT_EQ(e3dSelectDevice(nullptr, -2), nullptr);
    char **entryNames = e3dGetDeviceNames(&n);
    EXPECT_EQ(n, 1);
    EXPECT_STREQ(entryNames[0], "dx: Software rasteriser");
    e3dRegisterRI(nullptr);
    e3dGetDeviceList(&n);
    EXPECT_EQ(n, 0);
    // The initialisation operation registers the engine's interface once a process: give it
    // back, and the list handed out (the records the dispatcher selects from) with it.
    if (registered) {
        e3dRegisterRI(e3dRI_DirectX7Instance());
        e3dGetDeviceList(nullptr);
    }
}

TEST(RI_DirectX7, ModeStringsLeaveOutEightBitModes) {
    e3dDeviceRecord r{};
    // The arrays run in parallel, one mode to an index. The 8-bit mode at index 0 drops out, and
    // the other two move up to fill indexes 0 and 1.
    std::int32_t w[] = {320, 640, 800}, h[] = {200, 480, 600}, b[] = {8, 16, 32};
    dx_BuildModeStrings(&r, w, h, b, 3);
    ASSERT_EQ(r.modeCount, 2);
    EXPECT_STREQ(r.modes[0], "640 480 16");
    EXPECT_STREQ(r.modes[1], "800 600 32");
    // The next call overwrites the pointer, so the first array is freed before it.
    std::free(r.modes);
    std::int32_t b8[] = {8, 4, 8};
    dx_BuildModeStrings(&r, w, h, b8, 3);
    EXPECT_EQ(r.modeCount, 0);
    // Even with no modes left an array is allocated, so callers free it in either case.
    EXPECT_NE(r.modes, nullptr);
    std::free(r.modes);
}

TEST(RI_DirectX7, OpensScreensAndWindows) {
    RI_DirectX7 ri;
    ri.SelectDevice(nullptr, 0);
    // Depth 0 means a 16-bit screen.
    giWindow *d = ri.OpenScreen(0, 640, 480, 0, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->format.bitsPerPixel, 16);
    EXPECT_EQ(ri.display, d);
    EXPECT_EQ(ri.attachedDisplay, d);
    EXPECT_EQ(ri.context.width, 640);
    std::int32_t total = 0, free = 0;
    EXPECT_EQ(ri.GetTextureMemory(&total, &free, 0), 1);
    EXPECT_GT(total, 0);
    d->Close();
    Pump();
    // With the display closed the query fails and also writes zero, so the earlier total does not
    // linger.
    EXPECT_EQ(ri.GetTextureMemory(&total, &free, 0), 0);
    EXPECT_EQ(total, 0);

    giWindow *w = ri.OpenWindow(0, 0, 0, 200, 100, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowed, 1);
    EXPECT_EQ(ri.AttachDisplay(nullptr), 0);
    w->Close();
    Pump();
    // A display of another flavour cannot be bound.
    giGfxInterface ddraw("ddraw");
    giWindow *other = ddraw.OpenWindow(0, 0, 64, 48);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(ri.AttachDisplay(other), 0);
    other->Close();
    Pump();
}

TEST(RI_DirectX7, FramesClearAndPresent) {
    RI_DirectX7 ri;
    ri.SelectDevice(nullptr, 0);
    giWindow *d = ri.OpenWindow(0, 0, 0, 32, 16, nullptr);
    ASSERT_NE(d, nullptr);
    ri.SetState(7, 0, 0, 255, 0);
    ri.BeginFrame();
    ri.Present(0);
    EXPECT_EQ(gi7Framework->Stats().shown, 1u);
    auto *pixels = static_cast<std::uint32_t *>(ri.LockDisplay(1));
    ASSERT_NE(pixels, nullptr);
    // The clear covers the whole window, so one pixel stands for all; in a tightly packed buffer
    // 32 wide, index 133 is row 4, column 5.
    EXPECT_EQ(pixels[16 * 8 + 5] & 0xFFFFFF, 0x00FF00u);
    ri.UnlockDisplay(1);
    EXPECT_EQ(ri.LockDisplay(0), nullptr);

    // The pipeline clears and presents unless the caller runs the frames.
    e3dScene *scene = e3dNewScene("Pipe", &ri);
    ri.RenderingPipeline(scene);
    EXPECT_EQ(gi7Framework->Stats().shown, 2u);
    ri.SetState(6, 0, 0, 0, 0);
    // Zeroes the call counts, so that the clears made by the earlier pipeline run do not hide
    // whether this one clears.
    gi7Framework->GetD3DDevice()->ResetCalls();
    ri.RenderingPipeline(scene);
    EXPECT_EQ(gi7Framework->Stats().shown, 2u);
    EXPECT_EQ(gi7Framework->GetD3DDevice()->Calls().clears, 0u);
    EXPECT_EQ(ri.Prepare(scene), 1);
    EXPECT_EQ(ri.EndDefineMaterials(scene), 1);
    EXPECT_EQ(ri.context.texelFormatCount, 2);
    e3dDeleteScene(scene);
    d->Close();
    Pump();
}

TEST(RI_DirectX7, ProjectionOfTheMainPass) {
    RI_DirectX7 ri;
    ri.SelectDevice(nullptr, 0);
    giWindow *d = ri.OpenWindow(0, 0, 0, 640, 480, nullptr);
    ASSERT_NE(d, nullptr);
    e3dScene *scene = e3dNewScene("Projection", &ri);
    scene->pass = 0;
    e3dCamera camera;
    camera.FOV = 90.0f;
    camera.aspect = 1.0f;
    // No meshes: the camera's depth limit is the largest depth.
    camera.depthLimit = 999.0f;
    device3d::Direct3DDevice *device = gi7Framework->GetD3DDevice();
    EXPECT_EQ(ri.SetCamera(scene, &camera), 1);
    EXPECT_EQ(ri.camera, &camera);
    device3d::D3DMATRIX p;
    device->GetTransform(device3d::D3DTRANSFORMSTATE_PROJECTION, &p);
    // The far plane is the depth limit plus 1, so 999 gives 1000, and the near plane is 10. That
    // makes q 1000 / 990, about 1.0101, and _43 about -10.101. A 90 degree field of view gives _11
    // = 1, and _22 is that times the window's 640 / 480.
    double q = 1000.0 / (1000.0 - 10.0);
    EXPECT_NEAR(p._11, 1.0, 1e-5);
    EXPECT_NEAR(p._22, 640.0 / 480.0, 1e-5);
    EXPECT_NEAR(p._33, q, 1e-5);
    EXPECT_FLOAT_EQ(p._34, 1.0f);
    EXPECT_NEAR(p._43, -q * 10.0, 1e-4);
    EXPECT_FLOAT_EQ(p._44, 0.0f);

    // Far within 0.01 of the near plane, or no field of view: the projection stays.
    const float cases[][2] = {{9.0f, 90.0f}, {500.0f, 0.0f}};
    for (const auto &c : cases) {
        camera.depthLimit = c[0];
        camera.FOV = c[1];
        ri.SetCamera(scene, &camera);
        device3d::D3DMATRIX after;
        device->GetTransform(device3d::D3DTRANSFORMSTATE_PROJECTION, &after);
        // Compared byte for byte, since a skipped update leaves the earlier matrix exactly as it
        // was.
        EXPECT_EQ(std::memcmp(&after, &p, sizeof p), 0) << c[0] << " " << c[1];
    }
    e3dDeleteScene(scene);
    d->Close();
    Pump();
}

} // namespace
