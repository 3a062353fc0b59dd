// A stand-in engine library for the binding tests. Built twice: with FAKE_ENGINE_PARTIAL it
// exports only the first six of the nine names; otherwise all nine, but its version text
// carries another interface id. Either way the game must not bind it.

#include <cstdint>

using Word = std::uintptr_t;

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT Word e3dBegin(Word) { return 1; }
FAKE_EXPORT void *e3dOpen(std::int32_t, std::int32_t, std::int32_t, Word) { return nullptr; }
FAKE_EXPORT Word e3dGet(std::int32_t, Word, std::int32_t *) { return 0; }
FAKE_EXPORT Word e3dDo_(std::int32_t op, Word, Word, Word, Word, Word, Word, Word, Word, Word,
                        Word) {
    static const char version[] = "fake engine [e3d-abi/other/0]";
    return op == 2 ? reinterpret_cast<Word>(version) : 1;
}
FAKE_EXPORT Word e3dDoA_(std::int32_t, Word, Word, Word, Word, Word, Word, Word, Word, Word, Word,
                         Word, Word, Word, Word) {
    return 0;
}
FAKE_EXPORT Word e3dCreate(std::int32_t, Word, Word) { return 0; }
#ifndef FAKE_ENGINE_PARTIAL
FAKE_EXPORT const char *e3dProcessCommand_(const char *) { return nullptr; }
FAKE_EXPORT std::uint32_t e3dGetSystemStatus() { return 0; }
FAKE_EXPORT Word e3dSetCallBack_(std::int32_t, Word) { return 0; }
#endif
