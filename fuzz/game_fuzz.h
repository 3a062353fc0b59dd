#pragma once
// Set-up shared by the game's fuzz targets: quiet logs, no message boxes, and text input
// opened as a token stream.

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "platform/os/os.h"

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Commands a script run carries out before the step limit stops it, in the targets that run
// scripts: enough to reach the limit's path, far fewer than the game's.
constexpr int32_t kScriptSteps = 20000;

// Error and warning logs off.
inline void QuietLogs() {
    osi_EnableErrorLog(0);
    osi_EnableWarningLog(0);
}

// Error and warning logs off, and message boxes shown as nothing.
inline void QuietLogsAndBoxes() {
    os::SetMessageBoxHook([](const char *, const char *, uint32_t) {});
    QuietLogs();
}

// Opens s on the input. Macro directives are off: they could reach files outside the input.
inline void OpenText(e3dTokenStream &s, const uint8_t *data, size_t size) {
    s.OpenString(data, int32_t(size));
    s.flags &= ~uint32_t(E3D_STREAM_MACROS);
}

} // namespace fuzz
