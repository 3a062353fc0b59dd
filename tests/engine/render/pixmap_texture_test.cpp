/*
 * Checks that what is drawn into a texture's pixmap arrives in the Direct3D 7 texture itself. The
 * fixture opens a small window, makes a scene on the device interface and sets the current context
 * that texture definition works with. The test then clears the pixmap, runs its pipeline and reads
 * a texel back through the texture's own lock.
 */
#include "../engine_state_guard.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/device/dx_texture.h"
#include "engine/device/ri_dx7.h"
#include "engine/display/gi.h"
#include "engine/language/parser.h"
#include "engine/render/pixmap.h"
#include "engine/render/pixmap_script.h"
#include "engine/scene/scene_life.h"
#include "platform/display/display.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

void Pump() {
    window::MSG msg;
    while (window::PeekMessage(&msg, nullptr, 0, 0, window::PM_REMOVE))
        window::DispatchMessage(&msg);
}

struct TexturePixmap : ::testing::Test {
    test::EngineStateGuard hooks;
    RI_DirectX7 ri;
    giWindow *display = nullptr;
    e3dScene *scene = nullptr;
    void SetUp() override {
        e3dPixmap_Start();
        ri.SelectDevice(nullptr, 0);
        display = ri.OpenWindow(0, 0, 0, 64, 48, nullptr);
        ASSERT_NE(display, nullptr);
        scene = e3dNewScene("TexPix", &ri);
        ASSERT_EQ(ri.EndDefineMaterials(scene), 1);
        dx_SetCurrentContext(&ri.context);
    }
    void TearDown() override {
        dx_SetCurrentContext(nullptr);
        // The scene goes while the window and device are still open; the messages left by closing
        // are drained last.
        e3dDeleteScene(scene);
        if (display)
            display->Close();
        Pump();
    }
};

// The texture's first texel as the pixmaps' default format sees it (0xAARRGGBB).
std::uint32_t FirstTexel(dx_Texture *t) {
    const void *p = t->Lock(e3dLOCK_READ);
    std::uint32_t out = 0;
    if (p) {
        float rgba[4] = {0, 0, 0, 1};
        t->pixelFormat.Decode(rgba, p);
        e3dPixelFormat_ARGB8888.Encode(&out, rgba);
    }
    t->Unlock();
    // Alpha is dropped because RGB565 has none to give back. A failed lock yields 0, which cannot
    // pass for the expected red.
    return out & 0xFFFFFF;
}

} // namespace

TEST_F(TexturePixmap, PipelineResultsReachTheTextureBoundOrNot) {
    for (const e3dPixelFormat *f : {&e3dPixelFormat_ARGB8888, &e3dPixelFormat_RGB565}) {
        auto *t = new dx_Texture;
        e3dName_Set(t->name, "*gen");
        t->width = t->height = 8;
        t->pixelFormat = *f;
        ASSERT_EQ(dx_DefineSingleTexture(scene, nullptr, t), 1);
        e3dPixmap *p = e3dPixmap_FromObject(t->GetPixmap(scene, "texpix", 1));
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->name, "texpix");
        // Asking again without a name returns the pixmap already attached, not a second one.
        EXPECT_EQ(t->GetPixmap(scene, nullptr, 1), p);
        EXPECT_EQ(p->width, 8u);
        const float red[4] = {1, 0, 0, 1};
        p->Clear(red, 0, 0, 1, 1);
        EXPECT_TRUE(p->RunPipeline(scene));
        EXPECT_EQ(FirstTexel(t), 0xFF0000u) << f->bytesPerPixel;
        // Released with its texture.
        t->Release();
        EXPECT_EQ(t->pixmap, nullptr);
        delete t;
    }
}
