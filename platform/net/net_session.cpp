// The session tables and their changes, and the frames that carry them.

#include "platform/net/net_digest.h"
#include "platform/net/net_local.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace net {

// ---- tables ----

Session::Session() { Start(); }

// Stop is called before mu is taken, and the tables are emptied only after that, under the lock.
// ClearSession closes the listener and the connections but leaves udp open, because enumeration
// does not belong to one session, so the socket is closed here.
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

bool Session::OwnsPlayer(uint32_t peer) const {
    for (const auto &p : table)
        if (p.second.owner == peer && p.second.playerType == DPPLAYERTYPE_PLAYER)
            return true;
    return false;
}

uint32_t Session::Owned(uint32_t peer, uint32_t playerType) const {
    uint32_t n = 0;
    for (const auto &p : table)
        n += p.second.owner == peer && p.second.playerType == playerType;
    return n;
}

uint64_t Session::OwnedData(uint32_t peer) const {
    uint64_t n = 0;
    for (const auto &p : table)
        if (p.second.owner == peer)
            n += p.second.data.size();
    return n;
}

uint32_t Session::MembershipsBy(uint32_t peer) const {
    uint32_t n = 0;
    for (const auto &m : members)
        n += m.second == peer;
    return n;
}

// Each peer without a player counts as one, so its join keeps room for its first player. With
// three players in the table and two peers, one of which owns none, the result is 3 + 1 = 4. This
// peer is not in peers, so a host without a player takes no place.
uint32_t Session::PlacesTaken() const {
    uint32_t n = PlayerCount();
    for (const auto &p : peers)
        n += !OwnsPlayer(p.first);
    return n;
}

// The player count and port held in desc are not relied on. Both are filled in at the moment of
// the call, so each record handed out matches the table as it is then.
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

// The table is ordered by id, so this is the host's player with the lowest id, or 0 when the host
// has none. The answer changes when hostPeer does.
DPID Session::ServerPlayer() const {
    for (const auto &p : table)
        if (p.second.owner == hostPeer && p.second.playerType == DPPLAYERTYPE_PLAYER)
            return p.first;
    return 0;
}

// Queues one message for a local player and sets its event if it has one. The inbox is shared by
// all local players, so room is made by walking it from the oldest end and removing only messages
// addressed to this one. TakeIn lowers the same inCount entry that count refers to, which is what
// lets the loop below end.
void Session::PostTo(DPID to, DPID from, const void *data, size_t size) {
    const Limits limits = CurrentLimits();
    InCount &count = inCount[to];
    // A player that does not read loses its oldest messages, not the newest.
    uint32_t dropped = 0;
    // With a limit of 1000 bytes, three waiting messages of 300 and a new one of 200, 900 + 200 is
    // too much; one drop leaves 600 + 200, which fits. The test on count.messages ends the loop
    // once nothing is left to drop, so a message larger than the whole limit is still queued,
    // alone.
    for (auto it = inbox.begin();
         it != inbox.end() && count.messages > 0 &&
         (count.messages >= limits.queueMessages || count.bytes + size > limits.queueBytes);) {
        if (it->to == to) {
            it = TakeIn(it);
            ++dropped;
        } else {
            ++it;
        }
    }
    // The flag keeps a player that stays full from causing a log line for each further message.
    if (dropped && !count.warned) {
        count.warned = true;
        std::fprintf(stderr,
                     "net: player %u does not take its messages: its receive queue is "
                     "full (%u messages, %u bytes at most); the oldest are dropped\n",
                     unsigned(to), unsigned(limits.queueMessages), unsigned(limits.queueBytes));
    }
    InMessage m;
    m.from = from;
    m.to = to;
    m.data.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
    inbox.push_back(std::move(m));
    ++count.messages;
    count.bytes += size;
    auto e = events.find(to);
    if (e != events.end())
        Event_Set(e->second);
}

// Returns the iterator after the removed message, so a caller's loop must not advance again after
// calling it. Removing from the inbox in another way would leave the counts too high and make
// PostTo drop messages early.
std::deque<InMessage>::iterator Session::TakeIn(std::deque<InMessage>::iterator it) {
    auto c = inCount.find(it->to);
    if (c != inCount.end()) {
        --c->second.messages;
        c->second.bytes -= it->data.size();
    }
    return inbox.erase(it);
}

