// Config.gsc and System.gsc: the keyed reader and the System.gsc writer of the game object.

#include "game/state/config.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "game/core/units.h"
#include "game/core/user_notes.h"
#include "game/state/game.h"

#include <cstdio>
#include <cstring>

namespace {

// A text value is one word of at most this many characters.
constexpr int32_t kTextValueMax = 255;

enum class Kind { Text, Switch, Int, Float };

// The keys in the order the reader tests them.
enum Key {
    kGamePath,
    kStartMainplace,
    kToolMode,
    kSpeechTracing,
    kSpeechTracingOnlyCutScene,
    kSpeechTestMode,
    kSpeechEnumeration,
    kAllInRoot,
    kSkipSceneLoad,
    kGlobalScaling,
    kAudio,
    kAudioDevice,
    kAudioQuality,
    kVideoDevice,
    kVideoResolution,
    kShadowsType,
    kShadowsQuality,
    kMusicVolume,
    kConsole,
    kAviFromCD,
    kKeyCount
};

struct KeyDef {
    const char *word;
    Kind kind;
};

const KeyDef kKeys[kKeyCount] = {
    {"GamePath:", Kind::Text},
    {"StartMainplace:", Kind::Text},
    {"ToolMode", Kind::Switch},
    {"SpeechTracing", Kind::Switch},
    {"SpeechTracingOnlyCutScene", Kind::Switch},
    {"SpeechTestMode", Kind::Switch},
    {"SpeechEnumeration", Kind::Switch},
    {"AllInRoot", Kind::Switch},
    {"Skip_scn_load", Kind::Switch},
    {"GlobalScaling:", Kind::Float},
    {"Audio:", Kind::Int},
    {"AudioDevice:", Kind::Int},
    {"AudioQuality:", Kind::Int},
    {"VideoDevice:", Kind::Int},
    {"VideoResolution:", Kind::Int},
    {"ShadowsType:", Kind::Int},
    {"ShadowsQuality:", Kind::Int},
    {"MusicVolume:", Kind::Int},
    {"Console:", Kind::Int},
    {"AviFromCD:", Kind::Int},
};

int FindKey(const char *word) {
    for (int k = 0; k < kKeyCount; ++k)
        if (ge_NameEquals(word, kKeys[k].word))
            return k;
    return -1;
}

// The integer field a key sets, with the index range its value must lie in (values outside
// give the field's default, so a stale index never points past a list).
struct IntField {
    int32_t ge_Game::*field;
    int32_t min, max, fallback;
};

IntField IntFieldOf(int key) {
    constexpr int32_t kAny = 0x7FFFFFFF;
    switch (key) {
    case kAudio:
        return {&ge_Game::audioOn, -kAny, kAny, 1};
    case kAudioDevice:
        return {&ge_Game::audioDevice, 0, kAny, 0};
    case kAudioQuality:
        return {&ge_Game::audioQuality, 0, 2, 0};
    case kVideoDevice:
        return {&ge_Game::videoDevice, 0, kAny, 0};
    case kVideoResolution:
        return {&ge_Game::videoResolution, -1, kAny, -1};
    case kShadowsType:
        return {&ge_Game::shadowsType, -kAny, kAny, 1};
    case kShadowsQuality:
        return {&ge_Game::shadowsQuality, -kAny, kAny, 1};
    case kMusicVolume:
        return {&ge_Game::musicVolume, -kAny, kAny, 25};
    case kConsole:
        return {&ge_Game::console, -kAny, kAny, 0};
    default:
        return {&ge_Game::aviFromCD, -kAny, kAny, 1};
    }
}

// Reads the keys of an open stream into game; 1 at the end or at "End.", 0 when a text value
// cannot be read.
int32_t ReadKeys(ge_Game &game, e3dTokenStream &stream) {
    char word[E3D_STREAM_MAX_TOKEN + 1];
    ge_UnknownWords unknown;
    for (;;) {
        if (stream.ReadToken(0, word) < 0 || ge_NameEquals(word, "End."))
            return 1;
        unknown.Next();
        const int key = FindKey(word);
        if (key < 0) {
            unknown.Unknown(stream, word);
            continue;
        }
        switch (kKeys[key].kind) {
        case Kind::Text: {
            char value[E3D_STREAM_MAX_TOKEN + 1];
            const int32_t saved = stream.maxTokenLength;
            stream.maxTokenLength = kTextValueMax;
            const int32_t r = stream.ReadToken(0, value);
            stream.maxTokenLength = saved;
            if (r < 0) {
                osi_ErrorLog("Errore nel parsing %d", r);
                if (key == kStartMainplace && (r == e3dTokenStream::TOKEN_TOO_LONG ||
                                               r == e3dTokenStream::TOKEN_STRING_TOO_LONG))
                    game.placeTooLong = 1;
                return 0;
            }
            char *dst = key == kGamePath ? game.gamePath : game.place;
            snprintf(dst, GE_PATH_MAX, "%s", value);
            if (key == kStartMainplace)
                game.placeTooLong = 0;
            break;
        }
        case Kind::Switch:
            if (key == kToolMode)
                game.toolMode = 1;
            else if (key == kSpeechTracing) {
                game.speechTracing = 1;
                game.speechTracingOnlyCutScene = 0;
            } else if (key == kSpeechTracingOnlyCutScene)
                game.speechTracing = game.speechTracingOnlyCutScene = 1;
            else if (key == kSpeechTestMode)
                game.speechTestMode = 1;
            else if (key == kSpeechEnumeration)
                game.speechEnumeration = 1;
            else if (key == kAllInRoot)
                game.allInRoot = 1;
            else
                game.skipSceneLoad = 1;
            break;
        case Kind::Float: {
            char value[E3D_STREAM_MAX_TOKEN + 1];
            if (stream.ReadToken(0, value) < 0)
                break;
            float v;
            if (!ge_ParseNumber(value, &v))
                ge_WarnNotANumber(stream, "GlobalScaling:", value, game.globalScaling);
            else if (!(v >= GE_GLOBAL_SCALING_MIN && v <= GE_GLOBAL_SCALING_MAX))
                ge_WarnBadNumber(stream, "GlobalScaling:", value, "is no scale (0.001 to 1000)",
                                 game.globalScaling);
            else
                game.SetGlobalScaling(v);
            break;
        }
        case Kind::Int: {
            int32_t v;
            if (!stream.ReadInt(&v))
                break;
            const IntField f = IntFieldOf(key);
            game.*f.field = v < f.min || v > f.max ? f.fallback : v;
            break;
        }
        }
    }
}

} // namespace

