#include "engine/device/dx_mesh.h"

#include "engine/abi/mesh_kinds_layout.h"
#include "engine/core/engine_state.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/device/device_context.h"
#include "engine/device/dx_material.h"
#include "engine/device/dx_texture.h"
#include "engine/device/ri_dx7.h"
#include "engine/display/gi.h"
#include "engine/objects/light.h"
#include "engine/objects/mesh_kinds.h"
#include "engine/scene/scene_life.h"
#include "platform/display/display.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void Pump() {
    window::MSG msg;
    while (window::PeekMessage(&msg, nullptr, 0, 0, window::PM_REMOVE))
        window::DispatchMessage(&msg);
}

// A headless 64 x 48 display whose device draws with identity world, view and projection,
// so a position (x, y) lands on the screen at ((1 + x) 32, (1 - y) 24).
struct DxMesh : ::testing::Test {
    RI_DirectX7 ri;
    giWindow *display = nullptr;
    e3dScene *scene = nullptr;
    e3dScene *previous = nullptr;
    device3d::Direct3DDevice *device = nullptr;
    void SetUp() override {
        ri.SelectDevice(nullptr, 0);
        display = ri.OpenWindow(0, 0, 0, 64, 48, nullptr);
        ASSERT_NE(display, nullptr);
        scene = e3dNewScene("DxMesh", &ri);
        ASSERT_EQ(ri.EndDefineMaterials(scene), 1);
        previous = e3dCurrentScene;
        e3dCurrentScene = scene;
        for (float &c : scene->masterColour)
            c = 1.0f;
        device = gi7Framework->GetD3DDevice();
        ASSERT_NE(device, nullptr);
        device3d::D3DMATRIX identity = device3d::Matrix_Identity();
        device->SetTransform(device3d::D3DTRANSFORMSTATE_WORLD, &identity);
        device->SetTransform(device3d::D3DTRANSFORMSTATE_PROJECTION, &identity);
        device3d::D3DVIEWPORT7 viewport{0, 0, 64, 48, 0.0f, 1.0f};
        ASSERT_EQ(device->SetViewport(&viewport), device3d::D3D_OK);
        dx_ResetMaterialState();
    }
    void TearDown() override {
        dx_ResetMaterialState();
        e3dCurrentScene = previous;
        e3dDeleteScene(scene);
        if (display)
            display->Close();
        Pump();
    }
    // The shared buffer with room for `vertices`.
    void SharedBuffer(int vertices) {
        std::free(dx_Buffers.vertices);
        dx_Buffers.vertices = std::calloc(std::size_t(vertices), 32);
        dx_Buffers.capacity = vertices;
    }
    // Two triangles covering screen x 8..16, y 12..18 at depth 0.5.
    void Rectangle(dx_Mesh *mesh) {
        ASSERT_EQ(mesh->Allocate(4, 2, 1), 1);
        ASSERT_NE(mesh->vertexBuffer, nullptr);
        const e3dVector corners[4] = {
            {-0.75f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, {-0.5f, 0.25f, 0.5f}, {-0.75f, 0.25f, 0.5f}};
        std::memcpy(mesh->vertices, corners, sizeof corners);
        mesh->faces[0] = e3dFace{{0, 1, 2}};
        mesh->faces[1] = e3dFace{{0, 2, 3}};
        ASSERT_TRUE(dx_ProcessVertices(&mesh->vertexBuffer, device3d::Matrix_Identity(),
                                       mesh->vertices, 4));
    }
    std::uint32_t Pixel(int x, int y) {
        surface::DirectDrawSurface *target = device->Target();
        surface::DDSURFACEDESC2 desc;
        EXPECT_EQ(target->Lock(nullptr, &desc, 0, nullptr), surface::DD_OK);
        const auto *row = static_cast<const std::uint8_t *>(desc.lpSurface) + y * desc.lPitch;
        std::uint32_t value = 0;
        if (desc.ddpfPixelFormat.dwRGBBitCount == 32)
            std::memcpy(&value, row + x * 4, 4), value &= 0xFFFFFF;
        else {
            std::uint16_t v16;
            std::memcpy(&v16, row + x * 2, 2);
            value = v16;
        }
        target->Unlock(nullptr);
        return value;
    }
    std::uint32_t Expected(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        surface::DDSURFACEDESC2 desc;
        device->Target()->GetSurfaceDesc(&desc);
        if (desc.ddpfPixelFormat.dwRGBBitCount == 32)
            return r << 16 | g << 8 | b;
        return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    }
};

TEST(DxMatrix, RotationIsTransposedAndTranslationIsTheFourthRow) {
    const float r[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    device3d::D3DMATRIX m;
    dx_MatrixFromRotTrans(r, e3dVector{10, 11, 12}, &m);
    const float expected[16] = {1, 4, 7, 0, 2, 5, 8, 0, 3, 6, 9, 0, 10, 11, 12, 1};
    EXPECT_EQ(std::memcmp(&m, expected, sizeof expected), 0);
}

TEST_F(DxMesh, ProcessVerticesWritesScreenPositions) {
    dx_Mesh mesh;
    device3d::Direct3DVertexBuffer *none = nullptr;
    EXPECT_FALSE(dx_ProcessVertices(&none, device3d::Matrix_Identity(), nullptr, 0));
    EXPECT_EQ(none, nullptr);
    Rectangle(&mesh);
    const float *p = dx_LockVertexBuffer(mesh.vertexBuffer);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p[0], 8.0f);
    EXPECT_FLOAT_EQ(p[1], 12.0f);
    EXPECT_FLOAT_EQ(p[2], 0.5f);
    EXPECT_FLOAT_EQ(p[3], 1.0f);
    EXPECT_FLOAT_EQ(p[2 * 4 + 0], 16.0f);
    EXPECT_FLOAT_EQ(p[2 * 4 + 1], 18.0f);
    dx_UnlockVertexBuffer(mesh.vertexBuffer);
    // A translation in the fourth row moves the points.
    const float r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    device3d::D3DMATRIX moved;
    dx_MatrixFromRotTrans(r, e3dVector{0.25f, 0, 0}, &moved);
    ASSERT_TRUE(dx_ProcessVertices(&mesh.vertexBuffer, moved, mesh.vertices, 4));
    p = dx_LockVertexBuffer(mesh.vertexBuffer);
    EXPECT_FLOAT_EQ(p[0], 16.0f);
    dx_UnlockVertexBuffer(mesh.vertexBuffer);
}

TEST_F(DxMesh, AGroupIsDrawnWithItsColourPixelByPixel) {
    dx_Mesh mesh;
    Rectangle(&mesh);
    dx_Material m;
    e3dName_Set(m.name, "orange");
    m.diffuse[0] = 1.0f;
    m.diffuse[1] = 0.5f;
    m.diffuse[2] = 0.25f;
    ASSERT_EQ(dx_DefineSingleMaterial(&ri, scene, &m), 1);
    EXPECT_EQ(m.firstDrawHook, &dx_DrawMaterialGroup);

    // Shared room for one face forces one draw per face; the picture is the same.
    for (int room : {6, 3}) {
        SCOPED_TRACE(room);
        SharedBuffer(room);
        device->Clear(0, nullptr, device3d::D3DCLEAR_TARGET | device3d::D3DCLEAR_ZBUFFER, 0, 1.0f,
                      0);
        device->ResetCalls();
        ASSERT_EQ(device->BeginScene(), device3d::D3D_OK);
        EXPECT_EQ(m.firstDrawHook(&mesh, &m, 0, 2), 1);
        device->EndScene();
        EXPECT_EQ(device->Calls().draws, room == 6 ? 1u : 2u);
        EXPECT_EQ(device->Calls().triangles, 2u);
        // Centres on the left and top edges are in, on the right and bottom edges out.
        EXPECT_EQ(device->Calls().pixels, 8u * 6u);
        std::uint32_t orange = Expected(255, 127, 63);
        for (int y = 10; y < 20; ++y)
            for (int x = 6; x < 18; ++x) {
                bool inside = x >= 8 && x < 16 && y >= 12 && y < 18;
                ASSERT_EQ(Pixel(x, y), inside ? orange : 0u) << x << "," << y;
            }
    }
}

// A lit corner takes its own vertex's colour, whether the group's vertices lie close together
// (one colour worked out a vertex) or far apart (one a corner); a broken face is left out.
TEST_F(DxMesh, LitCornersTakeTheirVertexColours) {
    struct Case {
        const char *what;
        e3dFace faces[3];
    };
    const Case cases[] = {
        {"close together", {{{2, 3, 4}}, {{4, 3, 900}}, {{5, 7, 8}}}},
        {"far apart", {{{0, 3, 230}}, {{1, 2, 900}}, {{230, 3, 5}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dx_Mesh mesh;
        const int vertices = 240;
        ASSERT_EQ(mesh.Allocate(vertices, 3, 1), 1);
        ASSERT_EQ(mesh.AllocateNormals(vertices), 1);
        for (int i = 0; i < vertices; ++i) {
            mesh.vertices[i] = {0.0f, 0.0f, 0.5f};
            mesh.lightColours[i] = {float(i % 16) / 15.0f, float(i / 16) / 15.0f, 0.5f, 1.0f};
        }
        // Out of range: NaN gives nothing, more than one the full channel.
        mesh.lightColours[7] = {NAN, 2.0f, 0.5f, NAN};
        mesh.lightColours[230].r = INFINITY;
        std::memcpy(mesh.faces, c.faces, sizeof c.faces);
        ASSERT_TRUE(dx_ProcessVertices(&mesh.vertexBuffer, device3d::Matrix_Identity(),
                                       mesh.vertices, vertices + E3D_BOX_VERTICES));
        dx_Material m;
        e3dName_Set(m.name, "orange");
        m.shading = e3dSHADING_GOURAUD;
        m.diffuse[0] = 1.0f;
        m.diffuse[1] = 0.5f;
        m.diffuse[2] = 0.25f;
        ASSERT_EQ(dx_DefineSingleMaterial(&ri, scene, &m), 1);
        SharedBuffer(9);
        ASSERT_EQ(device->BeginScene(), device3d::D3D_OK);
        EXPECT_EQ(m.firstDrawHook(&mesh, &m, 0, 3), 1);
        device->EndScene();
        // The shared buffer keeps what was drawn: the first face's corners, then the third's.
        const auto *out = static_cast<const std::uint8_t *>(dx_Buffers.vertices);
        int corner = 0;
        for (int f : {0, 2})
            for (std::uint16_t i : c.faces[f].v) {
                std::uint32_t diffuse;
                std::memcpy(&diffuse, out + 32 * corner++ + 16, 4);
                std::uint32_t r = i == 7     ? 0u
                                  : i == 230 ? 255u
                                             : std::uint32_t(255.0f * float(i % 16) / 15.0f);
                std::uint32_t g = i == 7 ? 255u : std::uint32_t(127.5f * (float(i / 16) / 15.0f));
                EXPECT_EQ(diffuse & 0xFFFFFF, r << 16 | g << 8 | 31u) << "vertex " << i;
            }
    }
}

// Faces wholly beyond an edge of the viewport or before the near plane are not sent to the
// device; the picture, the depths and the pixels written stay those of every face drawn, for
// corners on and about the edges, of either sign of z and rhw, infinite or NaN, in each fill
// mode, whether the faces' vertices lie close together or far apart.
TEST_F(DxMesh, FacesThatDrawNothingAreLeftOutOfTheDraw) {
    // Pixels x 8..47, y 6..35; the bounds a face must lie beyond are a pixel further out.
    const device3d::D3DVIEWPORT7 viewport{8, 6, 40, 30, 0.0f, 1.0f};
    const float inf = INFINITY, nan = NAN;
    const float xs[] = {7.0f,
                        std::nextafter(7.0f, -inf),
                        std::nextafter(7.0f, inf),
                        7.5f,
                        8.0f,
                        8.5f,
                        47.5f,
                        48.0f,
                        48.5f,
                        49.0f,
                        std::nextafter(49.0f, inf),
                        std::nextafter(49.0f, -inf),
                        -1e30f,
                        1e30f,
                        -inf,
                        inf,
                        nan};
    const float ys[] = {5.0f,
                        std::nextafter(5.0f, -inf),
                        std::nextafter(5.0f, inf),
                        5.5f,
                        6.0f,
                        35.5f,
                        36.0f,
                        36.5f,
                        37.0f,
                        std::nextafter(37.0f, inf),
                        std::nextafter(37.0f, -inf),
                        -1e30f,
                        1e30f,
                        -inf,
                        inf,
                        nan};
    const float zs[] = {-0.25f, -0.0f, 0.0f, 0.25f, 0.5f, 1.0f, 1.5f, nan, inf};
    const float rhws[] = {1.0f, 0.5f, 4.0f, -1.0f, -0.25f, 0.0f, -0.0f, 1e-30f, inf, nan};
    const int faces = 600;
    struct Case {
        const char *what;
        int spacing; // vertex index of corner k is spacing * k: 3 lets the range cover the corners
    };
    const Case cases[] = {{"close together", 1}, {"far apart", 3}};
    const e3dFill fills[] = {e3dFILL_SOLID, e3dFILL_WIREFRAME, e3dFILL_POINTS};
    for (const Case &c : cases)
        for (e3dFill fill : fills) {
            SCOPED_TRACE(std::string(c.what) + " fill " + std::to_string(int(fill)));
            test::Random random{1234u + std::uint32_t(c.spacing * 7 + int(fill))};
            const int vertices = 3 * faces * c.spacing;
            dx_Mesh mesh;
            ASSERT_EQ(mesh.Allocate(vertices, faces, 1), 1);
            for (int f = 0; f < faces; ++f)
                for (int k = 0; k < 3; ++k)
                    mesh.faces[f].v[k] = std::uint16_t((3 * f + k) * c.spacing);
            ASSERT_TRUE(dx_ProcessVertices(&mesh.vertexBuffer, device3d::Matrix_Identity(),
                                           mesh.vertices, vertices));
            // Each face's corners drawn about one side of the viewport (or anywhere), from the
            // values on and about its edges or from a range past them.
            std::vector<float> corner(4 * std::size_t(3 * faces));
            for (int f = 0; f < faces; ++f) {
                const std::uint32_t side = random.Below(6);
                for (int k = 0; k < 3; ++k) {
                    float *p = &corner[4 * std::size_t(3 * f + k)];
                    p[0] = random.Below(3) ? random.Range(-10.0f, 66.0f)
                                           : xs[random.Below(std::size(xs))];
                    p[1] = random.Below(3) ? random.Range(-10.0f, 52.0f)
                                           : ys[random.Below(std::size(ys))];
                    if (side == 0)
                        p[0] = std::min(p[0], 7.5f) - random.Range(0.0f, 1.0f);
                    else if (side == 1)
                        p[0] = std::max(p[0], 48.5f) + random.Range(0.0f, 1.0f);
                    else if (side == 2)
                        p[1] = std::min(p[1], 5.5f) - random.Range(0.0f, 1.0f);
                    else if (side == 3)
                        p[1] = std::max(p[1], 36.5f) + random.Range(0.0f, 1.0f);
                    p[2] = random.Below(2) ? random.Range(0.0f, 1.0f)
                                           : zs[random.Below(std::size(zs))];
                    p[3] = random.Below(4) ? random.Range(0.1f, 2.0f)
                                           : rhws[random.Below(std::size(rhws))];
                    // One corner behind the eye: the face runs through infinity and back
                    // across the viewport, unless z leaves [0, 1] on the way.
                    if (side < 4 && f % 4 == 0) {
                        p[2] = 0.5f;
                        p[3] = k == 0 ? -random.Range(0.1f, 2.0f) : random.Range(0.1f, 2.0f);
                    }
                    if (side == 4) { // before the near plane, mostly
                        const float sign = random.Below(2) ? 1.0f : -1.0f;
                        p[2] = random.Below(8) ? -sign * random.Range(0.0f, 1.0f)
                                               : zs[random.Below(std::size(zs))];
                        p[3] = sign * std::fabs(p[3]);
                    }
                }
            }
            void *data = nullptr;
            std::uint32_t size = 0;
            ASSERT_EQ(mesh.vertexBuffer->Lock(0, &data, &size), device3d::D3D_OK);
            ASSERT_GE(size, 16u * std::uint32_t(vertices));
            for (int i = 0; i < 3 * faces; ++i)
                std::memcpy(static_cast<float *>(data) + 4 * i * c.spacing,
                            &corner[4 * std::size_t(i)], 16);
            mesh.vertexBuffer->Unlock();

            dx_Material m;
            e3dName_Set(m.name, "orange");
            m.diffuse[0] = 1.0f;
            m.diffuse[1] = 0.5f;
            m.fill = fill;
            ASSERT_EQ(dx_DefineSingleMaterial(&ri, scene, &m), 1);
            // The group as the engine draws it, then every face's corners straight to the device.
            struct Drawn {
                std::vector<std::uint32_t> pixels;
                std::vector<float> depths;
                std::uint64_t triangles, written;
            } drawn[2];
            std::uint32_t colour = 0;
            for (int pass = 0; pass < 2; ++pass) {
                dx_ResetMaterialState();
                ASSERT_EQ(device->SetViewport(&viewport), device3d::D3D_OK);
                device->Clear(0, nullptr, device3d::D3DCLEAR_TARGET | device3d::D3DCLEAR_ZBUFFER, 0,
                              1.0f, 0);
                device->ResetCalls();
                ASSERT_EQ(device->BeginScene(), device3d::D3D_OK);
                SharedBuffer(9 * faces);
                if (pass == 0) {
                    EXPECT_EQ(m.firstDrawHook(&mesh, &m, 0, faces), 1);
                    std::memcpy(&colour,
                                static_cast<const std::uint8_t *>(dx_Buffers.vertices) + 16, 4);
                } else {
                    dx_SetMaterialState(&m, dx_MATSTATE_ALWAYS);
                    std::vector<std::uint8_t> all(32 * std::size_t(3 * faces));
                    for (int i = 0; i < 3 * faces; ++i) {
                        std::memcpy(&all[32 * std::size_t(i)], &corner[4 * std::size_t(i)], 16);
                        std::memcpy(&all[32 * std::size_t(i) + 16], &colour, 4);
                    }
                    EXPECT_EQ(device->DrawPrimitive(device3d::D3DPT_TRIANGLELIST,
                                                    device3d::D3DFVF_TLVERTEX, all.data(),
                                                    std::uint32_t(3 * faces), device3d::D3DDP_WAIT),
                              device3d::D3D_OK);
                }
                device->EndScene();
                drawn[pass].triangles = device->Calls().triangles;
                drawn[pass].written = device->Calls().pixels;
                for (int y = 0; y < 48; ++y)
                    for (int x = 0; x < 64; ++x)
                        drawn[pass].pixels.push_back(Pixel(x, y));
                const float *depth = device->DepthBuffer();
                ASSERT_NE(depth, nullptr);
                drawn[pass].depths.assign(depth, depth + 64 * 48);
            }
            EXPECT_EQ(drawn[1].triangles, std::uint64_t(faces));
            EXPECT_LT(drawn[0].triangles, std::uint64_t(faces) * 5 / 6)
                << "faces that draw nothing were sent";
            EXPECT_GT(drawn[0].written, 0u);
            EXPECT_EQ(drawn[0].written, drawn[1].written);
            EXPECT_EQ(drawn[0].pixels, drawn[1].pixels);
            EXPECT_EQ(0, std::memcmp(drawn[0].depths.data(), drawn[1].depths.data(), 4 * 64 * 48));
        }
}

// A lit mesh drawn while its lights wait for the draw (the draw then lights only the vertices
// of the faces it keeps, and makes colours only for them) gives the picture of the mesh lit
// first and drawn after, whatever the colours held before; its faces run past every edge.
TEST_F(DxMesh, LitFacesDrawTheSameWhenTheirLightsWaitForTheDraw) {
    const int side = 16, vertices = side * side, faces = 2 * (side - 1) * (side - 1);
    e3dLight lights[2];
    lights[0].colour[0] = 0.8f;
    lights[0].colour[1] = 0.3f;
    lights[0].view.Source = {-1.0f, 0.5f, -2.0f};
    lights[1].colour[1] = 0.6f;
    lights[1].colour[2] = 0.9f;
    lights[1].view.Source = {1.5f, -1.0f, -1.0f};
    dx_Material m;
    e3dName_Set(m.name, "lit");
    m.shading = e3dSHADING_GOURAUD;
    m.diffuse[0] = m.diffuse[1] = m.diffuse[2] = 1.0f;
    ASSERT_EQ(dx_DefineSingleMaterial(&ri, scene, &m), 1);
    std::vector<std::uint32_t> pictures[2];
    // Waiting first: nothing of the other draw is left to stand in for what was left out.
    for (int waits : {1, 0}) {
        SCOPED_TRACE(waits ? "lights wait for the draw" : "lit first");
        dx_Mesh mesh;
        ASSERT_EQ(mesh.Allocate(vertices, faces, 1), 1);
        mesh.mainMatrix.SetIdentity();
        // A grid from -2.6 to 2.6 across (the viewport shows its middle), its points numbered
        // in a random order, so the vertices a face uses lie anywhere in the arrays.
        std::vector<std::uint16_t> number(vertices);
        for (int i = 0; i < vertices; ++i)
            number[i] = std::uint16_t(i);
        test::Random shuffle{5};
        for (int i = vertices - 1; i > 0; --i)
            std::swap(number[i], number[shuffle.Below(std::uint32_t(i + 1))]);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                mesh.vertices[number[y * side + x]] = {-2.6f + 5.2f * float(x) / float(side - 1),
                                                       -2.6f + 5.2f * float(y) / float(side - 1),
                                                       0.5f};
        for (int y = 0, f = 0; y + 1 < side; ++y)
            for (int x = 0; x + 1 < side; ++x) {
                const std::uint16_t a = number[y * side + x], b = number[y * side + x + 1];
                const std::uint16_t c = number[(y + 1) * side + x],
                                    d = number[(y + 1) * side + x + 1];
                mesh.faces[f++] = e3dFace{{a, d, b}};
                mesh.faces[f++] = e3dFace{{a, c, d}};
            }
        mesh.ComputeBounds();
        ASSERT_EQ(mesh.AllocateNormals(vertices), 1);
        test::Random random{77};
        for (int i = 0; i < vertices + 8; ++i) {
            mesh.normals[i] = {random.Range(-0.3f, 0.3f), random.Range(-0.3f, 0.3f), -1.0f};
            mesh.normalRecords[i].renderFlags = 0x1;
            // What the colours held before: left over from some other frame.
            mesh.lightColours[i] = {random.Range(0, 1), random.Range(0, 1), random.Range(0, 1),
                                    1.0f};
        }
        ASSERT_TRUE(dx_ProcessVertices(&mesh.vertexBuffer, device3d::Matrix_Identity(),
                                       mesh.vertices, vertices + E3D_BOX_VERTICES));
        if (waits)
            e3dLight_BeginBatch();
        EXPECT_EQ(e3dLight_LightOmni(&lights[0], &mesh, 0, nullptr), 1);
        EXPECT_EQ(e3dLight_LightOmni(&lights[1], &mesh, ~0u, nullptr), 1);
        if (waits) {
            e3dLight_CloseBatch();
            EXPECT_TRUE(e3dLight_Waiting(&mesh));
        }
        SharedBuffer(3 * faces);
        dx_ResetMaterialState();
        device->Clear(0, nullptr, device3d::D3DCLEAR_TARGET | device3d::D3DCLEAR_ZBUFFER, 0, 1.0f,
                      0);
        device->ResetCalls();
        ASSERT_EQ(device->BeginScene(), device3d::D3D_OK);
        EXPECT_EQ(m.firstDrawHook(&mesh, &m, 0, faces), 1);
        device->EndScene();
        EXPECT_FALSE(e3dLight_Waiting(&mesh));
        EXPECT_LT(device->Calls().triangles, std::uint64_t(faces)) << "no face was left out";
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                pictures[waits].push_back(Pixel(x, y));
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    // The picture is lit vertex by vertex: many colours.
    std::vector<std::uint32_t> colours = pictures[0];
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 50);
}

TEST_F(DxMesh, BrokenGroupsAndUnmappedTexturedMaterialsDrawNothing) {
    dx_Mesh mesh;
    Rectangle(&mesh);
    SharedBuffer(6);
    dx_Material m;
    ASSERT_EQ(dx_DefineSingleMaterial(&ri, scene, &m), 1);
    device->ResetCalls();
    EXPECT_EQ(dx_DrawMaterialGroup(&mesh, &m, 3, 1), 0);       // not a face offset
    EXPECT_EQ(dx_DrawMaterialGroup(&mesh, &m, 6 * 100, 1), 0); // past the faces
    mesh.faces[0] = e3dFace{{0, 1, 500}};                      // past the vertex buffer
    EXPECT_EQ(dx_DrawMaterialGroup(&mesh, &m, 0, 1), 1);
    EXPECT_EQ(device->Calls().draws, 0u);

    // A textured material on a mesh without corner coordinates loses its texture once.
    auto texture = std::make_unique<dx_Texture>();
    m.texture = texture.get();
    m.mapFlags |= e3dMAP_TEXTURE;
    EXPECT_EQ(dx_DrawMaterialGroup(&mesh, &m, 6, 1), 0);
    EXPECT_FALSE(m.mapFlags & e3dMAP_TEXTURE);
    EXPECT_EQ(dx_DrawMaterialGroup(&mesh, &m, 6, 1), 1);
    EXPECT_EQ(device->Calls().draws, 1u);
    m.texture = nullptr;
}

TEST_F(DxMesh, AParticleIsASquareAroundItsVertex) {
    dx_Mesh mesh;
    ASSERT_EQ(mesh.Allocate(1, 0, 0), 1);
    mesh.vertices[0] = e3dVector{-0.5f, 0.0f, 0.5f}; // screen (16, 24)
    ASSERT_TRUE(
        dx_ProcessVertices(&mesh.vertexBuffer, device3d::Matrix_Identity(), mesh.vertices, 1));
    e3dColour4 light{1.0f, 0.5f, 1.0f, 1.0f};
    e3dColour4 *own = mesh.lightColours;
    mesh.lightColours = &light;
    dx_Material m;
    m.flags |= e3dMAT_PARTICLES;
    m.particleParams[0] = m.particleParams[1] = 2.0f;
    ASSERT_EQ(dx_DefineSingleMaterial(&ri, scene, &m), 1);
    EXPECT_EQ(m.firstDrawHook, &dx_DrawParticles);
    dx_SetCurrentContext(&ri.context);
    ri.context.horizontalScale = ri.context.verticalScale = 1.0f;
    ri.context.largestDepth = 1.0f;
    SharedBuffer(6);
    device->Clear(0, nullptr, device3d::D3DCLEAR_TARGET | device3d::D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    device->ResetCalls();
    ASSERT_EQ(device->BeginScene(), device3d::D3D_OK);
    EXPECT_EQ(m.firstDrawHook(&mesh, &m, 0, 0), 1);
    device->EndScene();
    mesh.lightColours = own;
    dx_SetCurrentContext(nullptr);
    EXPECT_EQ(device->Calls().draws, 1u);
    EXPECT_EQ(device->Calls().triangles, 2u);
    EXPECT_EQ(device->Calls().pixels, 4u * 4u); // x 14..18, y 22..26
    std::uint32_t colour = Expected(255, 127, 255);
    for (int y = 20; y < 28; ++y)
        for (int x = 12; x < 20; ++x) {
            bool inside = x >= 14 && x < 18 && y >= 22 && y < 26;
            ASSERT_EQ(Pixel(x, y), inside ? colour : 0u) << x << "," << y;
        }
}

} // namespace

namespace {

// A sprite fixed on the screen draws its five vertices as fractions of the display, whatever
// its vertex buffer holds.
TEST_F(DxMesh, ALockedSpriteIsPlacedInFractionsOfTheDisplay) {
    dx_Mesh mesh;
    ASSERT_EQ(mesh.Allocate(5, 4, 1), 1);
    const e3dVector fan[5] = {{0.375f, 0.5f, 0},
                              {0.25f, 0.25f, 0},
                              {0.5f, 0.25f, 0},
                              {0.25f, 0.75f, 0},
                              {0.5f, 0.75f, 0}};
    std::memcpy(mesh.vertices, fan, sizeof fan);
    const e3dFace faces[4] = {{{1, 0, 2}}, {{2, 0, 4}}, {{4, 0, 3}}, {{3, 0, 1}}};
    std::memcpy(mesh.faces, faces, sizeof faces);
    e3dSprite *sprite = e3dSprite_Attach(&mesh);
    ASSERT_NE(sprite, nullptr);
    sprite->mesh = &mesh;
    sprite->locked = 1;
    dx_Material m;
    m.diffuse[1] = 0.0f;
    ASSERT_EQ(dx_DefineSingleMaterial(&ri, scene, &m), 1);
    SharedBuffer(24);
    giWindow *previousDisplay = e3dDisplay;
    e3dDisplay = display;
    // The pipeline's cull mode, which keeps the fan's faces.
    device->SetRenderState(device3d::D3DRENDERSTATE_CULLMODE, device3d::CULL_CW);
    device->Clear(0, nullptr, device3d::D3DCLEAR_TARGET | device3d::D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    device->ResetCalls();
    ASSERT_EQ(device->BeginScene(), device3d::D3D_OK);
    EXPECT_EQ(m.firstDrawHook(&mesh, &m, 0, 4), 1);
    device->EndScene();
    e3dDisplay = previousDisplay;
    // x 16..32 of 64, y 12..36 of 48.
    EXPECT_EQ(device->Calls().pixels, 16u * 24u);
    EXPECT_EQ(Pixel(16, 12), Expected(255, 0, 255));
    EXPECT_EQ(Pixel(31, 35), Expected(255, 0, 255));
    EXPECT_EQ(Pixel(32, 12), 0u);
}

} // namespace
