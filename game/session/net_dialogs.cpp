// The multiplayer dialogs: the dialog model, the three templates and their procedures.

#include "game/session/net_dialogs.h"

#include "game/startup/startup_dialog.h"
#include "platform/os/os.h"

#include <cstdlib>
#include <cstring>

// Models the multiplayer dialogs as plain data and runs the steps that set up a network game:
// connection, session, player. ge_NetDialogBox builds a template's controls, and a window or an
// installed driver then feeds commands to the dialog's procedure until it calls End. The
// procedures pass their choices on through one shared state: the connect dialog stores mode and
// address, then opens the session list for joining or the player dialog for hosting. ge_NetStart
// has to come first, as without a service the connect dialog only reports an error and ends.
const net::GUID ge_NetApplicationGuid = {{0x3c, 0x7a, 0x51, 0x0e, 0x92, 0x4b, 0x4d, 0x61, 0xa8,
                                          0x05, 0x6f, 0x2e, 0x19, 0xd4, 0x70, 0xb3}};
const char *const ge_NetCharacters[ge_NetCharacterCount] = {"Hero", "Guard", "Rider"};

namespace {

constexpr uint32_t RefreshTimer = 1;
constexpr uint32_t RefreshMs = 3000;
constexpr uint32_t EnumerationMs = 3000;
constexpr int32_t MaxPlayers = 3;
constexpr uint32_t HostFlags = 128;
constexpr uint32_t ReceiveTimeoutMs = 14;
// Bounds the loop in ge_NetDialogBox, so a driver that never ends its dialog can't hang the
// program.
constexpr int MaxDriverRounds = 10000;
constexpr size_t PhoneLength = 256;
constexpr size_t HostLength = 100;
// Picture controls of the characters, by type: Type A, then every other type.
constexpr int32_t kPicturesA[ge_NetCharacterCount] = {1034, 1032, 1030};
constexpr int32_t kPicturesB[ge_NetCharacterCount] = {1036, 1028, 1026};
// The row number becomes the letter after the player's name: row 0 gives 'A', row 2 ("Default")
// gives 'C'.
const char *const kTypes[] = {"Type A", "Type B", "Default"};

// While set, the driver replaces the window: ge_NetDialogBox calls it once a round to act on the
// dialog.
ge_NetDialogDriver driver = nullptr;
void *driverContext = nullptr;

uint64_t NowMs() { return os::NowNanoseconds() / 1000000u; }

ge_NetControl Make(int32_t id, ge_NetControlKind kind, const char *text = "") {
    ge_NetControl c{};
    c.id = id;
    c.kind = kind;
    c.text = text;
    return c;
}

} // namespace

// ---- the model ----

ge_NetControl *ge_NetDialog::Control(int32_t id) {
    // Returns the first match, or null. The setters below ignore a null, so a procedure may name
    // controls its template doesn't have. The pointer goes into the controls vector and dies if
    // that grows.
    for (ge_NetControl &c : controls)
        if (c.id == id)
            return &c;
    return nullptr;
}

void ge_NetDialog::SetText(int32_t id, const std::string &text) {
    if (ge_NetControl *c = Control(id))
        c->text = text;
}

std::string ge_NetDialog::Text(int32_t id, size_t limit) {
    ge_NetControl *c = Control(id);
    return c ? c->text.substr(0, limit) : std::string();
}

uint32_t ge_NetDialog::Number(int32_t id, bool *ok) {
    const std::string text = Text(id, 32);
    char *end = nullptr;
    // A leading minus is refused first because strtoul would accept it and wrap the value round.
    // In that case, and for empty text, end stays null and the check below fails.
    unsigned long v = text.empty() || text[0] == '-' ? 0 : std::strtoul(text.c_str(), &end, 10);
    // The whole text must be digits up to its end: "80a" stops at the 'a' and yields 0 with ok
    // false.
    bool good = !text.empty() && end && *end == '\0' && v <= 0xFFFFFFFFul;
    if (ok)
        *ok = good;
    return good ? uint32_t(v) : 0;
}

void ge_NetDialog::AddItem(int32_t id, const std::string &item) {
    if (ge_NetControl *c = Control(id))
        c->items.push_back(item);
}

void ge_NetDialog::ClearItems(int32_t id) {
    if (ge_NetControl *c = Control(id)) {
        c->items.clear();
        // The old row number would point at nothing, or at another item once the list is refilled.
        c->selection = -1;
    }
}

