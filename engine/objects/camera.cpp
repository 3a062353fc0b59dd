// The camera: construction, screen, rotation, the scene-language block, the binary chunk,
// depth cue and screen rays.

#include "engine/objects/camera.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "engine/abi/camera_layout.h"
#include "engine/abi/display_layout.h"
#include "engine/abi/mesh_layout.h"
#include "engine/core/engine_state.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kDegrees = float(kPi / 180.0);

} // namespace

e3dCamera::e3dCamera()
    : Source{0.0f, 0.0f, 0.0f}, Target{0.0f, 0.0f, 1.0f}, reserved{}, Roll(0.0f),
      FOV(48.0f), rotation{}, projectionX(0.0f), projectionY(0.0f), aspect(0.0f),
      largestDepth(1.0f), depthScale(1.0f),
      depthLimit(-1.0f), Ranges{100.0f, 1000.0f}, fogColour{0.2f, 0.2f, 0.2f}, userData(nullptr) {
    kind = e3dTAG_CAMERA;
    UpdateRotation();
    // Zeros ask for the defaults: 320 by 200 with FOV left at 48. That gives an aspect of (200 x
    // 640) / (320 x 480) = 0.833, projectionX of 160 / tan(24 degrees), about 359.4, and
    // projectionY of about -299.5.
    SetScreen(0.0f, 0.0f, 0.0f, 0.0f);
}

e3dCamera::~e3dCamera() {
    std::free(userData);
    userData = nullptr;
    // The camera owns its attached objects. The node is freed last because its value is still
    // needed for the delete after unlinking.
    while (e3dListNode *node = attachments.head) {
        attachments.Unlink(node);
        delete reinterpret_cast<e3dObject *>(node->value);
        attachments.FreeNode(node);
    }
}

// A zero argument means "not given": width and height fall back to fixed defaults, fov keeps the
// stored angle, and the aspect is worked out from the size.
void e3dCamera::SetScreen(float width, float height, float fov, float aspectIn) {
    if (width == 0.0f)
        width = 320.0f;
    if (height == 0.0f)
        height = 200.0f;
    // Runs after the size defaults, so neither factor of the divisor is a left-out zero. A 4:3
    // size such as 640 by 480 gives exactly 1.
    if (aspectIn == 0.0f)
        aspectIn = (height * 640.0f) / (width * 480.0f);
    if (fov != 0.0f)
        FOV = fov;
    aspect = aspectIn;
    // A zero (or straight-angle) field of view has no finite projection: keep the last one.
    double t = std::tan(double(FOV) * 0.5 * kPi / 180.0);
    // FOV and aspect have already been stored here, so only projectionX and projectionY keep their
    // earlier values.
    if (!std::isfinite(t) || std::fabs(t) < 1e-6)
        return;
    // Half the width over the tangent of half the angle: 640 wide at 90 degrees gives 320.
    projectionX = float((double(width) * 0.5) / t);
    projectionY = -(projectionX * aspect);
}

// The rotation is derived from Source, Target and Roll (in degrees), so it is out of date after
// any of them changes until this runs again.
void e3dCamera::UpdateRotation() { rotation.LookAt(Source, Target, Roll * kDegrees); }

namespace {

bool ReadVector(e3dTokenStream *s, e3dVector *v) {
    return s->ReadFloat(&v->x) && s->ReadFloat(&v->y) && s->ReadFloat(&v->z);
}

// Looks only at the start of the token: "-.5" and "3abc" pass, while "-", ".x" and an empty token
// do not.
bool LooksNumeric(const char *t) {
    if (*t == '+' || *t == '-')
        ++t;
    if (*t == '.')
        ++t;
    return *t >= '0' && *t <= '9';
}

// True when the next token of a text stream is a number; the token is left unread whenever
// the stream can be put back (a token a macro gave cannot, and is then consumed).
bool NumberFollows(e3dTokenStream *s, char *token) {
    if (!s->IsText())
        return true;
    const std::int32_t before = s->Tell();
    e3dStreamSource *source = s->source;
    const std::int32_t n = s->ReadToken(0, token);
    // A number in quotes is a string, so it must not be taken for a colour value.
    const bool quoted = (s->flags & E3D_STREAM_IN_QUOTES) != 0;
    const bool number = n > 0 && !quoted && LooksNumeric(token);
    // The saved position belongs to the source it was taken from. If reading the token switched
    // sources, seeking there would land in the wrong text.
    if (n > 0 && s->source == source)
        s->SeekAbsolute(before);
    else if (number)
        return false; // gone with the macro; too rare to parse again
    return number;
}

} // namespace

