#pragma once
// Animation sets: which sequences of one engine entity a character plays in each situation
// (a fixed table of 100 slots), the set's combat sensor definitions and sensor events, its die
// program, tuning of the control modes, and the step events (footsteps and the like: per
// sequence, event codes at steps that play the character's samples). Game thread only.

#include "game/core/named_list.h"
#include "game/people/sensors.h"
#include "game/script/script.h"

#include <cstdint>
#include <vector>

class e3dTokenStream;
class ge_Character;
class ge_NodeHandle;
struct ge_AnimInfo;
struct ge_CameraSettings;

constexpr int32_t GE_ANIM_SLOTS = 100;
constexpr int32_t GE_ANIM_SLOT_BYTES = 20;
constexpr int32_t GE_ATTACKS_MAX = 8;
constexpr int32_t GE_STEP_EVENTS = 16; // per sequence, with the end mark

// Slot numbers the code names.
enum ge_AnimSlotNumber : int32_t {
    GE_SLOT_STANDBY = 0,
    GE_SLOT_STANDBY_AFTER_RUN = 1,
    GE_SLOT_BACKSTEP = 2,
    GE_SLOT_JUMP = 3,
    GE_SLOT_TURN_LEFT = 7,
    GE_SLOT_TURN_RIGHT = 8,
    GE_SLOT_WALK = 10,
    GE_SLOT_RUN = 11,
    GE_SLOT_SPECIAL_STANDBY = 12,
    GE_SLOT_ATTACK_UP = 32,
    GE_SLOT_BLEND_START = 55,
    GE_SLOT_TAKE_LOW = 85,
    GE_SLOT_TAKE_MID = 86,
    GE_SLOT_TAKE_HIGH = 87,
    GE_SLOT_ATTACKS = 92,
};

struct ge_AnimSlot {
    int32_t sequence[2] = {-1, -1};
    int32_t param[2] = {0, 0};
    int32_t spare = 0;
    int32_t count = 0;
    uint8_t *bytes = nullptr; // at most GE_ANIM_SLOT_BYTES
    uint8_t spareByte = 0;
    uint8_t byteCount = 0;
};

// The step-event table of a set.
class ge_AnimEvents {
public:
    ~ge_AnimEvents() { Free(); }
    // Reads a step-event block (macros off while it is read); 1, or 0 after an error.
    int32_t Read(ge_NodeHandle *entity, e3dTokenStream &stream);
    // Current sequence and step; the cursor is moved past the events of earlier steps.
    void Seek(int32_t sequence, int32_t step);
    // The code of the event on this step, -1 when none falls on it, -2 at the end.
    int32_t Next();
    void Free();

    ge_NodeHandle *entity = nullptr;
    int32_t sequenceCount = 0;
    int32_t current = 0;
    ge_AnimInfo *table = nullptr;
    std::vector<int32_t> frames; // sequenceCount x GE_STEP_EVENTS, -1 for none
    std::vector<int32_t> codes;
    std::vector<int32_t> lengths; // entries filled per sequence
    int32_t step = 0;
    int32_t cursor = 0;
};

class ge_AnimSet : public ge_NamedRecord {
public:
    explicit ge_AnimSet(const char *name);
    ~ge_AnimSet() override;
    // Reads a set block for the entity of that name; 1, or 0 after its error line.
    int32_t Read(const char *entityName, ge_Character *character, e3dTokenStream &stream,
                 int32_t fromText);
    // Frees the slots' byte lists, the sensor events and the definitions with their user
    // records. The entity, its bindings and its surfaces are not touched.
    void Clear();
    // The event list of a sequence, or null.
    ge_SensorEventList *SequenceEvents(int32_t sequence);

    ge_AnimSlot slots[GE_ANIM_SLOTS];
    ge_NodeHandle *entity = nullptr;
    ge_AnimInfo *animTable = nullptr;
    ge_Character *character = nullptr;
    void *labialEntry = nullptr, *morphEntry = nullptr, *labialSurface = nullptr;
    int32_t sequenceCount = 0;
    float turnSpeedStop = 1.2f, turnSpeedWalk = 1.5f, turnSpeedRun = 2.5f, turnSpeedBack = 1.0f;
    char hiddenSubObject[GE_NAME_MAX] = {};
    char shownSubObject[GE_NAME_MAX] = {};
    int32_t spare2 = 0;
    ge_AnimEvents stepEvents;
    ge_SensorEventList *sequenceEvents = nullptr; // sequenceCount lists
    ge_NamedList<ge_SensorDef> sensorDefs;
    ge_SensorEventList defaultEvents;
    char lookAtNode[GE_NAME_MAX] = {};
    ge_CameraSettings *lookAtSettings = nullptr;
    int32_t takeParams[3] = {10, 10, 10};
    ge_ScriptProgram dieProgram;
    int32_t attackCount = 0;
    char prefix[GE_NAME_MAX] = {};
    int32_t handicap[4] = {0, 420, 0, 3};
};

// The name prefix of an entity or sensor-set name: up to and with its first "_", or " ".
void ge_NamePrefix(const char *name, char (&out)[GE_NAME_MAX]);
