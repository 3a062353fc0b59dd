// The DirectPlay calls: each checks its arguments, takes the object's lock and works on the
// session tables (net_session.cpp) and sockets (net_io.cpp).

#include "platform/net/net_digest.h"
#include "platform/net/net_local.h"
#include "platform/os/os.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

namespace net {

namespace {

// Turns the public DirectPlay calls into work on one Session, reached through s_ and guarded by
// its mutex mu. An object is first given its host by InitializeConnection; EnumSessions then fills
// in which sessions exist, a joining Open looks its target up in that found list, and Close ends
// the session. Changes to players, groups and the session description become Frame requests passed
// to Session::Run, while queries read the table, inbox and connection queues directly. The mutex
// is not recursive, so session and player enumerations copy what they report and release it before
// they call back.
constexpr char ConnectionName[] = "TCP/IP Connection";
// Bytes a message frame adds before the data: length, kind, from, to, flags, data length.
constexpr uint32_t MessageHeaderSize = 4 + 1 + 4 * 4;

// dst must have room for MaxNameLength + 1 bytes: a longer name is cut to MaxNameLength and the
// terminator is written right after the last byte copied.
void CopyName(char *dst, const std::string &src) {
    size_t n = src.size() > MaxNameLength ? MaxNameLength : src.size();
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// A null name becomes an empty string. strnlen stops after MaxNameLength bytes, so a caller's
// fixed-size name field needs no terminator to be read within its bounds.
std::string BoundedName(const char *name) {
    if (!name)
        return std::string();
    return std::string(name, strnlen(name, MaxNameLength));
}

// The generator is shared by all objects in the process, so it has a lock of its own; the session
// mutex would not keep two objects from drawing at once. The clock and process id in the seed make
// processes started close together differ.
GUID NewInstance() {
    static std::mutex lock;
    static std::mt19937_64 gen(
        uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ uint64_t(getpid()));
    std::lock_guard<std::mutex> g(lock);
    GUID id;
    // Two 64-bit draws fill the 16 bytes, at offsets 0 and 8.
    for (int i = 0; i < 16; i += 8) {
        uint64_t v = gen();
        std::memcpy(id.b + i, &v, 8);
    }
    return id;
}

// What AddressPart gathers from an address. The bad flag records a malformed element, since the
// callback's own return value can only stop the enumeration.
struct AddressParts {
    bool provider = false;
    GUID sp = {};
    std::string host;
    uint32_t port = 0;
    bool bad = false;
};

// Called once per element of a compound address, with an AddressParts as context. Element kinds it
// does not know are skipped, not refused, and a repeated kind overwrites the earlier value.
bool AddressPart(const GUID &kind, uint32_t size, const void *data, void *context) {
    AddressParts &p = *static_cast<AddressParts *>(context);
    if (kind == DPAID_ServiceProvider) {
        if (size != sizeof(GUID)) {
            p.bad = true;
            return false;
        }
        std::memcpy(p.sp.b, data, 16);
        p.provider = true;
    } else if (kind == DPAID_INet) {
        const char *text = static_cast<const char *>(data);
        if (size == 0 || size > 256 || text[size - 1] != '\0') {
            p.bad = true;
            return false;
        }
        p.host = text;
    } else if (kind == DPAID_INetPort) {
        if (size != 2) {
            p.bad = true;
            return false;
        }
        const uint8_t *b = static_cast<const uint8_t *>(data);
        uint16_t v;
        // Copied rather than read through a cast pointer, because the element data need not be
        // aligned for a 16-bit value. The bytes are taken in the machine's own order.
        std::memcpy(&v, b, 2);
        p.port = v;
    }
    return true;
}

} // namespace

// ---- the calls ----

DirectPlay::DirectPlay() : s_(new Session) {}

// Close locks the session's mutex and may still send frames, so it has to finish before the
// Session is deleted.
DirectPlay::~DirectPlay() {
    Close();
    delete s_;
}

// Reports the single TCP/IP connection, with an address holding just the provider element. That
// address lives in a local buffer, so a callback that wants it for InitializeConnection later must
// copy it.
HRESULT DirectPlay::EnumConnections(const GUID *application, EnumConnectionsCallback callback,
                                    void *context, uint32_t flags) {
    if (!callback)
        return DPERR_INVALIDPARAMS;
    DPCOMPOUNDADDRESSELEMENT sp{DPAID_ServiceProvider, sizeof(GUID), &DPSPGUID_TCPIP};
    uint8_t address[64];
    uint32_t size = sizeof address;
    DirectPlayLobby lobby;
    HRESULT hr = lobby.CreateCompoundAddress(&sp, 1, address, &size);
    if (hr != DP_OK)
        return hr;
    callback(DPSPGUID_TCPIP, address, size, ConnectionName, 0, context);
    return DP_OK;
}

// Parses and checks the whole address before taking the lock, so a refused address leaves the
// object as it was. It succeeds once per object; a second call gets DPERR_ALREADYINITIALIZED.
HRESULT DirectPlay::InitializeConnection(const void *address, uint32_t flags) {
    uint32_t size = AddressSize(address);
    if (!size)
        return DPERR_INVALIDPARAMS;
    AddressParts parts;
    DirectPlayLobby lobby;
    // parts.bad is tested apart from the result of EnumAddress, so a malformed element is refused
    // however the enumeration reports being stopped early. The provider element is required; host
    // and port are optional.
    if (lobby.EnumAddress(AddressPart, address, size, &parts) != DP_OK || parts.bad ||
        !parts.provider)
        return DPERR_INVALIDPARAMS;
    if (DirectPlayCreate(parts.sp) != DP_OK)
        return DPERR_UNAVAILABLE;
    // With no host given, or with "localhost", sessions are looked for on this machine. The value
    // is kept in host byte order, hence the ntohl below.
    uint32_t host = INADDR_LOOPBACK;
    if (!parts.host.empty() && parts.host != "localhost") {
        in_addr a{};
        if (inet_pton(AF_INET, parts.host.c_str(), &a) != 1)
            return DPERR_INVALIDPARAMS;
        host = ntohl(a.s_addr);
    }
    std::lock_guard<std::mutex> g(s_->mu);
    if (s_->initialized)
        return DPERR_ALREADYINITIALIZED;
    s_->initialized = true;
    s_->address.assign(static_cast<const uint8_t *>(address),
                       static_cast<const uint8_t *>(address) + size);
    s_->hostAddress = host;
    // Port 0 counts as no port, so an explicit zero in the address also selects the default.
    s_->enumPort = parts.port ? uint16_t(parts.port) : DefaultEnumPort();
    return DP_OK;
}

// Asks the host for its sessions, waits for the first answer unless the call is asynchronous, then
// reports the found list through the callback. A joining Open depends on that list, so a program
// enumerates before it joins.
HRESULT DirectPlay::EnumSessions(const DPSESSIONDESC2 *desc, uint32_t timeoutMs,
                                 EnumSessionsCallback callback, void *context, uint32_t flags) {
    if (!desc || desc->size != sizeof(DPSESSIONDESC2) || !callback)
        return DPERR_INVALIDPARAMS;
    std::vector<SessionRecord> list;
    {
        std::unique_lock<std::mutex> lock(s_->mu);
        if (!s_->initialized)
            return DPERR_UNINITIALIZED;
        if (!s_->OpenUdp())
            return DPERR_NOCONNECTION;
        // Noted before the question is sent, so that an answer or refusal arriving afterwards
        // shows up as a changed counter and cannot be mistaken for an earlier one.
        const uint64_t answers = s_->enumAnswers, refusals = s_->enumRefusals;
        Frame ask;
        ask.kind = FrameKind::EnumAsk;
        ask.version = ProtocolVersion;
        ask.application = desc->application;
        std::vector<uint8_t> bytes;
        EncodeFrame(ask, bytes);
        ssize_t sent = send(s_->udp, bytes.data(), bytes.size(), 0);
        s_->Wake();
        // An asynchronous call does not wait and reports what earlier answers left in found.
        // Otherwise wait_for gives up the mutex while it sleeps, which lets the session take in
        // the answer, and the wait ends at the first answer or refusal rather than running the
        // full timeout. A failed send skips the wait.
        if (!(flags & DPENUMSESSIONS_ASYNC)) {
            bool heard = sent > 0 &&
                         s_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
                             return s_->enumAnswers != answers || s_->enumRefusals != refusals;
                         });
            // No answer, or nobody there: the host has no sessions for us.
            if (!heard || s_->enumAnswers == answers)
                s_->found.clear();
        }
        // Still under the lock, pick the sessions to report. A null application GUID matches all
        // applications; any other must be equal, even when DPENUMSESSIONS_ALL is given.
        for (const SessionRecord &r : s_->found) {
            if (desc->application != GUID_NULL && r.application != desc->application)
                continue;
            // maxPlayers of 0 means no limit. A session with maxPlayers 4 and currentPlayers 4 is
            // full and is left out unless DPENUMSESSIONS_ALL is set; with maxPlayers 0 the same
            // four players leave it open.
            bool open = !(r.flags & DPSESSION_JOINDISABLED) &&
                        !(r.maxPlayers > 0 && r.currentPlayers >= r.maxPlayers);
            if (open || (flags & DPENUMSESSIONS_ALL))
                list.push_back(r);
        }
    }
    // The lock is released by now, so the callback may itself call the object, for instance Open.
    // The description it gets is a local that lasts only for that one call.
    for (const SessionRecord &r : list) {
        DPSESSIONDESC2 d{};
        d.size = sizeof d;
        d.flags = r.flags;
        d.instance = r.instance;
        d.application = r.application;
        d.maxPlayers = r.maxPlayers;
        d.currentPlayers = r.currentPlayers;
        CopyName(d.sessionName, r.name);
        uint32_t t = timeoutMs;
        // A false return stops at once, and the closing DPESC_TIMEDOUT call is then not made.
        if (!callback(&d, &t, 0, context))
            return DP_OK;
    }
    // The end of the list is marked by a call with a null description. Its return value and any
    // new timeout it writes are not used: the list is reported once.
    uint32_t t = timeoutMs;
    callback(nullptr, &t, DPESC_TIMEDOUT, context);
    return DP_OK;
}

