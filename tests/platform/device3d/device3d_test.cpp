/*
 * Checks the device by driving it through its public calls and reading back return codes, call
 * counters and the target's pixels. Each test builds a Rig, sets states on its device, draws
 * vertices that are mostly made by TL in screen coordinates, then reads single pixels with At or
 * the whole target with Frame. The Device3D tests compare exact values, while the Device3DFrames
 * tests hand the frame to a golden comparison under a name. States persist on a device from one
 * draw to the next, so the order of the SetRenderState and SetTexture calls within a test matters.
 */
#include "platform/device3d/device3d.h"

#include "device3d_surfaces.h"
#include "frame_util.h"
#include "platform/raster/frame_tga.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace device3d;
using surface::DirectDrawSurface;

// A DirectDraw object, a render target and a device over it.
struct Rig {
    // The Rig holds one reference through each of these pointers and drops it in the destructor.
    // Pass a Rig by reference, since a copy would release the same objects a second time.
    surface::DirectDraw *dd = nullptr;
    Direct3D *d3d = nullptr;
    DirectDrawSurface *target = nullptr;
    Direct3DDevice *dev = nullptr;
    // Only a bpp of 16 selects R5G6B5; any other value gives a 32-bit target.
    Rig(int w, int h, int bpp = 32) {
        surface::DirectDrawCreate(nullptr, &dd, nullptr);
        Direct3DCreate(dd, &d3d);
        target = MakeSurface(
            w, h, bpp == 16 ? surface::PixelFormat_R5G6B5() : surface::PixelFormat_X8R8G8B8(),
            surface::DDSCAPS_OFFSCREENPLAIN | surface::DDSCAPS_3DDEVICE);
        EXPECT_EQ(d3d->CreateDevice(IID_IDirect3DRGBDevice, target, &dev), D3D_OK);
    }
    // Releases in the reverse order of creation, so the device goes before the target it draws to
    // and the DirectDraw object goes last.
    ~Rig() {
        dev->Release();
        target->Release();
        d3d->Release();
        dd->Release();
    }
    // The returned surface belongs to the caller, who must release it; the Rig does not keep track
    // of it.
    DirectDrawSurface *MakeSurface(int w, int h, const surface::DDPIXELFORMAT &pf, uint32_t caps) {
        return test::MakeSurface(dd, w, h, pf, caps);
    }
    // Reads one pixel as 0xRRGGBB whatever the target's depth. Settle comes before the memory is
    // read, and the top byte is masked off so that expectations need not mention alpha or the
    // unused X byte. There is no bounds check: x and y must lie inside the target.
    uint32_t At(int x, int y) const {
        target->Settle();
        const uint8_t *p = target->Pixels() + size_t(y) * target->Pitch();
        if (target->Format().dwRGBBitCount == 16) {
            uint16_t v;
            // memcpy reads the pixel without casting the byte pointer to a wider type, which
            // avoids alignment and aliasing trouble.
            std::memcpy(&v, p + x * 2, 2);
            return surface::PixelFormat_ToArgb(target->Format(), v) & 0xFFFFFF;
        }
        uint32_t v;
        std::memcpy(&v, p + x * 4, 4);
        return v & 0xFFFFFF;
    }
    // Settles the target first, as At does, and passes the pitch along because rows may be longer
    // than width times pixel size. The format handed over must match the one chosen in the
    // constructor.
    raster::Frame Frame() const {
        raster::Frame f;
        target->Settle();
        raster::Frame_FromMemory(target->Pixels(), target->Width(), target->Height(),
                                 target->Pitch(),
                                 target->Format().dwRGBBitCount == 16 ? raster::Format::R5G6B5
                                                                      : raster::Format::X8R8G8B8,
                                 &f);
        return f;
    }
};

// Builds a vertex that is already in screen space. The zero after the diffuse colour is the
// specular colour, and rhw is 1 / w, so the default of 1 means no perspective.
raster::Vertex TL(float x, float y, uint32_t c, float z = 0.5f, float rhw = 1.0f, float u = 0,
                  float v = 0) {
    return {x, y, z, rhw, c, 0, u, v};
}

