#pragma once
// The network session service: lists the connections, builds the chosen connection's address,
// opens it, lists, hosts and joins sessions, makes local players and groups as handles, and
// runs a receive thread that hands every message, and every system message turned into a
// numbered event with a readable text, to the receiving player's handler. Every operation
// answers a result code (NetResult) and keeps the session layer's last result for the texts.
//
// Only the TCP/IP connection exists (platform/net); modem, IPX and serial are not installed.
// Threads: the service's calls come from one thread (the dialogs'); the receive thread calls
// the handlers. Player creation and destruction are kept apart from the receive thread by a
// lock, so a handler may destroy its own player.

#include "platform/net/net.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace os {
struct Thread;
}

// Result codes.
enum NetResult : int32_t {
    NET_OK = 0,
    NET_ACCESSDENIED = 1, // the session is full
    NET_BUFFERTOOSMALL = 2,
    NET_CONNECTIONLOST = 3,
    NET_GENERIC = 4,
    NET_INVALIDOBJECT = 5,
    NET_INVALIDPARAMS = 6,
    NET_INVALIDPLAYER = 7, // player or group
    NET_OUTOFMEMORY = 8,
    NET_NOMESSAGES = 9,
    NET_PENDING = 10, // an asynchronous send is queued
    NET_ENUMFAILED = 11,
    NET_CANTINITCONNECTION = 12,
    NET_CANTCANCEL = 13,
    NET_CANTHOST = 14,
    NET_CANTJOIN = 15,
    NET_CANTCREATEPLAYER = 16,
    NET_CANTCREATEGROUP = 17,
    NET_NOCAPS = 18,
    NET_CANTCHECKQUEUE = 19,
    NET_CANTSEND = 20,
    NET_CANTSETNAME = 21,
    NET_CANTSETSESSION = 22,
    NET_DPERROR = 23, // any other session-layer error
};

// Events handed to a player's handler.
enum NetEvent : int32_t {
    NET_EV_MESSAGE = 3,
    NET_EV_ADDGROUPTOGROUP = 4,
    NET_EV_ADDPLAYERTOGROUP = 5,
    NET_EV_CREATEPLAYERORGROUP = 6,
    NET_EV_DELETEGROUPFROMGROUP = 7,
    NET_EV_DELETEPLAYERFROMGROUP = 8,
    NET_EV_DESTROYPLAYERORGROUP = 9,
    NET_EV_HOST = 10,
    NET_EV_SENDCOMPLETE = 11,
    NET_EV_SESSIONLOST = 12,
    NET_EV_GROUPOWNERCHANGED = 13,
    NET_EV_SETPLAYERORGROUPDATA = 14,
    NET_EV_SETPLAYERORGROUPNAME = 15,
    NET_EV_SETSESSIONDESC = 16,
};

// Provider kinds of the connection table.
enum NetProviderKind : int32_t {
    NET_KIND_MODEM = 0,
    NET_KIND_TCPIP = 1,
    NET_KIND_IPX = 2,
    NET_KIND_SERIAL = 3,
    NET_KIND_OTHER = 4,
};

// The service's own flag bits, converted to the session layer's by the tables below.
enum : uint32_t {
    // Session (low 8 bits read).
    NET_SESSION_HOST = 0x04,        // HostSession adds it: open with DPOPEN_CREATE
    NET_SESSION_JOIN = 0x08,        // JoinSession adds it: open with DPOPEN_JOIN
    NET_SESSION_MIGRATEHOST = 0x80, // -> DPSESSION_MIGRATEHOST
    // Player and message.
    NET_MSG_GUARANTEED = 0x80, // -> DPSEND_GUARANTEED, DPRECEIVE_ALL
    NET_MSG_ASYNC = 0x1000,    // -> DPSEND_ASYNC
    NET_ENUM_LOCAL = 0x0100,   // -> DPENUMPLAYERS_LOCAL
    NET_ENUM_REMOTE = 0x0008,  // -> DPENUMPLAYERS_REMOTE
    // Player flags.
    NET_PLAYER_LOCAL = 0x20,
    NET_GROUP_LOCAL = 0x08,
};

// The receivers a send may name besides a player or group.
constexpr uint32_t NET_TO_ALLPLAYERS = net::DPID_ALLPLAYERS;
constexpr uint32_t NET_TO_SERVERPLAYER = net::DPID_SERVERPLAYER;

