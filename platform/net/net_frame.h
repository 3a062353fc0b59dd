#pragma once
// The frames peers and hosts exchange. On TCP each frame is a 32-bit little-endian payload
// length followed by the payload; a UDP datagram holds exactly one frame. The payload is a kind
// byte and the kind's fields, little-endian: 32-bit words, GUIDs as 16 bytes, texts as a 16-bit
// length and the bytes (at most MaxNameLength), data as a 32-bit length and the bytes (at most
// MaxMessageSize), lists as a 32-bit count and the entries.

#include "platform/net/net.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace net {

// The protocol's version, checked in Hello and in enumeration questions.
constexpr uint32_t ProtocolVersion = 1;
// The largest payload a decoder accepts.
constexpr uint32_t MaxFramePayload = MaxMessageSize + 4096;
// At most this many sessions in one enumeration answer, peers or memberships in a welcome.
constexpr uint32_t MaxListEntries = 4096;

enum class FrameKind : uint8_t {
    Hello = 1,     // peer -> host: version, application, instance, a = listen port; a
                   // peer with a rejoin secret follows it with a PeerJoined request whose
                   // data is the secret's digest
    Welcome = 2,   // host -> peer: a = peer id, b = host's peer id, session, players, members,
                   // peers; a session too large for one frame comes without players and
                   // members, which follow as the Change frames that would make them
    Refuse = 3,    // host -> peer: a = result
    Request = 4,   // peer -> host: b = request id, op, a, c, flags, name, data
    Answer = 5,    // host -> peer: b = request id, a = result, c = id
    Change = 6,    // host -> peers: op, a, c, d, flags, name, data
    Message = 7,   // either way: a = from, c = to, flags, data
    Ping = 8,      // either way
    Rejoin = 9,    // peer -> new host: a = peer id, instance, then (to a host that handed
                   // out a digest of its own) the rejoin secret, DigestSize bytes in data
    EnumAsk = 10,  // UDP question: version, application
    EnumReply = 11 // UDP answer: sessions
};

// What a Request asks or a Change reports.
enum class ChangeOp : uint32_t {
    CreatePlayer = 1, // a id, c owner peer, d parent group, flags (player type), name, data
    DestroyPlayer = 2,
    AddPlayerToGroup = 3, // a group, c player; in a change d the peer that asked for it
    DeletePlayerFromGroup = 4,
    AddGroupToGroup = 5, // a parent, c group
    DeleteGroupFromGroup = 6,
    SetName = 7,       // a id, name
    SetData = 8,       // a id, data
    SetGroupOwner = 9, // a group, c owner
    SessionDesc = 10,  // name, flags, c maximum players
    PeerJoined = 11,   // a peer id, c IPv4 address, d listen port, data the digest of its
                       // rejoin secret (none from peers without one); as a request, data the
                       // asking peer's digest
    PeerLeft = 12,     // a peer id
    SessionEnd = 13,   // flags DPSESSION_MIGRATEHOST when the session moves on
};
constexpr uint32_t MaxChangeOp = 13;

struct SessionRecord {
    GUID instance = {};
    GUID application = {};
    std::string name;
    uint32_t flags = 0;
    uint32_t maxPlayers = 0;
    uint32_t currentPlayers = 0;
    uint32_t port = 0; // the TCP port peers join on
};

struct PlayerRecord {
    DPID id = 0;
    uint32_t owner = 0;      // the peer that made it
    uint32_t playerType = 0; // DPPLAYERTYPE_PLAYER or DPPLAYERTYPE_GROUP
    DPID parent = 0;         // groups: the parent group, 0 none
    DPID groupOwner = 0;     // groups: the owner player, 0 none
    uint32_t flags = 0;
    std::string name;
    std::vector<uint8_t> data;
};

struct MemberRecord {
    DPID group = 0;
    DPID member = 0;
};

struct PeerRecord {
    uint32_t id = 0;
    uint32_t address = 0; // IPv4, host order
    uint32_t port = 0;    // its listen port, 0 none
    // The digest of its rejoin secret, DigestSize bytes, or empty when it has given none. Not
    // in a welcome's list: a PeerJoined change carries it.
    std::vector<uint8_t> digest;
};

// One decoded frame; which fields a kind uses is listed with FrameKind.
struct Frame {
    FrameKind kind = FrameKind::Ping;
    uint32_t version = 0;
    ChangeOp op = ChangeOp::CreatePlayer;
    uint32_t a = 0, b = 0, c = 0, d = 0, flags = 0;
    GUID application = {}, instance = {};
    std::string name;
    std::vector<uint8_t> data;
    SessionRecord session;
    std::vector<SessionRecord> sessions;
    std::vector<PlayerRecord> players;
    std::vector<MemberRecord> members;
    std::vector<PeerRecord> peers;
};

// Payload bytes of a Welcome frame as it stands, and what one more player record or
// membership adds to it.
NET_API size_t WelcomePayloadSize(const Frame &welcome);
NET_API size_t PlayerRecordSize(const PlayerRecord &player);
constexpr size_t MemberRecordSize = 8;

// Appends the frame, length word first.
NET_API void EncodeFrame(const Frame &frame, std::vector<uint8_t> &out);
// Decodes one payload (without its length word). False for anything malformed: an unknown kind
// or op, a field past the end, a text or data or list over its limit, a text with a NUL, bytes
// left over.
NET_API bool DecodeFrame(const uint8_t *payload, size_t size, Frame &frame);

// Splits a TCP byte stream into frames.
class NET_API FrameReader {
public:
    enum Result { Ready, NeedMore, Bad };
    // Takes in bytes; the reader keeps those not yet part of a returned frame.
    void Append(const uint8_t *data, size_t size);
    // The next whole frame: Ready with frame filled, NeedMore, or Bad (a length over the limit
    // or a payload that does not decode; the stream is then unusable).
    Result Next(Frame &frame);

private:
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;
};

} // namespace net
