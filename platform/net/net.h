#pragma once
// The net layer: a small session service of our own over this machine's sockets, standing for
// the DirectPlay calls the game's network service makes. One service provider is installed,
// TCP/IP (kind 1); the modem, IPX and serial providers are not, so they are never listed and
// probing them fails.
//
// A session has one host. The host accepts peers on TCP and answers session enumeration on
// UDP; every message, application or system, travels over TCP, so every send is guaranteed.
// The host keeps the session's player and group table and relays each change and each message
// to the peers. Hosts listen on 127.0.0.1 unless VESKAR_NET_ADDRESS names another IPv4 address.
// The enumeration port is the address's port element; without one (or with port 0) it is
// VESKAR_NET_PORT, default DefaultPort. Hosts of one process share one enumeration answerer per
// address and port, so one enumeration lists every session hosted there.
//
// Players: id 0 is the system (the sender of system messages), 1 all players, 2 the server
// player (the host's oldest local player); real ids start at FirstPlayerId. Each local player
// has a receive event that is set when a message is queued for it.
//
// Effects of the flags: the session's maximum players (0 no limit; a join or a player beyond it
// is refused with DPERR_ACCESSDENIED); DPSESSION_MIGRATEHOST (when the host leaves, the peer
// that joined first becomes the host and its players get DPSYS_HOST; it takes the others back
// only once its own connection to the host is gone, and only peers it knows that prove who
// they are, from any address: each peer chooses a secret when it joins, the host hands its
// digest to every peer, and the peer shows the secret only in its rejoin; a peer whose digest
// the new host never got cannot rejoin it, and goes on alone as when the new host cannot be
// reached; without the flag the peers get DPSYS_SESSIONLOST);
// DPSESSION_JOINDISABLED and DPSESSION_NEWPLAYERSDISABLED (joins and new players are refused
// with DPERR_NONEWPLAYERS); DPSESSION_KEEPALIVE (the host drops a peer it has heard nothing
// from for the keep-alive time-out, destroying its players; without the flag the limits'
// silentMs, below, does the same); DPSEND_ASYNC (the send returns DPERR_PENDING and the sender
// gets DPSYS_SENDCOMPLETE once it is written); DPENUMPLAYERS_LOCAL and DPENUMPLAYERS_REMOTE
// (which players are listed). Every other flag is kept and has no effect.
//
// Who may change what: a player's or group's own peer destroys, renames and sets its data.
// Putting a player or group into a group, or taking it out, is for the peer that owns either
// of the two; setting a group's owner is for the group's peer or the peer of its owner player;
// the host may do both; others are refused with DPERR_ACCESSDENIED. Only the host sets the
// session's description.
//
// Threads: each DirectPlay object runs one thread of its own for its sockets; every method may
// be called from any thread and is serialised by the object's lock. Callbacks run on the
// calling thread without the lock held.

#include <cstddef>
#include <cstdint>

#define NET_API __attribute__((visibility("default")))

