// Band-parallel drawing: the same work through one thread and through several must leave the
// same pixels, depths and counters, and queued work must see every change made before it and
// none made after.

#include "platform/device3d/device3d_bands.h"

#include "device3d_surfaces.h"
#include "platform/device3d/device3d.h"
#include "platform/os/os.h"
#include "platform/text/text.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

namespace {

using namespace device3d;
using surface::DirectDrawSurface;

using test::Random;

using test::MakeSurface;

// Fills a surface with random bytes through a lock.
void Scribble(DirectDrawSurface *s, Random &r) {
    surface::DDSURFACEDESC2 d;
    ASSERT_EQ(s->Lock(nullptr, &d, 0, nullptr), surface::DD_OK);
    uint8_t *p = static_cast<uint8_t *>(d.lpSurface);
    for (size_t i = 0; i < size_t(d.lPitch) * d.dwHeight; ++i)
        p[i] = uint8_t(r.Next());
    s->Unlock(nullptr);
}

// The bytes of a surface, read through a lock.
std::vector<uint8_t> Bytes(DirectDrawSurface *s) {
    surface::DDSURFACEDESC2 d;
    EXPECT_EQ(s->Lock(nullptr, &d, 0, nullptr), surface::DD_OK);
    const uint8_t *p = static_cast<const uint8_t *>(d.lpSurface);
    std::vector<uint8_t> out(p, p + size_t(d.lPitch) * d.dwHeight);
    s->Unlock(nullptr);
    return out;
}

// One DirectDraw object with textures that every device of a test shares.
struct World {
    surface::DirectDraw *dd = nullptr;
    Direct3D *d3d = nullptr;
    std::vector<DirectDrawSurface *> textures;
    World() {
        surface::DirectDrawCreate(nullptr, &dd, nullptr);
        Direct3DCreate(dd, &d3d);
        Random r{99};
        // Powers of two with alpha, an odd size, a 16-bit one (drawn through a converted copy)
        // and one with a colour key.
        const struct {
            int w, h;
            surface::DDPIXELFORMAT pf;
        } kinds[] = {{16, 8, surface::PixelFormat_A8R8G8B8()},
                     {5, 3, surface::PixelFormat_X8R8G8B8()},
                     {8, 8, surface::PixelFormat_R5G6B5()},
                     {4, 4, surface::PixelFormat_X8R8G8B8()}};
        for (const auto &k : kinds) {
            DirectDrawSurface *t = MakeSurface(dd, k.w, k.h, k.pf, surface::DDSCAPS_TEXTURE);
            Scribble(t, r);
            textures.push_back(t);
        }
        surface::DDCOLORKEY key{0x000000, 0x7F7F7F};
        textures.back()->SetColorKey(surface::DDCKEY_SRCBLT | surface::DDCKEY_COLORSPACE, &key);
    }
    ~World() {
        for (DirectDrawSurface *t : textures)
            t->Release();
        d3d->Release();
        dd->Release();
    }
};

// A target and a device drawing into it with the given number of threads (0: the default).
struct Rig {
    DirectDrawSurface *target = nullptr;
    Direct3DDevice *dev = nullptr;
    Rig(World &w, int width, int height, int bpp, int threads) {
        target =
            MakeSurface(w.dd, width, height,
                        bpp == 16 ? surface::PixelFormat_R5G6B5() : surface::PixelFormat_X8R8G8B8(),
                        surface::DDSCAPS_OFFSCREENPLAIN | surface::DDSCAPS_3DDEVICE);
        EXPECT_EQ(w.d3d->CreateDevice(IID_IDirect3DRGBDevice, target, &dev), D3D_OK);
        if (threads > 0)
            dev->SetRasterThreads(threads);
    }
    ~Rig() {
        if (dev)
            dev->Release();
        target->Release();
    }
    std::vector<float> Depth() const {
        const float *d = dev->DepthBuffer();
        return std::vector<float>(d, d + size_t(target->Width()) * target->Height());
    }
};

raster::Vertex TL(float x, float y, uint32_t c, float z = 0.5f, float rhw = 1.0f, float u = 0,
                  float v = 0) {
    return {x, y, z, rhw, c, 0, u, v};
}

// A random value for each state that decides how triangles are drawn.
void RandomStates(Random &r, Direct3DDevice *d, World &w) {
    const uint32_t compares[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint32_t blends[] = {raster::BLEND_ZERO,      raster::BLEND_ONE,
                               raster::BLEND_SRCCOLOR,  raster::BLEND_INVSRCCOLOR,
                               raster::BLEND_SRCALPHA,  raster::BLEND_INVSRCALPHA,
                               raster::BLEND_DESTCOLOR, raster::BLEND_INVDESTCOLOR};
    const uint32_t ops[] = {raster::TOP_DISABLE,    raster::TOP_SELECTARG1,
                            raster::TOP_SELECTARG2, raster::TOP_MODULATE,
                            raster::TOP_ADD,        raster::TOP_BLENDDIFFUSEALPHA};
    auto pick = [&](const uint32_t *v, size_t n) { return v[r.Below(uint32_t(n))]; };
    d->SetRenderState(D3DRENDERSTATE_CULLMODE, 1 + r.Below(3));
    // Mostly solid: points and outlines are rare in a frame.
    const uint32_t fill = r.Below(8);
    d->SetRenderState(D3DRENDERSTATE_FILLMODE, fill == 0   ? raster::FILL_POINT
                                               : fill == 1 ? raster::FILL_WIREFRAME
                                                           : raster::FILL_SOLID);
    d->SetRenderState(D3DRENDERSTATE_SHADEMODE, 1 + r.Below(2));
    d->SetRenderState(D3DRENDERSTATE_ZENABLE, r.Below(4) ? D3DZB_TRUE : D3DZB_FALSE);
    d->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, r.Below(4) != 0);
    d->SetRenderState(D3DRENDERSTATE_ZFUNC,
                      r.Below(2) ? uint32_t(raster::CMP_LESSEQUAL) : pick(compares, 8));
    d->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, r.Below(2));
    d->SetRenderState(D3DRENDERSTATE_SRCBLEND, pick(blends, 8));
    d->SetRenderState(D3DRENDERSTATE_DESTBLEND, pick(blends, 8));
    d->SetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, r.Below(3) == 0);
    d->SetRenderState(D3DRENDERSTATE_ALPHAFUNC, pick(compares, 8));
    d->SetRenderState(D3DRENDERSTATE_ALPHAREF, r.Below(0x10001));
    d->SetRenderState(D3DRENDERSTATE_FOGENABLE, r.Below(3) == 0);
    d->SetRenderState(D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_LINEAR);
    d->SetRenderState(D3DRENDERSTATE_FOGCOLOR, r.Next() & 0xFFFFFF);
    float start = r.Range(0.0f, 2.0f), end = start + r.Range(0.5f, 6.0f);
    uint32_t bits;
    std::memcpy(&bits, &start, 4);
    d->SetRenderState(D3DRENDERSTATE_FOGTABLESTART, bits);
    std::memcpy(&bits, &end, 4);
    d->SetRenderState(D3DRENDERSTATE_FOGTABLEEND, bits);
    d->SetRenderState(D3DRENDERSTATE_TEXTUREPERSPECTIVE, r.Below(2));
    d->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, r.Below(2));
    d->SetRenderState(D3DRENDERSTATE_WRAP0, r.Below(4) == 0 ? D3DWRAP_U | D3DWRAP_V : 0);
    const uint32_t texture = r.Below(uint32_t(w.textures.size()) + 1);
    d->SetTexture(0, texture < w.textures.size() ? w.textures[texture] : nullptr);
    d->SetTextureStageState(0, D3DTSS_COLOROP,
                            r.Below(2) ? uint32_t(raster::TOP_MODULATE) : pick(ops, 6));
    d->SetTextureStageState(0, D3DTSS_COLORARG1, raster::TA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2,
                            r.Below(2) ? raster::TA_DIFFUSE : raster::TA_CURRENT);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP,
                            r.Below(2) ? uint32_t(raster::TOP_SELECTARG1) : pick(ops, 6));
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, raster::TA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, raster::TA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_MAGFILTER, r.Below(2) ? D3DTFG_LINEAR : D3DTFG_POINT);
    d->SetTextureStageState(0, D3DTSS_MINFILTER, r.Below(2) ? D3DTFN_LINEAR : D3DTFN_POINT);
    d->SetTextureStageState(0, D3DTSS_ADDRESS,
                            r.Below(3) == 0 ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
}

