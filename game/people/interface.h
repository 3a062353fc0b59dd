#pragma once
// ge_Interface, a character's interface screen: a 3D inventory ring. While it is open the world
// is hidden, a camera looks at a ring of slots on a holder entity, the inventory's objects
// stand in the slots around the current one, the arrow keys turn the ring by a slot, OPERATE
// examines and selects the object in front, and selecting a second object combines the two
// through the combineobj: program. Read from the character block's "interface" block; one
// tick of it is ge_Interface::Frame. Game thread only.

#include "game/core/named_list.h"
#include "game/script/script.h"

#include <cstdint>
#include <vector>

class e3dTokenStream;
class ge_Scene;
class ge_Character;
class ge_Object;
class ge_ObjList64;
class ge_NodeHandle;
class ge_EntitySet;
class ge_Surface;
class ge_Sound;
struct ge_AnimInfo;

constexpr int32_t GE_RING_SLOTS = 12; // slot materials and slot children of the holder
constexpr int32_t GE_RING_SAMPLES = 8;

// The samples of "samples:", in this order.
enum ge_RingSample : int32_t {
    GE_RING_TURN_LEFT = 0,
    GE_RING_TURN_RIGHT,
    GE_RING_OPEN,
    GE_RING_CLOSE,
    GE_RING_SELECT,
    GE_RING_DESELECT,
    GE_RING_COMBINED,
    GE_RING_NOT_COMBINED,
};

// States of the ring.
enum ge_RingState : int32_t {
    GE_RING_OPENING = 0,
    GE_RING_MENU = 1, // only a saved game brings it
    GE_RING_BROWSING = 2,
    GE_RING_EXAMINE = 3, // only a saved game brings it
    GE_RING_CLOSING = 4,
};

// Ring colours of the slot materials: free and selected.
constexpr uint32_t GE_RING_SLOT_COLOUR = 0xFFE84C;
constexpr uint32_t GE_RING_SELECTED_COLOUR = 0xEB7400;
// Ticks within which a second OPERATE press is a double press (closing the ring).
constexpr int32_t GE_RING_DOUBLE_PRESS = 15;

class ge_Interface : public ge_NamedRecord {
public:
    explicit ge_Interface(const char *name);
    // Frees the Data: and "HidedNtts" sets and empties the programs (the slot materials belong
    // to the world's surface list).
    ~ge_Interface() override;

    // Reads the block after the interface's name up to "}". 1, or 0 after the failing
    // keyword's error line.
    int32_t Parse(ge_Scene &scene, ge_Character *character, e3dTokenStream &stream);
    // One tick of the ring: opening on openRequest, turning, operating, combining, closing. 1.
    int32_t Frame(ge_Scene &scene, ge_Character *character, int32_t openRequest,
                  ge_ObjList64 &inventory);
    // The Menu: program once while the menu is shown (showRequest shows it). 1.
    int32_t RunMenu(ge_Scene &scene, ge_Character *character, int32_t showRequest);

    // The ring's render sets, slots, camera and colours for the inventory.
    void Refresh(ge_Scene &scene, ge_ObjList64 &inventory);
    // The slot colours after entry t was toggled.
    void ColourAfterToggle(const ge_ObjList64 &inventory, int32_t t);
    // current and the selection brought into the inventory's range (saved games set them).
    void Clamp(ge_ObjList64 &inventory);
    // Radians of one slot step.
    float SlotStep() const;

    int32_t active = 0;
    int32_t closeRequest = 0;
    int32_t menuShown = 0;
    ge_NodeHandle *holder = nullptr;
    ge_NodeHandle *camera = nullptr;
    ge_NodeHandle *entity = nullptr;
    ge_NodeHandle *savedCamera = nullptr;
    int32_t savedCameraMode = 0;
    ge_EntitySet *hiddenEntities = nullptr; // "HidedNtts"
    ge_AnimInfo *animTable = nullptr;
    ge_EntitySet *data = nullptr; // owned
    ge_Surface *slotMaterials[GE_RING_SLOTS] = {};
    ge_Sound *samples[GE_RING_SAMPLES] = {};
    int32_t state = GE_RING_OPENING;
    int32_t turning = 0; // 0 none, 1 left, 2 right
    int32_t pressTicks = 10000;
    int32_t operateWasDown = 0;
    ge_ScriptProgram combineProgram, hidingProgram, menuProgram;
    float stepLeft = 0.0f;
    float angle = 0.0f;
    float stepPerTick = 0.0f;
    int32_t slotCount = 0;
    int32_t current = 0;
    char linkedTo[GE_NAME_MAX] = {};
    char slotPrefix[GE_NAME_MAX] = {};
    char materialPrefix[GE_NAME_MAX] = {};
    float turnSpeed = 0.0f;
    int32_t openAnim = 0, closeAnim = 0, toMenuAnim = 0, fromMenuAnim = 0, toExamineAnim = 0,
            fromExamineAnim = 0;
    int32_t refreshRequest = 0;
    ge_Object *combineTarget = nullptr;
    int32_t combined = 0;
    std::vector<ge_NodeHandle *> darkLights; // the world's lights that were off at opening

private:
    void Open(ge_Scene &scene, ge_Character *character, ge_ObjList64 &inventory);
    void Close(ge_Scene &scene);
    void Turn(ge_Scene &scene, ge_ObjList64 &inventory);
    void Operate(ge_Scene &scene, ge_Character *character, ge_ObjList64 &inventory);
    void Toggle(ge_Scene &scene, ge_ObjList64 &inventory, int32_t i, int32_t doublePress);
    void PlayAnim(int32_t sequence);
    void Play(int32_t sample);
};

// The one angle (radians) by which every object in a ring slot spins; each spin call adds
// 0.3 degrees.
extern float ge_RingSpinAngle;

// The world hidden for a screen of its own (the menu and the ring): the "HidedNtts" set made
// or emptied, the scene's camera entity and mode saved, every entity in the render sets put in
// the set, the lights that are off noted (darkLights, may be null) and one more frame of the
// world drawn. Restoring puts them back into the emptied render sets, empties the set, switches
// the noted lights off again (re-adding switches every light of the set on), and gives back the
// camera (made active, the main character's camera mode switched back). Restoring without a
// set does nothing.
void ge_HideWorld(ge_Scene &scene, ge_EntitySet **hidden, ge_NodeHandle **savedCamera,
                  int32_t *savedCameraMode, std::vector<ge_NodeHandle *> *darkLights = nullptr);
void ge_RestoreWorld(ge_Scene &scene, ge_EntitySet *hidden, ge_NodeHandle *savedCamera,
                     int32_t savedCameraMode,
                     const std::vector<ge_NodeHandle *> *darkLights = nullptr);
