// The session tables and their changes, the frames that carry them, and the DirectPlay calls.

#include "platform/net/net_local.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <unistd.h>

namespace net {

namespace {

constexpr char ConnectionName[] = "TCP/IP Connection";
// Bytes a message frame adds before the data: length, kind, from, to, flags, data length.
constexpr uint32_t MessageHeaderSize = 4 + 1 + 4 * 4;

void CopyName(char *dst, const std::string &src) {
    size_t n = src.size() > MaxNameLength ? MaxNameLength : src.size();
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

std::string BoundedName(const char *name) {
    if (!name)
        return std::string();
    return std::string(name, strnlen(name, MaxNameLength));
}

GUID NewInstance() {
    static std::mutex lock;
    static std::mt19937_64 gen(uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                               uint64_t(getpid()));
    std::lock_guard<std::mutex> g(lock);
    GUID id;
    for (int i = 0; i < 16; i += 8) {
        uint64_t v = gen();
        std::memcpy(id.b + i, &v, 8);
    }
    return id;
}

Frame ChangeFrame(ChangeOp op, uint32_t a, uint32_t c = 0) {
    Frame f;
    f.kind = FrameKind::Change;
    f.op = op;
    f.a = a;
    f.c = c;
    return f;
}

struct AddressParts {
    bool provider = false;
    GUID sp = {};
    std::string host;
    uint32_t port = 0;
    bool bad = false;
};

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
        std::memcpy(&v, b, 2);
        p.port = v;
    }
    return true;
}

} // namespace

// ---- tables ----

Session::Session() { Start(); }

Session::~Session() {
    Stop();
    std::lock_guard<std::mutex> g(mu);
    ClearSession();
    if (udp >= 0)
        close(udp);
}

bool Session::IsLocal(DPID id) const {
    auto it = table.find(id);
    return it != table.end() && it->second.owner == myPeer;
}

bool Session::IsPlayer(DPID id) const {
    auto it = table.find(id);
    return it != table.end() && it->second.playerType == DPPLAYERTYPE_PLAYER;
}

bool Session::IsGroup(DPID id) const {
    auto it = table.find(id);
    return it != table.end() && it->second.playerType == DPPLAYERTYPE_GROUP;
}

uint32_t Session::PlayerCount() const {
    uint32_t n = 0;
    for (const auto &p : table)
        n += p.second.playerType == DPPLAYERTYPE_PLAYER;
    return n;
}

SessionRecord Session::Record() const {
    SessionRecord r = desc;
    r.currentPlayers = PlayerCount();
    r.port = listenPort;
    return r;
}

void Session::UpdateAnswerer() {
    if (answererRegistered)
        Answerer_Update(this, Record());
}

DPID Session::ServerPlayer() const {
    for (const auto &p : table)
        if (p.second.owner == hostPeer && p.second.playerType == DPPLAYERTYPE_PLAYER)
            return p.first;
    return 0;
}

void Session::PostTo(DPID to, DPID from, const void *data, size_t size) {
    InMessage m;
    m.from = from;
    m.to = to;
    m.data.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
    inbox.push_back(std::move(m));
    auto e = events.find(to);
    if (e != events.end())
        Event_Set(e->second);
}

void Session::PostSystem(const DPMSG_SYSTEM &msg, DPID except, const std::string &name,
                         const std::string &newName) {
    std::vector<uint8_t> bytes(sizeof msg);
    std::memcpy(bytes.data(), &msg, sizeof msg);
    for (const std::string *text : {&name, &newName}) {
        size_t n = text->size() > MaxNameLength ? MaxNameLength : text->size();
        bytes.insert(bytes.end(), text->begin(), text->begin() + long(n));
        bytes.push_back(0);
    }
    for (const auto &p : table)
        if (p.second.owner == myPeer && p.second.playerType == DPPLAYERTYPE_PLAYER &&
            p.first != except)
            PostTo(p.first, DPID_SYSMSG, bytes.data(), bytes.size());
}

bool SystemMessage_Read(const void *data, size_t size, DPMSG_SYSTEM *msg, const char **name,
                        size_t *nameLength, const char **newName, size_t *newNameLength) {
    static const char empty[1] = "";
    *name = *newName = empty;
    *nameLength = *newNameLength = 0;
    if (!data || size < sizeof *msg)
        return false;
    std::memcpy(msg, data, sizeof *msg);
    const char *p = static_cast<const char *>(data) + sizeof *msg;
    size_t left = size - sizeof *msg;
    const char **out[2] = {name, newName};
    size_t *lengths[2] = {nameLength, newNameLength};
    for (int i = 0; i < 2; ++i) {
        const char *end = static_cast<const char *>(std::memchr(p, 0, left));
        if (!end)
            break;
        *out[i] = p;
        *lengths[i] = size_t(end - p);
        left -= size_t(end - p) + 1;
        p = end + 1;
    }
    return true;
}

