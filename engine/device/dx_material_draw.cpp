// Drawing a material group: the group's faces are copied, one vertex per corner, from the
// mesh's transformed vertex buffer into the library's shared vertex buffer and drawn with
// one triangle-list call (more when the group is larger than the shared buffer). Faces the
// device would draw nothing of (wholly beside the viewport or before the near plane) are
// left out.

#include "base/core/osi_log.h"
#include "engine/abi/mesh_kinds_layout.h"
#include "engine/core/engine_state.h"
#include "engine/core/scene_list.h"
#include "engine/device/device_context.h"
#include "engine/device/dx_material.h"
#include "engine/device/dx_mesh.h"
#include "engine/device/dx_texture.h"
#include "engine/device/ri_dx7.h"
#include "engine/display/gi.h"
#include "engine/objects/light.h"
#include "engine/objects/mesh.h"
#include "engine/objects/mesh_kinds.h"
#include "platform/display/display.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A vertex of format 0x1C4.
struct TLVertex {
    float x, y, z, rhw;
    std::uint32_t diffuse, specular;
    float u, v;
};
static_assert(sizeof(TLVertex) == 32, "32 bytes per shared-buffer vertex");

std::uint32_t Channel(float v) { return std::uint32_t(std::clamp(v, 0.0f, 255.0f)); }

// alpha | Channel(red * l.r) << 16 | Channel(green * l.g) << 8 | Channel(blue * l.b), the three
// channels at once.
std::uint32_t LitColour(std::uint32_t alphaBits, float red, float green, float blue,
                        const e3dColour4 &l) {
#if defined(__SSE2__)
    __m128 v = _mm_mul_ps(_mm_setr_ps(blue, green, red, 0.0f), _mm_setr_ps(l.b, l.g, l.r, 0.0f));
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    __m128i c = _mm_cvttps_epi32(v);
    c = _mm_packs_epi32(c, c);
    c = _mm_packus_epi16(c, c);
    return alphaBits | std::uint32_t(_mm_cvtsi128_si32(c));
#else
    return alphaBits | Channel(red * l.r) << 16 | Channel(green * l.g) << 8 | Channel(blue * l.b);
#endif
}

// The vertices a group's faces use: from the lowest index used to the highest, false when
// that range is much wider than the corners or no face is whole; *whole when every face is.
bool UsedRange(const e3dMesh *mesh, std::int32_t firstFace, std::int32_t count,
               std::uint32_t positionCount, std::uint32_t *lowest, std::uint32_t *highest,
               bool *whole) {
    // All indices at once first; only when some face is broken, face by face.
    const std::uint16_t *index = mesh->faces[firstFace].v;
    std::uint32_t lo = 0xFFFF, hi = 0;
    std::int32_t k = 0;
#if defined(__SSE2__)
    // Eight at a time as signed 16-bit values (the top bit flipped keeps the order).
    const __m128i flip = _mm_set1_epi16(std::int16_t(0x8000));
    __m128i least = _mm_set1_epi16(0x7FFF), most = _mm_set1_epi16(std::int16_t(0x8000));
    for (; k + 8 <= 3 * count; k += 8) {
        const __m128i x =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(index + k)), flip);
        least = _mm_min_epi16(least, x);
        most = _mm_max_epi16(most, x);
    }
    alignas(16) std::uint16_t lanes[2][8];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes[0]), _mm_xor_si128(least, flip));
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes[1]), _mm_xor_si128(most, flip));
    for (int j = 0; j < 8 && k > 0; ++j) {
        lo = std::min<std::uint32_t>(lo, lanes[0][j]);
        hi = std::max<std::uint32_t>(hi, lanes[1][j]);
    }
