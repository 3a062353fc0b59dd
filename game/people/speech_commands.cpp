// The speech commands of the script language: saying texts and text-table lines, waiting for
// a character to finish talking, and silencing characters.

#include "game/core/text_table.h"
#include "game/people/character.h"
#include "game/people/character_commands.h"
#include "game/script/random.h"
#include "game/script/script.h"
#include "game/state/scene.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using P = ge_ScriptProgram;
using I = ge_ScriptInstruction;

constexpr size_t kSaynMax = 255;

ge_Character *C(I *i, int slot = 0) { return static_cast<ge_Character *>(i->args[slot].ptr); }
const char *Text(I *i, int slot) { return i->args[slot].text ? i->args[slot].text : ""; }

void SayText(ge_Character *c, const char *text) {
    if (c)
        c->Say(text, 0, 0, 0);
}

I *say(P *, I *i) {
    SayText(i->owner, Text(i, 0));
    return i->next;
}

// The text with its first %d or %i conversion (flags and width allowed) filled with value;
// every other "%" stands as written. At most kSaynMax characters.
std::string FormatOne(const char *text, int32_t value) {
    std::string out;
    bool filled = false;
    for (const char *p = text; *p; ++p) {
        if (*p != '%' || filled) {
            out += *p;
            continue;
        }
        const char *q = p + 1;
        while (*q && strchr("-+ #0123456789", *q))
            ++q;
        if (*q == 'd' || *q == 'i') {
            char spec[32];
            const size_t n = static_cast<size_t>(q - p);
            if (n + 2 <= sizeof spec) {
                memcpy(spec, p, n);
                spec[n] = 'd';
                spec[n + 1] = 0;
                char number[64];
                // spec is "%", flags and digits and "d" only, checked above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
                snprintf(number, sizeof number, spec, value);
#pragma GCC diagnostic pop
                out += number;
                filled = true;
                p = q;
                continue;
            }
        }
        out += *p;
    }
    if (out.size() > kSaynMax)
        out.resize(kSaynMax);
    return out;
}

I *sayn(P *, I *i) {
    if (i->owner)
        SayText(i->owner, FormatOne(Text(i, 0), ge_ScriptCount(ge_ScriptGet(i, 1))).c_str());
    return i->next;
}

I *csay(P *, I *i) {
    SayText(C(i), Text(i, 1));
    return i->next;
}

// Line r of the table when 0 <= r < its count.
void SayTableLine(I *i, int32_t r) {
    TextTable *t = ge_FindTextTable(Text(i, 1));
    if (t && r >= 0 && r < t->count)
        if (const char *line = t->GetLine(r))
            SayText(C(i), line);
}

I *csay_Textable(P *, I *i) {
    const double r = ge_RandomNext() * (1.0 / 32766.0) * ge_ScriptGet(i, 2);
    SayTableLine(i, ge_ScriptCount(r));
    return i->next;
}

I *csay_FromTextable(P *, I *i) {
    SayTableLine(i, ge_ScriptCount(ge_ScriptGet(i, 2)));
    return i->next;
}

// Without a character there is nothing to wait for.
I *WaitFor(I *i, ge_Character *c) { return c && c->sentenceTicks >= 1 ? i : i->next; }

I *wait_say(P *, I *i) { return WaitFor(i, i->owner); }

I *cwait_say(P *, I *i) { return WaitFor(i, C(i)); }

I *Shutup(P *, I *i) {
    if (ge_Character *c = C(i))
        c->StopTalking();
    return i->next;
}

void StopAll(I *i, bool spareMain) {
    if (!i->scene)
        return;
    ge_Scene &s = *i->scene;
    for (ge_Character *c = s.characters.First(); c; c = s.characters.Next(c))
        if (!spareMain || c != s.mainCharacter)
            c->StopTalking();
}

I *ShutupAll(P *, I *i) {
    StopAll(i, false);
    return i->next;
}

I *ShutupAll_NPG(P *, I *i) {
    StopAll(i, true);
    return i->next;
}

ge_ScriptCommand commands[] = {
    {"say", "s", say},
    {"sayn", "sn", sayn},
    {"csay", "cs", csay},
    {"csay_Textable", "csn", csay_Textable},
    {"csay_FromTextable", "csn", csay_FromTextable},
    {"FakeCutScene", "s", say},
    {"FakeDialog", "s", say},
    {"wait_say", nullptr, wait_say},
    {"cwait_say", "c", cwait_say},
    {"Shutup", "c", Shutup},
    {"ShutupAll", nullptr, ShutupAll},
    {"ShutupAll_NPG", nullptr, ShutupAll_NPG},
};

} // namespace

void ge_SpeechCommands_Register() { ge_ScriptRegisterCommands(commands); }