constexpr int32_t NetTableSize = 8;

// A player's handler: (sender or subject id, event, data, data length, user value).
using NetHandler = void (*)(uint32_t id, int32_t event, void *data, uint32_t length, void *user);

// The capability record (GetCaps and the player caps).
struct NetCaps {
    uint32_t flags;           // ordinary messages, service capability bits
    uint32_t guaranteedFlags; // guaranteed messages
    uint32_t maxBufferSize;
    uint32_t maxPlayers;
    uint32_t hundredBaud;
    uint32_t maxLocalPlayers;
    uint32_t headerLength;
};

// An entry of the session, player and group lists.
struct NetSessionEntry {
    std::string name;
    net::GUID instance;
};
struct NetNameEntry {
    std::string name;
    uint32_t id;
};

class NetService;

// A local player made through the service.
struct NetPlayer {
    NetService *service;
    net::Event *receiveEvent; // set when a message is queued for the player
    int32_t slot;
    uint32_t id;
    uint32_t bufferSize;
    void *buffer; // the caller's; messages are received into it
    void *user;
    NetHandler handler;
};

// A group made through the service.
struct NetGroup {
    NetService *service;
    int32_t slot;
    uint32_t id;
};

class NetService {
public:
    NetService();
    virtual ~NetService();

    // Stops and joins the receive thread, destroys every player and group handle, closes the
    // session and releases the connection. Safe to call twice.
    void Close();

    // Lists the connections (at most 8): NET_OK with the count, or NET_ENUMFAILED.
    int32_t EnumConnections(int32_t *count, const net::GUID *application, uint32_t flags);
    // Null or -1 for an index out of range. The texts and addresses belong to the service.
    const char *ConnectionName(int32_t i);
    const void *ConnectionData(int32_t i);
    int32_t ConnectionKind(int32_t i);
    int32_t ConnectionCount();
    // No modem provider is installed: NET_ENUMFAILED and none listed.
    int32_t EnumModems(int32_t *count);
    const char *ModemName(int32_t i);
    int32_t ModemCount();

    // Compound addresses the caller frees with free(); null on failure (and for the providers
    // that are not installed).
    void *ModemAddress(int32_t modem, const char *phone);
    // host "" or null means this machine; port 0 leaves the port out (the provider's default).
    void *TcpIpAddress(const char *host, uint16_t port);
    void *IpxAddress();
    void *SerialAddress(int32_t port, int32_t baud, int32_t stopBits, int32_t parity, int32_t flow);

    // Closes first; NET_ENUMFAILED without listed connections; NET_CANTINITCONNECTION when the
    // connection does not open. Starts the receive thread.
    int32_t InitConnection(const void *address, uint32_t flags);
    // Milliseconds the receive thread waits for a message before it looks at its stop event.
    // 0 (the value after construction) waits 1 ms.
    void SetReceiveTimeout(uint32_t ms);

    // A new array of count entries that the caller frees with delete[]; null on failure or when
    // there is nothing to list (count 0).
    NetSessionEntry *EnumSessions(int32_t *count, uint32_t timeoutMs, uint32_t flags);
    NetNameEntry *EnumPlayers(int32_t *count, uint32_t flags);
    NetNameEntry *EnumGroups(int32_t *count, uint32_t flags);

    // NET_OK or NET_GENERIC.
    int32_t OpenSession(const char *name, int32_t maxPlayers, const net::GUID *instance,
                        uint32_t flags);
    int32_t HostSession(const char *name, int32_t maxPlayers, uint32_t flags); // or NET_CANTHOST
    int32_t JoinSession(const net::GUID *instance, uint32_t flags);            // or NET_CANTJOIN
    void CloseSession();
    int32_t GetCaps(NetCaps *caps);                                               // or NET_NOCAPS
    int32_t SetSessionDesc(const char *name, int32_t maxPlayers, uint32_t flags); // or 22

    // Null on failure (a ninth player or group: last result DPERR_OUTOFMEMORY).
    NetPlayer *CreateLocalPlayer(const char *name, uint32_t flags);
    NetGroup *CreateGroup(const char *name, uint32_t flags);
    // Short names the caller frees with free(); null on failure.
    char *PlayerName(uint32_t id);
    char *GroupName(uint32_t id);
    int32_t PlayerFlags(uint32_t id, uint32_t *flags);
    int32_t GroupFlags(uint32_t id, uint32_t *flags);