// Triangles of every size, partly off the target, some needing clipping (before the near
// plane, beyond the far one, behind the eye, past the guard band) and a few with bad numbers.
std::vector<raster::Vertex> RandomTriangles(Random &r, int w, int h) {
    std::vector<raster::Vertex> v;
    const int count = 1 + int(r.Below(12));
    for (int i = 0; i < count; ++i) {
        const float sizes[] = {1.5f, 6.0f, 25.0f, float(h), 4.0f * float(h)};
        const float size = sizes[r.Below(5)];
        const float cx = r.Range(-10.0f, float(w) + 10.0f), cy = r.Range(-10.0f, float(h) + 10.0f);
        const uint32_t odd = r.Below(24);
        for (int k = 0; k < 3; ++k) {
            raster::Vertex p = TL(cx + r.Range(-size, size), cy + r.Range(-size, size), r.Next(),
                                  r.Range(0.0f, 1.0f), r.Range(0.05f, 2.0f), r.Range(-2.0f, 3.0f),
                                  r.Range(-2.0f, 3.0f));
            if (odd == 0)
                p.z = r.Range(-0.5f, 1.5f);
            if (odd == 1 && k == 1)
                p.rhw = -p.rhw;
            if (odd == 2 && k == 2)
                p.y = 1e6f;
            if (odd == 3 && k == 0)
                p.x = std::numeric_limits<float>::quiet_NaN();
            if (odd == 4)
                p.y = float(h) - 0.5f + float(k); // along the last rows
            v.push_back(p);
        }
    }
    return v;
}

// Random text through the target's drawing context, in either background mode; now and then
// the context's pixels are asked for in the middle, which waits for the queued work.
void RandomText(Random &r, DirectDrawSurface *target) {
    surface::HDC dc = nullptr;
    ASSERT_EQ(target->GetDC(&dc), surface::DD_OK);
    text::SetBkMode(dc, r.Below(2) ? text::OPAQUE : text::TRANSPARENT);
    text::SetBkColor(dc, r.Next());
    const int lines = 1 + int(r.Below(3));
    for (int i = 0; i < lines; ++i) {
        if (r.Below(6) == 0) {
            EXPECT_NE(surface::DC_Pixels(dc), nullptr);
        }
        text::SetTextColor(dc, r.Next());
        char line[8];
        for (char &c : line)
            c = char(' ' + r.Below(95));
        EXPECT_TRUE(text::TextOutA(dc, int(r.Below(uint32_t(target->Width()))) - 8,
                                   int(r.Below(uint32_t(target->Height()))) - 8, line,
                                   int(r.Below(9))));
    }
    ASSERT_EQ(target->ReleaseDC(dc), surface::DD_OK);
}

