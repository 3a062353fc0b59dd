/*
 * Plays FLI and FLC films a frame at a time into a caller's target. OpenOver sets up the film over
 * copied or borrowed bytes; e3dFlic_NextFrame handles delay, end and looping, StepFrame moves the
 * read position over one frame, and DecodeFrame passes each chunk to its decoder, which draws
 * through Painter. Delta frames change only some pixels and colours carry over, so frames must be
 * taken in order and into a target that still holds the previous one. The image functions use the
 * same path to read a film's first frame as a still picture.
 */
#include "base/image/flic.h"

#include "base/core/osi_log.h"
#include "base/image/image_local.h"
#include "base/text/token_stream.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Frame data starts after these 128 bytes, though ReadHeader uses just the first 12 of them.
constexpr size_t kHeaderSize = 128;
constexpr size_t kFrameHeader = 16;
constexpr size_t kChunkHeader = 6;
constexpr uint16_t kPrefixType = 0xF100;

enum ChunkType : uint16_t {
    COLOR_256 = 4,
    DELTA_FLC = 7,
    COLOR_64 = 11,
    DELTA_FLI = 12,
    BLACK = 13,
    BYTE_RUN = 15,
    FLI_COPY = 16,
    PSTAMP = 18,
};

struct Header {
    uint32_t fileSize;
    uint16_t magic;
    uint16_t frames;
    uint16_t width;
    uint16_t height;
};

// Refuses null data and a short header before reading a field. h is filled even when the magic
// number then proves wrong.
bool ReadHeader(const uint8_t *data, size_t size, Header *h) {
    if (!data || size < kHeaderSize)
        return false;
    h->fileSize = e3dImage::Get32(data);
    h->magic = e3dImage::Get16(data + 4);
    h->frames = e3dImage::Get16(data + 6);
    h->width = e3dImage::Get16(data + 8);
    h->height = e3dImage::Get16(data + 10);
    return h->magic == e3dFLIC_MAGIC_FLI || h->magic == e3dFLIC_MAGIC_FLC;
}

// Writes film pixels into the target; every position is checked against the film's area.
struct Painter {
    e3dFlic &film;
    uint8_t *target;
    // 1, 2 or 4; OpenOver refuses other formats, so the last branch of Put can take 4 for granted.
    int32_t bytes;

    // Pixels outside the film are dropped without a word, which lets the decoders run x and y past
    // the edges and still keep their place in the data.
    void Put(int64_t x, int64_t y, uint8_t index) {
        if (x < 0 || y < 0 || x >= film.filmWidth || y >= film.filmHeight)
            return;
        uint8_t *p = target + y * film.rowBytes + x * bytes;
        if (bytes == 1)
            p[0] = index;
        else if (bytes == 2)
            e3dImage::Put16(p, film.colorTable[index]);
        else
            e3dImage::Put32(p, film.colorTable[index]);
    }
};

void SetColor(e3dFlic &film, int32_t index, const float *rgba) {
    // Packets can push the index past 255; such colours are read but not stored.
    if (index < 0 || index > 255)
        return;
    if (film.format.IsIndexed()) {
        if (!e3dPixelFormat_EnsurePalette(&film.format) || index >= film.format.PaletteEntries())
            return;
        // A palette entry is four floats, 16 bytes.
        memcpy(film.format.palette + 4 * index, rgba, 16);
        return;
    }
    // Cleared first, so that any bytes a narrow format leaves unwritten go into the table as zero.
    uint8_t px[4] = {0, 0, 0, 0};
    film.format.Encode(px, rgba);
    film.colorTable[index] = e3dImage::Get32(px);
}

