// Statistics blocks, their level-up rules, the combat judge and the statistics factories.

#include "game/people/stats.h"

#include "base/text/token_stream.h"
#include "game/core/keys.h"
#include "game/core/ticks.h"
#include "game/people/character.h"
#include "game/people/interface.h"
#include "game/people/object.h"
#include "game/state/game.h"
#include "game/state/game_parts.h"
#include "game/state/game_readers.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Keeps the numbers of characters and objects, raises them for deeds and fights, and draws a
// character's values. Experience gains feed integer counters whose thresholds trigger level-ups,
// and a level-up adds experience again, so those two methods call each other. The judge compares
// two totals and reports the outcome through virtual hooks on the blocks. Its per-frame work
// screen clears the keys while it is up. Keywords are read through small tables that pair a word
// with the address of its float.
struct FloatKey {
    const char *word;
    float *value;
};

int32_t ReadFloatKey(e3dTokenStream &stream, const char *keyword, const FloatKey *keys,
                     int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        if (!ge_NameEquals(keyword, keys[k].word))
            continue;
        // The outcome of the read is not looked at: 1 means the keyword matched, not that a number
        // followed it.
        stream.ReadFloat(keys[k].value, 0);
        return 1;
    }
    return 0;
}

// The integer part of counter + x, as the counters keep it.
int32_t Counted(int32_t counter, float x) {
    // The cast drops the fraction on each call: 3 + 0.5 stays 3, so repeated halves never move a
    // counter.
    return static_cast<int32_t>(static_cast<float>(counter) + x);
}

} // namespace

ge_PlayerStats::ge_PlayerStats(ge_Character *owner) : owner(owner) {}

const ge_ObjectStats *ge_ObjectStatsOf(const ge_Object *object) {
    return object ? object->statistics : nullptr;
}

int32_t ge_PlayerStats::ReadKey(e3dTokenStream &stream, const char *keyword) {
    const FloatKey keys[] = {{"Experience:", &Experience},
                             {"Power:", &Power},
                             {"WeaponSkill:", &WeaponSkill},
                             {"Agility:", &Agility},
                             {"Money:", &Money}};
    return ReadFloatKey(stream, keyword, keys, 5);
}

int32_t ge_PlayerStats::OnEvent1(ge_Object *) { return AddExperience(1.0f); }

int32_t ge_PlayerStats::OnEvent2(ge_Object *object) {
    AddExperience(2.0f);
    const ge_ObjectStats *stats = ge_ObjectStatsOf(object);
    // Objects without a block, or with Power 0, give the experience but no weapon practice.
    if (stats && stats->Power != 0.0f)
        AddWeaponPractice(1.0f);
    return 1;
}

int32_t ge_PlayerStats::AddExperience(float x) {
    Experience += x;
    // A loss lowers Experience but leaves both counters as they were.
    if (x < 0.0f)
        return 1;
    counterA = Counted(counterA, x);
    counterB = Counted(counterB, x);
    if (counterA > 10) {
        // The subtraction must come before LevelUp, which re-enters AddExperience and tests the
        // counter again. A gain of 25 with both counters at 0 takes counterA through 25, 15, 16, 6
        // and 7: two level-ups and 27 experience in all.
        counterA -= 10;
        LevelUp(1.0f);
    }
    // Tested after any nested level-up, whose own experience has already raised counterB.
    if (counterB >= 30) {
        counterB -= 30;
        LevelUp(5.0f);
    }
    return 1;
}

void ge_PlayerStats::LevelUp(float x) {
    AddExperience(x);
    AddPower(x);
    WeaponSkill += x;
    Agility += x;
}

void ge_PlayerStats::AddPower(float x) {
    Power += x;
    powerCounter = Counted(powerCounter, x);
    // One bonus at most per call, with the remainder kept: 9 + 5 makes 14, leaves 4 and adds 2 to
    // Agility.
    if (powerCounter >= 10) {
        powerCounter -= 10;
        Agility += 2.0f;
    }
}

void ge_PlayerStats::AddWeaponPractice(float x) {
    weaponCounter = Counted(weaponCounter, x);
    if (weaponCounter >= 50) {
        weaponCounter -= 50;
        WeaponSkill += 1.0f;
    }
}