void Session::CompleteSend(const AsyncSend &a) {
    if (!IsLocal(a.from))
        return;
    DPMSG_SYSTEM done{};
    done.type = DPSYS_SENDCOMPLETE;
    done.id = a.from;
    done.to = a.to;
    done.messageId = a.messageId;
    done.result = DP_OK;
    std::vector<uint8_t> bytes(sizeof done + 2, 0);
    std::memcpy(bytes.data(), &done, sizeof done);
    PostTo(a.from, DPID_SYSMSG, bytes.data(), bytes.size());
}

void Session::RemovePeerPlayers(uint32_t peer) {
    std::vector<DPID> gone;
    for (const auto &p : table)
        if (p.second.owner == peer)
            gone.push_back(p.first);
    for (DPID id : gone) {
        Frame f = ChangeFrame(ChangeOp::DestroyPlayer, id);
        if (state == State::Hosting)
            Publish(f);
        else
            ApplyChange(f);
    }
}

void Session::ClearSession() {
    if (answererRegistered) {
        Answerer_Unregister(this);
        answererRegistered = false;
    }
    for (auto &c : conns)
        CloseConn(*c);
    conns.clear();
    CloseListener();
    table.clear();
    members.clear();
    peers.clear();
    events.clear();
    inbox.clear();
    awaitedPeers.clear();
    for (auto &a : answers)
        if (!a.second.done)
            a.second = Answer{true, DPERR_CONNECTIONLOST, 0};
    cv.notify_all();
    desc = SessionRecord();
    state = State::None;
    myPeer = hostPeer = 0;
    nextPeer = 2;
    nextId = FirstPlayerId;
}

HRESULT Session::Authorize(const Frame &q, uint32_t peer, Frame &change) {
    change = Frame();
    change.kind = FrameKind::Change;
    change.op = q.op;
    change.a = q.a;
    change.c = q.c;
    change.d = q.d;
    change.flags = q.flags;
    change.name = q.name;
    change.data = q.data;
    const bool group = q.d == DPPLAYERTYPE_GROUP;
    const HRESULT invalid = group ? DPERR_INVALIDGROUP : DPERR_INVALIDPLAYER;
    auto owned = [&](DPID id) { return table.count(id) && table[id].owner == peer; };
    switch (q.op) {
    case ChangeOp::CreatePlayer:
        if (!group && (desc.flags & DPSESSION_NEWPLAYERSDISABLED))
            return DPERR_NONEWPLAYERS;
        if (!group && desc.maxPlayers > 0 && PlayerCount() >= desc.maxPlayers)
            return DPERR_ACCESSDENIED;
        if (table.size() >= MaxSessionPlayers)
            return group ? DPERR_CANTCREATEGROUP : DPERR_CANTADDPLAYER;
        change.a = nextId++;
        change.c = peer;
        change.d = group ? DPPLAYERTYPE_GROUP : DPPLAYERTYPE_PLAYER;
        return DP_OK;
    case ChangeOp::DestroyPlayer:
    case ChangeOp::SetName:
    case ChangeOp::SetData:
        if (group ? !IsGroup(q.a) : !IsPlayer(q.a))
            return invalid;
        return owned(q.a) ? DP_OK : DPERR_ACCESSDENIED;
    case ChangeOp::AddPlayerToGroup:
        if (!IsGroup(q.a))
            return DPERR_INVALIDGROUP;
        return IsPlayer(q.c) ? DP_OK : DPERR_INVALIDPLAYER;
    case ChangeOp::DeletePlayerFromGroup:
        if (!IsGroup(q.a))
            return DPERR_INVALIDGROUP;
        return members.count({q.a, q.c}) ? DP_OK : DPERR_INVALIDPLAYER;
    case ChangeOp::AddGroupToGroup: {
        if (!IsGroup(q.a) || !IsGroup(q.c) || q.a == q.c || table[q.c].parent != 0)
            return DPERR_INVALIDGROUP;
        // No group may end up inside itself.
        for (DPID up = q.a, steps = 0; up != 0 && steps < MaxSessionPlayers; ++steps) {
            if (up == q.c)
                return DPERR_INVALIDGROUP;
            up = table.count(up) ? table[up].parent : 0;
        }
        return DP_OK;
    }
    case ChangeOp::DeleteGroupFromGroup:
        if (!IsGroup(q.a) || !IsGroup(q.c) || table[q.c].parent != q.a)
            return DPERR_INVALIDGROUP;
        return DP_OK;
    case ChangeOp::SetGroupOwner:
        if (!IsGroup(q.a))
            return DPERR_INVALIDGROUP;
        return q.c == 0 || IsPlayer(q.c) ? DP_OK : DPERR_INVALIDPLAYER;
    case ChangeOp::SessionDesc:
        return peer == myPeer ? DP_OK : DPERR_ACCESSDENIED;
    default:
        return DPERR_INVALIDPARAMS;
    }
}