// Creates a session as host or joins one found by EnumSessions. Joining blocks until the host has
// welcomed this peer, refused it or gone quiet, and the lock is given up during the connect and
// the waits.
HRESULT DirectPlay::Open(const DPSESSIONDESC2 *desc, uint32_t flags) {
    if (!desc || desc->size != sizeof(DPSESSIONDESC2))
        return DPERR_INVALIDPARAMS;
    Session &s = *s_;
    std::unique_lock<std::mutex> lock(s.mu);
    if (!s.initialized)
        return DPERR_UNINITIALIZED;
    if (s.state != Session::State::None)
        return DPERR_ALREADYINITIALIZED;
    if (flags & DPOPEN_CREATE) {
        s.desc = SessionRecord();
        s.desc.instance = NewInstance();
        s.desc.application = desc->application;
        s.desc.name = BoundedName(desc->sessionName);
        s.desc.flags = desc->flags;
        s.desc.maxPlayers = desc->maxPlayers;
        if (!s.OpenListener())
            return DPERR_CANNOTCREATESERVER;
        // The creating host is always peer 1, which is why the joining branch can set hostPeer to
        // 1 without being told. Numbers for later peers start at 2.
        s.myPeer = s.hostPeer = 1;
        s.nextPeer = 2;
        s.state = Session::State::Hosting;
        s.answererRegistered = Answerer_Register(&s, ListenAddress(), s.enumPort, s.Record());
        // By now the listener is open and the state is Hosting, so a failed registration must be
        // undone through ClearSession and not just returned.
        if (!s.answererRegistered) {
            s.ClearSession();
            return DPERR_CANNOTCREATESERVER;
        }
        s.Wake();
        return DP_OK;
    }
    if (!(flags & DPOPEN_JOIN))
        return DPERR_INVALIDFLAGS;
    const SessionRecord *target = nullptr;
    for (const SessionRecord &r : s.found)
        if (r.instance == desc->instance)
            target = &r;
    if (!target)
        return DPERR_NOSESSIONS;
    // A copy is needed because target points into found, which another thread may change or clear
    // while the lock is released for the connect.
    SessionRecord wanted = *target;
    // Peers of a session that can move on listen too, in case they become its host.
    if ((wanted.flags & DPSESSION_MIGRATEHOST) && !s.OpenListener())
        return DPERR_CANNOTCREATESERVER;
    const uint32_t hostAddress = s.hostAddress;
    // Set before unlocking: a second Open on another thread then sees a state other than None and
    // is turned away, and a Close during the connect can be noticed afterwards.
    s.state = Session::State::Joining;
    lock.unlock();
    int fd = ConnectTcp(hostAddress, uint16_t(wanted.port), AnswerTimeoutMs);
    lock.lock();
    // The connect can succeed although the session was closed meanwhile. The new socket is not yet
    // owned by any Conn at this point, so it has to be closed here.
    if (fd < 0 || s.state != Session::State::Joining) {
        if (fd >= 0)
            close(fd);
        s.ClearSession();
        return DPERR_NOCONNECTION;
    }
    s.desc = wanted;
    s.hostPeer = 1;
    s.AddConn(fd, hostAddress, 1);
    // Hello is queued before the proof request, so the host learns the protocol version,
    // application and instance first. Field a carries our listening port.
    Frame hello;
    hello.kind = FrameKind::Hello;
    hello.version = ProtocolVersion;
    hello.application = wanted.application;
    hello.instance = wanted.instance;
    hello.a = s.listenPort;
    s.Queue(*s.conns.back(), hello);
    // The digest of a secret of our own, so that we can prove who we are if we must rejoin.
    // Hosts of the last version answer it as a request they refuse.
    s.secret.assign(DigestSize, 0);
    // The secret stays in this object and only its SHA-256 digest goes out. Without random bytes
    // the join still goes on, with an empty secret and no proof sent.
    if (os::RandomBytes(s.secret.data(), s.secret.size())) {
        Frame proof;
        proof.kind = FrameKind::Request;
        proof.op = ChangeOp::PeerJoined;
        proof.data = Sha256(s.secret.data(), s.secret.size());
        s.Queue(*s.conns.back(), proof);
    } else {
        s.secret.clear();
        std::fprintf(stderr, "net: no random bytes for a rejoin secret; this peer cannot "
                             "rejoin the session if its host goes\n");
    }
    s.Wake();
    // However long the whole welcome takes, its parts must keep coming.
    const int64_t welcomeMs = CurrentLimits().welcomeMs;
    // The deadline moves with the host's last sign of life. With welcomeMs 5000 and lastHeard
    // 12000, at time 14000 there are 3000 ms left; if lastHeard becomes 16000 in the meantime, the
    // next round counts towards 21000. The state test in the wait also absorbs spurious wakeups.
    while (s.state == Session::State::Joining) {
        const Conn *host = s.HostConn();
        const int64_t left = (host ? host->lastHeard : 0) + welcomeMs - NowMs();
        if (left <= 0)
            break;
        s.cv.wait_for(lock, std::chrono::milliseconds(left),
                      [&] { return s.state != Session::State::Joining; });
    }
    if (s.state == Session::State::Joined)
        return DP_OK;
    // Read the outcome before ClearSession resets the session. Still Joining means the host fell
    // silent; any other state left joinResult to explain it.
    HRESULT hr = s.state == Session::State::Joining ? DPERR_NOCONNECTION : s.joinResult;
    s.ClearSession();
    // A join that ended without reaching Joined must not look like success, so a joinResult of
    // DP_OK is turned into DPERR_NOCONNECTION.
    return hr == DP_OK ? DPERR_NOCONNECTION : hr;
}

