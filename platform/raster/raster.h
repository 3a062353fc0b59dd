#pragma once
// The software rasteriser behind the 3D device: triangle lists of pre-transformed, pre-lit
// vertices drawn into 16-bit R5G6B5 or 32-bit X8R8G8B8 colour memory with a float depth
// buffer. Pure C++: no device, no window, no allocation per draw.
//
// Rules (fixed, so pictures repeat exactly):
// - Pixel centres lie at integer coordinates. A pixel (i, j) is covered when its centre lies
//   inside the triangle; centres on a left or top edge are covered, on a right or bottom edge
//   not, so two triangles sharing an edge draw each pixel of it exactly once.
// - Triangles are clipped against the near plane (z >= 0), the far plane (z <= 1), the plane
//   just in front of the eye, and a guard band of +-GuardBand pixels; then cut to the target's
//   clip rectangle. Triangles with a NaN or infinite coordinate, or rhw of 0, NaN or infinite,
//   are dropped; zero-area triangles draw nothing.
// - Colours are interpolated linearly on the screen; depth too; texture coordinates are
//   perspective-correct (through rhw) when State::perspective is set, else linear.
// - Flat shading takes the colour of the triangle's first vertex (all four channels).
// - 8-bit arithmetic rounds to nearest (x / 255 as (x + 127) / 255) and saturates; 16-bit
//   targets keep the top 5-6-5 bits of the result and read back by bit replication.
// - The X byte of an X8R8G8B8 target is written as 0xFF.

#include <cstdint>
#include <memory>
#include <vector>

#define RASTER_API __attribute__((visibility("default")))

namespace raster {

// Pixel formats of targets and textures.
enum class Format : uint8_t {
    R5G6B5,   // 16 bits; a target or a texture
    X8R8G8B8, // 32 bits; alpha reads 1.0
    A8R8G8B8, // 32 bits, textures only
};
RASTER_API int BytesPerPixel(Format format);

// One vertex of flexible vertex format 0x1C4: screen x, y, depth z, reciprocal w, diffuse
// colour 0xAARRGGBB, specular (not used), one texture pair. 32 bytes, as the device takes it.
struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    uint32_t specular;
    float u, v;
};
static_assert(sizeof(Vertex) == 32, "the vertex layout is fixed by format 0x1C4");

// Platform numbers for the states, so the device passes its values through unchanged.
enum Compare : uint8_t {
    CMP_NEVER = 1,
    CMP_LESS = 2,
    CMP_EQUAL = 3,
    CMP_LESSEQUAL = 4,
    CMP_GREATER = 5,
    CMP_NOTEQUAL = 6,
    CMP_GREATEREQUAL = 7,
    CMP_ALWAYS = 8,
};
enum Blend : uint8_t {
    BLEND_ZERO = 1,
    BLEND_ONE = 2,
    BLEND_SRCCOLOR = 3,
    BLEND_INVSRCCOLOR = 4,
    BLEND_SRCALPHA = 5,
    BLEND_INVSRCALPHA = 6,
    BLEND_DESTALPHA = 7,
    BLEND_INVDESTALPHA = 8,
    BLEND_DESTCOLOR = 9,
    BLEND_INVDESTCOLOR = 10,
};
enum Cull : uint8_t { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };
enum Fill : uint8_t { FILL_POINT = 1, FILL_WIREFRAME = 2, FILL_SOLID = 3 };
enum Shade : uint8_t { SHADE_FLAT = 1, SHADE_GOURAUD = 2 };
// Texture-stage operations and arguments (stage 0 only).
enum TextureOp : uint8_t {
    TOP_DISABLE = 1, // the stage passes the diffuse colour
    TOP_SELECTARG1 = 2,
    TOP_SELECTARG2 = 3,
    TOP_MODULATE = 4,
    TOP_ADD = 7,
    TOP_BLENDDIFFUSEALPHA = 12, // arg1 x diffuse alpha + arg2 x (1 - diffuse alpha)
};
enum TextureArg : uint8_t { TA_DIFFUSE = 0, TA_CURRENT = 1, TA_TEXTURE = 2 };
enum Filter : uint8_t { FILTER_POINT = 1, FILTER_LINEAR = 2 };
enum Address : uint8_t { ADDRESS_WRAP = 1, ADDRESS_CLAMP = 3 };

// Guard band for clipping, in pixels beyond the origin either way.
constexpr float GuardBand = 32768.0f;

// A texture as the sampler reads it: 32-bit texels (X8R8G8B8 or A8R8G8B8) in memory the
// caller owns. Width and height of at least 1; any size, powers of two are faster.
struct Texture {
    const uint32_t *texels = nullptr;
    int pitch = 0; // texels per row
    int width = 0;
    int height = 0;
    bool hasAlpha = false; // false: alpha reads 0xFF
    // Source colour key: a texel whose red, green and blue each lie within [low, high]
    // (inclusive, per channel, 0xRRGGBB words) kills the fragment when State::colorKey is set.
    bool hasKey = false;
    uint32_t keyLow = 0;
    uint32_t keyHigh = 0;
};

// Colour and depth memory of one draw, owned by the caller.
struct Target {
    uint8_t *pixels = nullptr;
    int pitch = 0; // bytes per row
    int width = 0;
    int height = 0;
    Format format = Format::X8R8G8B8;
    float *depth = nullptr; // null: no depth buffer (depth tests pass, nothing is written)
    int depthPitch = 0;     // floats per row
    // Clip rectangle [x0, x1) x [y0, y1), cut to the target; all 0 means the whole target.
    int clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
};