namespace net {

using HRESULT = int32_t;
using DPID = uint32_t;

// A 16-byte identifier.
struct GUID {
    uint8_t b[16];
};
NET_API bool operator==(const GUID &a, const GUID &b);
inline bool operator!=(const GUID &a, const GUID &b) { return !(a == b); }
constexpr GUID GUID_NULL = {};

// Service providers; only DPSPGUID_TCPIP is installed.
extern NET_API const GUID DPSPGUID_MODEM;
extern NET_API const GUID DPSPGUID_TCPIP;
extern NET_API const GUID DPSPGUID_IPX;
extern NET_API const GUID DPSPGUID_SERIAL;
// Address element kinds.
extern NET_API const GUID DPAID_ServiceProvider; // a GUID
extern NET_API const GUID DPAID_INet;            // host, text with its terminator
extern NET_API const GUID DPAID_INetPort;        // port, 16-bit
extern NET_API const GUID DPAID_Modem;           // modem name, text with its terminator
extern NET_API const GUID DPAID_Phone;           // phone number, text with its terminator
extern NET_API const GUID DPAID_ComPort;         // DPCOMPORTADDRESS

// ---- results ----

constexpr HRESULT DP_OK = 0;
// Our own values, one per error; DPERR_ErrorBase | n.
constexpr HRESULT DPERR_ErrorBase = int32_t(0x88770000u);
enum : HRESULT {
    DPERR_ALREADYINITIALIZED = DPERR_ErrorBase | 1,
    DPERR_ACCESSDENIED,
    DPERR_ACTIVEPLAYERS,
    DPERR_BUFFERTOOSMALL,
    DPERR_CANTADDPLAYER,
    DPERR_CANTCREATEGROUP,
    DPERR_CANTCREATEPLAYER,
    DPERR_CANTCREATESESSION,
    DPERR_CAPSNOTAVAILABLEYET,
    DPERR_EXCEPTION,
    DPERR_GENERIC,
    DPERR_INVALIDFLAGS,
    DPERR_INVALIDOBJECT,
    DPERR_INVALIDPARAMS,
    DPERR_INVALIDPLAYER,
    DPERR_INVALIDGROUP,
    DPERR_NOCAPS,
    DPERR_NOCONNECTION,
    DPERR_OUTOFMEMORY,
    DPERR_NOMESSAGES,
    DPERR_NONAMESERVERFOUND,
    DPERR_NOPLAYERS,
    DPERR_NOSESSIONS,
    DPERR_PENDING,
    DPERR_SENDTOOBIG,
    DPERR_TIMEOUT,
    DPERR_UNAVAILABLE,
    DPERR_UNSUPPORTED,
    DPERR_BUSY,
    DPERR_USERCANCEL,
    DPERR_NOINTERFACE,
    DPERR_CANNOTCREATESERVER,
    DPERR_PLAYERLOST,
    DPERR_SESSIONLOST,
    DPERR_UNINITIALIZED,
    DPERR_NONEWPLAYERS,
    DPERR_INVALIDPASSWORD,
    DPERR_CONNECTING,
    DPERR_CONNECTIONLOST,
    DPERR_UNKNOWNMESSAGE,
    DPERR_CANCELFAILED,
    DPERR_INVALIDPRIORITY,
    DPERR_BUFFERTOOLARGE,
    DPERR_CANTCREATEPROCESS,
    DPERR_APPNOTSTARTED,
    DPERR_INVALIDINTERFACE,
    DPERR_UNKNOWNAPPLICATION,
    DPERR_NOTLOBBIED,
    DPERR_AUTHENTICATIONFAILED,
    DPERR_CANTLOADSSPI,
    DPERR_ENCRYPTIONFAILED,
    DPERR_SIGNFAILED,
    DPERR_CANTLOADSECURITYPACKAGE,
    DPERR_ENCRYPTIONNOTSUPPORTED,
    DPERR_CANTLOADCAPI,
    DPERR_NOTLOGGEDIN,
    DPERR_LOGONDENIED,
};

// ---- ids and limits ----

constexpr DPID DPID_SYSMSG = 0;
constexpr DPID DPID_ALLPLAYERS = 1;
constexpr DPID DPID_SERVERPLAYER = 2;
constexpr DPID FirstPlayerId = 16;

constexpr uint32_t MaxNameLength = 255;    // bytes of a short name, without the terminator
constexpr uint32_t MaxMessageSize = 65536; // bytes of one application message
constexpr uint32_t MaxSessionPlayers = 1024;
// What one peer (a joined one or the host itself) may own and attach at a time, so that no one
// peer fills the session's table or its welcome: players, groups, the bytes of data over all
// of them, and the memberships it has made (a player of anyone's put into a group of anyone's
// at its request). A create, a data change or a membership past one is refused with
// DPERR_ACCESSDENIED.
constexpr uint32_t MaxPeerPlayers = 16;
constexpr uint32_t MaxPeerGroups = 64;
constexpr uint32_t MaxPeerData = MaxMessageSize;
constexpr uint32_t MaxPeerMembers = MaxPeerPlayers * MaxPeerGroups;
constexpr uint16_t DefaultPort = 29920;
// Milliseconds a synchronous call waits for the host's answer, and a connection attempt.
constexpr uint32_t AnswerTimeoutMs = 5000;
// The keep-alive time-out's default, in milliseconds.
constexpr uint32_t DefaultKeepAliveMs = 10000;

// ---- flags ----

enum : uint32_t {
    // Session description flags.
    DPSESSION_NEWPLAYERSDISABLED = 0x0001,
    DPSESSION_MIGRATEHOST = 0x0004,
    DPSESSION_JOINDISABLED = 0x0020,
    DPSESSION_KEEPALIVE = 0x0040,
    DPSESSION_DIRECTPLAYPROTOCOL = 0x2000,
    // Open.
    DPOPEN_JOIN = 0x01,
    DPOPEN_CREATE = 0x02,
    DPOPEN_RETURNSTATUS = 0x80,
    // EnumSessions.
    DPENUMSESSIONS_AVAILABLE = 0x01,
    DPENUMSESSIONS_ALL = 0x02,
    DPENUMSESSIONS_ASYNC = 0x10,
    DPENUMSESSIONS_RETURNSTATUS = 0x80,
    // EnumSessions callback flags.
    DPESC_TIMEDOUT = 0x01,
    // EnumPlayers and EnumGroups.
    DPENUMPLAYERS_LOCAL = 0x08,
    DPENUMPLAYERS_REMOTE = 0x10,
    // Player and group flags.
    DPPLAYER_SERVERPLAYER = 0x100,
    DPPLAYER_LOCAL = 0x08,
    DPGROUP_LOCAL = 0x08,
    // Send.
    DPSEND_GUARANTEED = 0x01,
    DPSEND_ASYNC = 0x200,
    // Receive.
    DPRECEIVE_ALL = 0x01,
    DPRECEIVE_TOPLAYER = 0x02,
    DPRECEIVE_FROMPLAYER = 0x04,
    DPRECEIVE_PEEK = 0x08,
    // GetCaps.
    DPGETCAPS_GUARANTEED = 0x01,
    // GetMessageQueue.
    DPMESSAGEQUEUE_SEND = 0x01,
    DPMESSAGEQUEUE_RECEIVE = 0x02,
    // Capability flags.
    DPCAPS_ISHOST = 0x0002,
    DPCAPS_GUARANTEEDOPTIMIZED = 0x0020,
    DPCAPS_GUARANTEEDSUPPORTED = 0x0040,
    DPCAPS_ASYNCCANCELSUPPORTED = 0x1000,
    DPCAPS_ASYNCCANCELALLSUPPORTED = 0x2000,
    DPCAPS_ASYNCSUPPORTED = 0x10000,
};

// System message types (the first field of every system message).
enum : uint32_t {
    DPSYS_CREATEPLAYERORGROUP = 0x0003,
    DPSYS_DESTROYPLAYERORGROUP = 0x0005,
    DPSYS_ADDPLAYERTOGROUP = 0x0007,
    DPSYS_DELETEPLAYERFROMGROUP = 0x0021,
    DPSYS_SESSIONLOST = 0x0031,
    DPSYS_HOST = 0x0101,
    DPSYS_SETPLAYERORGROUPDATA = 0x0102,
    DPSYS_SETPLAYERORGROUPNAME = 0x0103,
    DPSYS_SETSESSIONDESC = 0x0104,
    DPSYS_ADDGROUPTOGROUP = 0x0105,
    DPSYS_DELETEGROUPFROMGROUP = 0x0106,
    DPSYS_SENDCOMPLETE = 0x010d,
    DPSYS_GROUPOWNERCHANGED = 0x010e,
};
enum : uint32_t {
    DPPLAYERTYPE_PLAYER = 1,
    DPPLAYERTYPE_GROUP = 2,
};

// A system message as Receive hands it out (sender DPID_SYSMSG): this record, then the name
// and the new name, each a text with its terminator (at most MaxNameLength bytes before it).
// Which fields mean what: create, destroy, set data, set name: id and playerType, name (for
// set name the old name, and the new name); add and delete player: group and id; add and
// delete group: group (the parent) and id (the child); group owner: group, id the new owner,
// oldOwner, name the group's; send complete: id the sender, to, messageId, result; create also
// currentPlayers (players, groups not counted).
struct DPMSG_SYSTEM {
    uint32_t type;
    uint32_t playerType;
    DPID id;
    DPID group;
    DPID to;
    DPID oldOwner;
    uint32_t currentPlayers;
    uint32_t messageId;
    HRESULT result;
};
// Reads a system message of size bytes: false when it is shorter than the record. The names are
// empty when missing or not terminated within the message.
NET_API bool SystemMessage_Read(const void *data, size_t size, DPMSG_SYSTEM *msg, const char **name,
                                size_t *nameLength, const char **newName, size_t *newNameLength);

// A name record (GetPlayerName, GetGroupName): the texts follow the record in the same buffer.
struct DPNAME {
    uint32_t size;
    uint32_t flags;
    char *shortName;
    char *longName;
};

// A session description. size is sizeof(DPSESSIONDESC2).
struct DPSESSIONDESC2 {
    uint32_t size;
    uint32_t flags;
    GUID instance;
    GUID application;
    uint32_t maxPlayers;
    uint32_t currentPlayers;
    char sessionName[MaxNameLength + 1];
};

struct DPCAPS {
    uint32_t size;
    uint32_t flags;
    uint32_t maxBufferSize;
    uint32_t maxQueueSize;
    uint32_t maxPlayers;
    uint32_t hundredBaud;
    uint32_t latency;
    uint32_t maxLocalPlayers;
    uint32_t headerLength;
    uint32_t timeout;
};

// The serial link's settings (DPAID_ComPort).
struct DPCOMPORTADDRESS {
    uint32_t comPort, baudRate, stopBits, parity, flowControl;
};

// One element of a compound address.
struct DPCOMPOUNDADDRESSELEMENT {
    GUID dataType;
    uint32_t dataSize;
    const void *data;
};

// ---- events ----

// An auto-reset event: Event_Wait and WaitForEvents take the signal they report.
struct Event;
// Null when the machine refuses one.
NET_API Event *Event_Create();
NET_API void Event_Close(Event *event);
NET_API void Event_Set(Event *event);
// True when the event was set within ms milliseconds.
NET_API bool Event_Wait(Event *event, uint32_t ms);
// Waits at most ms milliseconds for any of count events: the index of one that was set (the
// first in order among those set), or -1 on time-out or error. Null entries are skipped.
NET_API int32_t WaitForEvents(Event *const *events, uint32_t count, uint32_t ms);

// ---- settings ----

// The keep-alive time-out in milliseconds for sessions opened afterwards (tests shorten it).
NET_API void SetKeepAliveTimeout(uint32_t ms);

// Bounds that keep a peer that stops reading, or never says who it is, from growing memory. A send
// queue (what waits to be written to one connection) that would pass queueMessages or queueBytes
// drops its peer: the host destroys the peer's players (DPSYS_DESTROYPLAYERORGROUP to the others),
// a peer whose queue to its host fills loses the host. A local player's receive queue that would
// pass them drops its oldest messages to take the new one. A host accepts at most connections
// connections, joined or not, and closes one that has not said hello within helloMs. Those without
// a hello (but for rejoins that came early and proved who they are) hold at most half of them (at
// least one): a new connection past that share, or at the cap, closes the oldest of them; when
// every connection has said hello, one past the cap is closed at once. A host drops a joined peer
// it has heard no whole frame from for silentMs, in every session; each peer sends its host a
// keep-alive four times within the shorter of silentMs and the keep-alive time-out. Each drop is
// logged on stderr. A joiner gives up (DPERR_NOCONNECTION) when welcomeMs pass without a whole
// frame of its welcome, however long the whole welcome takes.
struct Limits {
    uint32_t queueMessages = 4096;
    uint32_t queueBytes = 16u << 20;
    uint32_t connections = 64;
    uint32_t helloMs = 5000;
    uint32_t silentMs = 30000;
    uint32_t welcomeMs = 5000;
};
constexpr Limits DefaultLimits = {};
// The limits in force: DefaultLimits, with VESKAR_NET_QUEUE_MESSAGES, VESKAR_NET_QUEUE_BYTES and
// VESKAR_NET_CONNECTIONS (decimal) read at the first use in place of their defaults.
NET_API Limits GetLimits();
// Sets them for every session (tests). Values are raised to at least 16 messages, two of the
// largest frames in bytes, 1 connection and 50 ms; connections are cut to 4095, so that a
// welcome can list every peer.
NET_API void SetLimits(const Limits &limits);

// ---- the lobby: compound addresses ----

// Address buffers start with their total size (32-bit), so a copy needs no other length.
class NET_API DirectPlayLobby {
public:
    // Writes the elements into address (size bytes in, bytes needed out). DPERR_BUFFERTOOSMALL
    // with the size needed when address is null or too small; DPERR_INVALIDPARAMS for a bad
    // element.
    HRESULT CreateCompoundAddress(const DPCOMPOUNDADDRESSELEMENT *elements, uint32_t count,
                                  void *address, uint32_t *size);
    // Calls back once per element until the callback returns false. DPERR_INVALIDPARAMS for a
    // malformed address.
    using EnumAddressCallback = bool (*)(const GUID &dataType, uint32_t dataSize, const void *data,
                                         void *context);
    HRESULT EnumAddress(EnumAddressCallback callback, const void *address, uint32_t size,
                        void *context);
};
// The total size an address buffer says it has (0 for null or a malformed one).
NET_API uint32_t AddressSize(const void *address);

// ---- the session object ----

class Session;

class NET_API DirectPlay {
public:
    DirectPlay();
    ~DirectPlay(); // closes the session and stops the object's thread
    DirectPlay(const DirectPlay &) = delete;
    DirectPlay &operator=(const DirectPlay &) = delete;