// Lays out a system message as the fixed structure followed by two zero-terminated strings, both
// present even when empty, which is the layout SystemMessage_Read expects. The name "Ann" with no
// new name adds 4 + 1 bytes. It goes to the local players other than except; callers pass 0 to
// leave nobody out.
void Session::PostSystem(const DPMSG_SYSTEM &msg, DPID except, const std::string &name,
                         const std::string &newName) {
    std::vector<uint8_t> bytes(sizeof msg);
    std::memcpy(bytes.data(), &msg, sizeof msg);
    for (const std::string *text : {&name, &newName}) {
        // Names are cut to MaxNameLength here, so the size of a system message has a fixed upper
        // bound.
        size_t n = text->size() > MaxNameLength ? MaxNameLength : text->size();
        bytes.insert(bytes.end(), text->begin(), text->begin() + long(n));
        bytes.push_back(0);
    }
    for (const auto &p : table)
        if (p.second.owner == myPeer && p.second.playerType == DPPLAYERTYPE_PLAYER &&
            p.first != except)
            PostTo(p.first, DPID_SYSMSG, bytes.data(), bytes.size());
}

// Splits what PostSystem laid out. The structure is copied out, so data needs no alignment, but
// the names returned point into data and are valid only as long as that buffer is. On false both
// names are empty strings of length 0, not null.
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
        // A string without its terminator ends the search: it and any after it stay empty, and the
        // call still returns true because the fixed part was read.
        const char *end = static_cast<const char *>(std::memchr(p, 0, left));
        if (!end)
            break;
        *out[i] = p;
        *lengths[i] = size_t(end - p);
        // For "Ann" and an empty second string, left starts at 5; the first pass takes 3 + 1 and
        // leaves 1, the terminator of the second.
        left -= size_t(end - p) + 1;
        p = end + 1;
    }
    return true;
}

// Tells the sending player alone that its asynchronous send is done. The player may have been
// destroyed while frames were still waiting; then nobody is left to tell, and posting would make a
// new inCount entry for a dead id.
void Session::CompleteSend(const AsyncSend &a) {
    if (!IsLocal(a.from))
        return;
    DPMSG_SYSTEM done{};
    done.type = DPSYS_SENDCOMPLETE;
    done.id = a.from;
    done.to = a.to;
    done.messageId = a.messageId;
    done.result = DP_OK;
    // The two extra zero bytes are the two empty names, so the message reads like those PostSystem
    // builds.
    std::vector<uint8_t> bytes(sizeof done + 2, 0);
    std::memcpy(bytes.data(), &done, sizeof done);
    PostTo(a.from, DPID_SYSMSG, bytes.data(), bytes.size());
}

// Removes the groups of a peer as well as its players; DestroyPlayer serves for both. The ids are
// collected first because ApplyChange erases from the table being walked. A host publishes each
// removal so that its peers follow, while any other state changes only the local tables.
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

// Returns the object to having no session. Connections are closed before their records are
// dropped. The request and message numbers are deliberately left counting, so a Run that is still
// waking up does not share its key with a request of the next session.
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
    inbox.shrink_to_fit();
    inCount.clear();
    awaitedPeers.clear();
    // Clearing a vector leaves its bytes in the buffer, so the secret is overwritten first.
    std::fill(secret.begin(), secret.end(), 0);
    secret.clear();
    // Callers waiting in Run are released with a lost connection. The entries stay in the map
    // because each waiting Run reads its own by key and then erases it.
    for (auto &a : answers)
        if (!a.second.done)
            a.second = Answer{true, DPERR_CONNECTIONLOST, 0};
    cv.notify_all();
    desc = SessionRecord();
    state = State::None;
    myPeer = hostPeer = 0;
    nextPeer = 2;
    nextId = FirstPlayerId;
    welcomeRequest = 0;
}

