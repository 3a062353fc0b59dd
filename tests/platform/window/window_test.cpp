/*
 * Drives the window layer on its headless back end: Script_ calls play the user, and the tests
 * read the outcome from the message log, the key state and return values. A fixture test starts
 * with a shown, active window at 10, 20 of 320 by 240, whose creation messages are already in the
 * log, so several tests clear it first. Scripted input takes effect only when the queue is pumped;
 * dispatch then hands it to RecordingProc, which logs it and asks OnMessage before default
 * processing. The last two tests use no window.
 */
#include "platform/os/os.h"
#include "platform/window/window_fixture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace wtest;

class HeadlessWindow : public WindowTest {
protected:
    // This runs before each test body, so a body can set OnMessage or clear the log without Open
    // undoing it.
    void SetUp() override { Open(Backend::Headless); }
};

TEST_F(HeadlessWindow, CreationSendsCreateAndShowingActivates) {
    // Open clears the log before it creates the window and not after, so these entries come from
    // CreateWindowEx and ShowWindow. The application is told first, then the window.
    ASSERT_GE(Log().size(), 3u);
    EXPECT_EQ(Log()[0].message, WM_CREATE);
    EXPECT_EQ(Log()[1].message, WM_ACTIVATEAPP);
    EXPECT_EQ(Log()[1].wParam, 1u);
    EXPECT_EQ(Log()[2].message, WM_ACTIVATE);
    EXPECT_EQ(Log()[2].wParam, WA_ACTIVE);
    EXPECT_EQ(GetForegroundWindow(), hwnd);
    EXPECT_EQ(CurrentBackend(), Backend::Headless);
    EXPECT_EQ(GetNativeWindow(hwnd), nullptr);
}

TEST_F(HeadlessWindow, CreateFailsForUnknownClassAndRefusedCreate) {
    EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "x", WS_POPUP, 0, 0, 10, 10), nullptr);
    // Returning true makes RecordingProc answer WM_CREATE with -1, which refuses the window. Other
    // messages return false and get default processing.
    OnMessage() = [](HWND, uint32_t m, WPARAM, LPARAM, LRESULT *r) {
        if (m != WM_CREATE)
            return false;
        *r = -1;
        return true;
    };
    Log().clear();
    EXPECT_EQ(CreateWindowEx(0, ClassName(), "x", WS_POPUP, 0, 0, 10, 10), nullptr);
    // A refused window still receives one WM_DESTROY, and its handle is dead by the time
    // CreateWindowEx returns null.
    ASSERT_EQ(Received(WM_DESTROY).size(), 1u);
    EXPECT_FALSE(IsWindow(Received(WM_DESTROY)[0].hwnd));
    // ClassName has registered "TestApp" with this same procedure, so a spelling that differs only
    // in case is a duplicate and gives 0.
    WNDCLASS again{0, RecordingProc, "testapp"};
    EXPECT_EQ(RegisterClass(&again), 0) << "class names ignore case";
}

// Two modules' classes of one name: each registration with its own procedure counts, and a
// window keeps the procedure of the class it was made with.
LRESULT FirstModuleProc(HWND h, uint32_t m, WPARAM w, LPARAM l) {
    return m == WM_USER ? 1 : DefWindowProc(h, m, w, l);
}
LRESULT SecondModuleProc(HWND h, uint32_t m, WPARAM w, LPARAM l) {
    return m == WM_USER ? 2 : DefWindowProc(h, m, w, l);
}

// A registration is refused when name and procedure both match an earlier one, so each class
// succeeds once and fails when repeated. The second succeeds although its name differs from the
// first only in case. The answer to WM_USER, 1 or 2, tells which procedure a window runs.
TEST_F(HeadlessWindow, AClassNameRegisteredByAnotherModuleGivesLaterWindowsItsProcedure) {
    WNDCLASS first{0, FirstModuleProc, "ModuleClass"};
    WNDCLASS second{0, SecondModuleProc, "MODULECLASS"};
    ASSERT_NE(RegisterClass(&first), 0);
    EXPECT_EQ(RegisterClass(&first), 0);
    HWND before = CreateWindowEx(0, "ModuleClass", "a", WS_POPUP, 0, 0, 10, 10);
    ASSERT_NE(before, nullptr);
    EXPECT_NE(RegisterClass(&second), 0);
    EXPECT_EQ(RegisterClass(&second), 0);
    HWND after = CreateWindowEx(0, "ModuleClass", "b", WS_POPUP, 0, 0, 10, 10);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(SendMessage(before, WM_USER, 0, 0), 1);
    EXPECT_EQ(SendMessage(after, WM_USER, 0, 0), 2);
    DestroyWindow(before);
    DestroyWindow(after);
}