#endif
    for (; k < 3 * count; ++k) {
        lo = std::min<std::uint32_t>(lo, index[k]);
        hi = std::max<std::uint32_t>(hi, index[k]);
    }
    *whole = hi < positionCount;
    if (hi >= positionCount) {
        lo = ~0u, hi = 0;
        for (std::int32_t f = firstFace; f < firstFace + count; ++f) {
            const e3dFace &face = mesh->faces[f];
            if (face.v[0] >= positionCount || face.v[1] >= positionCount ||
                face.v[2] >= positionCount)
                continue;
            for (std::uint16_t i : face.v) {
                lo = std::min<std::uint32_t>(lo, i);
                hi = std::max<std::uint32_t>(hi, i);
            }
        }
    }
    if (lo > hi || hi - lo >= 3u * std::uint32_t(count))
        return false;
    *lowest = lo;
    *highest = hi;
    return true;
}

// The lit colours of vertices [lo, hi], one a vertex rather than one a corner, each read as
// the corners would read it (with need, by vertex index, groups of four without a needed
// vertex may be left out). Game thread only.
struct LitTable {
    std::vector<std::uint32_t> colours;

    const std::uint32_t *Fill(const e3dMesh *mesh, std::uint32_t lo, std::uint32_t hi,
                              std::uint32_t alphaBits, float red, float green, float blue,
                              const std::uint8_t *need) {
        colours.resize(hi - lo + 1);
        std::uint32_t *out = colours.data();
        const e3dColour4 *light = mesh->lightColours;
        std::uint32_t i = lo;
#if defined(__SSE2__)
        // Four vertices at a time, each lane as LitColour works it out.
        const __m128 scale = _mm_setr_ps(red, green, blue, 0.0f);
        const __m128 zero = _mm_setzero_ps(), most = _mm_set1_ps(255.0f);
        const __m128i alpha = _mm_set1_epi32(int(alphaBits));
        auto bgr = [&](const e3dColour4 &l) {
            __m128 v = _mm_mul_ps(
                _mm_shuffle_ps(_mm_loadu_ps(&l.r), _mm_loadu_ps(&l.r), _MM_SHUFFLE(3, 0, 1, 2)),
                _mm_shuffle_ps(scale, scale, _MM_SHUFFLE(3, 0, 1, 2)));
            return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, zero), most));
        };
        for (; i + 4 <= hi + 1; i += 4) {
            if (need && !(need[i] | need[i + 1] | need[i + 2] | need[i + 3]))
                continue;
            const __m128i c01 = _mm_packs_epi32(bgr(light[i]), bgr(light[i + 1]));
            const __m128i c23 = _mm_packs_epi32(bgr(light[i + 2]), bgr(light[i + 3]));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + (i - lo)),
                             _mm_or_si128(_mm_packus_epi16(c01, c23), alpha));
        }
#endif
        for (; i <= hi; ++i)
            out[i - lo] = LitColour(alphaBits, red, green, blue, light[i]);
        return colours.data();
    }
};
LitTable litTable;

// The viewport's edges pushed out by a pixel: a face whose corners all lie beyond one of them,
// in front of the eye, has no pixel centre in the viewport however the device clips it.
struct ViewBounds {
    float left, top, right, bottom;
};

ViewBounds BoundsOf(const device3d::Direct3DDevice *device) {
    device3d::D3DVIEWPORT7 vp{};
    device->GetViewport(&vp);
    return {float(vp.dwX) - 1.0f, float(vp.dwY) - 1.0f, float(vp.dwX + vp.dwWidth) + 1.0f,
            float(vp.dwY + vp.dwHeight) + 1.0f};
}

