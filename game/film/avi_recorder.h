#pragma once
// The AVI recorder: pictures of the engine's drawing surface kept in a ring of up to 30 frames
// and, at each flush, appended to an AVI file as uncompressed 24-bit key frames at 25 frames a
// second. One recording at a time; every Open starts a fresh file and stream. Game thread.

#include <cstdint>

constexpr int32_t GE_AVI_RECORDER_FRAMES = 30;

int32_t ge_AviRecorder_IsRecording();
// 1 when the file is made and the buffers are ready (a recording still open is closed first),
// else 0.
int32_t ge_AviRecorder_Open(const char *file, int32_t width, int32_t height);
// There is no compressor to choose: uncompressed frames, 1 while recording, else 0.
int32_t ge_AviRecorder_Options(void *parent);
// 1 when a picture was taken (or nothing is recorded), 2 when the 30 buffers are full, 0 when
// the drawing surface cannot be read. Rows are read by the surface's own pitch, which is the
// one the caller names; 16-bit surfaces are widened.
int32_t ge_AviRecorder_Capture(int32_t sourcePitch);
// Writes the buffered frames; 1, or 0 when the file cannot be written (the recorder closes).
int32_t ge_AviRecorder_Flush();
// Finishes the file; 1.
int32_t ge_AviRecorder_Close();