// One key with the virtual key its messages must carry and the expected extended bit, bit 24 of
// lParam.
struct KeyCase {
    uint8_t dik;
    uint8_t vk;
    bool extended;
};

TEST_F(HeadlessWindow, KeysArriveWithVirtualKeyAndStateByDirectInputCode) {
    const KeyCase cases[] = {
        {input::DIK_A, 'A', false},
        {input::DIK_1, '1', false},
        {input::DIK_RIGHT, VK_RIGHT, true},
        {input::DIK_F12, VK_F12, false},
        {input::DIK_RCONTROL, VK_CONTROL, true},
        {input::DIK_NUMPAD1, VK_NUMPAD0 + 1, false},
        {input::DIK_PRIOR, VK_PRIOR, true},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "dik " << (int)c.dik);
        // Each round starts with an empty log, so the counts of one below belong to this key
        // alone.
        Log().clear();
        Script_Key(hwnd, c.dik, true);
        EXPECT_FALSE(input::Keyboard_IsDown(c.dik)) << "state changes when pumped";
        PumpAll();
        EXPECT_TRUE(input::Keyboard_IsDown(c.dik));
        auto down = Received(WM_KEYDOWN);
        ASSERT_EQ(down.size(), 1u);
        EXPECT_EQ(down[0].wParam, c.vk);
        // The low word is the repeat count, bits 16 to 23 the scan code, bit 24 the extended flag,
        // bit 30 the previous state and bit 31 the release. A DIK code has 0x80 set for extended
        // keys, so the mask leaves the scan code: DIK_RIGHT, 0xCD, gives 0x4D with bit 24 set.
        uint32_t lp = (uint32_t)down[0].lParam;
        EXPECT_EQ(lp & 0xFFFF, 1u);
        EXPECT_EQ((lp >> 16) & 0xFF, c.dik & 0x7Fu);
        EXPECT_EQ((lp >> 24) & 1, c.extended ? 1u : 0u);
        EXPECT_EQ(lp >> 30, 0u);
        Script_Key(hwnd, c.dik, false);
        PumpAll();
        EXPECT_FALSE(input::Keyboard_IsDown(c.dik));
        auto up = Received(WM_KEYUP);
        ASSERT_EQ(up.size(), 1u);
        // A release sets bit 30, since the key was down before, and bit 31 for the release itself,
        // so the top two bits read 3.
        EXPECT_EQ((uint32_t)up[0].lParam >> 30, 3u);
    }
}

TEST_F(HeadlessWindow, RepeatSetsPreviousStateBit) {
    Script_Key(hwnd, input::DIK_W, true);
    // The last argument marks this press as an auto-repeat. The first press finds the key up and
    // has bit 30 clear; this one has it set.
    Script_Key(hwnd, input::DIK_W, true, true);
    PumpAll();
    auto down = Received(WM_KEYDOWN);
    ASSERT_EQ(down.size(), 2u);
    EXPECT_EQ(((uint32_t)down[0].lParam >> 30) & 1, 0u);
    EXPECT_EQ(((uint32_t)down[1].lParam >> 30) & 1, 1u);
}

// While Alt is held, keys arrive as WM_SYSKEYDOWN, and Alt's own press is one of the two. Text
// still comes as WM_CHAR, with bit 29 of lParam telling that Alt was down, so the text must be
// scripted before Alt is released.
TEST_F(HeadlessWindow, AltMakesSystemKeysAndMarksCharacters) {
    Script_Key(hwnd, input::DIK_LMENU, true);
    Script_Key(hwnd, input::DIK_X, true);
    Script_Text(hwnd, "x");
    Script_Key(hwnd, input::DIK_LMENU, false);
    PumpAll();
    EXPECT_TRUE(Received(WM_KEYDOWN).empty());
    auto sys = Received(WM_SYSKEYDOWN);
    ASSERT_EQ(sys.size(), 2u);
    EXPECT_EQ(sys[0].wParam, VK_MENU);
    EXPECT_EQ(sys[1].wParam, (WPARAM)'X');
    ASSERT_EQ(Received(WM_CHAR).size(), 1u);
    EXPECT_EQ((Received(WM_CHAR)[0].lParam >> 29) & 1, 1);
    EXPECT_EQ(Received(WM_SYSKEYUP).size(), 1u);
}