// Where a transformed corner (x, y, z, rhw) lies, as bits: 1, 2, 4 and 8 beyond the left,
// top, right and bottom bound with rhw > 0; 16 before the near plane (z < 0 < rhw or
// rhw < 0 < z), which the device drops when all three corners are. A face whose three
// corners share a bit draws nothing; NaN sets no bit.
#if defined(__SSE2__)
// The code from the signs of the corner's four values against the bounds: bits 0-3 of
// `below` are x < left, y < top, z < 0 and rhw < 0, bits 4-7 x > right, y > bottom, z > 0
// and rhw > 0.
constexpr std::uint8_t CodeOfSigns(unsigned signs) {
    const unsigned below = signs & 15, above = signs >> 4;
    const bool front = above & 8, behind = below & 8;
    const bool nearSide = ((below & 4) && front) || ((above & 4) && behind);
    return std::uint8_t((nearSide ? 16 : 0) | (front ? (below & 3) | (above & 3) << 2 : 0));
}
struct SignCodes {
    std::uint8_t code[256];
    constexpr SignCodes() : code{} {
        for (unsigned i = 0; i < 256; ++i)
            code[i] = CodeOfSigns(i);
    }
};
constexpr SignCodes kSignCodes;

struct CodeBounds {
    __m128 low, high;
    explicit CodeBounds(const ViewBounds &b)
        : low(_mm_setr_ps(b.left, b.top, 0.0f, 0.0f)),
          high(_mm_setr_ps(b.right, b.bottom, 0.0f, 0.0f)) {}
};

inline std::uint32_t Outcode(const float *p, const CodeBounds &b) {
    const __m128 v = _mm_loadu_ps(p);
    const int below = _mm_movemask_ps(_mm_cmplt_ps(v, b.low)),
              above = _mm_movemask_ps(_mm_cmpgt_ps(v, b.high));
    return kSignCodes.code[below | above << 4];
}
#else
using CodeBounds = ViewBounds;

std::uint32_t Outcode(const float *p, const ViewBounds &b) {
    const float x = p[0], y = p[1], z = p[2], rhw = p[3];
    std::uint32_t code = (z < 0.0f && rhw > 0.0f) || (z > 0.0f && rhw < 0.0f) ? 16u : 0u;
    if (rhw > 0.0f)
        code |= (x < b.left ? 1u : 0u) | (y < b.top ? 2u : 0u) | (x > b.right ? 4u : 0u) |
                (y > b.bottom ? 8u : 0u);
    return code;
}
#endif

// The outcodes of vertices [lo, hi]. Game thread only.
struct CodeTable {
    std::vector<std::uint8_t> codes;

    const std::uint8_t *Fill(const float *positions, std::uint32_t lo, std::uint32_t hi,
                             const CodeBounds &b) {
        codes.resize(hi - lo + 1);
        std::uint8_t *out = codes.data();
        for (std::uint32_t i = lo; i <= hi; ++i)
            out[i - lo] = std::uint8_t(Outcode(positions + std::size_t(i) * 4, b));
        return codes.data();
    }
};
CodeTable codeTable;
// The faces a group draws, and the vertices they use. Game thread only.
std::vector<std::int32_t> keptFaces;
std::vector<std::uint8_t> neededVertices;

// The texture-coordinate transforms of the material's first texture, its values copied so
// that the writes into the shared buffer do not make them be read again for every corner.
struct UVTransform {
    bool rotate = false, offset = false, frame = false;
    float sine = 0.0f, cosine = 1.0f;
    float centreU = 0.0f, centreV = 0.0f;
    float offsetU = 0.0f, offsetV = 0.0f;
    float frameU = 0.0f, frameV = 0.0f, stepU = 0.0f, stepV = 0.0f;

    void Apply(float *u, float *v) const {
        if (rotate) {
            float du = *u - centreU, dv = *v - centreV;
            *u = du * cosine - dv * sine + centreU;
            *v = dv * cosine + du * sine + centreV;
        }
        if (offset) {
            *u += offsetU;
            *v += offsetV;
        }
        if (frame) {
            *u = frameU + *u * stepU;
            *v = frameV + *v * stepV;
        }
    }
};