// Can be called in any state, also twice or without a session, and reports DP_OK each time. During
// a join it clears the session at once, and the waiting Open finds its state changed.
HRESULT DirectPlay::Close() {
    Session &s = *s_;
    std::lock_guard<std::mutex> g(s.mu);
    if (s.state == Session::State::Hosting) {
        Frame end = ChangeFrame(ChangeOp::SessionEnd, 0);
        // Only the migration bit is sent along, which tells the peers whether this session may go
        // on under another host.
        end.flags = s.desc.flags & DPSESSION_MIGRATEHOST;
        s.QueueAll(end, 0);
        // Queued frames, the SessionEnd among them, must be flushed before ClearSession takes the
        // connections down. The mutex is held throughout, so other calls on the object wait for
        // it.
        s.Flush(1000);
    } else if (s.state == Session::State::Joined) {
        s.Flush(1000);
    }
    s.ClearSession();
    return DP_OK;
}

// The caller sets desc->size beforehand; it is checked and left as it is. Everything else is taken
// from Record().
HRESULT DirectPlay::GetSessionDesc(DPSESSIONDESC2 *desc) {
    if (!desc || desc->size != sizeof(DPSESSIONDESC2))
        return DPERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> g(s_->mu);
    if (s_->state != Session::State::Hosting && s_->state != Session::State::Joined)
        return DPERR_NOCONNECTION;
    SessionRecord r = s_->Record();
    desc->flags = r.flags;
    desc->instance = r.instance;
    desc->application = r.application;
    desc->maxPlayers = r.maxPlayers;
    desc->currentPlayers = r.currentPlayers;
    CopyName(desc->sessionName, r.name);
    return DP_OK;
}