// Reads keywords until "}" or the end of the stream, passing over words it does not know, and
// returns 1 on every path. It sets fields only and does not call UpdateRotation or SetScreen.
std::int32_t e3dCamera::ReadScript(e3dScene *, e3dTokenStream *stream) {
    if (!stream)
        return 1;
    char *token = static_cast<char *>(std::malloc(std::size_t(stream->TokenLimit()) + 1));
    if (!token)
        return 1;
    for (;;) {
        std::int32_t n = stream->ReadToken(0, token);
        if (n < 0) {
            // An overlong token is dropped and reading goes on; any other negative result ends the
            // block.
            if (n == e3dTokenStream::TOKEN_TOO_LONG || n == e3dTokenStream::TOKEN_STRING_TOO_LONG)
                continue;
            break;
        }
        if (!std::strcmp(token, "}"))
            break;
        // Braces are not counted, so the first "}" met here ends the block however many "{" came
        // before it.
        if (!std::strcmp(token, "{"))
            continue;
        if (!strcasecmp(token, "Source")) {
            ReadVector(stream, &Source);
        } else if (!strcasecmp(token, "Target")) {
            ReadVector(stream, &Target);
        } else if (!strcasecmp(token, "FOV")) {
            stream->ReadFloat(&FOV);
        } else if (!strcasecmp(token, "Roll")) {
            stream->ReadFloat(&Roll);
        } else if (!strcasecmp(token, "Aspect")) {
            stream->ReadFloat(&projectionX);
            stream->ReadFloat(&projectionY);
        } else if (!strcasecmp(token, "Ranges")) {
            stream->ReadFloat(&Ranges[0]);
            stream->ReadFloat(&Ranges[1]);
        } else if (!strcasecmp(token, "linear_fog")) {
            // The colour is optional: a following keyword or "}" is left for the block.
            for (float &c : fogColour) {
                // Stops at the first missing component, leaving it and those after it as they
                // were. A value of 51 becomes 51 / 255 = 0.2, the constructor's default.
                if (!NumberFollows(stream, token) || !stream->ReadFloatClamped(&c, 0.0f, 255.0f))
                    break;
                c /= 255.0f;
            }
            flags |= e3dCAMERA_LINEAR_FOG;
        } else if (!strcasecmp(token, "geometric_dcue")) {
            flags |= e3dCAMERA_GEOMETRIC_DCUE;
        } else if (!strcasecmp(token, "userdata:")) {
            if (stream->ReadToken(0, token) >= 0) {
                std::free(userData);
                // Copied because the token buffer is reused by the next read and freed at the end.
                // The old text goes first, so a repeated keyword does not leak.
                userData = strdup(token);
            }
        }
    }
    std::free(token);
    return 1;
}

namespace {

// Little-endian words of a binary chunk, bounded by its end.
struct WordReader {
    const std::uint8_t *p;
    const std::uint8_t *end;
    bool ok = true;
    // A short read returns 0, does not advance and clears ok, which nothing sets again. Callers
    // can therefore read several words and test ok once.
    std::uint32_t Word() {
        if (end - p < 4) {
            ok = false;
            return 0;
        }
        std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                          std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        p += 4;
        return v;
    }
    // Puts the position back but not ok: peeking at the end of the data fails the reader just as
    // reading would.
    std::uint32_t Peek() {
        const std::uint8_t *at = p;
        std::uint32_t v = Word();
        p = at;
        return v;
    }
    float Float() {
        std::uint32_t v = Word();
        float f;
        std::memcpy(&f, &v, sizeof f);
        return f;
    }
};

} // namespace