// The constant colour of a draw: master colour x diffuse colour, and the alpha (faded with
// depth for a distance-detail material).
struct Colour {
    float red, green, blue;
    std::uint32_t alphaBits, constant;
};
Colour ConstantColour(const dx_Mesh *mesh, const dx_Material *m) {
    const e3dScene *scene = e3dCurrentScene;
    const float *master = scene ? scene->masterColour : nullptr;
    float mr = master ? master[0] : 1.0f, mg = master ? master[1] : 1.0f;
    float mb = master ? master[2] : 1.0f, ma = master ? master[3] : 1.0f;
    Colour c;
    c.red = std::clamp(mr * m->diffuse[0] * 255.0f, 0.0f, 255.0f);
    c.green = std::clamp(mg * m->diffuse[1] * 255.0f, 0.0f, 255.0f);
    c.blue = std::clamp(mb * m->diffuse[2] * 255.0f, 0.0f, 255.0f);
    float alpha = ma * m->transparencyValue * 255.0f;
    if (m->flags & e3dMAT_DISTANCE_DETAIL) {
        float depth = mesh->largestDepth[std::clamp(mesh->pass, 0, E3D_MESH_PASSES - 1)];
        float nearD = m->distanceDetail[0], farD = m->distanceDetail[1];
        float fade = depth <= nearD ? 1.0f : depth >= farD ? 0.0f : (farD - depth) / (farD - nearD);
        alpha = fade * m->transparencyValue * 255.0f;
    }
    c.alphaBits = Channel(alpha) << 24;
    c.constant = c.alphaBits | Channel(c.red) << 16 | Channel(c.green) << 8 | Channel(c.blue);
    return c;
}

UVTransform TextureTransform(const e3dTexture *texture) {
    UVTransform uvt;
    if (!texture)
        return uvt;
    if (texture->flags & e3dTEX_ROTATION_ANIMATION) {
        uvt.rotate = true;
        float radians = texture->rotationAngle * 3.14159265358979f / 180.0f;
        uvt.sine = std::sin(radians);
        uvt.cosine = std::cos(radians);
        uvt.centreU = texture->rotationCentreU;
        uvt.centreV = texture->rotationCentreV;
    }
    if (texture->flags & e3dTEX_OFFSET_ANIMATION) {
        uvt.offset = true;
        uvt.offsetU = texture->offsetU;
        uvt.offsetV = texture->offsetV;
    }
    if (texture->subTextures && texture->subTextures->frames &&
        texture->subTextures->CurrentFrame(&uvt.frameU, &uvt.frameV)) {
        uvt.frame = true;
        uvt.stepU = texture->subTextures->uStep;
        uvt.stepV = texture->subTextures->vStep;
    }
    return uvt;
}

// Draws written vertices of the shared buffer as a triangle list; true when none or drawn.
bool Draw(device3d::Direct3DDevice *device, const TLVertex *out, std::int32_t written) {
    return !written ||
           device->DrawPrimitive(device3d::D3DPT_TRIANGLELIST, device3d::D3DFVF_TLVERTEX, out,
                                 std::uint32_t(written), device3d::D3DDP_WAIT) == device3d::D3D_OK;
}

// After the draws: the mesh's buffer is unlocked and the sub-materials get the group.
std::int32_t Finish(dx_Mesh *mesh, dx_Material *m, std::int32_t first, std::int32_t count,
                    std::int32_t result) {
    dx_UnlockVertexBuffer(mesh->vertexBuffer);
    if (m->flags & e3dMAT_SUB_MATERIALS)
        m->CallSubMaterials(mesh, first, count);
    return result;
}

} // namespace

