// The token reader and its readers over arbitrary bytes: raw tokens in both modes, numbers,
// records, lines, the first-token helper, the name tests and the text reader's scanner.
// Macros are the macro target's job.

#include "base/text/text_reader.h"
#include "base/text/token_reader.h"
#include "base/text/token_reader_local.h"
#include "base/text/token_stream.h"
#include "base/text/wildcard.h"
#include "platform/os/os.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Caps each loop at 20000 calls, so text on which a reader does not advance cannot keep one input
// running.
constexpr int kMaxReads = 20000;

void Quiet(const char *, const char *, uint32_t) {}

// The config byte picks the settings: bit 0 turns comments off, bit 1 escapes, bit 2 sets a token
// limit and bit 3 alternates the two read modes.
void ReadTokens(const std::vector<uint8_t> &bytes, uint8_t cfg) {
    e3dTokenStream s;
    s.flags &= ~uint32_t(E3D_STREAM_MACROS);
    if (cfg & 1)
        s.flags &= ~uint32_t(E3D_STREAM_COMMENTS);
    if (cfg & 2)
        s.flags &= ~uint32_t(E3D_STREAM_ESCAPES);
    // The high four bits are the limit, 0 to 15: 0x34 gives 3. It is set before the buffer is
    // made, whose size comes from TokenLimit.
    s.maxTokenLength = (cfg & 4) ? (cfg >> 4) : -1;
    s.OpenString(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Exactly the limit + 1 bytes, so a write past it is caught.
    std::vector<char> buf(static_cast<size_t>(s.TokenLimit()) + 1);
    for (int i = 0; i < kMaxReads; ++i) {
        uint8_t line = (cfg & 8) ? (i & 1) : 0;
        if (s.ReadRawToken(line, buf.data()) == e3dTokenStream::TOKEN_END)
            break;
    }
}

// The readers take turns on one stream, each going on where the last one stopped. The config byte
// shifts the turn: 5 starts with ReadLine, then ReadUntil and SkipPast, then ReadIntArrayClamped.
void ReadValues(const std::vector<uint8_t> &bytes, uint8_t cfg) {
    e3dTokenStream s;
    s.flags &= ~uint32_t(E3D_STREAM_MACROS);
    if (cfg & 0x40)
        s.OpenMemory(bytes.data(), static_cast<int32_t>(bytes.size()));
    else
        s.OpenString(bytes.data(), static_cast<int32_t>(bytes.size()));
    for (int i = 0; i < kMaxReads && !s.AtEnd(); ++i) {
        int32_t iv[3];
        uint32_t uv;
        float fv[2];
        switch ((cfg + i) % 7) {
        case 0:
            s.ReadIntArrayClamped(iv, 3, -10, 10, cfg & 1);
            break;
        case 1:
            s.ReadUInt(&uv);
            break;
        case 2:
            s.ReadFloatArray(fv, 2);
            break;
        case 3:
            s.ReadFloatScaled(fv, 3.0f);
            break;
        case 4: {
            // The type string, read ahead, says where the text blocks are.
            int32_t at = s.Tell();
            std::vector<char> type(static_cast<size_t>(s.TokenLimit()) + 1);
            bool typed = s.ReadRawToken(0, type.data()) > 0;
            // ReadRecord parses the type string itself, so the stream goes back to where it stood
            // before the look ahead.
            s.SeekAbsolute(at);
            void *record = nullptr;
            s.ReadRecord(&record);
            // The texts go first, as they are reached through the record freed below.
            if (typed && record)
                token_read::RecordFiller::FreeTexts(type.data(), record);
            free(record);
            break;
        }
        case 5: {
            char line[64];
            s.ReadLine(line, sizeof line);
            break;
        }
        default: {
            char part[16];
            s.ReadUntil(part, sizeof part, ';');
            s.SkipPast(cfg & 1, "*/");
            break;
        }
        }
    }
}

void TextHelpers(const std::vector<uint8_t> &bytes) {
    std::string text(bytes.begin(), bytes.end());
    text = text.c_str(); // up to the first zero
    e3dFirstToken(text.c_str());
    // One text gives both sides of a match: "do*door" is cut at 3 into the pattern "do*" and the
    // name "door".
    size_t cut = text.size() / 2;
    std::string pattern = text.substr(0, cut), name = text.substr(cut);
    e3dWildcardMatch(pattern.c_str(), name.c_str());
    e3dWildcardMatchNoCase(pattern.c_str(), name.c_str());
    e3dListMatches(pattern.c_str(), name.c_str());
    std::vector<char> lowered(name.begin(), name.end());
    lowered.push_back(0);
    e3dTextReader_WildcardMatch(pattern.c_str(), lowered.data());

    // The text reader takes no object, so its options outlive this call; the reset and the macros
    // switched on at the end keep this setting from the next input.
    e3dTextReader_SetOption(E3D_TR_MACROS_OFF, 0);
    e3dTextReader_SetString(reinterpret_cast<const char *>(bytes.data()),
                            static_cast<int32_t>(bytes.size()));
    std::vector<char> buf(E3D_TR_DEFAULT_MAX_TOKEN + 1);
    for (int i = 0; i < kMaxReads; ++i)
        if (e3dTextReader_ReadRawToken(i & 1, buf.data()) == -9)
            break;
    e3dTextReader_SetOption(E3D_TR_RESET, 0);
    e3dTextReader_SetOption(E3D_TR_MACROS_ON, 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    os::SetHeadless(true);
    // Messages go to a hook that does nothing, so bad text raises no dialog.
    os::SetMessageBoxHook(Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    uint8_t cfg = data[0];
    // A lone config byte leaves this empty, so the readers also meet text of length 0.
    std::vector<uint8_t> bytes(data + 1, data + size);
    ReadTokens(bytes, cfg);
    ReadValues(bytes, cfg);
    TextHelpers(bytes);
    return 0;
}