// Decides on the host whether peer may make the change, without touching the tables; only nextId
// moves, and only when a creation is granted. The request is copied into change, then the fields a
// requester may not choose are overwritten. The host's own calls come through here too, with peer
// equal to myPeer, so the limits bind it as well. The request number b is not copied, since it
// means something only to the asker.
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
    // An id that is not in the table is owned by nobody, so 0 or a stale id gives false and not a
    // new entry.
    auto owned = [&](DPID id) {
        auto it = table.find(id);
        return it != table.end() && it->second.owner == peer;
    };
    // Moving players and groups in and out of groups is for the peer of either end, or the
    // host.
    const bool mayMove = peer == myPeer || owned(q.a) || owned(q.c);
    switch (q.op) {
    case ChangeOp::CreatePlayer:
        // The limit on players does not apply to groups. With a maximum of 4, three players and
        // one peer that has none, PlacesTaken is already 4, yet that peer may create its first
        // player: its kept place becomes a player and the total stays 4. Its second is refused.
        if (!group && (desc.flags & DPSESSION_NEWPLAYERSDISABLED))
            return DPERR_NONEWPLAYERS;
        // A peer's first player takes the place its join kept for it.
        if (!group && desc.maxPlayers > 0 && PlacesTaken() >= desc.maxPlayers &&
            !(peer != myPeer && peers.count(peer) && !OwnsPlayer(peer)))
            return DPERR_ACCESSDENIED;
        // These limits hold for each peer separately. The count is compared with >= because one
        // more entry is about to be added, while the data is compared after adding the new bytes.
        if (Owned(peer, group ? DPPLAYERTYPE_GROUP : DPPLAYERTYPE_PLAYER) >=
                (group ? MaxPeerGroups : MaxPeerPlayers) ||
            OwnedData(peer) + q.data.size() > MaxPeerData)
            return DPERR_ACCESSDENIED;
        if (table.size() >= MaxSessionPlayers)
            return group ? DPERR_CANTCREATEGROUP : DPERR_CANTADDPLAYER;
        // The host alone numbers players and groups, so two peers creating at once cannot get the
        // same id. The owner is the peer the request came from, whatever c held in the request. An
        // id is used up only after the checks above have passed.
        change.a = nextId++;
        change.c = peer;
        change.d = group ? DPPLAYERTYPE_GROUP : DPPLAYERTYPE_PLAYER;
        return DP_OK;
    case ChangeOp::DestroyPlayer:
    case ChangeOp::SetName:
    case ChangeOp::SetData:
        if (group ? !IsGroup(q.a) : !IsPlayer(q.a))
            return invalid;
        if (!owned(q.a))
            return DPERR_ACCESSDENIED;
        // The entry's old data is part of OwnedData and is about to be replaced, so it is taken
        // off first. If the limit were 100 and the peer held 90, of which 30 are this entry's, new
        // data of 35 would give 90 - 30 + 35 = 95 and pass.
        if (q.op == ChangeOp::SetData &&
            OwnedData(peer) - table[q.a].data.size() + q.data.size() > MaxPeerData)
            return DPERR_ACCESSDENIED;
        return DP_OK;
    case ChangeOp::AddPlayerToGroup:
        if (!IsGroup(q.a))
            return DPERR_INVALIDGROUP;
        if (!IsPlayer(q.c))
            return DPERR_INVALIDPLAYER;
        // Asking for a membership that exists adds none, so it is let through even at the limit,
        // and ApplyChange then ignores it.
        if (!mayMove || (!members.count({q.a, q.c}) && MembershipsBy(peer) >= MaxPeerMembers))
            return DPERR_ACCESSDENIED;
        // Names the peer that asked, which ApplyChange stores with the membership and
        // MembershipsBy counts later.
        change.d = peer;
        return DP_OK;
    case ChangeOp::DeletePlayerFromGroup:
        if (!IsGroup(q.a))
            return DPERR_INVALIDGROUP;
        if (!members.count({q.a, q.c}))
            return DPERR_INVALIDPLAYER;
        return mayMove ? DP_OK : DPERR_ACCESSDENIED;
    case ChangeOp::AddGroupToGroup: {
        // A group has at most one parent, so one that is already inside another must be taken out
        // before it can be put elsewhere.
        if (!IsGroup(q.a) || !IsGroup(q.c) || q.a == q.c || table[q.c].parent != 0)
            return DPERR_INVALIDGROUP;
        // No group may end up inside itself.
        for (DPID up = q.a, steps = 0; up != 0 && steps < MaxSessionPlayers; ++steps) {
            // The walk goes up from the intended parent. If B is inside A and A is now to go into
            // B, it visits B, then A, which is q.c, and refuses. The bound on steps ends the walk
            // even if the parent links form a loop.
            if (up == q.c)
                return DPERR_INVALIDGROUP;
            up = table.count(up) ? table[up].parent : 0;
        }
        return mayMove ? DP_OK : DPERR_ACCESSDENIED;
    }
    case ChangeOp::DeleteGroupFromGroup:
        if (!IsGroup(q.a) || !IsGroup(q.c) || table[q.c].parent != q.a)
            return DPERR_INVALIDGROUP;
        return mayMove ? DP_OK : DPERR_ACCESSDENIED;
    case ChangeOp::SetGroupOwner:
        if (!IsGroup(q.a))
            return DPERR_INVALIDGROUP;
        // An owner of 0 is allowed and leaves the group without one.
        if (q.c != 0 && !IsPlayer(q.c))
            return DPERR_INVALIDPLAYER;
        // The group's peer, the peer of its owner player, or the host hands it on.
        if (peer != myPeer && !owned(q.a) && !owned(table[q.a].groupOwner))
            return DPERR_ACCESSDENIED;
        return DP_OK;
    case ChangeOp::SessionDesc:
        return peer == myPeer ? DP_OK : DPERR_ACCESSDENIED;
    // PeerJoined, PeerLeft and SessionEnd cannot be obtained by asking. A request with PeerJoined
    // carries a digest and is taken by HandleFrame before it gets here.
    default:
        return DPERR_INVALIDPARAMS;
    }
}

