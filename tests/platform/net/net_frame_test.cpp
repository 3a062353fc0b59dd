// The net layer's frames, digests, compound addresses and events.

#include "platform/net/net_frame.h"

#include "platform/net/net.h"
#include "platform/net/net_digest.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace net;

namespace {

// Round-trips frames through the encoder and decoder, then feeds the decoder damaged payloads and
// the stream reader single bytes. Most frame tests start from Sample() and its encoding. Encoded
// bytes open with a 4-byte length that DecodeFrame does not take, so callers skip it, while
// FrameReader consumes it. The remaining tests check digests, address building and enumeration,
// and event waits, each with its own local data.
std::vector<uint8_t> Encode(const Frame &f) {
    std::vector<uint8_t> out;
    EncodeFrame(f, out);
    return out;
}

// Fills the session and puts one entry in each of the three lists, so a round trip passes through
// every list's record code. The malformed cases patch fixed offsets in this frame's encoding, so a
// change here can move them.
Frame Sample() {
    Frame f;
    f.kind = FrameKind::Welcome;
    f.a = 2;
    f.b = 1;
    // These 15 bytes are the literal 15 in playerCount below; a name of another length shifts that
    // offset.
    f.session.name = "Corvath On-line";
    f.session.maxPlayers = 3;
    f.session.port = 40000;
    PlayerRecord p;
    p.id = 16;
    p.owner = 1;
    p.playerType = DPPLAYERTYPE_PLAYER;
    p.name = "HeroA";
    p.data = {1, 2, 3};
    f.players.push_back(p);
    f.members.push_back(MemberRecord{17, 16});
    f.peers.push_back(PeerRecord{1, 0x7F000001, 4000});
    return f;
}

TEST(NetFrame, RoundTrips) {
    Frame m;
    m.kind = FrameKind::Message;
    m.a = 16;
    m.c = DPID_ALLPLAYERS;
    // Exactly at the limit, which must still decode; the refused cases below cover a length beyond
    // it.
    m.data.assign(MaxMessageSize, 7);
    Frame e;
    e.kind = FrameKind::EnumReply;
    e.sessions.resize(3);
    e.sessions[2].name = std::string(MaxNameLength, 'n');
    // A rejoin of the older form, and one with its secret.
    Frame r;
    r.kind = FrameKind::Rejoin;
    r.a = 3;
    r.instance.b[0] = 9;
    Frame proven = r;
    proven.data.assign(DigestSize, 0xA5);
    for (const Frame &f : {Sample(), m, e, r, proven}) {
        std::vector<uint8_t> bytes = Encode(f);
        Frame back;
        ASSERT_TRUE(DecodeFrame(bytes.data() + 4, bytes.size() - 4, back));
        // Comparing the second encoding with the first covers every field the encoder writes
        // without needing an equality operator on Frame. A field the encoder leaves out would go
        // unnoticed.
        EXPECT_EQ(Encode(back), bytes);
    }
}

TEST(NetFrame, WelcomeSizeIsWhatTheEncoderWrites) {
    Frame w = Sample();
    // A name past the limit is cut when it is written.
    w.session.name = std::string(MaxNameLength + 9, 's');
    PlayerRecord big = w.players[0];
    big.name = std::string(MaxNameLength + 1, 'b');
    big.data.assign(MaxMessageSize, 1);
    // WelcomePayloadSize counts the payload alone; the 4 is the length in front of it.
    EXPECT_EQ(WelcomePayloadSize(w) + 4, Encode(w).size());
    const size_t before = WelcomePayloadSize(w);
    w.players.push_back(big);
    w.members.push_back(MemberRecord{16, 17});
    // The size grows by exactly the two records' sizes. The player's name is one byte over the
    // limit, so PlayerRecordSize has to count it as cut, or the comparison with the encoder below
    // fails.
    EXPECT_EQ(WelcomePayloadSize(w), before + PlayerRecordSize(big) + MemberRecordSize);
    EXPECT_EQ(WelcomePayloadSize(w) + 4, Encode(w).size());
}

TEST(NetFrame, MalformedPayloadsAreRefused) {
    const std::vector<uint8_t> good = Encode(Sample());
    const std::vector<uint8_t> payload(good.begin() + 4, good.end());
    // Returns a changed copy and leaves payload whole, so each case carries only its own damage.
    auto with = [&](size_t at, uint8_t v) {
        std::vector<uint8_t> p = payload;
        p[at] = v;
        return p;
    };
    // Offsets in the Welcome payload: kind 0, peer 1, host 5, session from 9 (instance,
    // application, name length at 41).
    const size_t nameLength = 1 + 4 + 4 + 32;
    // 41 + 2 + 15 + 16 = 74: the name's two length bytes, its 15 characters and 16 more bytes of
    // session come before the count.
    const size_t playerCount = nameLength + 2 + 15 + 16;
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"unknown kind", {99}},
        {"cut short", std::vector<uint8_t>(payload.begin(), payload.end() - 1)},
        {"bytes left over",
         [&] {
             auto p = payload;
             p.push_back(0);
             return p;
         }()},
        {"name past the end", with(nameLength, 0xFF)},
        {"name over its limit",
         [&] {
             auto p = with(nameLength, 0x00);
             // The length's low byte comes first, so 0x00 then 0x01 reads as 256.
             p[nameLength + 1] = 1;
             return p;
         }()},
        {"player count past the bytes", with(playerCount, 200)},
        {"text with a NUL", with(nameLength + 2, 0)},
        {"request op unknown", {4, 0, 0, 0, 0, 99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"message data over the limit",
         {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"rejoin secret cut short",
         [] {
             // Kind, peer and instance, then a secret one byte short. A rejoin may have no secret
             // or a full one, as RoundTrips shows, but nothing in between.
             std::vector<uint8_t> p(1 + 4 + 16 + DigestSize - 1, 0);
             p[0] = uint8_t(FrameKind::Rejoin);
             return p;
         }()},
    };
    for (const Case &c : cases) {
        Frame f;
        EXPECT_FALSE(DecodeFrame(c.bytes.data(), c.bytes.size(), f)) << c.what;
    }
    Frame f;
    // The undamaged payload decodes, so the refusals built from it come from the damage and not
    // from the sample itself.
    EXPECT_TRUE(DecodeFrame(payload.data(), payload.size(), f));
}

TEST(NetFrame, ReaderSplitsAStreamAndStopsOnABadLength) {
    Frame ping;
    ping.kind = FrameKind::Ping;
    std::vector<uint8_t> stream = Encode(Sample());
    std::vector<uint8_t> second = Encode(ping);
    stream.insert(stream.end(), second.begin(), second.end());
    FrameReader reader;
    Frame f;
    // Byte by byte: each frame comes out once whole.
    int frames = 0;
    for (uint8_t b : stream) {
        reader.Append(&b, 1);
        // Draining until Next stops being Ready counts any extra frame a single byte might
        // release.
        while (reader.Next(f) == FrameReader::Ready)
            ++frames;
    }
    EXPECT_EQ(frames, 2);
    // The loop ends on a Next that is not Ready, so this also needs such a call to leave the last
    // frame in f.
    EXPECT_EQ(f.kind, FrameKind::Ping);
    const uint8_t huge[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    reader.Append(huge, 4);
    // Both earlier frames were consumed, so these four bytes are read as a length, 0x7FFFFFFF. It
    // is refused at once, without waiting for a payload.
    EXPECT_EQ(reader.Next(f), FrameReader::Bad);
}

// High half of the byte first, in lower case to match the expected digests: 0xA5 gives "a5".
std::string Hex(const std::vector<uint8_t> &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Padding adds one marker byte and an 8-byte length. 55 bytes fill one 64-byte block exactly (55 +
// 9), 56 spill into a second, 64 leave a block of padding alone, and 119 fill two blocks (119 + 9
// = 128).
TEST(NetDigest, Sha256OfKnownTextsAndEveryTailLength) {
    // Bytes (7 i + 1) of n bytes, for the lengths around the padding's block bounds.
    auto counting = [](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += char(uint8_t(i * 7 + 1));
        return s;
    };
    struct Case {
        std::string text;
        const char *digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {counting(55), "16fa57a0a3423a715d594516339f36189d6b5f93754a9714fef202616a9fabfe"},
        {counting(56), "c37b44e5f1b18554b36966f4f8e08bfbf3164c4b6c10374d12d89850892073c5"},
        {counting(64), "66bd4633ed6f71c4ecfa4763bf7ba1c8ec7612de9aa6c0578a7b675207c71e0b"},
        {counting(119), "a3ed307b730fa77c07531300c6e4a282330011d4d4caf6bb7b63ae05950f4b66"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Hex(Sha256(c.text.data(), c.text.size())), c.digest) << c.text.size();
}

TEST(NetDigest, DigestsDifferingAnywhereAreNotTheSame) {
    const std::vector<uint8_t> a = Sha256("secret", 6);
    EXPECT_TRUE(SameDigest(a.data(), a.data()));
    // First, middle and last byte, each with a single bit flipped, so a comparison that skips
    // either end or stops early is caught.
    for (size_t at : {size_t(0), DigestSize / 2, DigestSize - 1}) {
        std::vector<uint8_t> b = a;
        b[at] ^= 0x01;
        EXPECT_FALSE(SameDigest(a.data(), b.data())) << at;
    }
}

TEST(NetAddress, ElementsAndMalformedAddresses) {
    DirectPlayLobby lobby;
    const char host[] = "127.0.0.1";
    const uint16_t port = 4000;
    // The elements point at the locals above, which must outlive both calls. sizeof host counts
    // the closing NUL, so the host element carries 10 bytes.
    DPCOMPOUNDADDRESSELEMENT e[3] = {{DPAID_ServiceProvider, sizeof(GUID), &DPSPGUID_TCPIP},
                                     {DPAID_INet, sizeof host, host},
                                     {DPAID_INetPort, sizeof port, &port}};
    uint32_t size = 0;
    // The first call has no buffer and fails on purpose, but still writes the needed size, which
    // the second call then fills exactly.
    ASSERT_EQ(lobby.CreateCompoundAddress(e, 3, nullptr, &size), DPERR_BUFFERTOOSMALL);
    std::vector<uint8_t> address(size);
    ASSERT_EQ(lobby.CreateCompoundAddress(e, 3, address.data(), &size), DP_OK);
    EXPECT_EQ(AddressSize(address.data()), size);
    struct Seen {
        std::vector<GUID> kinds;
    } seen;
    // Captures nothing, so its results travel through the context pointer, which must be a Seen.
    auto collect = [](const GUID &kind, uint32_t, const void *, void *c) {
        static_cast<Seen *>(c)->kinds.push_back(kind);
        return true;
    };
    ASSERT_EQ(lobby.EnumAddress(collect, address.data(), size, &seen), DP_OK);
    // Must stop the test on a wrong count, since kinds[1] is read next. It also has to come before
    // the failing enumerations, which share seen and may add to it.
    ASSERT_EQ(seen.kinds.size(), 3u);
    EXPECT_TRUE(seen.kinds[1] == DPAID_INet);
    // An element longer than the address, and a size that lies.
    std::vector<uint8_t> bad = address;
    // Damages only the copy; the check with the short size needs the original address intact.
    bad[8 + 16] = 0xFF;
    EXPECT_EQ(lobby.EnumAddress(collect, bad.data(), size, &seen), DPERR_INVALIDPARAMS);
    EXPECT_EQ(lobby.EnumAddress(collect, address.data(), size - 1, &seen), DPERR_INVALIDPARAMS);
    EXPECT_EQ(DirectPlayCreate(DPSPGUID_TCPIP), DP_OK);
    for (const GUID *g : {&DPSPGUID_MODEM, &DPSPGUID_IPX, &DPSPGUID_SERIAL})
        EXPECT_EQ(DirectPlayCreate(*g), DPERR_UNAVAILABLE);
}

TEST(NetEvent, WaitReportsTheSetEventOnce) {
    Event *a = Event_Create(), *b = Event_Create();
    // The empty slot is skipped but keeps its place, so b is reported as index 2, not 1.
    Event *const both[3] = {a, nullptr, b};
    EXPECT_EQ(WaitForEvents(both, 3, 0), -1);
    Event_Set(b);
    EXPECT_EQ(WaitForEvents(both, 3, 1000), 2);
    // Auto-reset: taken by the wait.
    EXPECT_EQ(WaitForEvents(both, 3, 0), -1);
    Event_Set(a);
    EXPECT_TRUE(Event_Wait(a, 1000));
    // A wait on a single event takes the signal too, so a second one with no time to wait finds it
    // unset.
    EXPECT_FALSE(Event_Wait(a, 0));
    Event_Close(a);
    Event_Close(b);
}

} // namespace
