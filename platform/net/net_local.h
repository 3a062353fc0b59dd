#pragma once
// The session object behind net::DirectPlay: its tables, queues and sockets, shared by
// net_session.cpp (the calls, the session tables and their changes) and net_io.cpp (the
// object's thread, the sockets, the enumeration answerer).

#include "platform/net/net.h"
#include "platform/net/net_frame.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace net {

int64_t NowMs();
// The descriptor behind an event (polled with the sockets).
int EventFd(Event *event);
uint32_t KeepAliveMs();
// The limits in force (GetLimits without the lock of a first read).
Limits CurrentLimits();
// The address hosts listen on (VESKAR_NET_ADDRESS, else 127.0.0.1), IPv4 in host order.
uint32_t ListenAddress();
// The enumeration port for an address port of 0 (VESKAR_NET_PORT, else DefaultPort).
uint16_t DefaultEnumPort();

// An asynchronous send in flight: the sender hears of it once every frame is written.
struct AsyncSend {
    DPID from = 0, to = 0;
    uint32_t messageId = 0;
    int remaining = 0;
};

struct OutFrame {
    std::vector<uint8_t> bytes;
    bool message = false; // an application message (counted by the send queue, cancellable)
    DPID from = 0, to = 0;
    uint32_t priority = 0, messageId = 0, size = 0;
    std::shared_ptr<AsyncSend> async;
};

// What is left to send of a welcome after its first frame, as the changes that would make it:
// the other peers' digests, then (when the first frame could not hold them) the session's
// entries as they are when each is sent, their parents and group owners, then the
// memberships with the peer that made each. Only what was there at the hello is sent so; the
// changes made since follow in order, held back behind the welcome.
struct WelcomeFeed {
    enum Step { Digests, Entries, Parents, Owners, Members, Done } step = Digests;
    bool entriesSent = false;           // the first frame held the entries
    uint32_t joiner = 0;                // the peer welcomed
    uint32_t lastPeer = 0;              // the last peer visited (Digests)
    DPID last = 0;                      // the last table id visited (Entries, Parents, Owners)
    std::pair<DPID, DPID> lastMember{}; // the last membership visited
    DPID end = 0;                       // ids from here on were made after the hello
};

struct Conn {
    int fd = -1;
    uint32_t peer = 0;    // 0 until Hello (host side) or Rejoin
    uint32_t address = 0; // the other end's IPv4, host order
    uint32_t listenPort = 0;
    FrameReader reader;
    std::deque<OutFrame> out;
    uint64_t outBytes = 0; // bytes of the frames in out
    size_t outAt = 0;      // bytes of out.front() written
    // While a welcome is fed: out's first feedAt frames (feedBytes bytes) are the welcome's,
    // the rest is held back behind it.
    std::unique_ptr<WelcomeFeed> feed;
    size_t feedAt = 0;
    uint64_t feedBytes = 0;
    int64_t opened = 0;
    int64_t lastHeard = 0; // when the last whole frame came in (opened before the first)
    bool overflow = false; // a frame did not fit in out: the peer is dropped
    bool dead = false;
    // A peer whose rejoin came before we saw the host go: its id, until we do. Its later
    // frames wait, unread, until it is taken (released).
    uint32_t rejoining = 0;
    bool released = false;
};

// What waits in one local player's receive queue.
struct InCount {
    uint32_t messages = 0;
    uint64_t bytes = 0;
    bool warned = false; // a drop was logged since the queue was last empty
};

struct InMessage {
    DPID from = 0, to = 0;
    std::vector<uint8_t> data;
};

struct Answer {
    bool done = false;
    HRESULT result = DP_OK;
    DPID id = 0;
};

// Registers hosted sessions with the enumeration answerer of (address, port). False when the
// answerer's port cannot be opened. The record is copied; Update replaces it.
bool Answerer_Register(const void *owner, uint32_t address, uint16_t port,
                       const SessionRecord &record);
void Answerer_Update(const void *owner, const SessionRecord &record);
void Answerer_Unregister(const void *owner);

class Session {
public:
    Session();
    ~Session();

    enum class State { None, Joining, Hosting, Joined, Lost };

    std::mutex mu;
    std::condition_variable cv;

    // The connection.
    bool initialized = false;
    std::vector<uint8_t> address;
    uint32_t hostAddress = 0; // where enumeration and joins go, IPv4 host order
    uint16_t enumPort = 0;

    // Enumeration.
    int udp = -1;
    std::vector<SessionRecord> found;
    uint64_t enumAnswers = 0, enumRefusals = 0;

    // The session.
    State state = State::None;
    HRESULT joinResult = DP_OK;
    SessionRecord desc;
    uint32_t myPeer = 0, hostPeer = 0, nextPeer = 2;
    DPID nextId = FirstPlayerId;
    int listenFd = -1;
    uint16_t listenPort = 0;
    bool answererRegistered = false;
    std::map<DPID, PlayerRecord> table;
    // (group, player), each with the peer that asked for it (0 unknown).
    std::map<std::pair<DPID, DPID>, uint32_t> members;
    std::map<uint32_t, PeerRecord> peers; // every peer of the session but this one
    std::vector<std::unique_ptr<Conn>> conns;
    uint64_t connsGeneration = 0;
    // This peer's rejoin secret while joining or joined (empty when it has none); it leaves
    // only in a rejoin.
    std::vector<uint8_t> secret;
    // Peers expected back after a host migration, and until when.
    std::set<uint32_t> awaitedPeers;
    int64_t awaitDeadline = 0;