// SetRenderState takes a 32-bit word, so float states such as the fog range travel as their bit
// pattern. A plain conversion would turn 2.0f into the integer 2, which is a tiny number when read
// as a float.
uint32_t FloatWord(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

TEST(Device3D, DefaultsCapsAndTextureFormats) {
    Rig r(8, 8);
    uint32_t v = 0;
    r.dev->GetRenderState(D3DRENDERSTATE_CULLMODE, &v);
    EXPECT_EQ(v, uint32_t(CULL_CCW));
    r.dev->GetRenderState(D3DRENDERSTATE_ZFUNC, &v);
    EXPECT_EQ(v, uint32_t(raster::CMP_LESSEQUAL));
    r.dev->GetTextureStageState(0, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, uint32_t(raster::TOP_MODULATE));
    D3DVIEWPORT7 vp;
    r.dev->GetViewport(&vp);
    EXPECT_EQ(vp.dwWidth, 8u);
    EXPECT_EQ(vp.dvMaxZ, 1.0f);
    D3DDEVICEDESC7 caps;
    r.dev->GetCaps(&caps);
    EXPECT_EQ(caps.dwDevCaps & (D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_HWTRANSFORMANDLIGHT), 0u);
    // Masking two flags and expecting one proves both halves: sizes must be powers of two, but
    // textures need not be square.
    EXPECT_EQ(caps.dpcTriCaps.dwTextureCaps & (D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY),
              uint32_t(D3DPTEXTURECAPS_POW2));
    EXPECT_TRUE(caps.dpcTriCaps.dwRasterCaps & D3DPRASTERCAPS_FOGTABLE);
    EXPECT_EQ(caps.wMaxSimultaneousTextures, 1);
    std::vector<uint32_t> bits;
    // Returning 1 asks for the next format. Only the alpha flag is recorded, so the result pins
    // the count and the order: one format without alpha, then one with it.
    r.dev->EnumTextureFormats(
        [](surface::DDPIXELFORMAT *pf, void *ctx) {
            static_cast<std::vector<uint32_t> *>(ctx)->push_back(pf->dwFlags &
                                                                 surface::DDPF_ALPHAPIXELS);
            return HRESULT(1);
        },
        &bits);
    EXPECT_EQ(bits, (std::vector<uint32_t>{0, surface::DDPF_ALPHAPIXELS}));
    int devices = 0;
    r.d3d->EnumDevices(
        [](const char *desc, const char *, const D3DDEVICEDESC7 *, void *ctx) {
            ++*static_cast<int *>(ctx);
            EXPECT_LE(std::strlen(desc), 40u);
            return HRESULT(1);
        },
        &devices);
    EXPECT_EQ(devices, 1);
}

TEST(Device3D, ProcessVerticesProjectsThroughTheViewport) {
    Rig r(640, 480);
    // The engine's projection: FOV 48 degrees, near 10, far 1001, aspect W / H.
    float fov = 48.0f * 3.14159265f / 180.0f, nearZ = 10.0f, farZ = 1001.0f;
    // With these numbers c is about 2.246, q about 1.0101 and a about 1.333.
    float c = 1.0f / std::tan(fov / 2), q = farZ / (farZ - nearZ), a = 640.0f / 480.0f;
    D3DMATRIX p;
    std::memset(&p, 0, sizeof p);
    // The 1 in _34 copies z into w, so dividing by w gives a depth of q * (z - near) / z: 0 at z =
    // 10 and 1 at z = 1001.
    p._11 = c, p._22 = c * a, p._33 = q, p._34 = 1.0f, p._43 = -q * nearZ;
    r.dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &p);
    // Room for twelve vertices, of which the first four are written. Each output vertex is four
    // floats, x, y, z and rhw, so vertex i starts at out[4 * i].
    D3DVERTEXBUFFERDESC desc{D3DVBCAPS_SYSTEMMEMORY | D3DVBCAPS_DONOTCLIP, D3DFVF_XYZRHW, 4 + 8};
    Direct3DVertexBuffer *vb = nullptr;
    ASSERT_EQ(r.d3d->CreateVertexBuffer(&desc, &vb, 0), D3D_OK);
    float points[4][3] = {{0, 0, 100}, {10, 5, 100}, {0, 0, 0}, {0, 0, -50}};
    D3DDRAWPRIMITIVESTRIDEDDATA data;
    std::memset(&data, 0, sizeof data);
    // The stride is 12 bytes, three packed floats per point.
    data.position = {points, 12};
    ASSERT_EQ(vb->ProcessVerticesStrided(D3DVOP_TRANSFORM, 0, 4, &data, D3DFVF_XYZ, r.dev, 0),
              D3D_OK);
    float *out = nullptr;
    ASSERT_EQ(vb->Lock(0, reinterpret_cast<void **>(&out), nullptr), D3D_OK);
    EXPECT_FLOAT_EQ(out[0], 320.0f);
    EXPECT_FLOAT_EQ(out[1], 240.0f);
    EXPECT_NEAR(out[2], q * 90.0f / 100.0f, 1e-6);
    EXPECT_FLOAT_EQ(out[3], 0.01f);
    // The second point, (10, 5, 100), lands at about x = 320 + 71.87 = 391.87 and y = 240 - 35.94
    // = 204.06. The y term is subtracted because screen rows grow downwards.
    EXPECT_NEAR(out[4], 320.0f + c * 10.0f / 100.0f * 320.0f, 1e-3);
    EXPECT_NEAR(out[5], 240.0f - c * a * 5.0f / 100.0f * 240.0f, 1e-3);
    // At the eye w is kept tiny rather than zero; behind it w stays negative.
    EXPECT_TRUE(std::isfinite(out[8]) && std::isfinite(out[10]) && std::isfinite(out[11]));
    EXPECT_LT(out[15], 0.0f);
    vb->Unlock();
    // Starting at 9 with four vertices would end at 13, past the buffer's twelve, so the call is
    // refused. The counter below stays at 1, which shows that refused calls are not counted.
    EXPECT_EQ(vb->ProcessVerticesStrided(D3DVOP_TRANSFORM, 9, 4, &data, D3DFVF_XYZ, r.dev, 0),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(r.dev->Calls().processVertices, 1u);
    vb->Release();
}

TEST(Device3D, DrawsListsStripsAndFansInsideTheViewport) {
    Rig r(16, 16);
    r.dev->SetRenderState(D3DRENDERSTATE_CULLMODE, CULL_NONE);
    // Covers columns and rows 2 to 11.
    D3DVIEWPORT7 vp{2, 2, 10, 10, 0.0f, 1.0f};
    ASSERT_EQ(r.dev->SetViewport(&vp), D3D_OK);
    // 10 + 10 reaches 20 on a 16-pixel target. The refusal must leave the earlier viewport in
    // force, which the pixel checks below rely on.
    D3DVIEWPORT7 bad{10, 10, 10, 10, 0.0f, 1.0f};
    EXPECT_EQ(r.dev->SetViewport(&bad), D3DERR_INVALIDCALL);
    // With no rectangles the clear covers the viewport, not the whole target, so pixel (1, 1)
    // keeps its zero.
    r.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00203040, 1.0f, 0);
    EXPECT_EQ(r.At(2, 2), 0x203040u);
    EXPECT_EQ(r.At(1, 1), 0u);
    ASSERT_EQ(r.dev->BeginScene(), D3D_OK);
    EXPECT_EQ(r.dev->BeginScene(), D3DERR_SCENE_IN_SCENE);
    // Both shapes are wider than the viewport on purpose, so that the clipping is tested too.
    raster::Vertex strip[4] = {TL(0, 0, 0xFFFF0000), TL(16, 0, 0xFFFF0000), TL(0, 6, 0xFFFF0000),
                               TL(16, 6, 0xFFFF0000)};
    ASSERT_EQ(r.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, strip, 4, D3DDP_WAIT),
              D3D_OK);
    raster::Vertex fan[4] = {TL(0, 8, 0xFF00FF00), TL(16, 8, 0xFF00FF00), TL(16, 16, 0xFF00FF00),
                             TL(0, 16, 0xFF00FF00)};
    ASSERT_EQ(r.dev->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, fan, 4, D3DDP_WAIT), D3D_OK);
    ASSERT_EQ(r.dev->EndScene(), D3D_OK);
    EXPECT_EQ(r.dev->EndScene(), D3DERR_SCENE_NOT_IN_SCENE);
    // Rows 2..5 red and 8..11 green, columns 2..11, nothing outside the viewport.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            bool inside = x >= 2 && x < 12 && y >= 2 && y < 12;
            uint32_t expect = !inside ? 0u : y < 6 ? 0xFF0000u : y >= 8 ? 0x00FF00u : 0x203040u;
            ASSERT_EQ(r.At(x, y), expect) << x << "," << y;
        }
    EXPECT_EQ(r.dev->Calls().draws, 2u);
    EXPECT_EQ(r.dev->Calls().triangles, 4u);
    // The strip leaves 4 rows of 10 pixels and the fan another 4, which makes 80; pixels outside
    // the viewport are not counted. Four vertices give two triangles in each shape.
    EXPECT_EQ(r.dev->Calls().pixels, 80u);
}

