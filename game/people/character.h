#pragma once
// ge_Character, a person of the adventure: the player's character or any other figure. It
// carries its engine entity and the animation sets that drive it, its combat tuning and
// energy, its place, its objects, speech queue, dialogs and inventory, and two programs. Every
// character is in the scene's character list, which owns it; one of them is the scene's main
// character. This file has the record, the character block of the scene file, the flag test of
// ifcharstate and the release. Game thread only.

#include "game/core/named_list.h"
#include "game/people/anim_set.h"
#include "game/people/obj_list.h"
#include "game/people/object.h"
#include "game/script/script.h"

#include <cstdint>
#include <vector>

class e3dTokenStream;
class ge_Scene;
class ge_Room;
class ge_NodeHandle;
class ge_Surface;
class ge_Sound;
class ge_Polygon;
class ge_Shape;
class ge_GenericArray;
class ge_EnergyLevelTable;
class TextTable;
class ge_DialogSentence;
class ge_Bsp;
struct ge_Line2d;
class ge_PlayerStats;
class ge_Interface;
struct ge_AnimInfo;
struct e3dFlic;

enum ge_CharacterFlag : int32_t {
    GE_CHAR_LOOKAT = 1,
    GE_CHAR_COLLISION = 2,
    GE_CHAR_ALIVE = 4,
    GE_CHAR_CASTSHADOWS = 8,
    GE_CHAR_VISIBLE = 16,
    GE_CHAR_DIE = 32,
    GE_CHAR_FIXED = 64,
    GE_CHAR_STAYCOMBAT = 128,
};

enum ge_ControlMode : int32_t {
    GE_CONTROL_MAIN_PLAYER = 0,
    GE_CONTROL_NET_PLAYER = 1,
    GE_CONTROL_CPU_PLAYER = 2,
};

// Activity codes (state).
enum ge_CharacterState : int32_t {
    GE_STATE_STANDING = 0,
    GE_STATE_WALK = 10,
    GE_STATE_RUN = 11,
    GE_STATE_ACTING = 29,
    GE_STATE_ACTING_DONE = 30,
    GE_STATE_WAITING = 31,
    GE_STATE_BLEND_START = 55,
    GE_STATE_BLEND_END = 56,
    GE_STATE_HIT = 63,
    GE_STATE_DEAD = 64,
    GE_STATE_WALK_TO = 88,
};

constexpr int32_t GE_CHARACTER_SAMPLES = 16;
constexpr int32_t GE_CHARACTER_FILMS = 8;
constexpr int32_t GE_CHARACTER_SEQUENCES = 16;
constexpr int32_t GE_SENTENCES = 20;
constexpr int32_t GE_SENTENCE_TEXT = 1024;
constexpr int32_t GE_ACTIVE_PROGRAM_OBJECTS = 256;
// Seconds of display per character of text for characters no speaker line gave a rate.
constexpr float GE_DEFAULT_SPEAKING_RATE = 0.08f;

class ge_Character : public ge_NamedRecord {
public:
    explicit ge_Character(const char *name = nullptr);
    // Release, then the two programs cleared.
    ~ge_Character() override;

    // Reads one character block from stream (append 1: a new character, listed when the block
    // ends well). 1, or 0 after the failing keyword's error line.
    int32_t Load(ge_Scene &scene, e3dTokenStream &stream, const char *blockName, int32_t append,
                 int32_t fromText = 0);
    // Load on a text of block keywords (script command setchar): no name, append 0.
    int32_t LoadText(ge_Scene &scene, const char *text);
    // ifcharstate: the OR of the words' contributions ("Alive" when alive, "!Alive" when not).
    int32_t TestFlags(const char *text) const;
    void SetFlags(int32_t mask, int32_t on);
    // Floor-plane distance from the entity to the other's entity; -1 for null.
    float DistanceTo(const ge_Character *other) const;
    // Frees what the character owns (animation sets, energy table, films, interface,
    // statistics, objects, dialogs); touches no entity, binding or surface.
    void Release();
    void ClearScripts();
    // Character place and active objects (game/people/character_objects.cpp). setplace enters
    // the room (null: none): the active objects become the character's objects that belong to
    // it; the main character's positions follow its entity and every other character enters
    // its own place again. 1.
    int32_t setplace(ge_Room *room);
    // Whether the object joins the active objects in room (the first of five rules).
    bool JoinsActiveObjects(ge_Object &object, ge_Room &room);
    // One update of the active objects' range states (inside, entered, left) and of the head's
    // target; the objects whose programs are due go to activePrograms. 1.
    int32_t UpdateActiveObjects(ge_Scene *scene);
    // Runs the in: and out: programs of the objects just entered and left (the busy switch
    // is set while they run) and a step of the run: programs of those inside. 1.
    int32_t RunActiveObjectPrograms();
    // Examines (examine non-zero) or operates the object (null: the interaction object): its
    // program, called again each frame while it waits, or a text said. 0 without an object.
    int32_t ObjectAction(ge_Object *object, int32_t examine, int32_t spare = 0);
    // Says the object's next examine text, or without texts a NULLEXAMINEDO line when silent;
    // the speech ends first, keeping the overlay when keepOverlay is set.
    void SayExamineText(ge_Object &object, int32_t keepOverlay);
    // Plays the step sounds of the current animation, one step per call; 0 when the entity is
    // not drawn.
    int32_t PlayAnimSounds();
    // One tick of regeneration and heartbeat.
    void EnergyTick();
    // The standby countdown from its base and range.
    void ResetStandbyCountdown();

