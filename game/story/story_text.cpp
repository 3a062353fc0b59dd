// What the scene loader, the credits roll, places, rooms and scripts ask of the text tables
// and the speech table; the story lists' clear.

#include "game/story/story_text.h"

#include "game/control/hitfx.h"
#include "game/core/text_table.h"
#include "game/people/character.h"
#include "game/people/panels.h"
#include "game/script/script.h"
#include "game/speech/speech.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/state/game_script_world.h"
#include "game/story/cutscene.h"
#include "game/story/dialog.h"

#include <cstdio>

namespace {

void CopyOut(const char *text, char *out, int32_t size) {
    if (size > 0)
        snprintf(out, size, "%s", text ? text : "");
}

} // namespace

void ge_GameReaders::ReadTextTable(ge_Scene &, e3dTokenStream &stream, const char *name,
                                   const char *speaker) {
    ge_TextTable_Read(stream, name, speaker);
}

TextTable *ge_GameReaders::FindTextTable(const char *name) { return ge_FindTextTable(name); }

void ge_GameReaders::RewindTextTable(TextTable *table) {
    if (table)
        table->Rewind();
}

void ge_GameReaders::NextTextLine(TextTable *table, char *out, int32_t size, bool *wrapped) {
    int32_t flag = 1;
    const char *line = table ? table->NextWrap(&flag) : nullptr;
    *wrapped = flag != 0;
    CopyOut(ge_Speech_GetLine(nullptr, line, nullptr, 0), out, size);
}

bool ge_GameReaders::TextTableLine(TextTable *table, int32_t line, char *out, int32_t size) {
    if (!table || line < 0 || line >= table->count || !table->GetLine(line))
        return false;
    CopyOut(table->GetLine(line), out, size);
    return true;
}

void ge_GameReaders::RegisterHint(ge_Scene &, const char *speaker, char *text, int32_t size) {
    ge_Speech_RegisterLine(speaker, text, size);
}

int32_t ge_GameReaders::ReadCharacterDialog(ge_Scene &scene, ge_Character *character,
                                            e3dTokenStream &stream, const char *name) {
    auto *dialog = new ge_Dialog(name);
    character->dialogs.Append(dialog);
    return dialog->Parse(scene, character, stream);
}

void ge_GameScriptWorld::RegisterSaySpeech(ge_ScriptInstruction *instruction, ge_Character *owner,
                                           char *text) {
    // csay names its speaker in its first argument; say and sayn speak for the owner.
    const char *speaker = nullptr;
    if (ge_NameEquals(instruction->command->name, "csay"))
        speaker = instruction->args[0].text;
    else if (owner)
        speaker = owner->name;
    if (speaker && speaker[0])
        ge_Speech_RegisterLine(speaker, text, GE_SCRIPT_TOKEN_MAX + 1);
}

void ge_Story_ClearStoryLists() {
    // Before the speech table: the cut-scenes' text entries hand their lines back to it.
    ge_CutScene::FreeAll();
    ge_TextTables_Clear();
    ge_Speech_Reset();
    ge_Panels_Reset();
    ge_Icons_Reset();
    ge_HitFx_Reset();
}