// Only the host may change the description, and a joined peer gets DPERR_ACCESSDENIED to set it
// apart from having no session. Just the name, flags and maxPlayers are taken; a changed instance
// or application in desc has no effect.
HRESULT DirectPlay::SetSessionDesc(const DPSESSIONDESC2 *desc, uint32_t flags) {
    if (!desc || desc->size != sizeof(DPSESSIONDESC2))
        return DPERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> g(s_->mu);
    if (s_->state == Session::State::Joined)
        return DPERR_ACCESSDENIED;
    if (s_->state != Session::State::Hosting)
        return DPERR_NOCONNECTION;
    Frame q;
    q.op = ChangeOp::SessionDesc;
    q.name = BoundedName(desc->sessionName);
    q.flags = desc->flags;
    q.c = desc->maxPlayers;
    return s_->Run(q, nullptr);
}

HRESULT DirectPlay::GetCaps(DPCAPS *caps, uint32_t flags) {
    if (!caps)
        return DPERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> g(s_->mu);
    if (!s_->initialized)
        return DPERR_UNINITIALIZED;
    *caps = DPCAPS{};
    caps->size = sizeof *caps;
    caps->flags = DPCAPS_GUARANTEEDOPTIMIZED | DPCAPS_GUARANTEEDSUPPORTED | DPCAPS_ASYNCSUPPORTED |
                  DPCAPS_ASYNCCANCELSUPPORTED | DPCAPS_ASYNCCANCELALLSUPPORTED |
                  (s_->state == Session::State::Hosting ? uint32_t(DPCAPS_ISHOST) : 0u);
    caps->maxBufferSize = MaxMessageSize;
    caps->maxPlayers = MaxSessionPlayers;
    caps->maxLocalPlayers = MaxPeerPlayers;
    // 4 + 1 + 4 * 4 makes 21 bytes.
    caps->headerLength = MessageHeaderSize;
    return DP_OK;
}

// GetCaps locks and unlocks by itself, so the lock is taken only after it returns; holding it
// across the call would deadlock. If the player turns out to be unknown, caps has already been
// filled in.
HRESULT DirectPlay::GetPlayerCaps(DPID player, DPCAPS *caps, uint32_t flags) {
    HRESULT hr = GetCaps(caps, flags);
    if (hr != DP_OK)
        return hr;
    std::lock_guard<std::mutex> g(s_->mu);
    auto it = s_->table.find(player);
    if (it == s_->table.end() || it->second.playerType != DPPLAYERTYPE_PLAYER)
        return DPERR_INVALIDPLAYER;
    // GetCaps set this bit for the local object. Here it must describe the peer that owns the
    // player, so a joined peer sees it set for the host's players and clear for its own.
    caps->flags &= ~uint32_t(DPCAPS_ISHOST);
    if (it->second.owner == s_->hostPeer)
        caps->flags |= DPCAPS_ISHOST;
    return DP_OK;
}

namespace {

// Starts a change request for Run: a is the object changed, c the other party or 0, d the player
// type, or 0 where the operation does not need one.
Frame Request(ChangeOp op, uint32_t a, uint32_t c, uint32_t type) {
    Frame f;
    f.op = op;
    f.a = a;
    f.c = c;
    f.d = type;
    return f;
}

// The caller must hold the lock. DP_OK is zero, which is what lets callers write "if (HRESULT hr =
// InSession(s)) return hr;". A lost session has its own error; a join still under way counts as no
// connection.
HRESULT InSession(Session &s) {
    if (s.state == Session::State::Hosting || s.state == Session::State::Joined)
        return DP_OK;
    return s.state == Session::State::Lost ? DPERR_SESSIONLOST : DPERR_NOCONNECTION;
}

} // namespace

