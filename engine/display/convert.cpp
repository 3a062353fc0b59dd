/*
 * Turns 32-bit pixel rows into 16-bit ones through one shared row loop, which takes the packing
 * rule as a functor: two fixed bit layouts, or a lookup in three bound tables. The fixed
 * converters keep no state. The table converter reads a file-wide binding, so the table length
 * must be set first, then the block bound, then rows converted.
 */
#include "engine/display/convert.h"

#include <cstring>

namespace {

struct TableBinding {
    const std::uint32_t *blue = nullptr;
    const std::uint32_t *green = nullptr;
    const std::uint32_t *red = nullptr;
    std::int32_t entries = 0;
};

// Read only when a block is bound; changing it leaves the current binding and its entry count as
// they were.
std::int32_t nextTableBytes = 256 * 4;
TableBinding tables;

struct Fixed565 {
    std::uint16_t operator()(const std::uint8_t *p) const {
        // The masks keep the low five bits and do not saturate: a channel of 31 stays 31, but 32
        // becomes 0. All three at 31 give 0xFFDF.
        return static_cast<std::uint16_t>(((p[2] & 31u) << 11) | ((p[1] & 31u) << 6) |
                                          (p[0] & 31u));
    }
};

struct Fixed555 {
    std::uint16_t operator()(const std::uint8_t *p) const {
        return static_cast<std::uint16_t>(((p[2] & 31u) << 10) | ((p[1] & 31u) << 5) |
                                          (p[0] & 31u));
    }
};

struct ByTables {
    const TableBinding &t;
    // Needs entries above 0, or the clamp would index -1; the caller checks this. With 32 entries,
    // index 200 reads entry 31.
    std::uint32_t Entry(const std::uint32_t *table, std::uint8_t index) const {
        return table[index < t.entries ? index : t.entries - 1];
    }
    std::uint16_t operator()(const std::uint8_t *p) const {
        // Nothing is shifted here, so table entries must already hold their bits in final
        // position; bits above the low 16 are dropped.
        return static_cast<std::uint16_t>(Entry(t.blue, p[0]) | Entry(t.green, p[1]) |
                                          Entry(t.red, p[2]));
    }
};

// Two pixels per 32-bit store, the left one in the low half at the lower address.
template <typename Pixel>
void ConvertRows(const void *source, void *target, std::int32_t width, std::int32_t height,
                 std::int32_t targetPitch, const Pixel &pixel) {
    if (!source || !target || width <= 0 || height <= 0)
        return;
    const auto *src = static_cast<const std::uint8_t *>(source);
    auto *dst = static_cast<std::uint8_t *>(target);
    for (std::int32_t row = 0; row < height; row++) {
        // Widened before multiplying so that large row offsets do not overflow 32 bits.
        const std::uint8_t *s = src + static_cast<std::ptrdiff_t>(row) * width * 4;
        std::uint8_t *d = dst + static_cast<std::ptrdiff_t>(row) * targetPitch;
        std::int32_t x = 0;
        // Width 5 converts pairs at 0 and 2, leaving x at 4 for the single store below.
        for (; x + 1 < width; x += 2) {
            std::uint16_t pair[2] = {pixel(s + 4 * x), pixel(s + 4 * x + 4)};
            // memcpy lets the target row start at an address not aligned for a wider store.
            std::memcpy(d + 2 * x, pair, sizeof pair);
        }
        if (x < width) {
            std::uint16_t last = pixel(s + 4 * x);
            std::memcpy(d + 2 * x, &last, sizeof last);
        }
    }
}

} // namespace

void e3dConvertTo565_Fast(const void *source, void *target, std::int32_t width, std::int32_t height,
                          std::int32_t targetPitch) {
    ConvertRows(source, target, width, height, targetPitch, Fixed565{});
}

void e3dConvertTo555_Fast(const void *source, void *target, std::int32_t width, std::int32_t height,
                          std::int32_t targetPitch) {
    ConvertRows(source, target, width, height, targetPitch, Fixed555{});
}

void e3dConvertByTables_Fast(const void *source, void *target, std::int32_t width,
                             std::int32_t height, std::int32_t targetPitch) {
    // Testing blue is enough, since binding sets all three pointers together.
    if (!tables.blue || tables.entries <= 0)
        return;
    ConvertRows(source, target, width, height, targetPitch, ByTables{tables});
}

void e3dSetConverterTableLength(std::int32_t bytes) { nextTableBytes = bytes; }

void e3dPatchConverterTables(const void *block) {
    // Cleared first, so a null block or a length too short for one entry leaves the converter
    // unbound.
    tables = TableBinding{};
    if (!block || nextTableBytes < 4)
        return;
    const auto *base = static_cast<const std::uint8_t *>(block);
    tables.blue = reinterpret_cast<const std::uint32_t *>(base);
    tables.green = reinterpret_cast<const std::uint32_t *>(base + nextTableBytes);
    tables.red = reinterpret_cast<const std::uint32_t *>(base + 2 * nextTableBytes);
    // 128 bytes give 32 entries, 1024 give 256.
    tables.entries = nextTableBytes / 4;
}