// All the input is queued before the first pump, so the 'a' is already waiting when
// TranslateMessage handles Enter. Its 13 must go ahead of that 'a'; added at the end of the queue,
// it would come out after it.
TEST_F(HeadlessWindow, TranslateTypesControlCharactersRightAfterTheirKey) {
    Script_Key(hwnd, input::DIK_RETURN, true);
    Script_Text(hwnd, "a");
    Script_Key(hwnd, input::DIK_BACK, true);
    Script_Key(hwnd, input::DIK_A, true); // a letter types nothing by itself
    PumpAll();
    std::vector<std::pair<uint32_t, WPARAM>> seq;
    for (const Seen &s : Log())
        if (s.message == WM_KEYDOWN || s.message == WM_CHAR)
            seq.push_back({s.message, s.wParam});
    std::vector<std::pair<uint32_t, WPARAM>> want = {
        {WM_KEYDOWN, VK_RETURN}, {WM_CHAR, 13}, {WM_CHAR, 'a'},
        {WM_KEYDOWN, VK_BACK},   {WM_CHAR, 8},  {WM_KEYDOWN, 'A'},
    };
    EXPECT_EQ(seq, want);
}

// The text is read as UTF-8. C3 A9 becomes 0xE9, the euro sign at U+20AC does not fit in a byte
// and is dropped, and the lone FF is no valid sequence and passes as its own value. Five inputs
// give four characters.
TEST_F(HeadlessWindow, TextBecomesLatin1Characters) {
    Script_Text(hwnd, "a\xC3\xA9\xE2\x82\xAC\xFFz"); // a, e-acute, euro sign, stray byte, z
    PumpAll();
    std::vector<WPARAM> chars;
    for (const Seen &s : Received(WM_CHAR))
        chars.push_back(s.wParam);
    EXPECT_EQ(chars, (std::vector<WPARAM>{'a', 0xE9, 0xFF, 'z'}));
}

TEST_F(HeadlessWindow, MouseMovesAndButtons) {
    Script_MouseMove(hwnd, 33, 44);
    Script_MouseButton(hwnd, 0, true);
    Script_MouseButton(hwnd, 1, true);
    Script_MouseButton(hwnd, 0, false);
    Script_MouseButton(hwnd, 1, false);
    PumpAll();
    auto move = Received(WM_MOUSEMOVE);
    ASSERT_EQ(move.size(), 1u);
    EXPECT_EQ(move[0].lParam & 0xFFFF, 33);
    EXPECT_EQ((move[0].lParam >> 16) & 0xFFFF, 44);
    // wParam holds the buttons that are down after the event: left, then both, then right alone,
    // then none.
    ASSERT_EQ(Received(WM_LBUTTONDOWN).size(), 1u);
    EXPECT_EQ(Received(WM_LBUTTONDOWN)[0].wParam, MK_LBUTTON);
    // A scripted button carries no position, so its message repeats the one from the last move.
    EXPECT_EQ(Received(WM_LBUTTONDOWN)[0].lParam, move[0].lParam);
    EXPECT_EQ(Received(WM_RBUTTONDOWN)[0].wParam, MK_LBUTTON | MK_RBUTTON);
    EXPECT_EQ(Received(WM_LBUTTONUP)[0].wParam, MK_RBUTTON);
    EXPECT_EQ(Received(WM_RBUTTONUP)[0].wParam, 0u);
}

TEST_F(HeadlessWindow, CloseRequestDestroysThroughDefaultProcessing) {
    Script_Close(hwnd);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE)); // the close reaches the queue
    PostMessage(hwnd, WM_USER, 1, 2);                         // still queued when the window goes
    Log().clear();
    ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, WM_CLOSE);
    DispatchMessage(&m);
    // Default processing of WM_CLOSE destroys the window within DispatchMessage, so the handle is
    // dead on return and WM_DESTROY follows WM_CLOSE in the log with no further pump.
    EXPECT_FALSE(IsWindow(hwnd));
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[0].message, WM_CLOSE);
    EXPECT_EQ(Log()[1].message, WM_DESTROY);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE)) << "queued messages went too";
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    // With a dead handle, posting reports failure and sending returns 0 without reaching the
    // procedure.
    EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 0);
}