    // Lists the installed connections: one call back per connection with its provider, its
    // address (a compound address holding the provider element) and name.
    using EnumConnectionsCallback = bool (*)(const GUID &serviceProvider, const void *address,
                                             uint32_t addressSize, const char *name, uint32_t flags,
                                             void *context);
    HRESULT EnumConnections(const GUID *application, EnumConnectionsCallback callback,
                            void *context, uint32_t flags);
    // Takes the connection's address (copied). DPERR_ALREADYINITIALIZED when done before,
    // DPERR_UNAVAILABLE for a provider that is not installed, DPERR_INVALIDPARAMS for a bad
    // address.
    HRESULT InitializeConnection(const void *address, uint32_t flags);

    // Asks the connection's host for its sessions and calls back once per session, then once
    // with DPESC_TIMEDOUT and a null description. The wait ends when the host has answered,
    // or refused, or after timeoutMs. With DPENUMSESSIONS_ASYNC it does not wait: the sessions
    // of the last answer are reported and a new question is sent. Sessions listed are those of
    // desc->application (GUID_NULL: every application); joins disabled or a full session are
    // left out unless DPENUMSESSIONS_ALL.
    using EnumSessionsCallback = bool (*)(const DPSESSIONDESC2 *desc, uint32_t *timeout,
                                          uint32_t flags, void *context);
    HRESULT EnumSessions(const DPSESSIONDESC2 *desc, uint32_t timeoutMs,
                         EnumSessionsCallback callback, void *context, uint32_t flags);
    // DPOPEN_CREATE hosts a new session from desc (a new instance GUID is made); DPOPEN_JOIN
    // joins the session with desc->instance that the last enumeration found. DPERR_NOSESSIONS
    // for an unknown instance, DPERR_ACCESSDENIED for a full one, DPERR_NONEWPLAYERS when it
    // takes no joins, DPERR_CANNOTCREATESERVER when the host's ports cannot be opened,
    // DPERR_NOCONNECTION when the host does not answer.
    HRESULT Open(const DPSESSIONDESC2 *desc, uint32_t flags);
    // Leaves the session (the host ends it, or hands it on with DPSESSION_MIGRATEHOST); the
    // connection stays initialised. DP_OK also when no session is open.
    HRESULT Close();
    HRESULT GetSessionDesc(DPSESSIONDESC2 *desc);
    // Host only: DPERR_ACCESSDENIED on a peer.
    HRESULT SetSessionDesc(const DPSESSIONDESC2 *desc, uint32_t flags);
    HRESULT GetCaps(DPCAPS *caps, uint32_t flags);
    HRESULT GetPlayerCaps(DPID player, DPCAPS *caps, uint32_t flags);

