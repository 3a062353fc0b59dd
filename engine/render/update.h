#pragma once
// Scene update, render passes, preparation and the viewport: what the engine does to a loaded
// scene every frame. The methods themselves are e3dScene's (engine/abi/scene_layout.h); this header
// holds the globals and the plug-in points that later parts of the engine fill. Game thread
// only.

#include "engine/abi/scene_layout.h"

#include <cstdint>

class e3dMesh;
struct e3dMeshGroup;

// The most sub-steps one update runs. A longer time (an infinite or huge one included) is
// cut to this many ticks, so an update always ends: about 14 s at 70 ticks per second.
constexpr int E3D_UPDATE_MAX_STEPS = 1000;

// The viewport the vertex transform projects around and clips against, in pixels.
struct e3dViewportRecord {
    float centreX, centreY;
    float left, top, right, bottom;
    float width, height;
};
extern e3dViewportRecord e3dViewport;

// Saves the viewport and sets a target of another size (centre at half of it); Pop restores
// the saved values. One level.
void e3dViewport_Push(float width, float height, float x0, float y0, float x1, float y1);
void e3dViewport_Pop();

// Set at each update for the rendering pipeline, which clears it when it has seen it.
extern bool e3dPipelineUpdateMark;

// Work of later parts that the update and render passes call; a null hook is skipped.
struct e3dSceneHooksT {
    // e3dBody::Animate of one body of the active body set.
    void (*animateBody)(e3dScene *scene, e3dObject *body, float step, bool wholeTick);
    // Evaluates the scene's property links in list order.
    void (*evaluateLinks)(e3dScene *scene);
    // The physics environment steps its particles.
    void (*stepParticles)(e3dScene *scene, float step);
    // The camera's rotation from source, target and roll.
    void (*aimCamera)(e3dObject *camera);
    // The camera's screen of width x height pixels, its field of view kept.
    void (*setCameraScreen)(e3dObject *camera, float width, float height);
    // The picking pass of a render (scene flag e3dSCENE_PICKING).
    void (*pickingPass)(e3dScene *scene);
    // The physics environment hears that the sets changed.
    void (*setsChanged)(e3dScene *scene);
    // The data steps of Prepare: animation tables, sub-materials, meshes and their totals,
    // light materials, face-sort and deferred buffers. 1, or 0 on failure (logged).
    std::int32_t (*prepareData)(e3dScene *scene);
};
extern e3dSceneHooksT e3dSceneHooks;

// Prepare's step after the device steps: the physics environment fills its sets from the
// scene's lists and collects them; skipped while null or when the scene has no environment.
// Making a scene sets it (engine/scene/scene_life.cpp), as the scene makes the environment.
using e3dScenePreparePhysicsHookT = void (*)(e3dScene *scene);
extern e3dScenePreparePhysicsHookT e3dScenePreparePhysicsHook;

// Mesh flag: never drawn (left out of the render set).
constexpr std::uint32_t E3D_MESH_NOT_RENDERED = 0x20000;

// Body flag: animated before the other bodies.
constexpr std::uint32_t E3D_BODY_ANIMATE_FIRST = 0x40;

// One entry of the scene's deferred buffer: a material group drawn after the others.
struct e3dDeferredGroup {
    const e3dMeshGroup *group;
    e3dMesh *mesh;
};

// A stable counting sort of count item addresses into out by the 16-bit key that begins each
// item, ascending. Keys above 4095 sort as 4095; any count is supported.
void e3dSortByDepthKey(std::int32_t count, const std::uint16_t *const *items,
                       const std::uint16_t **out);