HRESULT DirectPlay::CreatePlayer(DPID *id, const char *shortName, Event *event, const void *data,
                                 uint32_t dataSize, uint32_t flags) {
    if (!id || dataSize > MaxMessageSize || (dataSize && !data))
        return DPERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> g(s_->mu);
    if (HRESULT hr = InSession(*s_))
        return hr;
    Frame q = Request(ChangeOp::CreatePlayer, 0, 0, DPPLAYERTYPE_PLAYER);
    q.name = BoundedName(shortName);
    q.flags = flags;
    if (dataSize)
        q.data.assign(static_cast<const uint8_t *>(data),
                      static_cast<const uint8_t *>(data) + dataSize);
    // The new id goes into a local first, so *id is left untouched when Run fails.
    DPID made = 0;
    HRESULT hr = s_->Run(q, &made);
    if (hr != DP_OK)
        return hr;
    *id = made;
    // Messages may have been queued for the new player before its event was registered, and nobody
    // was signalled for those. Setting the event now keeps the caller from sleeping on a queue
    // that already holds something; setting it repeatedly does no harm, as it simply stays set.
    if (event && s_->IsLocal(made)) {
        s_->events[made] = event;
        for (const InMessage &m : s_->inbox)
            if (m.to == made)
                Event_Set(event);
    }
    return DP_OK;
}

// Unlike the name and data calls, this first checks that the id is a player owned by this peer.
HRESULT DirectPlay::DestroyPlayer(DPID player) {
    std::lock_guard<std::mutex> g(s_->mu);
    if (HRESULT hr = InSession(*s_))
        return hr;
    if (!s_->IsPlayer(player) || !s_->IsLocal(player))
        return DPERR_INVALIDPLAYER;
    return s_->Run(Request(ChangeOp::DestroyPlayer, player, 0, DPPLAYERTYPE_PLAYER), nullptr);
}

HRESULT DirectPlay::CreateGroup(DPID *id, const char *shortName, const void *data,
                                uint32_t dataSize, uint32_t flags) {
    if (!id || dataSize > MaxMessageSize || (dataSize && !data))
        return DPERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> g(s_->mu);
    if (HRESULT hr = InSession(*s_))
        return hr;
    // Groups share the CreatePlayer operation and the same table with players; only the type in
    // field d tells them apart.
    Frame q = Request(ChangeOp::CreatePlayer, 0, 0, DPPLAYERTYPE_GROUP);
    q.name = BoundedName(shortName);
    q.flags = flags;
    if (dataSize)
        q.data.assign(static_cast<const uint8_t *>(data),
                      static_cast<const uint8_t *>(data) + dataSize);
    return s_->Run(q, id);
}

HRESULT DirectPlay::DestroyGroup(DPID group) {
    std::lock_guard<std::mutex> g(s_->mu);
    if (HRESULT hr = InSession(*s_))
        return hr;
    if (!s_->IsGroup(group) || !s_->IsLocal(group))
        return DPERR_INVALIDGROUP;
    return s_->Run(Request(ChangeOp::DestroyPlayer, group, 0, DPPLAYERTYPE_GROUP), nullptr);
}

namespace {

// One entry copied out of the table, so that EnumKind can call back without the lock.
struct Listed {
    DPID id;
    uint32_t type;
    std::string name;
    uint32_t flags;
};

// Players and groups are listed alike, told apart by type. The list is a snapshot: a callback may
// create or destroy entries, but ones destroyed meanwhile are still reported and new ones are not.
HRESULT EnumKind(Session &s, uint32_t type, DirectPlay::EnumPlayersCallback callback, void *context,
                 uint32_t flags) {
    if (!callback)
        return DPERR_INVALIDPARAMS;
    std::vector<Listed> list;
    {
        std::lock_guard<std::mutex> g(s.mu);
        if (HRESULT hr = InSession(s))
            return hr;
        const bool local = flags & DPENUMPLAYERS_LOCAL, remote = flags & DPENUMPLAYERS_REMOTE;
        for (const auto &p : s.table) {
            if (p.second.playerType != type)
                continue;
            bool mine = p.second.owner == s.myPeer;
            // Neither flag, or both, means no restriction. With only DPENUMPLAYERS_REMOTE, an
            // entry owned by this peer is skipped; with only DPENUMPLAYERS_LOCAL, an entry owned
            // by another.
            if ((local || remote) && !((local && mine) || (remote && !mine)))
                continue;
            list.push_back(
                Listed{p.first, type, p.second.name, mine ? uint32_t(DPPLAYER_LOCAL) : 0u});
        }
    }
    for (const Listed &l : list)
        if (!callback(l.id, l.type, l.name.c_str(), l.flags, context))
            break;
    return DP_OK;
}

// Meant to be called twice: with null data or too small a size it writes the bytes needed and
// returns DPERR_BUFFERTOOSMALL, then the caller retries. The name may have grown in between, so
// the retry can fail the same way.
HRESULT NameOf(Session &s, DPID id, uint32_t type, void *data, uint32_t *size) {
    if (!size)
        return DPERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> g(s.mu);
    auto it = s.table.find(id);
    if (it == s.table.end() || it->second.playerType != type)
        return type == DPPLAYERTYPE_GROUP ? DPERR_INVALIDGROUP : DPERR_INVALIDPLAYER;
    const std::string &name = it->second.name;
    // Record, text and terminator share one buffer: the name "Ann" needs sizeof(DPNAME) + 4 bytes.
    uint32_t need = uint32_t(sizeof(DPNAME) + name.size() + 1);
    if (!data || *size < need) {
        *size = need;
        return DPERR_BUFFERTOOSMALL;
    }
    DPNAME *rec = static_cast<DPNAME *>(data);
    // The text sits right behind the record and shortName points at it, inside the caller's
    // buffer. Copying or moving that buffer elsewhere leaves the pointer aimed at the old place.
    char *text = reinterpret_cast<char *>(rec + 1);
    std::memcpy(text, name.c_str(), name.size() + 1);
    rec->size = sizeof(DPNAME);
    rec->flags = 0;
    rec->shortName = text;
    rec->longName = nullptr;
    *size = need;
    return DP_OK;
}

HRESULT FlagsOf(Session &s, DPID id, uint32_t type, uint32_t *flags) {
    if (!flags)
        return DPERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> g(s.mu);
    auto it = s.table.find(id);
    if (it == s.table.end() || it->second.playerType != type)
        return type == DPPLAYERTYPE_GROUP ? DPERR_INVALIDGROUP : DPERR_INVALIDPLAYER;
    *flags = it->second.owner == s.myPeer ? uint32_t(DPPLAYER_LOCAL) : 0u;
    // The extra bit is for players only, and is worked out at each call from ServerPlayer(), so it
    // follows a change of server player.
    if (type == DPPLAYERTYPE_PLAYER && id == s.ServerPlayer())
        *flags |= DPPLAYER_SERVERPLAYER;
    return DP_OK;
}

// Locks by itself, so callers must not hold the mutex. They build the request beforehand from
// their arguments alone, which needs no lock.
HRESULT Change(Session &s, Frame q) {
    std::lock_guard<std::mutex> g(s.mu);
    if (HRESULT hr = InSession(s))
        return hr;
    return s.Run(q, nullptr);
}

} // namespace

