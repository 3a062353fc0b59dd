#pragma once
// The interface between the game and the engine library: the argument word, the nine exports
// the library gives by name, and the interface id the game checks when it binds them.
// Both deliverables include this header; nothing here needs the engine's code.

#include <cstdint>
#include <cstring>

// One argument or result word of the exports. Integers travel sign-extended, floats as their
// IEEE single-precision bits in the low 32 bits (upper bits zero), pointers as they are.
using e3dWord = std::uintptr_t;

static_assert(sizeof(e3dWord) == sizeof(void *), "a word holds a pointer");
static_assert(sizeof(float) == sizeof(std::uint32_t), "floats travel as 32-bit patterns");

constexpr e3dWord e3dWord_FromInt(std::int32_t v) {
    return static_cast<e3dWord>(static_cast<std::intptr_t>(v));
}
constexpr e3dWord e3dWord_FromUInt(std::uint32_t v) { return static_cast<e3dWord>(v); }
inline e3dWord e3dWord_FromFloat(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return static_cast<e3dWord>(bits);
}
inline e3dWord e3dWord_FromPtr(const void *p) { return reinterpret_cast<e3dWord>(p); }

// The low 32 bits as a signed or unsigned integer: -1 sent sign-extended reads back as -1.
constexpr std::int32_t e3dWord_Int(e3dWord w) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(w));
}
constexpr std::uint32_t e3dWord_UInt(e3dWord w) { return static_cast<std::uint32_t>(w); }
inline float e3dWord_Float(e3dWord w) {
    std::uint32_t bits = static_cast<std::uint32_t>(w);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
template <class T> T *e3dWord_Ptr(e3dWord w) { return reinterpret_cast<T *>(w); }

// The interface id. It changes whenever an export, an operation's words or a shared record
// changes; the engine puts it in its version text (operation e3dDO_INIT) and the game refuses
// an engine whose text does not carry the same id.
#define E3D_INTERFACE_ID "e3d-abi/lp64/1"
#define E3D_INTERFACE_TAG "[" E3D_INTERFACE_ID "]"

// True when the version text carries this build's interface id. Null text: false.
inline bool e3dVersion_HasInterfaceId(const char *versionText) {
    return versionText && std::strstr(versionText, E3D_INTERFACE_TAG) != nullptr;
}

class giWindow;
struct e3dStats;

// Operation codes and export signatures of the engine library. The names below are looked
// up in this order when the game binds the library.
#define E3D_EXPORT_NAMES                                                                           \
    "e3dBegin", "e3dOpen", "e3dGet", "e3dDo_", "e3dDoA_", "e3dCreate", "e3dProcessCommand_",       \
        "e3dGetSystemStatus", "e3dSetCallBack_"
constexpr int E3D_EXPORT_COUNT = 9;

using e3dBeginFn = e3dWord (*)(e3dWord module);
using e3dOpenFn = giWindow *(*)(std::int32_t width, std::int32_t height, std::int32_t depth,
                                e3dWord window);
using e3dGetFn = e3dWord (*)(std::int32_t what, e3dWord a, std::int32_t *count);
using e3dDoFn = e3dWord (*)(std::int32_t op, e3dWord a1, e3dWord a2, e3dWord a3, e3dWord a4,
                            e3dWord a5, e3dWord a6, e3dWord a7, e3dWord a8, e3dWord a9,
                            e3dWord a10);
using e3dDoAFn = e3dWord (*)(std::int32_t ch, e3dWord a1, e3dWord a2, e3dWord a3, e3dWord a4,
                             e3dWord a5, e3dWord a6, e3dWord a7, e3dWord a8, e3dWord a9,
                             e3dWord a10, e3dWord a11, e3dWord a12, e3dWord a13, e3dWord a14);
using e3dCreateFn = e3dWord (*)(std::int32_t kind, e3dWord a, e3dWord b);
using e3dProcessCommandFn = const char *(*)(const char *text);
using e3dGetSystemStatusFn = std::uint32_t (*)();
using e3dSetCallBackFn = e3dWord (*)(std::int32_t type, e3dWord fn);

// Callbacks the game hands to e3dSetCallBack_.
using e3dPlainCallback = void (*)();
using e3dWordCallback = void (*)(e3dWord data);
using e3dStatsCallback = void (*)(e3dStats *stats);

// The exports. Every one runs on the caller's thread and takes no lock; none lets an
// exception out (a failure gives the operation's failure result and an error-log line).
extern "C" {
// Non-zero; with a display already open, that display and nothing else.
e3dWord e3dBegin(e3dWord module);
// Opens the display (windowed when depth <= 0) and the keyboard. Null when either fails.
// The engine owns the display.
giWindow *e3dOpen(std::int32_t width, std::int32_t height, std::int32_t depth, e3dWord window);
// Display records and the device list (what 0..4); null for other values. count receives
// the number of device records for what 1.
e3dWord e3dGet(std::int32_t what, e3dWord a, std::int32_t *count);
// The operation dispatcher: codes 0..97; unknown codes return 1.
e3dWord e3dDo_(std::int32_t op, e3dWord a1, e3dWord a2, e3dWord a3, e3dWord a4, e3dWord a5,
               e3dWord a6, e3dWord a7, e3dWord a8, e3dWord a9, e3dWord a10);
// Body cloning and pixmap blits by character code; 0 for unknown codes.
e3dWord e3dDoA_(std::int32_t ch, e3dWord a1, e3dWord a2, e3dWord a3, e3dWord a4, e3dWord a5,
                e3dWord a6, e3dWord a7, e3dWord a8, e3dWord a9, e3dWord a10, e3dWord a11,
                e3dWord a12, e3dWord a13, e3dWord a14);
// kind 0: the scene named a (created or found), made current. Other kinds: 0.
e3dWord e3dCreate(std::int32_t kind, e3dWord a, e3dWord b);
// The process-mode command language; a constant text or null.
const char *e3dProcessCommand_(const char *text);
// The engine status word: bit 0 set once released.
std::uint32_t e3dGetSystemStatus();
// Process-wide callbacks by type (0..4); see the engine for each result.
e3dWord e3dSetCallBack_(std::int32_t type, e3dWord fn);
}