std::int32_t dx_DrawMaterialGroup(e3dObject *object, e3dMaterial *base, std::int32_t first,
                                  std::int32_t count) {
    // Only meshes of this interface carry the vertex buffer the positions come from.
    auto *mesh = dynamic_cast<dx_Mesh *>(object);
    auto *m = static_cast<dx_Material *>(base);
    if (!mesh || !m || count <= 0 || first < 0 || first % 6)
        return 0;
    bool textured = (m->mapFlags & e3dMAP_TEXTURE) && m->texture;
    if (textured && !mesh->cornerUV) {
        osi_ShowMessage("DEL TUO SIGNORE! la mesh %s non ha mappatura e usa il materiale %s",
                        mesh->name, m->name);
        m->mapFlags &= std::uint16_t(~e3dMAP_TEXTURE);
        return 0;
    }
    // Faces outside the mesh's own (with its box) are not read.
    std::int32_t faceLimit = mesh->faceCount + E3D_BOX_FACES;
    std::int32_t firstFace = first / 6;
    if (!mesh->faces || firstFace >= faceLimit)
        return 0;
    count = std::min(count, faceLimit - firstFace);
    e3dTexture *texture = textured ? m->texture : nullptr;
    dx_SetMaterialState(m, texture && texture->subTextures ? dx_MATSTATE_ALWAYS
                                                           : dx_MATSTATE_IF_CHANGED);

    Colour colour = ConstantColour(mesh, m);
    float red = colour.red, green = colour.green, blue = colour.blue;
    std::uint32_t alphaBits = colour.alphaBits;
    std::uint32_t constant = colour.constant;
    const e3dScene *scene = e3dCurrentScene;
    bool lit = !(scene && (scene->flags & e3dSCENE_NO_SHADING)) && m->shading != e3dSHADING_NONE &&
               mesh->lightColours;

    UVTransform uvt = TextureTransform(texture);
    const dx_Texture *dxTexture = static_cast<const dx_Texture *>(texture);

    // A sprite fixed on the screen has its five positions as fractions of the display.
    float spritePositions[5 * 4];
    const float *positions = nullptr;
    std::uint32_t positionCount = 0;
    // The record by what made it: the flag alone may sit on another kind's record.
    const e3dSprite *sprite = e3dMesh_Sprite(mesh);
    if (sprite && sprite->locked && mesh->vertices && mesh->vertexCount >= 5) {
        const dx_Context *context = dx_GetCurrentContext();
        float w = e3dDisplay ? float(e3dDisplay->width) : context ? float(context->width) : 0.0f;
        float h = e3dDisplay ? float(e3dDisplay->height) : context ? float(context->height) : 0.0f;
        for (int i = 0; i < 5; ++i) {
            float *p = spritePositions + i * 4;
            p[0] = w * mesh->vertices[i].x;
            p[1] = h * mesh->vertices[i].y;
            p[2] = 0.977352f;
            p[3] = 0.00288279f;
        }
        positions = spritePositions;
        positionCount = 5;
    } else {
        positions = dx_LockVertexBuffer(mesh->vertexBuffer);
        if (!positions)
            return 0;
        positionCount = mesh->vertexBuffer->Count();
    }
    device3d::Direct3DDevice *device = gi7Framework ? gi7Framework->GetD3DDevice() : nullptr;
    const CodeBounds bounds(device ? BoundsOf(device) : ViewBounds{});
    // Colours and outcodes a vertex when the faces' vertices lie close together, else a corner.
    std::uint32_t lowest = 0, highest = 0;
    bool whole = false;
    const bool table = UsedRange(mesh, firstFace, count, positionCount, &lowest, &highest, &whole);
    const std::uint8_t *codeOf = table ? codeTable.Fill(positions, lowest, highest, bounds)
                                       : nullptr;
    // The mesh's and texture's arrays and values in locals: the writes into the shared buffer
    // would otherwise make them be read again for every corner.
    const e3dColour4 *const lightColours = mesh->lightColours;
    const e3dVector *const normals = mesh->normals;
    const auto *const cornerUV = mesh->cornerUV;
    const bool environment = texture && (texture->flags & e3dTEX_ENVIRONMENT_MAP) && normals;
    const float scaleU = texture ? dxTexture->usedScaleU : 0.0f;
    const float scaleV = texture ? dxTexture->usedScaleV : 0.0f;
    // The faces to draw: whole ones (a broken face is left out rather than read past the
    // buffer) that draw something.
    std::vector<std::int32_t> &kept = keptFaces;
    kept.resize(std::size_t(count));
    std::int32_t keptCount = 0;
    if (codeOf && whole) {
        // Without branches: whether a face is kept changes too often to be guessed.
        for (std::int32_t f = firstFace; f < firstFace + count; ++f) {
            const std::uint16_t *v = mesh->faces[f].v;
            kept[std::size_t(keptCount)] = f;
            keptCount += (codeOf[v[0] - lowest] & codeOf[v[1] - lowest] & codeOf[v[2] - lowest]) ==
                         0;
        }
    } else if (codeOf) {
        for (std::int32_t f = firstFace; f < firstFace + count; ++f) {
            const std::uint16_t *v = mesh->faces[f].v;
            const bool whole = v[0] < positionCount && v[1] < positionCount && v[2] < positionCount;
            // A whole face's vertices lie in the table; a broken one reads its first entry.
            const std::uint32_t a = whole ? v[0] - lowest : 0, b = whole ? v[1] - lowest : 0;
            const std::uint32_t c = whole ? v[2] - lowest : 0;
            kept[std::size_t(keptCount)] = f;
            keptCount += whole & ((codeOf[a] & codeOf[b] & codeOf[c]) == 0);
        }
    } else {
        for (std::int32_t f = firstFace; f < firstFace + count; ++f) {
            const std::uint16_t *v = mesh->faces[f].v;
            if (v[0] < positionCount && v[1] < positionCount && v[2] < positionCount &&
                !(Outcode(positions + std::size_t(v[0]) * 4, bounds) &
                  Outcode(positions + std::size_t(v[1]) * 4, bounds) &
                  Outcode(positions + std::size_t(v[2]) * 4, bounds)))
                kept[std::size_t(keptCount++)] = f;
        }
    }
    // The mesh's lights waited until now; when this group is all the mesh draws (no
    // sub-material draws it again, no second interface draws the scene again), only the
    // vertices of the faces kept get them.
    // The colour table then leaves out the vertices no kept face uses.
    const std::uint8_t *need = nullptr;
    if (e3dLight_Waiting(mesh)) {
        const e3dScene *scene = e3dCurrentScene;
        const bool alone = firstFace == 0 && count >= mesh->faceCount && mesh->groupCount <= 1 &&
                           !(m->flags & e3dMAT_SUB_MATERIALS) && positions != spritePositions &&
                           !(scene && scene->ri[1]);
        if (alone) {
            std::vector<std::uint8_t> &needed = neededVertices;
            needed.assign(
                std::max<std::size_t>(std::size_t(e3dMesh_VertexSlots(mesh)), positionCount), 0);
            for (std::int32_t k = 0; k < keptCount; ++k)
                for (std::uint16_t i : mesh->faces[kept[std::size_t(k)]].v)
                    needed[i] = 1;
            need = needed.data();
        }
        e3dLight_Settle(mesh, need);
    }
    const std::uint32_t *litOf =
        lit && table ? litTable.Fill(mesh, lowest, highest, alphaBits, red, green, blue, need)
                     : nullptr;
    auto *out = static_cast<TLVertex *>(dx_Buffers.vertices);
    std::int32_t perDraw = dx_Buffers.capacity / 3;
    std::int32_t result = 1;
    for (std::int32_t done = 0; done < keptCount && out && perDraw > 0 && device;) {
        std::int32_t n = std::min(perDraw, keptCount - done);
        std::int32_t written = 0;
        for (std::int32_t k = done; k < done + n; ++k) {
            const std::int32_t f = kept[std::size_t(k)];
            const e3dFace &face = mesh->faces[f];
            for (int c = 0; c < 3; ++c) {
                std::uint16_t i = face.v[c];
                TLVertex &v = out[written++];
                std::memcpy(&v.x, positions + std::size_t(i) * 4, 4 * sizeof(float));
                v.diffuse = litOf ? litOf[i - lowest]
                            : lit ? LitColour(alphaBits, red, green, blue, lightColours[i])
                                  : constant;
                v.specular = 0;
                float u = 0.0f, w = 0.0f;
                if (environment) {
                    const e3dVector &nrm = normals[i];
                    u = (scaleU * nrm.y + 1.0f) / 2.0f;
                    w = (1.0f - nrm.z * scaleV) / 2.0f;
                } else if (texture) {
                    u = cornerUV[f].uv[c * 2] * scaleU;
                    w = cornerUV[f].uv[c * 2 + 1] * scaleV;
                }
                if (texture)
                    uvt.Apply(&u, &w);
                v.u = u;
                v.v = w;
            }
        }
        if (!Draw(device, out, written))
            result = 0;
        done += n;
    }
    return Finish(mesh, m, first, count, result);
}