// The instance argument plays no part: the listing is of the session this object is in.
HRESULT DirectPlay::EnumPlayers(const GUID *instance, EnumPlayersCallback callback, void *context,
                                uint32_t flags) {
    return EnumKind(*s_, DPPLAYERTYPE_PLAYER, callback, context, flags);
}

HRESULT DirectPlay::EnumGroups(const GUID *instance, EnumPlayersCallback callback, void *context,
                               uint32_t flags) {
    return EnumKind(*s_, DPPLAYERTYPE_GROUP, callback, context, flags);
}

HRESULT DirectPlay::GetPlayerName(DPID player, void *data, uint32_t *size) {
    return NameOf(*s_, player, DPPLAYERTYPE_PLAYER, data, size);
}

HRESULT DirectPlay::GetGroupName(DPID group, void *data, uint32_t *size) {
    return NameOf(*s_, group, DPPLAYERTYPE_GROUP, data, size);
}

HRESULT DirectPlay::SetPlayerName(DPID player, const char *shortName, uint32_t flags) {
    Frame q = Request(ChangeOp::SetName, player, 0, DPPLAYERTYPE_PLAYER);
    q.name = BoundedName(shortName);
    return Change(*s_, q);
}

HRESULT DirectPlay::SetGroupName(DPID group, const char *shortName, uint32_t flags) {
    Frame q = Request(ChangeOp::SetName, group, 0, DPPLAYERTYPE_GROUP);
    q.name = BoundedName(shortName);
    return Change(*s_, q);
}

HRESULT DirectPlay::SetPlayerData(DPID player, const void *data, uint32_t size, uint32_t flags) {
    if (size > MaxMessageSize || (size && !data))
        return DPERR_INVALIDPARAMS;
    Frame q = Request(ChangeOp::SetData, player, 0, DPPLAYERTYPE_PLAYER);
    // Size 0 with null data gives an empty range, which sends an empty data block.
    q.data.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
    return Change(*s_, q);
}

HRESULT DirectPlay::SetGroupData(DPID group, const void *data, uint32_t size, uint32_t flags) {
    if (size > MaxMessageSize || (size && !data))
        return DPERR_INVALIDPARAMS;
    Frame q = Request(ChangeOp::SetData, group, 0, DPPLAYERTYPE_GROUP);
    q.data.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
    return Change(*s_, q);
}

HRESULT DirectPlay::GetPlayerFlags(DPID player, uint32_t *flags) {
    return FlagsOf(*s_, player, DPPLAYERTYPE_PLAYER, flags);
}

HRESULT DirectPlay::GetGroupFlags(DPID group, uint32_t *flags) {
    return FlagsOf(*s_, group, DPPLAYERTYPE_GROUP, flags);
}

// In the membership requests the containing group goes in a and the member in c, so swapping the
// two arguments changes the meaning.
HRESULT DirectPlay::AddPlayerToGroup(DPID group, DPID player) {
    return Change(*s_, Request(ChangeOp::AddPlayerToGroup, group, player, 0));
}

HRESULT DirectPlay::DeletePlayerFromGroup(DPID group, DPID player) {
    return Change(*s_, Request(ChangeOp::DeletePlayerFromGroup, group, player, 0));
}

HRESULT DirectPlay::AddGroupToGroup(DPID parent, DPID group) {
    return Change(*s_, Request(ChangeOp::AddGroupToGroup, parent, group, 0));
}