int32_t ge_PlayerStats::OnDraw() {
    AddExperience(5.0f);
    // Added directly, so weaponCounter does not move.
    WeaponSkill += 3.0f;
    return 1;
}

void ge_PlayerStats::Draw() {
    // The main character decides only whether the lines show and in which colour; the values are
    // those of this block.
    ge_Character *main = ge_GetGame().world.mainCharacter;
    if (!main || !main->interface || !main->interface->active)
        return;
    const uint32_t colour = main->speakerColour & 0xFFFFFF;
    // Truncates for display, so 12.9 shows as 12.
    auto n = [](float v) { return static_cast<int32_t>(v); };
    char lines[5][64];
    snprintf(lines[0], sizeof lines[0], "Esperienza: %d", n(Experience));
    snprintf(lines[1], sizeof lines[1], "Energia: %d", n(Power));
    snprintf(lines[2], sizeof lines[2], "Abilita uso armi: %d", n(WeaponSkill));
    snprintf(lines[3], sizeof lines[3], "Agilita': %d", n(Agility));
    snprintf(lines[4], sizeof lines[4], "Possiedo %d denari", n(Money));
    for (int32_t k = 0; k < 5; ++k)
        ge_GetSceneEngine()->DrawText(0.0f, 60.0f + 6.0f * static_cast<float>(k), colour, 0,
                                      lines[k]);
}

int32_t ge_ObjectStats::ReadKey(e3dTokenStream &stream, const char *keyword) {
    const FloatKey keys[] = {{"Power:", &Power}, {"Money:", &Money}, {"Strength:", &Strength}};
    return ReadFloatKey(stream, keyword, keys, 3);
}

ge_Character *ge_CombatJudge::Judge(ge_Character *a, ge_Character *b) {
    // Without two blocks to compare, stronger keeps its earlier value; a draw sets it to null.
    if (!a || !b || !a->statistics || !b->statistics)
        return nullptr;
    ge_PlayerStats &sa = *a->statistics, &sb = *b->statistics;
    const float ta = sa.Total(), tb = sb.Total();
    if (ta == tb) {
        sa.OnDraw();
        sb.OnDraw();
        stronger = nullptr;
        return nullptr;
    }
    ge_Character *winner = ta > tb ? a : b;
    ge_Character *loser = ta > tb ? b : a;
    ge_PlayerStats &w = *winner->statistics, &l = *loser->statistics;
    stronger = winner;
    // Taken before the hooks run, since an override may change the totals. Against 4, a total of
    // 20 is decisive (19 < 20) and 19 is not.
    const bool decisive = l.Total() + GE_DECISIVE_MARGIN < w.Total();
    w.OnWin();
    l.OnLoseAgainst(winner);
    w.OnWinAgainst(loser);
    if (decisive)
        l.OnBadlyBeaten(winner);
    return winner;
}

int32_t ge_CombatJudge::UpdateWorkScreen() {
    ge_Character *main = world ? world->mainCharacter : nullptr;
    if (!main || main->workEndFrame == 0)
        return 0;
    // The end tick still shows the image: with 100 stored, tick 101 resets the field to 0, which
    // means no work screen.
    if (static_cast<int32_t>(ge_TickCounter) <= main->workEndFrame)
        ge_ShowNamedImage("work.bmp");
    else
        main->workEndFrame = 0;
    // Also runs on the tick that ends the screen, so that frame's keys are dropped too.
    memset(ge_KeyState, 0, sizeof ge_KeyState);
    return 1;
}

ge_PlayerStats *ge_NewCharacterProps(ge_Character *character) {
    return new (std::nothrow) ge_PlayerStats(character);
}

ge_ObjectStats *ge_NewObjectProps(ge_Object *object) {
    return new (std::nothrow) ge_ObjectStats(object);
}

bool ge_GameReaders::ReadStatisticsKey(ge_Character *character, e3dTokenStream &,
                                       const char *word) {
    // Asks the virtual OfferKeyword, not ReadKey; the base version takes nothing, so a plain block
    // gives false.
    return character && character->statistics && character->statistics->OfferKeyword(word);
}

void ge_GameParts::CombatFrame(ge_Scene &scene) {
    if (!scene.combatJudge)
        return;
    // Frame goes first, before the work screen can zero the key state.
    scene.combatJudge->Frame();
    scene.combatJudge->UpdateWorkScreen();
}