// Both colour chunks hold packets of (skip, count) as the published format has them: count 0
// means 256. COLOR_256 components are 8-bit, COLOR_64 components 6-bit.
void DecodeColors(e3dFlic &film, e3dImage::ByteReader &in, bool sixBit) {
    const int32_t packets = in.U16();
    int32_t index = 0;
    for (int32_t p = 0; p < packets && !in.Failed(); ++p) {
        // The skip counts from the colour after the last one set: skip 2, count 3 sets 2, 3 and 4,
        // and a following skip of 1 starts at 6.
        index += in.U8();
        int32_t count = in.U8();
        if (count == 0)
            count = 256;
        for (int32_t i = 0; i < count; ++i, ++index) {
            uint8_t rgb[3];
            if (!in.Read(rgb, 3))
                return;
            float rgba[4];
            // Both kinds end on the same 64 levels: an 8-bit 255 becomes 63 and so 1.0, and 128
            // becomes 32 / 63.
            for (int c = 0; c < 3; ++c)
                rgba[c] = float(sixBit ? rgb[c] : (rgb[c] >> 2)) / 63.0f;
            rgba[3] = 0.0f;
            SetColor(film, index, rgba);
        }
    }
}

// Draws every row from the left, so it needs nothing from the previous frame. A count of zero or
// more repeats one byte, a negative one copies that many: 3, 7 gives 7, 7, 7, while 0xFE, 5, 6
// gives 5, 6. The signs mean the reverse in the delta chunks. A row ends with its packet count,
// not at the film's width.
void DecodeByteRun(Painter &out, e3dImage::ByteReader &in) {
    for (int32_t y = 0; y < out.film.filmHeight && !in.Failed(); ++y) {
        int64_t x = 0;
        const int32_t packets = in.U8();
        for (int32_t p = 0; p < packets && !in.Failed(); ++p) {
            const int32_t count = int8_t(in.U8());
            if (count >= 0) {
                const uint8_t v = in.U8();
                for (int32_t i = 0; i < count; ++i)
                    out.Put(x++, y, v);
            } else {
                for (int32_t i = 0; i < -count && !in.Failed(); ++i)
                    out.Put(x++, y, in.U8());
            }
        }
    }
}

// Takes one byte for each pixel, row by row. When the data ends early, the remaining pixels keep
// what the target held.
void DecodeCopy(Painter &out, e3dImage::ByteReader &in) {
    for (int32_t y = 0; y < out.film.filmHeight; ++y)
        for (int32_t x = 0; x < out.film.filmWidth; ++x) {
            const uint8_t v = in.U8();
            if (in.Failed())
                return;
            out.Put(x, y, v);
        }
}

// Fills with index 0, so on a wider target the colour is whatever the table holds for entry 0 at
// that moment.
void DecodeBlack(Painter &out) {
    for (int32_t y = 0; y < out.film.filmHeight; ++y)
        for (int32_t x = 0; x < out.film.filmWidth; ++x)
            out.Put(x, y, 0);
}

// Changes a band of rows: the chunk gives the first row and the number of rows, and rows outside
// it keep the previous frame. Within a row each packet skips some pixels from where the last one
// ended, then copies (positive count) or repeats (negative count).
void DecodeDeltaFli(Painter &out, e3dImage::ByteReader &in) {
    int64_t y = in.U16();
    const int32_t rows = in.U16();
    for (int32_t r = 0; r < rows && !in.Failed(); ++r, ++y) {
        int64_t x = 0;
        const int32_t packets = in.U8();
        for (int32_t p = 0; p < packets && !in.Failed(); ++p) {
            x += in.U8();
            const int32_t count = int8_t(in.U8());
            if (count >= 0) {
                for (int32_t i = 0; i < count && !in.Failed(); ++i)
                    out.Put(x++, y, in.U8());
            } else {
                const uint8_t v = in.U8();
                for (int32_t i = 0; i < -count; ++i)
                    out.Put(x++, y, v);
            }
        }
        // Rows only go down, so nothing later in the chunk could land in the film.
        if (y >= out.film.filmHeight)
            return;
    }
}