int32_t ge_NetDialog::Selection(int32_t id) {
    ge_NetControl *c = Control(id);
    return c ? c->selection : -1;
}

// Sets the row without telling the procedure, unlike Choose. A row outside the list, including row
// 0 of an empty one, becomes -1.
void ge_NetDialog::Select(int32_t id, int32_t row) {
    if (ge_NetControl *c = Control(id))
        c->selection = row >= 0 && row < int32_t(c->items.size()) ? row : -1;
}

void ge_NetDialog::Show(int32_t id, bool visible) {
    if (ge_NetControl *c = Control(id))
        c->visible = visible;
}

void ge_NetDialog::Check(int32_t id, bool checked) {
    if (ge_NetControl *c = Control(id))
        c->checked = checked;
}

// A dialog has a single timer, so a second call replaces the first, whatever its id.
void ge_NetDialog::SetTimer(uint32_t id, uint32_t ms) {
    timerOn_ = true;
    timerId_ = id;
    timerMs_ = ms;
    timerDue_ = NowMs() + ms;
}

void ge_NetDialog::KillTimer(uint32_t id) {
    if (timerId_ == id)
        timerOn_ = false;
}

// Only marks the dialog as finished; the object lives on until ge_NetDialogBox returns, so a
// procedure may still use it after this call. From here on Send delivers nothing. onEnd runs last,
// when ended and result are already set.
void ge_NetDialog::End(intptr_t value) {
    ended = true;
    result = value;
    timerOn_ = false;
    if (onEnd)
        onEnd();
}

// Queues the box for the window to show after the procedure returns. The window remembers how many
// it has shown by index, so entries must not be removed while the dialog runs.
void ge_NetDialog::MessageBox(const char *text, const char *boxCaption, uint32_t icon) {
    boxes.push_back(Box{boxCaption, text, icon});
}

intptr_t ge_NetDialog::Send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return proc && !ended ? proc(*this, message, wParam, lParam) : 0;
}

// Packs the id into the low 16 bits and the notification above them: id 1034 (0x40A) with
// notification 1 gives 0x1040A. CommandId and Notification take it apart again.
void ge_NetDialog::Command(int32_t id, uint32_t notification) {
    Send(GE_WM_COMMAND, uintptr_t(uint32_t(id) & 0xFFFF) | uintptr_t(notification) << 16);
}

// Selects before it notifies, because the procedures read the new row back through Selection.
void ge_NetDialog::Choose(int32_t id, int32_t row) {
    Select(id, row);
    Command(id, GE_CBN_SELCHANGE);
}

void ge_NetDialog::Pump() {
    if (timerOn_ && !ended && NowMs() >= timerDue_) {
        // The next due time is set before the message goes out, so a KillTimer or SetTimer in the
        // procedure isn't overwritten afterwards. Missed periods aren't made up: after a long gap
        // one message is sent.
        timerDue_ = NowMs() + timerMs_;
        Send(GE_WM_TIMER, timerId_);
    }
}