HRESULT DirectPlay::DeleteGroupFromGroup(DPID parent, DPID group) {
    return Change(*s_, Request(ChangeOp::DeleteGroupFromGroup, parent, group, 0));
}

HRESULT DirectPlay::SetGroupOwner(DPID group, DPID owner) {
    return Change(*s_, Request(ChangeOp::SetGroupOwner, group, owner, 0));
}

HRESULT DirectPlay::GetGroupParent(DPID group, DPID *parent) {
    if (!parent)
        return DPERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> g(s_->mu);
    // This check has to come before the lookup below, because operator[] would add an empty entry
    // to the table for an unknown id.
    if (!s_->IsGroup(group))
        return DPERR_INVALIDGROUP;
    *parent = s_->table[group].parent;
    return DP_OK;
}

// Sends at priority 0 and does not report the message id. DPSEND_ASYNC still works through flags,
// so DPERR_PENDING can come back from here too.
HRESULT DirectPlay::Send(DPID from, DPID to, uint32_t flags, const void *data, uint32_t size) {
    return SendEx(from, to, flags, data, size, 0, 0, nullptr, nullptr);
}

// Arguments are checked before the lock, then the sender must be a player of this peer. A
// synchronous send returns DP_OK; an asynchronous one returns DPERR_PENDING, which here means
// accepted, even if it has already completed.
HRESULT DirectPlay::SendEx(DPID from, DPID to, uint32_t flags, const void *data, uint32_t size,
                           uint32_t priority, uint32_t timeout, void *context,
                           uint32_t *messageId) {
    if (size && !data)
        return DPERR_INVALIDPARAMS;
    if (size > MaxMessageSize)
        return DPERR_SENDTOOBIG;
    if (priority > 65535)
        return DPERR_INVALIDPRIORITY;
    Session &s = *s_;
    std::lock_guard<std::mutex> g(s.mu);
    if (HRESULT hr = InSession(s))
        return hr;
    if (!s.IsPlayer(from) || !s.IsLocal(from))
        return DPERR_INVALIDPLAYER;
    // Resolve the alias first, so the table check below sees a real id. DPID_ALLPLAYERS is exempt
    // from that check because it names no single entry.
    if (to == DPID_SERVERPLAYER)
        to = s.ServerPlayer();
    if (to != DPID_ALLPLAYERS && !s.table.count(to))
        return DPERR_INVALIDPLAYER;
    // Numbered whether or not the caller asked for the id, since the same number goes to Deliver
    // and is what CancelMessage looks for.
    uint32_t id = s.nextMessageId++;
    if (messageId)
        *messageId = id;
    std::shared_ptr<AsyncSend> async;
    if (flags & DPSEND_ASYNC) {
        async = std::make_shared<AsyncSend>();
        async->from = from;
        async->to = to;
        async->messageId = id;
    }
    std::vector<uint8_t> bytes(static_cast<const uint8_t *>(data),
                               static_cast<const uint8_t *>(data) + size);
    s.Deliver(from, to, bytes, s.myPeer, async, priority, id);
    // A peer this send found full goes now, not when the object's thread next runs.
    s.DropOverflowed();
    if (!async)
        return DP_OK;
    // With nothing outstanding, no later event would finish this send, so its completion is issued
    // here.
    if (async->remaining == 0)
        s.CompleteSend(*async);
    return DPERR_PENDING;
}

// Hands out the oldest message that passes the filters. It does not ask for a live session, so
// messages already in the inbox can still be read after the session is lost.
HRESULT DirectPlay::Receive(DPID *from, DPID *to, uint32_t flags, void *data, uint32_t *size) {
    if (!from || !to || !size)
        return DPERR_INVALIDPARAMS;
    Session &s = *s_;
    std::lock_guard<std::mutex> g(s.mu);
    // from and to are read as filters when their flags are set, and overwritten with the message's
    // real ids on success.
    if ((flags & DPRECEIVE_TOPLAYER) && !(s.IsPlayer(*to) && s.IsLocal(*to)))
        return DPERR_INVALIDPLAYER;
    for (auto it = s.inbox.begin(); it != s.inbox.end(); ++it) {
        if ((flags & DPRECEIVE_TOPLAYER) && it->to != *to)
            continue;
        if ((flags & DPRECEIVE_FROMPLAYER) && it->from != *from)
            continue;
        uint32_t need = uint32_t(it->data.size());
        // The message stays queued, from and to are not written, and *size tells how much to
        // provide. The search ends here: a later, smaller message is not offered instead.
        if (!data || *size < need) {
            *size = need;
            return DPERR_BUFFERTOOSMALL;
        }
        if (need)
            std::memcpy(data, it->data.data(), need);
        *size = need;
        *from = it->from;
        *to = it->to;
        if (!(flags & DPRECEIVE_PEEK)) {
            // The counter is looked up before TakeIn, because the iterator must not be used once
            // the message is taken. A peek skips all this and leaves both message and count in
            // place.
            InCount &count = s.inCount[it->to];
            s.TakeIn(it);
            // The full-queue warning is written once until the player has emptied its queue.
            if (count.messages == 0)
                count.warned = false;
        }
        return DP_OK;
    }
    return DPERR_NOMESSAGES;
}

