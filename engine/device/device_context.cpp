// The device context of the Direct3D 7 render interface and its texel formats.

#include "engine/device/device_context.h"

#include "base/core/osi_log.h"
#include "engine/display/gi.h"
#include "platform/device3d/device3d.h"
#include "platform/display/display.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

// Keeps the drawing context's view of the Direct3D 7 device: options, capabilities, a table of
// usable texel formats, and the clear and depth set-up. The device is fetched from the framework
// at each use rather than stored, and the work that needs it is skipped while there is none. The
// format table comes from two enumeration passes through one callback, which tells them apart by
// whether the table exists. FindTexelFormat then searches that table, so it finds nothing until
// QueryTexelFormats has run.
dx_ViewportRect dx_Viewport;

namespace {

dx_Context *gCurrent;
// The device whose depth states were last set: they are set once per device.
const device3d::Direct3DDevice *gDepthStatesDevice;

device3d::Direct3DDevice *FrameworkDevice() {
    return gi7Framework ? gi7Framework->GetD3DDevice() : nullptr;
}

} // namespace

dx_Context::dx_Context()
    : state(0), width(0), height(0), pitch(0), reserved(0), options(0), buffering(0),
      clearColour(0), secondColour(0xFFFFFF), horizontalScale(0), horizontalScaleInv(0),
      verticalScale(0), verticalScaleInv(0), depthScale(0), largestDepth(0), centreX(0), centreY(0),
      texelFormatCount(0), texelFormats(nullptr), textureCaps(0), extraStages(0), rasterCaps(0) {}

dx_Context::~dx_Context() {
    if (texelFormats)
        Release();
}

void dx_Context::ParseOptions(const char *text) {
    if (!text)
        return;
    const char *p = text;
    char word[64];
    // Each pass copies the next word into the buffer and moves p on. Options are only ever added,
    // so parsing a second text keeps what the first one set.
    while ((p = gi_NextOptionWord(p, word, sizeof word)) != nullptr) {
        if (!strcasecmp(word, "doublebuffer") || !strcasecmp(word, "tripplebuffer"))
            buffering = 1;
        else if (!strcasecmp(word, "software"))
            options |= dx_OPTION_SOFTWARE;
        else if (!strcasecmp(word, "zbuffer"))
            options |= dx_OPTION_ZBUFFER;
        else if (!strcasecmp(word, "colorkey"))
            options |= dx_OPTION_COLORKEY;
    }
}

void dx_Context::ReadDeviceCaps(device3d::Direct3DDevice *device) {
    if (!device)
        return;
    device3d::D3DDEVICEDESC7 desc;
    // On failure the earlier capability values stay as they were.
    if (surface::Failed(device->GetCaps(&desc)))
        return;
    textureCaps = desc.dpcTriCaps.dwTextureCaps;
    rasterCaps = desc.dpcTriCaps.dwRasterCaps;
}

namespace {

void FreeTable(dx_TexelFormat *table, std::int32_t count) {
    if (!table)
        return;
    // count must be the number of filled records, since each one's conversion is released before
    // the table itself goes.
    for (std::int32_t i = 0; i < count; ++i)
        e3dPixelConv_Free(table[i].conversion);
    std::free(table);
}

} // namespace

surface::HRESULT dx_TexelFormatCallback(surface::DDPIXELFORMAT *format, void *context) {
    dx_Context *c = static_cast<dx_Context *>(context);
    if (!c || !format)
        return 1;
    // Counting pass: every reported format is counted, including those the filling pass skips, so
    // the count is an upper bound for the table size.
    if (!c->texelFormats) {
        ++c->texelFormatCount;
        return 1;
    }
    // Skipped formats take no slot. If ten are reported and three of them are of these kinds, the
    // table has ten slots and texelFormatCount ends at 7.
    if (format->dwFlags &
        (surface::DDPF_PALETTEINDEXED4 | surface::DDPF_LUMINANCE | surface::DDPF_BUMPDUDV))
        return 1;
    dx_TexelFormat &t = c->texelFormats[c->texelFormatCount++];
    dx_PixelFormatFromDD(*format, &t.format);
    t.ddFormat = *format;
    bool alpha = (format->dwFlags & surface::DDPF_ALPHAPIXELS) != 0;
    osi_DebugLog("dx_: ->Texel(bpp %d,type: %s%s%s,mask: %08X %08X %08X %08X",
                 std::int32_t(format->dwRGBBitCount), alpha ? "ALPHA " : "",
                 (format->dwFlags & surface::DDPF_RGB) ? "RGB " : "",
                 (format->dwFlags & surface::DDPF_PALETTEINDEXED8) ? "PAL " : "",
                 format->dwRBitMask, format->dwGBitMask, format->dwBBitMask,
                 format->dwRGBAlphaBitMask);
    // Shallower formats, such as 8-bit palettized ones, get no conversion, so users of a record
    // must expect null here.
    t.conversion = format->dwRGBBitCount >= 16 ? e3dPixelConv_Build(t.format) : nullptr;
    return 1;
}

