#pragma once
// The 3D device layer: a Direct3D 7-like device over the software rasteriser. It draws
// pre-transformed, pre-lit vertices (flexible vertex format 0x1C4) into a surface of the
// surface layer with a float depth buffer of its own, keeps render and texture-stage states
// by the platform's numbers, transforms positions into vertex buffers (transform only, no
// lighting, no clipping), and counts its calls for tests.
//
// One device is used by one thread at a time (the thread that draws). Results are the
// platform's: D3D_OK (0) or a negative code.

#include "platform/raster/raster.h"
#include "platform/surface/surface.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#define DEVICE3D_API __attribute__((visibility("default")))

namespace device3d {

using surface::HRESULT;
constexpr HRESULT D3D_OK = 0;
constexpr HRESULT D3DERR_INVALIDCALL = int32_t(0x80070057);
constexpr HRESULT D3DERR_INVALIDVERTEXFORMAT = int32_t(0x88760818);
constexpr HRESULT D3DERR_INVALIDPRIMITIVETYPE = int32_t(0x88760819);
constexpr HRESULT D3DERR_SCENE_IN_SCENE = int32_t(0x887602DC);
constexpr HRESULT D3DERR_SCENE_NOT_IN_SCENE = int32_t(0x887602DD);
constexpr HRESULT D3DERR_VERTEXBUFFERLOCKED = int32_t(0x887607E8);

// The one device this layer offers.
extern DEVICE3D_API const surface::GUID IID_IDirect3DRGBDevice;
extern DEVICE3D_API const surface::GUID IID_IDirect3D7;

// Render states (their platform numbers).
enum D3DRENDERSTATETYPE : uint32_t {
    D3DRENDERSTATE_ANTIALIAS = 2,
    D3DRENDERSTATE_TEXTUREPERSPECTIVE = 4,
    D3DRENDERSTATE_WRAPU = 5,
    D3DRENDERSTATE_WRAPV = 6,
    D3DRENDERSTATE_ZENABLE = 7,
    D3DRENDERSTATE_FILLMODE = 8,
    D3DRENDERSTATE_SHADEMODE = 9,
    D3DRENDERSTATE_ZWRITEENABLE = 14,
    D3DRENDERSTATE_ALPHATESTENABLE = 15,
    D3DRENDERSTATE_SRCBLEND = 19,
    D3DRENDERSTATE_DESTBLEND = 20,
    D3DRENDERSTATE_CULLMODE = 22,
    D3DRENDERSTATE_ZFUNC = 23,
    D3DRENDERSTATE_ALPHAREF = 24, // 16.16 fraction of full alpha
    D3DRENDERSTATE_ALPHAFUNC = 25,
    D3DRENDERSTATE_DITHERENABLE = 26,
    D3DRENDERSTATE_ALPHABLENDENABLE = 27,
    D3DRENDERSTATE_FOGENABLE = 28,
    D3DRENDERSTATE_SPECULARENABLE = 29,
    D3DRENDERSTATE_FOGCOLOR = 34, // 0xRRGGBB
    D3DRENDERSTATE_FOGTABLEMODE = 35,
    D3DRENDERSTATE_FOGTABLESTART = 36, // float bits, eye depth
    D3DRENDERSTATE_FOGTABLEEND = 37,
    D3DRENDERSTATE_FOGTABLEDENSITY = 38,
    D3DRENDERSTATE_COLORKEYENABLE = 41,
    D3DRENDERSTATE_WRAP0 = 128, // D3DWRAP_U | D3DWRAP_V
    D3DRENDERSTATE_CLIPPING = 136,
    D3DRENDERSTATE_LIGHTING = 137,
    D3DRENDERSTATE_EXTENTS = 138,
    D3DRENDERSTATE_AMBIENT = 139,
    D3DRENDERSTATE_COUNT = 256, // states are numbered below this
};
enum : uint32_t { D3DWRAP_U = 1, D3DWRAP_V = 2 };
enum D3DFOGMODE : uint32_t { D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3 };
enum D3DZBUFFERTYPE : uint32_t { D3DZB_FALSE = 0, D3DZB_TRUE = 1, D3DZB_USEW = 2 };
// Values of cull, fill, shade, compare and blend states are the rasteriser's (raster.h),
// which carry the same numbers.
using raster::CULL_CCW;
using raster::CULL_CW;
using raster::CULL_NONE;

// Texture-stage states.
enum D3DTEXTURESTAGESTATETYPE : uint32_t {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_ADDRESS = 12,
    D3DTSS_ADDRESSU = 13,
    D3DTSS_ADDRESSV = 14,
    D3DTSS_MAGFILTER = 16,
    D3DTSS_MINFILTER = 17,
    D3DTSS_MIPFILTER = 18,
    D3DTSS_COUNT = 32,
};
enum : uint32_t { D3DTFG_POINT = 1, D3DTFG_LINEAR = 2, D3DTFN_POINT = 1, D3DTFN_LINEAR = 2 };
enum : uint32_t {
    D3DTADDRESS_WRAP = 1,
    D3DTADDRESS_MIRROR = 2, // drawn as wrap
    D3DTADDRESS_CLAMP = 3,
    D3DTADDRESS_BORDER = 4, // drawn as clamp
};
constexpr int MaxStages = 8;

enum D3DTRANSFORMSTATETYPE : uint32_t {
    D3DTRANSFORMSTATE_WORLD = 1,
    D3DTRANSFORMSTATE_VIEW = 2,
    D3DTRANSFORMSTATE_PROJECTION = 3,
};
// Row-vector convention: a point p becomes p x World x View x Projection.
struct D3DMATRIX {
    float _11, _12, _13, _14;
    float _21, _22, _23, _24;
    float _31, _32, _33, _34;
    float _41, _42, _43, _44;
};
DEVICE3D_API D3DMATRIX Matrix_Identity();
DEVICE3D_API D3DMATRIX Matrix_Multiply(const D3DMATRIX &a, const D3DMATRIX &b);

struct D3DVIEWPORT7 {
    uint32_t dwX, dwY, dwWidth, dwHeight;
    float dvMinZ, dvMaxZ;
};
struct D3DRECT {
    int32_t x1, y1, x2, y2;
};
enum : uint32_t { D3DCLEAR_TARGET = 1, D3DCLEAR_ZBUFFER = 2, D3DCLEAR_STENCIL = 4 };

struct D3DCOLORVALUE {
    float r, g, b, a;
};
struct D3DMATERIAL7 {
    D3DCOLORVALUE diffuse, ambient, specular, emissive;
    float power;
};

enum D3DPRIMITIVETYPE : uint32_t {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};
// Flexible vertex format bits.
enum : uint32_t {
    D3DFVF_XYZ = 0x2,
    D3DFVF_XYZRHW = 0x4,
    D3DFVF_NORMAL = 0x10,
    D3DFVF_DIFFUSE = 0x40,
    D3DFVF_SPECULAR = 0x80,
    D3DFVF_TEX1 = 0x100,
    D3DFVF_TEXCOUNT_MASK = 0xF00,
    D3DFVF_TLVERTEX = 0x1C4,
};
// Bytes per vertex of a format, 0 when the device cannot take it.
DEVICE3D_API int FvfStride(uint32_t fvf);
enum : uint32_t { D3DDP_WAIT = 0x1, D3DDP_DONOTCLIP = 0x4 };

// Device description, as far as the engine reads it.
enum : uint32_t {
    D3DDEVCAPS_FLOATTLVERTEX = 0x1,
    D3DDEVCAPS_TLVERTEXSYSTEMMEMORY = 0x40,
    D3DDEVCAPS_TEXTURESYSTEMMEMORY = 0x100,
    D3DDEVCAPS_DRAWPRIMTLVERTEX = 0x400,
    D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000,
    D3DDEVCAPS_HWRASTERIZATION = 0x80000,
    D3DPTEXTURECAPS_PERSPECTIVE = 0x1,
    D3DPTEXTURECAPS_POW2 = 0x2,
    D3DPTEXTURECAPS_ALPHA = 0x4,
    D3DPTEXTURECAPS_TRANSPARENCY = 0x8,
    D3DPTEXTURECAPS_SQUAREONLY = 0x20,
    D3DPRASTERCAPS_ZTEST = 0x10,
    D3DPRASTERCAPS_FOGTABLE = 0x100,
};
struct D3DPRIMCAPS {
    uint32_t dwRasterCaps;
    uint32_t dwZCmpCaps;
    uint32_t dwSrcBlendCaps;
    uint32_t dwDestBlendCaps;
    uint32_t dwShadeCaps;
    uint32_t dwTextureCaps;
    uint32_t dwTextureFilterCaps;
    uint32_t dwTextureAddressCaps;
};
struct D3DDEVICEDESC7 {
    uint32_t dwDevCaps;
    D3DPRIMCAPS dpcLineCaps;
    D3DPRIMCAPS dpcTriCaps;
    uint32_t dwMinTextureWidth, dwMinTextureHeight;
    uint32_t dwMaxTextureWidth, dwMaxTextureHeight;
    uint16_t wMaxTextureBlendStages;
    uint16_t wMaxSimultaneousTextures;
    uint32_t dwMaxActiveLights;
    surface::GUID deviceGUID;
};

// Calls a device made, by kind: what tests count.
struct Counters {
    uint64_t renderStates = 0, stageStates = 0, textures = 0, transforms = 0, materials = 0;
    uint64_t viewports = 0, clears = 0, scenes = 0, draws = 0, processVertices = 0;
    uint64_t triangles = 0, pixels = 0;
    uint64_t Total() const {
        return renderStates + stageStates + textures + transforms + materials + viewports + clears +
               scenes + draws + processVertices;
    }
};

class Direct3DDevice;
class BandQueue;

struct D3DVERTEXBUFFERDESC {
    uint32_t dwCaps;
    uint32_t dwFVF;
    uint32_t dwNumVertices;
};
enum : uint32_t {
    D3DVBCAPS_SYSTEMMEMORY = 0x800,
    D3DVBCAPS_WRITEONLY = 0x10000,
    D3DVBCAPS_DONOTCLIP = 0x1
};
enum : uint32_t {
    D3DVOP_TRANSFORM = 0x1,
    D3DVOP_CLIP = 0x4,
    D3DVOP_EXTENTS = 0x8,
    D3DVOP_LIGHT = 0x400
};
struct D3DDP_PTRSTRIDE {
    const void *lpvData;
    uint32_t dwStride;
};
struct D3DDRAWPRIMITIVESTRIDEDDATA {
    D3DDP_PTRSTRIDE position, normal, diffuse, specular, textureCoords[8];
};

// A vertex buffer in system memory.
class DEVICE3D_API Direct3DVertexBuffer : public surface::RefCounted {
public:
    // Hands out the vertices (writable); size gets the byte count when given.
    HRESULT Lock(uint32_t flags, void **data, uint32_t *size);
    HRESULT Unlock();
    HRESULT GetVertexBufferDesc(D3DVERTEXBUFFERDESC *desc) const;
    // Transforms count positions (D3DFVF_XYZ, each at data.position stride apart) by the
    // device's world, view and projection and its viewport into vertices destIndex onward:
    // x = X + (1 + xc / wc) W / 2, y = Y + (1 - yc / wc) H / 2, z = minZ + (zc / wc)(maxZ -
    // minZ), rhw = 1 / wc, with |wc| kept at least 1e-6 (sign kept) so nothing is infinite.
    // Only D3DVOP_TRANSFORM is done; other fields of the vertices are left as they are.
    // D3DERR_INVALIDCALL when the range does not fit the buffer or the buffer is not XYZRHW.
    HRESULT ProcessVerticesStrided(uint32_t op, uint32_t destIndex, uint32_t count,
                                   const D3DDRAWPRIMITIVESTRIDEDDATA *data, uint32_t fvf,
                                   Direct3DDevice *device, uint32_t flags);
    uint32_t Fvf() const { return fvf_; }
    uint32_t Count() const { return count_; }
    const uint8_t *Data() const { return data_.data(); }

private:
    friend class Direct3D;
    Direct3DVertexBuffer() = default;
    uint32_t fvf_ = 0, count_ = 0, caps_ = 0;
    int stride_ = 0;
    std::vector<uint8_t> data_;
    bool locked_ = false;
};

// Draws and clears may run later on worker threads, each drawing a band of the target's rows
// (RasterThreadsSetting in device3d_bands.h; one thread draws at once, as before). The pixels
// are the same either way: queued work is finished before anything reads or changes what it
// uses (the target's or a texture's locks, blits, flips and end, a drawing context's pixels,
// the depth buffer or the counters read here, a texture copy made again). Four frames' work
// (BandQueue::FramesDrawn) may run on while the next frame is being made: the scene's end
// does not wait for it.
// For tests: how long a band thread waits for a piece of a draw's set-up that another thread
// has taken before it sets the piece up again itself (200 microseconds; 0 does so at once).
DEVICE3D_API void RedoSetUpAfter(int microseconds);
// For tests: the clocks a device reads to tell a paced game from a busy one, at each scene's
// end: nanoseconds of real time and of the process's processor time. Null: the real ones.
struct PaceReading {
    uint64_t wall, cpu;
};
using PaceClock = PaceReading (*)();
DEVICE3D_API void SetPaceClock(PaceClock clock);

class DEVICE3D_API Direct3DDevice : public surface::RefCounted, public surface::PendingWork {
public:
    HRESULT GetCaps(D3DDEVICEDESC7 *desc) const;
    // Calls back once per texture format the device samples: X8R8G8B8 then A8R8G8B8.
    using TextureFormatCallback = HRESULT (*)(surface::DDPIXELFORMAT *format, void *context);
    HRESULT EnumTextureFormats(TextureFormatCallback callback, void *context);
    HRESULT SetRenderState(uint32_t state, uint32_t value);
    HRESULT GetRenderState(uint32_t state, uint32_t *value) const;
    HRESULT SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value);
    HRESULT GetTextureStageState(uint32_t stage, uint32_t type, uint32_t *value) const;
    // Binds a texture surface (adds a reference) or none; only stage 0 is drawn.
    HRESULT SetTexture(uint32_t stage, surface::DirectDrawSurface *texture);
    HRESULT SetTransform(uint32_t type, const D3DMATRIX *matrix);
    HRESULT GetTransform(uint32_t type, D3DMATRIX *matrix) const;
    // The viewport must lie inside the render target.
    HRESULT SetViewport(const D3DVIEWPORT7 *viewport);
    HRESULT GetViewport(D3DVIEWPORT7 *viewport) const;
    // Stored only: the device draws lit vertices.
    HRESULT SetMaterial(const D3DMATERIAL7 *material);
    HRESULT GetMaterial(D3DMATERIAL7 *material) const;
    // Clears the rectangles (none: the viewport), cut to the viewport: the target with colour
    // 0xAARRGGBB and/or the depth buffer with z.
    HRESULT Clear(uint32_t count, const D3DRECT *rects, uint32_t flags, uint32_t colour, float z,
                  uint32_t stencil);
    HRESULT BeginScene();
    HRESULT EndScene();
    // Draws triangle lists, strips and fans of pre-transformed vertices of the given format
    // (XYZRHW with optional diffuse, specular and texture pairs; the first pair is used).
    HRESULT DrawPrimitive(uint32_t type, uint32_t fvf, const void *vertices, uint32_t count,
                          uint32_t flags);
    HRESULT DrawPrimitiveVB(uint32_t type, Direct3DVertexBuffer *vb, uint32_t start, uint32_t count,
                            uint32_t flags);
    HRESULT GetRenderTarget(surface::DirectDrawSurface **out);

