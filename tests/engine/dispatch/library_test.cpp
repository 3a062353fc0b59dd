// Loads the built engine library by name, as the game does, and drives it through the words.

#include "engine/abi/abi.h"
#include "engine/abi/ops.h"
#include "engine/abi/scene_layout.h"
#include "engine/loaded_engine.h"
#include "platform/os/os.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

std::string LibraryPath() { return test::BinDir() + "/librenkor3d.so"; }

// Defined global and weak names of an ELF64 little-endian file's dynamic symbol table.
std::set<std::string> DynamicSymbols(const std::string &bytes) {
    std::set<std::string> names;
    auto u16 = [&](size_t at) -> uint64_t {
        return at + 2 <= bytes.size() ? uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8 : 0;
    };
    auto u32 = [&](size_t at) -> uint64_t { return u16(at) | u16(at + 2) << 16; };
    auto u64 = [&](size_t at) -> uint64_t { return u32(at) | u32(at + 4) << 32; };
    if (bytes.size() < 64 ||
        bytes.compare(0, 4,
                      "\x7f"
                      "ELF") != 0 ||
        bytes[4] != 2)
        return names;
    uint64_t shoff = u64(0x28), shentsize = u16(0x3A), shnum = u16(0x3C);
    for (uint64_t i = 0; i < shnum; ++i) {
        size_t sh = size_t(shoff + i * shentsize);
        if (u32(sh + 4) != 11) // SHT_DYNSYM
            continue;
        uint64_t off = u64(sh + 0x18), size = u64(sh + 0x20), link = u32(sh + 0x28);
        uint64_t entsize = u64(sh + 0x38);
        size_t strSh = size_t(shoff + link * shentsize);
        uint64_t strOff = u64(strSh + 0x18);
        for (uint64_t s = 0; entsize && s + entsize <= size; s += entsize) {
            size_t sym = size_t(off + s);
            uint64_t nameAt = strOff + u32(sym);
            unsigned bind = uint8_t(bytes[sym + 4]) >> 4;
            uint64_t shndx = u16(sym + 6);
            if (shndx == 0 || (bind != 1 && bind != 2) || nameAt >= bytes.size())
                continue;
            names.insert(std::string(bytes.c_str() + nameAt));
        }
    }
    return names;
}

class EngineLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir(); // the library clears the logs of the working folder
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Each test gets an engine of its own, as a host process does.
    void SetUp() override {
        lib_ = test::LoadEngineCopy();
        ASSERT_NE(lib_, nullptr) << os::Library_Error();
        const char *const names[] = {E3D_EXPORT_NAMES};
        for (int i = 0; i < E3D_EXPORT_COUNT; ++i)
            fns_[i] = os::Library_Symbol(lib_, names[i]);
        for (void *fn : fns_)
            ASSERT_NE(fn, nullptr);
    }
    void TearDown() override {
        if (lib_)
            os::Library_Free(lib_);
        lib_ = nullptr;
    }

    template <class F> static F Fn(int i) { return reinterpret_cast<F>(fns_[i]); }
    static e3dWord Do(std::int32_t op, e3dWord a1 = 0, e3dWord a2 = 0, e3dWord a3 = 0,
                      e3dWord a4 = 0, e3dWord a5 = 0, e3dWord a6 = 0, e3dWord a7 = 0,
                      e3dWord a8 = 0, e3dWord a9 = 0, e3dWord a10 = 0) {
        return Fn<e3dDoFn>(3)(op, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10);
    }
    static e3dWord Create(std::int32_t kind, const char *name) {
        return Fn<e3dCreateFn>(5)(kind, e3dWord_FromPtr(name), 0);
    }

    static test::TempDir *dir_;
    static os::Library *lib_;
    static void *fns_[E3D_EXPORT_COUNT];
};

test::TempDir *EngineLibrary::dir_;
os::Library *EngineLibrary::lib_;
void *EngineLibrary::fns_[E3D_EXPORT_COUNT];

TEST_F(EngineLibrary, ExportsExactlyTheNineNames) {
    std::set<std::string> expected = {E3D_EXPORT_NAMES};
    EXPECT_EQ(DynamicSymbols(test::ReadFile(LibraryPath())), expected);
    // Names of the engine's own copy of the base library stay inside it.
    EXPECT_EQ(os::Library_Symbol(lib_, "_Z12osi_ErrorLogPKcz"), nullptr);
    EXPECT_EQ(os::Library_Symbol(lib_, "_Z14e3dDispatch_DoiRA11_Km"), nullptr);
}

TEST_F(EngineLibrary, BeginThenInitGivesVersionWithInterfaceId) {
    EXPECT_NE(Fn<e3dBeginFn>(0)(0), 0u);
    const char *version = e3dWord_Ptr<const char>(Do(e3dDO_INIT));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(std::string(version).rfind("{release}", 0), 0u) << version;
    EXPECT_TRUE(e3dVersion_HasInterfaceId(version)) << version;
    EXPECT_FALSE(e3dVersion_HasInterfaceId("{release}renkor3d 1.0 [e3d-abi/ilp32/0] {x, y}"));
    EXPECT_FALSE(e3dVersion_HasInterfaceId(nullptr));
}