// Works on pairs of pixels. lines counts just the rows that carry packets, so the skip and
// last-pixel words go round the loop without raising line. Each round reads at least one word, so
// data that runs out ends the loop through in.Failed().
void DecodeDeltaFlc(Painter &out, e3dImage::ByteReader &in) {
    const int32_t lines = in.U16();
    int64_t y = 0;
    for (int32_t line = 0; line < lines && !in.Failed() && y < out.film.filmHeight;) {
        const uint16_t word = in.U16();
        if ((word & 0xC000) == 0xC000) {
            // The word is a negative 16-bit number: 0xFFFD skips 0x10000 - 0xFFFD = 3 rows.
            y += 0x10000 - word; // skip rows
            continue;
        }
        if ((word & 0xC000) == 0x8000) {
            // The published format's "last pixel" word: the row's last pixel, then the count.
            out.Put(out.film.filmWidth - 1, y, uint8_t(word));
            // y stays put, because the packet count for this same row is still to come.
            continue;
        }
        int64_t x = 0;
        for (int32_t p = 0; p < word && !in.Failed(); ++p) {
            x += in.U8();
            const int32_t count = int8_t(in.U8());
            if (count > 0) {
                // count is in pairs, so 2 copies four bytes to four pixels.
                for (int32_t i = 0; i < count && !in.Failed(); ++i) {
                    const uint8_t a = in.U8(), b = in.U8();
                    out.Put(x++, y, a);
                    out.Put(x++, y, b);
                }
            } else {
                const uint8_t a = in.U8(), b = in.U8();
                // A count of -3 draws a, b three times, six pixels.
                for (int32_t i = 0; i < -count; ++i) {
                    out.Put(x++, y, a);
                    out.Put(x++, y, b);
                }
            }
        }
        ++y;
        ++line;
    }
}

// Decodes one frame's chunks; false when a chunk does not fit its frame (logged).
bool DecodeFrame(e3dFlic &film, const uint8_t *frame, size_t frameSize, uint8_t *target) {
    // The frame must be whole and at least kFrameHeader long, which StepFrame has checked. Chunks
    // are drawn as they come, so a false return may leave the target partly changed.
    Painter out{film, target, film.format.bytesPerPixel};
    const int32_t chunks = e3dImage::Get16(frame + 6);
    size_t pos = kFrameHeader;
    for (int32_t c = 0; c < chunks; ++c) {
        // pos never exceeds frameSize, as both ways of setting next keep to it, so the subtraction
        // cannot wrap.
        if (frameSize - pos < kChunkHeader) {
            osi_ErrorLog("FLIC chunk %d past its frame.", c);
            return false;
        }
        const uint32_t size = e3dImage::Get32(frame + pos);
        const uint16_t type = e3dImage::Get16(frame + pos + 4);
        // A size below 6 would make the reader's length below wrap around.
        if (size < kChunkHeader || size > frameSize - pos) {
            osi_ErrorLog("FLIC chunk %d: bad size %u.", c, size);
            return false;
        }
        // The reader sees this chunk alone, so a decoder that wants more bytes fails instead of
        // reading into the next chunk.
        e3dImage::ByteReader in(frame + pos + kChunkHeader, size - kChunkHeader);
        size_t next = pos + size;
        switch (type) {
        case COLOR_256:
            DecodeColors(film, in, false);
            break;
        case COLOR_64:
            DecodeColors(film, in, true);
            break;
        case DELTA_FLC:
            DecodeDeltaFlc(out, in);
            break;
        case DELTA_FLI:
            DecodeDeltaFli(out, in);
            break;
        case BLACK:
            DecodeBlack(out);
            break;
        case BYTE_RUN:
            DecodeByteRun(out, in);
            break;
        case FLI_COPY: {
            DecodeCopy(out, in);
            // The next chunk starts where the pixels end, whatever the size says.
            const size_t end = pos + kChunkHeader +
                               size_t(film.filmWidth) * size_t(film.filmHeight);
            // For 320 x 200 the next chunk is 6 + 64000 bytes on. The cap at frameSize keeps the
            // subtraction at the top of the loop from wrapping.
            next = end < frameSize ? end : frameSize;
            break;
        }
        case PSTAMP:
            break;
        default:
            // An unknown chunk is logged and stepped over by its size; the frame still counts as
            // good.
            osi_ErrorLog("FLIC chunk %d/%x not found!", type, type);
            break;
        }
        pos = next;
    }
    return true;
}

