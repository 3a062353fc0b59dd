// The scene update: the master-colour fade, then the time split into sub-steps of at most one
// tick, each calling the game's callbacks around the animation and the interface's update.

#include "engine/render/update.h"

#include "base/core/osi_clock.h"
#include "base/core/osi_log.h"
#include "base/text/set.h"
#include "engine/render/ri.h"

#include <cmath>

e3dSceneHooksT e3dSceneHooks;
bool e3dPipelineUpdateMark;

namespace {

void Call(e3dWordCallback fn, e3dWord data) {
    if (fn)
        fn(data);
}

// Adds a fraction of a tick to the accumulator; true when it completes a whole tick.
bool Accumulate(float &accumulator, float fraction) {
    accumulator += fraction;
    if (accumulator >= 1.0f) {
        accumulator -= 1.0f;
        return true;
    }
    return false;
}

void Fade(e3dScene *scene, float time) {
    scene->fadeFactor += time * scene->fadeStep;
    if (scene->fadeFactor > 1.0f)
        scene->fadeFactor = 1.0f;
    float f = scene->fadeFactor;
    float e = 1.0f - f;
    for (int i = 0; i < 4; ++i)
        scene->masterColour[i] = e * scene->fadeFrom[i] + f * scene->fadeTo[i];
}

} // namespace

std::int32_t e3dScene::Update(float time, const e3dFrameCallbacks *callbacks) {
    static const e3dFrameCallbacks none{};
    const e3dFrameCallbacks &cb = callbacks ? *callbacks : none;
    // No time passes for NaN or a negative time, and a huge one is cut, so the loop below
    // always ends and the accumulator stays a number.
    if (!(time > 0.0f))
        time = 0.0f;
    if (time > float(E3D_UPDATE_MAX_STEPS)) {
        osi_WarningLog("e3dScene::Update: %s: time %g cut to %d ticks", name, double(time),
                       E3D_UPDATE_MAX_STEPS);
        time = float(E3D_UPDATE_MAX_STEPS);
    }

    Fade(this, time);
    e3dPipelineUpdateMark = true;
    if (!(flags & e3dSCENE_PREPARED) && !Prepare())
        return 0;

    float step, remaining;
    bool wholeTick;
    if (time >= 1.0f) {
        step = 1.0f;
        wholeTick = true;
        remaining = time;
    } else {
        step = time - std::trunc(time);
        remaining = step;
        wholeTick = Accumulate(fractionAccumulator, step);
    }

    for (int n = 0; remaining > 0.0f && n < E3D_UPDATE_MAX_STEPS; ++n) {
        Call(cb.stepBegin, cb.stepBeginData);
        if (wholeTick)
            Call(cb.tickBegin, cb.tickBeginData);
        AnimateBodies(step, wholeTick);
        if (currentRI)
            currentRI->Update(flags & e3dSCENE_RI_UPDATE, step);
        flags &= ~std::uint32_t(e3dSCENE_RI_UPDATE);
        Call(cb.stepEnd, cb.stepEndData);
        if (wholeTick)
            Call(cb.tickEnd, cb.tickEndData);
        if (e3dSceneHooks.stepParticles)
            e3dSceneHooks.stepParticles(this, step);
        if (step < 1.0f)
            break;
        remaining -= step;
        if (remaining < 1.0f) {
            step = remaining;
            wholeTick = Accumulate(fractionAccumulator, remaining);
        }
    }

    frameRate = static_cast<float>(osi_GetFps());
    return 1;
}

void e3dScene::AnimateBodies(float step, bool wholeTick) {
    if (activeBodySet && e3dSceneHooks.animateBody) {
        // Bodies flagged to go first, then the others, each group in set order.
        for (int pass = 0; pass < 2; ++pass)
            for (e3dSetNode *node = activeBodySet->head; node; node = node->next) {
                e3dObject *body = reinterpret_cast<e3dObject *>(node->value);
                if (!body)
                    continue;
                bool first = (body->flags & E3D_BODY_ANIMATE_FIRST) != 0;
                if (first == (pass == 0))
                    e3dSceneHooks.animateBody(this, body, step, wholeTick);
            }
    }
    if (e3dSceneHooks.evaluateLinks)
        e3dSceneHooks.evaluateLinks(this);
}
