// The game thread's shared parts: the installed parts and their base's one drawing, the shared
// values, and the stop points.

#include "game/state/game_thread_shared.h"

#include "game/screen/image2d.h"
#include "game/wrappers/ge_display.h"

// Keeps one parts object installed and a mark on each thread that says whether it is the game
// thread. Code elsewhere reaches the parts through the getter, and a stop point throws only where
// the mark is set and stopRequested is nonzero.
ge_GameThreadState ge_Thread;
int32_t ge_ExitCode = 0;

namespace {

ge_GameThreadParts baseParts;
ge_GameThreadParts *parts = &baseParts;

thread_local bool onGameThread = false;

} // namespace

void ge_GameThreadParts::BlitProgressImage(ge_Image2D *image, const int32_t src[4],
                                           const int32_t dst[4]) {
    if (!image)
        return;
    // The last argument picks the rectangle: 1 is the source, 0 the destination. Both are set
    // before the blit.
    image->SetRect(src[0], src[1], src[2], src[3], 1);
    image->SetRect(dst[0], dst[1], dst[2], dst[3], 0);
    image->Blit(0);
    ge_Present();
}

ge_GameThreadParts *ge_GetGameThreadParts() { return parts; }

// The caller keeps ownership, so installed parts must outlive their installation. After Set(a),
// Set(b) returns a, and Set(null) then returns b.
ge_GameThreadParts *ge_SetGameThreadParts(ge_GameThreadParts *p) {
    ge_GameThreadParts *previous = parts;
    parts = p ? p : &baseParts;
    return previous == &baseParts ? nullptr : previous;
}

bool ge_OnGameThread() { return onGameThread; }

bool ge_SetOnGameThread(bool on) {
    const bool was = onGameThread;
    onGameThread = on;
    return was;
}

void ge_GameThreadStopPoint() {
    if (onGameThread && ge_Thread.stopRequested.load())
        throw ge_ThreadStop{false};
}