    // Character place and movement
    // The height of the entity's origin over the floor: its y scale times the start y of the
    // standby sequence (entry 0 when slot 0 is -1); 0 without entity.
    float StandingHeight();
    // Stores p as the placed, last, reference, saved and placed-on-shape positions.
    void StorePosition(const float p[3]);
    // To shape point A at standing height, facing B.
    void SetPosVector(const ge_Shape &shape);
    // Height from the ramp A-B when the entity stands beside it (x and z kept).
    void SetYInterpVector(const ge_Shape &shape);
    // Height from A.
    void SetYVector(const ge_Shape &shape);
    // To (x, y, z), standing height added when add is set.
    void ResetPosition(float x, float y, float z, int32_t add);
    // Plays the standby sequence of the current slot table, not looping.
    void ForceStay();
    // 1 when touching another character; each touched one other than the main character is
    // counted in the collision count and sum.
    int32_t CollidesWithOthers();
    // 1 when touching an active object with an entity (not the own), not pickable, examinable,
    // within its operation range.
    int32_t ObjectCollision();
    // Whether q counts for the touch tests (another living character of the place, or of any
    // place for the main character when q collides across rooms; not waiting or walking to a
    // point; both collision ranges set), and whether it touches at p.
    bool MeetsForCollision(const ge_Character *q) const;
    bool Touches(const ge_Character *q, const float p[3]) const;
    // The keyboard walking step (game/people/character_walk.cpp): tests a probe ahead of the
    // entity, by the keys held, against the walk map, the active objects and the others, and
    // turns the entity along a wall met at an angle. 1 when the move is refused, 0 when free;
    // *objectCollision (may be null) gets whether an active object was touched.
    int32_t Walk(int32_t *objectCollision = nullptr);
    // The nearest crossing of segment (from its start) with a wall of the map's walk scene
    // becomes the last hit (ge_Bsp_SetHitSegment); 1 when there is one. *distance2 (may be
    // null) gets its squared floor distance, -1 without.
    int32_t FindWallHit(const ge_Line2d &segment, const ge_Bsp &map, double *distance2 = nullptr);
    // For AutoWalk characters touching another: a knock-back of 10 frames away from the last
    // one met. 1 when it started.
    int32_t PushAwayFromOthers();
    // The polygon's points (x, 0, z) become the walk path; mode 0.
    void SetPathFromPolygon(const ge_Polygon *polygon);
    // Walk's free-move test: the probe stays in the walk area, no collision polygon holds p,
    // p is walkable and nothing is touched; then the last position follows (at the floor
    // height plus the offset) and 0, else 1.
    int32_t FreeStep(int32_t segmentResult, int32_t containing, const float p[3],
                     int32_t *objectCollision);
    // Swaps the entity for the set's in place (position and heading kept) and re-enters the
    // place; 0 for a null set.
    int32_t SwitchEntity(ge_AnimSet *set);
    int32_t SwitchEntityByName(const char *setName);
    // 1 when (x, z) lies inside the walk area of the place's current walk map.
    int32_t IsWalkable(float x, float y, float z) const;
    // The path of the place's walk map from the entity to (x, z) (y is not read): the points
    // after the start, (x, 0, z) each, with room for spare more; mode 1. Empty: no walk.
    void StartWalkTo(float x, float y, float z, int32_t spare);
    // Three-dimensional distance from the entity to the other's entity; -1 for null.
    float DistanceToTarget(const ge_Character *other) const;
    // Every other alive character of the place within radius metres becomes *out (the last in
    // list order wins; *out is not cleared first); 1 when *out is set at the end.
    int32_t FindNearestAlive(ge_Character **out, float radius) const;
    // 1 when the floor segment to the main character stays inside the place's walk area.
    int32_t SeesMainCharacter() const;
    // Which way to turn to the other's side: 1 or 0; -1 without other.
    int32_t TurnSideTo(const ge_Character *other) const;
    // Turns about the vertical to face (x, z); 1 when it turned (not for a point straight ahead
    // or straight behind).
    int32_t TurnTowards(float x, float y, float z);
    // The same by at most maxAngle; 1 while more turning is needed.
    int32_t TurnTowardsLimited(float x, float y, float z, float maxAngle);
    // One tick towards (x, z): turning first (by at most RunPathIncAngle), then the slot's
    // sequence as a path to the walk target; the turning starts again when it arrives. 1 while
    // turning.
    int32_t StepTowards(int32_t slot, float x, float y, float z);