// The same random frames through a device: states, textures, viewports, clears and draws as
// lists, strips and fans; with text, also text through the target's drawing context between
// draws and each frame's whole copy onto present at its end, the scene's end not waiting.
void RandomFrames(World &w, Rig &rig, uint32_t seed, bool withText = false,
                  DirectDrawSurface *present = nullptr) {
    Random r{seed};
    Direct3DDevice *d = rig.dev;
    const int W = rig.target->Width(), H = rig.target->Height();
    for (int frame = 0; frame < 6; ++frame) {
        D3DVIEWPORT7 vp{0, 0, uint32_t(W), uint32_t(H), 0.0f, 1.0f};
        if (frame % 2) {
            vp.dwX = r.Below(uint32_t(W / 2));
            vp.dwY = r.Below(uint32_t(H / 2));
            vp.dwWidth = 1 + r.Below(uint32_t(W) - vp.dwX);
            vp.dwHeight = 1 + r.Below(uint32_t(H) - vp.dwY);
        }
        ASSERT_EQ(d->SetViewport(&vp), D3D_OK);
        d->BeginScene();
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, r.Next(), r.Range(0.5f, 1.0f), 0);
        for (int draw = 0; draw < 60; ++draw) {
            if (r.Below(10) == 0) {
                D3DRECT rect{int32_t(r.Below(uint32_t(W))) - 4, int32_t(r.Below(uint32_t(H))) - 4,
                             0, 0};
                rect.x2 = rect.x1 + 1 + int32_t(r.Below(uint32_t(W)));
                rect.y2 = rect.y1 + 1 + int32_t(r.Below(uint32_t(H)));
                d->Clear(1, &rect, r.Below(2) ? D3DCLEAR_TARGET : D3DCLEAR_ZBUFFER, r.Next(),
                         r.Range(0.0f, 1.0f), 0);
            }
            RandomStates(r, d, w);
            std::vector<raster::Vertex> v = RandomTriangles(r, W, H);
            const uint32_t type = r.Below(4) == 0
                                      ? (r.Below(2) ? D3DPT_TRIANGLESTRIP : D3DPT_TRIANGLEFAN)
                                      : D3DPT_TRIANGLELIST;
            ASSERT_EQ(d->DrawPrimitive(type, D3DFVF_TLVERTEX, v.data(), uint32_t(v.size()), 0),
                      D3D_OK);
            if (withText && r.Below(8) == 0)
                RandomText(r, rig.target);
        }
        d->EndScene();
        if (withText)
            RandomText(r, rig.target);
        if (present) {
            ASSERT_EQ(present->Blt(nullptr, rig.target, nullptr, surface::DDBLT_WAIT, nullptr),
                      surface::DD_OK);
        }
    }
}

TEST(Device3DBands, RandomFramesMatchOneThread) {
    World w;
    const struct {
        int bpp, width, height, threads;
    } cases[] = {
        {32, 61, 97, 2}, {32, 61, 97, 8}, {16, 61, 97, 3}, {32, 7, 5, 8}, {16, 40, 130, 8}};
    for (const auto &c : cases) {
        for (uint32_t seed : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << c.bpp << " bits " << c.width << "x" << c.height
                                            << ", " << c.threads << " threads, seed " << seed);
            Rig one(w, c.width, c.height, c.bpp, 1), many(w, c.width, c.height, c.bpp, c.threads);
            RandomFrames(w, one, seed);
            RandomFrames(w, many, seed);
            EXPECT_EQ(one.dev->RasterThreads(), 1);
            EXPECT_EQ(many.dev->RasterThreads(), c.threads);
            EXPECT_TRUE(Bytes(one.target) == Bytes(many.target));
            EXPECT_TRUE(one.Depth() == many.Depth());
            EXPECT_EQ(one.dev->Calls().triangles, many.dev->Calls().triangles);
            EXPECT_EQ(one.dev->Calls().pixels, many.dev->Calls().pixels);
            EXPECT_GT(one.dev->Calls().pixels, 0u);
        }
    }
}

// Frames with text drawn between their draws and each frame copied whole onto a present surface
// at its end, the next frame's draws queued behind it.
TEST(Device3DBands, TextAndPresentedCopiesMatchOneThread) {
    World w;
    const struct {
        int bpp, width, height, threads;
    } cases[] = {{32, 70, 90, 4}, {16, 70, 90, 8}, {32, 9, 200, 3}};
    for (const auto &c : cases) {
        for (uint32_t seed : {3u, 4u}) {
            SCOPED_TRACE(testing::Message() << c.bpp << " bits " << c.width << "x" << c.height
                                            << ", " << c.threads << " threads, seed " << seed);
            const surface::DDPIXELFORMAT pf = c.bpp == 16 ? surface::PixelFormat_R5G6B5()
                                                          : surface::PixelFormat_X8R8G8B8();
            Rig one(w, c.width, c.height, c.bpp, 1), many(w, c.width, c.height, c.bpp, c.threads);
            DirectDrawSurface *shownOne =
                MakeSurface(w.dd, c.width, c.height, pf, surface::DDSCAPS_OFFSCREENPLAIN);
            DirectDrawSurface *shownMany =
                MakeSurface(w.dd, c.width, c.height, pf, surface::DDSCAPS_OFFSCREENPLAIN);
            RandomFrames(w, one, seed, true, shownOne);
            RandomFrames(w, many, seed, true, shownMany);
            EXPECT_TRUE(Bytes(shownOne) == Bytes(shownMany));
            EXPECT_TRUE(Bytes(one.target) == Bytes(many.target));
            EXPECT_TRUE(Bytes(shownOne) == Bytes(one.target));
            EXPECT_TRUE(one.Depth() == many.Depth());
            EXPECT_EQ(one.dev->Calls().pixels, many.dev->Calls().pixels);
            shownMany->Release();
            shownOne->Release();
        }
    }
}

// Every triangle drawn whole, over what was drawn before.
void NoCullNoDepth(Direct3DDevice *d) {
    d->SetRenderState(D3DRENDERSTATE_CULLMODE, CULL_NONE);
    d->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_FALSE);
}

