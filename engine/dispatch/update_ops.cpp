// The dispatcher's cases for the render interface, the update, the render passes and the
// scene language. Addresses from the game are checked before they are used.

#include "base/core/osi_log.h"
#include "engine/abi/material_layout.h"
#include "engine/abi/ops.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/dispatch/dispatch_local.h"
#include "engine/language/parser.h"
#include "engine/render/effects.h"
#include "engine/render/ri.h"

namespace {

const char kDefaultMaterial[] = "material e3d_geom_default { gouraud diffuse 1 1 1 texture "
                                "*e3d_geom_texture { size 128 128 additive } }";

// The render interface at the address, or null (logged) for anything else: interfaces are
// the live engine objects of kind 0.
RI *KnownRI(e3dWord word) {
    void *p = e3dWord_Ptr<void>(word);
    if (p && e3dObject_IsLive(p) && static_cast<e3dObject *>(p)->kind == 0)
        return static_cast<RI *>(static_cast<e3dObject *>(p));
    osi_ErrorLog("e3dDo_: no render interface at %p", p);
    return nullptr;
}

e3dScene *KnownScene(e3dWord word) {
    e3dScene *scene = e3dScene_Known(e3dWord_Ptr<void>(word));
    if (!scene)
        osi_ErrorLog("e3dDo_: no scene at %p", e3dWord_Ptr<void>(word));
    return scene;
}

// Operation 53: the texture's user effect called with the caller's mode. 0 for anything but
// a texture with a user effect.
e3dWord CallTextureEffect(e3dWord word, std::int32_t mode) {
    void *p = e3dWord_Ptr<void>(word);
    e3dTexture *texture = p && e3dObject_IsLive(p)
                              ? dynamic_cast<e3dTexture *>(static_cast<e3dObject *>(p))
                              : nullptr;
    if (!texture || !(texture->flags & e3dTEX_USER_EFFECT))
        return 0;
    if (!e3dEffect_Call(texture->userEffectNumber, texture, mode)) {
        static bool logged;
        if (!logged)
            osi_WarningLog("e3dDO_TEXTURE_EFFECT: texture %s: no effect is registered",
                           texture->name);
        logged = true;
    }
    return 1;
}

e3dWord SceneOp(std::int32_t op, e3dScene *s, const e3dWord *a) {
    switch (op) {
    case e3dDO_RENDER_PIPELINE:
        s->Render(e3dCurrentCamera, 0);
        s->RunPipeline(s->ri[0], 0);
        return 1;
    case e3dDO_RENDER:
        s->Render(e3dCurrentCamera, 0);
        return 1;
    case e3dDO_PIPELINE:
        s->RunPipeline(s->ri[0], 0);
        return 1;
    case e3dDO_BUILD_RENDER_SET:
        s->BuildRenderSet(0);
        s->BuildRenderSet(1);
        return 1;
    case e3dDO_UPDATE:
        s->Update(1.0f, nullptr);
        return 1;
    case e3dDO_UPDATE_CALLBACKS:
        s->Update(e3dWord_Float(a[5]), e3dWord_Ptr<const e3dFrameCallbacks>(a[4]));
        return 1;
    case e3dDO_DEFAULT_MATERIAL:
        s->ParseScript(kDefaultMaterial, 1, nullptr);
        return s->Prepare() ? 1 : 0;
    case e3dDO_PARSE_TEXT:
        // a5 is the log buffer's size: without one nothing is appended to it.
        e3dScriptCallback_SetLogBuffer(e3dWord_Ptr<char>(a[4]), e3dWord_Int(a[5]));
        return e3dWord_FromInt(s->ParseScript(e3dWord_Ptr<const char>(a[3]), 1, e3dScriptCallback));
    case e3dDO_LOAD_SCRIPT: {
        std::int32_t result = e3dWord_Ptr<const char>(a[3])
                                  ? s->ParseScript(e3dWord_Ptr<const char>(a[3]), 0, nullptr)
                                  : 0;
        s->SetPrefix(nullptr);
        return e3dWord_FromInt(result);
    }
    case e3dDO_RI_SET_STATE: {
        RI *ri = s->GetRI(e3dWord_Int(a[2]));
        if (ri)
            ri->SetState(e3dWord_Int(a[8]), a[4], std::int32_t(e3dWord_Float(a[5])),
                         std::int32_t(e3dWord_Float(a[6])), std::int32_t(e3dWord_Float(a[7])));
        return 1;
    }
    case e3dDO_BACK_PIXMAPS:
        s->DrawBackPixmaps();
        return 1;
    case e3dDO_FRONT_PIXMAPS:
        s->DrawFrontPixmaps();
        return 1;
    default:
        return 1;
    }
}

} // namespace

e3dWord e3dUpdate_Operation(std::int32_t op, const e3dWord *a) {
    switch (op) {
    case e3dDO_RI_FLIP:
    case e3dDO_RI_END_FRAME:
    case e3dDO_RI_BEGIN_FRAME: {
        RI *ri = KnownRI(a[1]);
        if (!ri)
            return 1;
        if (op == e3dDO_RI_FLIP)
            ri->Present(0);
        else if (op == e3dDO_RI_END_FRAME)
            ri->EndFrame();
        else
            ri->BeginFrame();
        return 1;
    }
    case e3dDO_TEXTURE_EFFECT:
        return CallTextureEffect(a[1], e3dWord_Int(a[2]));
    default: {
        e3dScene *scene = KnownScene(a[1]);
        if (!scene) {
            // Operations whose failure result is 0 give it; the others 1.
            return (op == e3dDO_DEFAULT_MATERIAL || op == e3dDO_PARSE_TEXT ||
                    op == e3dDO_LOAD_SCRIPT)
                       ? 0
                       : 1;
        }
        return SceneOp(op, scene, a);
    }
    }
}
