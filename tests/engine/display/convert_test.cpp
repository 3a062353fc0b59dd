/*
 * Checks the converters that turn rows of 32-bit pixels into 16-bit ones, by fixed shifts or
 * through three lookup tables. The table binding and the table length are global: the tests set
 * the length in bytes, bind the tables, convert, and unbind with a null pointer before their local
 * arrays go away. Results are compared with constants or with a per-pixel formula.
 */
#include "engine/display/convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// One 32-bit frame-buffer pixel: byte 0 blue, byte 1 green, byte 2 red.
std::uint32_t Pixel(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    // Laying the bytes out one by one fixes the order in memory whatever the host's byte order.
    std::uint8_t bytes[4] = {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                             static_cast<std::uint8_t>(r), 0};
    std::uint32_t p;
    std::memcpy(&p, bytes, 4);
    return p;
}

// The pitch is in bytes and x in 16-bit pixels.
std::uint16_t Target(const std::vector<std::uint8_t> &t, int pitch, int x, int y) {
    std::uint16_t v;
    std::memcpy(&v, t.data() + y * pitch + 2 * x, 2);
    return v;
}

TEST(Converters, WhiteIn565And555) {
    std::uint32_t src[2] = {Pixel(31, 31, 31), Pixel(31, 31, 31)};
    std::vector<std::uint8_t> t(4);
    e3dConvertTo565_Fast(src, t.data(), 2, 1, 4);
    // Green also carries only five bits and sits at bit 6, so bit 5 stays clear: 0xF800 | 0x07C0 |
    // 0x001F = 0xFFDF.
    EXPECT_EQ(Target(t, 4, 0, 0), 0xFFDF);
    EXPECT_EQ(Target(t, 4, 1, 0), 0xFFDF);
    e3dConvertTo555_Fast(src, t.data(), 2, 1, 4);
    EXPECT_EQ(Target(t, 4, 0, 0), 0x7FFF);
}

// Every pixel of the rows against a plain per-pixel formula; widths odd and even, a pitch with
// padding that must stay untouched.
TEST(Converters, RowsMatchAPerPixelReference) {
    // One block holds the blue, green and red tables in that order, with each entry already
    // shifted to its place, so a pixel is the OR of three lookups.
    std::vector<std::uint32_t> tables(3 * 256);
    for (int i = 0; i < 256; i++) {
        tables[i] = static_cast<std::uint32_t>(i & 31);
        tables[256 + i] = static_cast<std::uint32_t>((i & 63) << 5);
        tables[512 + i] = static_cast<std::uint32_t>((i & 31) << 11);
    }
    e3dSetConverterTableLength(256 * 4);
    e3dPatchConverterTables(tables.data());
    for (int width : {1, 2, 5, 8}) {
        const int height = 3, pitch = width * 2 + 6;
        std::vector<std::uint32_t> src(width * height);
        // A fixed seed gives the same pixels on each run.
        std::uint32_t seed = 12345;
        for (auto &p : src) {
            seed = seed * 1103515245u + 12345u;
            p = Pixel((seed >> 8) & 0xFF, (seed >> 16) & 0xFF, (seed >> 24) & 0xFF);
        }
        struct {
            void (*fn)(const void *, void *, std::int32_t, std::int32_t, std::int32_t);
            std::uint16_t (*ref)(std::uint8_t r, std::uint8_t g, std::uint8_t b);
        } kinds[] = {
            {e3dConvertTo565_Fast,
             [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
                 // Channels keep their low five bits, not their high ones: a red byte of 40
                 // becomes 8.
                 return std::uint16_t((r & 31) << 11 | (g & 31) << 6 | (b & 31));
             }},
            {e3dConvertTo555_Fast,
             [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
                 return std::uint16_t((r & 31) << 10 | (g & 31) << 5 | (b & 31));
             }},
            {e3dConvertByTables_Fast,
             [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
                 return std::uint16_t((b & 31) | (g & 63) << 5 | (r & 31) << 11);
             }},
        };
        for (auto &k : kinds) {
            // Each row ends in six bytes of padding, which must keep this fill.
            std::vector<std::uint8_t> t(pitch * height, 0xAB);
            k.fn(src.data(), t.data(), width, height, pitch);
            for (int y = 0; y < height; y++) {
                for (int x = 0; x < width; x++) {
                    std::uint8_t b[4];
                    std::memcpy(b, &src[y * width + x], 4);
                    ASSERT_EQ(Target(t, pitch, x, y), k.ref(b[2], b[1], b[0])) << width << " " << x;
                }
                for (int pad = width * 2; pad < pitch; pad++)
                    ASSERT_EQ(t[y * pitch + pad], 0xAB);
            }
        }
    }
    e3dPatchConverterTables(nullptr);
}

TEST(Converters, EachBindingUsesItsOwnTables) {
    // Tables of 32 entries put blue at 0, green at 32 and red at 64. Entries left at zero add
    // nothing, so the result names the table it came from.
    std::uint32_t first[3 * 32] = {}, second[3 * 32] = {};
    for (int i = 0; i < 32; i++) {
        first[i] = 1;            // blue
        second[64 + i] = 0x8000; // red
    }
    std::uint32_t src[2] = {Pixel(3, 4, 5), Pixel(40, 4, 5)};
    std::uint16_t t[2];
    e3dSetConverterTableLength(32 * 4);
    e3dPatchConverterTables(first);
    e3dConvertByTables_Fast(src, t, 2, 1, 4);
    EXPECT_EQ(t[0], 1);
    e3dPatchConverterTables(second);
    e3dConvertByTables_Fast(src, t, 2, 1, 4);
    EXPECT_EQ(t[0], 0x8000);
    // A red byte of 40 lies beyond a 32-entry table: it takes the last entry.
    EXPECT_EQ(t[1], 0x8000);
    e3dPatchConverterTables(nullptr);
    t[0] = 0x1234;
    e3dConvertByTables_Fast(src, t, 2, 1, 4);
    // With no tables bound the call leaves the target as it was.
    EXPECT_EQ(t[0], 0x1234);
    // Puts the global length back to 256 entries for whatever converts next.
    e3dSetConverterTableLength(256 * 4);
}

} // namespace
