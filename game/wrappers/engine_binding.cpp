/*
 * Loads the engine's shared library at run time, fills the global table of function pointers from
 * it and keeps the module, version text and device list in one private record. Binding has a fixed
 * order: read the settings, try one candidate after another until one has all the exports and the
 * right interface id, then fetch the devices and switch the logs. Each library that is tried and
 * refused adds a line to a shared text, which the error exit prints. Unloading closes the display
 * first, then clears the table, then frees the library.
 */
#include "game/wrappers/engine_binding.h"

#include "base/core/osi_clock.h"
#include "base/core/osi_log.h"
#include "base/text/set.h"
#include "engine/abi/object_layout.h"
#include "engine/abi/ops.h"
#include "game/core/engine_settings.h"
#include "game/wrappers/ge_display.h"
#include "platform/os/os.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef VESKAR_ENGINE_FALLBACKS_FILE
#include "engine_fallbacks.h"
#else
#define VESKAR_ENGINE_FALLBACKS                                                                    \
    "$ORIGIN/librenkor3d.so", "$ORIGIN/../lib/librenkor3d.so",                                     \
        "/usr/local/lib/veskar/librenkor3d.so", "/usr/lib/veskar/librenkor3d.so"
#endif

// The array has four places: a shorter list leaves nulls at the end, which ge_BindEngineFrom
// skips, and a longer one does not compile.
const char *const ge_EngineFallbacks[GE_ENGINE_FALLBACK_COUNT] = {VESKAR_ENGINE_FALLBACKS};

ge_EngineExports ge_Engine;

