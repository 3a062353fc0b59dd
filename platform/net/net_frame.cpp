// Frame encoding and the checked decoder.

#include "platform/net/net_frame.h"

#include "platform/net/net_digest.h"

#include <cstring>

namespace net {

namespace {

// Turns Frame values into length-prefixed little-endian bytes and back. EncodeFrame drives a
// Writer that appends to the caller's vector, and DecodeFrame drives a Reader whose calls are
// chained with &&, so the first failed read ends the decoding. FrameReader buffers a TCP stream,
// cuts it at the length words and passes each whole payload to DecodeFrame. Field order is written
// down twice, once per direction, and the size constants and size functions repeat it, so a change
// to a frame's layout has to be made in all of these places.
class Writer {
public:
    explicit Writer(std::vector<uint8_t> &out) : out_(out) {}
    void U8(uint8_t v) { out_.push_back(v); }
    // Low byte first, whatever the machine's own byte order: 0x1234 goes out as 34 12.
    void U16(uint32_t v) {
        out_.push_back(uint8_t(v));
        out_.push_back(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out_.push_back(uint8_t(v >> (8 * i)));
    }
    void Guid(const GUID &g) { out_.insert(out_.end(), g.b, g.b + 16); }
    // Cuts a long text at MaxNameLength bytes instead of failing, so that Reader::Text will accept
    // its length. TextSize has to follow the same cut.
    void Text(const std::string &s) {
        size_t n = s.size() > MaxNameLength ? MaxNameLength : s.size();
        U16(uint32_t(n));
        out_.insert(out_.end(), s.begin(), s.begin() + long(n));
    }
    void Data(const std::vector<uint8_t> &d) {
        U32(uint32_t(d.size()));
        out_.insert(out_.end(), d.begin(), d.end());
    }

private:
    std::vector<uint8_t> &out_;
};

// A cursor over bytes it does not own. at_ never passes n_, so n_ - at_ is the count of bytes left
// and cannot wrap below zero. A failed read may already have moved past a length word, so the
// Reader is not to be used further after one.
class Reader {
public:
    Reader(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    bool U8(uint8_t &v) {
        if (n_ - at_ < 1)
            return false;
        v = p_[at_++];
        return true;
    }
    bool U16(uint32_t &v) {
        if (n_ - at_ < 2)
            return false;
        v = uint32_t(p_[at_]) | uint32_t(p_[at_ + 1]) << 8;
        at_ += 2;
        return true;
    }
    bool U32(uint32_t &v) {
        if (n_ - at_ < 4)
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(p_[at_ + size_t(i)]) << (8 * i);
        at_ += 4;
        return true;
    }
    bool Guid(GUID &g) {
        if (n_ - at_ < 16)
            return false;
        std::memcpy(g.b, p_ + at_, 16);
        at_ += 16;
        return true;
    }
    bool Text(std::string &s) {
        uint32_t len;
        // The order matters: len has no value until U16 succeeds, and it must be checked against
        // the bytes left before memchr and assign touch them.
        if (!U16(len) || len > MaxNameLength || n_ - at_ < len)
            return false;
        if (std::memchr(p_ + at_, 0, len))
            return false;
        s.assign(reinterpret_cast<const char *>(p_ + at_), len);
        at_ += len;
        return true;
    }
    bool Data(std::vector<uint8_t> &d) {
        uint32_t len;
        if (!U32(len) || len > MaxMessageSize || n_ - at_ < len)
            return false;
        d.assign(p_ + at_, p_ + at_ + len);
        at_ += len;
        return true;
    }
    // A list count, checked against the limit and against the bytes left (each entry takes at
    // least minEntry bytes).
    bool Count(uint32_t &count, size_t minEntry) {
        // Dividing avoids the overflow a multiplication could have. With 100 bytes left and
        // 12-byte entries at most 8 fit, so a count of 9 is refused before any entry is read.
        return U32(count) && count <= MaxListEntries && (n_ - at_) / minEntry >= count;
    }
    bool AtEnd() const { return at_ == n_; }
    // What is left when it is nothing or exactly size bytes.
    bool Rest(std::vector<uint8_t> &d, size_t size) {
        // Taking everything left puts the cursor at the end, so AtEnd holds afterwards in both
        // accepted cases.
        if (n_ - at_ != 0 && n_ - at_ != size)
            return false;
        d.assign(p_ + at_, p_ + n_);
        at_ = n_;
        return true;
    }

private:
    const uint8_t *p_;
    size_t n_;
    size_t at_ = 0;
};

void PutSession(Writer &w, const SessionRecord &s) {
    w.Guid(s.instance);
    w.Guid(s.application);
    w.Text(s.name);
    w.U32(s.flags);
    w.U32(s.maxPlayers);
    w.U32(s.currentPlayers);
    w.U32(s.port);
}

bool GetSession(Reader &r, SessionRecord &s) {
    // Reads in the order PutSession writes. The port travels as 32 bits but is later narrowed to
    // 16, so larger values are refused here.
    return r.Guid(s.instance) && r.Guid(s.application) && r.Text(s.name) && r.U32(s.flags) &&
           r.U32(s.maxPlayers) && r.U32(s.currentPlayers) && r.U32(s.port) && s.port <= 0xFFFF;
}

// The smallest encodings, with empty name and data: 50 bytes for a session and 30 for a player.
// Count relies on them as lower bounds; if one were too large, valid lists would be refused.
constexpr size_t MinSession = 16 + 16 + 2 + 4 * 4;
constexpr size_t MinPlayer = 6 * 4 + 2 + 4;
constexpr size_t PeerSize = 3 * 4;

// Bytes of a text as Writer::Text puts it.
size_t TextSize(const std::string &s) {
    return 2 + (s.size() > MaxNameLength ? MaxNameLength : s.size());
}

bool ValidPlayerType(uint32_t t) { return t == DPPLAYERTYPE_PLAYER || t == DPPLAYERTYPE_GROUP; }

} // namespace

bool operator==(const GUID &a, const GUID &b) { return std::memcmp(a.b, b.b, 16) == 0; }

size_t PlayerRecordSize(const PlayerRecord &p) {
    // MinPlayer already holds the name's 2-byte length and TextSize counts it again, hence the -
    // 2. A 2-byte name with 10 bytes of data gives 28 + 4 + 10 = 42.
    return MinPlayer - 2 + TextSize(p.name) + p.data.size();
}

size_t WelcomePayloadSize(const Frame &w) {
    // Kind byte, a and b, the session, then the three list counts. With an empty name and empty
    // lists this is 1 + 8 + 48 + 2 + 12 = 71 bytes.
    size_t size = 1 + 2 * 4 + MinSession - 2 + TextSize(w.session.name) + 3 * 4 +
                  w.members.size() * MemberRecordSize + w.peers.size() * PeerSize;
    for (const PlayerRecord &p : w.players)
        size += PlayerRecordSize(p);
    return size;
}

void EncodeFrame(const Frame &f, std::vector<uint8_t> &out) {
    // An index and not a pointer, because the vector may move as it grows. It also lets a frame be
    // appended behind bytes already in out.
    size_t lengthAt = out.size();
    Writer w(out);
    // Holds the place of the length word, which is known only once the payload is written.
    w.U32(0);
    w.U8(uint8_t(f.kind));
    switch (f.kind) {
    case FrameKind::Hello:
        w.U32(f.version);
        w.Guid(f.application);
        w.Guid(f.instance);
        w.U32(f.a);
        break;
    case FrameKind::Welcome:
        w.U32(f.a);
        w.U32(f.b);
        PutSession(w, f.session);
        w.U32(uint32_t(f.players.size()));
        for (const PlayerRecord &p : f.players) {
            w.U32(p.id);
            w.U32(p.owner);
            w.U32(p.playerType);
            w.U32(p.parent);
            w.U32(p.groupOwner);
            w.U32(p.flags);
            w.Text(p.name);
            w.Data(p.data);
        }
        w.U32(uint32_t(f.members.size()));
        for (const MemberRecord &m : f.members) {
            w.U32(m.group);
            w.U32(m.member);
        }
        // The digest of a PeerRecord is not written, which keeps each entry at PeerSize bytes.
        w.U32(uint32_t(f.peers.size()));
        for (const PeerRecord &p : f.peers) {
            w.U32(p.id);
            w.U32(p.address);
            w.U32(p.port);
        }
        break;
    case FrameKind::Refuse:
        w.U32(f.a);
        break;
    case FrameKind::Request:
    case FrameKind::Change:
        w.U32(f.b);
        w.U32(uint32_t(f.op));
        w.U32(f.a);
        w.U32(f.c);
        w.U32(f.d);
        w.U32(f.flags);
        w.Text(f.name);
        w.Data(f.data);
        break;
    case FrameKind::Answer:
        w.U32(f.b);
        w.U32(f.a);
        w.U32(f.c);
        break;
    case FrameKind::Message:
        w.U32(f.a);
        w.U32(f.c);
        w.U32(f.flags);
        w.Data(f.data);
        break;
    case FrameKind::Ping:
        break;
    case FrameKind::Rejoin:
        w.U32(f.a);
        w.Guid(f.instance);
        // Data of another size is left out, since the decoder takes either nothing or exactly
        // DigestSize bytes here.
        if (f.data.size() == DigestSize)
            out.insert(out.end(), f.data.begin(), f.data.end());
        break;
    case FrameKind::EnumAsk:
        w.U32(f.version);
        w.Guid(f.application);
        break;
    case FrameKind::EnumReply:
        w.U32(uint32_t(f.sessions.size()));
        for (const SessionRecord &s : f.sessions)
            PutSession(w, s);
        break;
    }
    // The length does not count its own 4 bytes. A Ping in an empty vector makes 5 bytes, so the
    // word says 1.
    uint32_t length = uint32_t(out.size() - lengthAt - 4);
    for (int i = 0; i < 4; ++i)
        out[lengthAt + size_t(i)] = uint8_t(length >> (8 * i));
}

bool DecodeFrame(const uint8_t *payload, size_t size, Frame &f) {
    // Callers reuse one Frame for many payloads; without the reset, lists and fields of the
    // previous frame would remain.
    f = Frame();
    if (!payload || size == 0 || size > MaxFramePayload)
        return false;
    Reader r(payload, size);
    uint8_t kind;
    // The result needs no check because size is at least 1. Any byte fits FrameKind's underlying
    // type, and an unknown kind matches no case, which leaves ok false.
    r.U8(kind);
    f.kind = FrameKind(kind);
    bool ok = false;
    uint32_t op = 0, count = 0;
    switch (f.kind) {
    case FrameKind::Hello:
        ok = r.U32(f.version) && r.Guid(f.application) && r.Guid(f.instance) && r.U32(f.a) &&
             f.a <= 0xFFFF;
        break;
    case FrameKind::Welcome:
        ok = r.U32(f.a) && r.U32(f.b) && GetSession(r, f.session) && r.Count(count, MinPlayer);
        for (uint32_t i = 0; ok && i < count; ++i) {
            PlayerRecord p;
            ok = r.U32(p.id) && r.U32(p.owner) && r.U32(p.playerType) && r.U32(p.parent) &&
                 r.U32(p.groupOwner) && r.U32(p.flags) && r.Text(p.name) && r.Data(p.data) &&
                 ValidPlayerType(p.playerType) && p.id >= FirstPlayerId;
            if (ok)
                f.players.push_back(std::move(p));
        }
        ok = ok && r.Count(count, MemberRecordSize);
        for (uint32_t i = 0; ok && i < count; ++i) {
            MemberRecord m;
            ok = r.U32(m.group) && r.U32(m.member);
            // The entry is added even when its read failed; ok is then false, so the whole frame
            // is refused.
            f.members.push_back(m);
        }
        ok = ok && r.Count(count, PeerSize);
        for (uint32_t i = 0; ok && i < count; ++i) {
            PeerRecord p;
            ok = r.U32(p.id) && r.U32(p.address) && r.U32(p.port) && p.port <= 0xFFFF;
            f.peers.push_back(p);
        }
        break;
    case FrameKind::Refuse:
        ok = r.U32(f.a);
        break;
    case FrameKind::Request:
    case FrameKind::Change:
        // op is range-checked as a plain number before it becomes a ChangeOp, so a frame that
        // decodes holds one of the listed values.
        ok = r.U32(f.b) && r.U32(op) && op >= 1 && op <= MaxChangeOp && r.U32(f.a) && r.U32(f.c) &&
             r.U32(f.d) && r.U32(f.flags) && r.Text(f.name) && r.Data(f.data);
        f.op = ChangeOp(op);
        break;
    case FrameKind::Answer:
        ok = r.U32(f.b) && r.U32(f.a) && r.U32(f.c);
        break;
    case FrameKind::Message:
        ok = r.U32(f.a) && r.U32(f.c) && r.U32(f.flags) && r.Data(f.data);
        break;
    case FrameKind::Ping:
        ok = true;
        break;
    case FrameKind::Rejoin:
        ok = r.U32(f.a) && r.Guid(f.instance) && r.Rest(f.data, DigestSize);
        break;
    case FrameKind::EnumAsk:
        ok = r.U32(f.version) && r.Guid(f.application);
        break;
    case FrameKind::EnumReply:
        ok = r.Count(count, MinSession);
        for (uint32_t i = 0; ok && i < count; ++i) {
            SessionRecord s;
            ok = GetSession(r, s);
            f.sessions.push_back(std::move(s));
        }
        break;
    }
    return ok && r.AtEnd();
}

void FrameReader::Append(const uint8_t *data, size_t size) {
    // Everything taken in so far has been handed out, so the buffer restarts at the front without
    // moving any bytes.
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), data, data + size);
}

FrameReader::Result FrameReader::Next(Frame &frame) {
    size_t have = buffer_.size() - start_;
    if (have < 4)
        return NeedMore;
    const uint8_t *p = buffer_.data() + start_;
    uint32_t length = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                      uint32_t(p[3]) << 24;
    // Zero is refused because a payload has at least its kind byte. start_ stays where it is, so
    // further calls return Bad again.
    if (length == 0 || length > MaxFramePayload)
        return Bad;
    if (have - 4 < length)
        return NeedMore;
    bool ok = DecodeFrame(p + 4, length, frame);
    // Moves past the frame even if it did not decode. p points into the buffer, so the compaction
    // below has to come after DecodeFrame, which copies what it keeps.
    start_ += 4 + length;
    // Compacts only when more than 64 KB, and more than half of the buffer, is used up, so fewer
    // bytes are moved than were consumed. With 70000 of 100000 consumed, 30000 move; with 70000 of
    // 150000, none do yet.
    if (start_ > 65536 && start_ * 2 > buffer_.size()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + long(start_));
        start_ = 0;
    }
    return ok ? Ready : Bad;
}

} // namespace net