    // A new local player; event (may be null) is set whenever a message is queued for it.
    // DPERR_ACCESSDENIED when the session is full, this object owns MaxPeerPlayers already or
    // the data would pass MaxPeerData.
    HRESULT CreatePlayer(DPID *id, const char *shortName, Event *event, const void *data,
                         uint32_t dataSize, uint32_t flags);
    HRESULT DestroyPlayer(DPID player);
    // A new group owned by this object; DPERR_ACCESSDENIED when it owns MaxPeerGroups already
    // or the data would pass MaxPeerData.
    HRESULT CreateGroup(DPID *id, const char *shortName, const void *data, uint32_t dataSize,
                        uint32_t flags);
    HRESULT DestroyGroup(DPID group);
    using EnumPlayersCallback = bool (*)(DPID id, uint32_t playerType, const char *shortName,
                                         uint32_t flags, void *context);
    HRESULT EnumPlayers(const GUID *instance, EnumPlayersCallback callback, void *context,
                        uint32_t flags);
    HRESULT EnumGroups(const GUID *instance, EnumPlayersCallback callback, void *context,
                       uint32_t flags);
    // Writes a DPNAME and its texts into data (size in, bytes needed out); DPERR_BUFFERTOOSMALL
    // with the size needed when data is null or too small.
    HRESULT GetPlayerName(DPID player, void *data, uint32_t *size);
    HRESULT GetGroupName(DPID group, void *data, uint32_t *size);
    HRESULT SetPlayerName(DPID player, const char *shortName, uint32_t flags);
    HRESULT SetGroupName(DPID group, const char *shortName, uint32_t flags);
    // DPERR_ACCESSDENIED when the data would pass MaxPeerData.
    HRESULT SetPlayerData(DPID player, const void *data, uint32_t size, uint32_t flags);
    HRESULT SetGroupData(DPID group, const void *data, uint32_t size, uint32_t flags);
    HRESULT GetPlayerFlags(DPID player, uint32_t *flags);
    HRESULT GetGroupFlags(DPID group, uint32_t *flags);
    // DPERR_ACCESSDENIED when this object has made MaxPeerMembers memberships already.
    HRESULT AddPlayerToGroup(DPID group, DPID player);
    HRESULT DeletePlayerFromGroup(DPID group, DPID player);
    HRESULT AddGroupToGroup(DPID parent, DPID group);
    HRESULT DeleteGroupFromGroup(DPID parent, DPID group);
    HRESULT GetGroupParent(DPID group, DPID *parent);
    HRESULT SetGroupOwner(DPID group, DPID owner);

