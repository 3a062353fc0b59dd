#pragma once
// The multiplayer dialogs: the connection dialog (template 106), the session list (107) and the
// player dialog (108) lead from the choice of a connection to a hosted or joined session with a
// local player, on the network session service. The model holds controls by id with their
// texts, lists, selections and visibility, message boxes kept as records, timers on the os
// layer's clock; a window front end shows a dialog where there is a display, and a driver
// (tests) answers it without one. Nothing in the game opens them. One thread (the one that
// starts them; with a display, the main thread).

#include "game/session/net_service.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Messages a dialog procedure takes.
enum : uint32_t {
    GE_WM_INITDIALOG = 0x0110,
    GE_WM_COMMAND = 0x0111, // wParam: control id in the low 16 bits, notification in the high
    GE_WM_TIMER = 0x0113,   // wParam: timer id
};
// Notifications of a command.
enum : uint32_t {
    GE_BN_CLICKED = 0,
    GE_CBN_SELCHANGE = 1, // also a list box's selection change
};
// Message box icons.
enum : uint32_t {
    GE_MB_ICONSTOP = 0x10,
    GE_MB_ICONINFORMATION = 0x40,
};

// Control ids of the three templates.
enum ge_NetControlId : int32_t {
    GE_NET_CANCEL = 2,
    GE_NET_BACK = 1014,
    GE_NET_NEXT = 1016,
    GE_NET_CONNECTIONS = 1013,
    GE_NET_MODEMS = 1015,
    GE_NET_SESSIONS = 1017,
    GE_NET_HOST_RADIO = 1022,
    GE_NET_JOIN_RADIO = 1023,
    GE_NET_TCP_LABEL1 = 1027,
    GE_NET_TCP_LABEL2 = 1029,
    GE_NET_TCP_HOST = 1031,
    GE_NET_TCP_PORT = 1033,
    GE_NET_OTHER_NOTE = 1035,
    GE_NET_IPX_NOTE = 1037,
    GE_NET_MODEM_LABEL1 = 1038,
    GE_NET_MODEM_LABEL2 = 1039,
    GE_NET_PHONE = 1040,
    GE_NET_CHARACTER = 1041,
    GE_NET_PICTURE = 1043,
    GE_NET_TYPE = 1044,
};

enum ge_NetControlKind {
    GE_NET_STATIC,
    GE_NET_BUTTON,
    GE_NET_RADIO,
    GE_NET_COMBO,
    GE_NET_LIST,
    GE_NET_EDIT,
    GE_NET_IMAGE
};

struct ge_NetControl {
    int32_t id;
    ge_NetControlKind kind;
    std::string text;
    std::vector<std::string> items; // combo and list boxes
    int32_t selection = -1;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
};

namespace surface {
class DirectDrawSurface;
}
namespace window {
struct WindowHandle;
}

class ge_NetDialog;
using ge_NetDialogProc = intptr_t (*)(ge_NetDialog &dialog, uint32_t message, uintptr_t wParam,
                                      intptr_t lParam);

class ge_NetDialog {
public:
    int32_t templateId = 0;
    std::string caption;
    std::vector<ge_NetControl> controls;
    ge_NetDialogProc proc = nullptr;
    bool ended = false;
    intptr_t result = 0;
    struct Box {
        std::string caption, text;
        uint32_t icon;
    };
    std::vector<Box> boxes;      // every message box shown, oldest first
    std::function<void()> onEnd; // called by End (the window front end hides its window)

    // The control with this id; null when the template has none (calls on it do nothing).
    ge_NetControl *Control(int32_t id);
    void SetText(int32_t id, const std::string &text);
    // The text, at most limit characters ("" for a missing control).
    std::string Text(int32_t id, size_t limit = 1024);
    // The text as an unsigned number; 0 and ok false when it is not one.
    uint32_t Number(int32_t id, bool *ok);
    void AddItem(int32_t id, const std::string &item);
    void ClearItems(int32_t id);
    int32_t Selection(int32_t id);        // -1 none or missing
    void Select(int32_t id, int32_t row); // a row out of range selects nothing
    void Show(int32_t id, bool visible);
    void Check(int32_t id, bool checked);
    void SetTimer(uint32_t id, uint32_t ms);
    void KillTimer(uint32_t id);
    bool TimerRunning() const { return timerOn_; }
    void End(intptr_t value);
    void MessageBox(const char *text, const char *caption, uint32_t icon);