TEST_F(EngineLibrary, ScenesAreCreatedAndFoundByNameInAnyCase) {
    e3dWord a = Create(0, "LibScene");
    ASSERT_NE(a, 0u);
    e3dWord b = Create(0, "libSCENE");
    EXPECT_EQ(a, b);
    e3dScene *scene = e3dWord_Ptr<e3dScene>(a);
    EXPECT_STREQ(scene->name, "LibScene");
    EXPECT_EQ(scene->kind, 0u);
    EXPECT_TRUE(scene->flags & e3dSCENE_VIEWPORT_SET);
    EXPECT_TRUE(scene->flags & e3dSCENE_INITIALISED);
    // The game writes its render sets and reads statistics straight from the record.
    EXPECT_EQ(scene->activeMeshSet, nullptr);
    EXPECT_EQ(scene->stats.totalObjects, 0);
    e3dWord other = Create(0, "LibScene2");
    EXPECT_NE(other, a);
    EXPECT_EQ(Create(0, nullptr), 0u);
    EXPECT_EQ(Create(7, "x"), 0u);
    // The object table of a null scene is the current one: the last created or found.
    Create(0, "LIBSCENE");
    e3dObjectTable *table = e3dWord_Ptr<e3dObjectTable>(Do(e3dDO_OBJECT_TABLE));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->scene, scene);
    EXPECT_EQ(table->meshCount, 0);
    EXPECT_STREQ(table->versionText, e3dWord_Ptr<const char>(Do(e3dDO_INIT)));
}

TEST_F(EngineLibrary, WordsCarryFloatsAndNegativeIntegersUnchanged) {
    // Operation 6 writes 32-bit integers through the addresses given.
    std::int32_t c = 55, k = 66;
    EXPECT_EQ(Do(e3dDO_GET_CHAR_KEY, e3dWord_FromPtr(&c), 0, e3dWord_FromPtr(&k)), 1u);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(k, 0);
    // A negative integer sign-extends, a float keeps its bits in the low half.
    EXPECT_EQ(e3dWord_Int(e3dWord_FromInt(-2)), -2);
    EXPECT_EQ(e3dWord_FromInt(-1), ~e3dWord(0));
    EXPECT_EQ(e3dWord_FromFloat(-1.0f), 0xBF800000u);
    EXPECT_EQ(e3dWord_Float(e3dWord_FromFloat(0.1f)), 0.1f);
    // Type 2 hands the callback word back unchanged, whatever its bits.
    auto setCallBack = Fn<e3dSetCallBackFn>(8);
    EXPECT_EQ(setCallBack(2, e3dWord_FromInt(-5)), e3dWord_FromInt(-5));
    EXPECT_EQ(setCallBack(-3, 0), e3dWord_FromInt(-3));
    EXPECT_EQ(setCallBack(0, 0), 0u);
    // Frame rate 0 switches the limiter off; a float in the word decodes as such.
    EXPECT_EQ(Do(e3dDO_SET_FRAME_RATE, 0, 0, 0, 0, e3dWord_FromFloat(70.0f)), 1u);
}

TEST_F(EngineLibrary, UnknownCodesAndEdgeCases) {
    for (std::int32_t op : {-1, 40, 49, 50, 51, 52, 65, 70, 86, 93, 94, 98, 1000, INT32_MIN})
        EXPECT_EQ(Do(op, 12345, 0, 777), 1u) << op;
    auto doA = Fn<e3dDoAFn>(4);
    for (std::int32_t ch : {0, int('A'), int('z'), -1})
        EXPECT_EQ(doA(ch, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14), 0u) << ch;
    EXPECT_EQ(Fn<e3dGetFn>(2)(7, 0, nullptr), 0u);
    std::int32_t count = -9;
    EXPECT_EQ(Fn<e3dGetFn>(2)(1, 0, &count), 0u);
    EXPECT_EQ(count, -9);
    EXPECT_EQ(Fn<e3dGetSystemStatusFn>(7)(), 0u);
    // Null and unknown objects where an engine object is expected are refused.
    int junk[16] = {};
    EXPECT_EQ(Do(e3dDO_SET_FLAGS, 0, 1), 0u);
    EXPECT_EQ(Do(e3dDO_SET_FLAGS, e3dWord_FromPtr(junk), 1), 0u);
    EXPECT_EQ(Do(e3dDO_REMOVE_OBJECT, e3dWord_FromPtr(junk), 0xF003AABB, 0, e3dWord_FromPtr(junk)),
              1u);
    EXPECT_EQ(Do(e3dDO_DELETE_OBJECT, 0, 0xF003AABB, 0, e3dWord_FromPtr(junk)), 1u);
    EXPECT_EQ(Do(e3dDO_OBJECT_TABLE, e3dWord_FromPtr(junk)), 0u);
    EXPECT_EQ(Do(e3dDO_FREE_SCENE, e3dWord_FromPtr(junk)), 1u);
    EXPECT_EQ(Do(e3dDO_SET_CAMERA, e3dWord_FromPtr(junk)), 1u);
    for (int v : junk)
        EXPECT_EQ(v, 0);
    // Operation 30 without a display leaves the viewport and returns 0.
    float rect[4] = {0, 0, 100, 100};
    EXPECT_EQ(Do(e3dDO_SET_VIEWPORT, Create(0, "LibScene"), 0, e3dWord_FromPtr(rect)), 0u);
}

TEST_F(EngineLibrary, FreeSceneDeletesItAndNameMakesANewOne) {
    e3dWord a = Create(0, "Doomed");
    EXPECT_EQ(Do(e3dDO_FREE_SCENE, a), 1u);
    e3dWord b = Create(0, "Doomed");
    EXPECT_NE(b, 0u);
    EXPECT_EQ(e3dWord_Ptr<e3dScene>(b)->meshes.count, 0);
}

} // namespace