TEST(Device3D, BadFormatsAndTypesAreRefused) {
    Rig r(8, 8);
    raster::Vertex v[3] = {TL(0, 0, 0), TL(8, 0, 0), TL(0, 8, 0)};
    EXPECT_EQ(r.dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZ, v, 3, 0),
              D3DERR_INVALIDVERTEXFORMAT);
    EXPECT_EQ(r.dev->DrawPrimitive(D3DPT_LINELIST, D3DFVF_TLVERTEX, v, 3, 0),
              D3DERR_INVALIDPRIMITIVETYPE);
    EXPECT_EQ(r.dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, nullptr, 3, 0),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(r.dev->SetRenderState(5000, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(r.dev->SetTextureStageState(9, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);
    D3DVERTEXBUFFERDESC desc{0, D3DFVF_TLVERTEX, 3};
    Direct3DVertexBuffer *vb = nullptr;
    ASSERT_EQ(r.d3d->CreateVertexBuffer(&desc, &vb, 0), D3D_OK);
    // Start 1 plus three vertices runs past the three in the buffer; the next call, from 0, fits
    // exactly.
    EXPECT_EQ(r.dev->DrawPrimitiveVB(D3DPT_TRIANGLELIST, vb, 1, 3, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(r.dev->DrawPrimitiveVB(D3DPT_TRIANGLELIST, vb, 0, 3, 0), D3D_OK);
    vb->Release();
    // A layout without diffuse draws white; an eight-bit target is refused.
    struct Small {
        float x, y, z, rhw;
    } s[3] = {{0, 0, 0.5f, 1}, {8, 0, 0.5f, 1}, {0, 8, 0.5f, 1}};
    r.dev->SetRenderState(D3DRENDERSTATE_CULLMODE, CULL_NONE);
    EXPECT_EQ(r.dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZRHW, s, 3, 0), D3D_OK);
    EXPECT_EQ(r.At(1, 1), 0xFFFFFFu);
    DirectDrawSurface *pal = r.MakeSurface(4, 4, surface::PixelFormat_Indexed8(), 0);
    Direct3DDevice *none = nullptr;
    EXPECT_EQ(r.d3d->CreateDevice(IID_IDirect3DRGBDevice, pal, &none), D3DERR_INVALIDCALL);
    EXPECT_EQ(none, nullptr);
    pal->Release();
}

TEST(Device3D, TexturesInEveryFormatAndTheirKey) {
    Rig r(4, 4);
    r.dev->SetRenderState(D3DRENDERSTATE_CULLMODE, CULL_NONE);
    // Pixel centres sit on whole coordinates here, so the quad starts at -0.5. Pixel 0 gets u =
    // 0.5 / 4.5 = 0.11, the left texel, and pixel 3 gets 3.5 / 4.5 = 0.78, the right one. White
    // diffuse leaves the texel colour unchanged under modulation.
    raster::Vertex quad[6] = {
        TL(-0.5f, -0.5f, 0xFFFFFFFF, 0.5f, 1, 0, 0), TL(4, -0.5f, 0xFFFFFFFF, 0.5f, 1, 1, 0),
        TL(-0.5f, 4, 0xFFFFFFFF, 0.5f, 1, 0, 1),     TL(4, -0.5f, 0xFFFFFFFF, 0.5f, 1, 1, 0),
        TL(4, 4, 0xFFFFFFFF, 0.5f, 1, 1, 1),         TL(-0.5f, 4, 0xFFFFFFFF, 0.5f, 1, 0, 1)};
    DirectDrawSurface *t16 =
        r.MakeSurface(2, 2, surface::PixelFormat_R5G6B5(), surface::DDSCAPS_TEXTURE);
    surface::DDSURFACEDESC2 d;
    ASSERT_EQ(t16->Lock(nullptr, &d, 0, nullptr), surface::DD_OK);
    uint16_t texels[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    // Copies row by row, two 16-bit texels at a time, because the pitch may be larger than the 4
    // bytes used.
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t *>(d.lpSurface) + y * d.lPitch, texels + 2 * y, 4);
    t16->Unlock(nullptr);
    r.dev->SetTexture(0, t16);
    r.dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, quad, 6, 0);
    EXPECT_EQ(r.At(0, 0), 0xFF0000u);
    EXPECT_EQ(r.At(3, 0), 0x00FF00u);
    EXPECT_EQ(r.At(0, 3), 0x0000FFu);
    // A change of the surface reaches the next draw; the key keys green.
    ASSERT_EQ(t16->Lock(nullptr, &d, 0, nullptr), surface::DD_OK);
    // Turns the top-left texel from red to green, so both top texels match the key and show the
    // clear colour, while the white one at the bottom right is still drawn.
    static_cast<uint16_t *>(d.lpSurface)[0] = 0x07E0;
    t16->Unlock(nullptr);
    surface::DDCOLORKEY key{0x07E0, 0x07E0};
    t16->SetColorKey(surface::DDCKEY_SRCBLT, &key);
    r.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x123456, 1.0f, 0);
    r.dev->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, 1);
    r.dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, quad, 6, 0);
    EXPECT_EQ(r.At(0, 0), 0x123456u);
    EXPECT_EQ(r.At(3, 0), 0x123456u);
    EXPECT_EQ(r.At(3, 3), 0xFFFFFFu);
    // The device keeps references of its own: the bound texture and its 32-bit copy.
    EXPECT_EQ(t16->Release(), 2u);
    r.dev->SetTexture(0, nullptr);
}