    // Local players' events and the messages queued for them.
    std::map<DPID, Event *> events;
    std::deque<InMessage> inbox;
    std::map<DPID, InCount> inCount;

    uint32_t nextRequest = 1, nextMessageId = 1;
    // Joining: the request whose answer says the whole welcome is in (0 before the welcome).
    uint32_t welcomeRequest = 0;
    std::map<uint32_t, Answer> answers;

    // The object's thread.
    Event *wake = nullptr;
    bool stopping = false;
    std::thread io;
    int64_t nextPing = 0;
    int64_t lastRefusalLog = -1000000; // connections closed by the cap are logged once a second
    // Accepting rests until then after the process ran out of descriptors; the shortage is
    // logged once until an accept succeeds again.
    int64_t acceptPausedUntil = 0;
    bool acceptStarved = false;
    uint64_t acceptCalls = 0; // accept calls on the listener (tests)

    // ---- net_session.cpp ----
    bool IsLocal(DPID id) const;
    bool IsPlayer(DPID id) const;
    bool IsGroup(DPID id) const;
    uint32_t PlayerCount() const;
    // Players, and a place for every peer that has none yet: what the session's maximum
    // players bounds.
    uint32_t PlacesTaken() const;
    bool OwnsPlayer(uint32_t peer) const;
    // The players or groups (playerType) that peer owns.
    uint32_t Owned(uint32_t peer, uint32_t playerType) const;
    // The bytes of data over every player and group that peer owns.
    uint64_t OwnedData(uint32_t peer) const;
    // The memberships that peer asked for.
    uint32_t MembershipsBy(uint32_t peer) const;
    SessionRecord Record() const;
    void UpdateAnswerer();
    // Host: checks a request from peer and builds the change it makes (a new id for a new
    // player or group). DP_OK or the refusal.
    HRESULT Authorize(const Frame &request, uint32_t peer, Frame &change);
    // Applies a change to the tables and queues the system messages it makes.
    void ApplyChange(const Frame &change);
    // Host: applies a change here and sends it to every peer.
    void Publish(const Frame &change);
    // Runs a change: on the host at once, on a peer as a request answered by the host.
    HRESULT Run(Frame request, DPID *id);
    void PostSystem(const DPMSG_SYSTEM &msg, DPID except, const std::string &name = std::string(),
                    const std::string &newName = std::string());
    void PostTo(DPID to, DPID from, const void *data, size_t size);
    // Removes a message from the inbox, keeping the counts.
    std::deque<InMessage>::iterator TakeIn(std::deque<InMessage>::iterator it);
    // Delivers a message from origin: to local players, and on the host to the peers that
    // hold a recipient.
    void Deliver(DPID from, DPID to, const std::vector<uint8_t> &data, uint32_t origin,
                 const std::shared_ptr<AsyncSend> &async, uint32_t priority, uint32_t messageId);
    void CompleteSend(const AsyncSend &a);
    // Host: queues the welcome of a peer that said hello: one frame, with the entries when they
    // fit, and the changes that bring the rest.
    void Welcome(Conn &c);
    // Host: takes the digest a joined peer gives (once) and hands it to the other peers.
    void TakeDigest(Conn &c, const Frame &request);
    // New host: true when a rejoin proves it comes from the peer it names.
    bool ProvesPeer(const Frame &rejoin) const;
    // The next frame of a welcome fed in parts; false when it is all sent.
    bool NextFeedFrame(WelcomeFeed &feed, Frame &f) const;
    DPID ServerPlayer() const;
    void RemovePeerPlayers(uint32_t peer);
    void ClearSession();

    // ---- net_io.cpp ----
    void Start();
    void Stop();
    void Wake();
    void Loop();
    void Queue(Conn &c, const Frame &f);
    // Appends to the connection's send queue (a frame of a welcome fed in parts before what is
    // held back behind it); false (the frame dropped, the connection marked to be dropped) when
    // the queue is full.
    bool Push(Conn &c, OutFrame &&o, bool welcome = false);
    // Tops up the frames of a welcome fed in parts, a few at a time.
    void Feed(Conn &c);
    // Removes out[i], keeping the count.
    void EraseOut(Conn &c, size_t i);
    // Drops the connections whose send queue filled.
    void DropOverflowed();
    void QueueAll(const Frame &f, uint32_t exceptPeer);
    Conn *HostConn();
    Conn *PeerConn(uint32_t peer);
    void AddConn(int fd, uint32_t address, uint32_t peer);
    void CloseConn(Conn &c);
    void DropDeadConns();
    // Writes what each connection has queued, for at most ms milliseconds (ending a session).
    void Flush(int64_t ms);
    void HandleFrame(Conn &c, const Frame &f);
    // Handles the whole frames the connection's reader holds, while it is neither held nor
    // dead.
    void TakeFrames(Conn &c);
    void ConnLost(Conn &c);
    void HostGone(bool migrate);
    void BecomeHost(uint32_t oldHost);
    void Timers();
    // Takes one connection from the listener, within the cap and the share of the cap that
    // connections without a hello may hold.
    void Accept();
    // Opens the listening socket on the listen address, any port. False on failure.
    bool OpenListener();
    void CloseListener();
    bool OpenUdp();
};

// A Change frame of op with its two ids.
inline Frame ChangeFrame(ChangeOp op, uint32_t a, uint32_t c = 0) {
    Frame f;
    f.kind = FrameKind::Change;
    f.op = op;
    f.a = a;
    f.c = c;
    return f;
}

// Opens a TCP connection to address:port within ms milliseconds; -1 on failure.
int ConnectTcp(uint32_t address, uint16_t port, int64_t ms);

} // namespace net
