// The network session service: connections, addresses, sessions, the player and group
// handles, and the receive thread.

#include "game/session/net_service.h"

#include "base/core/osi_log.h"
#include "platform/os/os.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace net;

namespace {

// Per thread: the receive thread's calls would otherwise replace the answer a caller is about
// to read (and name in its error text).
thread_local HRESULT lastResult = DP_OK;

HRESULT Keep(HRESULT hr) {
    lastResult = hr;
    return hr;
}

// At most this many messages are handled per wake-up; the rest wait for the next round.
constexpr int MaxMessagesPerWake = 256;

char *Dup(const char *text) {
    size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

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
    if (Keep(lobby.CreateCompoundAddress(elements, count, nullptr, &size)) != DPERR_BUFFERTOOSMALL)
        return nullptr;
    void *address = std::malloc(size);
    if (!address) {
        Keep(DPERR_OUTOFMEMORY);
        return nullptr;
    }
    if (Keep(lobby.CreateCompoundAddress(elements, count, address, &size)) != DP_OK) {
        std::free(address);
        return nullptr;
    }
    return address;
}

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

struct ConnectionList {
    struct Entry {
        std::vector<uint8_t> data;
        std::string name;
        GUID provider;
    };
    std::vector<Entry> entries;
};

bool OnConnection(const GUID &sp, const void *address, uint32_t size, const char *name,
                  uint32_t flags, void *context) {
    auto &list = *static_cast<ConnectionList *>(context);
    if (list.entries.size() >= size_t(NetTableSize))
        return false;
    // Only providers that answer a probe are kept.
    if (Keep(DirectPlayCreate(sp)) != DP_OK)
        return true;
    ConnectionList::Entry e;
    e.data.assign(static_cast<const uint8_t *>(address),
                  static_cast<const uint8_t *>(address) + size);
    e.name = name ? name : "";
    e.provider = sp;
    list.entries.push_back(std::move(e));
    return true;
}

struct SessionList {
    std::vector<NetSessionEntry> entries;
};

bool OnSession(const DPSESSIONDESC2 *desc, uint32_t *timeout, uint32_t flags, void *context) {
    if (flags & DPESC_TIMEDOUT)
        return false;
    auto &list = *static_cast<SessionList *>(context);
    if (!desc || list.entries.size() >= size_t(NetTableSize))
        return false;
    list.entries.push_back(NetSessionEntry{desc->sessionName, desc->instance});
    return true;
}

struct NameList {
    std::vector<NetNameEntry> entries;
};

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
    if (Keep(fetch(nullptr, &size)) != DPERR_BUFFERTOOSMALL || size < sizeof(DPNAME))
        return nullptr;
    std::vector<uint8_t> record(size);
    if (Keep(fetch(record.data(), &size)) != DP_OK)
        return nullptr;
    const DPNAME *name = reinterpret_cast<const DPNAME *>(record.data());
    return name->shortName ? Dup(name->shortName) : nullptr;
}

uint32_t ReceiveThread(void *arg);

} // namespace

HRESULT NetService_LastResult() { return lastResult; }

// ---- the service ----

NetService::NetService() = default;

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
    retiredEvents.clear();
}

void NetService::ClearConnections() {
    for (Connection &c : connections) {
        std::free(c.data);
        delete c.provider;
        c = Connection();
    }
    connectionCount = 0;
    listedFlags &= ~1u;
}

void NetService::ClearLists() {
    for (auto &s : sessions)
        s = NetSessionEntry();
    for (auto &p : players)
        p = NetNameEntry();
    for (auto &g : groups)
        g = NetNameEntry();
    sessionCount = playerCount = groupCount = 0;
}

