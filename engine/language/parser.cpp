// The scene-language parser: its loop, the object words and their block readers.

#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "engine/core/engine_state.h"
#include "engine/core/object_list.h"
#include "engine/language/parser_local.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

const char *const kObjectWords[] = {E3D_OBJECT_WORDS};
constexpr int kObjectWordCount = int(sizeof kObjectWords / sizeof kObjectWords[0]);
e3dBlockReaderFn readers[kObjectWordCount];

int ObjectWordIndex(const char *word) {
    for (int i = 0; i < kObjectWordCount; ++i)
        if (e3dName_Compare(kObjectWords[i], word) == 0)
            return i;
    return -1;
}

// Words whose blocks count as one unit of loading progress.
bool CountsProgress(int index) {
    const char *w = kObjectWords[index];
    return !std::strcmp(w, "Material") || !std::strcmp(w, "Sprite") ||
           !std::strcmp(w, "Particles") || !std::strcmp(w, "SensorSet");
}

const char *FailureMessage(int index) {
    const char *w = kObjectWords[index];
    if (!std::strcmp(w, "Pixmap") || !std::strcmp(w, "Texmap") || !std::strcmp(w, "Screenmap"))
        return "Error pixmap script";
    if (!std::strcmp(w, "Material"))
        return "Error material script";
    return nullptr;
}

bool IsBrace(e3dTokenStream &s, const char *token, char brace) {
    return token[0] == brace && token[1] == '\0' && !(s.flags & E3D_STREAM_IN_QUOTES);
}

// An object word: its name, then its reader or the skipped block.
e3dParser_Outcome ObjectBlock(e3dParser_State &state, int index) {
    e3dTokenStream &s = state.Stream();
    std::int32_t result = s.ReadToken(0, state.token.data());
    if (result <= 0) {
        osi_ErrorLog("Errore nel parsing %d", result);
        return e3dPARSE_FAIL;
    }
    // As written: a TextureMap name holds a material name and ".Texture".
    std::string name = state.Text();
    if (CountsProgress(index))
        e3dProgress_Step();
    if (e3dBlockReaderFn reader = readers[index]) {
        if (reader(&state.context, kObjectWords[index], name.c_str()))
            return e3dPARSE_GO_ON;
        if (const char *message = FailureMessage(index))
            osi_ErrorLog("%s", message);
        return e3dPARSE_FAIL;
    }
    osi_WarningLog("e3d: %s %s: block skipped, this engine does not read %s blocks yet",
                   kObjectWords[index], name.c_str(), kObjectWords[index]);
    e3dSceneLanguage_SkipBlock(&s);
    return e3dPARSE_GO_ON;
}

void UnknownWord(e3dParser_State &state, const char *word) {
    e3dParseContext &c = state.context;
    if (c.callback)
        c.callback(c.scene, c.stream, word);
    if (c.scene->physicsEnv && e3dParserHooks.environmentWord)
        e3dParserHooks.environmentWord(c.scene, c.stream, word);
}

std::int32_t Parse(e3dScene *scene, e3dTokenStream &stream, e3dScriptWordFn callback) {
    e3dParser_State state{{scene, &stream, nullptr, callback}, {}};
    state.token.resize(size_t(stream.TokenLimit()) + 1);
    std::int32_t lastFailAt = -1;
    for (;;) {
        std::int32_t result = stream.ReadToken(0, state.token.data());
        if (result == e3dTokenStream::TOKEN_END)
            return 1;
        if (result <= 0) {
            // A token too long or a comment left open: go on after it, but stop when the
            // stream no longer moves.
            std::int32_t at = stream.Tell();
            if (stream.AtEnd() || at == lastFailAt)
                return 1;
            lastFailAt = at;
            continue;
        }
        // The handlers read into the same buffer, so the word is copied first.
        std::string word = state.Text();
        int index = ObjectWordIndex(word.c_str());
        e3dParser_Outcome outcome = e3dPARSE_GO_ON;
        if (index >= 0)
            outcome = ObjectBlock(state, index);
        else if (!e3dParser_Keyword(state, word.c_str(), &outcome))
            UnknownWord(state, word.c_str());
        if (outcome == e3dPARSE_END)
            return 1;
        if (outcome == e3dPARSE_FAIL)
            return 0;
    }
}

} // namespace

