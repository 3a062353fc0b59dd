#include "engine/dispatch/dispatch.h"

#include "../engine_state_guard.h"
#include "base/core/osi_log.h"
#include "base/core/osi_pump.h"
#include "base/core/path.h"
#include "base/text/token_stream.h"
#include "engine/core/engine_state.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/device/engine_display.h"
#include "engine/display/gi.h"
#include "engine/render/effects.h"
#include "engine/render/font.h"
#include "engine/scene/scene_life.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Just enough of an object for the lists: a kind and a name. Made with new, since removing it or
// deleting its scene frees it.
struct Obj : e3dObject {
    Obj(std::uint32_t tag, const char *n) {
        kind = tag;
        e3dName_Set(name, n);
    }
};

// A named record without virtual operations, for checking that the dispatcher turns such records
// down. The base is value-initialised, so its flags start at 0.
struct Rec : e3dNamedObject {
    Rec(std::uint32_t tag, const char *n) : e3dNamedObject{} {
        kind = tag;
        e3dName_Set(name, n);
    }
};

// Calls the dispatcher with words by position (index 0 unused).
e3dWord Do(std::int32_t op, std::initializer_list<std::pair<int, e3dWord>> words = {}) {
    e3dWord a[E3D_DO_ARGS + 1] = {};
    for (auto [n, w] : words)
        a[n] = w;
    return e3dDispatch_Do(op, a);
}
e3dWord P(const void *p) { return e3dWord_FromPtr(p); }

TEST(Dispatch, ObjectTableCountsRowsByKind) {
    e3dScene *s = e3dNewScene("Table", nullptr);
    auto *m1 = new Obj(e3dTAG_MESH, "m1");
    auto *m2 = new Obj(e3dTAG_MESH, "m2");
    auto *b = new Obj(e3dTAG_BODY, "b");
    e3dObjectList_Append(&s->meshes, m1);
    e3dObjectList_Append(&s->meshes, m2);
    e3dObjectList_Append(&s->bodies, b);
    auto *t = e3dWord_Ptr<e3dObjectTable>(Do(e3dDO_OBJECT_TABLE, {{1, P(s)}}));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->meshCount, 2);
    EXPECT_EQ(t->bodyCount, 1);
    EXPECT_EQ(t->materialCount, 0);
    EXPECT_EQ(t->lightCount, 0);
    EXPECT_EQ(t->scene, s);
    EXPECT_EQ(t->versionText, e3dVersionText);
    EXPECT_STREQ(t->meshes[1].name, "m2");
    // Rows are numbered within their own kind: the second mesh has index 1, while the body,
    // appended third, has index 0 in its own rows.
    EXPECT_EQ(t->meshes[1].index, 1);
    EXPECT_EQ(t->meshes[1].object, m2);
    EXPECT_EQ(t->meshes[0].kind, std::uint32_t(e3dTAG_MESH));
    EXPECT_EQ(t->bodies[0].object, b);
    EXPECT_EQ(t->bodies[0].index, 0);
    e3dDeleteScene(s);
}

TEST(Dispatch, FlagsOperationsGiveTheFlagsWord) {
    Obj o(e3dTAG_MESH, "flagged");
    o.flags = 0x10;
    e3dWord at = Do(e3dDO_SET_FLAGS, {{1, P(&o)}, {2, 0x3}});
    // The result is the address of the flags word, not its value. The bits are added to those
    // already set: 0x10 | 0x3 = 0x13.
    EXPECT_EQ(at, P(&o.flags));
    EXPECT_EQ(o.flags, 0x13u);
    EXPECT_EQ(Do(e3dDO_CLEAR_FLAGS, {{1, P(&o)}, {2, 0x11}}), P(&o.flags));
    // Only the named bits go: 0x13 without 0x11 leaves 0x2.
    EXPECT_EQ(o.flags, 0x2u);
    // The mesh variants change the same word but give 1 instead of its address.
    EXPECT_EQ(Do(e3dDO_MESH_SET_FLAGS, {{1, P(&o)}, {2, 0x80000000u}}), 1u);
    EXPECT_EQ(o.flags, 0x80000002u);
    EXPECT_EQ(Do(e3dDO_MESH_CLEAR_FLAGS, {{1, P(&o)}, {2, 0x80000000u}}), 1u);
    EXPECT_EQ(o.flags, 0x2u);
    Rec plain(e3dTAG_LIGHT, "plain"); // no table of operations: refused
    EXPECT_EQ(Do(e3dDO_SET_FLAGS, {{1, P(&plain)}, {2, 1}}), 0u);
    EXPECT_EQ(plain.flags, 0u);
}