// A full-target quad in one colour, textured with t (or none).
void Quad(Direct3DDevice *d, float x0, float y0, float x1, float y1, uint32_t colour) {
    raster::Vertex v[6] = {TL(x0, y0, colour, 0.5f, 1, 0, 0), TL(x1, y0, colour, 0.5f, 1, 1, 0),
                           TL(x0, y1, colour, 0.5f, 1, 0, 1), TL(x1, y0, colour, 0.5f, 1, 1, 0),
                           TL(x1, y1, colour, 0.5f, 1, 1, 1), TL(x0, y1, colour, 0.5f, 1, 0, 1)};
    ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, v, 6, 0), D3D_OK);
}

uint32_t Pixel32(DirectDrawSurface *s, int x, int y) {
    std::vector<uint8_t> b = Bytes(s);
    uint32_t v;
    std::memcpy(&v, b.data() + size_t(y) * s->Pitch() + size_t(x) * 4, 4);
    return v & 0xFFFFFF;
}

// A one-texel texture of the given colour in its own format.
void SetTexel(DirectDrawSurface *t, uint32_t rgb) {
    surface::DDSURFACEDESC2 d;
    ASSERT_EQ(t->Lock(nullptr, &d, 0, nullptr), surface::DD_OK);
    if (t->Format().dwRGBBitCount == 16) {
        uint16_t v =
            uint16_t(((rgb >> 19) & 31) << 11 | ((rgb >> 10) & 63) << 5 | ((rgb >> 3) & 31));
        std::memcpy(d.lpSurface, &v, 2);
    } else {
        std::memcpy(d.lpSurface, &rgb, 4);
    }
    t->Unlock(nullptr);
}

// Changes to a texture between two queued draws: by a lock, by a blit onto it, and by its
// end while the draw that used it is still queued. Each draw shows the texture as it was.
TEST(Device3DBands, TextureChangesReachOnlyLaterDraws) {
    for (bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16-bit texture" : "32-bit texture");
        World w;
        Rig rig(w, 32, 64, 32, 4);
        Direct3DDevice *d = rig.dev;
        NoCullNoDepth(d);
        const surface::DDPIXELFORMAT pf = sixteen ? surface::PixelFormat_R5G6B5()
                                                  : surface::PixelFormat_X8R8G8B8();
        DirectDrawSurface *t = MakeSurface(w.dd, 1, 1, pf, surface::DDSCAPS_TEXTURE);
        DirectDrawSurface *source = MakeSurface(w.dd, 1, 1, pf, surface::DDSCAPS_OFFSCREENPLAIN);
        SetTexel(source, 0x0000FF);
        SetTexel(t, 0xFF0000);
        d->SetTexture(0, t);
        d->BeginScene();
        Quad(d, 0, 0, 32, 16, 0xFFFFFFFF);
        SetTexel(t, 0x00FF00);
        Quad(d, 0, 16, 32, 32, 0xFFFFFFFF);
        ASSERT_EQ(t->Blt(nullptr, source, nullptr, surface::DDBLT_WAIT, nullptr), surface::DD_OK);
        Quad(d, 0, 32, 32, 48, 0xFFFFFFFF);
        // The last draw with t, then t goes: the device keeps no reference to a bound texture
        // it no longer binds, so the queued draw must be done before t's memory is.
        SetTexel(t, 0xFFFFFF);
        Quad(d, 0, 48, 32, 64, 0xFFFFFFFF);
        d->SetTexture(0, nullptr);
        if (!sixteen) {
            EXPECT_EQ(t->Release(), 0u);
        }
        d->EndScene();
        for (int x : {0, 31}) {
            EXPECT_EQ(Pixel32(rig.target, x, 0), 0xFF0000u);
            EXPECT_EQ(Pixel32(rig.target, x, 15), 0xFF0000u);
            EXPECT_EQ(Pixel32(rig.target, x, 16), 0x00FF00u);
            EXPECT_EQ(Pixel32(rig.target, x, 31), 0x00FF00u);
            EXPECT_EQ(Pixel32(rig.target, x, 32), 0x0000FFu);
            EXPECT_EQ(Pixel32(rig.target, x, 47), 0x0000FFu);
            EXPECT_EQ(Pixel32(rig.target, x, 48), 0xFFFFFFu);
            EXPECT_EQ(Pixel32(rig.target, x, 63), 0xFFFFFFu);
        }
        if (sixteen)
            t->Release();
        source->Release();
    }
}

// Reading the target, blitting from it or locking it between draws sees every draw before.
TEST(Device3DBands, TargetReadsSeeTheDrawsBefore) {
    World w;
    Rig rig(w, 16, 40, 32, 8);
    Direct3DDevice *d = rig.dev;
    d->SetRenderState(D3DRENDERSTATE_CULLMODE, CULL_NONE);
    DirectDrawSurface *copy =
        MakeSurface(w.dd, 16, 40, surface::PixelFormat_X8R8G8B8(), surface::DDSCAPS_OFFSCREENPLAIN);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x102030, 1.0f, 0);
    Quad(d, 0, 0, 16, 40, 0xFF405060);
    ASSERT_EQ(copy->Blt(nullptr, rig.target, nullptr, surface::DDBLT_WAIT, nullptr),
              surface::DD_OK);
    EXPECT_EQ(Pixel32(copy, 3, 39), 0x405060u);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x708090, 1.0f, 0);
    EXPECT_EQ(Pixel32(rig.target, 15, 0), 0x708090u);
    // A fill onto the target between two draws lands between them.
    Quad(d, 0, 0, 8, 40, 0xFFAABBCC);
    surface::DDBLTFX fx;
    fx.dwFillColor = 0xFF112233;
    surface::RECT left{0, 0, 4, 40};
    ASSERT_EQ(rig.target->Blt(&left, nullptr, nullptr, surface::DDBLT_COLORFILL, &fx),
              surface::DD_OK);
    d->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_FALSE);
    Quad(d, 2, 0, 6, 40, 0xFF445566);
    EXPECT_EQ(Pixel32(rig.target, 0, 20), 0x112233u);
    EXPECT_EQ(Pixel32(rig.target, 3, 39), 0x445566u);
    EXPECT_EQ(Pixel32(rig.target, 7, 0), 0xAABBCCu);
    EXPECT_EQ(Pixel32(rig.target, 9, 0), 0x708090u);
    EXPECT_EQ(d->Calls().clears, 2u);
    EXPECT_EQ(d->Calls().triangles, 6u);
    copy->Release();
}