namespace {

constexpr int VERSION_SIZE = 1024;

struct BindingState {
    // Non-null is what counts as bound. It is set after the last check in ge_TryLoadEngine, so a
    // half-tested library does not show here.
    os::Library *module = nullptr;
    char version[VERSION_SIZE] = "";
    e3dDeviceRecord *devices = nullptr;
    int32_t deviceCount = 0;
    bool exitHandlerSet = false;
};

BindingState binding;
// ge_EngineSettings points here once ge_BindEngineFrom has run, so this must outlive the binding.
ge_EngineCfg engineCfg;

// The program's own module word handed to e3dBegin: an address inside the program.
e3dWord ProgramModule() { return reinterpret_cast<e3dWord>(&ge_BindEngine); }

void ClearExports() { std::memset(&ge_Engine, 0, sizeof ge_Engine); }

// "$ORIGIN" at the start of a location stands for the program's folder.
const char *ExpandLocation(const char *location, char *buf, size_t size) {
    static const char origin[] = "$ORIGIN";
    if (std::strncmp(location, origin, sizeof origin - 1) != 0)
        return location;
    // The prefix is 7 characters long, so with the program in /opt/game "$ORIGIN/x.so" becomes
    // "/opt/game/x.so". snprintf returns the length it needed; a result that was cut gives null,
    // not a wrong path.
    int n = std::snprintf(buf, size, "%s%s", os::ProgramDirectory(), location + sizeof origin - 1);
    return n > 0 && (size_t)n < size ? buf : nullptr;
}

// Why each library tried since the binding began did not bind, one line each: they come
// before the logs switch on, so a failed binding prints them.
std::string &Failures() {
    // Built on first use, so a binding that runs during static initialisation finds it ready.
    static std::string failures;
    return failures;
}

void NoteFailure(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void NoteFailure(const char *fmt, ...) {
    char line[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    // The finished line goes through "%s", so a percent sign in a path is not read as a format.
    osi_ErrorLog("%s", line);
    Failures() += line;
    Failures() += '\n';
}

// The loaded library's nine names, in order; false at the first missing one.
bool ResolveExports(os::Library *lib, const char *path) {
    static const char *const names[E3D_EXPORT_COUNT] = {E3D_EXPORT_NAMES};
    // Addresses are collected here first, so a missing export leaves ge_Engine untouched.
    void *found[E3D_EXPORT_COUNT];
    for (int i = 0; i < E3D_EXPORT_COUNT; i++) {
        found[i] = os::Library_Symbol(lib, names[i]);
        if (!found[i]) {
            NoteFailure("Engine %s lacks the export %s", path, names[i]);
            return false;
        }
    }
    // The indexes follow the order of E3D_EXPORT_NAMES. The casts hide a mismatch from the
    // compiler, so the names and these lines must change together.
    ge_Engine.Begin = reinterpret_cast<e3dBeginFn>(found[0]);
    ge_Engine.Open = reinterpret_cast<e3dOpenFn>(found[1]);
    ge_Engine.Get = reinterpret_cast<e3dGetFn>(found[2]);
    ge_Engine.Do = reinterpret_cast<e3dDoFn>(found[3]);
    ge_Engine.DoA = reinterpret_cast<e3dDoAFn>(found[4]);
    ge_Engine.Create = reinterpret_cast<e3dCreateFn>(found[5]);
    ge_Engine.ProcessCommand = reinterpret_cast<e3dProcessCommandFn>(found[6]);
    ge_Engine.GetSystemStatus = reinterpret_cast<e3dGetSystemStatusFn>(found[7]);
    ge_Engine.SetCallBack = reinterpret_cast<e3dSetCallBackFn>(found[8]);
    return true;
}

// Tries each library file that the settings' name stands for.
bool TryLoadNamed(const char *rundll) {
    char buf[1024];
    for (int32_t i = 0;; i++) {
        const char *path = ge_EngineLibraryCandidate(rundll, i, buf, sizeof buf);
        if (!path)
            return false;
        if (ge_TryLoadEngine(path))
            return true;
    }
}

} // namespace

bool ge_EngineBound() { return binding.module != nullptr; }

e3dWord ge_Do(int32_t op, e3dWord a1, e3dWord a2, e3dWord a3, e3dWord a4, e3dWord a5, e3dWord a6,
              e3dWord a7, e3dWord a8, e3dWord a9, e3dWord a10) {
    // A result of 0 can therefore mean that no engine is there or that the engine itself answered
    // 0.
    if (!ge_Engine.Do)
        return 0;
    return ge_Engine.Do(op, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10);
}

const char *ge_EngineLibraryCandidate(const char *rundll, int32_t which, char *buf, size_t size) {
    if (!rundll || !*rundll || which < 0)
        return nullptr;
    // A backslash counts as a folder separator too. The result here is the caller's own string,
    // not buf.
    if (std::strchr(rundll, '/') || std::strchr(rundll, '\\'))
        return which == 0 ? rundll : nullptr;
    size_t length = std::strlen(rundll);
    char file[512];
    int n;
    // For "abc.dll" the length is 7, so 3 characters are copied and the file is "libabc.so". The
    // test ignores case, and a bare ".dll" fails it because nothing would be left for the name.
    if (length > 4 && !strcasecmp(rundll + length - 4, ".dll"))
        n = std::snprintf(file, sizeof file, "lib%.*s.so", (int)(length - 4), rundll);
    else
        n = std::snprintf(file, sizeof file, "%s", rundll);
    if (n <= 0 || (size_t)n >= sizeof file)
        return nullptr;
    if (which == 0)
        n = std::snprintf(buf, size, "%s/%s", os::ProgramDirectory(), file);
    else if (which == 1)
        n = std::snprintf(buf, size, "%s", file);
    else
        return nullptr;
    return n > 0 && (size_t)n < size ? buf : nullptr;
}

int32_t ge_TryLoadEngine(const char *path) {
    // An engine that is already bound is not replaced. This refusal adds no line to the failures.
    if (!path || !*path || binding.module)
        return 0;
    os::Library *lib = os::Library_Load(path);
    if (!lib) {
        const char *reason = os::Library_Error();
        osi_DebugLog("Engine %s does not load: %s", path, reason);
        NoteFailure("Engine %s does not load: %s%s", path, reason ? reason : "",
                    std::strchr(path, '/') ? "" : " (looked for on the library search path)");
        return 0;
    }
    if (!ResolveExports(lib, path)) {
        ClearExports();
        os::Library_Free(lib);
        return 0;
    }
    // Begin has to come before the interface check, because the version text is the answer to an
    // operation of the engine itself.
    ge_Engine.Begin(ProgramModule());
    // The version text carries the interface id; an engine built for another interface is
    // not used, whatever its names.
    const char *version = reinterpret_cast<const char *>(
        ge_Engine.Do(e3dDO_INIT, e3dWord_FromPtr(lib), 0, 0, 0, 0, 0, 0, 0, 0, 0));
    if (!e3dVersion_HasInterfaceId(version)) {
        NoteFailure("Engine %s has another interface (%s); not used", path,
                    version ? version : "no version text");
        // The table is cleared before the library goes, so no pointer into unloaded code stays
        // callable.
        ClearExports();
        os::Library_Free(lib);
        return 0;
    }
    binding.module = lib;
    // Copied, so the text does not depend on the library's memory; beyond 1023 characters it is
    // cut.
    std::snprintf(binding.version, sizeof binding.version, "%s", version);
    return 1;
}

int32_t ge_BindEngineFrom(const char *cwdSettings, const char *systemSettings,
                          const char *const *fallbacks, int32_t fallbackCount) {
    engineCfg.SetDefaults();
    ge_EngineSettings = &engineCfg;
    Failures().clear();
    // The os layer's cycle counter counts nanoseconds: no measuring wait is needed.
    osi_SetCpuFrequency(1e9);
    if (cwdSettings)
        engineCfg.ge_ReadEngineCfg(cwdSettings);
    if (systemSettings)
        engineCfg.ge_ReadEngineCfg(systemSettings);
    osi_SetFrameRate(engineCfg.fps);

    // With an engine already bound nothing is loaded, but the settings, device list and logs are
    // still renewed.
    bool bound = binding.module || TryLoadNamed(engineCfg.rundll);
    for (int32_t i = 0; !bound && fallbacks && i < fallbackCount; i++) {
        char buf[1024];
        // A null entry or a path too long for buf is passed over without a failure line.
        const char *path = fallbacks[i] ? ExpandLocation(fallbacks[i], buf, sizeof buf) : nullptr;
        bound = path && ge_TryLoadEngine(path);
    }
    if (!bound)
        return 0;
    // From here on the game keeps engine records in its sets, which find them by name.
    e3dSet_SetNameOfValue(e3dObject_NameOfValue);

    binding.deviceCount = 0;
    binding.devices = e3dWord_Ptr<e3dDeviceRecord>(ge_Engine.Get(1, 0, &binding.deviceCount));
    // A missing list or a negative count becomes 0, so callers can loop up to the count without
    // another test.
    if (!binding.devices || binding.deviceCount < 0)
        binding.deviceCount = 0;
    osi_EnableDebugLog(engineCfg.logs);
    osi_EnableErrorLog(engineCfg.logs);
    osi_EnableWarningLog(engineCfg.logs);
    ge_Do(e3dDO_EXTRA_LOGS, 0, e3dWord_FromInt(engineCfg.extralogs));
    return 1;
}

void ge_BindEngine() {
    char systemSettings[1024];
    int n = std::snprintf(systemSettings, sizeof systemSettings, "%s/vexalon.cfg",
                          os::ProgramDirectory());
    bool systemOk = n > 0 && (size_t)n < sizeof systemSettings;
    if (ge_BindEngineFrom("vexalon.cfg", systemOk ? systemSettings : nullptr, ge_EngineFallbacks,
                          GE_ENGINE_FALLBACK_COUNT))
        return;
    ge_ReportNoEngine();
}

// The pointer holds until the failure text next changes, at the latest when another binding clears
// it.
const char *ge_EngineBindFailures() { return Failures().c_str(); }

void ge_ReportNoEngine() {
    std::fputs(Failures().c_str(), stderr);
    os::MessageBox("Vexalon 3D Interface", "There is an error opening the 3D Engine 3D!",
                   os::MB_OK | os::MB_TOPMOST);
    std::exit(1);
}

void ge_BindEngineStatic() {
    ge_BindEngine();
    // ge_BindEngine does not return on failure, so the handler is registered after a success, and
    // the flag keeps a second call from adding it again.
    if (!binding.exitHandlerSet) {
        binding.exitHandlerSet = true;
        std::atexit(ge_UnloadEngine);
    }
}

void ge_UnloadEngine() {
    // Comes first, while the engine's functions can still be called, and runs even when no library
    // is bound.
    ge_CloseDisplay();
    if (!binding.module)
        return;
    ClearExports();
    os::Library_Free(binding.module);
    binding.module = nullptr;
    // The list came from the engine, so it is dropped with the library and not freed here.
    binding.devices = nullptr;
    binding.deviceCount = 0;
    binding.version[0] = '\0';
}

const char *ge_EngineVersion() { return binding.version; }

e3dDeviceRecord *ge_GetDeviceList(int32_t *count) {
    if (count)
        *count = binding.deviceCount;
    return binding.devices;
}

void ge_SetEngineLogs(int32_t on) {
    // Without an engine this does nothing, yet the game's own logs still switch. The choice is not
    // stored in the settings, so the next ge_BindEngineFrom applies their value again.
    ge_Do(e3dDO_LOGS, 0, e3dWord_FromInt(on));
    osi_EnableDebugLog(on);
    osi_EnableErrorLog(on);
    osi_EnableWarningLog(on);
}
