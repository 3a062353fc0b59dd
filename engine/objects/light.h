#pragma once
// The engine's operations on lights: the binary light record, the vertex-lighting routines
// and their terms. Game thread only.

#include "engine/abi/light_layout.h"

#include <cstddef>
#include <cstdint>

class e3dMesh;
class e3dTokenStream;
struct e3dMatrix;
struct e3dScene;

// Reads the binary light record from data[0..size) (after the chunk's tag and name): fields,
// the excluded-mesh names (found in the scene, which may be null), and the words up to and
// including the end mark. The number of bytes read, or 0 (and an error line) when the record
// is cut short or its end mark is missing.
std::size_t e3dLight_ReadBinary(e3dLight *light, e3dScene *scene, const std::uint8_t *data,
                                std::size_t size);

// True for the address of a light the engine constructed and has not destroyed yet.
bool e3dLight_IsLive(const void *address);

// The routines' constants from the ranges and the cone.
void e3dLight_PrepareTerms(e3dLight *light);

// One light on one mesh, in the mesh's own space. passMask 0 for the first light of a pass
// (clears the colours first), ~0 for the others. normalMatrix turns normals of environment-
// mapped vertices (may be null). 1 when the mesh was lit, 0 when the light cannot reach it.
using e3dLightRoutine = std::int32_t (*)(e3dLight *light, e3dMesh *mesh, std::uint32_t passMask,
                                         const e3dMatrix *normalMatrix);
std::int32_t e3dLight_LightOmniAttenuated(e3dLight *light, e3dMesh *mesh, std::uint32_t passMask,
                                          const e3dMatrix *normalMatrix);
std::int32_t e3dLight_LightOmni(e3dLight *light, e3dMesh *mesh, std::uint32_t passMask,
                                const e3dMatrix *normalMatrix);
std::int32_t e3dLight_LightSpotAttenuated(e3dLight *light, e3dMesh *mesh, std::uint32_t passMask,
                                          const e3dMatrix *normalMatrix);
std::int32_t e3dLight_LightSpot(e3dLight *light, e3dMesh *mesh, std::uint32_t passMask,
                                const e3dMatrix *normalMatrix);
// While a batch is open the four routines queue their vertex work (the mesh's colours, the
// turned view normals) instead of doing it, and return what they would. After it closes the
// work waits until a mesh's colours are settled (the work on those colours, whichever meshes
// share them) or all are; each vertex gets its lights in the order they were called, several
// lights on one mesh in one pass over its vertices. The work reads the meshes' arrays as they
// are then: code that reads or changes a mesh's colours, normals, vertices or view normals
// settles it first (the mesh's destruction and new arrays settle everything). Opening a
// batch settles the last one. EndBatch closes and settles all.
void e3dLight_BeginBatch();
void e3dLight_CloseBatch();
// need, when not null, has a byte for each vertex slot of the mesh, nonzero for the vertices
// whose colours will be read before the mesh is lit again: the others may be left as they
// were (used only where the mesh alone has work on its colours).
void e3dLight_Settle(const e3dMesh *mesh, const std::uint8_t *need = nullptr);
// True when work waits on the mesh's colours (after the batch closed).
bool e3dLight_Waiting(const e3dMesh *mesh);
void e3dLight_SettleAll();
void e3dLight_EndBatch();
// For tests: false sends every vertex through the one-at-a-time arithmetic, the reference the
// four-at-a-time path (chosen where the CPU has AVX2, the default) matches bit for bit. True
// when the path asked for is the one taken (false when AVX2 was asked for and is missing).
// Process-wide.
bool e3dLight_UseLanes(bool on);
// The routine for the light's spot and attenuation flags.
e3dLightRoutine e3dLight_RoutineFor(const e3dLight *light);
// False for lights that take no part in vertex lighting (off, black or fake).
bool e3dLight_Lights(const e3dLight *light);
// True when the light leaves the mesh out (its set, or a counted name code).
bool e3dLight_Excludes(const e3dLight *light, const e3dMesh *mesh);

// Work of the materials that lights call; a null hook is skipped. The shadow-map material
// "e3d_shadowmap_material" is made once per process; the light-map material ("litmap_" + name,
// render option clamp) is made when the light has none, and its texture ("*littxt_" + name, width x
// height, map flag texture) when the material has none.
struct e3dLightHooksT {
    void (*makeShadowMapMaterial)(e3dScene *scene);
    void (*makeLightMapMaterial)(e3dScene *scene, e3dLight *light);
    // 1, or 0 when the texture cannot be made.
    std::int32_t (*makeLightMapTexture)(e3dScene *scene, e3dLight *light, std::int32_t width,
                                        std::int32_t height);
};
extern e3dLightHooksT e3dLightHooks;