    // ---- for the other platform layers and tests ----
    // Counters and the depth buffer once the queued work is done.
    const Counters &Calls() const;
    void ResetCalls();
    surface::DirectDrawSurface *Target() const { return target_; }
    const float *DepthBuffer() const;
    // Finishes the queued work; any thread.
    void FinishWork() override;
    // A whole copy of the target onto another surface joins the queue (after the draws before
    // it), so that presenting a frame need not wait for it.
    bool TakeCopy(surface::DirectDrawSurface *to, surface::DirectDrawSurface *from) override;
    // Runs painted on the target (a drawing context's text) join the queue too.
    bool TakeRuns(surface::DirectDrawSurface *to, const surface::PixelRun *runs,
                  size_t count) override;
    // Threads that draw from now on: 1 draws at once on the calling thread; more queue the
    // work for that many band threads. Starts at RasterThreadsSetting().
    void SetRasterThreads(int threads);
    int RasterThreads() const { return threads_; }
    // True while the device draws on the calling thread alone, its band threads ended: the
    // frames leave the process mostly idle, or one thread was found faster (see WatchPace);
    // while one thread is only tried, they sleep.
    // A device with the default count (VESKAR_RASTER_THREADS unset) starts so, until a look
    // finds its frames busy; a count asked for draws in bands from the first frame.
    bool DrawsAlone() const { return alone_; }
    // The matrix that takes a position to clip space: World x View x Projection.
    D3DMATRIX Combined() const;

private:
    friend class Direct3D;
    friend class Direct3DVertexBuffer;
    Direct3DDevice();
    ~Direct3DDevice() override;
    raster::State BuildState(raster::Texture *texture);
    D3DMATRIX *TransformSlot(uint32_t type);
    bool TextureFor(surface::DirectDrawSurface *s, raster::Texture *out);
    HRESULT Draw(const raster::Vertex *vertices, int count);
    // The band queue, started when first needed; null with one thread, or while paced.
    BandQueue *Queue();
    // Ends the band queue and its threads once its work is done (a parked one too).
    void DropQueue();
    // Puts the band queue aside once its work is done, its threads asleep, for the next
    // Queue(): one thread is tried for a while.
    void ParkQueue();
    // At each scene's end: frames that leave the process mostly idle (a paced game) are drawn
    // on the calling thread alone, where band threads would only add the cost of waking them.
    // Frames that keep it busy are drawn in bands, unless a look at one thread now and then
    // finds the frames no slower that way (a host whose processors are taken by others).
    void WatchPace();
    // Alone: the queue is dropped, or parked when the bands are soon to be compared again.
    void DrawAlone(bool alone, bool park = false);