    // Cancels every local player's queued sends of the priorities lowest to highest.
    int32_t CancelPriority(uint32_t lowest, uint32_t highest);
    int32_t CancelMessage(uint32_t messageId); // NET_OK or NET_CANTCANCEL
    // NET_OK or NET_CANTCHECKQUEUE; ids 0 mean any.
    int32_t SendQueue(uint32_t from, uint32_t to, uint32_t *messages, uint32_t *bytes);
    int32_t ReceiveQueue(uint32_t from, uint32_t to, uint32_t *messages, uint32_t *bytes);
    // Messages waiting for the local player; 0 on failure.
    uint32_t MessageCount(uint32_t id);

    // For the handles and the receive thread.
    net::DirectPlay *Play() { return play; }
    std::recursive_mutex &HandleLock() { return handleLock; }
    NetPlayer *PlayerSlot(int32_t i) {
        return i >= 0 && i < NetTableSize ? playerHandles[i] : nullptr;
    }
    uint32_t ReceiveTimeout() const { return receiveTimeout; }
    net::Event *StopEvent() { return stopEvent; }
    // Closes the events of players destroyed while the receive thread may still wait on them
    // (called by that thread between its waits, and by Close once it has ended).
    void CloseRetiredEvents();

private:
    friend NetPlayer *NetPlayer_Create(NetService *, const char *, uint32_t);
    friend void NetPlayer_Destroy(NetPlayer *);
    friend NetGroup *NetGroup_Create(NetService *, const char *, uint32_t, int32_t *);
    friend void NetGroup_Destroy(NetGroup *);

    struct Connection {
        void *data = nullptr;
        std::string name;
        net::GUID *provider = nullptr;
        int32_t kind = NET_KIND_OTHER;
    };

    void ClearConnections();
    void ClearLists();
    NetNameEntry *EnumNames(bool groups, int32_t *count, uint32_t flags);

    net::DirectPlay *play = nullptr;
    net::DirectPlayLobby *lobby = nullptr;
    net::Event *stopEvent = nullptr;
    os::Thread *receiveThread = nullptr;
    std::atomic<bool> receiving{false};
    uint32_t receiveTimeout = 0;
    net::GUID *application = nullptr;
    int32_t connectionCount = 0;
    Connection connections[NetTableSize];
    int32_t modemCount = 0;
    std::string modemNames[NetTableSize];
    uint32_t listedFlags = 0; // bit 0 connections, 1 modems, 2 sessions, 3 players, 4 groups
    int32_t sessionCount = 0;
    NetSessionEntry sessions[NetTableSize];
    int32_t playerCount = 0;
    NetNameEntry players[NetTableSize];
    int32_t groupCount = 0;
    NetNameEntry groups[NetTableSize];
    int32_t playerHandleCount = 0;
    NetPlayer *playerHandles[NetTableSize] = {};
    int32_t groupHandleCount = 0;
    NetGroup *groupHandles[NetTableSize] = {};
    std::recursive_mutex handleLock;
    std::vector<net::Event *> retiredEvents;
};

// ---- player handles ----

// Null on failure (NET_CANTCREATEPLAYER kept as the failure; a full table: DPERR_OUTOFMEMORY).
NetPlayer *NetPlayer_Create(NetService *service, const char *name, uint32_t flags);
// Cancels the player's own queued sends, destroys it and frees its slot and event.
void NetPlayer_Destroy(NetPlayer *player);
void NetHandle_SetHandler(NetPlayer *player, NetHandler handler, void *user);
void NetPlayer_SetBuffer(NetPlayer *player, void *buffer, uint32_t size);
int32_t NetPlayer_GetCaps(NetPlayer *player, NetCaps *caps); // or NET_NOCAPS
char *NetPlayer_Name(NetPlayer *player);                     // free() it; null on failure
int32_t NetPlayer_SetName(NetPlayer *player, const char *name, uint32_t flags); // or 21
int32_t NetPlayer_Flags(NetPlayer *player, uint32_t *flags);
uint32_t NetPlayer_Id(NetPlayer *player);
// to: a player or group id, NET_TO_ALLPLAYERS or NET_TO_SERVERPLAYER. NET_OK or NET_CANTSEND.
int32_t NetPlayer_Send(NetPlayer *player, const void *data, uint32_t length, uint32_t to,
                       uint32_t flags);
