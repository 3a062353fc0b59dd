// The "%" preprocessors of the token stream and of the text reader over arbitrary text:
// definitions, calls, parameters, includes of a few small files, recursion and the limits.

#include "base/text/macro.h"
#include "base/text/text_reader.h"
#include "base/text/token_stream.h"
#include "platform/os/os.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kMaxReads = 50000;

void Quiet(const char *, const char *, uint32_t) {}

void WriteFile(const char *name, const char *text) {
    if (FILE *f = fopen(name, "wb")) {
        fputs(text, f);
        fclose(f);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    os::SetHeadless(true);
    os::SetMessageBoxHook(Quiet);
    // Includes resolve in a folder of our own holding a few small files.
    char dir[] = "/tmp/macro_fuzz_XXXXXX";
    if (mkdtemp(dir) && os::SetCurrentDirectory(dir)) {
        WriteFile("a", "a1 %include a a2");
        WriteFile("b", "%macro B x %x b #x %end %call B 1");
        WriteFile("c", "#x %call B c");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // No folder separators: an include can only name the files made above. Comments are the
    // token reader target's job.
    std::vector<uint8_t> text(data, data + size);
    for (uint8_t &c : text)
        if (c == '/' || c == '\\')
            c = '_';

    {
        e3dTokenStream s;
        s.OpenString(text.data(), static_cast<int32_t>(text.size()));
        std::vector<char> buf(static_cast<size_t>(s.TokenLimit()) + 1);
        for (int i = 0; i < kMaxReads; ++i) {
            int32_t r = s.ReadToken(i % 5 == 4, buf.data());
            if (r == e3dTokenStream::TOKEN_END)
                break;
            if (r == e3dTokenStream::TOKEN_LINE_ENDED)
                s.eolPending = 0;
        }
    }
    e3dMacros_Reset();

    e3dTextReader_SetString(reinterpret_cast<const char *>(text.data()),
                            static_cast<int32_t>(text.size()));
    std::vector<char> buf(E3D_TR_DEFAULT_MAX_TOKEN + 1);
    for (int i = 0; i < kMaxReads; ++i) {
        int32_t r = e3dTextReader_ReadToken(0, buf.data());
        if (r == -9)
            break;
    }
    e3dTextReader_ResetMacros();
    e3dTextReader_SetOption(E3D_TR_RESET, 0);
    return 0;
}