// One frame from the read position; 1 when the film advanced, 0 on a bad frame (logged).
int32_t StepFrame(e3dFlic *film, uint8_t *target) {
    const uint8_t *end = film->dataStart + film->dataSize;
    for (;;) {
        // readPos stays within the data, since it moves by sizes already checked against left.
        const size_t left = size_t(end - film->readPos);
        if (left < kFrameHeader) {
            osi_ErrorLog("FLIC: frame %d past the end of the film.", film->currentFrame);
            return 0;
        }
        const uint32_t size = e3dImage::Get32(film->readPos);
        const uint16_t type = e3dImage::Get16(film->readPos + 4);
        // The lower bound also makes sure that the read position moves on and that DecodeFrame can
        // read the frame's header.
        if (size < kFrameHeader || size > left) {
            osi_ErrorLog("FLIC: frame %d has bad size %u.", film->currentFrame, size);
            return 0;
        }
        const uint8_t *frame = film->readPos;
        film->readPos += size;
        // The first time a prefix is met it adds one to frameCount and the loop goes on to a real
        // frame in the same call. After a rewind it uses up one step itself and draws nothing.
        // With 10 frames in the header the count becomes 11: the first pass steps through 11
        // frames after the prefix, later passes through the prefix and 10 more.
        if (type == kPrefixType) {
            if (film->prefixSeen) {
                ++film->currentFrame;
                return 1;
            }
            ++film->frameCount;
            film->prefixSeen = 1;
            continue;
        }
        if (!DecodeFrame(*film, frame, size, target))
            return 0;
        ++film->currentFrame;
        return 1;
    }
}

// Checks the header, format and size before anything is allocated, and returns a film to be closed
// with e3dFlic_Close, or null. A null format means 8-bit indices.
e3dFlic *OpenOver(uint32_t flags, const uint8_t *data, size_t size, const e3dPixelFormat *format,
                  int32_t width, int32_t height, int32_t pitch, int32_t frameDelay) {
    Header h;
    if (!ReadHeader(data, size, &h)) {
        osi_ErrorLog("FLIC: not a FLI or FLC film.");
        return nullptr;
    }
    const e3dPixelFormat &f = format ? *format : e3dPixelFormat_Indexed8;
    const int32_t bytes = f.bytesPerPixel;
    if (bytes != 1 && bytes != 2 && bytes != 4) {
        osi_ErrorLog("FLIC: targets of %d bytes a pixel are not supported.", bytes);
        return nullptr;
    }
    if (!e3dImage::SizeAllowed("FLIC", h.width, h.height, bytes))
        return nullptr;
    // A pitch of 0 stands for rows packed without gaps.
    if (pitch == 0)
        pitch = width * bytes;
    if (width == h.width && height == h.height && pitch < width * bytes) {
        osi_ErrorLog("FLIC: pitch %d shorter than a row.", pitch);
        return nullptr;
    }
    e3dFlic *film = new (std::nothrow) e3dFlic();
    if (!film)
        return nullptr;
    // The header's size may claim more than there is; the real size bounds every read.
    size_t fileSize = h.fileSize < size ? h.fileSize : size;
    // 1000 bytes whose header claims 5000 give 872 bytes of frames. A claim of 128 or less gives
    // 0, and the first step then reports the end of the film.
    film->dataSize = fileSize > kHeaderSize ? int32_t(fileSize - kHeaderSize) : 0;
    film->frameCount = h.frames;
    film->filmWidth = h.width;
    film->filmHeight = h.height;
    film->width = width;
    film->height = height;
    film->pitch = pitch;
    film->frameDelay = frameDelay;
    film->format = f;
    // The film starts without a palette; SetColor asks for one when the first colour arrives.
    film->format.palette = nullptr;
    // A caller cannot set e3dFLIC_SAME_SIZE; it is worked out below from the two sizes.
    film->flags = flags & (e3dFLIC_IN_MEMORY | e3dFLIC_IN_PLACE | e3dFLIC_LOOP);
    if (width == h.width && height == h.height) {
        film->flags |= e3dFLIC_SAME_SIZE;
        film->rowBytes = pitch;
    } else {
        film->rowBytes = bytes * h.width;
    }
    // In place wins when both storage flags are given. The bytes must then outlive the film.
    if (film->flags & e3dFLIC_IN_PLACE) {
        film->flags &= ~uint32_t(e3dFLIC_IN_MEMORY);
        film->dataStart = data + kHeaderSize;
    } else {
        film->flags |= e3dFLIC_IN_MEMORY;
        // The extra byte keeps an empty film from asking for 0 bytes, for which malloc may return
        // null and look like a failure.
        film->ownedData = static_cast<uint8_t *>(malloc(size_t(film->dataSize) + 1));
        if (!film->ownedData) {
            osi_ErrorLog("FLIC: cannot allocate %d bytes.", film->dataSize);
            delete film;
            return nullptr;
        }
        memcpy(film->ownedData, data + kHeaderSize, size_t(film->dataSize));
        film->dataStart = film->ownedData;
    }
    film->readPos = film->dataStart;
    return film;
}

} // namespace

