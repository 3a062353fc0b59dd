// The network session service: connections, addresses and sessions (the player and group
// handles in net_service_players.cpp and net_service_groups.cpp, the receive thread in
// net_service_receive.cpp).

#include "game/session/net_service.h"

#include "base/core/osi_log.h"
#include "game/session/net_service_local.h"
#include "platform/os/os.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace net;

namespace {

// Per thread: the receive thread's calls would otherwise replace the answer a caller is about
// to read (and name in its error text).
thread_local HRESULT lastResult = DP_OK;

// Passes hr through unchanged, so a call can be wrapped and compared in one expression. Each
// wrapped call replaces the thread's previous result, which means the last one made before a
// return is the one a caller can ask for.
HRESULT Keep(HRESULT hr) { return ge_NetService_Keep(hr); }

// The copy comes from malloc because it is handed to callers who release it with free(). Null when
// memory runs out; text itself must not be null.
char *Dup(const char *text) {
    size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

// Allocated with malloc to match the std::free in ClearConnections.
void *CopyBlock(const void *data, size_t size) {
    void *copy = std::malloc(size);
    if (copy)
        std::memcpy(copy, data, size);
    return copy;
}

// Builds a compound address: the size first (expecting DPERR_BUFFERTOOSMALL), then the
// address. Null on failure.
void *BuildAddress(const DPCOMPOUNDADDRESSELEMENT *elements, uint32_t count) {
    DirectPlayLobby lobby;
    uint32_t size = 0;
    // This first call is meant to fail: only DPERR_BUFFERTOOSMALL shows that size was filled in,
    // so any other answer, DP_OK included, ends the build.
    if (Keep(lobby.CreateCompoundAddress(elements, count, nullptr, &size)) != DPERR_BUFFERTOOSMALL)
        return nullptr;
    void *address = std::malloc(size);
    if (!address) {
        // Without this the last result would still be the expected DPERR_BUFFERTOOSMALL from the
        // size query, hiding the real reason.
        Keep(DPERR_OUTOFMEMORY);
        return nullptr;
    }
    // Success also overwrites the size query's error with DP_OK. The finished block belongs to the
    // caller, who releases it with free().
    if (Keep(lobby.CreateCompoundAddress(elements, count, address, &size)) != DP_OK) {
        std::free(address);
        return nullptr;
    }
    return address;
}

// A provider outside the four known ones is still usable and is listed as NET_KIND_OTHER rather
// than refused.
int32_t ProviderKind(const GUID &sp) {
    if (sp == DPSPGUID_MODEM)
        return NET_KIND_MODEM;
    if (sp == DPSPGUID_TCPIP)
        return NET_KIND_TCPIP;
    if (sp == DPSPGUID_IPX)
        return NET_KIND_IPX;
    if (sp == DPSPGUID_SERIAL)
        return NET_KIND_SERIAL;
    return NET_KIND_OTHER;
}

// Collects what the enumeration callback reports. The entries own copies of the address bytes and
// name, so nothing depends on the callback's pointers once it has returned.
struct ConnectionList {
    struct Entry {
        std::vector<uint8_t> data;
        std::string name;
        GUID provider;
    };
    std::vector<Entry> entries;
};

// Called once per connection with a ConnectionList as context; returning false stops the
// enumeration, true goes on to the next.
bool OnConnection(const GUID &sp, const void *address, uint32_t size, const char *name,
                  uint32_t flags, void *context) {
    auto &list = *static_cast<ConnectionList *>(context);
    // This cap is what bounds the unchecked copy loop in EnumConnections.
    if (list.entries.size() >= size_t(NetTableSize))
        return false;
    // Only providers that answer a probe are kept.
    if (Keep(DirectPlayCreate(sp)) != DP_OK)
        return true;
    ConnectionList::Entry e;
    e.data.assign(static_cast<const uint8_t *>(address),
                  static_cast<const uint8_t *>(address) + size);
    // A std::string must not be built from a null pointer, so a missing name becomes an empty one.
    e.name = name ? name : "";
    e.provider = sp;
    list.entries.push_back(std::move(e));
    return true;
}

struct SessionList {
    std::vector<NetSessionEntry> entries;
};

bool OnSession(const DPSESSIONDESC2 *desc, uint32_t *timeout, uint32_t flags, void *context) {
    // With this flag the call reports the end of the waiting time, not a session; false accepts
    // that end instead of waiting for another round.
    if (flags & DPESC_TIMEDOUT)
        return false;
    auto &list = *static_cast<SessionList *>(context);
    if (!desc || list.entries.size() >= size_t(NetTableSize))
        return false;
    // The instance GUID is kept beside the name because JoinSession identifies a session by it,
    // and names need not be unique.
    list.entries.push_back(NetSessionEntry{desc->sessionName, desc->instance});
    return true;
}

struct NameList {
    std::vector<NetNameEntry> entries;
};

// Serves players and groups alike, since both enumerations report an id with a name. The cap again
// protects the fixed table that EnumNames fills.
bool OnName(DPID id, uint32_t type, const char *name, uint32_t flags, void *context) {
    auto &list = *static_cast<NameList *>(context);
    if (list.entries.size() >= size_t(NetTableSize))
        return false;
    list.entries.push_back(NetNameEntry{name ? name : "", id});
    return true;
}

// A name record fetched by size and then into a buffer of that size; the short name copied.
template <typename Fetch> char *FetchName(Fetch fetch) {
    uint32_t size = 0;
    // The size check makes sure the buffer can hold a whole DPNAME before it is read as one below.
    if (Keep(fetch(nullptr, &size)) != DPERR_BUFFERTOOSMALL || size < sizeof(DPNAME))
        return nullptr;
    std::vector<uint8_t> record(size);
    if (Keep(fetch(record.data(), &size)) != DP_OK)
        return nullptr;
    const DPNAME *name = reinterpret_cast<const DPNAME *>(record.data());
    // The record is released on return, so the name has to be copied out first. A record without a
    // short name also gives null, but with DP_OK as the last result.
    return name->shortName ? Dup(name->shortName) : nullptr;
}

} // namespace

HRESULT ge_NetService_Keep(HRESULT hr) {
    lastResult = hr;
    return hr;
}

// Answers for the calling thread only; a thread that has recorded nothing reads DP_OK. Methods
// that return early without recording, such as PlayerName with no connection, leave the earlier
// value standing.
HRESULT NetService_LastResult() { return lastResult; }

NetService::NetService() = default;

// Close has to run before the members go, because it joins the receive thread, which was given
// this object. The application GUID is deleted separately since Close leaves it alone.
NetService::~NetService() {
    ClearConnections();
    for (auto &m : modemNames)
        m.clear();
    modemCount = 0;
    ClearLists();
    Close();
    delete application;
}

void NetService::CloseRetiredEvents() {
    std::lock_guard<std::recursive_mutex> g(handleLock);
    for (Event *e : retiredEvents)
        Event_Close(e);
    // Emptying the list keeps a later call from closing the same events twice.
    retiredEvents.clear();
}

void NetService::ClearConnections() {
    for (Connection &c : connections) {
        std::free(c.data);
        delete c.provider;
        // Resetting the entry drops the freed pointers, so clearing again does not free them a
        // second time.
        c = Connection();
    }
    connectionCount = 0;
    // Bit 1 marks the connection list as valid. InitConnection refuses to start while it is clear.
    listedFlags &= ~1u;
}

// EnumSessions calls this too, so a new session search also drops the player and group names
// listed earlier.
void NetService::ClearLists() {
    for (auto &s : sessions)
        s = NetSessionEntry();
    for (auto &p : players)
        p = NetNameEntry();
    for (auto &g : groups)
        g = NetNameEntry();
    sessionCount = playerCount = groupCount = 0;
}

// Takes the connection down in dependency order: thread, events, lists, handles, then the
// DirectPlay objects. InitConnection also uses it to replace an old connection and to undo a
// half-made one, so parts that were never created are allowed for.
void NetService::Close() {
    if (receiveThread) {
        // The event tells the thread to stop, so it is set before the join and closed only after
        // the thread has gone.
        Event_Set(stopEvent);
        os::Thread_Join(receiveThread);
        receiveThread = nullptr;
        receiving = false;
    }
    Event_Close(stopEvent);
    stopEvent = nullptr;
    CloseRetiredEvents();
    for (auto &p : players)
        p = NetNameEntry();
    for (auto &g : groups)
        g = NetNameEntry();
    playerCount = groupCount = 0;
    // Handles are destroyed while play still exists. Every slot is tested because used slots need
    // not be adjacent.
    for (int32_t i = 0; i < NetTableSize; ++i) {
        if (playerHandles[i])
            NetPlayer_Destroy(playerHandles[i]);
        if (groupHandles[i])
            NetGroup_Destroy(groupHandles[i]);
    }
    if (play) {
        play->Close();
        delete play;
        play = nullptr;
    }
    delete lobby;
    lobby = nullptr;
}

// Refills the connection table with the providers that answer. On failure the table stays empty
// and bit 1 stays clear; an enumeration that finds nothing still returns NET_OK, with a count of
// 0.
int32_t NetService::EnumConnections(int32_t *count, const GUID *app, uint32_t flags) {
    if (count)
        *count = 0;
    delete application;
    // Kept beyond this call: EnumSessions and OpenSession put it in their session descriptions. A
    // null app is stored as GUID_NULL.
    application = new GUID(app ? *app : GUID_NULL);
    ClearConnections();
    // A temporary object does the asking, so an open connection in play is not involved.
    DirectPlay probe;
    ConnectionList list;
    if (Keep(probe.EnumConnections(application, OnConnection, &list, flags)) != DP_OK)
        return NET_ENUMFAILED;
    for (ConnectionList::Entry &e : list.entries) {
        // connectionCount was reset by ClearConnections, so it serves as the next free index. The
        // entry owns its data and provider until the next clear.
        Connection &c = connections[connectionCount++];
        c.data = CopyBlock(e.data.data(), e.data.size());
        c.name = e.name;
        c.provider = new GUID(e.provider);
        c.kind = ProviderKind(e.provider);
    }
    listedFlags |= 1u;
    if (count)
        *count = connectionCount;
    return NET_OK;
}

// The pointer refers to the table's own string and lasts until the connections are enumerated
// again or the service is destroyed.
const char *NetService::ConnectionName(int32_t i) {
    return i >= 0 && i < connectionCount ? connections[i].name.c_str() : nullptr;
}

// The address remains the service's: the caller passes it to InitConnection and must not free it.
const void *NetService::ConnectionData(int32_t i) {
    return i >= 0 && i < connectionCount ? connections[i].data : nullptr;
}

int32_t NetService::ConnectionKind(int32_t i) {
    return i >= 0 && i < connectionCount ? connections[i].kind : -1;
}

int32_t NetService::ConnectionCount() { return connectionCount; }

// Names, count and bit 2 are cleared before the probe, so a failure cannot leave an old list
// behind.
int32_t NetService::EnumModems(int32_t *count) {
    if (count)
        *count = 0;
    for (auto &m : modemNames)
        m.clear();
    modemCount = 0;
    listedFlags &= ~2u;
    // The modem provider is not installed, so there is nothing to ask for its modems.
    if (Keep(DirectPlayCreate(DPSPGUID_MODEM)) != DP_OK)
        return NET_ENUMFAILED;
    listedFlags |= 2u;
    return NET_OK;
}

const char *NetService::ModemName(int32_t i) {
    return i >= 0 && i < modemCount ? modemNames[i].c_str() : nullptr;
}

int32_t NetService::ModemCount() { return modemCount; }

// The probe comes first in the condition, so a bad index or null phone returns null with the
// probe's DP_OK as the last result. The caller frees the address with free().
void *NetService::ModemAddress(int32_t modem, const char *phone) {
    if (Keep(DirectPlayCreate(DPSPGUID_MODEM)) != DP_OK || modem < 0 || modem >= modemCount ||
        !phone)
        return nullptr;
    const std::string &name = modemNames[modem];
    // Text lengths include the terminating zero: the phone "5551234" has 7 characters and is
    // passed with size 8.
    DPCOMPOUNDADDRESSELEMENT e[3] = {{DPAID_ServiceProvider, sizeof(GUID), &DPSPGUID_MODEM},
                                     {DPAID_Modem, uint32_t(name.size() + 1), name.c_str()},
                                     {DPAID_Phone, uint32_t(std::strlen(phone) + 1), phone}};
    return BuildAddress(e, 3);
}

void *NetService::TcpIpAddress(const char *host, uint16_t port) {
    const char *h = host ? host : "";
    DPCOMPOUNDADDRESSELEMENT e[3] = {{DPAID_ServiceProvider, sizeof(GUID), &DPSPGUID_TCPIP},
                                     {DPAID_INet, uint32_t(std::strlen(h) + 1), h},
                                     {DPAID_INetPort, sizeof port, &port}};
    // The port element stands last so that a smaller count can leave it out. Port 0 sends 2
    // elements and leaves the choice to the provider; port 5000 sends all 3.
    return BuildAddress(e, port != 0 ? 3 : 2);
}

void *NetService::IpxAddress() {
    if (Keep(DirectPlayCreate(DPSPGUID_IPX)) != DP_OK)
        return nullptr;
    DPCOMPOUNDADDRESSELEMENT e = {DPAID_ServiceProvider, sizeof(GUID), &DPSPGUID_IPX};
    return BuildAddress(&e, 1);
}

void *NetService::SerialAddress(int32_t port, int32_t baud, int32_t stopBits, int32_t parity,
                                int32_t flow) {
    if (Keep(DirectPlayCreate(DPSPGUID_SERIAL)) != DP_OK)
        return nullptr;
    // The values follow the field order of DPCOMPORTADDRESS, so they must not be rearranged to
    // suit the parameters.
    DPCOMPORTADDRESS com = {NetService_SerialOption(port), NetService_SerialOption(baud),
                            NetService_SerialOption(stopBits), NetService_SerialOption(parity),
                            NetService_SerialOption(flow)};
    DPCOMPOUNDADDRESSELEMENT e[2] = {{DPAID_ServiceProvider, sizeof(GUID), &DPSPGUID_SERIAL},
                                     {DPAID_ComPort, sizeof com, &com}};
    return BuildAddress(e, 2);
}

// Needs a successful EnumConnections first. On success the receive thread is running; on any
// failure after the objects are made, Close removes them again.
int32_t NetService::InitConnection(const void *address, uint32_t flags) {
    // The old connection goes before the check below, so even a refused call ends it.
    Close();
    if (!(listedFlags & 1u))
        return NET_ENUMFAILED;
    play = new DirectPlay;
    lobby = new DirectPlayLobby;
    stopEvent = Event_Create();
    if (!stopEvent || Keep(play->InitializeConnection(address, flags)) != DP_OK) {
        // A failed event skips InitializeConnection, so no result was recorded and one has to be
        // supplied.
        if (!stopEvent)
            Keep(DPERR_OUTOFMEMORY);
        Close();
        return NET_CANTINITCONNECTION;
    }
    // Set before the thread is created so that it is already true when the thread begins, and
    // taken back if creation fails.
    receiving = true;
    receiveThread = os::Thread_Create(ge_NetService_ReceiveThread, this, 0);
    if (!receiveThread) {
        receiving = false;
        Keep(DPERR_GENERIC);
        Close();
        return NET_CANTINITCONNECTION;
    }
    return NET_OK;
}

// The value belongs to the service rather than to a connection: Close does not reset it.
void NetService::SetReceiveTimeout(uint32_t ms) {
    std::lock_guard<std::recursive_mutex> g(handleLock);
    receiveTimeout = ms;
}

// Returns a new[] array that the caller releases with delete[]. Null means either failure or no
// sessions; the last result is DP_OK in the second case.
NetSessionEntry *NetService::EnumSessions(int32_t *count, uint32_t timeoutMs, uint32_t flags) {
    if (count)
        *count = 0;
    ClearLists();
    sessionCount = 0;
    listedFlags &= ~4u;
    if (!play) {
        Keep(DPERR_UNINITIALIZED);
        return nullptr;
    }
    DPSESSIONDESC2 desc{};
    desc.size = sizeof desc;
    desc.application = application ? *application : GUID_NULL;
    // A timeout of 0 asks for an asynchronous search. DPENUMSESSIONS_RETURNSTATUS makes the layer
    // report its progress as a result, which the loop below relies on.
    uint32_t dpFlags = NetService_SessionFlags(flags) | DPENUMSESSIONS_RETURNSTATUS |
                       (timeoutMs == 0 ? uint32_t(DPENUMSESSIONS_ASYNC) : 0u);
    SessionList list;
    HRESULT hr;
    // The layer says DPERR_CONNECTING while it still looks; a bounded number of tries.
    int tries = 0;
    do {
        // Each try starts from an empty list, or sessions reported before a DPERR_CONNECTING would
        // appear twice.
        list.entries.clear();
        // At most 100 calls with a 10 ms sleep after each, so about one second of sleeping in all;
        // if the layer is still connecting then, the search counts as failed.
        hr = Keep(play->EnumSessions(&desc, timeoutMs, OnSession, &list, dpFlags));
        if (hr == DPERR_CONNECTING)
            os::Sleep(10);
    } while (hr == DPERR_CONNECTING && ++tries < 100);
    if (hr != DP_OK)
        return nullptr;
    for (NetSessionEntry &e : list.entries)
        sessions[sessionCount++] = e;
    // Set even for an empty result: the bit says the search succeeded, not that it found
    // something.
    listedFlags |= 4u;
    if (count)
        *count = sessionCount;
    if (sessionCount == 0)
        return nullptr;
    NetSessionEntry *out = new NetSessionEntry[size_t(sessionCount)];
    for (int32_t i = 0; i < sessionCount; ++i)
        out[i] = sessions[i];
    return out;
}

// One routine for both kinds of name; wantGroups selects the table, its count, its flag bit and
// the layer call. Results are returned as in EnumSessions: a new[] array for the caller, or null
// for failure and for none.
NetNameEntry *NetService::EnumNames(bool wantGroups, int32_t *count, uint32_t flags) {
    if (count)
        *count = 0;
    NetNameEntry *table = wantGroups ? groups : players;
    // A reference, so counting below updates the member itself.
    int32_t &n = wantGroups ? groupCount : playerCount;
    const uint32_t bit = wantGroups ? 16u : 8u;
    // Cleared before the connection check, so a call without a connection also empties the old
    // list.
    for (int32_t i = 0; i < NetTableSize; ++i)
        table[i] = NetNameEntry();
    n = 0;
    listedFlags &= ~bit;
    if (!play) {
        Keep(DPERR_UNINITIALIZED);
        return nullptr;
    }
    NameList list;
    // The null first argument means the current session.
    HRESULT hr = wantGroups
                     ? play->EnumGroups(nullptr, OnName, &list, NetService_GroupFlags(flags))
                     : play->EnumPlayers(nullptr, OnName, &list, NetService_PlayerFlags(flags));
    if (Keep(hr) != DP_OK)
        return nullptr;
    for (NetNameEntry &e : list.entries)
        table[n++] = e;
    listedFlags |= bit;
    if (count)
        *count = n;
    if (n == 0)
        return nullptr;
    NetNameEntry *out = new NetNameEntry[size_t(n)];
    for (int32_t i = 0; i < n; ++i)
        out[i] = table[i];
    return out;
}

NetNameEntry *NetService::EnumPlayers(int32_t *count, uint32_t flags) {
    return EnumNames(false, count, flags);
}

NetNameEntry *NetService::EnumGroups(int32_t *count, uint32_t flags) {
    return EnumNames(true, count, flags);
}

// Common path of HostSession and JoinSession. Every failure comes back as NET_GENERIC, which those
// two replace with their own codes; the layer's reason stays in the last result.
int32_t NetService::OpenSession(const char *name, int32_t maxPlayers, const GUID *instance,
                                uint32_t flags) {
    if (!play) {
        Keep(DPERR_UNINITIALIZED);
        return NET_GENERIC;
    }
    DPSESSIONDESC2 desc{};
    desc.size = sizeof desc;
    desc.application = application ? *application : GUID_NULL;
    desc.instance = instance ? *instance : GUID_NULL;
    // DirectPlay reads 0 as no limit. Negative values are mapped there too, since a plain cast
    // would turn -1 into 4294967295.
    desc.maxPlayers = maxPlayers > 0 ? uint32_t(maxPlayers) : 0;
    if (name)
        std::snprintf(desc.sessionName, sizeof desc.sessionName, "%s", name);
    desc.flags = NetService_SessionFlags(flags) | DPSESSION_DIRECTPLAYPROTOCOL;
    // Hosting wins if both bits are set.
    uint32_t open = (flags & NET_SESSION_HOST)   ? uint32_t(DPOPEN_CREATE)
                    : (flags & NET_SESSION_JOIN) ? uint32_t(DPOPEN_JOIN)
                                                 : 0u;
    HRESULT hr;
    // Same bounded wait as in EnumSessions: at most 100 tries, 10 ms apart.
    int tries = 0;
    do {
        hr = Keep(play->Open(&desc, open | DPOPEN_RETURNSTATUS));
        if (hr == DPERR_CONNECTING)
            os::Sleep(10);
    } while (hr == DPERR_CONNECTING && ++tries < 100);
    return hr == DP_OK ? NET_OK : NET_GENERIC;
}

// The null instance leaves it to DirectPlay to give the new session its identifier.
int32_t NetService::HostSession(const char *name, int32_t maxPlayers, uint32_t flags) {
    return OpenSession(name, maxPlayers, &GUID_NULL, flags | NET_SESSION_HOST) == NET_OK
               ? NET_OK
               : NET_CANTHOST;
}

// The instance, as found in a NetSessionEntry, is enough to name the session, so no name or player
// limit is passed.
int32_t NetService::JoinSession(const GUID *instance, uint32_t flags) {
    return OpenSession(nullptr, 0, instance, flags | NET_SESSION_JOIN) == NET_OK ? NET_OK
                                                                                 : NET_CANTJOIN;
}

// Ends the session at the layer but keeps play, the receive thread and the handle tables, unlike
// Close, which removes them all.
void NetService::CloseSession() {
    if (play)
        Keep(play->Close());
}

int32_t NetService::GetCaps(NetCaps *caps) {
    if (!play) {
        Keep(DPERR_UNINITIALIZED);
        return NET_NOCAPS;
    }
    // The lambda binds the query to this connection, leaving the shared helper to fill caps
    // without knowing whose capabilities it reads.
    return ge_NetService_FillCaps(caps, [&](DPCAPS *c, uint32_t f) { return play->GetCaps(c, f); });
}

int32_t NetService::SetSessionDesc(const char *name, int32_t maxPlayers, uint32_t flags) {
    if (!play) {
        Keep(DPERR_UNINITIALIZED);
        return NET_CANTSETSESSION;
    }
    DPSESSIONDESC2 desc{};
    desc.size = sizeof desc;
    // The current description is read first so that fields not set below, such as the instance, go
    // back unchanged.
    if (Keep(play->GetSessionDesc(&desc)) != DP_OK)
        return NET_CANTSETSESSION;
    // A null name keeps the present one, and a long one is cut to fit. The player limit and flags
    // have no such option and are replaced on every call.
    if (name)
        std::snprintf(desc.sessionName, sizeof desc.sessionName, "%s", name);
    desc.maxPlayers = maxPlayers > 0 ? uint32_t(maxPlayers) : 0;
    desc.flags = NetService_SessionFlags(flags) | DPSESSION_DIRECTPLAYPROTOCOL;
    return Keep(play->SetSessionDesc(&desc, 0)) == DP_OK ? NET_OK : NET_CANTSETSESSION;
}

NetPlayer *NetService::CreateLocalPlayer(const char *name, uint32_t flags) {
    return NetPlayer_Create(this, name, flags);
}

NetGroup *NetService::CreateGroup(const char *name, uint32_t flags) {
    return NetGroup_Create(this, name, flags, nullptr);
}

// The caller frees the name with free(). Null covers no connection, a failed query and a player
// without a short name.
char *NetService::PlayerName(uint32_t id) {
    if (!play)
        return nullptr;
    return FetchName([&](void *d, uint32_t *s) { return play->GetPlayerName(id, d, s); });
}

char *NetService::GroupName(uint32_t id) {
    if (!play)
        return nullptr;
    return FetchName([&](void *d, uint32_t *s) { return play->GetGroupName(id, d, s); });
}

// Once the arguments pass, *flags is written even if the layer call fails, so the return code must
// be checked before using it. Without a connection it is left untouched.
int32_t NetService::PlayerFlags(uint32_t id, uint32_t *flags) {
    uint32_t f = 0;
    if (!play || !flags)
        return NET_INVALIDPARAMS;
    int32_t code = NetService_ResultCode(Keep(play->GetPlayerFlags(id, &f)));
    *flags = NetService_PlayerFlagsFromDP(f);
    return code;
}

// Works as PlayerFlags does, but the bits go through the group translation.
int32_t NetService::GroupFlags(uint32_t id, uint32_t *flags) {
    uint32_t f = 0;
    if (!play || !flags)
        return NET_INVALIDPARAMS;
    int32_t code = NetService_ResultCode(Keep(play->GetGroupFlags(id, &f)));
    *flags = NetService_GroupFlagsFromDP(f);
    return code;
}

// Cancels queued messages by priority range, while CancelMessage picks out a single one by its id.
int32_t NetService::CancelPriority(uint32_t lowest, uint32_t highest) {
    if (!play)
        return NET_CANTCANCEL;
    return Keep(play->CancelPriority(lowest, highest, 0)) == DP_OK ? NET_OK : NET_CANTCANCEL;
}

int32_t NetService::CancelMessage(uint32_t messageId) {
    if (!play)
        return NET_CANTCANCEL;
    return Keep(play->CancelMessage(messageId, 0)) == DP_OK ? NET_OK : NET_CANTCANCEL;
}

// Reports the messages waiting to go out between the two players; ReceiveQueue asks the same about
// those that have arrived.
int32_t NetService::SendQueue(uint32_t from, uint32_t to, uint32_t *messages, uint32_t *bytes) {
    if (!play)
        return NET_CANTCHECKQUEUE;
    return Keep(play->GetMessageQueue(from, to, DPMESSAGEQUEUE_SEND, messages, bytes)) == DP_OK
               ? NET_OK
               : NET_CANTCHECKQUEUE;
}

int32_t NetService::ReceiveQueue(uint32_t from, uint32_t to, uint32_t *messages, uint32_t *bytes) {
    if (!play)
        return NET_CANTCHECKQUEUE;
    return Keep(play->GetMessageQueue(from, to, DPMESSAGEQUEUE_RECEIVE, messages, bytes)) == DP_OK
               ? NET_OK
               : NET_CANTCHECKQUEUE;
}

// 0 can mean an empty queue, no connection or a failed query; only the failed query records an
// error.
uint32_t NetService::MessageCount(uint32_t id) {
    uint32_t n = 0;
    if (!play || Keep(play->GetMessageCount(id, &n)) != DP_OK)
        return 0;
    return n;
}