    ge_Scene *scene = nullptr;
    char nick[GE_NAME_MAX] = {};
    int32_t flags = GE_CHAR_ALIVE | GE_CHAR_VISIBLE;
    ge_NodeHandle *entity = nullptr;
    ge_AnimInfo *animTable = nullptr;
    ge_Surface *faceSurface = nullptr, *bodySurface = nullptr;
    e3dFlic *films[GE_CHARACTER_FILMS] = {};
    int32_t filmDividers[GE_CHARACTER_FILMS] = {};
    // Lip sync and morphs.
    int32_t labialCursor = 0;
    ge_GenericArray *labialCurrent = nullptr;
    ge_GenericArray *labialSequences[GE_CHARACTER_SEQUENCES] = {};
    int32_t labialTalking = 0;
    int32_t morphCursor = 0, morphTicksLeft = 0, morphTicksPerStep = 0, morphFrom = 0, morphTo = 0;
    ge_GenericArray *morphCurrent = nullptr;
    ge_GenericArray *morphSequences[GE_CHARACTER_SEQUENCES] = {};
    int32_t morphTalking = 0;

    int32_t state = GE_STATE_STANDING;
    int32_t startSequence = -1;
    ge_AnimSlot *slots = nullptr;
    float placed[3] = {}, last[3] = {}, reference[3] = {}, facing[3] = {};
    int32_t controlMode = GE_CONTROL_CPU_PLAYER;
    ge_NamedList<ge_AnimSet> animSets;
    ge_PlayerStats *statistics = nullptr; // owned; made with the character (null: no memory)
    ge_Room *place = nullptr;
    ge_NamedList<ge_Object> objects;
    ge_Object *activeObjects = nullptr, *lookedAt = nullptr, *interaction = nullptr;
    void *pathList = nullptr;
    int32_t pathCursor = 0, pathFlags = 0;
    ge_AnimSet *currentAnimSet = nullptr;
    float saved[3] = {}, offset[3] = {};
    int32_t autoWalk = 0;
    float energy = 100.0f, initialEnergy = 100.0f;
    float criticalLevel = 0.3f;
    int32_t lastStepSequence = -1;
    int32_t sampleCount = 0;
    ge_Sound *samples[GE_CHARACTER_SAMPLES] = {};
    int32_t sentenceCount = 0, sentenceHead = -1, sentenceTail = -1;
    char sentences[GE_SENTENCES][GE_SENTENCE_TEXT] = {};
    int32_t controlRequests[3] = {2, 0, -1};
    const char *sentence = nullptr;
    void *speechEntry = nullptr;
    int32_t sentenceTicks = 0;
    uint32_t speakerColour = 0x00FFFF00;
    float speakingRate = GE_DEFAULT_SPEAKING_RATE;
    ge_Interface *interface = nullptr; // the interface screen ("interface" block), owned
    ge_NamedList<ge_NamedRecord> dialogs;
    void *currentDialog = nullptr;
    int32_t dialogHidden = 0, dialogCounters[2] = {};
    ge_ObjList64 inventory;
    ge_ScriptProgram initProgram;
    int32_t workEndFrame = 0;
    ge_NodeHandle *shadowOnTop = nullptr;
    float breathStart = 0.0f, breathMax = 0.0f, breathIncRun = 0.0f, breathIncRest = 0.0f;
    ge_SensorDef *lastHitOwn = nullptr, *lastHitOther = nullptr;
    int32_t hitState = -1;
    ge_Polygon *pathPolygon = nullptr;
    int32_t eventSequence = 0;
    int32_t activeProgramCount = 0;
    ge_Object *activePrograms[GE_ACTIVE_PROGRAM_OBJECTS] = {};
    int32_t acting = 0, busy = 0;
    float hitAngle = 0.0f;
    ge_AnimSet *lastReadAnimSet = nullptr;
    float cameraFactor = 0.52f;
    float distanceToMain = 3.402823466e38f; // far until the CPU mode measures it
    ge_ScriptProgram controlProgram;
    int32_t attackPause[2] = {4, 7}, attackPauseLength[2] = {50, 110}, attackDelay[2] = {10, 20},
            attackJump[2] = {1, 1}, jumpDelay[2] = {0, 350};
    float addJumpRange = 0.0f, jumpLength = 0.35f, baseJumpLength = 0.095f;
    float controlTarget[3] = {}; // the control modes' target point
    int32_t controlCounter = 10, controlSwitch = 1, nextStateRequest = -1;
    float powerMul = 1.0f;
    ge_Character *lastHitter = nullptr;
    float collisionRange = 0.28f, attackRange = 0.7f, pathRange = 3.0f;
    float runPathIncAngle = 0.0698132f;
    int32_t crossRoomCollision = 0;
    int32_t knockFrames = 0;
    float knockStep = 1.0f;
    float knockDirection[3] = {};
    int32_t collisionCount = 0;
    float collisionSum[3] = {};
    ge_EnergyLevelTable *energyLevels = nullptr;
    float addEnergy = -1.0f;
    int32_t addEnergyTicks = 0;
    int32_t controlSwitches[2] = {0, 3};
    int32_t noJump = 0;
    int32_t standbyBase = 0, standbyRange = 0, standbyCountdown = 0;
    float placedOnShape[3] = {};
    float skipHitSample = 2.0f, skipHitJump = -1.0f;
    int32_t noCameraReset = 0;
    // Character place and movement
    int32_t faceFilmDivider = 0;
    ge_AnimSet *requestedAnimSet = nullptr; // the set the update switches to in state 56
    int32_t pendingAnimation = -1;
    int32_t turningPhase = 0;
    float walkTarget[3] = {};
    std::vector<float> walkPath; // x, 0, z per point; pathCursor points, pathFlags the mode
    // Control modes (game/control/control_*.cpp): per-tick state of the keyboard and CPU modes.
    int32_t subState = -1;       // -1 after every state change
    float heightOffset = 0.0f;   // added to the floor height when standing
    int32_t blockedAhead = 0;    // set by a frontal collision (the walking step's moving flag)
    int32_t idleTicks = 0;       // ticks in standby; standbyCountdown is the next threshold
    int32_t specialStandby = 0;  // index of the next special standby (slot 12 + index)
    float breath = 0.0f;         // grows while running, in ticks
    float halfTurnAmount = 0.0f; // radians still to turn in a half turn
    float halfTurnFlag = 0.0f;   // 0, 1 or 2 (see the standby rule)
    int32_t walkSlot = 10, afterWalkState = 0;
    int32_t attackedThisTick = 0;
    int32_t remarkTicks = 0; // quiet ticks before a STAND_BY remark
    int32_t mouseLatch = 0, weaponKeyLatch = 0;
    int32_t engaged = 0;   // close to the main character (CPU mode)
    int32_t directWay = 0; // the straight way to the main character is walkable
    int32_t attackPauseCounter = 0, attackDelayCounter = 0, jumpDelayCounter = 0;
    int32_t lungeCounter = 0, lungeThreshold = 3;
    int32_t dieCountdown = -1; // ticks left after the death animation; -1 not started
    int32_t aiSuspended = 0;   // nothing sets it; cleared by every place change
    // Text tables and speech (game/people/character_speech.cpp): queues text (null: none) and
    // advances the speech by one tick; interrupt starts the next queued sentence at once. 1.
    int32_t Say(const char *text, int32_t spare = 0, int32_t interrupt = 0, int32_t spare2 = 0);
    // Drops all speech and clears and hides the overlay.
    void StopTalking();
    // Drops all speech; the overlay is hidden unless keep is set.
    void EndSpeech(int32_t keep);
    // The silent (talking 0) or a talking lip-sync or morph sequence.
    void SelectLabialSequence(int32_t talking);
    void SelectMorphSequence(int32_t talking);
    // The speech overlay of the character's world, or null.
    ge_Surface *SpeechOverlay();
    // One tick of the talking animation (the control dispatcher's, after the control mode):
    // the next lip-sync frame on the set's labial surface and the morph blend.
    void TalkingStep();
    // Where the dialog camera looks: the pivot of the current set's look-at node (*fromNode
    // 1), else the entity's position raised by 70 x the world scale (*fromNode 0; the origin
    // without entity). out receives the point; fromNode may be null.
    void DialogLookAtPoint(float out[3], int32_t *fromNode);
    // The dialog's sentence to say next, and the talk countdown the
    // running dialog waits on (the owner's own or its speaker's).
    uint32_t saidTick = 0; // ge_TickCounter + 1 at the last Say; 0 never
    ge_DialogSentence *dialogSentence = nullptr;
    int32_t *waitTicks = nullptr;
};

// The text tables the character code speaks from, bound by every character block that ends.
extern TextTable *ge_StandByTable;
extern TextTable *ge_NullExamineDoTable;
extern TextTable *ge_NullExamineWithObjTable;

// The scene's character of that name ("MainChar": the main character), or null.
ge_Character *ge_FindCharacter(ge_Scene &scene, const char *name);

// A line of the developer dump (the debug log) while the game's dump switch is on.
void ge_Character_DumpLine(const char *format, ...) __attribute__((format(printf, 1, 2)));