// Looks at the header alone and logs nothing. frames is the header's count, without the one a
// prefix adds during play.
int32_t e3dFlic_CheckBytes(const uint8_t *data, size_t size, e3dPixelFormat *format, int32_t *width,
                           int32_t *height, int32_t *frames) {
    Header h;
    if (!ReadHeader(data, size, &h))
        return 0;
    if (width)
        *width = h.width;
    if (height)
        *height = h.height;
    if (frames)
        *frames = h.frames;
    if (format)
        e3dPixelFormat_Assign(format, e3dPixelFormat_Indexed8);
    return 1;
}

int32_t e3dFlic_Check(const char *name, e3dPixelFormat *format, int32_t *width, int32_t *height,
                      int32_t *frames) {
    return e3dImage::OverFile(name, [&](const uint8_t *data, size_t size) {
        return e3dFlic_CheckBytes(data, size, format, width, height, frames);
    });
}

// With e3dFLIC_IN_PLACE the caller keeps the bytes and must hold them until the film is closed;
// otherwise they may go once this returns.
e3dFlic *e3dFlic_OpenBytes(uint32_t flags, const uint8_t *data, size_t size,
                           const e3dPixelFormat *format, int32_t width, int32_t height,
                           int32_t pitch, int32_t frameDelay) {
    return OpenOver(flags, data, size, format, width, height, pitch, frameDelay);
}

e3dFlic *e3dFlic_Open(uint32_t flags, const char *name, const e3dPixelFormat *format, int32_t width,
                      int32_t height, int32_t pitch, int32_t frameDelay) {
    e3dImage::FileBytes file;
    if (!file.Open(name))
        return nullptr;
    e3dFlic *film =
        OpenOver(flags, file.Data(), file.Size(), format, width, height, pitch, frameDelay);
    // Read in place, the film keeps the stream (a mapped file or an expanded member).
    if (film && (film->flags & e3dFLIC_IN_PLACE))
        film->stream = file.Release();
    return film;
}

