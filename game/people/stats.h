#pragma once
// Statistics: a character's experience, power, weapon skill, agility and money with their
// level-up rules (ge_PlayerStats), an object's power, money and strength (ge_ObjectStats), and
// the bodies of the world's combat judge (ge_CombatJudge, game/state/world_records.h), which
// compares two characters after a fight and carries the game frame's work screen. Game thread
// only.

#include "game/state/world_records.h"

#include <cstdint>

class e3dTokenStream;
class ge_Character;
class ge_Object;
class ge_Scene;

class ge_PlayerStats {
public:
    explicit ge_PlayerStats(ge_Character *owner);
    virtual ~ge_PlayerStats() = default;
    virtual int32_t Hook1(void *) { return 1; }
    virtual int32_t Hook2(void *) { return 1; }
    // The keyword offer of the character loader: 1 when the keyword was taken. Takes nothing.
    virtual int32_t OfferKeyword(const char *) { return 0; }

    // "Experience:", "Power:", "WeaponSkill:", "Agility:", "Money:" (case ignored): one float
    // read into the block; 1 when the keyword was one of them. Not the installed offer.
    int32_t ReadKey(e3dTokenStream &stream, const char *keyword);

    // Examining (OnEvent1) and operating (OnEvent2) an object; OnEvent2 with a null object
    // gives the experience only. 1.
    int32_t OnEvent1(ge_Object *object);
    int32_t OnEvent2(ge_Object *object);
    int32_t OnEvent3(void *) { return AddExperience(2.0f); }
    int32_t OnEvent4() { return AddExperience(10.0f); }
    int32_t OnEvent1b(void *) { return 1; }

    // Experience += x; a positive x also feeds counters A and B (integer parts), which level
    // up by 1 past 10 and by 5 at 30. 1.
    int32_t AddExperience(float x);
    // Experience, power, weapon skill and agility each by x.
    void LevelUp(float x);
    // Power += x; every 10 counted points give Agility 2.
    void AddPower(float x);
    // Every 50 counted points give WeaponSkill 1.
    void AddWeaponPractice(float x);
    float Total() const { return Experience + Power + WeaponSkill + Agility; }
    // Five lines of the values while the main character's interface is open.
    void Draw();

    // Fight hooks of the judge: a draw gives experience 5 and weapon skill 3; the others
    // return 1 and change nothing.
    virtual int32_t OnDraw();
    virtual int32_t OnWin() { return 1; }
    virtual int32_t OnLoseAgainst(ge_Character *) { return 1; }
    virtual int32_t OnWinAgainst(ge_Character *) { return 1; }
    virtual int32_t OnBadlyBeaten(ge_Character *) { return 1; }

    uint32_t spare = 0;
    float Experience = 1.0f, Power = 1.0f, WeaponSkill = 1.0f, Agility = 1.0f;
    float Money = 5.0f;
    int32_t counterA = 0, counterB = 0, powerCounter = 0, weaponCounter = 0;
    ge_Character *owner;
};

class ge_ObjectStats {
public:
    explicit ge_ObjectStats(ge_Object *owner) : owner(owner) {}
    virtual ~ge_ObjectStats() = default;
    // The object reader's keyword offer. Takes nothing.
    virtual int32_t OfferKeyword(const char *) { return 0; }
    // "Power:", "Money:", "Strength:" (case ignored): one float; 1 when taken. Not installed.
    int32_t ReadKey(e3dTokenStream &stream, const char *keyword);

    uint32_t spare = 0;
    float Power = 0.0f, Money = 0.0f, Strength = 0.0f;
    uint32_t spare2 = 0;
    ge_Object *owner;
};

// The object's statistics block, or null (also for a null object).
const ge_ObjectStats *ge_ObjectStatsOf(const ge_Object *object);

// Margin by which a winner's total must lead for a decisive win (strictly more).
constexpr float GE_DECISIVE_MARGIN = 15.0f;

// The blocks of a character and an object, made for their owner (the world's is
// ge_NewExtraProps); null when memory runs out. The caller owns the block.
ge_PlayerStats *ge_NewCharacterProps(ge_Character *character);
ge_ObjectStats *ge_NewObjectProps(ge_Object *object);