void Session::ApplyChange(const Frame &f) {
    DPMSG_SYSTEM m{};
    std::string name;
    auto it = table.find(f.a);
    switch (f.op) {
    case ChangeOp::CreatePlayer: {
        if (f.a < FirstPlayerId || it != table.end())
            return;
        PlayerRecord p;
        p.id = f.a;
        p.owner = f.c;
        p.playerType = f.d == DPPLAYERTYPE_GROUP ? DPPLAYERTYPE_GROUP : DPPLAYERTYPE_PLAYER;
        p.flags = f.flags;
        p.name = f.name;
        p.data = f.data;
        table[p.id] = p;
        if (p.id >= nextId)
            nextId = p.id + 1;
        m.type = DPSYS_CREATEPLAYERORGROUP;
        m.playerType = p.playerType;
        m.id = p.id;
        m.currentPlayers = PlayerCount();
        PostSystem(m, p.id, p.name);
        break;
    }
    case ChangeOp::DestroyPlayer: {
        if (it == table.end())
            return;
        PlayerRecord p = it->second;
        table.erase(it);
        for (auto g = members.begin(); g != members.end();)
            g = g->first == p.id || g->second == p.id ? members.erase(g) : std::next(g);
        for (auto &q : table) {
            if (q.second.parent == p.id)
                q.second.parent = 0;
            if (q.second.groupOwner == p.id)
                q.second.groupOwner = 0;
        }
        // Its queued messages and its event go with it.
        for (auto q = inbox.begin(); q != inbox.end();)
            q = q->to == p.id ? inbox.erase(q) : std::next(q);
        events.erase(p.id);
        m.type = DPSYS_DESTROYPLAYERORGROUP;
        m.playerType = p.playerType;
        m.id = p.id;
        PostSystem(m, p.id, p.name);
        break;
    }
    case ChangeOp::AddPlayerToGroup:
    case ChangeOp::DeletePlayerFromGroup: {
        bool add = f.op == ChangeOp::AddPlayerToGroup;
        if (!IsGroup(f.a) || !IsPlayer(f.c))
            return;
        if (add ? !members.insert({f.a, f.c}).second : members.erase({f.a, f.c}) == 0)
            return;
        m.type = add ? DPSYS_ADDPLAYERTOGROUP : DPSYS_DELETEPLAYERFROMGROUP;
        m.group = f.a;
        m.id = f.c;
        PostSystem(m, 0);
        break;
    }
    case ChangeOp::AddGroupToGroup:
    case ChangeOp::DeleteGroupFromGroup: {
        bool add = f.op == ChangeOp::AddGroupToGroup;
        auto child = table.find(f.c);
        if (!IsGroup(f.a) || child == table.end())
            return;
        child->second.parent = add ? f.a : 0;
        m.type = add ? DPSYS_ADDGROUPTOGROUP : DPSYS_DELETEGROUPFROMGROUP;
        m.group = f.a;
        m.id = f.c;
        m.playerType = DPPLAYERTYPE_GROUP;
        PostSystem(m, 0);
        break;
    }
    case ChangeOp::SetName:
        if (it == table.end())
            return;
        m.type = DPSYS_SETPLAYERORGROUPNAME;
        m.playerType = it->second.playerType;
        m.id = f.a;
        name = it->second.name;
        it->second.name = f.name;
        PostSystem(m, f.a, name, f.name);
        break;
    case ChangeOp::SetData:
        if (it == table.end())
            return;
        it->second.data = f.data;
        m.type = DPSYS_SETPLAYERORGROUPDATA;
        m.playerType = it->second.playerType;
        m.id = f.a;
        PostSystem(m, f.a, it->second.name);
        break;
    case ChangeOp::SetGroupOwner:
        if (it == table.end())
            return;
        m.type = DPSYS_GROUPOWNERCHANGED;
        m.playerType = DPPLAYERTYPE_GROUP;
        m.group = f.a;
        m.oldOwner = it->second.groupOwner;
        m.id = f.c;
        it->second.groupOwner = f.c;
        PostSystem(m, 0, it->second.name);
        break;
    case ChangeOp::SessionDesc:
        desc.name = f.name;
        desc.flags = f.flags;
        desc.maxPlayers = f.c;
        m.type = DPSYS_SETSESSIONDESC;
        PostSystem(m, 0, f.name);
        break;
    case ChangeOp::PeerJoined:
        if (f.a != myPeer)
            peers[f.a] = PeerRecord{f.a, f.c, f.d};
        break;
    case ChangeOp::PeerLeft:
        peers.erase(f.a);
        break;
    case ChangeOp::SessionEnd:
        break;
    }
    UpdateAnswerer();
}