// Everything that decides how a triangle is drawn.
struct State {
    uint8_t cull = CULL_NONE;
    uint8_t fill = FILL_SOLID;
    uint8_t shade = SHADE_GOURAUD;
    bool zEnable = false;
    bool zWrite = true;
    uint8_t zFunc = CMP_LESSEQUAL;
    bool alphaBlend = false;
    uint8_t srcBlend = BLEND_ONE;
    uint8_t dstBlend = BLEND_ZERO;
    bool alphaTest = false;
    uint8_t alphaFunc = CMP_ALWAYS;
    // Alpha reference as a 16.16 fraction of full alpha (0x10000 is 1.0, 0x8000 one half):
    // the fragment's alpha a (0..255) compares as a x 65536 against ref x 255.
    uint32_t alphaRef = 0;
    bool fog = false;
    uint32_t fogColor = 0; // 0xRRGGBB
    float fogStart = 0.0f; // linear fog on eye depth w = 1 / rhw: full colour at start,
    float fogEnd = 1.0f;   // full fog colour at end
    bool perspective = true;
    bool colorKey = false;
    bool wrapU = false; // cylindrical wrapping: each vertex's u is moved by whole units so
    bool wrapV = false; // that it lies within 0.5 of the first vertex's
    // Stage 0.
    const Texture *texture = nullptr; // null: the stage outputs the diffuse colour and alpha
    uint8_t colorOp = TOP_MODULATE;
    uint8_t colorArg1 = TA_TEXTURE;
    uint8_t colorArg2 = TA_DIFFUSE;
    uint8_t alphaOp = TOP_SELECTARG1;
    uint8_t alphaArg1 = TA_TEXTURE;
    uint8_t alphaArg2 = TA_DIFFUSE;
    uint8_t magFilter = FILTER_POINT;
    uint8_t minFilter = FILTER_POINT;
    uint8_t addressU = ADDRESS_WRAP;
    uint8_t addressV = ADDRESS_WRAP;
};

// What a draw did, for tests and statistics.
struct Stats {
    uint64_t triangles = 0; // triangles given
    uint64_t culled = 0;    // dropped by culling, clipping, bad input or zero area
    uint64_t pixels = 0;    // fragments that reached the colour buffer
};

// Draws count / 3 triangles (a trailing partial triangle is ignored). stats may be null.
// Writes only inside the target's clip rectangle. Any thread, one draw per target at a time.
RASTER_API void DrawTriangles(const State &state, const Target &target, const Vertex *vertices,
                              int count, Stats *stats);

struct ScreenVertex;

// Triangles set up once and filled later, part by part, for drawing one target on several
// threads: SetUpTriangles does what DrawTriangles does before it fills (validation, wrapping,
// clipping, culling; triangles and culled counted as DrawTriangles counts them) and keeps
// what is left; FillTriangles fills it within the target's clip rectangle, counting pixels.
// Filling one list with clip rectangles whose rows part the draw's clip rectangle gives, row
// for row, the pixels, depths and pixel count of DrawTriangles. The state, texture and target
// memory must be the same for both; any thread, one list per thread at a time.
class RASTER_API SetUpList {
public:
    SetUpList();
    ~SetUpList();
    SetUpList(SetUpList &&) noexcept;
    SetUpList &operator=(SetUpList &&) noexcept;
    bool Empty() const;
    // Rows the triangles may touch: a list filled within rows wholly outside [Top, Bottom]
    // draws nothing (Top > Bottom when empty).
    float Top() const { return top_; }
    float Bottom() const { return bottom_; }

private:
    friend RASTER_API void SetUpTriangles(const State &, const Target &, const Vertex *, int,
                                          SetUpList *, Stats *);
    friend RASTER_API void FillTriangles(const State &, const Target &, const SetUpList &, Stats *);
    struct Entry;
    // Room for more corners after the kept ones, left as it was: set-up writes them there.
    ScreenVertex *CornerRoom(size_t more);
    std::vector<Entry> entries_;
    std::unique_ptr<ScreenVertex[]> corners_;
    size_t cornersKept_ = 0, cornerRoom_ = 0;
    float top_ = 1.0f, bottom_ = 0.0f;
};
RASTER_API void SetUpTriangles(const State &state, const Target &target, const Vertex *vertices,
                               int count, SetUpList *out, Stats *stats);
RASTER_API void FillTriangles(const State &state, const Target &target, const SetUpList &list,
                              Stats *stats);

// Fills the rectangle [x0, x1) x [y0, y1), cut to the target, with colour 0xAARRGGBB
// (converted to the target's format) and/or the depth buffer with depth.
RASTER_API void Clear(const Target &target, int x0, int y0, int x1, int y1, bool colour,
                      uint32_t argb, bool depth, float z);

// For tests: true sends every span through the plain scalar loops, the reference that the
// vector spans match bit for bit. Process-wide; false by default.
RASTER_API void UseScalarSpans(bool on);
// For tests: caps the vector spans' groups at 4 (the SSE2 baseline), 8 (AVX2) or 16 (AVX-512)
// pixels, as far as the CPU has them; returns the cap now in force. Process-wide; the widest
// the CPU has by default.
RASTER_API int UseSpanLanes(int lanes);

// Converts between 0xAARRGGBB and a target pixel.
RASTER_API uint32_t PackPixel(Format format, uint32_t argb);
RASTER_API uint32_t UnpackPixel(Format format, uint32_t pixel);

} // namespace raster
