#include "base/files/lzhuf.h"

#include "base/files/lzhuf_local.h"
#include "lzhuf_classic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct FreeDeleter {
    void operator()(uint8_t *p) const { free(p); }
};
using Block = std::unique_ptr<uint8_t, FreeDeleter>;

Bytes Encode(const Bytes &in) {
    int32_t size = -1;
    Block out(e3dLzhuf_Encode(in.data(), (int32_t)in.size(), &size));
    if (!out)
        return {};
    return Bytes(out.get(), out.get() + size);
}

Bytes Decode(const Bytes &packed, size_t size) {
    Block out(e3dLzhuf_Decode(packed.data(), (int32_t)packed.size(), nullptr, (int32_t)size));
    if (!out)
        return {};
    return Bytes(out.get(), out.get() + size);
}

// Decoded only when the packed bytes are whole.
Bytes DecodeWhole(const Bytes &packed, size_t size) {
    Block out(e3dLzhuf_DecodeWhole(packed.data(), (int32_t)packed.size(), nullptr, (int32_t)size));
    if (!out)
        return {};
    return Bytes(out.get(), out.get() + size);
}

Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &c : b)
        c = (uint8_t)rng();
    return b;
}

// Text with the repetition of scene files: keywords, names and numbers.
Bytes SceneText(size_t n) {
    static const char *const words[] = {"Mesh", "Material", "Texture", "Light", "Body", "{",  "}",
                                        "pos:", "rot:",     "diffuse", "0.5",   "1.0",  "box"};
    std::mt19937 rng(7);
    std::string s;
    while (s.size() < n) {
        s += words[rng() % 13];
        s += (rng() % 5 == 0) ? "\n" : " ";
        s += std::to_string(rng() % 1000);
        s += ' ';
    }
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

// Bytes drawn from the first `letters` letters: long matches of equal length everywhere, so
// the choice among them is exercised.
Bytes FewLetters(size_t n, int letters, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &c : b)
        c = (uint8_t)('a' + rng() % (uint32_t)letters);
    return b;
}

// Runs of one byte, 1 to 300 long: matches of the longest length, overlapping their source.
Bytes Runs(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n)
        b.insert(b.end(), 1 + rng() % 300, (uint8_t)(rng() % 4));
    b.resize(n);
    return b;
}

// A random block over and over: every match lies exactly `period` back, at or near the
// window's end and across the ring's wrap.
Bytes Periodic(size_t n, size_t period, uint32_t seed) {
    Bytes block = Random(period, seed);
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = block[i % period];
    return b;
}

// Lines that agree for up to 70 bytes and then differ in one byte: common prefixes end at
// every offset, up to and past the longest match.
Bytes NearCopies(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes line = FewLetters(80, 26, seed);
    Bytes b;
    while (b.size() < n) {
        Bytes copy = line;
        copy[rng() % copy.size()] = (uint8_t)('0' + rng() % 10);
        b.insert(b.end(), copy.begin(), copy.end());
    }
    b.resize(n);
    return b;
}

struct Case {
    std::string name;
    Bytes data;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (size_t n : {1, 2, 3, 59, 60, 61, 4095, 4096, 4097})
        cases.push_back({"random", Random(n, (uint32_t)n)});
    for (size_t n : {1, 60, 61, 5000})
        cases.push_back({"blanks", Bytes(n, ' ')});
    cases.push_back({"zeros", Bytes(10000, 0)});
    cases.push_back({"scene 100k", SceneText(100000)});
    // Long enough for the Huffman tree to be rebuilt many times.
    cases.push_back({"random 200k", Random(200000, 99)});
    cases.push_back({"scene 1M", SceneText(1 << 20)});
    for (int letters : {2, 3, 4})
        cases.push_back({"few letters", FewLetters(150000, letters, (uint32_t)letters)});
    cases.push_back({"runs", Runs(150000, 11)});
    for (size_t period : {7, 59, 60, 61, 4035, 4036, 4037, 4095, 4096, 4097})
        cases.push_back({"periodic " + std::to_string(period), Periodic(30000, period, 12)});
    cases.push_back({"near copies", NearCopies(150000, 13)});
    return cases;
}

TEST(Lzhuf, RoundTripsAndMatchesTheClassicCoder) {
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.data.size()));
        Bytes packed = Encode(c.data);
        ASSERT_FALSE(packed.empty());
        std::unique_ptr<classic::Coder> ref(new classic::Coder());
        EXPECT_EQ(packed, ref->Encode(c.data.data(), c.data.size()));
        EXPECT_EQ(Decode(packed, c.data.size()), c.data);
        // What the coder writes is whole, whatever it holds.
        EXPECT_EQ(DecodeWhole(packed, c.data.size()), c.data);
    }
}