void Session::Publish(const Frame &change) {
    QueueAll(change, 0);
    ApplyChange(change);
    Wake();
}

HRESULT Session::Run(Frame request, DPID *id) {
    request.kind = FrameKind::Request;
    if (state == State::Hosting) {
        Frame change;
        HRESULT hr = Authorize(request, myPeer, change);
        if (hr == DP_OK) {
            Publish(change);
            if (id)
                *id = change.a;
        }
        return hr;
    }
    if (state == State::Lost)
        return DPERR_CONNECTIONLOST;
    Conn *host = state == State::Joined ? HostConn() : nullptr;
    if (!host)
        return DPERR_NOCONNECTION;
    request.b = nextRequest++;
    answers[request.b] = Answer();
    Queue(*host, request);
    Wake();
    const uint32_t key = request.b;
    std::unique_lock<std::mutex> lock(mu, std::adopt_lock);
    bool done = cv.wait_for(lock, std::chrono::milliseconds(AnswerTimeoutMs),
                            [&] { return answers[key].done; });
    lock.release();
    Answer a = answers[key];
    answers.erase(key);
    if (!done)
        return DPERR_TIMEOUT;
    if (id)
        *id = a.id;
    return a.result;
}

void Session::Deliver(DPID from, DPID to, const std::vector<uint8_t> &data, uint32_t origin,
                      const std::shared_ptr<AsyncSend> &async, uint32_t priority,
                      uint32_t messageId) {
    // Which peers hold a recipient; the local ones get it here.
    std::set<uint32_t> owners;
    auto reach = [&](DPID id) {
        auto p = table.find(id);
        if (p == table.end() || p->second.playerType != DPPLAYERTYPE_PLAYER || id == from)
            return;
        if (p->second.owner == myPeer)
            PostTo(id, from, data.data(), data.size());
        else
            owners.insert(p->second.owner);
    };
    if (to == DPID_ALLPLAYERS) {
        for (const auto &p : table)
            reach(p.first);
    } else if (IsGroup(to)) {
        for (const auto &m : members)
            if (m.first == to)
                reach(m.second);
    } else {
        reach(to);
    }
    owners.erase(origin);
    if (owners.empty())
        return;
    Frame msg;
    msg.kind = FrameKind::Message;
    msg.a = from;
    msg.c = to;
    msg.data = data;
    std::vector<Conn *> targets;
    if (state == State::Hosting) {
        for (uint32_t peer : owners)
            if (Conn *c = PeerConn(peer))
                targets.push_back(c);
    } else if (origin == myPeer) {
        if (Conn *c = HostConn())
            targets.push_back(c);
    }
    for (Conn *c : targets) {
        OutFrame o;
        EncodeFrame(msg, o.bytes);
        o.message = true;
        o.from = from;
        o.to = to;
        o.priority = priority;
        o.messageId = messageId;
        o.size = uint32_t(data.size());
        if (async) {
            o.async = async;
            ++async->remaining;
        }
        c->out.push_back(std::move(o));
    }
    Wake();
}