TEST_F(HeadlessWindow, DestroyThatPostsCloseAndQuitEndsTheLoop) {
    // The engine window's reaction: post WM_CLOSE to itself and quit.
    OnMessage() = [](HWND h, uint32_t m, WPARAM, LPARAM, LRESULT *) {
        if (m == WM_DESTROY) {
            // This post comes while the window is being destroyed and must not be delivered. The
            // single WM_CLOSE counted at the end is the scripted one.
            PostMessage(h, WM_CLOSE, 0, 0);
            PostQuitMessage(0);
        }
        return false;
    };
    Script_Close(hwnd);
    MSG m;
    int rounds = 0, result;
    // The limit of ten rounds ends a loop that keeps getting messages; result would then still be
    // positive and the check for 0 would fail.
    while ((result = GetMessage(&m, nullptr, 0, 0)) > 0 && rounds++ < 10)
        DispatchMessage(&m);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(Received(WM_CLOSE).size(), 1u);
}

// The quit request is posted first but waits until the queue is empty. GetMessage then returns 0,
// with the exit code 7 in wParam and no window, and the request is used up, so the next peek finds
// nothing.
TEST_F(HeadlessWindow, QuitComesAfterQueuedMessages) {
    PostQuitMessage(7);
    PostMessage(hwnd, WM_USER, 0, 0);
    MSG m;
    ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, WM_USER);
    ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    // A null message pointer gives -1, which a loop testing only for nonzero would take for a
    // message.
    EXPECT_EQ(GetMessage(nullptr, nullptr, 0, 0), -1);
}

TEST_F(HeadlessWindow, PeekWithoutRemoveLeavesTheMessage) {
    PostMessage(hwnd, WM_USER + 1, 0, 0);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    // The same message must still be there for this call, which takes it out; the third peek finds
    // the queue empty.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 1);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}

// A filter passes over earlier messages and leaves them queued. Asking for hwnd skips the one for
// other, the range from WM_APP to WM_APP skips it again, and the last call, where 0, 0 means no
// range, finally returns it.
TEST_F(HeadlessWindow, FiltersByWindowAndRange) {
    HWND other = CreateWindowEx(0, ClassName(), "other", WS_POPUP, 0, 0, 10, 10);
    PostMessage(other, WM_USER, 0, 0);
    PostMessage(hwnd, WM_USER + 5, 0, 0);
    PostMessage(nullptr, WM_APP, 0, 0);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 5);
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_APP, WM_APP, PM_REMOVE));
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_EQ(DispatchMessage(&m), 0) << "thread messages go to no window";
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, other);
    DestroyWindow(other);
}

// The helper thread hands over a task and then posts a message. This thread does nothing but wait
// in GetMessage meanwhile, so the task has to run from inside that call, and the thread id it
// stores must be this thread's.
TEST_F(HeadlessWindow, PostFromAnotherThreadWakesTheWaitingLoop) {
    std::atomic<uint64_t> ranOn{0};
    std::thread poster([&] {
        RunOnMainThread(
            [](void *arg) {
                static_cast<std::atomic<uint64_t> *>(arg)->store(os::Thread_CurrentId());
            },
            &ranOn);
        PostMessage(hwnd, WM_USER + 9, 3, 4);
    });
    MSG m;
    ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), 1);
    poster.join();
    EXPECT_EQ(m.message, WM_USER + 9);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(ranOn.load(), os::Thread_CurrentId());
}

TEST_F(HeadlessWindow, ATaskThatKeepsQueueingDoesNotHoldBackTheMessages) {
    // Each run queues the next, as a thread handing work over frame after frame does; the
    // posted message and the scripted character still come out of the loop.
    struct Chain {
        int runs = 0;
        static void Run(void *arg) {
            Chain *c = static_cast<Chain *>(arg);
            // The chain stops by itself at 1000 runs, so the test can end even though each run
            // queues another.
            if (++c->runs < 1000)
                RunOnMainThread(Run, c);
        }
    } chain;
    PostMessage(hwnd, WM_USER + 2, 0, 0);
    Script_Text(hwnd, "a");
    RunOnMainThread(Chain::Run, &chain);
    MSG m;
    ASSERT_EQ(GetMessage(&m, hwnd, 0, 0), 1);
    EXPECT_EQ(m.message, WM_USER + 2);
    ASSERT_EQ(GetMessage(&m, hwnd, 0, 0), 1);
    EXPECT_EQ(m.message, WM_CHAR);
    EXPECT_EQ(m.wParam, WPARAM('a'));
    // Two messages came out after fewer than ten runs, so the loop takes messages between tasks.
    // Emptying the task queue first would have brought the count to 1000.
    EXPECT_LT(chain.runs, 10);
    // A queued task holds a pointer to chain, which lives on this stack, so the test must run the
    // chain to its end before it returns.
    while (chain.runs < 1000)
        PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);
}

