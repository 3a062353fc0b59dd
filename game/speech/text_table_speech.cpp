// What the text tables ask of the speech table: their spoken lines registered and tagged when
// a table is read, and the shown form of each line when one is rendered; the scene file's
// TextTable block.

#include "base/text/token_stream.h"
#include "game/core/named_list.h"
#include "game/core/text_table.h"
#include "game/speech/speech.h"
#include "game/state/game.h"
#include "game/state/scene_seams.h"

#include <cstring>
#include <string>

namespace {

std::string rendered;

bool HasToken(const char *text) {
    for (; *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n')
            return true;
    return false;
}

} // namespace

int32_t TextTable::Load(e3dTokenStream &stream, const char *speaker) {
    const int32_t keptLength = stream.maxTokenLength;
    // Tokens up to the stream's usual limit, so that a long line is dropped whole by Add
    // rather than read as pieces of 256 characters.
    stream.maxTokenLength = E3D_STREAM_MAX_TOKEN;
    if (!speaker)
        speaker = ge_DefaultTextTableSpeaker;
    const bool spoken = !ge_NameEquals(speaker, "none");
    const bool register_ = spoken && !ge_GetGame().speechTracingOnlyCutScene;
    if (!ge_GetGame().speechTracingOnlyCutScene)
        ge_Speech_Trace("\n// TextTable %s for speaker: %s\n", name, speaker);
    // Room for the longest token and its tag.
    char token[E3D_STREAM_MAX_TOKEN + 1 + GE_SPEECH_TAG_LENGTH];
    for (;;) {
        const int32_t got = stream.ReadToken(0, token);
        if (got == e3dTokenStream::TOKEN_TOO_LONG || got == e3dTokenStream::TOKEN_STRING_TOO_LONG)
            continue; // dropped like any other line of 256 characters or more
        if (got < 0 || strcmp(token, "NULL") == 0)
            break;
        if (register_ && token[0] != '+' && strlen(token) < GE_TEXT_LINE_MAX)
            ge_Speech_RegisterLine(speaker, token, sizeof token);
        Add(token);
    }
    stream.maxTokenLength = keptLength;
    return 1;
}

const char *TextTable::Render() {
    if (count < 1)
        return nullptr;
    rendered.clear();
    rendered.reserve(static_cast<size_t>(count) * 260);
    for (int32_t i = 0; i < count; ++i) {
        const char *line = lines[i];
        if (!line)
            continue;
        if (line[0] == '+') {
            rendered += line;
            rendered += '\n';
            continue;
        }
        const char *shown = ge_Speech_GetLine(nullptr, line, nullptr, 0);
        if (!HasToken(shown))
            continue;
        rendered += '"';
        rendered += shown;
        rendered += "\"\n";
    }
    return rendered.c_str();
}

void ge_TextTable_Read(e3dTokenStream &stream, const char *name, const char *speaker) {
    TextTable *t = ge_FindTextTable(name);
    if (!t) {
        t = new TextTable(name);
        ge_TextTables().Append(t);
    }
    t->Load(stream, speaker);
}