    // Driving the dialog as a front end would.
    intptr_t Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
    void Command(int32_t id, uint32_t notification = GE_BN_CLICKED);
    // Selects a row and tells the procedure, as a click in the list does.
    void Choose(int32_t id, int32_t row);
    // Sends GE_WM_TIMER when the timer is due on the os layer's clock (once, however late).
    void Pump();

private:
    bool timerOn_ = false;
    uint32_t timerId_ = 0, timerMs_ = 0;
    uint64_t timerDue_ = 0;
};

// The dialog of template 106, 107 or 108 with its controls; null for another template.
std::unique_ptr<ge_NetDialog> ge_NetDialog_Make(int32_t templateId);

// A driver answers a running dialog: called again and again until the dialog ends.
using ge_NetDialogDriver = void (*)(ge_NetDialog &dialog, void *context);
void ge_NetSetDialogDriver(ge_NetDialogDriver driver, void *context);
// Runs the template's dialog modally: GE_WM_INITDIALOG, then the driver until it ends (after
// 10000 rounds the dialog is cancelled), or, without a driver and with a display
// (ge_DialogHasDisplay), in a window until it ends. The dialog's result, or -1 when the
// template is unknown or it has neither a driver nor a display to show in.
intptr_t ge_NetDialogBox(int32_t templateId, ge_NetDialogProc proc);
// The window front end: runs the dialog (its procedure set) in a modal window of the
// template's caption, controls and size until it ends; the result, or -1 when the window
// cannot be made. Main thread.
intptr_t ge_NetDialog_Window(ge_NetDialog &dialog);
// Called once a dialog's window is open and drawn, with the window and its picture. Optional:
// null in the program. A test seam: tests/game/session/net_dialog_window_test.cpp sets it to
// drive the window.
using ge_NetDialogOpenedHookT = void (*)(window::WindowHandle *hwnd, ge_NetDialog &dialog,
                                         surface::DirectDrawSurface *picture);
extern ge_NetDialogOpenedHookT ge_NetDialogOpenedHook;

// The dialogs' shared state.
struct ge_NetDialogState {
    NetService *service = nullptr;
    int32_t mode = -1; // 0 host a new session, 1 join one
    int32_t connectionIndex = -1;
    int32_t modemIndex = 0;
    std::string phone; // at most 256 characters
    std::string host;  // at most 100 characters; "" is this machine
    uint16_t port = 0; // 0: the provider's default port
    NetSessionEntry *sessionList = nullptr;
    int32_t sessionCount = 0;
    int32_t selectedSession = 0;
    int32_t characterIndex = 0, typeIndex = 0;
    int32_t available[NetTableSize] = {}; // character table rows
    int32_t pictures[NetTableSize] = {};  // their picture control ids
    int32_t availableCount = 0;
    std::vector<std::string> present; // the session's player names when the player dialog began
    uint8_t receiveBuffer[10240] = {};
};
ge_NetDialogState &ge_NetDialogs();

// The game's session identifier, the session the player dialog hosts and the characters it
// offers (a present player's name matching a character's first four characters takes it).
extern const net::GUID ge_NetApplicationGuid;
constexpr const char *ge_NetSessionName = "Corvath On-line";
constexpr int32_t ge_NetCharacterCount = 3;
extern const char *const ge_NetCharacters[ge_NetCharacterCount];

// Makes the service (COM needs nothing here); true when it exists.
bool ge_NetStart();
// Deletes the service.
void ge_NetStop();
intptr_t ge_NetConnectDialogProc(ge_NetDialog &dialog, uint32_t message, uintptr_t wParam,
                                 intptr_t lParam);
intptr_t ge_NetJoinDialogProc(ge_NetDialog &dialog, uint32_t message, uintptr_t wParam,
                              intptr_t lParam);
intptr_t ge_NetPlayerDialogProc(ge_NetDialog &dialog, uint32_t message, uintptr_t wParam,
                                intptr_t lParam);
// A session player's short name, which the caller frees with free(); null when unknown.
char *ge_NetPlayerName(uint32_t id);
// The network player's message handler: does nothing.
void ge_NetPlayerMessage(uint32_t id, int32_t event, void *data, uint32_t length, void *user);
