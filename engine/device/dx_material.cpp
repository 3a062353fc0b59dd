// The Direct3D 7 material: definition, colour table and material state.

#include "engine/device/dx_material.h"

#include "base/core/osi_log.h"
#include "engine/core/engine_state.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/device/device_context.h"
#include "engine/device/dx_texture.h"
#include "engine/device/ri_dx7.h"
#include "engine/display/gi.h"
#include "platform/display/display.h"

#include <cmath>

namespace {

// Turns a material's description into Direct3D 7 state in two steps. Definition sets up the
// texture, then works out shading, blend factors, depth use and the draw callback, and stores them
// in the material. Setting sends those stored values to the device just before drawing. A shared
// record of what was last sent lets repeated values be skipped, so it has to be reset whenever the
// device changes or its state is altered elsewhere. The constants are Direct3D's own enumeration
// values.
enum : std::int32_t {
    kBlendZero = 1,
    kBlendOne = 2,
    kBlendSrcAlpha = 5,
    kBlendInvSrcAlpha = 6,
    kBlendDestColor = 9,
    kCmpLessEqual = 4,
    kCmpAlways = 8,
    kCmpGreaterEqual = 7,
    kFillPoint = 1,
    kFillWireframe = 2,
    kFillSolid = 3,
    kAddressWrap = 1,
};

// What the device was last given.
struct Remembered {
    const dx_Material *material = nullptr;
    const dx_Texture *texture = nullptr;
    // -1 is no valid value for these three, so the first comparison after a reset differs and the
    // state is sent.
    std::int32_t fill = -1;
    std::int32_t depthWrite = -1;
    std::int32_t depthFunc = -1;
};
Remembered last;

device3d::Direct3DDevice *Device() { return gi7Framework ? gi7Framework->GetD3DDevice() : nullptr; }

} // namespace

// Only the depth-write value is forgotten. It is compared again when dx_SetMaterialState next gets
// past its material check, so an unchanged material needs dx_MATSTATE_ALWAYS for the value to be
// sent again.
void dx_ResetMaterialDepthState() { last.depthWrite = -1; }
void dx_ResetMaterialState() { last = Remembered(); }
void dx_ForgetMaterialTexture(const dx_Texture *texture) {
    if (last.texture == texture)
        last.texture = nullptr;
}

dx_Material::dx_Material()
    : renderKind(1), shadeMode(1), alphaBlending(0), sourceBlend(kBlendOne),
      destinationBlend(kBlendZero), depthWrite(1), depthTest(1), d3dMaterial{}, colorTable{} {}

// Another material made at the same address must not pass for this one.
dx_Material::~dx_Material() {
    if (last.material == this)
        last.material = nullptr;
}

std::int32_t dx_Material::Define() {
    UpdateRenderFlags();
    return dx_DefineSingleMaterial(dx_Buffers.definingRI, e3dCurrentScene, this);
}

std::int32_t dx_Material::MakeColorTable() {
    e3dExtraLog("sono nella Makecolortable di dx_");
    // A zero exponent would make every power 1 and spread the highlight evenly over the whole
    // table, so 1 is used instead.
    float exponent = shininess != 0.0f ? shininess : 1.0f;
    // strength is a percentage: 50 scales the highlight by 0.5, and anything above 100 counts as
    // 100.
    float s = strength / 100.0f;
    if (s > 1.0f)
        s = 1.0f;
    for (int i = 0; i < 256; ++i) {
        // The index runs from grazing to facing light in steps of 90/256 degrees: entry 0 is 90
        // degrees with cosine 0, entry 128 is 45 degrees with cosine 0.707, and entry 255 stops
        // just short of 0 degrees.
        double angle = (90.0 - double(i) * 0.3515625) * 3.14159265358979323846 / 180.0;
        float c = float(std::cos(angle));
        float power = float(std::pow(double(c), double(exponent)));
        for (int ch = 0; ch < 3; ++ch) {
            // With ambient 0.2, diffuse 0.5 and no specular, entry 128 gives 0.2 + 0.354 = 0.554,
            // stored as about 141. The clamp keeps bright sums from passing 255.
            float v = ambient[ch] + diffuse[ch] * c + specular[ch] * s * power;
            v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
            colorTable[i][ch] = v * 255.0f;
        }
    }
    return 1;
}

