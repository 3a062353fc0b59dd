// The render passes of a scene, the viewport and the depth-key sort of the pipeline.

#include "engine/core/object_list.h"
#include "engine/objects/light.h"
#include "engine/render/pixmap.h"
#include "engine/render/ri.h"
#include "engine/render/update.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

// Drives a scene through its render interface and keeps the viewport that goes with it. Render
// aims the camera, then has the interface transform and light the scene, with picking last;
// RunPipeline runs the interface's pipeline and times it. BuildRenderSet selects the meshes to
// draw, and the depth sort orders items by a 16-bit key. Render and RunPipeline both prepare an
// unprepared scene first and share its current interface and pass number.
e3dViewportRecord e3dViewport = {160.0f, 100.0f, 0.0f, 0.0f, 320.0f, 200.0f, 320.0f, 200.0f};

namespace {

// Starts as a copy of the default, so a Pop without a Push gives the 320 by 200 view.
e3dViewportRecord savedViewport = e3dViewport;

void ClearFrameCounts(e3dStats &stats) {
    stats.processedObjects = stats.processedVertices = 0;
    stats.processedTriangles = stats.processedNormals = 0;
    stats.visibleObjects = stats.visibleVertices = 0;
    stats.visibleTriangles = stats.visibleNormals = 0;
}

} // namespace

// Returns 0 when preparation, the interface or one of its steps fails. Having no camera is not a
// failure: it returns 1 with the frame counts cleared and the pass number unchanged.
std::int32_t e3dScene::Render(e3dObject *camera, std::int32_t renderPass) {
    ClearFrameCounts(stats);
    if (!(flags & e3dSCENE_PREPARED) && !Prepare())
        return 0;
    if (!camera)
        camera = FindCamera(nullptr);
    if (!camera)
        return 1;
    pass = renderPass;
    // The camera must be aimed before Transform, which works from it.
    if (e3dSceneHooks.aimCamera)
        e3dSceneHooks.aimCamera(camera);
    if (!currentRI)
        currentRI = ri[0];
    if (!currentRI)
        return 0;
    if (!currentRI->Transform(this, camera))
        return 0;
    // Pass 1 wants the transform only, so it skips both lighting and picking.
    if (renderPass == 1)
        return 1;
    if (!currentRI->Light(this, camera))
        return 0;
    if (flags & e3dSCENE_PICKING) {
        e3dLight_SettleAll();
        if (e3dSceneHooks.pickingPass)
            e3dSceneHooks.pickingPass(this);
        flags &= ~std::uint32_t(e3dSCENE_UPDATE_PICKABLE);
    }
    return 1;
}

std::int32_t e3dScene::RunPipeline(RI *given, std::int32_t pipelinePass) {
    RI *use = given ? given : ri[0];
    if (!use)
        return 0;
    // The choice outlasts this call: later calls to Render, or to BuildRenderSet with a negative
    // number, use this interface.
    currentRI = use;
    pass = pipelinePass;
    if (!(flags & e3dSCENE_PREPARED) && !Prepare())
        return 0;
    std::uint32_t start = e3dRI_ReadCycles();
    std::int32_t result = use->RenderingPipeline(this);
    // Unsigned 32-bit subtraction stays right when the counter wraps once: from 0xFFFFFFF0 to 0x10
    // it gives 32.
    e3dFrameStatsCounters.r += e3dRI_ReadCycles() - start;
    if (statsSlot)
        statsSlot();
    return result;
}

namespace {

// The pipeline operation of each pixmap of the list.
void RunPixmaps(e3dScene *scene, const e3dList &list) {
    // The next link is read after the pixmap has run, so a pixmap must not free its own list node
    // from there.
    for (e3dListNode *node = list.head; node; node = node->next)
        if (e3dPixmap *p = e3dPixmap_FromObject(reinterpret_cast<e3dObject *>(node->value)))
            p->RunPipeline(scene);
}

} // namespace

void e3dScene::DrawBackPixmaps() { RunPixmaps(this, backPixmaps); }