void NetService::Close() {
    if (receiveThread) {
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

int32_t NetService::EnumConnections(int32_t *count, const GUID *app, uint32_t flags) {
    if (count)
        *count = 0;
    delete application;
    application = new GUID(app ? *app : GUID_NULL);
    ClearConnections();
    DirectPlay probe;
    ConnectionList list;
    if (Keep(probe.EnumConnections(application, OnConnection, &list, flags)) != DP_OK)
        return NET_ENUMFAILED;
    for (ConnectionList::Entry &e : list.entries) {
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

const char *NetService::ConnectionName(int32_t i) {
    return i >= 0 && i < connectionCount ? connections[i].name.c_str() : nullptr;
}

const void *NetService::ConnectionData(int32_t i) {
    return i >= 0 && i < connectionCount ? connections[i].data : nullptr;
}

int32_t NetService::ConnectionKind(int32_t i) {
    return i >= 0 && i < connectionCount ? connections[i].kind : -1;
}

int32_t NetService::ConnectionCount() { return connectionCount; }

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

void *NetService::ModemAddress(int32_t modem, const char *phone) {
    if (Keep(DirectPlayCreate(DPSPGUID_MODEM)) != DP_OK || modem < 0 || modem >= modemCount ||
        !phone)
        return nullptr;
    const std::string &name = modemNames[modem];
    DPCOMPOUNDADDRESSELEMENT e[3] = {
        {DPAID_ServiceProvider, sizeof(GUID), &DPSPGUID_MODEM},
        {DPAID_Modem, uint32_t(name.size() + 1), name.c_str()},
        {DPAID_Phone, uint32_t(std::strlen(phone) + 1), phone}};
    return BuildAddress(e, 3);
}

void *NetService::TcpIpAddress(const char *host, uint16_t port) {
    const char *h = host ? host : "";
    DPCOMPOUNDADDRESSELEMENT e[3] = {{DPAID_ServiceProvider, sizeof(GUID), &DPSPGUID_TCPIP},
                                     {DPAID_INet, uint32_t(std::strlen(h) + 1), h},
                                     {DPAID_INetPort, sizeof port, &port}};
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
    DPCOMPORTADDRESS com = {NetService_SerialOption(port), NetService_SerialOption(baud),
                            NetService_SerialOption(stopBits), NetService_SerialOption(parity),
                            NetService_SerialOption(flow)};
    DPCOMPOUNDADDRESSELEMENT e[2] = {{DPAID_ServiceProvider, sizeof(GUID), &DPSPGUID_SERIAL},
                                     {DPAID_ComPort, sizeof com, &com}};
    return BuildAddress(e, 2);
}

int32_t NetService::InitConnection(const void *address, uint32_t flags) {
    Close();
    if (!(listedFlags & 1u))
        return NET_ENUMFAILED;
    play = new DirectPlay;
    lobby = new DirectPlayLobby;
    stopEvent = Event_Create();
    if (!stopEvent || Keep(play->InitializeConnection(address, flags)) != DP_OK) {
        if (!stopEvent)
            Keep(DPERR_OUTOFMEMORY);
        Close();
        return NET_CANTINITCONNECTION;
    }
    receiving = true;
    receiveThread = os::Thread_Create(ReceiveThread, this, 0);
    if (!receiveThread) {
        receiving = false;
        Keep(DPERR_GENERIC);
        Close();
        return NET_CANTINITCONNECTION;
    }
    return NET_OK;
}

void NetService::SetReceiveTimeout(uint32_t ms) {
    std::lock_guard<std::recursive_mutex> g(handleLock);
    receiveTimeout = ms;
}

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
    uint32_t dpFlags = NetService_SessionFlags(flags) | DPENUMSESSIONS_RETURNSTATUS |
                       (timeoutMs == 0 ? uint32_t(DPENUMSESSIONS_ASYNC) : 0u);
    SessionList list;
    HRESULT hr;
    // The layer says DPERR_CONNECTING while it still looks; a bounded number of tries.
    int tries = 0;
    do {
        list.entries.clear();
        hr = Keep(play->EnumSessions(&desc, timeoutMs, OnSession, &list, dpFlags));
        if (hr == DPERR_CONNECTING)
            os::Sleep(10);
    } while (hr == DPERR_CONNECTING && ++tries < 100);
    if (hr != DP_OK)
        return nullptr;
    for (NetSessionEntry &e : list.entries)
        sessions[sessionCount++] = e;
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

NetNameEntry *NetService::EnumNames(bool wantGroups, int32_t *count, uint32_t flags) {
    if (count)
        *count = 0;
    NetNameEntry *table = wantGroups ? groups : players;
    int32_t &n = wantGroups ? groupCount : playerCount;
    const uint32_t bit = wantGroups ? 16u : 8u;
    for (int32_t i = 0; i < NetTableSize; ++i)
        table[i] = NetNameEntry();
    n = 0;
    listedFlags &= ~bit;
    if (!play) {
        Keep(DPERR_UNINITIALIZED);
        return nullptr;
    }
    NameList list;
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
    desc.maxPlayers = maxPlayers > 0 ? uint32_t(maxPlayers) : 0;
    if (name)
        std::snprintf(desc.sessionName, sizeof desc.sessionName, "%s", name);
    desc.flags = NetService_SessionFlags(flags) | DPSESSION_DIRECTPLAYPROTOCOL;
    uint32_t open = (flags & NET_SESSION_HOST)   ? uint32_t(DPOPEN_CREATE)
                    : (flags & NET_SESSION_JOIN) ? uint32_t(DPOPEN_JOIN)
                                                 : 0u;
    HRESULT hr;
    int tries = 0;
    do {
        hr = Keep(play->Open(&desc, open | DPOPEN_RETURNSTATUS));
        if (hr == DPERR_CONNECTING)
            os::Sleep(10);
    } while (hr == DPERR_CONNECTING && ++tries < 100);
    return hr == DP_OK ? NET_OK : NET_GENERIC;
}

int32_t NetService::HostSession(const char *name, int32_t maxPlayers, uint32_t flags) {
    return OpenSession(name, maxPlayers, &GUID_NULL, flags | NET_SESSION_HOST) == NET_OK
               ? NET_OK
               : NET_CANTHOST;
}

int32_t NetService::JoinSession(const GUID *instance, uint32_t flags) {
    return OpenSession(nullptr, 0, instance, flags | NET_SESSION_JOIN) == NET_OK ? NET_OK
                                                                                : NET_CANTJOIN;
}

void NetService::CloseSession() {
    if (play)
        Keep(play->Close());
}

namespace {

template <typename Ask> int32_t FillCaps(NetCaps *caps, Ask ask) {
    if (!caps)
        return NET_NOCAPS;
    DPCAPS plain{}, sure{};
    plain.size = sure.size = sizeof(DPCAPS);
    if (Keep(ask(&plain, 0u)) != DP_OK || Keep(ask(&sure, uint32_t(DPGETCAPS_GUARANTEED))) != DP_OK)
        return NET_NOCAPS;
    caps->flags = NetService_CapsFromDP(plain.flags);
    caps->guaranteedFlags = NetService_CapsFromDP(sure.flags);
    caps->maxBufferSize = plain.maxBufferSize;
    caps->maxPlayers = plain.maxPlayers;
    caps->hundredBaud = plain.hundredBaud;
    caps->maxLocalPlayers = plain.maxLocalPlayers;
    caps->headerLength = plain.headerLength;
    return NET_OK;
}

} // namespace

int32_t NetService::GetCaps(NetCaps *caps) {
    if (!play) {
        Keep(DPERR_UNINITIALIZED);
        return NET_NOCAPS;
    }
    return FillCaps(caps, [&](DPCAPS *c, uint32_t f) { return play->GetCaps(c, f); });
}

int32_t NetService::SetSessionDesc(const char *name, int32_t maxPlayers, uint32_t flags) {
    if (!play) {
        Keep(DPERR_UNINITIALIZED);
        return NET_CANTSETSESSION;
    }
    DPSESSIONDESC2 desc{};
    desc.size = sizeof desc;
    if (Keep(play->GetSessionDesc(&desc)) != DP_OK)
        return NET_CANTSETSESSION;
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

int32_t NetService::PlayerFlags(uint32_t id, uint32_t *flags) {
    uint32_t f = 0;
    if (!play || !flags)
        return NET_INVALIDPARAMS;
    int32_t code = NetService_ResultCode(Keep(play->GetPlayerFlags(id, &f)));
    *flags = NetService_PlayerFlagsFromDP(f);
    return code;
}

int32_t NetService::GroupFlags(uint32_t id, uint32_t *flags) {
    uint32_t f = 0;
    if (!play || !flags)
        return NET_INVALIDPARAMS;
    int32_t code = NetService_ResultCode(Keep(play->GetGroupFlags(id, &f)));
    *flags = NetService_GroupFlagsFromDP(f);
    return code;
}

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

int32_t NetService::SendQueue(uint32_t from, uint32_t to, uint32_t *messages, uint32_t *bytes) {
    if (!play)
        return NET_CANTCHECKQUEUE;
    return Keep(play->GetMessageQueue(from, to, DPMESSAGEQUEUE_SEND, messages, bytes)) == DP_OK
               ? NET_OK
               : NET_CANTCHECKQUEUE;
}

int32_t NetService::ReceiveQueue(uint32_t from, uint32_t to, uint32_t *messages,
                                 uint32_t *bytes) {
    if (!play)
        return NET_CANTCHECKQUEUE;
    return Keep(play->GetMessageQueue(from, to, DPMESSAGEQUEUE_RECEIVE, messages, bytes)) ==
                   DP_OK
               ? NET_OK
               : NET_CANTCHECKQUEUE;
}

uint32_t NetService::MessageCount(uint32_t id) {
    uint32_t n = 0;
    if (!play || Keep(play->GetMessageCount(id, &n)) != DP_OK)
        return 0;
    return n;
}

// ---- player handles ----

NetPlayer *NetPlayer_Create(NetService *service, const char *name, uint32_t flags) {
    if (!service || !service->play) {
        Keep(DPERR_UNINITIALIZED);
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> g(service->handleLock);
    if (service->playerHandleCount >= NetTableSize) {
        Keep(DPERR_OUTOFMEMORY);
        return nullptr;
    }
    int32_t slot = 0;
    while (service->playerHandles[slot])
        ++slot;
    NetPlayer *p = new NetPlayer{service, Event_Create(), slot, 0, 0, nullptr, nullptr, nullptr};
    if (!p->receiveEvent ||
        Keep(service->play->CreatePlayer(&p->id, name, p->receiveEvent, nullptr, 0,
                                         NetService_PlayerFlags(flags))) != DP_OK) {
        Event_Close(p->receiveEvent);
        delete p;
        return nullptr;
    }
    service->playerHandles[slot] = p;
    ++service->playerHandleCount;
    return p;
}

void NetPlayer_Destroy(NetPlayer *player) {
    if (!player)
        return;
    NetService *s = player->service;
    std::lock_guard<std::recursive_mutex> g(s->handleLock);
    if (s->play) {
        // Only this player's queued sends go.
        Keep(s->play->CancelPriority(0, 65535, 0, player->id));
        Keep(s->play->DestroyPlayer(player->id));
    }
    if (s->playerHandles[player->slot] == player) {
        s->playerHandles[player->slot] = nullptr;
        --s->playerHandleCount;
    }
    // The receive thread may be waiting on the event right now.
    if (s->receiving)
        s->retiredEvents.push_back(player->receiveEvent);
    else
        Event_Close(player->receiveEvent);
    delete player;
}

void NetHandle_SetHandler(NetPlayer *player, NetHandler handler, void *user) {
    if (!player)
        return;
    std::lock_guard<std::recursive_mutex> g(player->service->HandleLock());
    player->handler = handler;
    player->user = user;
}

void NetPlayer_SetBuffer(NetPlayer *player, void *buffer, uint32_t size) {
    if (!player)
        return;
    std::lock_guard<std::recursive_mutex> g(player->service->HandleLock());
    player->buffer = buffer;
    player->bufferSize = buffer ? size : 0;
}

int32_t NetPlayer_GetCaps(NetPlayer *player, NetCaps *caps) {
    if (!player || !player->service->Play())
        return NET_NOCAPS;
    DirectPlay *play = player->service->Play();
    return FillCaps(caps,
                    [&](DPCAPS *c, uint32_t f) { return play->GetPlayerCaps(player->id, c, f); });
}

char *NetPlayer_Name(NetPlayer *player) {
    return player ? player->service->PlayerName(player->id) : nullptr;
}

int32_t NetPlayer_SetName(NetPlayer *player, const char *name, uint32_t flags) {
    if (!player || !player->service->Play())
        return NET_CANTSETNAME;
    return Keep(player->service->Play()->SetPlayerName(player->id, name,
                                                       NetService_PlayerFlags(flags))) == DP_OK
               ? NET_OK
               : NET_CANTSETNAME;
}

int32_t NetPlayer_Flags(NetPlayer *player, uint32_t *flags) {
    return player ? player->service->PlayerFlags(player->id, flags) : NET_INVALIDPLAYER;
}

uint32_t NetPlayer_Id(NetPlayer *player) { return player ? player->id : 0; }

int32_t NetPlayer_Send(NetPlayer *player, const void *data, uint32_t length, uint32_t to,
                       uint32_t flags) {
    if (!player || !player->service->Play())
        return NET_CANTSEND;
    return Keep(player->service->Play()->Send(player->id, to, NetService_PlayerFlags(flags),
                                              data, length)) == DP_OK
               ? NET_OK
               : NET_CANTSEND;
}

int32_t NetPlayer_SendEx(NetPlayer *player, const void *data, uint32_t length, uint32_t to,
                         uint32_t priority, uint32_t timeout, uint32_t *messageId,
                         uint32_t flags) {
    if (!player || !player->service->Play())
        return NET_CANTSEND;
    HRESULT hr = Keep(player->service->Play()->SendEx(player->id, to,
                                                      NetService_PlayerFlags(flags), data,
                                                      length, priority, timeout, nullptr,
                                                      messageId));
    return hr == DP_OK ? NET_OK : hr == DPERR_PENDING ? NET_PENDING : NET_CANTSEND;
}

int32_t NetPlayer_Receive(NetPlayer *player, void *data, uint32_t *size, uint32_t *from,
                          uint32_t flags) {
    if (!player || !player->service->Play() || !data || !size)
        return NET_GENERIC;
    DPID sender = 0, to = player->id;
    HRESULT hr = Keep(player->service->Play()->Receive(
        &sender, &to, NetService_PlayerFlags(flags) | DPRECEIVE_TOPLAYER, data, size));
    if (from)
        *from = sender;
    return NetService_ResultCode(hr);
}

int32_t NetPlayer_CancelMessage(NetPlayer *player, uint32_t messageId) {
    return player ? player->service->CancelMessage(messageId) : NET_CANTCANCEL;
}

int32_t NetPlayer_SendQueue(NetPlayer *player, uint32_t to, uint32_t *messages, uint32_t *bytes) {
    return player ? player->service->SendQueue(player->id, to, messages, bytes)
                  : NET_CANTCHECKQUEUE;
}

int32_t NetPlayer_ReceiveQueue(NetPlayer *player, uint32_t from, uint32_t *messages,
                               uint32_t *bytes) {
    return player ? player->service->ReceiveQueue(from, player->id, messages, bytes)
                  : NET_CANTCHECKQUEUE;
}

uint32_t NetPlayer_MessageCount(NetPlayer *player) {
    return player ? player->service->MessageCount(player->id) : 0;
}

// ---- group handles ----

NetGroup *NetGroup_Create(NetService *service, const char *name, uint32_t flags,
                          int32_t *result) {
    if (result)
        *result = NET_CANTCREATEGROUP;
    if (!service || !service->play) {
        Keep(DPERR_UNINITIALIZED);
        return nullptr;
    }
    if (service->groupHandleCount >= NetTableSize) {
        Keep(DPERR_OUTOFMEMORY);
        return nullptr;
    }
    int32_t slot = 0;
    while (service->groupHandles[slot])
        ++slot;
    NetGroup *g = new NetGroup{service, slot, 0};
    if (Keep(service->play->CreateGroup(&g->id, name, nullptr, 0,
                                        NetService_GroupFlags(flags))) != DP_OK) {
        delete g;
        return nullptr;
    }
    service->groupHandles[slot] = g;
    ++service->groupHandleCount;
    if (result)
        *result = NET_OK;
    return g;
}

void NetGroup_Destroy(NetGroup *group) {
    if (!group)
        return;
    NetService *s = group->service;
    if (s->play)
        Keep(s->play->DestroyGroup(group->id));
    if (s->groupHandles[group->slot] == group) {
        s->groupHandles[group->slot] = nullptr;
        --s->groupHandleCount;
    }
    delete group;
}

char *NetGroup_Name(NetGroup *group) {
    return group ? group->service->GroupName(group->id) : nullptr;
}

int32_t NetGroup_SetName(NetGroup *group, const char *name) {
    if (!group || !group->service->Play())
        return NET_CANTSETNAME;
    return Keep(group->service->Play()->SetGroupName(group->id, name, 0)) == DP_OK
               ? NET_OK
               : NET_CANTSETNAME;
}

int32_t NetGroup_Flags(NetGroup *group, uint32_t *flags) {
    return group ? group->service->GroupFlags(group->id, flags) : NET_INVALIDPLAYER;
}

namespace {

template <typename Call> int32_t GroupCall(NetGroup *group, Call call) {
    if (!group || !group->service->Play())
        return NET_INVALIDOBJECT;
    return NetService_ResultCode(Keep(call(*group->service->Play())));
}

} // namespace

int32_t NetGroup_AddPlayer(NetGroup *group, uint32_t player) {
    return GroupCall(group, [&](DirectPlay &p) { return p.AddPlayerToGroup(group->id, player); });
}

int32_t NetGroup_AddPlayer(NetGroup *group, NetPlayer *player) {
    return player ? NetGroup_AddPlayer(group, player->id) : NET_INVALIDPLAYER;
}

int32_t NetGroup_DeletePlayer(NetGroup *group, uint32_t player) {
    return GroupCall(group,
                     [&](DirectPlay &p) { return p.DeletePlayerFromGroup(group->id, player); });
}

int32_t NetGroup_DeletePlayer(NetGroup *group, NetPlayer *player) {
    return player ? NetGroup_DeletePlayer(group, player->id) : NET_INVALIDPLAYER;
}

int32_t NetGroup_AddGroup(NetGroup *group, uint32_t child) {
    return GroupCall(group, [&](DirectPlay &p) { return p.AddGroupToGroup(group->id, child); });
}

int32_t NetGroup_AddGroup(NetGroup *group, NetGroup *child) {
    return child ? NetGroup_AddGroup(group, child->id) : NET_INVALIDPLAYER;
}

int32_t NetGroup_DeleteGroup(NetGroup *group, uint32_t child) {
    return GroupCall(group,
                     [&](DirectPlay &p) { return p.DeleteGroupFromGroup(group->id, child); });
}

int32_t NetGroup_DeleteGroup(NetGroup *group, NetGroup *child) {
    return child ? NetGroup_DeleteGroup(group, child->id) : NET_INVALIDPLAYER;
}

int32_t NetGroup_Parent(NetGroup *group, uint32_t *parent) {
    DPID p = 0;
    int32_t code = GroupCall(group, [&](DirectPlay &d) { return d.GetGroupParent(group->id, &p); });
    if (parent)
        *parent = p;
    return code;
}

// ---- the receive thread ----

namespace {

// A name looked up by id, or the one the message carries when the player or group is gone.
std::string NameOf(NetService *service, DPID id, uint32_t type, const char *carried) {
    char *name = type == DPPLAYERTYPE_GROUP ? service->GroupName(id) : service->PlayerName(id);
    std::string out = name ? name : carried;
    std::free(name);
    return out;
}

} // namespace

int32_t NetService_SystemEvent(NetService *service, const DPMSG_SYSTEM &msg, const char *name,
                               const char *newName, char *out, uint32_t size, uint32_t *id) {
    const bool group = msg.playerType == DPPLAYERTYPE_GROUP;
    const char *kind = group ? "Group" : "Player";
    const char *carried = name ? name : "";
    auto nameOf = [&](DPID who, uint32_t type) { return NameOf(service, who, type, carried); };
    std::string a, b;
    int32_t event = NET_EV_MESSAGE;
    uint32_t subject = 0;
    char text[2 * (MaxNameLength + 1) + 128] = "";
    switch (msg.type) {
    case DPSYS_ADDGROUPTOGROUP:
    case DPSYS_DELETEGROUPFROMGROUP:
        a = nameOf(msg.id, DPPLAYERTYPE_GROUP);
        b = NameOf(service, msg.group, DPPLAYERTYPE_GROUP, "");
        event = msg.type == DPSYS_ADDGROUPTOGROUP ? NET_EV_ADDGROUPTOGROUP
                                                  : NET_EV_DELETEGROUPFROMGROUP;
        std::snprintf(text, sizeof text,
                      event == NET_EV_ADDGROUPTOGROUP ? "Group '%s' added to group '%s'!"
                                                      : "Group '%s' deleted from group '%s'!",
                      a.c_str(), b.c_str());
        break;
    case DPSYS_ADDPLAYERTOGROUP:
    case DPSYS_DELETEPLAYERFROMGROUP:
        a = nameOf(msg.id, DPPLAYERTYPE_PLAYER);
        b = NameOf(service, msg.group, DPPLAYERTYPE_GROUP, "");
        event = msg.type == DPSYS_ADDPLAYERTOGROUP ? NET_EV_ADDPLAYERTOGROUP
                                                   : NET_EV_DELETEPLAYERFROMGROUP;
        std::snprintf(text, sizeof text,
                      event == NET_EV_ADDPLAYERTOGROUP ? "Player '%s' added to group '%s'!"
                                                       : "Player '%s' deleted from group '%s'!",
                      a.c_str(), b.c_str());
        break;
    case DPSYS_CREATEPLAYERORGROUP:
        event = NET_EV_CREATEPLAYERORGROUP;
        subject = msg.id;
        a = nameOf(msg.id, msg.playerType);
        std::snprintf(text, sizeof text,
                      "Player '%s' joined the session, now there are %d players!\n", a.c_str(),
                      int(msg.currentPlayers));
        break;
    case DPSYS_DESTROYPLAYERORGROUP:
        event = NET_EV_DESTROYPLAYERORGROUP;
        subject = msg.id;
        a = nameOf(msg.id, msg.playerType);
        std::snprintf(text, sizeof text, "%s '%s' quit the session!", kind, a.c_str());
        break;
    case DPSYS_HOST:
        event = NET_EV_HOST;
        std::snprintf(text, sizeof text, "You become the new host!");
        break;
    case DPSYS_SENDCOMPLETE:
        event = NET_EV_SENDCOMPLETE;
        std::snprintf(text, sizeof text, "Asynchronous send complete!");
        break;
    case DPSYS_SESSIONLOST:
        event = NET_EV_SESSIONLOST;
        std::snprintf(text, sizeof text, "Session lost!");
        break;
    case DPSYS_GROUPOWNERCHANGED:
        event = NET_EV_GROUPOWNERCHANGED;
        a = NameOf(service, msg.group, DPPLAYERTYPE_GROUP, carried);
        std::snprintf(text, sizeof text, "The owner of the group '%s' has changed!", a.c_str());
        break;
    case DPSYS_SETPLAYERORGROUPDATA:
        event = NET_EV_SETPLAYERORGROUPDATA;
        a = nameOf(msg.id, msg.playerType);
        std::snprintf(text, sizeof text, "%s '%s' data has changed!", kind, a.c_str());
        break;
    case DPSYS_SETPLAYERORGROUPNAME:
        // The message knows the old name; a look-up would give the new one already.
        event = NET_EV_SETPLAYERORGROUPNAME;
        std::snprintf(text, sizeof text, "%s '%s' name has changed in '%s'!", kind, carried,
                      newName ? newName : "");
        break;
    case DPSYS_SETSESSIONDESC:
        event = NET_EV_SETSESSIONDESC;
        std::snprintf(text, sizeof text, "Session description has changed!");
        break;
    default:
        break;
    }
    if (out && size > 0)
        std::snprintf(out, size, "%s", text);
    if (id)
        *id = subject;
    return event;
}

namespace {

// Hands one received message (length bytes in the player's buffer) to its handler.
void Dispatch(NetService *service, NetPlayer *p, uint32_t from, uint32_t length) {
    if (!p->handler)
        return;
    if (from != DPID_SYSMSG) {
        p->handler(from, NET_EV_MESSAGE, p->buffer, length, p->user);
        return;
    }
    DPMSG_SYSTEM msg{};
    const char *name, *newName;
    size_t nameLength, newNameLength;
    if (!SystemMessage_Read(p->buffer, length, &msg, &name, &nameLength, &newName,
                            &newNameLength)) {
        p->handler(0, NET_EV_MESSAGE, p->buffer, length, p->user);
        return;
    }
    // The text overwrites the message in the buffer: the names are copied first.
    const std::string oldText(name, nameLength), newText(newName, newNameLength);
    uint32_t id = 0;
    char *text = static_cast<char *>(p->buffer);
    int32_t event = NetService_SystemEvent(service, msg, oldText.c_str(), newText.c_str(), text,
                                           p->bufferSize, &id);
    if (event == NET_EV_MESSAGE) {
        p->handler(0, NET_EV_MESSAGE, p->buffer, length, p->user);
        return;
    }
    osi_DebugLog("%s", text);
    p->handler(id, event, p->buffer, uint32_t(std::strlen(text) + 1), p->user);
}

// Receives and hands on the messages waiting for the player in slot; false when the slot no
// longer holds it.
void Drain(NetService *service, int32_t slot, NetPlayer *expected) {
    for (int n = 0; n < MaxMessagesPerWake; ++n) {
        NetPlayer *p = service->PlayerSlot(slot);
        if (p != expected || !p->buffer)
            return;
        uint32_t size = p->bufferSize, from = 0;
        int32_t code = NetPlayer_Receive(p, p->buffer, &size, &from, NET_MSG_GUARANTEED);
        if (code == NET_BUFFERTOOSMALL) {
            // Left queued it would stop every later message for this player.
            std::vector<uint8_t> spill(size);
            uint32_t spillSize = size;
            NetPlayer_Receive(p, spill.data(), &spillSize, &from, NET_MSG_GUARANTEED);
            osi_WarningLog("Network message of %u bytes for player %u dropped: its buffer holds "
                           "%u bytes", unsigned(size), unsigned(p->id), unsigned(p->bufferSize));
            continue;
        }
        if (code != NET_OK)
            return;
        Dispatch(service, p, from, size);
    }
    // More may be waiting: look again on the next round.
    if (service->PlayerSlot(slot) == expected)
        Event_Set(expected->receiveEvent);
}

uint32_t ReceiveThread(void *arg) {
    NetService *service = static_cast<NetService *>(arg);
    Event *stop = service->StopEvent();
    for (;;) {
        Event *waits[NetTableSize + 1] = {};
        NetPlayer *who[NetTableSize] = {};
        uint32_t timeout;
        {
            std::lock_guard<std::recursive_mutex> g(service->HandleLock());
            service->CloseRetiredEvents();
            for (int32_t i = 0; i < NetTableSize; ++i) {
                who[i] = service->PlayerSlot(i);
                waits[i] = who[i] ? who[i]->receiveEvent : nullptr;
            }
            // A time-out of 0 would spin.
            timeout = service->ReceiveTimeout() ? service->ReceiveTimeout() : 1;
        }
        waits[NetTableSize] = stop;
        int32_t fired = WaitForEvents(waits, NetTableSize + 1, timeout);
        if (fired == NetTableSize)
            return 0;
        if (fired < 0)
            continue;
        std::lock_guard<std::recursive_mutex> g(service->HandleLock());
        Drain(service, fired, who[fired]);
    }
}

} // namespace