// Controls must be added in the order of the place tables in net_dialog_window.cpp, which are
// matched by position. The window refuses a dialog whose count differs, so a control added here
// needs a place there. An unknown template gives null.
std::unique_ptr<ge_NetDialog> ge_NetDialog_Make(int32_t templateId) {
    auto d = std::make_unique<ge_NetDialog>();
    d->templateId = templateId;
    auto &c = d->controls;
    switch (templateId) {
    case 106:
        d->caption = "Velmora Multiplayer (Init Connection)";
        c.push_back(Make(-1, GE_NET_STATIC, "Wich networking service would you like to use?"));
        c.push_back(Make(GE_NET_CONNECTIONS, GE_NET_COMBO));
        c.push_back(Make(-1, GE_NET_STATIC,
                         "Would you like to host a new session or join an existing one?"));
        c.push_back(Make(GE_NET_HOST_RADIO, GE_NET_RADIO, "Host a new session"));
        c.push_back(Make(GE_NET_JOIN_RADIO, GE_NET_RADIO, "Join an eisting session"));
        // The TCP/IP address fields; "" is this machine, port 0 the provider's default.
        c.push_back(Make(GE_NET_TCP_LABEL1, GE_NET_STATIC, "Host address:"));
        c.push_back(Make(GE_NET_TCP_LABEL2, GE_NET_STATIC, "Port:"));
        c.push_back(Make(GE_NET_TCP_HOST, GE_NET_EDIT, ""));
        c.push_back(Make(GE_NET_TCP_PORT, GE_NET_EDIT, "0"));
        c.push_back(Make(GE_NET_BACK, GE_NET_BUTTON, "< Back"));
        // Applies to the control pushed last, so this has to stay right after the Back button.
        c.back().enabled = false;
        c.push_back(Make(GE_NET_NEXT, GE_NET_BUTTON, "Next >"));
        c.push_back(Make(GE_NET_CANCEL, GE_NET_BUTTON, "Cancel"));
        break;
    case 107:
        d->caption = "Velmora Multiplayer (Join Session)";
        c.push_back(Make(-1, GE_NET_STATIC, "Wich game session would you like to join?"));
        c.push_back(Make(GE_NET_SESSIONS, GE_NET_LIST));
        c.push_back(Make(GE_NET_BACK, GE_NET_BUTTON, "< Back"));
        c.back().enabled = false;
        c.push_back(Make(GE_NET_NEXT, GE_NET_BUTTON, "Next >"));
        c.push_back(Make(GE_NET_CANCEL, GE_NET_BUTTON, "Cancel"));
        break;
    case 108:
        d->caption = "Velmora Multiplayer (Select Player)";
        c.push_back(Make(-1, GE_NET_STATIC, "Which character would you like to play?"));
        c.push_back(Make(GE_NET_CHARACTER, GE_NET_COMBO));
        c.push_back(Make(GE_NET_TYPE, GE_NET_COMBO));
        c.push_back(Make(GE_NET_PICTURE, GE_NET_IMAGE));
        // Two pictures per character make six, and with GE_NET_PICTURE seven, as many as the
        // player dialog's place table holds.
        for (int32_t i = 0; i < ge_NetCharacterCount; ++i) {
            c.push_back(Make(kPicturesA[i], GE_NET_IMAGE));
            c.push_back(Make(kPicturesB[i], GE_NET_IMAGE));
        }
        c.push_back(Make(GE_NET_NEXT, GE_NET_BUTTON, "Next >"));
        c.push_back(Make(GE_NET_CANCEL, GE_NET_BUTTON, "Cancel"));
        break;
    default:
        return nullptr;
    }
    return d;
}

void ge_NetSetDialogDriver(ge_NetDialogDriver d, void *context) {
    driver = d;
    driverContext = context;
}

// Blocks until the dialog ends and returns the value given to End, or -1 if it could not be shown.
// Procedures call it again for the next dialog, so boxes can nest.
intptr_t ge_NetDialogBox(int32_t templateId, ge_NetDialogProc proc) {
    std::unique_ptr<ge_NetDialog> d = ge_NetDialog_Make(templateId);
    if (!d || !proc)
        return -1;
    d->proc = proc;
    if (!driver)
        return ge_DialogHasDisplay() ? ge_NetDialog_Window(*d) : -1;
    d->Send(GE_WM_INITDIALOG);
    for (int round = 0; !d->ended && round < MaxDriverRounds; ++round) {
        d->Pump();
        if (!d->ended)
            driver(*d, driverContext);
    }
    if (!d->ended) {
        // Cancel goes first so that the procedure can reset its part of the state; End(1) follows
        // only if it left the dialog open.
        d->Command(GE_NET_CANCEL);
        if (!d->ended)
            d->End(1);
    }
    return d->result;
}

// ---- the procedures ----