// A whole copy of the target queued between draws holds the draws before it only, and a draw
// that samples the copy sees it complete.
TEST(Device3DBands, QueuedCopiesHoldTheDrawsBeforeThem) {
    World w;
    Rig rig(w, 16, 48, 32, 4);
    Direct3DDevice *d = rig.dev;
    NoCullNoDepth(d);
    DirectDrawSurface *copy =
        MakeSurface(w.dd, 16, 48, surface::PixelFormat_X8R8G8B8(),
                    surface::DDSCAPS_OFFSCREENPLAIN | surface::DDSCAPS_TEXTURE);
    DirectDrawSurface *half =
        MakeSurface(w.dd, 16, 24, surface::PixelFormat_X8R8G8B8(), surface::DDSCAPS_OFFSCREENPLAIN);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x000000, 1.0f, 0);
    Quad(d, 0, 0, 16, 48, 0xFF00FF00);
    ASSERT_EQ(copy->Blt(nullptr, rig.target, nullptr, surface::DDBLT_WAIT, nullptr),
              surface::DD_OK);
    Quad(d, 0, 0, 16, 48, 0xFFFF0000);
    // Not a whole copy of the same size: done at once, after the draws before.
    ASSERT_EQ(half->Blt(nullptr, rig.target, nullptr, surface::DDBLT_WAIT, nullptr),
              surface::DD_OK);
    // The copy as a texture, over the left half.
    d->SetTexture(0, copy);
    Quad(d, 0, 0, 8, 48, 0xFFFFFFFF);
    d->SetTexture(0, nullptr);
    for (int y : {0, 23, 24, 47}) {
        EXPECT_EQ(Pixel32(copy, 3, y), 0x00FF00u) << y;
        EXPECT_EQ(Pixel32(rig.target, 3, y), 0x00FF00u) << y;
        EXPECT_EQ(Pixel32(rig.target, 12, y), 0xFF0000u) << y;
    }
    EXPECT_EQ(Pixel32(half, 5, 20), 0xFF0000u);
    half->Release();
    copy->Release();
}

// Runs painted through the target's drawing context land between the draws queued before and
// after them, and the context's pixels, once asked for, hold both the draws and runs before.
TEST(Device3DBands, DrawingContextRunsLandBetweenTheDraws) {
    World w;
    for (int threads : {1, 4, 8}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        Rig rig(w, 16, 48, 32, threads);
        Direct3DDevice *d = rig.dev;
        NoCullNoDepth(d);
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x000000, 1.0f, 0);
        Quad(d, 0, 0, 16, 48, 0xFFFF0000);
        surface::HDC dc = nullptr;
        ASSERT_EQ(rig.target->GetDC(&dc), surface::DD_OK);
        std::vector<surface::PixelRun> runs;
        for (int y = 0; y < 48; ++y)
            runs.push_back({y, 2, 12, 0x0000FF});
        runs.push_back({47, 14, 16, 0x00FFFF}); // ends at the last pixel
        surface::DC_Paint(dc, runs.data(), runs.size());
        ASSERT_EQ(rig.target->ReleaseDC(dc), surface::DD_OK);
        Quad(d, 8, 0, 16, 48, 0xFF00FF00);
        ASSERT_EQ(rig.target->GetDC(&dc), surface::DD_OK);
        const surface::PixelRun before{10, 0, 16, 0xFFFFFF}, after{20, 0, 1, 0x808080};
        surface::DC_Paint(dc, &before, 1);
        const uint8_t *p = surface::DC_Pixels(dc);
        ASSERT_NE(p, nullptr);
        auto at = [&](int x, int y) {
            uint32_t v;
            std::memcpy(&v, p + size_t(y) * size_t(dc->pitch) + size_t(x) * 4, 4);
            return v & 0xFFFFFF;
        };
        EXPECT_EQ(at(0, 0), 0xFF0000u);
        EXPECT_EQ(at(3, 47), 0x0000FFu);
        EXPECT_EQ(at(9, 30), 0x00FF00u);
        EXPECT_EQ(at(5, 10), 0xFFFFFFu);
        surface::DC_Paint(dc, &after, 1);
        EXPECT_EQ(at(0, 20), 0x808080u);
        ASSERT_EQ(rig.target->ReleaseDC(dc), surface::DD_OK);
        Quad(d, 0, 40, 16, 48, 0xFF123456);
        EXPECT_EQ(Pixel32(rig.target, 15, 47), 0x123456u);
        EXPECT_EQ(Pixel32(rig.target, 15, 39), 0x00FF00u);
        EXPECT_EQ(Pixel32(rig.target, 1, 39), 0xFF0000u);
        EXPECT_EQ(Pixel32(rig.target, 3, 39), 0x0000FFu);
        EXPECT_EQ(Pixel32(rig.target, 0, 20), 0x808080u);
    }
}