TEST(Dispatch, RemoveAndDeleteObjectsByKind) {
    e3dScene *s = e3dNewScene("Removal", nullptr);
    auto *mesh = new Obj(e3dTAG_MESH, "m");
    // Lives on the stack, so it has to be unlinked before the scene is deleted, which would
    // otherwise free it.
    Rec light(e3dTAG_LIGHT, "l");
    e3dObjectList_Append(&s->meshes, mesh);
    e3dObjectList_Append(&s->lights, &light);
    // Wrong kind: the mesh is not in the light list, so nothing happens.
    Do(e3dDO_REMOVE_OBJECT, {{1, P(s)}, {2, e3dTAG_LIGHT}, {4, P(mesh)}});
    EXPECT_EQ(s->meshes.count, 1);
    // Removal needs the scene and the right kind to find the list. It then unlinks the object and
    // frees it in one step.
    Do(e3dDO_REMOVE_OBJECT, {{1, P(s)}, {2, e3dTAG_MESH}, {4, P(mesh)}});
    EXPECT_EQ(s->meshes.count, 0);
    EXPECT_FALSE(e3dObject_IsLive(mesh));
    // A listed object may not be deleted as free-standing.
    auto *camera = new Obj(e3dTAG_CAMERA, "c");
    e3dObjectList_Append(&s->cameras, camera);
    Do(e3dDO_DELETE_OBJECT, {{2, e3dTAG_CAMERA}, {4, P(camera)}});
    EXPECT_TRUE(e3dObject_IsLive(camera));
    // Unlinking does not free the camera. It only makes it free-standing, which the delete
    // operation requires.
    e3dObjectList_Unlink(&s->cameras, camera);
    Do(e3dDO_DELETE_OBJECT, {{2, e3dTAG_MESH}, {4, P(camera)}}); // kind disagrees
    EXPECT_TRUE(e3dObject_IsLive(camera));
    Do(e3dDO_DELETE_OBJECT, {{2, e3dTAG_CAMERA}, {4, P(camera)}});
    EXPECT_FALSE(e3dObject_IsLive(camera));
    e3dObjectList_Unlink(&s->lights, &light);
    e3dDeleteScene(s);
}

TEST(Dispatch, RunElapsedStopsRightAfterAFrameRateChange) {
    // The callback is a plain function pointer and cannot capture, so the counter is static. It is
    // set to 0 below because a static keeps its value if the test runs again in the same process.
    static int ticks;
    ticks = 0;
    auto tick = +[] { ++ticks; };
    e3dScene *s = e3dNewScene("Elapsed", nullptr);
    Do(e3dDO_SET_FRAME_RATE, {{5, e3dWord_FromFloat(0.0f)}}); // limiter off: one frame a call
    EXPECT_FALSE(e3dFrameLimiterOn);
    // The first run after a change of rate does no frame: it clears the changed flag, gives 1 and
    // leaves the callback alone. The next call runs one frame.
    EXPECT_EQ(Do(e3dDO_RUN_ELAPSED, {{1, P(s)}, {4, P(reinterpret_cast<void *>(tick))}}), 1u);
    EXPECT_EQ(ticks, 0);
    EXPECT_FALSE(e3dFrameRateChanged);
    Do(e3dDO_RUN_ELAPSED, {{1, P(s)}, {4, P(reinterpret_cast<void *>(tick))}});
    EXPECT_EQ(ticks, 1);
    Do(e3dDO_SET_FRAME_RATE, {{5, e3dWord_FromFloat(70.0f)}});
    EXPECT_TRUE(e3dFrameLimiterOn);
    e3dDeleteScene(s);
}

