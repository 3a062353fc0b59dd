#pragma once
// e3dCamera, the engine's camera (kind tag e3dTAG_CAMERA): a viewpoint from Source towards
// Target turned by Roll, a horizontal field of view, projection factors for the current screen,
// and the depth range of fog and depth cue. The game reads and writes Source, Target, Roll,
// FOV, Ranges and the fog colour directly, so the order of the fields is part of the interface
// between the deliverables. The operations are the engine's; they run on the thread that
// drives the scene.

#include "base/core/matrix.h"
#include "base/core/vector.h"
#include "base/text/list.h"
#include "engine/abi/object_layout.h"

#include <cstdint>

class e3dTokenStream;
struct e3dScene;

enum e3dCameraFlags : std::uint32_t {
    e3dCAMERA_COPY = 0x2, // made by cloning a body
    e3dCAMERA_LINEAR_FOG = 0x200,
    e3dCAMERA_GEOMETRIC_DCUE = 0x400,
};

// The marker of a binary camera chunk's longer form (the ranges follow it).
constexpr std::uint32_t E3D_CHUNK_LONG_FORM = 0xF0F01234;

class e3dCamera : public e3dObject {
public:
    // Darkens the mesh's vertex light colours with depth: 1, or 0 for a mesh of pass 2.
    virtual std::int32_t DepthCue(e3dObject *mesh);

    e3dVector Source; // eye position; (0, 0, 0)
    e3dVector Target; // the point looked at; (0, 0, 1)
    std::uint32_t reserved[8];
    float Roll;          // degrees; 0
    float FOV;           // horizontal field of view in degrees; 48
    e3dMatrix rotation;  // from Source, Target and Roll (rows: side, up, view)
    float projectionX;   // (screen width / 2) / tan(FOV / 2)
    float projectionY;   // -(projectionX x aspect)
    float aspect;        // vertical scale: (height x 640) / (width x 480)
    float largestDepth;  // farthest visible mesh of the last SetCamera; 1
    float depthScale;    // 1 / largest depth of the mesh group drawn; 1
    float depthLimit;    // above 0: used as the largest depth; -1
    float Ranges[2];     // near (100) and far (1000) of fog and depth cue
    float fogColour[3];  // red, green, blue, 0..1; 0.2 each
    e3dList attachments; // objects the camera owns (e3dObject*), freed with it
    char *userData;      // text of "userdata:" (malloc'd), or null

    e3dCamera();
    ~e3dCamera() override;
    e3dCamera(const e3dCamera &) = delete;
    e3dCamera &operator=(const e3dCamera &) = delete;

    // Adapts the projection to a screen of width x height (0: 320 x 200); fov other than 0
    // becomes the FOV; aspect 0 means (height x 640) / (width x 480). A field of view whose
    // half-angle tangent is 0 or not finite leaves the projection factors as they were.
    void SetScreen(float width, float height, float fov, float aspect);
    // The rotation from Source, Target and Roll.
    void UpdateRotation();
    // The camera block of the scene language, after the camera's name: keywords up to "}"
    // (unknown words are skipped; the end of the stream also ends it). 1.
    std::int32_t ReadScript(e3dScene *scene, e3dTokenStream *stream);
    // The camera chunk of a binary scene file from data (after its tag and name) up to end:
    // the address after its end marker, or null (and a log line) when the chunk is cut short.
    const std::uint8_t *ReadBinary(e3dScene *scene, const std::uint8_t *data,
                                   const std::uint8_t *end);
    // The unit direction from Source through the screen point (x, y) of a width x height
    // screen; a negative width or height is the display's.
    void ScreenRay(e3dVector *out, float x, float y, float width, float height) const;

    // One colour's depth cue: black at or beyond far, scaled by 1 - (d - near) / (far - near)
    // between near and far, unchanged nearer than near.
    static void CueColour(float *rgb, float d, float nearRange, float farRange);
};

// The Direct3D 7 render interface's camera: its depth cue takes the depth along the view axis
// from the mesh's position and view transform.
class dx_Camera : public e3dCamera {
public:
    std::int32_t DepthCue(e3dObject *mesh) override;
};