void Session::HandleFrame(Conn &c, const Frame &f) {
    if (f.kind == FrameKind::Ping)
        return;
    if (c.peer == 0) {
        // A connection accepted by a host (or a new host) must say who it is first.
        if (f.kind == FrameKind::Rejoin && f.instance == desc.instance && peers.count(f.a) &&
            !PeerConn(f.a)) {
            if (state == State::Joined && (desc.flags & DPSESSION_MIGRATEHOST)) {
                // It saw the host go before we did.
                uint32_t oldHost = hostPeer;
                if (Conn *h = HostConn())
                    CloseConn(*h);
                peers.erase(oldHost);
                BecomeHost(oldHost);
            }
            if (state != State::Hosting) {
                ConnLost(c);
                return;
            }
            c.peer = f.a;
            awaitedPeers.erase(f.a);
            return;
        }
        if (f.kind != FrameKind::Hello || state != State::Hosting) {
            ConnLost(c);
            return;
        }
        HRESULT refusal = DP_OK;
        if (f.version != ProtocolVersion || f.application != desc.application ||
            f.instance != desc.instance)
            refusal = DPERR_NOSESSIONS;
        else if (desc.flags & DPSESSION_JOINDISABLED)
            refusal = DPERR_NONEWPLAYERS;
        else if (desc.maxPlayers > 0 && PlayerCount() >= desc.maxPlayers)
            refusal = DPERR_ACCESSDENIED;
        if (refusal != DP_OK) {
            Frame no;
            no.kind = FrameKind::Refuse;
            no.a = uint32_t(refusal);
            Queue(c, no);
            Flush(200);
            CloseConn(c);
            return;
        }
        c.peer = nextPeer++;
        c.listenPort = f.a;
        Frame joined = ChangeFrame(ChangeOp::PeerJoined, c.peer, c.address);
        joined.d = c.listenPort;
        QueueAll(joined, c.peer);
        Frame w;
        w.kind = FrameKind::Welcome;
        w.a = c.peer;
        w.b = myPeer;
        w.session = Record();
        for (const auto &p : table)
            w.players.push_back(p.second);
        for (const auto &m : members)
            w.members.push_back(MemberRecord{m.first, m.second});
        for (const auto &p : peers)
            w.peers.push_back(p.second);
        // Ourselves, so a peer can find the new host after a migration.
        w.peers.push_back(PeerRecord{myPeer, c.address, listenPort});
        Queue(c, w);
        peers[c.peer] = PeerRecord{c.peer, c.address, c.listenPort};
        return;
    }

    if (state == State::Hosting) {
        if (f.kind == FrameKind::Request) {
            Frame change;
            HRESULT hr = Authorize(f, c.peer, change);
            if (hr == DP_OK)
                Publish(change);
            Frame a;
            a.kind = FrameKind::Answer;
            a.b = f.b;
            a.a = uint32_t(hr);
            a.c = hr == DP_OK ? change.a : 0;
            Queue(c, a);
        } else if (f.kind == FrameKind::Message) {
            auto p = table.find(f.a);
            if (p == table.end() || p->second.owner != c.peer ||
                p->second.playerType != DPPLAYERTYPE_PLAYER)
                return; // a peer speaks only for its own players
            Deliver(f.a, f.c, f.data, c.peer, nullptr, 0, 0);
        }
        return;
    }

    // A peer hears from its host.
    if (c.peer != hostPeer)
        return;
    switch (f.kind) {
    case FrameKind::Welcome:
        if (state != State::Joining)
            return;
        myPeer = f.a;
        hostPeer = f.b;
        c.peer = f.b;
        desc = f.session;
        for (const PlayerRecord &p : f.players) {
            table[p.id] = p;
            if (p.id >= nextId)
                nextId = p.id + 1;
        }
        for (const MemberRecord &m : f.members)
            members.insert({m.group, m.member});
        for (const PeerRecord &p : f.peers)
            if (p.id != myPeer)
                peers[p.id] = p;
        // The host's address is the one we reached it on.
        if (peers.count(hostPeer))
            peers[hostPeer].address = c.address;
        state = State::Joined;
        joinResult = DP_OK;
        cv.notify_all();
        break;
    case FrameKind::Refuse:
        joinResult = HRESULT(f.a);
        state = State::None;
        CloseConn(c);
        cv.notify_all();
        break;
    case FrameKind::Answer: {
        auto a = answers.find(f.b);
        if (a != answers.end())
            a->second = Answer{true, HRESULT(f.a), f.c};
        cv.notify_all();
        break;
    }
    case FrameKind::Change:
        if (f.op == ChangeOp::SessionEnd) {
            HostGone((f.flags & DPSESSION_MIGRATEHOST) != 0);
            return;
        }
        ApplyChange(f);
        break;
    case FrameKind::Message:
        Deliver(f.a, f.c, f.data, hostPeer, nullptr, 0, 0);
        break;
    default:
        break;
    }
}

// ---- the calls ----

DirectPlay::DirectPlay() : s_(new Session) {}

DirectPlay::~DirectPlay() {
    Close();
    delete s_;
}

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