    surface::DirectDrawSurface *target_ = nullptr;
    std::vector<float> depth_;
    uint32_t rs_[D3DRENDERSTATE_COUNT] = {};
    uint32_t tss_[MaxStages][D3DTSS_COUNT] = {};
    surface::DirectDrawSurface *textures_[MaxStages] = {};
    D3DMATRIX world_, view_, projection_;
    D3DVIEWPORT7 viewport_{};
    D3DMATERIAL7 material_{};
    bool inScene_ = false;
    Counters calls_;
    std::vector<raster::Vertex> scratch_;
    // 32-bit copies of textures in other formats, by surface, remade when it changes. Each
    // entry holds a reference, so a surface's address is never reused while it is cached.
    struct Converted {
        uint32_t generation;
        std::vector<uint32_t> texels;
    };
    void DropConverted();
    std::map<surface::DirectDrawSurface *, Converted> converted_;
    // Band drawing: the queue and the surfaces marked as used by it (so that their changes
    // wait for the work), both under queueMutex_.
    int threads_ = 1;
    std::unique_ptr<BandQueue> bands_;
    std::unique_ptr<BandQueue> parked_; // while one thread is tried
    bool alone_;                        // drawing on the calling thread though threads_ > 1
    bool idle_ = false;                 // the last looks found the process mostly idle
    bool trying_ = false;               // the last look changed the way to draw to compare the two
    int paceScenes_ = 0;                // since the last look
    static constexpr int CompareNow = 1 << 20;
    int looksSinceTry_ = CompareNow; // busy looks since the last comparison
    double otherFrame_ = 0.0;        // ns a frame took the other way, before trying_ changed it
    PaceReading paceAt_{0, 0};       // at the last look
    std::vector<surface::DirectDrawSurface *> marked_;
    std::vector<surface::DirectDrawSurface *> copiedTo_; // written by queued copies
    std::mutex queueMutex_;
};