e3dTexture *dx_Material::NewTexture(const char *textureName, const char *path) {
    auto *t = new dx_Texture;
    e3dName_Set(t->name, textureName);
    t->kind = e3dTAG_TEXTURE;
    t->ownerPath = path;
    return t;
}

std::int32_t dx_DefineSingleMaterial(RI *ri, e3dScene *scene, dx_Material *m) {
    if (!m)
        return 0;
    e3dExtraLog("..........\nDX:Begin Define Single Material on %s, scene %s", m->name,
                scene ? scene->name : "");
    // Cleared first because only the blending modes below set it again. A material redefined as
    // opaque would otherwise stay blended.
    m->alphaBlending = 0;
    if ((m->mapFlags & e3dMAP_TEXTURE) && m->texture) {
        std::int32_t ok = 1;
        // A texture with sub-textures goes through the interface, while a single one is defined
        // directly. A texture that is not a dx_Texture and takes neither path counts as success.
        if (m->texture->subTextures && ri)
            ok = ri->DefineTexture(scene, m, m->texture);
        else if (auto *t = dynamic_cast<dx_Texture *>(m->texture))
            ok = dx_DefineSingleTexture(scene, m, t);
        if (!ok)
            return 0;
    }
    // This overwrites the material's own shading, so the choice remains even if the scene flag is
    // cleared later.
    if (scene && (scene->flags & e3dSCENE_NO_SHADING))
        m->shading = e3dSHADING_NONE;
    m->shadeMode = m->shading <= e3dSHADING_LAMBERT ? 1 : 2;
    auto blend = [&](std::int32_t src, std::int32_t dst) {
        m->sourceBlend = src;
        m->destinationBlend = dst;
        m->alphaBlending = 1;
        m->depthWrite = 0;
    };
    switch (m->transparencyMode) {
    case e3dTEX_MODULATE:
        // Source times destination colour plus nothing: a texel of 0.5 over a pixel of 0.8 leaves
        // 0.4, so this mode can only darken.
        blend(kBlendDestColor, kBlendZero);
        break;
    case e3dTEX_AVERAGE:
        blend(kBlendSrcAlpha, kBlendInvSrcAlpha);
        // With alpha 0.5 the two factors are equal, giving the mean of the material and what lies
        // behind it.
        m->transparencyValue = 0.5f;
        break;
    case e3dTEX_ADDITIVE:
        blend(kBlendOne, kBlendOne);
        break;
    case e3dTEX_BLENDING:
        blend(kBlendSrcAlpha, kBlendInvSrcAlpha);
        break;
    case e3dTEX_ALPHA_BLENDING:
        blend(kBlendSrcAlpha, kBlendInvSrcAlpha);
        m->transparencyValue = 1.0f;
        break;
    // Blending stays off, so factors left by an earlier definition have no effect.
    default:
        break;
    }
    m->d3dMaterial = device3d::D3DMATERIAL7{};
    m->d3dMaterial.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    m->d3dMaterial.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    m->d3dMaterial.specular = {1.0f, 1.0f, 1.0f, 1.0f};
    m->d3dMaterial.power = 40.0f;
    e3dExtraLog("DX:Filter choice");
    e3dDrawHook hook = (m->flags & e3dMAT_PARTICLES) ? dx_DrawParticles : dx_DrawMaterialGroup;
    m->firstDrawHook = m->secondDrawHook = hook;
    // Runs after the blend choice, so the flags have the last word on whether a blended material
    // writes depth.
    m->depthWrite = (m->flags & e3dMAT_DEPTH_WRITE) ? 1 : 0;
    m->depthTest = (m->flags & e3dMAT_DEPTH_TEST) ? 1 : 0;
    e3dExtraLog("DX:End Define Single Material on %s, scene %s \n ,,,,,,,,,,,,,", m->name,
                scene ? scene->name : "");
    return 1;
}