TEST(Lzhuf, RandomMegabyteRoundTrips) {
    Bytes data = Random(1 << 20, 1);
    Bytes packed = Encode(data);
    EXPECT_EQ(Decode(packed, data.size()), data);
    EXPECT_EQ(DecodeWhole(packed, data.size()), data);
}

// Every length of a short text, so that its last symbol is a literal or a match ending at
// any bit of the last byte: whole as written, not whole with a byte cut or added.
TEST(Lzhuf, WhatTheCoderWritesIsWholeAndACutOrAddedByteIsNot) {
    const Bytes text = SceneText(3000);
    for (size_t n = 1; n <= 300; ++n) {
        SCOPED_TRACE(n);
        const Bytes data(text.begin(), text.begin() + n);
        Bytes packed = Encode(data);
        EXPECT_EQ(DecodeWhole(packed, n), data);
        Bytes more = packed;
        more.push_back(0);
        EXPECT_TRUE(DecodeWhole(more, n).empty());
        Bytes cut(packed.begin(), packed.end() - 1);
        EXPECT_TRUE(DecodeWhole(cut, n).empty());
    }
}

TEST(Lzhuf, EmptyInputGivesNothing) {
    int32_t size = 77;
    EXPECT_EQ(e3dLzhuf_Encode("x", 0, &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(e3dLzhuf_Encode(nullptr, 5, &size), nullptr);
    uint8_t dst[1] = {0};
    EXPECT_EQ(e3dLzhuf_Decode("x", 1, dst, 0), nullptr);
}

TEST(Lzhuf, DecodeStopsAtTheSizeAndIntoTheCallersBuffer) {
    Bytes data = SceneText(5000);
    Bytes packed = Encode(data);
    // Stopping in the middle of the data, and of a match, gives its first bytes.
    for (size_t n : {1, 100, 1234, 4999}) {
        Bytes part = Decode(packed, n);
        ASSERT_EQ(part.size(), n);
        EXPECT_TRUE(std::equal(part.begin(), part.end(), data.begin()));
    }
    Bytes dst(5000 + 4, 0xEE);
    EXPECT_EQ(e3dLzhuf_Decode(packed.data(), (int32_t)packed.size(), dst.data(), 5000), dst.data());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), dst.begin()));
    EXPECT_EQ(dst[5000], 0xEE); // nothing past the size
}

TEST(Lzhuf, CutDataDecodesWithZeroBitsAndImpossibleSizesAreRefused) {
    Bytes data = Random(3000, 5);
    Bytes packed = Encode(data);
    Bytes cut(packed.begin(), packed.begin() + packed.size() / 2);
    Bytes out = Decode(cut, data.size());
    ASSERT_EQ(out.size(), data.size());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 1000, data.begin()));
    // No stream of 4 bytes can hold a megabyte.
    EXPECT_EQ(e3dLzhuf_Decode(packed.data(), 4, nullptr, 1 << 20), nullptr);
    EXPECT_EQ(e3dLzhuf_Decode(nullptr, 0, nullptr, 1000), nullptr);
}

} // namespace

namespace {

// The encoder's bit writer and the same writer over the second appender get the same pieces
// of code (lengths 1 to 24, enough of them to grow both blocks several times).
TEST(Lzhuf, TheSecondAppenderWritesTheSameBits) {
    e3dLzhufBitWriter<e3dLzhufBlock> block;
    e3dLzhufBitWriter<e3dLzhufAppenderSink> appender;
    std::mt19937 rng(7);
    for (int i = 0; i < 40000; i++) {
        const int len = 1 + (int)(rng() % 24);
        const uint32_t code = (uint32_t)rng() & ~(0xFFFFFFFFu >> len);
        block.Put(len, code);
        appender.Put(len, code);
    }
    block.Flush();
    appender.Flush();
    ASSERT_GT(block.count, 3 * E3D_LZHUF_OUTPUT_STEP);
    ASSERT_EQ(appender.appender.count, block.count);
    EXPECT_EQ(Bytes(appender.out, appender.out + appender.appender.count),
              Bytes(block.out, block.out + block.count));
    free(block.out);
    free(appender.out);
}

// The appender keeps every byte across its growth steps, and its count is its own.
TEST(Lzhuf, TheSecondAppenderKeepsItsBytesAcrossGrowthSteps) {
    const Bytes in = Random(2 * E3D_LZHUF_OUTPUT_STEP + 1, 3);
    e3dLzhufAppender first, second;
    uint8_t *a = nullptr, *b = nullptr;
    for (size_t i = 0; i < in.size(); i++) {
        a = first.Append(a, in[i]);
        if (i % 2 == 0)
            b = second.Append(b, in[i]);
    }
    EXPECT_EQ(first.count, (int32_t)in.size());
    EXPECT_EQ(second.count, (int32_t)(in.size() + 1) / 2);
    EXPECT_EQ(Bytes(a, a + first.count), in);
    free(a);
    free(b);
}

} // namespace