// Returns 1 when the film advanced. 0 may mean a call spent waiting, the end of the film or a bad
// frame, so it does not by itself say that the film is over.
int32_t e3dFlic_NextFrame(e3dFlic *film, void *target) {
    if (!film || !target)
        return 0;
    // The delay is counted in calls: with frameDelay 2, the two calls after a frame return 0 and
    // the third goes on.
    if (film->delayCountdown > 0) {
        --film->delayCountdown;
        return 0;
    }
    film->delayCountdown = film->frameDelay;
    if (film->currentFrame >= film->frameCount) {
        if (!(film->flags & e3dFLIC_LOOP))
            return 0;
        e3dFlic_Rewind(film);
    }
    // Painter does not scale, so a target of another size gets no pixels.
    if (!(film->flags & e3dFLIC_SAME_SIZE))
        return 0;
    const int32_t r = StepFrame(film, static_cast<uint8_t *>(target));
    // On a looping film the next call past the delay then starts again from the first frame.
    if (!r)
        film->currentFrame = film->frameCount; // a bad frame ends the film
    return r;
}

// Decodes the coming frame into buffer, then puts back the four fields that StepFrame changes, so
// the next e3dFlic_NextFrame decodes it again. It ignores the delay and does not loop at the end.
// For a delta frame, buffer must already hold the previous picture. Colours the frame sets stay in
// the film.
int32_t e3dFlic_PeekFrame(e3dFlic *film, void *buffer) {
    if (!film || !buffer || !(film->flags & e3dFLIC_SAME_SIZE) ||
        film->currentFrame >= film->frameCount)
        return 0;
    const int32_t frame = film->currentFrame, count = film->frameCount;
    const int32_t prefix = film->prefixSeen;
    const uint8_t *pos = film->readPos;
    const int32_t r = StepFrame(film, static_cast<uint8_t *>(buffer));
    film->currentFrame = frame;
    film->frameCount = count;
    film->prefixSeen = prefix;
    film->readPos = pos;
    return r;
}

// prefixSeen stays set, so that frameCount is not raised again on each pass. The colours and the
// running delay are kept too.
void e3dFlic_Rewind(e3dFlic *film) {
    if (!film)
        return;
    film->readPos = film->dataStart;
    film->currentFrame = 0;
}

void e3dFlic_Close(e3dFlic *film) {
    if (!film)
        return;
    // ownedData belongs to a film that copied its bytes, stream to one that e3dFlic_Open reads in
    // place. The target is the caller's and is left alone.
    free(film->ownedData);
    delete film->stream;
    delete film; // the format's destructor frees an indexed film's palette
}

int32_t e3dFlic_ImageCheck(const char *name, int32_t *width, int32_t *height,
                           e3dPixelFormat *format) {
    return e3dFlic_Check(name, format, width, height, nullptr);
}

void *e3dFlic_ImageLoad(const char *name, int32_t *width, int32_t *height, e3dPixelFormat *format,
                        void *buffer) {
    int32_t w = 0, h = 0;
    // The size is needed before the film can be opened, so the file is read twice. The local w and
    // h serve callers who pass null.
    if (!e3dFlic_Check(name, format, &w, &h, nullptr))
        return nullptr;
    if (width)
        *width = w;
    if (height)
        *height = h;
    // Using the film's own size sets e3dFLIC_SAME_SIZE, and a delay of 0 keeps playback from
    // holding frames back.
    e3dFlic *film = e3dFlic_Open(e3dFLIC_IN_PLACE, name, &e3dPixelFormat_Indexed8, w, h, w, 0);
    if (!film)
        return nullptr;
    uint8_t *out = static_cast<uint8_t *>(buffer);
    if (!out)
        out = static_cast<uint8_t *>(e3dImage::AllocPixels("FLIC", w, h, 1));
    if (!out || !e3dFlic_NextFrame(film, out)) {
        // Only memory allocated here is freed; a caller's buffer stays theirs, perhaps partly
        // drawn.
        if (!buffer)
            free(out);
        e3dFlic_Close(film);
        return nullptr;
    }
    // Must come before the film is closed, as its palette goes with it. If the first frame set no
    // colours, there is nothing to copy.
    if (format && e3dPixelFormat_EnsurePalette(format) && film->format.palette)
        memcpy(format->palette, film->format.palette, size_t(format->PaletteBytes()));
    e3dFlic_Close(film);
    return out;
}