TEST(Dispatch, CharKeyAndMouseStateWithQuitFlag) {
    e3dLastChar.Store({'q', 16});
    e3dMouseState.SetPosition(320, 200);
    e3dMouseState.left = 1;
    e3dMouseState.right = 0;
    std::int32_t c = 0, k = 0;
    osi_SetQuitFlag(1);
    // With the quit flag set the result is 0, but both values are written before that. The peek
    // operation below gives 1 in spite of the flag.
    EXPECT_EQ(Do(e3dDO_GET_CHAR_KEY, {{1, P(&c)}, {3, P(&k)}}), 0u); // still written
    EXPECT_EQ(c, 'q');
    EXPECT_EQ(k, 16);
    EXPECT_EQ(Do(e3dDO_PEEK_CHAR_KEY, {{3, P(&k)}}), 1u);
    osi_SetQuitFlag(0);
    // Without any words both output pointers are null, which the operation accepts.
    EXPECT_EQ(Do(e3dDO_GET_CHAR_KEY), 1u);
    std::int32_t x = 0, y = 0;
    Do(e3dDO_GET_MOUSE_POS, {{1, P(&x)}, {3, P(&y)}});
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 200);
    Do(e3dDO_GET_MOUSE_BUTTONS, {{1, P(&x)}, {3, P(&y)}});
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 0);
    e3dLastChar.Store({0, 0});
    e3dMouseState.SetPosition(0, 0);
    e3dMouseState.left = 0;
}

// The window procedure hands the character and key over from the main thread: a reader on
// another thread sees them as written together, never one half of an older pair.
TEST(Dispatch, CharKeyHandOverIsOneValue) {
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::int32_t i = 1; i <= 20000; ++i)
            e3dLastChar.Store({i, -i});
        done = true;
    });
    int torn = 0;
    while (!done) {
        std::int32_t c = 0, k = 0;
        Do(e3dDO_PEEK_CHAR_KEY, {{1, P(&c)}, {3, P(&k)}});
        torn += c != -k;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    e3dLastChar.Store({0, 0});
}

TEST(Dispatch, CallbackAndStateOperations) {
    auto key = +[](std::int32_t *) {};
    // Word 1 is the address of a variable that holds the function, not the function itself. A null
    // word takes the callback away.
    e3dKeyCallbackFn slot = key;
    Do(e3dDO_SET_KEYDOWN_CALLBACK, {{1, P(&slot)}});
    EXPECT_EQ(e3dKeyDownCallback, key);
    Do(e3dDO_SET_CHAR_CALLBACK, {{1, P(&slot)}});
    EXPECT_EQ(e3dCharCallback, key);
    Do(e3dDO_SET_CHAR_CALLBACK, {{1, 0}});
    EXPECT_EQ(e3dCharCallback, nullptr);
    std::int32_t counter = 0;
    Do(e3dDO_SET_PROGRESS, {{1, P(&counter)}});
    EXPECT_EQ(e3dProgressCounter, &counter);
    // The engine keeps the pointer to the local counter, so it has to be cleared before the
    // counter goes out of scope.
    Do(e3dDO_SET_PROGRESS);
    EXPECT_EQ(e3dProgressCounter, nullptr);
    Do(e3dDO_EXTRA_LOGS, {{2, 1}});
    EXPECT_TRUE(e3dExtraLogs);
    Do(e3dDO_EXTRA_LOGS, {{2, 0}});
    // Words 5 and 6 carry floats by their bit pattern; here they set the speed and the step of the
    // fly camera.
    Do(e3dDO_FLY_CAMERA_1, {{5, e3dWord_FromFloat(12.5f)}, {6, e3dWord_FromFloat(-0.5f)}});
    EXPECT_EQ(e3dFlySpeed, 12.5f);
    EXPECT_EQ(e3dFlyStep, -0.5f);
    // A count of zero or below is no error: the result is still 1.
    EXPECT_EQ(Do(e3dDO_ANIMATE, {{2, e3dWord_FromInt(0)}}), 1u);
    EXPECT_EQ(Do(e3dDO_ANIMATE, {{2, e3dWord_FromInt(-3)}}), 1u);
}

TEST(Dispatch, SetCameraFallsBackToTheFirstCamera) {
    e3dScene *s = e3dNewScene("Cameras", nullptr);
    e3dCurrentCamera = nullptr;
    Do(e3dDO_SET_CAMERA, {{1, P(s)}, {3, P("main")}});
    EXPECT_EQ(e3dCurrentCamera, nullptr); // no cameras: stays null
    auto *a = new Obj(e3dTAG_CAMERA, "a");
    auto *main = new Obj(e3dTAG_CAMERA, "Main");
    e3dObjectList_Append(&s->cameras, a);
    e3dObjectList_Append(&s->cameras, main);
    // Names are compared without regard to case, so "MAIN" finds "Main". An unknown name selects
    // the first camera of the list, not null.
    Do(e3dDO_SET_CAMERA, {{1, P(s)}, {3, P("MAIN")}});
    EXPECT_EQ(e3dCurrentCamera, main);
    Do(e3dDO_SET_CAMERA, {{1, P(s)}, {3, P("nope")}});
    EXPECT_EQ(e3dCurrentCamera, a);
    e3dDeleteScene(s);
    // Deleting the scene frees its cameras, so the current camera must not go on pointing at one
    // of them.
    EXPECT_EQ(e3dCurrentCamera, nullptr);
}