void dx_SetMaterialState(dx_Material *m, std::int32_t mode) {
    device3d::Direct3DDevice *d = Device();
    if (!m || !d)
        return;
    if (mode == dx_MATSTATE_IF_CHANGED) {
        // The comparison is by address alone. A material redefined since it was last set is not
        // noticed, so its new values need dx_MATSTATE_ALWAYS or a reset to reach the device.
        if (m == last.material)
            return;
    } else if (mode != dx_MATSTATE_ALWAYS) {
        return;
    }
    last.material = m;
    d->SetMaterial(&m->d3dMaterial);
    d->SetRenderState(device3d::D3DRENDERSTATE_SHADEMODE, std::uint32_t(m->shadeMode));

    std::int32_t fill = m->fill == e3dFILL_WIREFRAME ? kFillWireframe
                        : m->fill == e3dFILL_POINTS  ? kFillPoint
                                                     : kFillSolid;
    // The scene's wireframe flag overrides the material's own fill mode, points included.
    if (e3dCurrentScene && (e3dCurrentScene->flags & e3dSCENE_WIREFRAME))
        fill = kFillWireframe;
    if (fill != last.fill) {
        d->SetRenderState(device3d::D3DRENDERSTATE_FILLMODE, std::uint32_t(fill));
        last.fill = fill;
    }

    auto *t = (m->mapFlags & e3dMAP_TEXTURE) ? dynamic_cast<dx_Texture *>(m->texture) : nullptr;
    // An animated texture is replaced by its current frame, and the surface, stage states and
    // flags below are then the frame's. Without a usable frame the parent texture is set.
    if (t && t->subTextures)
        if (auto *frame = dynamic_cast<dx_Texture *>(t->subTextures->CurrentTexture()))
            t = frame;
    if (t) {
        last.texture = t;
        d->SetTexture(0, t->surface);
        const std::int32_t *s = t->stageStates;
        d->SetTextureStageState(0, device3d::D3DTSS_COLOROP, std::uint32_t(s[dx_STAGE_COLOR_OP]));
        d->SetTextureStageState(0, device3d::D3DTSS_COLORARG1,
                                std::uint32_t(s[dx_STAGE_COLOR_ARG1]));
        d->SetTextureStageState(0, device3d::D3DTSS_COLORARG2,
                                std::uint32_t(s[dx_STAGE_COLOR_ARG2]));
        d->SetTextureStageState(0, device3d::D3DTSS_ALPHAOP, std::uint32_t(s[dx_STAGE_ALPHA_OP]));
        d->SetTextureStageState(0, device3d::D3DTSS_ALPHAARG1,
                                std::uint32_t(s[dx_STAGE_ALPHA_ARG1]));
        d->SetTextureStageState(0, device3d::D3DTSS_ALPHAARG2,
                                std::uint32_t(s[dx_STAGE_ALPHA_ARG2]));
        d->SetTextureStageState(0, device3d::D3DTSS_MAGFILTER,
                                std::uint32_t(s[dx_STAGE_MAG_FILTER]));
        d->SetTextureStageState(0, device3d::D3DTSS_MINFILTER,
                                std::uint32_t(s[dx_STAGE_MIN_FILTER]));
        // An address mode of 0 means the texture leaves the choice open: plain wrapping is used,
        // and the material's flags decide the wrap state of each axis.
        if (s[dx_STAGE_ADDRESS] != 0) {
            d->SetTextureStageState(0, device3d::D3DTSS_ADDRESS,
                                    std::uint32_t(s[dx_STAGE_ADDRESS]));
        } else {
            d->SetTextureStageState(0, device3d::D3DTSS_ADDRESS, kAddressWrap);
            d->SetRenderState(device3d::D3DRENDERSTATE_WRAPU, (m->flags & e3dMAT_WRAP_U) ? 1 : 0);
            d->SetRenderState(device3d::D3DRENDERSTATE_WRAPV, (m->flags & e3dMAT_WRAP_V) ? 1 : 0);
        }
        d->SetRenderState(device3d::D3DRENDERSTATE_TEXTUREPERSPECTIVE,
                          (t->flags & e3dTEX_PERSPECTIVE) ? 1 : 0);
        d->SetRenderState(device3d::D3DRENDERSTATE_COLORKEYENABLE,
                          (t->flags & e3dTEX_COLOR_KEY) ? 1 : 0);
    } else {
        d->SetTexture(0, nullptr);
    }

    d->SetRenderState(device3d::D3DRENDERSTATE_SRCBLEND, std::uint32_t(m->sourceBlend));
    d->SetRenderState(device3d::D3DRENDERSTATE_DESTBLEND, std::uint32_t(m->destinationBlend));
    d->SetRenderState(device3d::D3DRENDERSTATE_ALPHABLENDENABLE, m->alphaBlending ? 1 : 0);
    // A negative alphaCompare means no alpha test, and materials that do not blend are never
    // tested.
    if (m->alphaBlending && last.texture && last.texture->alphaCompare >= 0.0f) {
        d->SetRenderState(device3d::D3DRENDERSTATE_ALPHAREF,
                          std::uint32_t(last.texture->alphaCompare * 65536.0f));
        d->SetRenderState(device3d::D3DRENDERSTATE_ALPHAFUNC, kCmpGreaterEqual);
        d->SetRenderState(device3d::D3DRENDERSTATE_ALPHATESTENABLE, 1);
    } else {
        d->SetRenderState(device3d::D3DRENDERSTATE_ALPHATESTENABLE, 0);
    }

    dx_Context *context = dx_GetCurrentContext();
    // Without this bit the depth states and their remembered values are left untouched, so both
    // still agree when it is set again.
    if (context && (context->state & dx_STATE_DEPTH_TEST)) {
        if (m->depthWrite != last.depthWrite) {
            std::uint32_t type = gi7Framework ? gi7Framework->DepthBufferType() : 1;
            d->SetRenderState(device3d::D3DRENDERSTATE_ZWRITEENABLE, m->depthWrite ? type : 0);
            last.depthWrite = m->depthWrite;
        }
        // A material without a depth test still needs a comparison, and the one that always passes
        // draws it over whatever is there.
        std::int32_t func = m->depthTest ? kCmpLessEqual : kCmpAlways;
        if (func != last.depthFunc) {
            d->SetRenderState(device3d::D3DRENDERSTATE_ZFUNC, std::uint32_t(func));
            last.depthFunc = func;
        }
    }
}

std::int32_t dx_DefineMaterials(RI *ri, e3dScene *scene) {
    if (!ri)
        return 0;
    // Stops at the first failure, leaving the materials after it undefined. An empty list
    // succeeds.
    for (e3dNamedObject *n = ri->materials.head; n; n = n->next) {
        auto *m = dynamic_cast<dx_Material *>(e3dObject_FromHeader(n));
        if (!m)
            continue; // a plain material has nothing to set up on the device
        e3dExtraLog("dx_Working on: %s .%d %d...............", m->name, int(m->mapFlags),
                    int(m->transparencyMode));
        if (!dx_DefineSingleMaterial(ri, scene, m))
            return 0;
        e3dExtraLog("ok fine loop... %s", m->name);
    }
    return 1;
}

e3dObject *RI_DirectX7::NewMaterial() { return new dx_Material; }