// Returns the address just past the end tag, or null on failure. Everything is read into locals
// first, so a chunk cut short leaves the camera unchanged.
const std::uint8_t *e3dCamera::ReadBinary(e3dScene *, const std::uint8_t *data,
                                          const std::uint8_t *end) {
    if (!data || !end || end < data)
        return nullptr;
    WordReader r{data, end};
    // Braced initialisers are evaluated left to right, which is what ties x, y and z to their
    // order in the chunk. Function call parentheses would not promise that.
    e3dVector source{r.Float(), r.Float(), r.Float()};
    e3dVector target{r.Float(), r.Float(), r.Float()};
    float roll = r.Float(), fov = r.Float();
    // A chunk without the long form carries no ranges, so the present ones are kept.
    float ranges[2] = {Ranges[0], Ranges[1]};
    if (r.ok && r.Peek() == E3D_CHUNK_LONG_FORM) {
        r.Word();
        ranges[0] = r.Float();
        ranges[1] = r.Float();
    }
    // Skips words up to the end tag. Running out of data clears ok, which also stops the loop.
    while (r.ok && r.Word() != e3dTAG_END) {
    }
    if (!r.ok) {
        osi_ErrorLog("e3dCamera: camera chunk \"%s\" is cut short", name);
        return nullptr;
    }
    Source = source;
    Target = target;
    Roll = roll;
    FOV = fov;
    Ranges[0] = ranges[0];
    Ranges[1] = ranges[1];
    // Both derive from the fields just set, so they come last. SetScreen assumes 320 by 200 here;
    // another screen size needs its own call afterwards.
    UpdateRotation();
    SetScreen(0.0f, 0.0f, 0.0f, 0.0f);
    return r.p;
}

void e3dCamera::CueColour(float *rgb, float d, float nearRange, float farRange) {
    if (d >= farRange) {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        return;
    }
    // Equal ranges leave nothing between them: only the black beyond far applies.
    if (d <= nearRange || farRange <= nearRange)
        return;
    // Here d lies strictly between the ranges, so the divisor is positive and k is between 0 and
    // 1. With ranges 100 and 1000, a depth of 550 halves the colour.
    float k = 1.0f - (d - nearRange) / (farRange - nearRange);
    for (int c = 0; c < 3; ++c)
        rgb[c] *= k;
}

namespace {

// The light colours of the mesh's vertices through depth(i), which gives a vertex's depth or
// a value of 0 or less for a vertex left alone.
template <class Depth>
std::int32_t CueMesh(const e3dCamera &camera, e3dObject *object, Depth depth) {
    e3dMesh *mesh = dynamic_cast<e3dMesh *>(object);
    if (!mesh || !mesh->lightColours)
        return 1;
    if (mesh->pass == 2)
        return 0;
    float nearRange = camera.Ranges[0] * camera.depthScale;
    float farRange = camera.Ranges[1] * camera.depthScale;
    // The index i reaches both per-normal colours and per-vertex data, so the smaller count bounds
    // the loop.
    std::int32_t n = mesh->normalCount < mesh->vertexCount ? mesh->normalCount : mesh->vertexCount;
    for (std::int32_t i = 0; i < n; ++i) {
        float d = depth(*mesh, i);
        if (d > 0.0f)
            e3dCamera::CueColour(&mesh->lightColours[i].r, d, nearRange, farRange);
    }
    return 1;
}

} // namespace

std::int32_t e3dCamera::DepthCue(e3dObject *mesh) {
    return CueMesh(*this, mesh, [](const e3dMesh &m, std::int32_t i) {
        const e3dTransformedVertex *v = m.currentBuffer;
        // Clipped vertices and those without a reciprocal depth keep their colours.
        if (!v || v[i].clip || !(v[i].w > 0.0f))
            return 0.0f;
        // w holds the reciprocal of the depth: 0.002 means a depth of 500.
        return 1.0f / v[i].w;
    });
}