TEST(Dispatch, FindFontInTheGlobalList) {
    Rec font(0, "Sysfont");
    EXPECT_EQ(Do(e3dDO_FIND_FONT), 0u);
    e3dAddFont(&font);
    EXPECT_EQ(Do(e3dDO_FIND_FONT, {{3, P("SYSFONT")}}), P(&font));
    // No name gives the first font, or 0 while the list is empty. An unknown name gives 0, with no
    // fallback as for cameras.
    EXPECT_EQ(Do(e3dDO_FIND_FONT), P(&font));
    EXPECT_EQ(Do(e3dDO_FIND_FONT, {{3, P("other")}}), 0u);
    // The font is a local, and the global list would keep its address after the test.
    e3dObjectList_Unlink(&e3dFontList, &font);
}

TEST(Exports, SetCallBackResultsByType) {
    // Type 2 gives the function word back, and the other types here give their own number. 0x1234
    // is no real function and must never be called.
    struct Case {
        std::int32_t type;
        e3dWord fn, result;
    } cases[] = {{1, 0x1234, 1}, {2, 0x1234, 0x1234}, {3, 0x1234, 3}, {9, 0x1234, 9}};
    for (const Case &c : cases)
        EXPECT_EQ(e3dLib_SetCallBack(c.type, c.fn), c.result) << c.type;
    EXPECT_EQ(e3dLib_SetCallBack(0, 0), 0u);
    EXPECT_EQ(e3dProcessCallbackA, 0u);
    EXPECT_EQ(e3dProcessCallbackB, 0x1234u); // type 0 keeps callback B
    EXPECT_EQ(e3dPreFrameCallback, 0u);
    e3dLib_SetCallBack(2, 0); // no later frame calls the made-up address
}

TEST(Exports, StatisticsCallbackGetsTheCurrentScenesStats) {
    static e3dStats *seen;
    e3dScene *s = e3dNewScene("Stats", nullptr);
    auto fn = +[](e3dStats *st) { seen = st; };
    // Type 4 gives the current scene, which is the one just made, and puts the hook in that
    // scene's statistics slot.
    EXPECT_EQ(e3dLib_SetCallBack(4, P(reinterpret_cast<void *>(fn))), P(s));
    s->statsSlot();
    EXPECT_EQ(seen, &s->stats);
    s->Free(); // a hook in the slot does not survive a free
    // Cleared so that a hook still in place would show. The slot itself remains callable after the
    // free.
    seen = nullptr;
    s->statsSlot();
    EXPECT_EQ(seen, nullptr);
    e3dLib_SetCallBack(0, 0);
    e3dDeleteScene(s);
}

TEST(Exports, CreateKindZeroTwiceGivesTheSameCurrentScene) {
    e3dWord a = e3dLib_Create(0, P("Twice"), 0);
    // Makes another scene current, so the second create has to do more than find "Twice" by name:
    // it must also make it current again.
    e3dNewScene("Another", nullptr);
    e3dWord b = e3dLib_Create(0, P("twice"), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(P(e3dCurrentScene), a);
    EXPECT_EQ(e3dLib_Create(0, 0, 0), 0u);
    // Kind 2 gives 0 even though a scene of that name exists.
    EXPECT_EQ(e3dLib_Create(2, P("Twice"), 0), 0u);
}

TEST(Exports, BeginIsNonZeroEveryTime) {
    EXPECT_NE(e3dLib_Begin(0x1000), 0u);
    // The module word is stored as given and each call replaces it.
    EXPECT_EQ(e3dModuleInstance, 0x1000u);
    EXPECT_NE(e3dLib_Begin(0x2000), 0u);
    EXPECT_EQ(e3dWindowShowMode, 0);
}

// Without a display each call registers "Film" once more; the first node is the one found by
// name, and every position still plays a film.
TEST(Exports, BeginTwiceRegistersFilmTwice) {
    e3dEffects_Clear();
    e3dLib_Begin(0);
    e3dLib_Begin(0);
    EXPECT_EQ(e3dEffectRegistry.count, 2);
    for (std::int32_t i = 0; i < 2; ++i) {
        ASSERT_NE(e3dEffect_At(i), nullptr);
        EXPECT_STREQ(e3dEffect_At(i)->name, "Film");
        EXPECT_EQ(e3dEffect_At(i)->callback, FXFilm);
    }
    // Both nodes have the same name, and a search by name stops at the first.
    EXPECT_EQ(e3dObjectList_Find(&e3dEffectRegistry, "Film"), e3dEffect_At(0));
    e3dEffects_Clear();
    e3dEffects_RegisterBuiltIns();
}

} // namespace