TEST_F(HeadlessWindow, ATaskQueuedByATaskRunsBeforeTheLoopWaits) {
    // The first task queues the second from the main thread itself, which wakes nobody; the
    // second posts the message the loop waits for. Only a loop still waiting after a long
    // while gets another message, from a helper, so a loop that sleeps through fails at once.
    RunOnMainThread(
        [](void *arg) {
            RunOnMainThread([](void *w) { PostMessage(static_cast<HWND>(w), WM_USER + 3, 0, 0); },
                            arg);
        },
        hwnd);
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    std::thread helper([&] {
        std::unique_lock<std::mutex> hold(lock);
        // The wait gives false only if done is still unset after 20 seconds. The helper then posts
        // WM_USER + 4, which frees a sleeping loop and fails the check for WM_USER + 3 instead of
        // hanging the test.
        if (!changed.wait_for(hold, std::chrono::seconds(20), [&] { return done; }))
            PostMessage(hwnd, WM_USER + 4, 0, 0);
    });
    MSG m;
    const int32_t got = GetMessage(&m, hwnd, 0, 0);
    {
        // Setting done under the lock keeps the helper from missing the change between its check
        // and its wait.
        std::lock_guard<std::mutex> hold(lock);
        done = true;
    }
    changed.notify_all();
    helper.join();
    EXPECT_EQ(got, 1);
    EXPECT_EQ(m.message, WM_USER + 3);
    // The helper has been joined and can post no more, so this takes out its message if one was
    // left over.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        ;
}

TEST_F(HeadlessWindow, FocusLossReleasesKeysAndDeactivates) {
    Script_Key(hwnd, input::DIK_UP, true);
    PumpAll();
    ASSERT_TRUE(input::Keyboard_IsDown(input::DIK_UP));
    Log().clear();
    Script_Focus(hwnd, false);
    PumpAll();
    // No release was scripted: losing focus clears the key state by itself. The log of exactly two
    // messages shows that no WM_KEYUP is sent for it.
    EXPECT_FALSE(input::Keyboard_IsDown(input::DIK_UP));
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    ASSERT_EQ(Log().size(), 2u);
    // On focus loss the window is told before the application, the reverse of the order on
    // showing.
    EXPECT_EQ(Log()[0].message, WM_ACTIVATE);
    EXPECT_EQ(Log()[0].wParam, WA_INACTIVE);
    EXPECT_EQ(Log()[1].message, WM_ACTIVATEAPP);
    EXPECT_EQ(Log()[1].wParam, 0u);
    Script_Focus(hwnd, true);
    PumpAll();
    EXPECT_EQ(GetForegroundWindow(), hwnd);
}

TEST_F(HeadlessWindow, MovesReportTheClientOrigin) {
    POINT p{5, 6};
    ASSERT_TRUE(ClientToScreen(hwnd, &p));
    // The client origin is the position given at creation, with nothing added for the caption
    // style: 10 + 5 is 15 and 20 + 6 is 26.
    EXPECT_EQ(p.x, 15);
    EXPECT_EQ(p.y, 26);
    Log().clear();
    Script_Move(hwnd, 100, -20);
    PumpAll();
    ASSERT_EQ(Received(WM_MOVE).size(), 1u);
    EXPECT_EQ((int16_t)(Received(WM_MOVE)[0].lParam & 0xFFFF), 100);
    // Each half of lParam is a signed 16-bit value. Here -20 is packed as 0xFFEC and would read as
    // 65516 without the cast.
    EXPECT_EQ((int16_t)((Received(WM_MOVE)[0].lParam >> 16) & 0xFFFF), -20);
    RECT r;
    ASSERT_TRUE(GetWindowRect(hwnd, &r));
    EXPECT_EQ(r.left, 100);
    // The move keeps the size, so the right edge is 100 + 320.
    EXPECT_EQ(r.right, 420);
    Log().clear();
    ASSERT_TRUE(SetWindowPos(hwnd, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER));
    EXPECT_TRUE(Log().empty()) << "a size change alone is no move";
    ASSERT_TRUE(GetClientRect(hwnd, &r));
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(r.bottom, 480);
    ASSERT_TRUE(SetWindowPos(hwnd, nullptr, 7, 8, 0, 0, SWP_NOSIZE));
    // No pump comes between the call and this check, so SetWindowPos must send WM_MOVE directly,
    // unlike the scripted move above.
    ASSERT_EQ(Received(WM_MOVE).size(), 1u) << "sent at once";
    EXPECT_EQ(Received(WM_MOVE)[0].lParam, (8 << 16) | 7);
}