    // from must be a local player; to a player, a group, DPID_ALLPLAYERS (everyone but the
    // sender) or DPID_SERVERPLAYER. DPERR_SENDTOOBIG beyond MaxMessageSize.
    HRESULT Send(DPID from, DPID to, uint32_t flags, const void *data, uint32_t size);
    // As Send, with a priority (0 to 65535, kept) and a time-out (kept); messageId (may be
    // null) receives the message's id. DPERR_PENDING with DPSEND_ASYNC.
    HRESULT SendEx(DPID from, DPID to, uint32_t flags, const void *data, uint32_t size,
                   uint32_t priority, uint32_t timeout, void *context, uint32_t *messageId);
    // Takes the oldest message for *to (DPRECEIVE_TOPLAYER) or for any local player
    // (DPRECEIVE_ALL), filling *from and *to. DPERR_NOMESSAGES when none; DPERR_BUFFERTOOSMALL
    // with the size needed in *size when it does not fit (the message stays queued).
    HRESULT Receive(DPID *from, DPID *to, uint32_t flags, void *data, uint32_t *size);
    // Cancels the queued, unsent messages of priority lowest to highest sent by from (0: by
    // every local player).
    HRESULT CancelPriority(uint32_t lowest, uint32_t highest, uint32_t flags, DPID from = 0);
    // DPERR_CANCELFAILED when the message is sent already or unknown.
    HRESULT CancelMessage(uint32_t messageId, uint32_t flags);
    // Messages and bytes waiting to be sent (DPMESSAGEQUEUE_SEND) or received
    // (DPMESSAGEQUEUE_RECEIVE), from and to 0 meaning any.
    HRESULT GetMessageQueue(DPID from, DPID to, uint32_t flags, uint32_t *messages,
                            uint32_t *bytes);
    HRESULT GetMessageCount(DPID player, uint32_t *count);
    // The player's address (only local players' on this provider): a compound address holding
    // the provider and the host.
    HRESULT GetPlayerAddress(DPID player, void *data, uint32_t *size);

    // The TCP port the hosted session accepts peers on (0 when not hosting); tests.
    uint16_t SessionPort();
    // The accept calls this object has made on its listening socket; tests.
    uint64_t AcceptCalls();

private:
    Session *s_;
};

// Probes a service provider: DP_OK for DPSPGUID_TCPIP, DPERR_UNAVAILABLE for the others.
NET_API HRESULT DirectPlayCreate(const GUID &serviceProvider);

} // namespace net