HRESULT DirectPlay::InitializeConnection(const void *address, uint32_t flags) {
    uint32_t size = AddressSize(address);
    if (!size)
        return DPERR_INVALIDPARAMS;
    AddressParts parts;
    DirectPlayLobby lobby;
    if (lobby.EnumAddress(AddressPart, address, size, &parts) != DP_OK || parts.bad ||
        !parts.provider)
        return DPERR_INVALIDPARAMS;
    if (DirectPlayCreate(parts.sp) != DP_OK)
        return DPERR_UNAVAILABLE;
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
    s_->enumPort = parts.port ? uint16_t(parts.port) : DefaultEnumPort();
    return DP_OK;
}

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
        const uint64_t answers = s_->enumAnswers, refusals = s_->enumRefusals;
        Frame ask;
        ask.kind = FrameKind::EnumAsk;
        ask.version = ProtocolVersion;
        ask.application = desc->application;
        std::vector<uint8_t> bytes;
        EncodeFrame(ask, bytes);
        ssize_t sent = send(s_->udp, bytes.data(), bytes.size(), 0);
        s_->Wake();
        if (!(flags & DPENUMSESSIONS_ASYNC)) {
            bool heard = sent > 0 &&
                         s_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
                             return s_->enumAnswers != answers || s_->enumRefusals != refusals;
                         });
            // No answer, or nobody there: the host has no sessions for us.
            if (!heard || s_->enumAnswers == answers)
                s_->found.clear();
        }
        for (const SessionRecord &r : s_->found) {
            if (desc->application != GUID_NULL && r.application != desc->application)
                continue;
            bool open = !(r.flags & DPSESSION_JOINDISABLED) &&
                        !(r.maxPlayers > 0 && r.currentPlayers >= r.maxPlayers);
            if (open || (flags & DPENUMSESSIONS_ALL))
                list.push_back(r);
        }
    }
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
        if (!callback(&d, &t, 0, context))
            return DP_OK;
    }
    uint32_t t = timeoutMs;
    callback(nullptr, &t, DPESC_TIMEDOUT, context);
    return DP_OK;
}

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
        s.myPeer = s.hostPeer = 1;
        s.nextPeer = 2;
        s.state = Session::State::Hosting;
        s.answererRegistered = Answerer_Register(&s, ListenAddress(), s.enumPort, s.Record());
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
    SessionRecord wanted = *target;
    // Peers of a session that can move on listen too, in case they become its host.
    if ((wanted.flags & DPSESSION_MIGRATEHOST) && !s.OpenListener())
        return DPERR_CANNOTCREATESERVER;
    const uint32_t hostAddress = s.hostAddress;
    s.state = Session::State::Joining;
    lock.unlock();
    int fd = ConnectTcp(hostAddress, uint16_t(wanted.port), AnswerTimeoutMs);
    lock.lock();
    if (fd < 0 || s.state != Session::State::Joining) {
        if (fd >= 0)
            close(fd);
        s.ClearSession();
        return DPERR_NOCONNECTION;
    }
    s.desc = wanted;
    s.hostPeer = 1;
    s.AddConn(fd, hostAddress, 1);
    Frame hello;
    hello.kind = FrameKind::Hello;
    hello.version = ProtocolVersion;
    hello.application = wanted.application;
    hello.instance = wanted.instance;
    hello.a = s.listenPort;
    s.Queue(*s.conns.back(), hello);
    s.Wake();
    s.cv.wait_for(lock, std::chrono::milliseconds(AnswerTimeoutMs),
                  [&] { return s.state != Session::State::Joining; });
    if (s.state == Session::State::Joined)
        return DP_OK;
    HRESULT hr = s.state == Session::State::Joining ? DPERR_NOCONNECTION : s.joinResult;
    s.ClearSession();
    return hr == DP_OK ? DPERR_NOCONNECTION : hr;
}

HRESULT DirectPlay::Close() {
    Session &s = *s_;
    std::lock_guard<std::mutex> g(s.mu);
    if (s.state == Session::State::Hosting) {
        Frame end = ChangeFrame(ChangeOp::SessionEnd, 0);
        end.flags = s.desc.flags & DPSESSION_MIGRATEHOST;
        s.QueueAll(end, 0);
        s.Flush(1000);
    } else if (s.state == Session::State::Joined) {
        s.Flush(1000);
    }
    s.ClearSession();
    return DP_OK;
}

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
    caps->flags = DPCAPS_GUARANTEEDOPTIMIZED | DPCAPS_GUARANTEEDSUPPORTED |
                  DPCAPS_ASYNCSUPPORTED | DPCAPS_ASYNCCANCELSUPPORTED |
                  DPCAPS_ASYNCCANCELALLSUPPORTED |
                  (s_->state == Session::State::Hosting ? uint32_t(DPCAPS_ISHOST) : 0u);
    caps->maxBufferSize = MaxMessageSize;
    caps->maxPlayers = MaxSessionPlayers;
    caps->maxLocalPlayers = MaxSessionPlayers;
    caps->headerLength = MessageHeaderSize;
    return DP_OK;
}