namespace {

TEST(Dispatch, PackBaseDirectoryAndBackupPath) {
    test::TempDir dir;
    Do(e3dDO_SET_PACK, {{3, P("*keep")}}); // '*' only records the marker
    EXPECT_STREQ(e3dPath_NoChangeDirMarker(), "keep");
    e3dPath_SetNoChangeDirMarker(nullptr);
    // A null pack name is accepted and still gives 1.
    EXPECT_EQ(Do(e3dDO_SET_PACK, {{3, 0}}), 1u);
    Do(e3dDO_SET_PATH, {{3, P("datafolder")}});
    EXPECT_STREQ(e3dPath_BaseDir(), "datafolder");
    Do(e3dDO_SET_BACKUP_PATH, {{3, P(dir.File("backup").c_str())}});
    EXPECT_STRNE(e3dGetDumpDirectory(), "");
    // Setting the backup path creates the directory. A null path below empties the stored one
    // again.
    EXPECT_TRUE(test::FileExists(dir.File("backup")));
    Do(e3dDO_SET_BACKUP_PATH, {{3, 0}});
    EXPECT_STREQ(e3dGetDumpDirectory(), "");
    Do(e3dDO_SET_PATH, {{3, 0}});
}

} // namespace

namespace {

TEST(Dispatch, ReleaseFreesEveryScenesContentsOncePerProcess) {
    // Another test's release may have used this process's one free.
    e3dResetFreeAllScenes();
    e3dScene *s = e3dNewScene("Released", nullptr);
    auto *first = new Obj(e3dTAG_MESH, "first");
    e3dObjectList_Append(&s->meshes, first);
    EXPECT_EQ(Do(e3dDO_RELEASE), 1u);
    EXPECT_FALSE(e3dObject_IsLive(first));
    EXPECT_EQ(s->meshes.count, 0);
    EXPECT_EQ(e3dFindScene("released"), s); // the records stay in the list
    // Releasing also raises the quit flag, so the character operation that follows gives 0.
    EXPECT_NE(osi_QuitFlag(), 0);
    EXPECT_EQ(Do(e3dDO_GET_CHAR_KEY), 0u);
    // Added after the one free of this process has been used. The second release leaves it alive,
    // and only deleting the scene frees it.
    auto *second = new Obj(e3dTAG_MESH, "second");
    e3dObjectList_Append(&s->meshes, second);
    Do(e3dDO_RELEASE);
    EXPECT_TRUE(e3dObject_IsLive(second));
    // The quit flag is process-wide, and left on it would change the results of later tests.
    osi_SetQuitFlag(0);
    e3dDeleteScene(s);
    EXPECT_FALSE(e3dObject_IsLive(second));
    e3dResetFreeAllScenes();
}

} // namespace

namespace {

TEST(Exports, DevicesWithoutModesShareTheModesOfTheRichestDevice) {
    char m1[] = "640 480 16", m2[] = "800 600 32";
    char *modes[] = {m1, m2};
    e3dDeviceRecord records[3] = {};
    records[1].modeCount = 2;
    records[1].modes = modes;
    std::int32_t count = -1;
    // Only the middle record has modes. The other two take over its count of 2 and the very same
    // pointer, so the mode list is shared and not copied.
    EXPECT_EQ(e3dDispatch_ShareDeviceModes(records, 3, &count), records);
    EXPECT_EQ(count, 3);
    for (const e3dDeviceRecord &r : records) {
        EXPECT_EQ(r.modeCount, 2);
        EXPECT_EQ(r.modes, modes);
    }
    e3dDeviceRecord none[2] = {};
    count = -1;
    // With no modes on any device, or no devices at all, the result is null and the count is not
    // written: it keeps its -1.
    EXPECT_EQ(e3dDispatch_ShareDeviceModes(none, 2, &count), nullptr);
    EXPECT_EQ(e3dDispatch_ShareDeviceModes(nullptr, 0, &count), nullptr);
    EXPECT_EQ(count, -1);
}

} // namespace