// Runs on the host for changes it authorized and on a peer for changes its host sent. The tables
// are changed first and the system message posted after, so a player that reacts to the message
// finds the new state. A change that does not fit the tables, such as a creation with an id
// already present or a change to an entry already gone, returns early with no message.
void Session::ApplyChange(const Frame &f) {
    DPMSG_SYSTEM m{};
    std::string name;
    auto it = table.find(f.a);
    switch (f.op) {
    case ChangeOp::CreatePlayer: {
        if (f.a < FirstPlayerId || it != table.end() || table.size() >= MaxSessionPlayers)
            return;
        PlayerRecord p;
        p.id = f.a;
        p.owner = f.c;
        p.playerType = f.d == DPPLAYERTYPE_GROUP ? DPPLAYERTYPE_GROUP : DPPLAYERTYPE_PLAYER;
        p.flags = f.flags;
        p.name = f.name;
        p.data = f.data;
        table[p.id] = p;
        // Keeps nextId above the ids seen in changes, on peers as well. Authorize hands out
        // nextId, so a peer that later acts as host does not reuse an id it has seen.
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
        // The copy is needed because erasing ends the iterator, while the message below still
        // wants the name and type.
        PlayerRecord p = it->second;
        table.erase(it);
        // The id may stand on either side of a membership: as the group, or as the player in it.
        for (auto g = members.begin(); g != members.end();)
            g = g->first.first == p.id || g->first.second == p.id ? members.erase(g) : std::next(g);
        // Groups inside a destroyed group are not destroyed with it but move to the top level, and
        // groups owned by a destroyed player lose their owner. No separate message is posted for
        // either.
        for (auto &q : table) {
            if (q.second.parent == p.id)
                q.second.parent = 0;
            if (q.second.groupOwner == p.id)
                q.second.groupOwner = 0;
        }
        // Its queued messages and its event go with it.
        for (auto q = inbox.begin(); q != inbox.end();)
            q = q->to == p.id ? TakeIn(q) : std::next(q);
        inCount.erase(p.id);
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
        // Adding a membership that exists or removing one that does not changes nothing and posts
        // nothing. A repeated add also keeps the peer recorded first as the one that asked.
        if (add ? !members.emplace(std::make_pair(f.a, f.c), f.d).second
                : members.erase({f.a, f.c}) == 0)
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
        // The message carries both names, so the old one is saved before it is overwritten.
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
        // This change can come twice for one peer: when it joins, without a digest, and again once
        // it has given one. The second fills in the same record, and a change without a digest
        // leaves a known one alone.
        if (f.a != myPeer) {
            PeerRecord &p = peers[f.a];
            p.id = f.a;
            p.address = f.c;
            p.port = f.d;
            if (f.data.size() == DigestSize)
                p.digest = f.data;
        }
        break;
    case ChangeOp::PeerLeft:
        peers.erase(f.a);
        break;
    case ChangeOp::SessionEnd:
        break;
    }
    UpdateAnswerer();
}

// The peers are sent the same change that is applied here, in the order the host makes them, which
// is how their tables keep in step with the host's.
void Session::Publish(const Frame &change) {
    QueueAll(change, 0);
    ApplyChange(change);
    Wake();
}

// Must be called with mu held, and returns with it held. On a peer it blocks until the host
// answers or AnswerTimeoutMs passes, and the lock is free during that wait. Iterators and pointers
// into the tables taken before the call must therefore not be used after it.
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
    // The entry is made before the request is queued, because HandleFrame drops an answer whose
    // number it does not find.
    answers[request.b] = Answer();
    Queue(*host, request);
    Wake();
    const uint32_t key = request.b;
    // The lock object adopts the mutex the caller already holds, so that the wait can let go of it
    // and the answer can be taken in. Calling release afterwards gives up the object without
    // unlocking, which leaves the mutex with the caller.
    std::unique_lock<std::mutex> lock(mu, std::adopt_lock);
    bool done = cv.wait_for(lock, std::chrono::milliseconds(AnswerTimeoutMs),
                            [&] { return answers[key].done; });
    lock.release();
    Answer a = answers[key];
    answers.erase(key);
    // A timeout does not mean the change was refused: the host may still make it, and it then
    // arrives as an ordinary change. The late answer finds no entry and is ignored.
    if (!done)
        return DPERR_TIMEOUT;
    if (id)
        *id = a.id;
    return a.result;
}