HRESULT DirectPlay::GetPlayerCaps(DPID player, DPCAPS *caps, uint32_t flags) {
    HRESULT hr = GetCaps(caps, flags);
    if (hr != DP_OK)
        return hr;
    std::lock_guard<std::mutex> g(s_->mu);
    auto it = s_->table.find(player);
    if (it == s_->table.end() || it->second.playerType != DPPLAYERTYPE_PLAYER)
        return DPERR_INVALIDPLAYER;
    caps->flags &= ~uint32_t(DPCAPS_ISHOST);
    if (it->second.owner == s_->hostPeer)
        caps->flags |= DPCAPS_ISHOST;
    return DP_OK;
}

namespace {

Frame Request(ChangeOp op, uint32_t a, uint32_t c, uint32_t type) {
    Frame f;
    f.op = op;
    f.a = a;
    f.c = c;
    f.d = type;
    return f;
}

HRESULT InSession(Session &s) {
    if (s.state == Session::State::Hosting || s.state == Session::State::Joined)
        return DP_OK;
    return s.state == Session::State::Lost ? DPERR_SESSIONLOST : DPERR_NOCONNECTION;
}

} // namespace

HRESULT DirectPlay::CreatePlayer(DPID *id, const char *shortName, Event *event,
                                 const void *data, uint32_t dataSize, uint32_t flags) {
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
    DPID made = 0;
    HRESULT hr = s_->Run(q, &made);
    if (hr != DP_OK)
        return hr;
    *id = made;
    if (event && s_->IsLocal(made)) {
        s_->events[made] = event;
        for (const InMessage &m : s_->inbox)
            if (m.to == made)
                Event_Set(event);
    }
    return DP_OK;
}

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

struct Listed {
    DPID id;
    uint32_t type;
    std::string name;
    uint32_t flags;
};

HRESULT EnumKind(Session &s, uint32_t type, DirectPlay::EnumPlayersCallback callback,
                 void *context, uint32_t flags) {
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
            if ((local || remote) && !((local && mine) || (remote && !mine)))
                continue;
            list.push_back(Listed{p.first, type, p.second.name, mine ? uint32_t(DPPLAYER_LOCAL) : 0u});
        }
    }
    for (const Listed &l : list)
        if (!callback(l.id, l.type, l.name.c_str(), l.flags, context))
            break;
    return DP_OK;
}

HRESULT NameOf(Session &s, DPID id, uint32_t type, void *data, uint32_t *size) {
    if (!size)
        return DPERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> g(s.mu);
    auto it = s.table.find(id);
    if (it == s.table.end() || it->second.playerType != type)
        return type == DPPLAYERTYPE_GROUP ? DPERR_INVALIDGROUP : DPERR_INVALIDPLAYER;
    const std::string &name = it->second.name;
    uint32_t need = uint32_t(sizeof(DPNAME) + name.size() + 1);
    if (!data || *size < need) {
        *size = need;
        return DPERR_BUFFERTOOSMALL;
    }
    DPNAME *rec = static_cast<DPNAME *>(data);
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
    if (type == DPPLAYERTYPE_PLAYER && id == s.ServerPlayer())
        *flags |= DPPLAYER_SERVERPLAYER;
    return DP_OK;
}

HRESULT Change(Session &s, Frame q) {
    std::lock_guard<std::mutex> g(s.mu);
    if (HRESULT hr = InSession(s))
        return hr;
    return s.Run(q, nullptr);
}

} // namespace

HRESULT DirectPlay::EnumPlayers(const GUID *instance, EnumPlayersCallback callback,
                                void *context, uint32_t flags) {
    return EnumKind(*s_, DPPLAYERTYPE_PLAYER, callback, context, flags);
}

HRESULT DirectPlay::EnumGroups(const GUID *instance, EnumPlayersCallback callback,
                               void *context, uint32_t flags) {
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
    if (!s_->IsGroup(group))
        return DPERR_INVALIDGROUP;
    *parent = s_->table[group].parent;
    return DP_OK;
}