class DEVICE3D_API Direct3D : public surface::RefCounted {
public:
    // Calls back once for the one device: description, name, its description record.
    using DeviceCallback = HRESULT (*)(const char *description, const char *name,
                                       const D3DDEVICEDESC7 *desc, void *context);
    HRESULT EnumDevices(DeviceCallback callback, void *context);
    // A device drawing into target (R5G6B5, X8R8G8B8 or A8R8G8B8), with a depth buffer of
    // the target's size. D3DERR_INVALIDCALL for another device or a target format.
    HRESULT CreateDevice(const surface::GUID &device, surface::DirectDrawSurface *target,
                         Direct3DDevice **out);
    HRESULT CreateVertexBuffer(const D3DVERTEXBUFFERDESC *desc, Direct3DVertexBuffer **out,
                               uint32_t flags);
    surface::DirectDraw *Owner() const { return dd_; }

private:
    friend DEVICE3D_API HRESULT Direct3DCreate(surface::DirectDraw *dd, Direct3D **out);
    Direct3D() = default;
    ~Direct3D() override;
    surface::DirectDraw *dd_ = nullptr; // referenced
};

// The Direct3D object of a DirectDraw object (adds a reference to it).
DEVICE3D_API HRESULT Direct3DCreate(surface::DirectDraw *dd, Direct3D **out);

// The description the software device reports.
DEVICE3D_API D3DDEVICEDESC7 SoftwareDeviceDesc();

} // namespace device3d