// Posts to the recipients on this peer and works out which other peers hold one. A peer sends to
// the host alone, and the host passes the message on. The recipient stays as it was given, so each
// receiving peer works out for itself whom a group or everyone means.
void Session::Deliver(DPID from, DPID to, const std::vector<uint8_t> &data, uint32_t origin,
                      const std::shared_ptr<AsyncSend> &async, uint32_t priority,
                      uint32_t messageId) {
    // Which peers hold a recipient; the local ones get it here.
    std::set<uint32_t> owners;
    // Groups, unknown ids and the sender itself are passed over, so a player does not get its own
    // broadcast. As owners is a set, a peer with several recipients is listed once and gets one
    // frame.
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
            if (m.first.first == to)
                reach(m.first.second);
    } else {
        reach(to);
    }
    // The peer it came from has already served its own players. When a player of peer 3 writes to
    // everyone, the host posts to its own players, finds owners 3 and 4, and sends to 4 only.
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
        // Only messages that start on this peer go to the host. One that came from the host has
        // another origin and ends here, which keeps it from being sent back.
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
        // The shared counter rises by one for each frame, before that frame is handed to Push.
        // With no remote recipient the function has returned earlier and the counter is unchanged.
        if (async) {
            o.async = async;
            ++async->remaining;
        }
        Push(*c, std::move(o));
    }
    Wake();
}