HRESULT DirectPlay::Send(DPID from, DPID to, uint32_t flags, const void *data, uint32_t size) {
    return SendEx(from, to, flags, data, size, 0, 0, nullptr, nullptr);
}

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
    if (to == DPID_SERVERPLAYER)
        to = s.ServerPlayer();
    if (to != DPID_ALLPLAYERS && !s.table.count(to))
        return DPERR_INVALIDPLAYER;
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
    if (!async)
        return DP_OK;
    if (async->remaining == 0)
        s.CompleteSend(*async);
    return DPERR_PENDING;
}

HRESULT DirectPlay::Receive(DPID *from, DPID *to, uint32_t flags, void *data, uint32_t *size) {
    if (!from || !to || !size)
        return DPERR_INVALIDPARAMS;
    Session &s = *s_;
    std::lock_guard<std::mutex> g(s.mu);
    if ((flags & DPRECEIVE_TOPLAYER) && !(s.IsPlayer(*to) && s.IsLocal(*to)))
        return DPERR_INVALIDPLAYER;
    for (auto it = s.inbox.begin(); it != s.inbox.end(); ++it) {
        if ((flags & DPRECEIVE_TOPLAYER) && it->to != *to)
            continue;
        if ((flags & DPRECEIVE_FROMPLAYER) && it->from != *from)
            continue;
        uint32_t need = uint32_t(it->data.size());
        if (!data || *size < need) {
            *size = need;
            return DPERR_BUFFERTOOSMALL;
        }
        if (need)
            std::memcpy(data, it->data.data(), need);
        *size = need;
        *from = it->from;
        *to = it->to;
        if (!(flags & DPRECEIVE_PEEK))
            s.inbox.erase(it);
        return DP_OK;
    }
    return DPERR_NOMESSAGES;
}

HRESULT DirectPlay::CancelPriority(uint32_t lowest, uint32_t highest, uint32_t flags, DPID from) {
    if (lowest > highest || highest > 65535)
        return DPERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> g(s_->mu);
    for (auto &c : s_->conns) {
        // The frame being written stays: it is partly on the wire.
        for (size_t i = c->outAt > 0 ? 1 : 0; i < c->out.size();) {
            const OutFrame &o = c->out[i];
            if (o.message && o.priority >= lowest && o.priority <= highest &&
                (from == 0 || o.from == from))
                c->out.erase(c->out.begin() + long(i));
            else
                ++i;
        }
    }
    return DP_OK;
}

HRESULT DirectPlay::CancelMessage(uint32_t messageId, uint32_t flags) {
    std::lock_guard<std::mutex> g(s_->mu);
    bool cancelled = false;
    for (auto &c : s_->conns) {
        for (size_t i = c->outAt > 0 ? 1 : 0; i < c->out.size();) {
            if (c->out[i].message && c->out[i].messageId == messageId && messageId != 0) {
                c->out.erase(c->out.begin() + long(i));
                cancelled = true;
            } else {
                ++i;
            }
        }
    }
    return cancelled ? DP_OK : DPERR_CANCELFAILED;
}

HRESULT DirectPlay::GetMessageQueue(DPID from, DPID to, uint32_t flags, uint32_t *messages,
                                    uint32_t *bytes) {
    std::lock_guard<std::mutex> g(s_->mu);
    if (HRESULT hr = InSession(*s_))
        return hr;
    uint32_t n = 0, b = 0;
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
                b += uint32_t(m.data.size());
            }
    }
    if (messages)
        *messages = n;
    if (bytes)
        *bytes = b;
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

HRESULT DirectPlay::GetPlayerAddress(DPID player, void *data, uint32_t *size) {
    if (!size)
        return DPERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> g(s_->mu);
    if (!s_->IsPlayer(player))
        return DPERR_INVALIDPLAYER;
    auto it = s_->table.find(player);
    uint32_t address = it->second.owner == s_->myPeer ? ListenAddress() : s_->hostAddress;
    if (it->second.owner != s_->myPeer && s_->peers.count(it->second.owner))
        address = s_->peers[it->second.owner].address;
    in_addr a{htonl(address)};
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a, text, sizeof text);
    DPCOMPOUNDADDRESSELEMENT e[2] = {{DPAID_ServiceProvider, sizeof(GUID), &DPSPGUID_TCPIP},
                                     {DPAID_INet, uint32_t(std::strlen(text) + 1), text}};
    DirectPlayLobby lobby;
    return lobby.CreateCompoundAddress(e, 2, data, size);
}

uint16_t DirectPlay::SessionPort() {
    std::lock_guard<std::mutex> g(s_->mu);
    return s_->state == Session::State::Hosting ? s_->listenPort : 0;
}

} // namespace net
