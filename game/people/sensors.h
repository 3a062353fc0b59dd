#pragma once
// Combat: sensor definitions (which engine sensor set of a character's body strikes, takes
// blows or parries), sensor events (switching sensor sets on and off at frames of an
// animation), the sensor callback that turns contacts into hits, the arithmetic of the hit and
// energy commands, and the energy-level table (heartbeat sounds by energy lost). Game thread
// only: the engine calls the sensor callback inside its physics step.

#include "engine/abi/abi.h"
#include "game/core/named_list.h"
#include "game/script/script.h"

#include <cstdint>

class e3dTokenStream;
class ge_Character;
class ge_AnimSet;
class ge_NodeHandle;
class ge_Sound;
struct ge_SensorBinding;
class ge_SensorDef;

enum ge_SensorType : int32_t { GE_SENSOR_ATTACK = 0, GE_SENSOR_HITTED = 1, GE_SENSOR_BLOCK = 2 };
enum ge_SensorZone : int32_t { GE_ZONE_UP = 1, GE_ZONE_MID = 2, GE_ZONE_DOWN = 4 };
enum ge_SensorHitFlag : int32_t {
    GE_HIT_ON = 1,      // the sensor set is switched on
    GE_HIT_STRUCK = 2,  // a contact began
    GE_HIT_CONTACT = 4, // in contact
};
constexpr int32_t GE_SENSOR_ARMED = 1;

// The binding's user value: who watches the sensor set. Made by the definition that bound the
// set, freed with its animation set.
struct ge_SensorUser {
    ge_Character *character;
    ge_SensorDef *definition;
};

class ge_SensorDef : public ge_NamedRecord {
public:
    using ge_NamedRecord::ge_NamedRecord;
    ~ge_SensorDef() override;
    // Reads a definition block; 1, or 0 after its error line.
    int32_t Read(ge_Character *character, ge_AnimSet *set, e3dTokenStream &stream,
                 int32_t fromText);
    // Frees the user record this definition made and clears its programs.
    void Clear();

    ge_SensorBinding *binding = nullptr;
    float power = 0.0f;
    int32_t type = GE_SENSOR_ATTACK;
    int32_t zones = 0;
    int32_t continues = 0;
    ge_ScriptProgram inProgram, runProgram, outProgram;
    int32_t hitFlags = 0;
    int32_t armedFlags = GE_SENSOR_ARMED;
    ge_SensorUser *user = nullptr; // the record this definition made (null when shared)
};

// One switch of a sensor set at a frame: the definition's name is the record's name.
class ge_SensorEvent : public ge_NamedRecord {
public:
    using ge_NamedRecord::ge_NamedRecord;
    // The set's definition of the name, a frame and "On" or "Off"; 1, or 0 after the line.
    int32_t Read(ge_Character *character, ge_AnimSet *set, e3dTokenStream &stream,
                 int32_t fromText);

    ge_SensorDef *definition = nullptr;
    int32_t frame = 0;
    int32_t on = 0;
};

using ge_SensorEventList = ge_NamedList<ge_SensorEvent>;

// The game's function on every bound sensor set (kind: 1 contact begins, 2 goes on, 4 ends).
void ge_SensorCallback(ge_NodeHandle *own, e3dWord ownValue, ge_NodeHandle *other,
                       e3dWord otherValue, int32_t kind);
// Switches the list's sensor sets for the frame (the last passed event of a definition wins).
void ge_SensorEvents_Update(ge_SensorEventList *events, int32_t frame);
// Switches all of them off and re-arms their definitions.
void ge_SensorEvents_AllOff(ge_SensorEventList *events);
// Starts program as a thread of the sensor thread table; false when it is empty.
bool ge_StartSensorThread(ge_ScriptProgram *program);

// The hit and energy commands' arithmetic, on the program owner X.
// Energy -= i x the hitter's PowerMul; then, unless SkipHitJump skips it, a knock-back
// away from the hitter over the current animation's frames (distance f, or 0.2 for -1).
void ge_SubEnergy(ge_Character *x, int32_t i, float f);
void ge_ResetEnergy(ge_Character *x);
// Plays a1 for a blow from behind (hit angle at most pi/2), else a2; state 63. False after
// its log line (no character, no entity).
bool ge_HitPlay(ge_Character *x, ge_ScriptProgram *program, int32_t a1, int32_t a2);
// Plays the sound unless SkipHitSample skips it; true when it was played.
bool ge_HitSample(ge_Character *x, ge_ScriptProgram *program, ge_Sound *sound, int32_t loop);
bool ge_LastHitInFront(const ge_Character *x);

// Heartbeat sounds by the energy lost.
constexpr int32_t GE_ENERGY_LEVELS = 8;
struct ge_EnergyLevel {
    float level;      // fraction of the initial energy lost
    ge_Sound *sound;  // or null
    float periodAt;   // milliseconds at the level
    float periodNext; // milliseconds at the next level
};
class ge_EnergyLevelTable {
public:
    // Appends an entry; false (nothing stored) when the table is full.
    bool Add(float level, ge_Sound *sound, float periodAt, float periodNext);

    ge_EnergyLevel entries[GE_ENERGY_LEVELS] = {};
    int32_t count = 0;
    int32_t ticks = 0;
    int32_t period = 70; // ticks
    ge_Sound *current = nullptr;
    float lastEnergy = 1e37f;
};