// Must run before the joiner is put in peers, so the list it receives does not name itself. The
// first frame holds the session and the peers, and the table entries only if all of them fit; a
// table is not split between the frame and the changes.
void Session::Welcome(Conn &c) {
    Frame w;
    w.kind = FrameKind::Welcome;
    w.a = c.peer;
    w.b = myPeer;
    w.session = Record();
    for (const auto &p : peers)
        w.peers.push_back(p.second);
    // Ourselves, so a peer can find the new host after a migration.
    w.peers.push_back(PeerRecord{myPeer, c.address, listenPort});
    size_t size = WelcomePayloadSize(w);
    // Adding up stops as soon as the limit is passed, since the exact size no longer matters then.
    for (auto p = table.begin(); p != table.end() && size <= MaxFramePayload; ++p)
        size += PlayerRecordSize(p->second);
    const bool entries = size <= MaxFramePayload && table.size() <= MaxListEntries;
    if (entries)
        for (const auto &p : table)
            w.players.push_back(p.second);
    // The rest comes as changes, which peers of every version apply: the memberships so
    // always, since only a change names who made each. What changes meanwhile waits behind
    // them.
    Queue(c, w);
    c.feed = std::make_unique<WelcomeFeed>();
    c.feed->entriesSent = entries;
    c.feed->joiner = c.peer;
    // Entries created from now on have ids of at least nextId and reach the joiner as ordinary
    // changes, so the feed must leave them out.
    c.feed->end = nextId;
    c.feedAt = c.out.size();
    c.feedBytes = c.outBytes;
    Feed(c);
}

// Gives one frame per call and keeps its place in w as the last key visited, not as an iterator,
// because the tables may change between calls. An entry destroyed in between is simply not sent,
// and the held back change that destroys it finds nothing at the joiner and is ignored.
bool Session::NextFeedFrame(WelcomeFeed &w, Frame &f) const {
    for (;;) {
        switch (w.step) {
        case WelcomeFeed::Digests:
            for (auto it = peers.upper_bound(w.lastPeer); it != peers.end(); ++it) {
                w.lastPeer = it->first;
                // A peer that has given no digest yet is skipped; when it does give one,
                // TakeDigest sends it to the peers.
                if (it->first == w.joiner || it->second.digest.empty())
                    continue;
                f = ChangeFrame(ChangeOp::PeerJoined, it->first, it->second.address);
                f.d = it->second.port;
                f.data = it->second.digest;
                return true;
            }
            // When the first frame held the entries, only the memberships are still owed.
            w.step = w.entriesSent ? WelcomeFeed::Members : WelcomeFeed::Entries;
            continue;
        case WelcomeFeed::Entries: {
            auto it = table.upper_bound(w.last);
            if (it == table.end() || it->first >= w.end) {
                // Parents and owners wait until the entries have been sent, because a group may
                // lie inside one with a higher id. With group 105 inside 109, sending the link
                // along with 105 would name a parent the joiner does not have, and ApplyChange
                // would drop it. The last id is reset because the next step walks the table from
                // the start.
                w.step = WelcomeFeed::Parents;
                w.last = 0;
                continue;
            }
            const PlayerRecord &p = it->second;
            w.last = p.id;
            f = ChangeFrame(ChangeOp::CreatePlayer, p.id, p.owner);
            f.d = p.playerType;
            f.flags = p.flags;
            f.name = p.name;
            f.data = p.data;
            return true;
        }
        case WelcomeFeed::Parents:
        case WelcomeFeed::Owners: {
            const bool parents = w.step == WelcomeFeed::Parents;
            for (auto it = table.upper_bound(w.last); it != table.end() && it->first < w.end;
                 ++it) {
                w.last = it->first;
                const DPID to = parents ? it->second.parent : it->second.groupOwner;
                // A parent or owner made after the hello is unknown to the joiner at this point.
                // The change that set it is among those held back and follows the creation.
                if (it->second.playerType != DPPLAYERTYPE_GROUP || to == 0 || to >= w.end)
                    continue;
                f = parents ? ChangeFrame(ChangeOp::AddGroupToGroup, to, it->first)
                            : ChangeFrame(ChangeOp::SetGroupOwner, it->first, to);
                return true;
            }
            w.step = parents ? WelcomeFeed::Owners : WelcomeFeed::Members;
            w.last = 0;
            continue;
        }
        case WelcomeFeed::Members:
            for (auto it = members.upper_bound(w.lastMember);
                 it != members.end() && it->first.first < w.end; ++it) {
                w.lastMember = it->first;
                // Memberships are ordered by group first, so a group past the end stops the loop,
                // but a player past it is only skipped. With an end of 120, (110, 125) is left out
                // while (112, 105) after it is still sent.
                if (it->first.second >= w.end)
                    continue;
                f = ChangeFrame(ChangeOp::AddPlayerToGroup, it->first.first, it->first.second);
                f.d = it->second;
                return true;
            }
            w.step = WelcomeFeed::Done;
            return false;
        case WelcomeFeed::Done:
            return false;
        }
    }
}

