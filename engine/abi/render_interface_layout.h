#pragma once
// The render interface's first twelve operations, in slot order, as the game sees them. The
// engine's render interface (RI) derives from this class, so the slots the game calls through
// the table are the engine's own; the game only calls SetState, on the device render
// interface that device selection returns, on the thread that drives the engine.

#include "engine/abi/abi.h"
#include "engine/abi/object_layout.h"

#include <cstdint>

class RI;
struct e3dScene;

// Set-state types.
enum e3dRIState : std::int32_t {
    e3dRI_STATE_VALUE_1 = 1,
    e3dRI_STATE_VALUE_2 = 2,
    // The caller runs begin of frame, end of frame and present itself: the device's pipeline
    // no longer clears and presents around its drawing.
    e3dRI_STATE_CALLER_FRAMES = 6,
    e3dRI_STATE_CLEAR_COLOUR = 7,
};

class e3dRenderInterface : public e3dObject {
public:
    // 0 to 11; what each does is described with the engine's RI.
    virtual e3dObject *FindMaterial(const char *name) = 0;
    virtual e3dWord Reserved1(e3dWord a, e3dWord b, e3dWord c, e3dWord d) = 0;
    virtual std::int32_t SetCamera(e3dScene *scene, e3dObject *camera) = 0;
    virtual std::int32_t Transform(e3dScene *scene, e3dObject *camera) = 0;
    virtual std::int32_t Light(e3dScene *scene, e3dObject *camera) = 0;
    virtual std::int32_t RenderingPipeline(e3dScene *scene) = 0;
    virtual std::int32_t Update(std::uint32_t reset, float step) = 0;
    virtual RI *ShareResources(RI *other) = 0;
    virtual std::int32_t EndDefineMaterials(e3dScene *scene) = 0;
    virtual std::int32_t Prepare(e3dScene *scene) = 0;
    virtual std::int32_t TestFlags(std::uint32_t bits) = 0;
    // e3dRIState types; r, g and b are a colour's channels 0..255 where the type takes one.
    virtual void SetState(std::int32_t type, e3dWord value, std::int32_t r, std::int32_t g,
                          std::int32_t b) = 0;

protected:
    e3dRenderInterface() = default;
    ~e3dRenderInterface() override = default;
};