void dx_Context::QueryTexelFormats() {
    osi_DebugLog("dx_: Query Texture Formats:");
    device3d::Direct3DDevice *device = FrameworkDevice();
    if (!device)
        return;
    // The old table must go first: while texelFormats is non-null the callback would write records
    // instead of counting them.
    Release();
    osi_DebugLog("dx_: TexelFormats:");
    texelFormatCount = 0;
    device->EnumTextureFormats(dx_TexelFormatCallback, this);
    std::int32_t counted = texelFormatCount;
    // At least one record is allocated, so a device that reports no formats still gets a non-null
    // table and is not taken for a failed allocation.
    texelFormats = static_cast<dx_TexelFormat *>(
        std::calloc(std::size_t(counted > 0 ? counted : 1), sizeof(dx_TexelFormat)));
    if (!texelFormats) {
        osi_FatalError("Cant alloc tftable");
        return;
    }
    // From here the count serves as the index of the next free record.
    texelFormatCount = 0;
    // The second pass fills at most the counted records.
    struct Fill {
        dx_Context *context;
        std::int32_t limit;
    } fill{this, counted};
    if (counted > 0)
        device->EnumTextureFormats(
            [](surface::DDPIXELFORMAT *f, void *ctx) -> surface::HRESULT {
                Fill *fill = static_cast<Fill *>(ctx);
                // The device might report more formats in this pass than it did when counted. The
                // surplus is ignored, which keeps the callback inside the table.
                if (fill->context->texelFormatCount >= fill->limit)
                    return 1;
                return dx_TexelFormatCallback(f, fill->context);
            },
            &fill);
}

// Searches in falling order of preference: alpha formats if alpha is wished, then any format of a
// listed depth, then an indexed one. Depth outranks device order. With a 16-bit format of 4 alpha
// bits and a 32-bit one of 8, dx_WISH_ALPHA finds the 16-bit one, and adding dx_WISH_HIGH_RES
// finds the 32-bit one.
std::int32_t dx_Context::FindTexelFormat(std::uint32_t wish, dx_TexelFormat *out) const {
    if (!texelFormats || texelFormatCount <= 0)
        return 0;
    static const std::int32_t kLow[3] = {15, 16, 32};
    static const std::int32_t kHigh[3] = {32, 16, 15};
    const std::int32_t *depths = (wish & dx_WISH_HIGH_RES) ? kHigh : kLow;
    bool alphaKey = (wish & dx_WISH_ALPHA_KEY) != 0;
    const dx_TexelFormat *found = nullptr;
    if (wish & (dx_WISH_ALPHA | dx_WISH_ALPHA_KEY)) {
        for (int d = 0; d < 3 && !found; ++d)
            for (std::int32_t i = 0; i < texelFormatCount && !found; ++i) {
                const e3dPixelFormat &f = texelFormats[i].format;
                bool hasAlpha = (f.flags & e3dPF_ALPHA) && f.bits[e3dCH_ALPHA] > 0;
                if (!hasAlpha || f.bitsPerPixel != depths[d])
                    continue;
                // One alpha bit can only switch a texel on or off, so such a format is accepted
                // for a colour key wish but not for graded alpha alone.
                if (f.bits[e3dCH_ALPHA] == 1 && !alphaKey)
                    continue;
                found = &texelFormats[i];
            }
    }
    // Alpha is not looked at here, so a wish for alpha can end with a format that has none.
    // Callers that depend on alpha must check the result.
    for (int d = 0; d < 3 && !found; ++d)
        for (std::int32_t i = 0; i < texelFormatCount && !found; ++i)
            if (texelFormats[i].format.bitsPerPixel == depths[d])
                found = &texelFormats[i];
    for (std::int32_t i = 0; i < texelFormatCount && !found; ++i)
        if (texelFormats[i].format.IsIndexed())
            found = &texelFormats[i];
    if (!found)
        return 0;
    if (out) {
        *out = *found;
        // The copy still shares the table's conversion pointer, which is valid only until Release.
        out->format.palette = nullptr;
    }
    return 1;
}