// Works the depth out from the mesh's own vertices and its view transform, so it does not need
// currentBuffer. Points at or behind the camera plane come out as 0 or less and keep their
// colours.
std::int32_t dx_Camera::DepthCue(e3dObject *mesh) {
    return CueMesh(*this, mesh, [](const e3dMesh &m, std::int32_t i) {
        if (!m.vertices)
            return 0.0f;
        const e3dVector &p = m.vertices[i];
        return m.viewMatrix(2, 0) * p.x + m.viewMatrix(2, 1) * p.y + m.viewMatrix(2, 2) * p.z +
               m.viewTranslation.z;
    });
}

void e3dCamera::ScreenRay(e3dVector *out, float x, float y, float width, float height) const {
    if (!out)
        return;
    // A negative size asks for the display's. Without a display it stays negative and ends in the
    // fallback below.
    if ((width < 0.0f || height < 0.0f) && e3dDisplay) {
        if (width < 0.0f)
            width = float(e3dDisplay->width);
        if (height < 0.0f)
            height = float(e3dDisplay->height);
    }
    e3dVector forward{Target.x - Source.x, Target.y - Source.y, Target.z - Source.z};
    double len = std::sqrt(double(forward.x) * forward.x + double(forward.y) * forward.y +
                           double(forward.z) * forward.z);
    if (len < 1e-12 || width <= 0.0f || height <= 0.0f) {
        *out = rotation.Row(2);
        return;
    }
    forward = {float(forward.x / len), float(forward.y / len), float(forward.z / len)};
    // World up (0, 1, 0) crossed with forward.
    e3dVector right{forward.z, 0.0f, -forward.x};
    double rl = std::sqrt(double(right.x) * right.x + double(right.z) * right.z);
    // Looking straight up or down leaves no horizontal direction, so right stays near zero rather
    // than being divided by it.
    if (rl > 1e-12)
        right = {float(right.x / rl), 0.0f, float(right.z / rl)};
    e3dVector up = rotation.Row(1);
    double t = std::tan(double(FOV) * 0.5 * kPi / 180.0);
    // Worked out from the width passed in, not taken from projectionX, so the size may differ from
    // SetScreen's. At 640 wide and 90 degrees px is 320, and x = 480 gives sx = 0.5.
    double px = std::isfinite(t) && std::fabs(t) > 1e-6 ? (double(width) * 0.5) / t : 0.0;
    double sx = px != 0.0 ? (double(x) - width * 0.5) / px : 0.0;
    double py = px * (aspect != 0.0f ? aspect : 1.0f);
    // Flips y, which counts down from the top: with a height of 480, row 0 gives 239 above the
    // middle and row 479 gives 240 below.
    double sy = py != 0.0 ? ((double(height) - 1.0 - y) - height * 0.5) / py : 0.0;
    double d[3] = {forward.x + right.x * sx + up.x * sy, forward.y + right.y * sx + up.y * sy,
                   forward.z + right.z * sx + up.z * sy};
    double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    *out = {float(d[0] / l), float(d[1] / l), float(d[2] / l)};
}

// userData and attachments are left out because the destructor frees them: a shared pointer would
// be freed twice.
void e3dCamera_CopyFields(e3dCamera *to, const e3dCamera *from) {
    to->flags = from->flags;
    to->Source = from->Source;
    to->Target = from->Target;
    std::memcpy(to->reserved, from->reserved, sizeof to->reserved);
    to->Roll = from->Roll;
    to->FOV = from->FOV;
    to->rotation = from->rotation;
    to->projectionX = from->projectionX;
    to->projectionY = from->projectionY;
    to->aspect = from->aspect;
    to->largestDepth = from->largestDepth;
    to->depthScale = from->depthScale;
    to->depthLimit = from->depthLimit;
    std::memcpy(to->Ranges, from->Ranges, sizeof to->Ranges);
    std::memcpy(to->fogColour, from->fogColour, sizeof to->fogColour);
}