namespace {

ge_NetDialogState state;

void FreeSessions() {
    // Pointer and count are cleared with the array, so a repeated call does no harm and no loop
    // runs over freed entries.
    delete[] state.sessionList;
    state.sessionList = nullptr;
    state.sessionCount = 0;
}

// Builds the selected connection's address and opens the connection.
int32_t OpenConnection() {
    NetService *s = state.service;
    if (!s)
        return NET_INVALIDOBJECT;
    // Two pointers keep ownership apart: address holds a block built for this call, to be freed
    // below, while ConnectionData's pointer goes into use alone and is not freed. If neither is
    // set, the result is NET_CANTINITCONNECTION and free gets a harmless null.
    void *address = nullptr;
    const void *use = nullptr;
    switch (s->ConnectionKind(state.connectionIndex)) {
    case NET_KIND_MODEM:
        use = address = s->ModemAddress(state.modemIndex, state.phone.c_str());
        break;
    case NET_KIND_TCPIP:
        use = address = s->TcpIpAddress(state.host.c_str(), state.port);
        break;
    case NET_KIND_IPX:
        use = address = s->IpxAddress();
        break;
    default:
        use = s->ConnectionData(state.connectionIndex);
        break;
    }
    int32_t result = use ? s->InitConnection(use, 0) : NET_CANTINITCONNECTION;
    std::free(address);
    return result;
}

void ShowFields(ge_NetDialog &d, int32_t kind) {
    const bool modem = kind == NET_KIND_MODEM, tcp = kind == NET_KIND_TCPIP;
    for (int32_t id : {GE_NET_MODEM_LABEL1, GE_NET_MODEM_LABEL2, GE_NET_PHONE, GE_NET_MODEMS})
        d.Show(id, modem);
    for (int32_t id : {GE_NET_TCP_LABEL1, GE_NET_TCP_LABEL2, GE_NET_TCP_HOST, GE_NET_TCP_PORT})
        d.Show(id, tcp);
    d.Show(GE_NET_IPX_NOTE, kind == NET_KIND_IPX);
    d.Show(GE_NET_OTHER_NOTE, kind == NET_KIND_OTHER);
}

// Rows and sessionList must keep the same order, since the join dialog stores the row and the
// player dialog uses it as an index into sessionList.
void ListSessions(ge_NetDialog &d, uint32_t timeoutMs) {
    FreeSessions();
    if (state.service)
        state.sessionList = state.service->EnumSessions(&state.sessionCount, timeoutMs, 0);
    // A count without a list would send the loop below through a null pointer.
    if (!state.sessionList)
        state.sessionCount = 0;
    d.ClearItems(GE_NET_SESSIONS);
    for (int32_t i = 0; i < state.sessionCount; ++i)
        d.AddItem(GE_NET_SESSIONS, state.sessionList[i].name);
}

// The characters no present player has taken, with the pictures of the chosen type.
void BuildAvailable(int32_t type) {
    // Rebuilds the shared lists of free characters and their picture ids. With "HeroB" present and
    // type 0, available becomes {1, 2} and pictures {1032, 1030}. Both arrays need room for
    // ge_NetCharacterCount entries.
    state.availableCount = 0;
    const int32_t *pictures = type == 0 ? kPicturesA : kPicturesB;
    for (int32_t i = 0; i < ge_NetCharacterCount; ++i) {
        bool taken = false;
        // Four characters are compared because a player's name may carry a type letter at its end,
        // so "HeroB" still takes "Hero". The character names must therefore differ within their
        // first four letters.
        for (const std::string &name : state.present)
            taken = taken || std::strncmp(name.c_str(), ge_NetCharacters[i], 4) == 0;
        if (taken)
            continue;
        state.available[state.availableCount] = i;
        state.pictures[state.availableCount] = pictures[i];
        ++state.availableCount;
    }
}

uint32_t CommandId(uintptr_t wParam) { return uint32_t(wParam & 0xFFFF); }
uint32_t Notification(uintptr_t wParam) { return uint32_t((wParam >> 16) & 0xFFFF); }

} // namespace

ge_NetDialogState &ge_NetDialogs() { return state; }

bool ge_NetStart() {
    if (!state.service)
        state.service = new NetService;
    return state.service != nullptr;
}

// The pointer is cleared so that a later ge_NetStart creates a new service.
void ge_NetStop() {
    FreeSessions();
    delete state.service;
    state.service = nullptr;
}

