#pragma once
// Autodesk FLI and FLC films played frame by frame into a caller's buffer of a 1-, 2- or
// 4-byte pixel format. Indexed targets receive the film's indices and palette; direct-colour
// targets receive each index through a table of encoded colours. A film is used by one thread
// at a time; frames are decoded straight from the film's bytes, every read and write bounded.

#include "base/image/pixel_format.h"

#include <cstddef>
#include <cstdint>

class e3dTokenStream;

enum e3dFlicFlags : uint32_t {
    e3dFLIC_IN_MEMORY = 0x1, // the film's bytes are copied into the film
    e3dFLIC_IN_PLACE = 0x2,  // the film reads its open file's bytes in place
    e3dFLIC_LOOP = 0x4,      // rewind after the last frame
    e3dFLIC_SAME_SIZE = 0x8, // target size equals the film's (set by the opening)
};

constexpr uint16_t e3dFLIC_MAGIC_FLI = 0xAF11;
constexpr uint16_t e3dFLIC_MAGIC_FLC = 0xAF12;

struct e3dFlic {
    uint32_t flags;        // e3dFlicFlags
    e3dPixelFormat format; // target format; an indexed one owns the film's palette
    int32_t width;         // target width, height and pitch (bytes)
    int32_t height;
    int32_t pitch;
    int32_t filmWidth;
    int32_t filmHeight;
    int32_t rowBytes; // distance between target rows
    int32_t frameCount;
    int32_t currentFrame;
    int32_t frameDelay; // calls skipped between decoded frames
    int32_t delayCountdown;
    int32_t dataSize; // bytes after the 128-byte header (bounded by the real size)
    const uint8_t *dataStart;
    const uint8_t *readPos;
    e3dTokenStream *stream; // the open file (e3dFLIC_IN_PLACE from a file), else null
    int32_t prefixSeen;
    uint32_t colorTable[256]; // index i encoded in the target format (direct colour)
    uint8_t *ownedData;       // e3dFLIC_IN_MEMORY: the copy of the frames
};

// Reads the 128-byte header: 1 for magic 0xAF11 or 0xAF12 with the outputs filled (format
// Indexed8; each output may be null), else 0.
int32_t e3dFlic_Check(const char *name, e3dPixelFormat *format, int32_t *width, int32_t *height,
                      int32_t *frames);
int32_t e3dFlic_CheckBytes(const uint8_t *data, size_t size, e3dPixelFormat *format, int32_t *width,
                           int32_t *height, int32_t *frames);

// Opens a film with e3dFLIC_IN_MEMORY or e3dFLIC_IN_PLACE, plus e3dFLIC_LOOP. format null =
// Indexed8 (a caller's format is copied without its palette); pitch in bytes, 0 = tight.
// Null for a missing file, a wrong magic, a target of 3 bytes a pixel or a pitch shorter than
// a row (logged). The caller closes the film with e3dFlic_Close.
e3dFlic *e3dFlic_Open(uint32_t flags, const char *name, const e3dPixelFormat *format, int32_t width,
                      int32_t height, int32_t pitch, int32_t frameDelay);
// The same over bytes in memory: e3dFLIC_IN_PLACE reads them where they are (the caller keeps
// them alive until the close), e3dFLIC_IN_MEMORY copies them.
e3dFlic *e3dFlic_OpenBytes(uint32_t flags, const uint8_t *data, size_t size,
                           const e3dPixelFormat *format, int32_t width, int32_t height,
                           int32_t pitch, int32_t frameDelay);

// Decodes the next frame into target (height rows of pitch bytes). 1 when the film advanced by
// a frame, else 0 (delay countdown, end without loop, a target of another size than the film,
// or a bad frame, which is logged and ends the film).
int32_t e3dFlic_NextFrame(e3dFlic *film, void *target);
// Decodes the next frame into buffer without advancing the film; 1 when a frame was decoded.
int32_t e3dFlic_PeekFrame(e3dFlic *film, void *buffer);
void e3dFlic_Rewind(e3dFlic *film);
// Frees the film, its data, file and palette. Null is ignored.
void e3dFlic_Close(e3dFlic *film);

// The "flc" row of the image loader table: the first frame as an Indexed8 image.
int32_t e3dFlic_ImageCheck(const char *name, int32_t *width, int32_t *height,
                           e3dPixelFormat *format);
void *e3dFlic_ImageLoad(const char *name, int32_t *width, int32_t *height, e3dPixelFormat *format,
                        void *buffer);
