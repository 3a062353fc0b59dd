#pragma once
// Saved games made at test time: a text of a given length behind a game's header, packed as
// the game packs it, and a packed file announcing a longer text than it holds.

#include "base/files/mapped_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace test {

// The header lines the game writes, with place and date.
inline std::string SaveHeaderLines(const std::string &place, const std::string &date) {
    return "KvreSaveGameFile \nImage: \"none\" \nMainPlace: " + place + " Date: \"" + date +
           "\" \n";
}

// The header lines, then "Var:" lines of ten variables up to at least length bytes (quick to
// pack), then "End.".
inline std::string SaveText(size_t length, const std::string &date,
                            const std::string &place = "Track02") {
    std::string text = SaveHeaderLines(place, date);
    text.reserve(length + 64);
    for (int i = 0; text.size() < length; ++i)
        text += "Var: v" + std::to_string(i % 10) + " " + std::to_string(i % 10) + ".000000 \n";
    return text + "End. \n";
}

// The text as a packed file, as the game writes it.
inline std::string PackedSave(const std::string &text) {
    int32_t size = 0;
    uint8_t *block = e3dPackedFile_Pack(text.data(), int32_t(text.size()), &size);
    std::string out = block ? std::string(reinterpret_cast<char *>(block), size_t(size)) : "";
    std::free(block);
    return out;
}

// The packed text announcing a text of `announced` bytes, its packed bytes padded with zero
// bytes until they could hold that many and their size set to match: a file that expands (its
// text first, then whatever the zero bits decode to), whatever it announces.
inline std::string AnnouncingSave(const std::string &text, uint32_t announced) {
    std::string bytes = PackedSave(text);
    const size_t packed = (size_t(announced) + 47) / 48;
    if (bytes.size() < E3D_PACKED_HEADER_SIZE + packed)
        bytes.resize(E3D_PACKED_HEADER_SIZE + packed, '\0');
    const uint32_t words[2] = {announced, uint32_t(bytes.size() - E3D_PACKED_HEADER_SIZE)};
    for (int w = 0; w < 2; ++w)
        for (int i = 0; i < 4; ++i)
            bytes[size_t(4 + 4 * w + i)] = char(words[w] >> (8 * i));
    return bytes;
}

} // namespace test