int32_t ge_Game::ReadConfigFile(const char *fileName, int32_t isText) {
    if (!fileName)
        return 0;
    e3dTokenStream stream;
    // "/" inside: the folder and the name are joined the way this platform opens them.
    char path[GE_PATH_MAX * 2];
    snprintf(path, sizeof path, "%s/%s", isText ? "(text)" : configFolder, isText ? "" : fileName);
    const bool opened = isText ? stream.OpenString(fileName, -1) : stream.OpenRead(path);
    if (!opened) {
        // System.gsc is not there before the first start: the defaults stand, and the line is
        // no cause of a stop.
        osi_ErrorTrace("e3d: Cant open config file! %s", path);
        return 0;
    }
    const ge_DataFileScope file(path);
    const int32_t result = ReadKeys(*this, stream);
    stream.Close();
    return result;
}

int32_t ge_Game::WriteSystemConfig(const char *fileName) const {
    char path[GE_PATH_MAX * 2];
    snprintf(path, sizeof path, "%s/%s", configFolder, fileName ? fileName : "");
    char text[512];
    const int length = snprintf(text, sizeof text,
                                "AudioDevice: %d\nAudio: %d\nAudioQuality: %d\nVideoDevice: %d\n"
                                "VideoResolution: %d\nShadowsType: %d\nShadowsQuality: %d\n"
                                "MusicVolume: %d\n",
                                audioDevice, audioOn, audioQuality, videoDevice, videoResolution,
                                shadowsType, shadowsQuality, musicVolume);
    // The settings the file already holds are not written again: a file cut and rewritten is
    // flushed to the disc at once by some file systems, which every start would pay for.
    if (FILE *old = fopen(path, "rb")) {
        char held[sizeof text + 1];
        const size_t got = fread(held, 1, sizeof held, old);
        fclose(old);
        if (got == size_t(length) && memcmp(held, text, got) == 0)
            return 1;
    }
    FILE *f = fopen(path, "w");
    if (!f) {
        osi_ErrorLog("Can't open file to save configuration");
        return 0;
    }
    const bool written = fwrite(text, 1, size_t(length), f) == size_t(length);
    const bool ok = fclose(f) == 0 && written;
    if (!ok)
        osi_ErrorLog("Can't open file to save configuration");
    return ok ? 1 : 0;
}