void e3dScene::DrawFrontPixmaps() { RunPixmaps(this, frontPixmaps); }

void e3dScene::SetViewport(float width, float height, float x0, float y0, float x1, float y1) {
    // The two axes round differently: 320 by 200 gives the centre 159, 100, whereas Push takes
    // plain halves and gives 160, 100.
    e3dViewport.centreX = std::ceil(width * 0.5f - 1.0f);
    e3dViewport.centreY = std::ceil(height * 0.5f - 0.5f);
    // Near edges round up and far edges down, so the rectangle never grows past the one asked for:
    // 10.2 to 99.8 becomes 11 to 99.
    e3dViewport.left = std::ceil(x0);
    e3dViewport.top = std::ceil(y0);
    e3dViewport.right = std::floor(x1);
    e3dViewport.bottom = std::floor(y1);
    e3dViewport.width = std::ceil(width);
    e3dViewport.height = std::ceil(height);
    if (!e3dSceneHooks.setCameraScreen)
        return;
    float w = e3dViewport.right - e3dViewport.left;
    float h = e3dViewport.bottom - e3dViewport.top;
    for (e3dNamedObject *node = cameras.head; node; node = node->next)
        e3dSceneHooks.setCameraScreen(e3dObject_FromHeader(node), w, h);
}

std::int32_t e3dScene::BuildRenderSet(std::int32_t n) {
    // A negative number means the current interface. Without an interface the previous render set
    // stays untouched.
    RI *use = n < 0 ? currentRI : GetRI(n);
    if (!use)
        return 0;
    renderMeshes.Reset();
    // Optimized meshes first, then the others; meshes with flag 0x20000 never.
    for (bool optimized : {true, false})
        for (e3dNamedObject *node = meshes.head; node; node = node->next) {
            if (node->flags & E3D_MESH_NOT_RENDERED)
                continue;
            if (((node->flags & e3dMESH_OPTIMIZED) != 0) == optimized)
                renderMeshes.Add(e3dObject_ValueOfNode(node, e3dTAG_MESH));
        }
    // Only materials that are drawn play their texture effects.
    if (use->effectSet)
        e3dRI_RenderSetEffects(this, use);
    activeMeshSet = &renderMeshes;
    // Called last, so that the hook sees the finished set already active.
    if (e3dSceneHooks.setsChanged)
        e3dSceneHooks.setsChanged(this);
    return 1;
}

void e3dViewport_Push(float width, float height, float x0, float y0, float x1, float y1) {
    savedViewport = e3dViewport;
    e3dViewport = {width * 0.5f, height * 0.5f, x0, y0, x1, y1, width, height};
}

void e3dViewport_Pop() { e3dViewport = savedViewport; }

void e3dSortByDepthKey(std::int32_t count, const std::uint16_t *const *items,
                       const std::uint16_t **out) {
    constexpr int kBuckets = 4096;
    if (count <= 0 || !items || !out)
        return;
    // 32-bit counters: a scene may hold more than 65535 faces to sort.
    static std::uint32_t start[kBuckets];
    // The table is static and shared between calls, so it is cleared each time and the sort must
    // not run twice at once.
    std::memset(start, 0, sizeof start);
    auto key = [](const std::uint16_t *item) { return *item < kBuckets ? *item : kBuckets - 1; };
    for (std::int32_t i = count - 1; i >= 0; --i)
        ++start[key(items[i])];
    // The end of each bucket; items go in from the last to the first, which keeps equal keys
    // in the order they had.
    std::uint32_t sum = 0;
    for (std::uint32_t &c : start) {
        sum += c;
        c = sum;
    }
    // Keys 5, 2, 5 give bucket ends 1 for key 2 and 3 for key 5; going backwards, the items land
    // in slots 2, 0 and 1. The out array needs room for count entries and must not overlap items.
    for (std::int32_t i = count - 1; i >= 0; --i)
        out[--start[key(items[i])]] = items[i];
}