// NET_OK, NET_PENDING (NET_MSG_ASYNC: the player gets NET_EV_SENDCOMPLETE later) or
// NET_CANTSEND. messageId may be null.
int32_t NetPlayer_SendEx(NetPlayer *player, const void *data, uint32_t length, uint32_t to,
                         uint32_t priority, uint32_t timeout, uint32_t *messageId, uint32_t flags);
// Takes the next message for the player into data (size in, length out). NET_GENERIC without
// a buffer, NET_NOMESSAGES, NET_BUFFERTOOSMALL (size out: the length needed).
int32_t NetPlayer_Receive(NetPlayer *player, void *data, uint32_t *size, uint32_t *from,
                          uint32_t flags);
int32_t NetPlayer_CancelMessage(NetPlayer *player, uint32_t messageId);
int32_t NetPlayer_SendQueue(NetPlayer *player, uint32_t to, uint32_t *messages, uint32_t *bytes);
int32_t NetPlayer_ReceiveQueue(NetPlayer *player, uint32_t from, uint32_t *messages,
                               uint32_t *bytes);
uint32_t NetPlayer_MessageCount(NetPlayer *player);

// ---- group handles ----

// Null on failure; result (may be null) gets NET_OK or NET_CANTCREATEGROUP.
NetGroup *NetGroup_Create(NetService *service, const char *name, uint32_t flags, int32_t *result);
void NetGroup_Destroy(NetGroup *group);
char *NetGroup_Name(NetGroup *group);                        // free() it; null on failure
int32_t NetGroup_SetName(NetGroup *group, const char *name); // or NET_CANTSETNAME
int32_t NetGroup_Flags(NetGroup *group, uint32_t *flags);
// These answer NetService_ResultCode of the session layer's answer.
int32_t NetGroup_AddPlayer(NetGroup *group, uint32_t player);
int32_t NetGroup_AddPlayer(NetGroup *group, NetPlayer *player);
int32_t NetGroup_DeletePlayer(NetGroup *group, uint32_t player);
int32_t NetGroup_DeletePlayer(NetGroup *group, NetPlayer *player);
int32_t NetGroup_AddGroup(NetGroup *group, uint32_t child);
int32_t NetGroup_AddGroup(NetGroup *group, NetGroup *child);
int32_t NetGroup_DeleteGroup(NetGroup *group, uint32_t child);
int32_t NetGroup_DeleteGroup(NetGroup *group, NetGroup *child);
int32_t NetGroup_Parent(NetGroup *group, uint32_t *parent);

// ---- texts, codes and flag tables ----

// Texts in a buffer of the calling thread that its next call overwrites.
const char *NetService_ErrorText(int32_t code);
const char *NetService_DPErrorText(net::HRESULT result);
int32_t NetService_ResultCode(net::HRESULT result);
// The session layer's answer to the calling thread's last call.
net::HRESULT NetService_LastResult();

// The conversions, service bits to the session layer's and back; bits not listed are dropped.
uint32_t NetService_SessionFlags(uint32_t flags); // low 8 bits read
uint32_t NetService_PlayerFlags(uint32_t flags);  // players and messages
uint32_t NetService_GroupFlags(uint32_t flags);   // low 8 bits read
uint32_t NetService_CapsFromDP(uint32_t caps);
uint32_t NetService_PlayerFlagsFromDP(uint32_t flags);
uint32_t NetService_GroupFlagsFromDP(uint32_t flags);
// The serial link's option index table: 1..31 to their values, 0 for any other index.
uint32_t NetService_SerialOption(int32_t index);

// The system message's text and event as the receive thread makes them: writes at most size
// bytes into out (always terminated when size > 0) and answers the event; id gets the id
// handed to the handler. name and newName are the names the message carries; the names of
// players and groups still in the session are looked up by id.
int32_t NetService_SystemEvent(NetService *service, const net::DPMSG_SYSTEM &msg, const char *name,
                               const char *newName, char *out, uint32_t size, uint32_t *id);
