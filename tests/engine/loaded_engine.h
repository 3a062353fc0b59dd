#pragma once
// The engine library loaded by name from the build folder, called through its nine exports as
// a host does.

#include "engine/abi/abi.h"
#include "engine/abi/ops.h"
#include "platform/display/display.h"
#include "platform/os/os.h"
#include "platform/window/window.h"
#include "test_util.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace test {

// A private copy of the built library, loaded: its engine state starts fresh, as in a new
// process, whatever an earlier load did (the os layer keeps every loaded library mapped until
// exit, so loading the same file again would give back the same state). Null on failure.
inline os::Library *LoadEngineCopy() {
    namespace fs = std::filesystem;
    static int copies = 0;
    const std::string copy =
        (fs::temp_directory_path() /
         ("veskar-engine-" + std::to_string(getpid()) + "-" + std::to_string(++copies) + ".so"))
            .string();
    std::error_code ec;
    if (!fs::copy_file(BinDir() + "/librenkor3d.so", copy, fs::copy_options::overwrite_existing,
                       ec))
        return nullptr;
    os::Library *lib = os::Library_Load(copy.c_str());
    std::remove(copy.c_str()); // the mapping stays
    return lib;
}

struct LoadedEngine {
    os::Library *lib = nullptr;
    void *fns[E3D_EXPORT_COUNT] = {};

    // The copy shares the display layer with the engine built into the test program: the
    // copy's shutdown empties the device list, which the program's engine enumerated once and
    // still counts on; the list is made again when it was there before.
    LoadedEngine() : hadDevices_(HasDevices()) {}
    ~LoadedEngine() {
        if (hadDevices_)
            display::EnumerateDevices(nullptr);
    }
    LoadedEngine(const LoadedEngine &) = delete;
    LoadedEngine &operator=(const LoadedEngine &) = delete;

    // A fresh engine (LoadEngineCopy). False when the library or one of the nine names is
    // missing.
    bool Load() {
        lib = LoadEngineCopy();
        if (!lib)
            return false;
        const char *const names[] = {E3D_EXPORT_NAMES};
        for (int i = 0; i < E3D_EXPORT_COUNT; ++i)
            if (!(fns[i] = os::Library_Symbol(lib, names[i])))
                return false;
        return true;
    }
    template <class F> F Fn(int i) { return reinterpret_cast<F>(fns[i]); }

    e3dWord Begin() { return Fn<e3dBeginFn>(0)(0); }
    giWindow *Open(int w, int h, int d) { return Fn<e3dOpenFn>(1)(w, h, d, 0); }
    e3dWord Get(int what, std::int32_t *count = nullptr) { return Fn<e3dGetFn>(2)(what, 0, count); }
    e3dWord Do(std::int32_t op, e3dWord a1 = 0, e3dWord a2 = 0, e3dWord a3 = 0, e3dWord a4 = 0,
               e3dWord a5 = 0, e3dWord a6 = 0, e3dWord a7 = 0, e3dWord a8 = 0, e3dWord a9 = 0,
               e3dWord a10 = 0) {
        return Fn<e3dDoFn>(3)(op, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10);
    }
    e3dWord Create(int kind, e3dWord a) { return Fn<e3dCreateFn>(5)(kind, a, 0); }
    const char *Command(const char *text) { return Fn<e3dProcessCommandFn>(6)(text); }
    std::uint32_t Status() { return Fn<e3dGetSystemStatusFn>(7)(); }
    e3dWord SetCallBack(std::int32_t type, e3dWord fn) { return Fn<e3dSetCallBackFn>(8)(type, fn); }

    // The message pump of the main thread, until nothing waits.
    void Pump() {
        while (Do(e3dDO_PEEK_MESSAGE)) {
            window::MSG msg;
            if (!window::PeekMessage(&msg, nullptr, 0, 0, window::PM_NOREMOVE))
                break;
        }
    }

private:
    static bool HasDevices() {
        const display::DeviceInfo *list = nullptr;
        std::uint32_t count = 0;
        display::GetDevices(&list, &count);
        return count > 0;
    }
    bool hadDevices_;
};

} // namespace test