void dx_Context_NewDisplay() {
    dx_Viewport = {};
    gDepthStatesDevice = nullptr;
}

void dx_Context::SetDepthStates(std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                std::int32_t y1) {
    // Stored before the early return below, because the rectangle can change on any call while the
    // device states are set once.
    dx_Viewport = {x0, y0, x1, y1};
    device3d::Direct3DDevice *device = FrameworkDevice();
    if (!device || device == gDepthStatesDevice)
        return;
    gDepthStatesDevice = device;
    // The depth buffer bit must be in state before the first call for a device, as later calls do
    // not get this far.
    if (state & dx_STATE_DEPTH_BUFFER) {
        std::uint32_t type = gi7Framework->DepthBufferType();
        device->SetRenderState(device3d::D3DRENDERSTATE_ZENABLE, 1);
        device->SetRenderState(device3d::D3DRENDERSTATE_ZWRITEENABLE, 1);
        device->SetRenderState(device3d::D3DRENDERSTATE_ZFUNC, raster::CMP_LESSEQUAL);
        // Replaces the plain 1 set above with the framework's buffer type, which is what selects
        // W-buffering.
        device->SetRenderState(device3d::D3DRENDERSTATE_ZENABLE, type);
        if (type == device3d::D3DZB_USEW)
            osi_ErrorLog("Using W-Buffering!!!");
    }
    device->SetRenderState(device3d::D3DRENDERSTATE_CULLMODE, device3d::CULL_NONE);
    device->SetRenderState(device3d::D3DRENDERSTATE_SPECULARENABLE, 0);
}

void dx_Context::Release() {
    osi_DebugLog("dx_: Release Context");
    FreeTable(texelFormats, texelFormatCount);
    // Clearing both fields makes a second Release find nothing to free and puts the callback back
    // into counting.
    texelFormats = nullptr;
    texelFormatCount = 0;
}

void dx_SetCurrentContext(dx_Context *context) { gCurrent = context; }
dx_Context *dx_GetCurrentContext() { return gCurrent; }

namespace {

void ClearWith(dx_Context *c, std::uint32_t flags) {
    device3d::Direct3DDevice *device = FrameworkDevice();
    if (!c || !device)
        return;
    device3d::D3DRECT r{0, 0, c->width, c->height};
    // The clear colour has no alpha byte, so full alpha is added: 0x204060 is sent as 0xFF204060.
    // Depth 1.0 is the far end, so anything drawn afterwards passes a less-or-equal test.
    device->Clear(1, &r, flags, 0xFF000000u | c->clearColour, 1.0f, 0);
}

} // namespace

void dx_ClearDepth(dx_Context *context) {
    if (context && (context->state & dx_STATE_DEPTH_BUFFER))
        ClearWith(context, device3d::D3DCLEAR_ZBUFFER);
}

void dx_ClearTarget(dx_Context *context) { ClearWith(context, device3d::D3DCLEAR_TARGET); }

void dx_SetStridePointers(void **array, void *base, std::int32_t count, std::int32_t stride) {
    if (!array)
        return;
    // The offset is computed at pointer width, so a large i x stride does not overflow 32 bits.
    // With stride 32, entry 3 points 96 bytes past base.
    for (std::int32_t i = 0; i < count; ++i)
        array[i] = static_cast<std::uint8_t *>(base) + std::intptr_t(i) * stride;
}