// Copies queued onto the same surface frame after frame each hold their own frame; a copy onto
// a texture that a queued draw samples waits for that draw.
TEST(Device3DBands, RepeatedCopiesAndCopiesOntoTexturesKeepTheirOrder) {
    World w;
    Rig rig(w, 16, 32, 32, 4);
    Direct3DDevice *d = rig.dev;
    NoCullNoDepth(d);
    DirectDrawSurface *shown =
        MakeSurface(w.dd, 16, 32, surface::PixelFormat_X8R8G8B8(), surface::DDSCAPS_OFFSCREENPLAIN);
    DirectDrawSurface *t =
        MakeSurface(w.dd, 16, 32, surface::PixelFormat_X8R8G8B8(), surface::DDSCAPS_TEXTURE);
    const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
    for (uint32_t c : colours) {
        d->BeginScene();
        Quad(d, 0, 0, 16, 32, 0xFF000000 | c);
        d->EndScene();
        ASSERT_EQ(shown->Blt(nullptr, rig.target, nullptr, surface::DDBLT_WAIT, nullptr),
                  surface::DD_OK);
    }
    Quad(d, 0, 0, 16, 32, 0xFFFFFFFF);
    EXPECT_EQ(Pixel32(shown, 7, 31), 0x0000FFu);
    SetTexel(t, 0xABCDEF);
    d->SetTexture(0, t);
    d->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
    // Column 0, every row from the first texel at half brightness: a draw that sampled the
    // copy instead would be darker.
    const uint32_t grey = 0xFF808080;
    raster::Vertex column[6] = {TL(0, 0, grey), TL(1, 0, grey),  TL(0, 32, grey),
                                TL(1, 0, grey), TL(1, 32, grey), TL(0, 32, grey)};
    ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, column, 6, 0), D3D_OK);
    d->SetTexture(0, nullptr);
    Quad(d, 1, 0, 16, 32, 0xFF000000);
    ASSERT_EQ(t->Blt(nullptr, rig.target, nullptr, surface::DDBLT_WAIT, nullptr), surface::DD_OK);
    Quad(d, 1, 0, 16, 32, 0xFF00FF00);
    const uint32_t half = Pixel32(rig.target, 0, 0);
    EXPECT_NE(half, 0xABCDEFu);
    EXPECT_NE(half, 0u);
    for (int y = 0; y < 32; ++y) {
        EXPECT_EQ(Pixel32(rig.target, 0, y), half) << y;
        EXPECT_EQ(Pixel32(t, 0, y), half) << y;
    }
    EXPECT_EQ(Pixel32(t, 1, 0), 0x000000u);
    EXPECT_EQ(Pixel32(rig.target, 1, 0), 0x00FF00u);
    t->Release();
    shown->Release();
}

// Far more draws, vertices and runs than the queue holds at once, in one long stretch with no
// wait: the queue reuses its room as the bands finish with it. Some draws are larger than all
// of the room there was.
TEST(Device3DBands, LongStretchesReuseTheQueueAndMatchOneThread) {
    World w;
    for (int threads : {3, 8}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        Rig one(w, 37, 53, 32, 1), many(w, 37, 53, 32, threads);
        for (Rig *rig : {&one, &many}) {
            Random r{11};
            Direct3DDevice *d = rig->dev;
            d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
            for (int draw = 0; draw < 2500; ++draw) {
                RandomStates(r, d, w);
                std::vector<raster::Vertex> v = RandomTriangles(r, 37, 53);
                const uint32_t big = r.Below(400);
                if (big < 3) {
                    // Repeated until the draw is tens of thousands of vertices, once past 65,536.
                    const size_t copies = big == 0 ? 90000 / v.size() + 1 : 20000 / v.size() + 1;
                    std::vector<raster::Vertex> many(v.size() * copies);
                    for (size_t i = 0; i < many.size(); ++i)
                        many[i] = v[i % v.size()];
                    v.swap(many);
                }
                ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, v.data(),
                                           uint32_t(v.size()), 0),
                          D3D_OK);
                if (r.Below(4) == 0) {
                    surface::HDC dc = nullptr;
                    ASSERT_EQ(rig->target->GetDC(&dc), surface::DD_OK);
                    std::vector<surface::PixelRun> runs(1 + r.Below(200));
                    for (surface::PixelRun &run : runs) {
                        run.y = int32_t(r.Below(53));
                        run.x0 = int32_t(r.Below(37));
                        run.x1 = run.x0 + 1 + int32_t(r.Below(uint32_t(37 - run.x0)));
                        run.raw = r.Next();
                    }
                    surface::DC_Paint(dc, runs.data(), runs.size());
                    ASSERT_EQ(rig->target->ReleaseDC(dc), surface::DD_OK);
                }
            }
        }
        EXPECT_TRUE(Bytes(one.target) == Bytes(many.target));
        EXPECT_TRUE(one.Depth() == many.Depth());
        EXPECT_EQ(one.dev->Calls().triangles, many.dev->Calls().triangles);
        EXPECT_EQ(one.dev->Calls().pixels, many.dev->Calls().pixels);
    }
}