TEST(Device3D, CountersShowRepeatedStates) {
    Rig r(4, 4);
    // Drops whatever was counted while the Rig was set up.
    r.dev->ResetCalls();
    r.dev->SetRenderState(D3DRENDERSTATE_ZFUNC, raster::CMP_ALWAYS);
    r.dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    D3DMATERIAL7 m{};
    r.dev->SetMaterial(&m);
    EXPECT_EQ(r.dev->Calls().renderStates, 1u);
    EXPECT_EQ(r.dev->Calls().Total(), 3u);
    uint32_t v = 0;
    r.dev->GetRenderState(D3DRENDERSTATE_ZFUNC, &v);
    EXPECT_EQ(v, uint32_t(raster::CMP_ALWAYS));
    // Reading a state back does not count as a call.
    EXPECT_EQ(r.dev->Calls().Total(), 3u);
}

// ---- golden frames ----

void ExpectFrame(const raster::Frame &actual, const std::string &name) {
    test::ExpectGoldenFrame(actual, name);
}

// An 8 x 8 checker with a gradient, alpha falling from left to right.
DirectDrawSurface *MakeChecker(Rig &r) {
    DirectDrawSurface *t =
        r.MakeSurface(8, 8, surface::PixelFormat_A8R8G8B8(), surface::DDSCAPS_TEXTURE);
    surface::DDSURFACEDESC2 d;
    t->Lock(nullptr, &d, 0, nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Alpha runs from 255 at x = 0 down to 31 at x = 7.
            uint32_t a = 255 - x * 32;
            // Bit 1 of x ^ y makes cells of 2 x 2 texels. Dark cells gain 0x10 in red and blue per
            // column, reaching 0x9030D0 at x = 7 without a carry into the next channel. Their
            // green stays 0x30, so they never equal the light colour that the blend test keys out.
            uint32_t c = ((x ^ y) & 2) ? 0xF0E0D0 : uint32_t(0x203060 + x * 0x100010);
            static_cast<uint32_t *>(d.lpSurface)[y * (d.lPitch / 4) + x] = a << 24 | c;
        }
    t->Unlock(nullptr);
    return t;
}