namespace {

// Joins the names in list order with a space after each one, so a single string comparison checks
// both the members and their order.
std::string SetNames(const e3dSet &set) {
    std::string names;
    for (e3dSetNode *n = set.head; n; n = n->next)
        names += std::string(e3dSet_NodeName(n, e3dTAG_MESH)) + " ";
    return names;
}

TEST(Dispatch, RebuildSetsPutsOptimizedMeshesFirst) {
    test::EngineStateGuard hooks;
    e3dEngine_Start();
    e3dScene *s = e3dNewScene("Sets", nullptr);
    const char *names[] = {"a", "b", "c", "d"};
    for (const char *n : names) {
        auto *m = new Obj(e3dTAG_MESH, n);
        if (n[0] == 'b' || n[0] == 'd')
            m->flags |= e3dMESH_OPTIMIZED;
        e3dObjectList_Append(&s->meshes, m);
    }
    e3dObjectList_Append(&s->bodies, new Obj(e3dTAG_BODY, "body"));
    EXPECT_EQ(Do(e3dDO_REBUILD_SETS, {{1, P(s)}}), 1u);
    // b and d carry the optimized flag and come first, then a and c. Within each group the order
    // of the scene's mesh list is kept, and renderMeshes keeps that order for all four.
    EXPECT_EQ(SetNames(s->optimizedMeshes), "b d a c ");
    EXPECT_EQ(SetNames(s->optimizedMeshCopy), "b d a c ");
    EXPECT_EQ(SetNames(s->renderMeshes), "a b c d ");
    EXPECT_EQ(s->bodySet.count, 1);
    EXPECT_STREQ(e3dSet_NodeName(s->bodySet.head, e3dTAG_BODY), "body");
    // Freeing empties the sets and frees the owned records.
    void *record = malloc(24);
    // From here on the scene owns the allocation and frees it in Free, so the test must not free
    // it too.
    s->ownedRecords.Append(s->ownedRecords.NewNode(reinterpret_cast<uintptr_t>(record), 0), 0);
    s->Free();
    EXPECT_EQ(s->optimizedMeshes.count, 0);
    EXPECT_EQ(s->renderMeshes.head, nullptr);
    EXPECT_EQ(s->bodySet.count, 0);
    EXPECT_EQ(s->ownedRecords.count, 0);
    e3dDeleteScene(s);
}

TEST(Dispatch, ReadKeyboardKeepsTheBufferAndSucceedsWithoutAKeyboard) {
    std::uint8_t keys[256] = {};
    EXPECT_EQ(Do(e3dDO_READ_KEYBOARD, {{1, P(keys)}}), 1u);
    EXPECT_EQ(e3dKeyBuffer, keys);
    // The engine holds the caller's pointer, not a copy of the 256 bytes. It is cleared here
    // because the array is about to go out of scope.
    Do(e3dDO_READ_KEYBOARD, {{1, 0}});
    EXPECT_EQ(e3dKeyBuffer, nullptr);
}

} // namespace

namespace {

// Initialisation with a module makes its code writable every time (force 1), even after the
// pixel converters' unforced call; without a module it does not.
TEST(Dispatch, InitUnprotectsTheGivenModuleEveryTime) {
    // Uses up the unforced call first, so that it cannot add to the count later. The counter
    // covers the whole process, which is why the checks compare with the value taken before.
    osi_UnprotectCode(nullptr, 0);
    int module = 0;
    const int before = osi_UnprotectCodeRuns();
    Do(e3dDO_INIT, {{1, e3dWord_FromPtr(&module)}});
    Do(e3dDO_INIT, {{1, e3dWord_FromPtr(&module)}});
    // Two initialisations with a module add two runs. The third has no module and adds none.
    EXPECT_EQ(osi_UnprotectCodeRuns(), before + 2);
    Do(e3dDO_INIT);
    EXPECT_EQ(osi_UnprotectCodeRuns(), before + 2);
}

} // namespace
