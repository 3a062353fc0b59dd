// The engine library's entry points.

#include "base/osi_log.h"

namespace {

// The engine starts its logs afresh when it is loaded.
__attribute__((constructor)) void EngineLoaded() { osi_ClearLogs(); }

} // namespace