TEST_F(HeadlessWindow, UserDataScreenAndRegisteredMessages) {
    // The setter returns the value it replaces, which is 0 on a new window.
    EXPECT_EQ(SetWindowLongPtr(hwnd, GWLP_USERDATA, 1234), 0);
    EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_USERDATA), 1234);
    EXPECT_EQ(GetWindowLongPtr(hwnd, 0), 0);
    SetVirtualScreenSize(800, 600);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
    // The screen size is set without a window handle and so is not bound to this window; the test
    // leaves 1024 by 768 behind.
    SetVirtualScreenSize(1024, 768);
    uint32_t a = RegisterWindowMessage("QueryCancelAutoPlay");
    EXPECT_GE(a, (uint32_t)WM_REGISTERED_FIRST);
    // Names that differ only in case share one number, while a null name gives 0.
    EXPECT_EQ(RegisterWindowMessage("querycancelautoplay"), a);
    EXPECT_NE(RegisterWindowMessage("Other"), a);
    EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
    // ShowCursor returns a running count: hiding takes it from 0 to -1 and showing brings it back
    // to 0. The calls must balance, or the count would stay off.
    EXPECT_EQ(ShowCursor(false), -1);
    EXPECT_EQ(ShowCursor(true), 0);
}

TEST_F(HeadlessWindow, ScriptedEventsForDeadWindowsAreDropped) {
    // The handle outlives its window here. Events scripted for it must reach neither the log nor
    // the key state, and TearDown checks IsWindow before destroying it again.
    HWND stale = hwnd;
    DestroyWindow(hwnd);
    Log().clear();
    Script_Key(stale, input::DIK_A, true);
    Script_Close(stale);
    PumpAll();
    EXPECT_TRUE(Log().empty());
    EXPECT_FALSE(input::Keyboard_IsDown(input::DIK_A));
}

TEST_F(HeadlessWindow, BackendStaysWhileWindowsExist) {
    // The fixture's window is still open, so the switch is refused and the current back end stays.
    // TearDown therefore destroys the window before it selects a back end.
    EXPECT_FALSE(SelectBackend(Backend::Sdl));
    EXPECT_EQ(CurrentBackend(), Backend::Headless);
}

TEST(Window, FitRectKeepsTheAspectAndCentres) {
    // In 1920 by 1080 the height limits a 640 by 480 picture: 1080 * 640 / 480 is 1440 wide, which
    // leaves 480, or 240 on each side. In 1024 by 768 the width limits 1280 by 720: the height
    // becomes 576, with 96 above and below. A width of zero gives an empty rectangle.
    struct Case {
        int32_t w, h, areaW, areaH;
        window::RECT expected;
    } cases[] = {
        {640, 480, 1024, 768, {0, 0, 1024, 768}},     // same aspect: the whole area
        {640, 480, 1920, 1080, {240, 0, 1680, 1080}}, // bars left and right
        {1280, 720, 1024, 768, {0, 96, 1024, 672}},   // bars above and below
        {640, 480, 640, 480, {0, 0, 640, 480}},       {0, 480, 640, 480, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        const window::RECT r = window::FitRect(c.w, c.h, c.areaW, c.areaH);
        EXPECT_EQ(r.left, c.expected.left) << c.w << "x" << c.h << " in " << c.areaW;
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

TEST(Window, HeadlessOffersNoScreenModesAndNoFullScreen) {
    // Without the fixture nothing has chosen a back end for this test, so it selects one itself.
    ASSERT_TRUE(window::SelectBackend(window::Backend::Headless));
    window::POINT sizes[4];
    // The buffer has room for four sizes, so the 0 means there are no modes to list.
    EXPECT_EQ(window::GetScreenModes(sizes, 4), 0);
    EXPECT_FALSE(window::SetFullScreen(nullptr, true));
}

} // namespace
