// Text-table blocks on arbitrary text, as the scene loader hands them a stream: tables in a
// row under a few speakers, then the cyclic readers, rendering and line lookups of each.

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "game/core/text_table.h"
#include "game/speech/speech.h"
#include "game/state/game.h"
#include "game_fuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        fuzz::QuietLogs();
        ge_GetGame().speechTracingOnlyCutScene = 0;
        return true;
    }();
    (void)once;
    if (size > (1u << 16))
        return 0;
    e3dTokenStream s;
    fuzz::OpenText(s, data, size);
    const char *names[] = {"A", "B", "C"};
    const char *speakers[] = {"Hero", "none", nullptr};
    for (int block = 0; block < 6 && !s.AtEnd(); ++block)
        ge_TextTable_Read(s, names[block % 3], speakers[block % 3]);
    for (TextTable *t = ge_TextTables().First(); t; t = ge_TextTables().Next(t)) {
        int32_t wrapped = 0;
        for (int i = 0; i < 40; ++i) {
            (void)t->Next();
            (void)t->NextWrap(&wrapped);
        }
        for (int i = -1; i <= GE_TEXT_TABLE_SLOTS; ++i)
            if (const char *line = t->GetLine(i))
                (void)ge_Speech_GetLine("Hero", line, nullptr, 0);
        (void)t->Render();
    }
    s.Close();
    ge_TextTables_Clear();
    ge_Speech_Reset();
    return 0;
}