e3dParserHooksT e3dParserHooks;
e3dSceneWordHooksT e3dSceneWordHooks;

bool e3dSceneLanguage_SetReader(const char *word, e3dBlockReaderFn reader) {
    int index = word ? ObjectWordIndex(word) : -1;
    if (index < 0)
        return false;
    readers[index] = reader;
    return true;
}

e3dBlockReaderFn e3dSceneLanguage_Reader(const char *word) {
    int index = word ? ObjectWordIndex(word) : -1;
    return index < 0 ? nullptr : readers[index];
}

bool e3dSceneLanguage_SkipBlock(e3dTokenStream *stream) {
    std::vector<char> token(size_t(stream->TokenLimit()) + 1);
    e3dStreamSource *source = stream->source;
    std::int32_t before = stream->Tell();
    if (stream->ReadToken(0, token.data()) <= 0)
        return false;
    if (!IsBrace(*stream, token.data(), '{')) {
        // Not a block after all: give the token back so it is read as a word.
        if (stream->source == source)
            stream->SeekAbsolute(before);
        return false;
    }
    int depth = 1;
    for (;;) {
        std::int32_t result = stream->ReadToken(0, token.data());
        if (result == e3dTokenStream::TOKEN_END || (result <= 0 && stream->AtEnd()))
            return false;
        if (result <= 0)
            continue;
        if (IsBrace(*stream, token.data(), '{'))
            ++depth;
        else if (IsBrace(*stream, token.data(), '}') && --depth == 0)
            return true;
    }
}

namespace {
// Not thread_local: the engine is a loaded library, and thread storage of an unloaded library
// trips the leak checker's thread walk. One thread parses at a time (a parse moves the working
// directory).
std::atomic<bool> parsingText{false};
} // namespace

bool e3dParser_InText() { return parsingText; }

void e3dParser_NoHandler(const char *what) {
    static std::set<std::string> logged;
    if (what && logged.insert(what).second)
        osi_WarningLog("e3d: scene language: %s: no handler is installed", what);
}

std::int32_t e3dScene::ParseScript(const char *source, std::int32_t inMemory,
                                   e3dScriptWordFn callback) {
    if (!source)
        return 0;
    e3dProgress_Step();
    e3dTokenStream stream;
    // Whether the innermost parse is a text; a file it loads is a file again.
    struct TextScope {
        explicit TextScope(bool text) : outer(parsingText) { parsingText = text; }
        ~TextScope() { parsingText = outer; }
        bool outer;
    } scope(inMemory != 0);
    if (inMemory) {
        stream.OpenString(source, std::int32_t(std::strlen(source)));
        return Parse(this, stream, callback);
    }
    // A fatal stop while the file is read names its lines, not those of the files before.
    osi_MarkCauses();
    // The loose file is located before the working directory moves to the file's folder, so
    // a name relative to the caller's directory still opens; pack members go by base name.
    std::string open = source;
    if (e3dFileLength(source) > 0) {
        open = e3dPath_LocateFile(source);
        if (!open.empty() && open[0] != '/')
            open = std::string(e3dPath_GetCwd()) + "/" + open;
    }
    AddPath(e3dPath_Directory(source));
    if (!stream.OpenRead(open.c_str()) && !stream.OpenRead(source)) {
        if (e3dExtraLogs)
            osi_ErrorLog("e3d: Cant open %s script!", e3dPath_BaseName(source));
        return 0;
    }
    std::int32_t result = Parse(this, stream, callback);
    stream.Close();
    return result;
}

std::int32_t e3dScene::ParseFormatted(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    if (format)
        vsnprintf(text, sizeof text, format, args);
    else
        text[0] = 0;
    va_end(args);
    return ParseScript(text, 1, nullptr);
}