// A floor receding into linear fog, textured bilinear with perspective, a Gouraud triangle
// standing on it, depth-tested.
void DrawFogScene(Rig &r) {
    Direct3DDevice *d = r.dev;
    DirectDrawSurface *tex = MakeChecker(r);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x304050, 1.0f, 0);
    d->BeginScene();
    d->SetRenderState(D3DRENDERSTATE_CULLMODE, CULL_CW);
    d->SetRenderState(D3DRENDERSTATE_FOGENABLE, 1);
    d->SetRenderState(D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_LINEAR);
    // Same as the clear colour, so the far floor fades into the background.
    d->SetRenderState(D3DRENDERSTATE_FOGCOLOR, 0x304050);
    // Measured in w, the fog starts beyond the near edge at 1 and is complete before the far edge
    // at 14. The triangle at w = 4 keeps (12 - 4) / 10 = 0.8 of its own colour.
    d->SetRenderState(D3DRENDERSTATE_FOGTABLESTART, FloatWord(2.0f));
    d->SetRenderState(D3DRENDERSTATE_FOGTABLEEND, FloatWord(12.0f));
    d->SetTexture(0, tex);
    d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    d->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, raster::TOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, raster::TA_DIFFUSE);
    // The floor: near edge at w = 1, far edge at w = 14, texture repeating four times.
    float nw = 1.0f, fw = 14.0f;
    raster::Vertex floor[6] = {
        TL(-20, 60, 0xFFFFFFFF, 0.1f, 1 / nw, 0, 4), TL(50, 20, 0xFFFFC080, 0.9f, 1 / fw, 4, 0),
        TL(30, 20, 0xFFFFC080, 0.9f, 1 / fw, 0, 0),  TL(-20, 60, 0xFFFFFFFF, 0.1f, 1 / nw, 0, 4),
        TL(100, 60, 0xFFFFFFFF, 0.1f, 1 / nw, 4, 4), TL(50, 20, 0xFFFFC080, 0.9f, 1 / fw, 4, 0)};
    // Those turn counter-clockwise on the screen, so clockwise culling keeps them.
    d->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, floor, 6, D3DDP_WAIT);
    // Unbinds the texture so that the triangle shows its vertex colours alone.
    d->SetTexture(0, nullptr);
    // The floor's depth falls from 0.9 at row 20 to 0.1 at row 60, so it is 0.3 at row 50 and
    // hides the green corner at 0.5. At row 45 it is 0.4, and the blue corner at 0.3 stays in
    // front.
    raster::Vertex tri[3] = {TL(40, 5, 0xFFFF0000, 0.5f, 1 / 4.0f),
                             TL(20, 50, 0xFF00FF00, 0.5f, 1 / 4.0f),
                             TL(65, 45, 0xFF0000FF, 0.3f, 1 / 4.0f)};
    d->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, tri, 3, D3DDP_WAIT);
    d->EndScene();
    tex->Release();
}

