// The AVI recorder over the media layer's writer.

#include "game/film/avi_recorder.h"

#include "base/core/osi_log.h"
#include "game/film/frame_capture.h"
#include "game/screen/image2d.h"
#include "platform/media/media.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Records the draw surface to an AVI file in two stages, with the one shared record below holding
// everything between calls. Opening creates the writer and reserves all frame buffers, capturing
// copies the surface into the next free buffer, and flushing converts the buffered frames and
// hands them to the writer in order. Closing writes nothing that is still buffered, so a flush
// must come before it to keep the last frames.
struct RecorderT {
    bool recording = false;
    int32_t width = 0, height = 0;
    char file[260] = {};
    std::vector<uint8_t> dib; // one 24-bit frame, last row first
    media::AviWriter *writer = nullptr;
    bool firstFlush = true;
    std::vector<std::vector<uint32_t>> frames;
    int32_t buffered = 0;
    int32_t position = 0; // number of the next frame to write
};
RecorderT rec;

// A 32-bit frame into the DIB: rows bottom-up, three bytes a pixel, padded to four.
void ToDib(const uint32_t *frame) {
    // Bytes per row with the padding, taken from the buffer's size: a width of 5 has 15 bytes of
    // pixels in a row of 16.
    const size_t row = rec.dib.size() / size_t(rec.height);
    for (int32_t y = 0; y < rec.height; ++y) {
        // With a height of 3, source row 0 lands in row 2 and source row 2 in row 0.
        uint8_t *out = rec.dib.data() + size_t(rec.height - 1 - y) * row;
        const auto *in = reinterpret_cast<const uint8_t *>(frame + size_t(y) * size_t(rec.width));
        // The fourth byte of each pixel is dropped; padding bytes are never written and keep the
        // zeros from opening.
        for (int32_t x = 0; x < rec.width; ++x)
            std::memcpy(out + 3 * size_t(x), in + 4 * size_t(x), 3);
    }
}

} // namespace

int32_t ge_AviRecorder_IsRecording() { return rec.recording ? 1 : 0; }

int32_t ge_AviRecorder_Open(const char *file, int32_t width, int32_t height) {
    // Must come before the fields change: it ends a running recording, and its error line still
    // names the old file.
    ge_AviRecorder_Close();
    rec.width = width;
    rec.height = height;
    std::snprintf(rec.file, sizeof rec.file, "%s", file ? file : "");
    // A new recording makes its own stream at its first flush.
    rec.firstFlush = true;
    // Checked before the writer opens, so a refused size creates no writer.
    const size_t dibSize = media::Avi_DibSize(width, height);
    if (dibSize == 0) {
        osi_ErrorLog("AVI recorder: a size of %dx%d cannot be recorded", width, height);
        return 0;
    }
    std::string why;
    rec.writer = media::AviWriter_Open(rec.file, width, height, 25, &why);
    if (!rec.writer) {
        osi_ErrorLog("AVI recorder: %s: %s", rec.file, why.c_str());
        return 0;
    }
    // The writer is open by now, so running out of memory has to close it again.
    try {
        rec.dib.assign(dibSize, 0);
        rec.frames.assign(GE_AVI_RECORDER_FRAMES,
                          std::vector<uint32_t>(size_t(width) * size_t(height)));
    } catch (const std::bad_alloc &) {
        ge_AviRecorder_Close();
        return 0;
    }
    rec.buffered = 0;
    rec.position = 0;
    // Set last: after a failed open, capture and flush do nothing and return 1.
    rec.recording = true;
    return 1;
}

int32_t ge_AviRecorder_Options(void *) { return rec.recording ? 1 : 0; }

int32_t ge_AviRecorder_Capture(int32_t) {
    if (!rec.recording)
        return 1;
    // 2 tells the caller that the buffers are full and this frame was not taken; a flush makes
    // room.
    if (rec.buffered >= GE_AVI_RECORDER_FRAMES)
        return 2;
    if (!ge_ReadSurface32(ge_DrawSurface(0), rec.width, rec.height,
                          rec.frames[size_t(rec.buffered)].data()))
        return 0;
    // Counted only after a successful read, so the next capture reuses the slot of a failed one.
    rec.buffered += 1;
    return 1;
}

int32_t ge_AviRecorder_Flush() {
    if (!rec.recording)
        return 1;
    rec.firstFlush = false;
    for (int32_t i = 0; i < rec.buffered; ++i) {
        ToDib(rec.frames[size_t(i)].data());
        if (!media::AviWriter_Write(rec.writer, rec.dib.data(), rec.dib.size())) {
            osi_ErrorLog("AVI recorder: frame %d of %s cannot be written", rec.position, rec.file);
            // Drops the remaining frames too. Closing empties the list this loop indexes, so the
            // return must follow at once.
            ge_AviRecorder_Close();
            return 0;
        }
        rec.position += 1;
    }
    rec.buffered = 0;
    return 1;
}

int32_t ge_AviRecorder_Close() {
    rec.recording = false;
    rec.frames.clear();
    rec.frames.shrink_to_fit();
    rec.dib.clear();
    rec.buffered = 0;
    if (rec.writer && !media::AviWriter_Close(rec.writer))
        osi_ErrorLog("AVI recorder: %s was not finished", rec.file);
    // Cleared so that a second close, such as the one at the next opening, does not close the
    // writer twice.
    rec.writer = nullptr;
    return 1;
}