// Only the first digest of the right size counts; a later one cannot replace it. The other peers
// need it so that whichever becomes host can check a rejoin, and they get it as a second
// PeerJoined for the same peer.
void Session::TakeDigest(Conn &c, const Frame &q) {
    auto p = peers.find(c.peer);
    if (p == peers.end() || !p->second.digest.empty() || q.data.size() != DigestSize)
        return;
    p->second.digest = q.data;
    Frame joined = ChangeFrame(ChangeOp::PeerJoined, c.peer, p->second.address);
    joined.d = p->second.port;
    joined.data = q.data;
    QueueAll(joined, c.peer);
    Wake();
}

// A rejoin carries the secret itself, and its SHA-256 must match the digest known for the peer it
// names. A peer whose digest is not known here cannot be proven and gets false, as does a rejoin
// for another session instance.
bool Session::ProvesPeer(const Frame &rejoin) const {
    auto known = peers.find(rejoin.a);
    if (rejoin.instance != desc.instance || known == peers.end() ||
        known->second.digest.size() != DigestSize || rejoin.data.size() != DigestSize)
        return false;
    const std::vector<uint8_t> digest = Sha256(rejoin.data.data(), rejoin.data.size());
    return SameDigest(digest.data(), known->second.digest.data());
}

// Handles one whole frame, first by whether the connection has said who it is, then by whether
// this object hosts. An unnamed connection may only send a rejoin or a hello. A host takes
// requests and messages, and a peer listens only to its host.
void Session::HandleFrame(Conn &c, const Frame &f) {
    if (f.kind == FrameKind::Ping)
        return;
    if (c.peer == 0) {
        // A connection accepted by a host (or a new host) must say who it is first.
        if (f.kind == FrameKind::Rejoin) {
            // Only a peer we know that proves it is that peer, and only once. Where it comes
            // from does not matter: it may have reached the old host by another address.
            const bool proven = ProvesPeer(f);
            // The same peer may not be back twice, neither on a connection already named for it
            // nor on another that is still waiting. Waiting connections that are dead do not
            // count.
            bool ok = c.rejoining == 0 && proven && !PeerConn(f.a);
            for (const auto &other : conns)
                ok = ok && (other->dead || other->rejoining != f.a);
            if (ok && state == State::Hosting && awaitedPeers.count(f.a)) {
                // Taking the old peer number again is enough to give it back its players and
                // groups, since the table still lists that number as their owner.
                c.peer = f.a;
                awaitedPeers.erase(f.a);
            } else if (ok && state == State::Joined && (desc.flags & DPSESSION_MIGRATEHOST)) {
                // It saw the host go before we did, or says so: it waits until our own
                // connection to the host is gone (BecomeHost), within the hello time-out.
                c.rejoining = f.a;
            } else {
                std::fprintf(stderr, "net: a rejoin as peer %u is refused: %s\n", unsigned(f.a),
                             proven ? "that peer is back already, or nobody waits for it here"
                                    : "it does not prove it is that peer of the session");
                ConnLost(c);
            }
            return;
        }
        // A connection waiting on a rejoin cannot turn into a new joiner by sending a hello.
        if (f.kind != FrameKind::Hello || state != State::Hosting || c.rejoining != 0) {
            ConnLost(c);
            return;
        }
        HRESULT refusal = DP_OK;
        if (f.version != ProtocolVersion || f.application != desc.application ||
            f.instance != desc.instance)
            refusal = DPERR_NOSESSIONS;
        else if (desc.flags & DPSESSION_JOINDISABLED)
            refusal = DPERR_NONEWPLAYERS;
        else if (desc.maxPlayers > 0 && PlacesTaken() >= desc.maxPlayers)
            refusal = DPERR_ACCESSDENIED;
        if (refusal != DP_OK) {
            Frame no;
            no.kind = FrameKind::Refuse;
            no.a = uint32_t(refusal);
            Queue(c, no);
            // The refusal is only queued at this point, so it is written out, for at most 200
            // milliseconds, before the connection is closed.
            Flush(200);
            CloseConn(c);
            return;
        }
        c.peer = nextPeer++;
        c.listenPort = f.a;
        Frame joined = ChangeFrame(ChangeOp::PeerJoined, c.peer, c.address);
        joined.d = c.listenPort;
        // The other peers learn of the newcomer by this change, while the newcomer gets the
        // welcome instead. Its entry in peers is made last, after Welcome has listed the peers,
        // and from then on PlacesTaken keeps a place for it.
        QueueAll(joined, c.peer);
        Welcome(c);
        peers[c.peer] = PeerRecord{c.peer, c.address, c.listenPort};
        return;
    }

    if (state == State::Hosting) {
        if (f.kind == FrameKind::Request && f.op == ChangeOp::PeerJoined) {
            TakeDigest(c, f);
        } else if (f.kind == FrameKind::Request) {
            Frame change;
            HRESULT hr = Authorize(f, c.peer, change);
            // The change is queued before the answer, so that the asker has a new player in its
            // table by the time Run returns its id.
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
        // A second welcome would overwrite a session already being filled, so it counts only while
        // joining and before the closing request has been sent.
        if (state != State::Joining || welcomeRequest != 0)
            return;
        myPeer = f.a;
        hostPeer = f.b;
        // The connection takes the host's number, or the check above would drop each frame that
        // follows.
        c.peer = f.b;
        desc = f.session;
        for (const PlayerRecord &p : f.players) {
            table[p.id] = p;
            if (p.id >= nextId)
                nextId = p.id + 1;
        }
        // A membership listed in the frame does not say who asked for it, so it is stored with 0,
        // for unknown.
        for (const MemberRecord &m : f.members)
            members.emplace(std::make_pair(m.group, m.member), 0u);
        for (const PeerRecord &p : f.peers)
            if (p.id != myPeer)
                peers[p.id] = p;
        // The host's address is the one we reached it on.
        if (peers.count(hostPeer))
            peers[hostPeer].address = c.address;
        {
            // The rest of a welcome too large for one frame comes as changes: the answer to a
            // request every host refuses (destroying the system player) comes after them.
            Frame ask;
            ask.kind = FrameKind::Request;
            ask.op = ChangeOp::DestroyPlayer;
            ask.a = DPID_SYSMSG;
            // The number is kept in welcomeRequest and not in answers, since no Run waits for it.
            // The state stays Joining until that answer arrives.
            ask.b = welcomeRequest = nextRequest++;
            Queue(c, ask);
        }
        break;
    case FrameKind::Refuse:
        joinResult = HRESULT(f.a);
        state = State::None;
        CloseConn(c);
        cv.notify_all();
        break;
    case FrameKind::Answer: {
        // The result inside this answer is not looked at: its arrival alone shows that the changes
        // queued before it have come in.
        if (state == State::Joining && welcomeRequest != 0 && f.b == welcomeRequest) {
            state = State::Joined;
            joinResult = DP_OK;
            cv.notify_all();
            break;
        }
        auto a = answers.find(f.b);
        if (a != answers.end())
            a->second = Answer{true, HRESULT(f.a), f.c};
        cv.notify_all();
        break;
    }
    case FrameKind::Change:
        // The end of the session is handled here and not by ApplyChange; its flag says whether the
        // session is to move to another host.
        if (f.op == ChangeOp::SessionEnd) {
            HostGone((f.flags & DPSESSION_MIGRATEHOST) != 0);
            return;
        }
        ApplyChange(f);
        break;
    case FrameKind::Message:
        // With the host as origin, Deliver posts to the local players only and sends nothing on.
        Deliver(f.a, f.c, f.data, hostPeer, nullptr, 0, 0);
        break;
    default:
        break;
    }
}

} // namespace net