// Fills the connection list, then stores what the user picks for OpenConnection to use later; no
// connection is opened here.
intptr_t ge_NetConnectDialogProc(ge_NetDialog &d, uint32_t message, uintptr_t wParam, intptr_t) {
    NetService *s = state.service;
    if (message == GE_WM_INITDIALOG) {
        int32_t count = 0;
        // Without a service count stays 0 and the dialog ends just below, so the loop further down
        // may use s unchecked.
        if (s)
            s->EnumConnections(&count, &ge_NetApplicationGuid, 0);
        if (count == 0) {
            d.MessageBox("No service provider installed", "Error", GE_MB_ICONSTOP);
            d.End(1);
            return 1;
        }
        for (int32_t i = 0; i < count; ++i) {
            d.AddItem(GE_NET_CONNECTIONS, s->ConnectionName(i));
            if (s->ConnectionKind(i) == NET_KIND_MODEM) {
                int32_t modems = 0;
                s->EnumModems(&modems);
                for (int32_t m = 0; m < modems; ++m)
                    d.AddItem(GE_NET_MODEMS, s->ModemName(m));
                d.Select(GE_NET_MODEMS, 0);
            }
        }
        d.Select(GE_NET_CONNECTIONS, 0);
        d.Check(GE_NET_HOST_RADIO, true);
        // Mode 0 hosts and 1 joins; this matches the radio button checked above.
        state.mode = 0;
        return 1;
    }
    if (message != GE_WM_COMMAND)
        return 0;
    // Read on each command before the switch, so that Next works with the row now selected; Cancel
    // then overwrites it with -1.
    state.connectionIndex = d.Selection(GE_NET_CONNECTIONS);
    switch (CommandId(wParam)) {
    case GE_NET_CONNECTIONS:
        if (Notification(wParam) == GE_CBN_SELCHANGE && s)
            ShowFields(d, s->ConnectionKind(state.connectionIndex));
        break;
    case GE_NET_HOST_RADIO:
        state.mode = 0;
        break;
    case GE_NET_JOIN_RADIO:
        state.mode = 1;
        break;
    case GE_NET_MODEMS:
    case GE_NET_TCP_HOST:
    case GE_NET_TCP_PORT:
    case GE_NET_PHONE:
        break;
    case GE_NET_NEXT: {
        if (state.connectionIndex < 0 || !s) {
            d.MessageBox("Select service provider first", "Attention", GE_MB_ICONINFORMATION);
            break;
        }
        const int32_t kind = s->ConnectionKind(state.connectionIndex);
        if (kind == NET_KIND_MODEM) {
            state.phone = d.Text(GE_NET_PHONE, PhoneLength);
            state.modemIndex = d.Selection(GE_NET_MODEMS);
        } else if (kind == NET_KIND_TCPIP) {
            // A port that is no 16-bit number is the provider's default.
            uint32_t port = d.Number(GE_NET_TCP_PORT, nullptr);
            state.port = port <= 0xFFFF ? uint16_t(port) : 0;
            state.host = d.Text(GE_NET_TCP_HOST, HostLength);
        }
        // Ends before the next dialog opens, so this window is hidden by the time the new one
        // shows. The result is thus already fixed at 0, and what the next dialog returns is not
        // passed on.
        d.End(0);
        ge_NetDialogBox(state.mode == 1 ? 107 : 108,
                        state.mode == 1 ? ge_NetJoinDialogProc : ge_NetPlayerDialogProc);
        break;
    }
    case GE_NET_CANCEL:
        state.connectionIndex = -1;
        d.End(1);
        break;
    default:
        d.End(0);
        break;
    }
    return 1;
}

// Opens the connection and lists its sessions. Unlike the connect dialog it stays open while the
// player dialog runs, because its own result depends on that one.
intptr_t ge_NetJoinDialogProc(ge_NetDialog &d, uint32_t message, uintptr_t wParam, intptr_t) {
    switch (message) {
    case GE_WM_INITDIALOG:
        d.SetTimer(RefreshTimer, RefreshMs);
        OpenConnection();
        ListSessions(d, EnumerationMs);
        return 1;
    case GE_WM_TIMER:
        // Refreshes with a timeout of 0, where the first listing passes EnumerationMs.
        ListSessions(d, 0);
        return 1;
    case GE_WM_COMMAND:
        if (CommandId(wParam) == GE_NET_NEXT) {
            d.KillTimer(RefreshTimer);
            const int32_t row = d.Selection(GE_NET_SESSIONS);
            if (row < 0) {
                d.MessageBox("Select game session first", "Attention", GE_MB_ICONINFORMATION);
                return 1;
            }
            state.selectedSession = row;
            intptr_t r = ge_NetDialogBox(108, ge_NetPlayerDialogProc);
            // Any outcome but 0, a cancelled player dialog or the -1 of one that couldn't be
            // shown, counts as cancelled here too.
            d.End(r == 0 ? 0 : 1);
        } else if (CommandId(wParam) == GE_NET_CANCEL) {
            d.KillTimer(RefreshTimer);
            state.selectedSession = -1;
            d.End(1);
        }
        return 1;
    default:
        return 0;
    }
}

namespace {

// Row n stands for available[n], not for character n: with "Hero" taken, row 0 is "Guard",
// character 1.
void FillCharacters(ge_NetDialog &d) {
    d.ClearItems(GE_NET_CHARACTER);
    for (int32_t i = 0; i < state.availableCount; ++i)
        d.AddItem(GE_NET_CHARACTER, ge_NetCharacters[state.available[i]]);
}

} // namespace