// Drops queued messages with a priority from lowest to highest, both included; from 0 means any
// sender. Finding nothing to drop is still DP_OK, unlike in CancelMessage.
HRESULT DirectPlay::CancelPriority(uint32_t lowest, uint32_t highest, uint32_t flags, DPID from) {
    if (lowest > highest || highest > 65535)
        return DPERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> g(s_->mu);
    for (auto &c : s_->conns) {
        // The frame being written stays: it is partly on the wire.
        for (size_t i = c->outAt > 0 ? 1 : 0; i < c->out.size();) {
            // Only frames marked as messages qualify, so the session's own traffic is kept. After
            // EraseOut the next frame moves into slot i, so i stays put: with priorities 1, 5, 9
            // and range 4 to 6, slot 1 is erased and then examined again as the 9. The reference o
            // is dead after the erase.
            const OutFrame &o = c->out[i];
            if (o.message && o.priority >= lowest && o.priority <= highest &&
                (from == 0 || o.from == from))
                s_->EraseOut(*c, i);
            else
                ++i;
        }
    }
    return DP_OK;
}

// A message to several peers has a frame in several queues, so the search goes on after a hit. One
// removed frame is enough for DP_OK, even if other copies have already gone out.
HRESULT DirectPlay::CancelMessage(uint32_t messageId, uint32_t flags) {
    std::lock_guard<std::mutex> g(s_->mu);
    bool cancelled = false;
    for (auto &c : s_->conns) {
        for (size_t i = c->outAt > 0 ? 1 : 0; i < c->out.size();) {
            // Id 0 matches nothing, so cancelling it yields DPERR_CANCELFAILED.
            if (c->out[i].message && c->out[i].messageId == messageId && messageId != 0) {
                s_->EraseOut(*c, i);
                cancelled = true;
            } else {
                ++i;
            }
        }
    }
    return cancelled ? DP_OK : DPERR_CANCELFAILED;
}

// Counts the send queues or the inbox, depending on DPMESSAGEQUEUE_SEND. Zero for from or to
// matches anyone, and either output pointer may be null.
HRESULT DirectPlay::GetMessageQueue(DPID from, DPID to, uint32_t flags, uint32_t *messages,
                                    uint32_t *bytes) {
    std::lock_guard<std::mutex> g(s_->mu);
    if (HRESULT hr = InSession(*s_))
        return hr;
    // Counted wide and reported saturated, so a count never wraps.
    uint64_t n = 0, b = 0;
    // Counted per connection, so a message still queued to three peers adds 3. Frames partly
    // written are included, although they can no longer be cancelled.
    if (flags & DPMESSAGEQUEUE_SEND) {
        for (auto &c : s_->conns)
            for (const OutFrame &o : c->out)
                if (o.message && (from == 0 || o.from == from) && (to == 0 || o.to == to)) {
                    ++n;
                    b += o.size;
                }
    } else {
        for (const InMessage &m : s_->inbox)
            if ((from == 0 || m.from == from) && (to == 0 || m.to == to)) {
                ++n;
                b += m.data.size();
            }
    }
    // A total of 5,000,000,000 bytes, for instance, is reported as 4,294,967,295.
    if (messages)
        *messages = n > UINT32_MAX ? UINT32_MAX : uint32_t(n);
    if (bytes)
        *bytes = b > UINT32_MAX ? UINT32_MAX : uint32_t(b);
    return DP_OK;
}

HRESULT DirectPlay::GetMessageCount(DPID player, uint32_t *count) {
    if (!count)
        return DPERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> g(s_->mu);
    if (!s_->IsPlayer(player) || !s_->IsLocal(player))
        return DPERR_INVALIDPLAYER;
    uint32_t n = 0;
    for (const InMessage &m : s_->inbox)
        n += m.to == player;
    *count = n;
    return DP_OK;
}

// Gives the address of the peer that owns the player, as a compound address of provider and host
// text. It carries no port, so InitializeConnection would use the default port with it.
HRESULT DirectPlay::GetPlayerAddress(DPID player, void *data, uint32_t *size) {
    if (!size)
        return DPERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> g(s_->mu);
    if (!s_->IsPlayer(player))
        return DPERR_INVALIDPLAYER;
    auto it = s_->table.find(player);
    uint32_t address = it->second.owner == s_->myPeer ? ListenAddress() : s_->hostAddress;
    // The peer table is asked with count first, so that operator[] does not add an entry for an
    // unknown peer. An owner missing from it, as the host may be, keeps the host address chosen
    // above.
    if (it->second.owner != s_->myPeer && s_->peers.count(it->second.owner))
        address = s_->peers[it->second.owner].address;
    in_addr a{htonl(address)};
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a, text, sizeof text);
    // The length includes the terminator, which AddressPart insists on when it reads the address
    // back.
    DPCOMPOUNDADDRESSELEMENT e[2] = {{DPAID_ServiceProvider, sizeof(GUID), &DPSPGUID_TCPIP},
                                     {DPAID_INet, uint32_t(std::strlen(text) + 1), text}};
    DirectPlayLobby lobby;
    return lobby.CreateCompoundAddress(e, 2, data, size);
}

// Gives 0 unless hosting, even though a joined peer may have a listener open in case it becomes
// host.
uint16_t DirectPlay::SessionPort() {
    std::lock_guard<std::mutex> g(s_->mu);
    return s_->state == Session::State::Hosting ? s_->listenPort : 0;
}

uint64_t DirectPlay::AcceptCalls() {
    std::lock_guard<std::mutex> g(s_->mu);
    return s_->acceptCalls;
}

} // namespace net
