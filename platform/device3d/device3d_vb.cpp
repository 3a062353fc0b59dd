// The Direct3D object (device enumeration and creation) and vertex buffers with their
// transform-only vertex processing.

#include "platform/device3d/device3d.h"
#include "platform/device3d/device3d_xform.h"

#include <cstring>

namespace device3d {

// Sets up a software 3D device on top of a DirectDraw object and offers vertex buffers that can be
// filled by hand or by transforming positions to the screen. Direct3DCreate yields the object
// whose methods report the one device, create it on a target surface and allocate vertex buffers.
// The device starts with a cleared depth buffer and default states, and its matrices and viewport
// later feed ProcessVerticesStrided. That method packs them into a VertexTransform and has
// TransformVertices write screen positions into the buffer's own storage. Objects that lean on
// another one hold a reference to it.
HRESULT Direct3DCreate(surface::DirectDraw *dd, Direct3D **out) {
    if (!dd || !out)
        return D3DERR_INVALIDCALL;
    Direct3D *d = new Direct3D();
    dd->AddRef();
    d->dd_ = dd;
    *out = d;
    return D3D_OK;
}

// Gives back the reference taken in Direct3DCreate, which keeps the DirectDraw object alive for as
// long as this one.
Direct3D::~Direct3D() {
    if (dd_)
        dd_->Release();
}

// Calls back once, before returning. The description is a local, so a callback that wants to keep
// it must copy it.
HRESULT Direct3D::EnumDevices(DeviceCallback callback, void *context) {
    if (!callback)
        return D3DERR_INVALIDCALL;
    D3DDEVICEDESC7 desc = SoftwareDeviceDesc();
    callback("Software rasteriser", "RGB Emulation", &desc, context);
    return D3D_OK;
}

HRESULT Direct3D::CreateDevice(const surface::GUID &device, surface::DirectDrawSurface *target,
                               Direct3DDevice **out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!(device == IID_IDirect3DRGBDevice) || !target)
        return D3DERR_INVALIDCALL;
    const surface::DDPIXELFORMAT &pf = target->Format();
    int bytes = surface::PixelFormat_Bytes(pf);
    // The target must match one of two exact layouts, 16-bit 5-6-5 or 32-bit 8-8-8. The pixel size
    // alone is not enough, as a 5-5-5 surface also has two bytes.
    bool rgb565 = bytes == 2 && pf.dwRBitMask == 0xF800 && pf.dwGBitMask == 0x07E0 &&
                  pf.dwBBitMask == 0x1F;
    bool rgb888 = bytes == 4 && pf.dwRBitMask == 0xFF0000 && pf.dwGBitMask == 0xFF00 &&
                  pf.dwBBitMask == 0xFF;
    if (!rgb565 && !rgb888)
        return D3DERR_INVALIDCALL;
    Direct3DDevice *d = new Direct3DDevice();
    target->AddRef();
    d->target_ = target;
    // One depth value per target pixel, starting at 1.0, so with the default less-or-equal test
    // the first thing drawn at any depth up to 1.0 passes.
    d->depth_.assign(size_t(target->Width()) * target->Height(), 1.0f);
    d->world_ = d->view_ = d->projection_ = Matrix_Identity();
    d->viewport_ = {0, 0, uint32_t(target->Width()), uint32_t(target->Height()), 0.0f, 1.0f};
    // The platform's defaults.
    uint32_t *rs = d->rs_;
    rs[D3DRENDERSTATE_TEXTUREPERSPECTIVE] = 1;
    rs[D3DRENDERSTATE_ZENABLE] = D3DZB_TRUE;
    rs[D3DRENDERSTATE_FILLMODE] = raster::FILL_SOLID;
    rs[D3DRENDERSTATE_SHADEMODE] = raster::SHADE_GOURAUD;
    rs[D3DRENDERSTATE_ZWRITEENABLE] = 1;
    rs[D3DRENDERSTATE_SRCBLEND] = raster::BLEND_ONE;
    rs[D3DRENDERSTATE_DESTBLEND] = raster::BLEND_ZERO;
    rs[D3DRENDERSTATE_CULLMODE] = raster::CULL_CCW;
    rs[D3DRENDERSTATE_ZFUNC] = raster::CMP_LESSEQUAL;
    rs[D3DRENDERSTATE_ALPHAFUNC] = raster::CMP_ALWAYS;
    float one = 1.0f;
    // The state slots are integers, so the float's bits are copied in. A plain assignment would
    // store the integer 1 instead of 0x3F800000.
    std::memcpy(&rs[D3DRENDERSTATE_FOGTABLEEND], &one, 4);
    std::memcpy(&rs[D3DRENDERSTATE_FOGTABLEDENSITY], &one, 4);
    rs[D3DRENDERSTATE_CLIPPING] = 1;
    rs[D3DRENDERSTATE_LIGHTING] = 1;
    for (int stage = 0; stage < MaxStages; ++stage) {
        uint32_t *t = d->tss_[stage];
        t[D3DTSS_COLOROP] = stage == 0 ? raster::TOP_MODULATE : raster::TOP_DISABLE;
        t[D3DTSS_COLORARG1] = raster::TA_TEXTURE;
        t[D3DTSS_COLORARG2] = raster::TA_CURRENT;
        t[D3DTSS_ALPHAOP] = stage == 0 ? raster::TOP_SELECTARG1 : raster::TOP_DISABLE;
        t[D3DTSS_ALPHAARG1] = raster::TA_TEXTURE;
        t[D3DTSS_ALPHAARG2] = raster::TA_CURRENT;
        t[D3DTSS_TEXCOORDINDEX] = uint32_t(stage);
        t[D3DTSS_ADDRESS] = t[D3DTSS_ADDRESSU] = t[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
        t[D3DTSS_MAGFILTER] = D3DTFG_POINT;
        t[D3DTSS_MINFILTER] = D3DTFN_POINT;
        t[D3DTSS_MIPFILTER] = 1;
    }
    *out = d;
    return D3D_OK;
}

HRESULT Direct3D::CreateVertexBuffer(const D3DVERTEXBUFFERDESC *desc, Direct3DVertexBuffer **out,
                                     uint32_t) {
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    // The cap of 2^24 vertices keeps the byte size within the 32 bits that Lock reports for
    // strides up to 255.
    if (!desc || desc->dwNumVertices == 0 || desc->dwNumVertices > (1u << 24))
        return D3DERR_INVALIDCALL;
    int stride = FvfStride(desc->dwFVF);
    if (stride == 0)
        return D3DERR_INVALIDVERTEXFORMAT;
    Direct3DVertexBuffer *vb = new Direct3DVertexBuffer();
    vb->fvf_ = desc->dwFVF;
    vb->count_ = desc->dwNumVertices;
    vb->caps_ = desc->dwCaps;
    vb->stride_ = stride;
    vb->data_.assign(size_t(stride) * desc->dwNumVertices, 0);
    *out = vb;
    return D3D_OK;
}

// Hands out the whole buffer whatever the flags say. A second Lock fails until Unlock clears the
// flag; `size` may be null.
HRESULT Direct3DVertexBuffer::Lock(uint32_t, void **data, uint32_t *size) {
    if (!data)
        return D3DERR_INVALIDCALL;
    if (locked_)
        return D3DERR_VERTEXBUFFERLOCKED;
    locked_ = true;
    *data = data_.data();
    if (size)
        *size = uint32_t(data_.size());
    return D3D_OK;
}

HRESULT Direct3DVertexBuffer::Unlock() {
    if (!locked_)
        return D3DERR_INVALIDCALL;
    locked_ = false;
    return D3D_OK;
}

HRESULT Direct3DVertexBuffer::GetVertexBufferDesc(D3DVERTEXBUFFERDESC *desc) const {
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = {caps_, fvf_, count_};
    return D3D_OK;
}

HRESULT Direct3DVertexBuffer::ProcessVerticesStrided(uint32_t op, uint32_t destIndex,
                                                     uint32_t count,
                                                     const D3DDRAWPRIMITIVESTRIDEDDATA *data,
                                                     uint32_t fvf, Direct3DDevice *device,
                                                     uint32_t) {
    if (!device || !data || !(op & D3DVOP_TRANSFORM) || (fvf & 0xE) != D3DFVF_XYZ)
        return D3DERR_INVALIDCALL;
    // Added in 64 bits, since destIndex 0xFFFFFFFF plus count 2 would wrap to 1 in 32 bits and
    // pass.
    if (uint64_t(destIndex) + count > count_)
        return D3DERR_INVALIDCALL;
    // An empty request succeeds before the position pointer is looked at, and is not counted in
    // the device's calls.
    if (count == 0)
        return D3D_OK;
    if (!data->position.lpvData || data->position.dwStride < 12)
        return D3DERR_INVALIDCALL;
    D3DMATRIX m = device->Combined();
    D3DVIEWPORT7 vp;
    device->GetViewport(&vp);
    VertexTransform t;
    std::memcpy(t.m, &m, sizeof t.m);
    t.x0 = float(vp.dwX);
    t.y0 = float(vp.dwY);
    // Half sizes map -1..1 onto the viewport: at width 640 and x0 0, x/w of -1, 0 and 1 gives 0,
    // 320 and 640.
    t.halfW = float(vp.dwWidth) * 0.5f;
    t.halfH = float(vp.dwHeight) * 0.5f;
    t.minZ = vp.dvMinZ;
    t.zRange = vp.dvMaxZ - vp.dvMinZ;
    TransformVertices(t, static_cast<const uint8_t *>(data->position.lpvData),
                      data->position.dwStride, data_.data() + size_t(destIndex) * stride_, stride_,
                      count);
    ++device->calls_.processVertices;
    return D3D_OK;
}

} // namespace device3d