// Hosts or joins as soon as it opens, then offers the characters still free, and creates the local
// player on Next.
intptr_t ge_NetPlayerDialogProc(ge_NetDialog &d, uint32_t message, uintptr_t wParam, intptr_t) {
    NetService *s = state.service;
    switch (message) {
    case GE_WM_INITDIALOG: {
        if (s && state.mode == 0) {
            // Only hosting opens the connection here; for joining, the join dialog has already
            // done so.
            OpenConnection();
            s->HostSession(ge_NetSessionName, MaxPlayers, HostFlags);
        } else if (s && state.mode == 1 && state.selectedSession >= 0 &&
                   state.selectedSession < state.sessionCount) {
            s->JoinSession(&state.sessionList[state.selectedSession].instance, 0);
        }
        d.SetTimer(RefreshTimer, RefreshMs);
        state.present.clear();
        int32_t count = 0;
        // Has to follow hosting or joining, as the names decide which characters are still free.
        // The array belongs to this procedure and is freed once the names are copied.
        NetNameEntry *players = s ? s->EnumPlayers(&count, 0) : nullptr;
        for (int32_t i = 0; i < count && players; ++i)
            state.present.push_back(players[i].name);
        delete[] players;
        BuildAvailable(0);
        FillCharacters(d);
        for (const char *type : kTypes)
            d.AddItem(GE_NET_TYPE, type);
        d.Select(GE_NET_CHARACTER, 0);
        d.Select(GE_NET_TYPE, 0);
        state.characterIndex = state.typeIndex = 0;
        return 1;
    }
    case GE_WM_COMMAND:
        break;
    default:
        return 0;
    }
    const uint32_t id = CommandId(wParam);
    if ((id == GE_NET_TYPE || id == GE_NET_CHARACTER) && Notification(wParam) == GE_CBN_SELCHANGE) {
        if (id == GE_NET_TYPE)
            state.typeIndex = d.Selection(GE_NET_TYPE) < 0 ? 0 : d.Selection(GE_NET_TYPE);
        else
            state.characterIndex = d.Selection(GE_NET_CHARACTER);
        d.Show(GE_NET_PICTURE, false);
        // The old pictures must be hidden before BuildAvailable replaces their ids. With all
        // characters free, going from Type A to Type B on row 0 hides 1034, 1032 and 1030, then
        // shows 1036.
        for (int32_t i = 0; i < state.availableCount; ++i)
            d.Show(state.pictures[i], false);
        BuildAvailable(state.typeIndex);
        if (state.characterIndex >= 0 && state.characterIndex < state.availableCount)
            d.Show(state.pictures[state.characterIndex], true);
    } else if (id == GE_NET_NEXT) {
        state.characterIndex = d.Selection(GE_NET_CHARACTER);
        // Fails when nothing is selected, which includes the case that every character is taken;
        // the dialog then stays open.
        const bool valid = state.characterIndex >= 0 && state.characterIndex < state.availableCount;
        if (state.selectedSession == -1 || !valid) {
            d.MessageBox("Select a valid player first", "Attention", GE_MB_ICONINFORMATION);
            return 1;
        }
        const int32_t character = state.available[state.characterIndex];
        // Character 0 with type row 1 becomes "HeroB", while character 1 stays "Guard".
        // BuildAvailable relies on this form to recognise taken characters.
        std::string name = ge_NetCharacters[character];
        // The table's second character goes by its name alone.
        if (character != 1)
            name += char('A' + state.typeIndex);
        if (s && (state.mode == 0 || state.mode == 1)) {
            if (NetPlayer *p = s->CreateLocalPlayer(name.c_str(), 0)) {
                // The buffer is part of the file-wide state, so it outlives this dialog and stays
                // valid for the player.
                NetHandle_SetHandler(p, ge_NetPlayerMessage, state.receiveBuffer);
                NetPlayer_SetBuffer(p, state.receiveBuffer, sizeof state.receiveBuffer);
            }
            s->SetReceiveTimeout(ReceiveTimeoutMs);
        }
        d.End(0);
    } else if (id == GE_NET_CANCEL) {
        d.KillTimer(RefreshTimer);
        state.characterIndex = 0;
        d.End(1);
    }
    return 1;
}

char *ge_NetPlayerName(uint32_t id) {
    return state.service ? state.service->PlayerName(id) : nullptr;
}

// Handler given to the local player; it ignores whatever it receives.
void ge_NetPlayerMessage(uint32_t, int32_t, void *, uint32_t, void *) {}