// Bands that set up again at once every piece another thread has taken but not finished (as
// they do when that thread loses its core for long) draw the same frames.
TEST(Device3DBands, PiecesSetUpAgainByWaitingBandsMatchOneThread) {
    World w;
    RedoSetUpAfter(0);
    for (uint32_t seed : {5u, 6u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Rig one(w, 80, 120, 32, 1), many(w, 80, 120, 32, 8);
        RandomFrames(w, one, seed, true);
        RandomFrames(w, many, seed, true);
        EXPECT_TRUE(Bytes(one.target) == Bytes(many.target));
        EXPECT_TRUE(one.Depth() == many.Depth());
        EXPECT_EQ(one.dev->Calls().triangles, many.dev->Calls().triangles);
        EXPECT_EQ(one.dev->Calls().pixels, many.dev->Calls().pixels);
    }
    RedoSetUpAfter(200);
}

// A device that ends with work queued finishes it first; so does one whose thread count
// changes.
TEST(Device3DBands, EndAndThreadChangeFinishTheQueue) {
    World w;
    for (bool end : {true, false}) {
        Rig one(w, 48, 80, 32, 1), many(w, 48, 80, 32, 6);
        for (Rig *rig : {&one, &many}) {
            Random r{5};
            Direct3DDevice *d = rig->dev;
            d->SetRenderState(D3DRENDERSTATE_CULLMODE, CULL_NONE);
            d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
            d->BeginScene();
            for (int i = 0; i < 200; ++i) {
                std::vector<raster::Vertex> v = RandomTriangles(r, 48, 80);
                d->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, v.data(), uint32_t(v.size()),
                                 0);
            }
            if (end) {
                d->Release();
                rig->dev = nullptr;
            } else {
                d->SetRasterThreads(rig == &one ? 3 : 1);
            }
        }
        EXPECT_TRUE(Bytes(one.target) == Bytes(many.target));
    }
}

// The thread count: the setting's number when it is one, else the processors the process may
// run on, at most four.
TEST(Device3DBands, ThreadCountFollowsTheSettingElseTheAffinityMask) {
    const struct {
        const char *setting;
        int processors, threads;
    } cases[] = {{nullptr, 1, 1},  {nullptr, 2, 2}, {nullptr, 3, 3}, {nullptr, 4, 4},
                 {nullptr, 64, 4}, {nullptr, 0, 1}, {"1", 16, 1},    {"6", 1, 6},
                 {"200", 4, 64},   {"0", 3, 3},     {"-2", 3, 3},    {"4x", 2, 2},
                 {"", 8, 4}};
    for (const auto &c : cases)
        EXPECT_EQ(RasterThreadsFor(c.setting, c.processors), c.threads)
            << (c.setting ? c.setting : "unset") << " " << c.processors;
}

// A process pinned to one processor counts one, and so draws on one thread by default.
TEST(Device3DBands, PinnedToOneProcessorTheDefaultIsOneThread) {
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &mine))
        ++cpu;
    ASSERT_LT(cpu, CPU_SETSIZE);
    EXPECT_EQ(os::UsableProcessors(), CPU_COUNT(&mine));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0)
            _exit(2);
        _exit(os::UsableProcessors() == 1 && RasterThreadsFor(nullptr, os::UsableProcessors()) == 1
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The set-up lists of a long run stay those of the work in flight (a frame drawn while the
// next is queued), however many draws pass through the queue's slots.
TEST(Device3DBands, SetUpListsStayThoseOfTheFramesInFlight) {
    constexpr int W = 64, H = 48;
    std::vector<uint32_t> pixels(W * H), shown(W * H);
    std::vector<float> depth(W * H);
    raster::Target t;
    t.pixels = reinterpret_cast<uint8_t *>(pixels.data());
    t.pitch = W * 4, t.width = W, t.height = H;
    t.depth = depth.data(), t.depthPitch = W;
    raster::State s;
    s.zEnable = true;
    BandQueue q(4);
    Random r{77};
    constexpr int Draws = 6, Triangles = 300; // three pieces a draw
    size_t most = 0;
    for (int frame = 0; frame < 400; ++frame) {
        q.Clear(t, 0, 0, W, H, true, 0, true, 1.0f);
        for (int d = 0; d < Draws; ++d) {
            std::vector<raster::Vertex> v;
            for (int i = 0; i < 3 * Triangles; ++i)
                v.push_back(TL(r.Range(0.0f, W), r.Range(0.0f, H), r.Next(), r.Range(0.0f, 1.0f),
                               1.0f, 0.0f, 0.0f));
            q.Draw(s, t, v.data(), int(v.size()));
        }
        q.Copy(t, reinterpret_cast<uint8_t *>(shown.data()), W * 4);
        most = std::max(most, q.SetUpLists());
    }
    uint64_t triangles = 0, written = 0;
    q.Finish(&triangles, &written);
    EXPECT_EQ(triangles, uint64_t(400 * Draws * Triangles));
    EXPECT_GT(most, 0u);
    EXPECT_LE(most, size_t((BandQueue::FramesDrawn + 1) * Draws * 3))
        << "lists of the frames in flight at most";
}

// A paced game's frames are drawn on the calling thread alone; a busy one's in bands where they
// are quicker so, else alone too; the pixels are the same throughout. The clock gives each
// look's frames the time of the way they were drawn.
struct FakePace {
    PaceReading at{0, 1};
    double busy = 0.0;
    uint64_t aloneStep = 0, bandsStep = 0; // ns of a look at each way, each a whole look
    Direct3DDevice *dev = nullptr;
} fakePace;
PaceReading FakePaceClock() {
    const uint64_t step = fakePace.dev->DrawsAlone() ? fakePace.aloneStep : fakePace.bandsStep;
    fakePace.at.wall += step;
    fakePace.at.cpu += uint64_t(fakePace.busy * double(step));
    return fakePace.at;
}

// One thread and four, the four's looks timed by the fake clock.
struct PacedPair {
    World w;
    Rig one{w, 40, 32, 32, 1}, many{w, 40, 32, 32, 4};
    PacedPair() {
        fakePace.dev = many.dev;
        SetPaceClock(FakePaceClock);
    }
    ~PacedPair() { SetPaceClock(nullptr); }
};
constexpr uint64_t Ms = 1000000;

TEST(Device3DBands, IdleFramesAndSlowerBandsDrawOnOneThread) {
    PacedPair pair;
    Rig &one = pair.one, &many = pair.many;
    const struct {
        double busy;
        uint64_t aloneMs, bandsMs;
        int frames;
        bool alone;
    } phases[] = {{0.9, 120, 60, 100, false}, {0.05, 120, 60, 100, true}, {0.5, 120, 60, 100, true},
                  {1.0, 120, 60, 100, false}, {1.0, 120, 116, 800, true}, {0.2, 120, 60, 100, true},
                  {2.0, 120, 55, 100, false}};
    Random r{31};
    for (const auto &phase : phases) {
        fakePace.busy = phase.busy;
        fakePace.aloneStep = phase.aloneMs * Ms, fakePace.bandsStep = phase.bandsMs * Ms;
        for (int frame = 0; frame < phase.frames; ++frame) {
            const uint32_t seed = r.Next();
            for (Rig *rig : {&one, &many}) {
                Random local{seed};
                Direct3DDevice *d = rig->dev;
                d->SetRenderState(D3DRENDERSTATE_CULLMODE, CULL_NONE);
                d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, local.Next(), 1.0f, 0);
                d->BeginScene();
                for (int i = 0; i < 3; ++i) {
                    std::vector<raster::Vertex> v = RandomTriangles(local, 40, 32);
                    d->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, v.data(),
                                     uint32_t(v.size()), 0);
                }
                d->EndScene();
            }
            ASSERT_TRUE(Bytes(one.target) == Bytes(many.target))
                << phase.busy << " frame " << frame;
        }
        EXPECT_EQ(many.dev->DrawsAlone(), phase.alone) << phase.busy << " " << phase.bandsMs;
        EXPECT_FALSE(one.dev->DrawsAlone());
    }
    EXPECT_TRUE(one.Depth() == many.Depth());
}