std::int32_t dx_DrawParticles(e3dObject *object, e3dMaterial *base, std::int32_t first,
                              std::int32_t count) {
    auto *mesh = dynamic_cast<dx_Mesh *>(object);
    auto *m = static_cast<dx_Material *>(base);
    if (!mesh || !m)
        return 0;
    e3dLight_Settle(mesh);
    dx_SetMaterialState(m, dx_MATSTATE_IF_CHANGED);
    Colour colour = ConstantColour(mesh, m);
    const dx_Context *context = dx_GetCurrentContext();
    float depth = context ? context->largestDepth : 0.0f;
    float sx = m->particleParams[0] * (context ? context->horizontalScale : 0.0f) * depth;
    float sy = -(m->particleParams[1] * (context ? context->verticalScale : 0.0f) * depth);
    e3dTexture *texture = (m->mapFlags & e3dMAP_TEXTURE) ? m->texture : nullptr;
    UVTransform uvt = TextureTransform(texture);
    // Corner coordinates: top-left, bottom-left, bottom-right, top-right.
    float uv[4][2] = {
        {0.0001f, 0.0001f}, {0.0001f, 0.9999f}, {0.9999f, 0.9999f}, {0.9999f, 0.0001f}};
    if (texture)
        for (auto &c : uv)
            uvt.Apply(&c[0], &c[1]);

    const float *positions = dx_LockVertexBuffer(mesh->vertexBuffer);
    if (!positions)
        return 0;
    std::int32_t available =
        std::min<std::int32_t>(mesh->vertexCount, std::int32_t(mesh->vertexBuffer->Count()));
    auto *out = static_cast<TLVertex *>(dx_Buffers.vertices);
    std::int32_t perDraw = dx_Buffers.capacity / 6;
    device3d::Direct3DDevice *device = gi7Framework ? gi7Framework->GetD3DDevice() : nullptr;
    std::int32_t result = 1;
    static const int order[6] = {0, 1, 2, 0, 2, 3};
    for (std::int32_t done = 0; done < available && out && perDraw > 0 && device;) {
        std::int32_t n = std::min(perDraw, available - done);
        std::int32_t written = 0;
        for (std::int32_t i = done; i < done + n; ++i) {
            const float *p = positions + std::size_t(i) * 4;
            e3dColour4 light = mesh->lightColours ? mesh->lightColours[i] : e3dColour4{1, 1, 1, 1};
            float s = light.a * p[3];
            std::uint32_t diffuse =
                LitColour(colour.alphaBits, colour.red, colour.green, colour.blue, light);
            const float cx[4] = {p[0] - s * sx, p[0] - s * sx, p[0] + s * sx, p[0] + s * sx};
            const float cy[4] = {p[1] - s * sy, p[1] + s * sy, p[1] + s * sy, p[1] - s * sy};
            for (int k : order) {
                TLVertex &v = out[written++];
                v = TLVertex{cx[k], cy[k], p[2], p[3], diffuse, 0, uv[k][0], uv[k][1]};
            }
        }
        if (!Draw(device, out, written))
            result = 0;
        done += n;
    }
    return Finish(mesh, m, first, count, result);
}