TEST(Device3DFrames, FogFloorAndGouraudTriangle) {
    Rig r(80, 60);
    DrawFogScene(r);
    ExpectFrame(r.Frame(), "device3d_fog");
}

TEST(Device3DFrames, FogFloorInSixteenBits) {
    Rig r(80, 60, 16);
    DrawFogScene(r);
    ExpectFrame(r.Frame(), "device3d_fog16");
}

// Blend pairs, alpha test, colour key, wireframe and points over a striped background.
TEST(Device3DFrames, BlendsKeysWireframeAndPoints) {
    Rig r(80, 60);
    Direct3DDevice *d = r.dev;
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x000000, 1.0f, 0);
    // Stripes five pixels wide with five black ones between them give the blends varied
    // destination colours. The last colour is 0xB078B0, so no channel overflows.
    for (int i = 0; i < 8; ++i) {
        D3DRECT stripe{i * 10, 0, i * 10 + 5, 60};
        d->Clear(1, &stripe, D3DCLEAR_TARGET, 0x404040 + 0x100810 * uint32_t(i), 1.0f, 0);
    }
    d->BeginScene();
    d->SetRenderState(D3DRENDERSTATE_CULLMODE, CULL_NONE);
    d->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    auto quad = [&](float x0, float y0, float x1, float y1, uint32_t c, float z) {
        raster::Vertex v[6] = {TL(x0, y0, c, z, 1, 0, 0), TL(x1, y0, c, z, 1, 1, 0),
                               TL(x0, y1, c, z, 1, 0, 1), TL(x1, y0, c, z, 1, 1, 0),
                               TL(x1, y1, c, z, 1, 1, 1), TL(x0, y1, c, z, 1, 0, 1)};
        d->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, v, 6, D3DDP_WAIT);
    };
    d->SetRenderState(D3DRENDERSTATE_SRCBLEND, raster::BLEND_SRCALPHA);
    d->SetRenderState(D3DRENDERSTATE_DESTBLEND, raster::BLEND_INVSRCALPHA);
    // The three blended quads share the depth 0.5. Their overlaps still draw because the default
    // depth comparison is less-or-equal.
    quad(4, 4, 36, 26, 0x80FF2000, 0.5f);
    // One plus one adds the colours, which shows where this quad overlaps the first.
    d->SetRenderState(D3DRENDERSTATE_SRCBLEND, raster::BLEND_ONE);
    d->SetRenderState(D3DRENDERSTATE_DESTBLEND, raster::BLEND_ONE);
    quad(20, 14, 56, 36, 0xFF0030C0, 0.5f);
    // Multiplies the destination by the source: 0x80FFFF halves red and leaves green and blue as
    // they were.
    d->SetRenderState(D3DRENDERSTATE_SRCBLEND, raster::BLEND_DESTCOLOR);
    d->SetRenderState(D3DRENDERSTATE_DESTBLEND, raster::BLEND_ZERO);
    quad(44, 4, 76, 26, 0xFF80FFFF, 0.5f);
    // Alpha-tested, keyed texture.
    DirectDrawSurface *tex = MakeChecker(r);
    // The key is the colour of the checker's light cells, so only dark cells can remain.
    surface::DDCOLORKEY key{0xF0E0D0, 0xF0E0D0};
    tex->SetColorKey(surface::DDCKEY_SRCBLT | surface::DDCKEY_COLORSPACE, &key);
    d->SetTexture(0, tex);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, raster::TOP_MODULATE);
    // Goes back to ordinary alpha blending, as the multiplying pair would otherwise still apply.
    d->SetRenderState(D3DRENDERSTATE_SRCBLEND, raster::BLEND_SRCALPHA);
    d->SetRenderState(D3DRENDERSTATE_DESTBLEND, raster::BLEND_INVSRCALPHA);
    d->SetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, 1);
    d->SetRenderState(D3DRENDERSTATE_ALPHAFUNC, raster::CMP_GREATEREQUAL);
    d->SetRenderState(D3DRENDERSTATE_ALPHAREF, 0x6000);
    d->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, 1);
    quad(4, 32, 36, 56, 0xFFFFFFFF, 0.4f);
    d->SetTexture(0, nullptr);
    // Turns blending and the alpha test off so that the lines and points below are written opaque.
    d->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, 0);
    d->SetRenderState(D3DRENDERSTATE_FILLMODE, raster::FILL_WIREFRAME);
    raster::Vertex tri[3] = {TL(44, 34, 0xFFFFFF00), TL(76, 40, 0xFF00FFFF),
                             TL(52, 58, 0xFFFF00FF)};
    d->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, tri, 3, D3DDP_WAIT);
    d->SetRenderState(D3DRENDERSTATE_FILLMODE, raster::FILL_POINT);
    raster::Vertex pts[3] = {TL(40, 30, 0xFFFFFFFF), TL(42, 30, 0xFFFFFFFF),
                             TL(41, 32, 0xFFFFFFFF)};
    d->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, pts, 3, D3DDP_WAIT);
    d->EndScene();
    tex->Release();
    ExpectFrame(r.Frame(), "device3d_blend");
}

} // namespace
