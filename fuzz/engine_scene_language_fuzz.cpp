// The engine's scene-language parser over arbitrary text: scene words, object blocks with and
// without readers, nested and unterminated blocks, macros and the engine's word callback.

#include "base/core/path.h"
#include "base/text/macro.h"
#include "base/text/token_stream.h"
#include "engine/core/scene_list.h"
#include "engine/language/parser.h"
#include "engine/render/ri.h"
#include "engine/scene/scene_life.h"
#include "platform/os/os.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Quiet(const char *, const char *, uint32_t) {}

// Reads a block the way object readers do, through the parser's own skipper.
std::int32_t Reader(e3dParseContext *c, const char *word, const char *name) {
    c->scene->PrefixedName(name);
    return e3dSceneLanguage_SkipBlock(c->stream) || name[0] != 'x';
}

// A host that sometimes reads an argument, as the game's words do.
void Host(e3dScene *, e3dTokenStream *stream, const char *word) {
    if (word[0] == 'h') {
        std::vector<char> token(size_t(stream->TokenLimit()) + 1);
        stream->ReadToken(0, token.data());
    }
}

// Preparing interface, so PrepareScene and updates run their whole way.
struct FuzzRI : RI {
    std::int32_t EndDefineMaterials(e3dScene *) override { return 1; }
};

// Makes the words inert that would create folders or reach files outside the fuzzer's own.
void Scrub(std::string &text) {
    std::string lower = text;
    for (char &c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (size_t at = lower.find("setbackuppath"); at != std::string::npos;
         at = lower.find("setbackuppath", at + 1))
        text[at] = '_';
    for (char &c : text)
        if (c == '/' || c == '\\')
            c = '_';
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    os::SetHeadless(true);
    os::SetMessageBoxHook(Quiet);
    char dir[] = "/tmp/scene_language_fuzz_XXXXXX";
    if (mkdtemp(dir))
        os::SetCurrentDirectory(dir);
    // Search paths never move the working directory here.
    e3dPath_SetNoChangeDirMarker("fuzz");
    e3dSceneLanguage_SetReader("Mesh", Reader);
    e3dSceneLanguage_SetReader("Light", Reader);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static FuzzRI ri;
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str(); // the parser takes a zero-terminated text
    Scrub(text);
    e3dScene *scene = e3dNewScene("fuzz", &ri);
    if (!scene)
        return 0;
    char log[256] = {};
    e3dScriptCallback_SetLogBuffer(log, sizeof log);
    scene->ParseScript(text.c_str(), 1, size % 2 ? e3dScriptCallback : Host);
    scene->Update(2.5f, nullptr);
    e3dScriptCallback_SetLogBuffer(nullptr, 0);
    e3dDeleteScene(scene);
    e3dMacros_Reset();
    return 0;
}