size_t ProcessThreads() {
    size_t n = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task"))
        n += entry.is_directory();
    return n;
}

// One frame of random triangles from the seed, drawn alike on both rigs.
void DrawOnBoth(uint32_t seed, Rig &a, Rig &b) {
    for (Rig *rig : {&a, &b}) {
        Random local{seed};
        Direct3DDevice *d = rig->dev;
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, local.Next(), 1.0f, 0);
        d->BeginScene();
        std::vector<raster::Vertex> v = RandomTriangles(local, 40, 32);
        d->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, v.data(), uint32_t(v.size()), 0);
        d->EndScene();
    }
}

// A device with the default count starts on the calling thread: a paced game never starts
// band threads; busy frames that bands draw quicker go to them.
TEST(Device3DBands, TheDefaultCountStartsAloneUntilTheFramesAreBusy) {
    if (RasterThreadsSetting() < 2 || RasterThreadsAsked())
        GTEST_SKIP() << "the default count is one thread, or VESKAR_RASTER_THREADS is set";
    World w;
    Rig one(w, 40, 32, 32, 1), fresh(w, 40, 32, 32, 0);
    EXPECT_TRUE(fresh.dev->DrawsAlone());
    const size_t bands = size_t(RasterThreadsSetting());
    size_t last = ProcessThreads();
    fakePace.dev = fresh.dev;
    SetPaceClock(FakePaceClock);
    // The process's threads after each phase: as many as before (0), or the band threads
    // more (1) or fewer (-1); counted in the whole process, where a sanitizer may start one
    // of its own along with the first.
    const struct {
        double busy;
        bool alone;
        int change;
    } phases[] = {{0.1, true, 0}, {0.9, false, 1}, {0.05, true, -1}};
    Random r{57};
    for (const auto &phase : phases) {
        fakePace.busy = phase.busy;
        fakePace.aloneStep = 120 * Ms, fakePace.bandsStep = 60 * Ms;
        for (int frame = 0; frame < 100; ++frame) {
            DrawOnBoth(r.Next(), one, fresh);
            ASSERT_TRUE(Bytes(one.target) == Bytes(fresh.target))
                << phase.busy << " frame " << frame;
        }
        EXPECT_EQ(fresh.dev->DrawsAlone(), phase.alone) << phase.busy;
        const size_t now = ProcessThreads();
        if (phase.change == 0)
            EXPECT_EQ(now, last) << phase.busy;
        else if (phase.change > 0)
            EXPECT_GE(now, last + bands) << phase.busy;
        else
            EXPECT_LE(now + bands, last) << phase.busy;
        last = now;
    }
    SetPaceClock(nullptr);
}

// Busy frames that bands draw quicker: the look at one thread now and then keeps the band
// threads asleep for the bands' return, and an idle phase then ends them.
TEST(Device3DBands, TryingOneThreadKeepsTheBandThreads) {
    PacedPair pair;
    Rig &one = pair.one, &many = pair.many;
    fakePace.aloneStep = 120 * Ms, fakePace.bandsStep = 60 * Ms;
    Random r{91};
    size_t banded = 0, fewest = SIZE_MAX, most = 0;
    int aloneFrames = 0;
    for (double busy : {1.0, 0.05}) {
        fakePace.busy = busy;
        for (int frame = 0; frame < 120; ++frame) {
            DrawOnBoth(r.Next(), one, many);
            ASSERT_TRUE(Bytes(one.target) == Bytes(many.target)) << busy << " frame " << frame;
            if (busy < 1.0)
                continue;
            const size_t now = ProcessThreads();
            banded = frame == 0 ? now : banded;
            fewest = std::min(fewest, now), most = std::max(most, now);
            aloneFrames += many.dev->DrawsAlone();
        }
    }
    EXPECT_GT(aloneFrames, 0) << "one thread was tried";
    EXPECT_EQ(fewest, banded);
    EXPECT_EQ(most, banded);
    EXPECT_TRUE(many.dev->DrawsAlone());
    EXPECT_LE(ProcessThreads() + 4, banded) << "idle: the band threads ended";
}

} // namespace
