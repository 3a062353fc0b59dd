// The interface screen: its block, the ring's frame logic, the slot colours and the world
// hidden while a screen of its own is shown.

#include "game/people/interface.h"

#include "base/core/matrix.h"
#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "game/audio/audio.h"
#include "game/core/keys.h"
#include "game/people/character.h"
#include "game/people/inventory.h"
#include "game/people/obj_list.h"
#include "game/people/panels.h"
#include "game/screen/image2d.h"
#include "game/state/game.h"
#include "game/state/game_parts.h"
#include "game/state/game_readers.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/ge_display.h"
#include "game/wrappers/surfaces.h"
#include "game/wrappers/world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// Reads a character's ring from a token stream and then drives it one tick at a time. Reader fills
// the ge_Interface record keyword by keyword and, once the block has ended, links the holder and
// looks up the slot materials. Frame is the entry point per tick: it opens the ring, waits for
// running animations, then turns, operates or closes according to state. Opening saves and empties
// the world's render sets before Refresh fills them with the ring, and closing puts them back. Two
// node callbacks do the visible turning and spinning, reading the ring's angle and the one spin
// angle shared by all slots.
float ge_RingSpinAngle = 0.0f;

namespace {

constexpr float kDegToRad = 0.017453292519943295f;
// The spin of the objects in the ring: radians a call, and the scale of their sizes.
constexpr float kSpinStep = 0.005235987755982988f;
constexpr float kSpinScale = 1000.0f;
// Runs of a program that must run to its end before it counts as stuck.
constexpr int32_t kRunToEndMax = 10000;

constexpr uint8_t kKeyEscape = 0x01;
constexpr uint8_t kKeyUp = 0xC8;
constexpr uint8_t kKeyLeft = 0xCB;
constexpr uint8_t kKeyRight = 0xCD;
constexpr uint8_t kKeyDown = 0xD0;

// Tests the held state, not a fresh press: an arrow kept down starts another turn as soon as the
// last one has finished.
bool Down(uint8_t code) { return (ge_KeyState[code] & GE_KEY_DOWN) != 0; }

// A program run until it ends (a stuck one is stopped and starts again at its top).
void RunToEnd(ge_ScriptProgram &program) {
    // ge_ScriptRun gives non-zero while the program still has work. The count is tested after each
    // run, so a stuck program is run 10001 times before it is given up.
    for (int32_t runs = 0; ge_ScriptRun(&program); ++runs)
        if (runs >= kRunToEndMax) {
            osi_ErrorLog("interface program %d does not end", program.programNumber);
            program.current = nullptr;
            return;
        }
}

// The interfaces alive, for the ring callback.
std::vector<const ge_Interface *> &LiveRings() {
    // Built on first use, so it exists before the first constructor registers a ring, whatever the
    // order of static initialisation.
    static std::vector<const ge_Interface *> live;
    return live;
}

// The ring: the holder's node turned by the interface's angle about the vertical.
void RingCallback(e3dWord data, e3dMatrix *, e3dVector *, e3dMatrix *orientation, e3dVector *,
                  int32_t, int32_t) {
    const ge_Interface *ring = e3dWord_Ptr<ge_Interface>(data);
    if (!ring || !orientation)
        return;
    // The node may still hold the address of a deleted ring. The search compares addresses alone,
    // and ring->angle is read just after a match.
    const std::vector<const ge_Interface *> &live = LiveRings();
    if (std::find(live.begin(), live.end(), ring) == live.end())
        return;
    e3dMatrix turn, out;
    ge_Mat3_FromEuler(turn, 0.0f, ring->angle, 0.0f);
    // The product goes to a separate matrix because *orientation is one of its inputs; it is
    // copied back when complete.
    ge_Mat3_Multiply(out, *orientation, turn);
    *orientation = out;
}

// An object in a slot: scaled by its sizes and spinning.
void SpinCallback(e3dWord data, e3dMatrix *, e3dVector *, e3dMatrix *orientation, e3dVector *,
                  int32_t, int32_t) {
    if (!orientation)
        return;
    // data points at three floats, the object's sizes along x, y and z, as handed over by Refresh.
    // They must stay valid while the callback is set.
    const float *size = e3dWord_Ptr<const float>(data);
    e3dMatrix scale, spin, scaled, out;
    // A size of 0.002 gives a scale of 1000 * 0.002 = 2 on that axis.
    ge_Mat3_Diagonal(scale, kSpinScale * size[0], kSpinScale * size[1], kSpinScale * size[2]);
    ge_Mat3_FromEuler(spin, -ge_RingSpinAngle, ge_RingSpinAngle, -ge_RingSpinAngle);
    ge_Mat3_Multiply(scaled, scale, spin);
    ge_Mat3_Multiply(out, *orientation, scaled);
    *orientation = out;
    // The angle moves once per call, not once per frame: with eight objects in the ring, one round
    // of calls adds 8 * 0.3 = 2.4 degrees.
    ge_RingSpinAngle += kSpinStep;
}

// The interface block's reader.
class Reader {
public:
    // Keeps references to the ring, scene and stream, so a Reader must not outlive the Parse call
    // that makes it.
    Reader(ge_Interface &ring, ge_Scene &scene, ge_Character *character, e3dTokenStream &stream)
        : ring_(ring), scene_(scene), character_(character), stream_(stream) {}
    int32_t Run();

private:
    bool Token() {
        const int32_t r = stream_.ReadToken(0, token_);
        if (r < 0)
            osi_ErrorLog("Errore nel parsing %d", r);
        return r >= 0;
    }
    // True means that a token was there, not that its value is usable; turn_speed: and slot_name:
    // check the range themselves.
    bool Number(float *out) {
        if (!Token())
            return false;
        e3dTokenStream number;
        number.OpenString(token_, -1);
        number.ReadFloat(out, 0);
        return true;
    }
    ge_NodeHandle *Entity(const char *name) {
        return ge_GetSceneEngine()->FindEntity(scene_.world, name);
    }
    bool EntityWord(ge_NodeHandle **out, const char *missing);
    bool Sequence(int32_t *out);
    // Clearing first lets a repeated keyword replace its program. The compiler reads from the
    // block's own stream, so the next keyword is whatever follows the part it consumed.
    bool Program(ge_ScriptProgram *program) {
        ge_ScriptClear(program);
        return ge_ScriptCompile(program, stream_, &scene_, character_, "end",
                                GE_AUDIO_GAME_EVENTS) != 0;
    }
    bool Samples();
    bool Keyword();
    void Finish();
    // turn_speed is the number of ticks a slot step is spread over: 12 slots give a step of 0.5236
    // radians, and a turn_speed of 10 makes that 0.05236 a tick. Both turn_speed: and slot_name:
    // call this, so they may come in either order; until both are known nothing is set.
    void UpdateStep() {
        if (ring_.slotCount > 0 && ring_.turnSpeed > 0.0f)
            ring_.stepPerTick = ring_.stepLeft / ring_.turnSpeed;
    }

    ge_Interface &ring_;
    ge_Scene &scene_;
    ge_Character *character_;
    e3dTokenStream &stream_;
    // The keyword stays here while its values pass through token_, so reading a value does not
    // overwrite it.
    char word_[E3D_STREAM_MAX_TOKEN + 1];
    char token_[E3D_STREAM_MAX_TOKEN + 1];
};

// A name that is not in the world fails the whole block, since false from a keyword ends Run.
bool Reader::EntityWord(ge_NodeHandle **out, const char *what) {
    if (!Token())
        return false;
    *out = Entity(token_);
    if (!*out) {
        osi_ErrorLog("Cant find iface %s %s", what, token_);
        return false;
    }
    return true;
}

bool Reader::Sequence(int32_t *out) {
    if (!Token())
        return false;
    // The name has already been consumed, so the stream stays in step, but without an entity it
    // can't be looked up and the index keeps its old value. Interface: must therefore come before
    // the sequence words.
    if (!ring_.entity)
        return true;
    *out = ring_.entity->FindSequence(token_);
    if (*out < 0) {
        osi_ErrorLog("Cant enum anim %s in character %s", token_,
                     character_ ? character_->name : "");
        return false;
    }
    return true;
}

bool Reader::Samples() {
    // Names fill the slots in the order of ge_RingSample. A failing read ends the list early
    // without an error, and a sample that isn't found leaves a null that Play skips.
    for (int32_t k = 0; k < GE_RING_SAMPLES; ++k) {
        if (stream_.ReadToken(1, token_) < 0)
            return true;
        ring_.samples[k] = ge_FindSound(token_, GE_SOUND_LIST_SAMPLES);
        if (!ring_.samples[k])
            osi_ErrorLog("Can't find sample %s in scene", token_);
    }
    return true;
}

// False is returned for an error alone; it makes Run stop before Finish.
bool Reader::Keyword() {
    auto is = [&](const char *w) { return ge_NameEquals(word_, w); };
    ge_Interface &r = ring_;
    if (is("Interface:"))
        return EntityWord(&r.entity, "object");
    if (is("Camera:"))
        return EntityWord(&r.camera, "camera");
    if (is("SlotHolder:"))
        return EntityWord(&r.holder, "holder");
    if (is("linked_to:")) {
        if (!Token())
            return false;
        ge_CopyName(r.linkedTo, token_);
        return true;
    }
    if (is("Data:")) {
        if (!Token())
            return false;
        // The set is owned, so a second Data: must free the first one.
        delete r.data;
        r.data = ge_GetSceneEngine()->MakeEntitySet(scene_.world, token_, "createdset");
        return true;
    }
    struct SequenceWord {
        const char *word;
        int32_t *out;
    };
    const SequenceWord sequences[] = {
        {"inventory_to_menu:", &r.toMenuAnim},
        {"menu_to_inventory:", &r.fromMenuAnim},
        {"inventory_to_examine:", &r.toExamineAnim},
        {"examine_to_inventory:", &r.fromExamineAnim},
        {"open:", &r.openAnim},
        {"close:", &r.closeAnim},
    };
    for (const SequenceWord &s : sequences)
        if (is(s.word))
            return Sequence(s.out);
    if (is("turn_speed:")) {
        float speed = 0.0f;
        if (!Number(&speed))
            return false;
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // values; UpdateStep divides by this number.
        if (!(speed > 0.0f)) {
            osi_ErrorLog("Errore nel parsing turn_speed: %g", speed);
            return false;
        }
        r.turnSpeed = speed;
        UpdateStep();
        return true;
    }
    if (is("slot_name:")) {
        float count = 0.0f;
        if (!Number(&count))
            return false;
        // The fraction is cut off: 12.9 gives 12 slots, while 0.5 gives 0 and is refused.
        const int32_t n = static_cast<int32_t>(count);
        if (n <= 0) {
            osi_ErrorLog("Errore nel parsing slot_name: %d", n);
            return false;
        }
        if (!Token())
            return false;
        ge_CopyName(r.slotPrefix, token_);
        if (!Token())
            return false;
        ge_CopyName(r.materialPrefix, token_);
        r.slotCount = n;
        // Outside a turn stepLeft holds one full slot step; Turn counts it down and sets it back.
        r.stepLeft = r.SlotStep();
        UpdateStep();
        return true;
    }
    if (is("start_angle:")) {
        float k = 0.0f;
        if (!Number(&k))
            return false;
        // Counted in whole slots, using the step that slot_name: has set, so it must come after
        // that word. With 12 slots, 3 gives 3 * 0.5236 = 1.5708 radians; before slot_name: the
        // step is 0 and so is the angle.
        r.angle = static_cast<float>(static_cast<int32_t>(k)) * r.stepLeft;
        return true;
    }
    if (is("samples:"))
        return Samples();
    if (is("combineobj:"))
        return Program(&r.combineProgram);
    if (is("HidingCode:"))
        return Program(&r.hidingProgram);
    if (is("Menu:"))
        return Program(&r.menuProgram);
    return true; // other words are passed over
}

void Reader::Finish() {
    ge_Interface &r = ring_;
    if (r.entity) {
        r.animTable = r.entity->GetAnimTable(nullptr, nullptr, 0, 0);
        // Puts the entity in the starting pose of sequence 0, so it stands in place before an
        // animation is played.
        if (r.animTable && r.entity->SequenceCount() > 0) {
            const float p[3] = {r.animTable[0].startPosition.x, r.animTable[0].startPosition.y,
                                r.animTable[0].startPosition.z};
            r.entity->SetVectorV(p, GE_VEC_POSITION);
            r.entity->SetOrientation(3, r.animTable[0].startOrientation);
        }
    }
    if (r.holder) {
        // The holder is brought to the origin without rotation before it is linked, so its place
        // comes from the child that carries it.
        r.holder->SetVector(0.0f, 0.0f, 0.0f, GE_VEC_POSITION);
        e3dMatrix identity;
        identity.SetIdentity();
        r.holder->SetOrientation(3, identity);
        r.holder->PlaySequence(0, 1);
        // A linked_to: name beginning with the character 0 means no link. A link that fails is
        // just a warning, and the ring goes on without it.
        if (r.linkedTo[0] != '0' && r.entity && !r.entity->LinkEntity(r.holder, r.linkedTo))
            osi_WarningLog("interface %s: no child %s to carry the holder", r.name, r.linkedTo);
        // The node keeps this record's address from here on, which is why RingCallback checks the
        // list of live rings.
        r.holder->SetChildCallback(r.holder->Name(), RingCallback, e3dWord_FromPtr(&r));
    }
    // Material numbers start at 1 and have two digits: index 0 gives the prefix plus 01, index 11
    // the prefix plus 12. A slot count above GE_RING_SLOTS must not write past the array.
    for (int32_t i = 0; i < r.slotCount && i < GE_RING_SLOTS; ++i) {
        char material[GE_NAME_MAX + 8];
        snprintf(material, sizeof material, "%s%02d", r.materialPrefix, i + 1);
        // Not registered as the list's variable: the world's surfaces and this block are freed
        // in either order.
        r.slotMaterials[i] = ge_GetSurface(scene_.world, material, 8, nullptr);
    }
    for (ge_Surface *m : r.slotMaterials)
        if (m)
            m->SetColor(GE_RING_SLOT_COLOUR, 0);
}

int32_t Reader::Run() {
    for (;;) {
        // The end of the stream closes the block just as a "}" does, and Finish still runs.
        if (stream_.ReadToken(0, word_) < 0)
            break;
        // A brace inside quotes is an ordinary word and neither opens nor ends the block.
        const bool bare = (stream_.flags & E3D_STREAM_IN_QUOTES) == 0;
        if (bare && strcmp(word_, "}") == 0)
            break;
        if (bare && strcmp(word_, "{") == 0)
            continue;
        if (!Keyword())
            return 0;
    }
    Finish();
    return 1;
}

void SetColour(ge_Surface *material, uint32_t colour) {
    if (material)
        material->SetColor(colour, 0);
}

} // namespace

// Registers the ring so that RingCallback will turn it; the destructor takes it out again.
ge_Interface::ge_Interface(const char *name) : ge_NamedRecord(name) { LiveRings().push_back(this); }

ge_Interface::~ge_Interface() {
    // The ring callback stays on its node, which may outlive this record (a saved game loaded
    // in place makes the characters again): it only turns rings still alive.
    std::vector<const ge_Interface *> &live = LiveRings();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    // The slot materials stay listed until the world is cleared: forget where they were kept.
    for (ge_Surface *&m : slotMaterials)
        ge_ForgetSurfaceVariable(&m);
    delete hiddenEntities;
    hiddenEntities = nullptr;
    delete data;
    data = nullptr;
    delete hiddenEntities; // owned: the set only lists entities of the world
    hiddenEntities = nullptr;
    ge_ScriptClear(&combineProgram);
    ge_ScriptClear(&hidingProgram);
    ge_ScriptClear(&menuProgram);
}

int32_t ge_Interface::Parse(ge_Scene &scene, ge_Character *character, e3dTokenStream &stream) {
    return Reader(*this, scene, character, stream).Run();
}

float ge_Interface::SlotStep() const {
    // 12 slots give 360 / 12 = 30 degrees, or 0.5236 radians. Without slots the step is 0, which
    // avoids the division by zero.
    return slotCount > 0 ? 360.0f / static_cast<float>(slotCount) * kDegToRad : 0.0f;
}

void ge_Interface::Clamp(ge_ObjList64 &inventory) {
    // The upper limit comes first: an empty inventory gives -1 here, and the next test brings it
    // to 0.
    if (current >= inventory.count)
        current = inventory.count - 1;
    if (current < 0)
        current = 0;
    // A selection out of range is dropped, not moved to a neighbour, so no other object becomes
    // selected by accident.
    if (inventory.selCount && (inventory.selected < 0 || inventory.selected >= inventory.count)) {
        inventory.selCount = 0;
        inventory.selected = -1;
    }
}

void ge_Interface::ColourAfterToggle(const ge_ObjList64 &inventory, int32_t t) {
    for (ge_Surface *m : slotMaterials)
        SetColour(m, GE_RING_SLOT_COLOUR);
    // Eight entries around t, fewer than the 12 materials, so no two share one. For t = 9 they are
    // 5 to 12, and entry 12 wraps to material 0. Negative entries are skipped before the remainder
    // is taken, as it would be negative too.
    for (int32_t i = t - 4; i <= t + 3; ++i)
        if (i >= 0 && i < inventory.count && inventory.IsSelectedIndex(i))
            SetColour(slotMaterials[i % GE_RING_SLOTS], GE_RING_SELECTED_COLOUR);
}

void ge_Interface::Refresh(ge_Scene &scene, ge_ObjList64 &inventory) {
    // Saved or changed inventories can leave current out of range, and everything below counts
    // from it.
    Clamp(inventory);
    ge_SceneEngine &engine = *ge_GetSceneEngine();
    engine.ClearRenderSet(scene.world);
    if (data)
        engine.AddSetToRender(scene.world, data);
    ge_Panels_Attach(scene, 1);
    ge_Icons_Attach(scene, 1);
    // Shows four objects before the current one, the current one and three after it. Near the ends
    // the indices leave the list, and entries without an object or entity are skipped.
    for (int32_t i = current - 4; i <= current + 3; ++i) {
        ge_Object *object = inventory.Get(i);
        ge_NodeHandle *e = object ? ge_ObjectEntity(object) : nullptr;
        if (!e)
            continue;
        engine.AddToRender(scene.world, e);
        // The callback gets the address of the object's sizes, which SpinCallback reads at each
        // call.
        e->SetChildCallback(e->Name(), SpinCallback, e3dWord_FromPtr(ge_ObjectSize(object)));
        e->SetVector(0.0f, 0.0f, 0.0f, GE_VEC_POSITION);
        e->SetProperty(0x2000000, 0);
        char slot[GE_NAME_MAX + 8];
        // Entry 13 goes to 13 % 12 + 1 = 2, the slot child ending in 02, so a long inventory
        // reuses the slots as the ring turns.
        snprintf(slot, sizeof slot, "%s%02d", slotPrefix, i % GE_RING_SLOTS + 1);
        if (holder)
            holder->LinkEntity(e, slot);
        e->PlaySequence(0, 1);
    }
    if (camera) {
        engine.SelectCamera(scene.world, camera);
        scene.currentCamera = camera;
    }
    // Slots in view without an object get the free colour as well. Materials outside these eight
    // entries keep the colour they had.
    for (int32_t i = current - 4; i <= current + 3; ++i) {
        if (i < 0)
            continue;
        ge_Surface *m = slotMaterials[i % GE_RING_SLOTS];
        SetColour(m, GE_RING_SLOT_COLOUR);
        if (i < inventory.count && inventory.IsSelectedIndex(i))
            SetColour(m, GE_RING_SELECTED_COLOUR);
    }
}

void ge_Interface::PlayAnim(int32_t sequence) {
    // Sequence indices come from the block or a saved game, so one outside the entity's range
    // plays nothing.
    if (!entity || sequence < 0 || sequence >= entity->SequenceCount())
        return;
    // The entity is moved to the sequence's own starting pose first, so that the animation begins
    // from there.
    if (animTable) {
        const ge_AnimInfo &info = animTable[sequence];
        const float p[3] = {info.startPosition.x, info.startPosition.y, info.startPosition.z};
        entity->SetVectorV(p, GE_VEC_POSITION);
        entity->SetOrientation(3, info.startOrientation);
    }
    entity->PlaySequence(sequence, 0);
}

void ge_Interface::Play(int32_t sample) {
    // sample must be a ge_RingSample value, as the index itself is not checked; a sample that was
    // not loaded is silent.
    if (samples[sample])
        ge_Sound_PlayInClass(samples[sample], 0, GE_AUDIO_GAME_EVENTS, nullptr);
}

void ge_Interface::Open(ge_Scene &scene, ge_Character *, ge_ObjList64 &inventory) {
    for (ge_Character *c = scene.characters.First(); c; c = scene.characters.Next(c))
        c->EndSpeech(0);
    active = 1;
    closeRequest = 0;
    // Must come before Refresh, which empties the render sets and changes the scene's camera, the
    // very things saved here. The snapshot follows because this call draws one more frame of the
    // world.
    ge_HideWorld(scene, &hiddenEntities, &savedCamera, &savedCameraMode, &darkLights);
    ge_SnapshotScreen();
    Refresh(scene, inventory);
    PlayAnim(openAnim);
    state = GE_RING_OPENING;
    // Far above GE_RING_DOUBLE_PRESS, so the first press after opening counts as a single one.
    pressTicks = 10000;
    Play(GE_RING_OPEN);
}

void ge_Interface::Close(ge_Scene &scene) {
    // The hiding program finishes while the ring is still shown, before the world is put back.
    RunToEnd(hidingProgram);
    ge_RestoreWorld(scene, hiddenEntities, savedCamera, savedCameraMode, &darkLights);
}

void ge_Interface::Turn(ge_Scene &scene, ge_ObjList64 &inventory) {
    if (turning == 0) {
        // No turn starts past either end of the inventory: the ring does not wrap from the last
        // object to the first.
        if (Down(kKeyLeft) && current > 0) {
            turning = 1;
            Play(GE_RING_TURN_LEFT);
        } else if (Down(kKeyRight) && current < inventory.count - 1) {
            turning = 2;
            Play(GE_RING_TURN_RIGHT);
        }
    }
    if (turning == 0)
        return;
    stepLeft -= stepPerTick;
    angle += turning == 1 ? -stepPerTick : stepPerTick;
    // current changes just when the step is used up. Until then the objects keep their slots and
    // the holder's angle alone moves.
    if (stepLeft >= 0.0f)
        return;
    current += turning == 1 ? -1 : 1;
    turning = 0;
    stepLeft = SlotStep();
    // The window of eight objects has moved by one, so the slots must be filled again.
    Refresh(scene, inventory);
}

void ge_Interface::Toggle(ge_Scene &scene, ge_ObjList64 &inventory, int32_t i,
                          int32_t doublePress) {
    ge_Object *object = inventory.Get(i);
    if (!object)
        return; // an empty ring has nothing in front
    if (inventory.IsSelectedIndex(i)) {
        // The second press of a double press leaves the object selected. On a free object with
        // nothing else selected, the first press selects it and the second closes the ring with it
        // still selected.
        if (!doublePress) {
            Play(GE_RING_DESELECT);
            inventory.Deselect(i);
        }
    } else if (inventory.selCount) {
        // The combining program comes from the main character's ring where there is one, otherwise
        // from this ring.
        ge_Interface *ring =
            scene.mainCharacter && scene.mainCharacter->interface ? scene.mainCharacter->interface : this;
        // The target and the result flag are set on both rings, because the program may belong to
        // another ring than the one on screen. Clearing combined first keeps an earlier success
        // from counting again.
        combineTarget = object;
        combined = 0;
        if (ring != this) {
            ring->combineTarget = object;
            ring->combined = 0;
        }
        RunToEnd(ring->combineProgram);
        const int32_t accepted = combined || ring->combined;
        Play(accepted ? GE_RING_COMBINED : GE_RING_NOT_COMBINED);
        // The target is valid during the program's run alone, so neither ring keeps a pointer to
        // an object that may since have gone.
        combineTarget = ring->combineTarget = nullptr;
    } else {
        Play(GE_RING_SELECT);
        inventory.Select(i, 1);
    }
    // Runs after combining too, when the inventory may have changed; the range is checked there
    // against the current count.
    ColourAfterToggle(inventory, i);
}

void ge_Interface::Operate(ge_Scene &scene, ge_Character *character, ge_ObjList64 &inventory) {
    const bool down = (*ge_KeyStateByteFor("OPERATE") & GE_KEY_DOWN) != 0;
    // Acts on the change from up to down, so holding the key counts as one press.
    if (down && !operateWasDown) {
        // Keeps the counter down without making a double press: 11001 becomes 10001, still far
        // above 15.
        if (pressTicks > 11000)
            pressTicks -= 1000;
        // The counter is set to 0 by a single press and grows by 1 each tick, so a second press up
        // to 14 ticks later is a double one.
        if (pressTicks < GE_RING_DOUBLE_PRESS) {
            Toggle(scene, inventory, current, 1);
            closeRequest = 1;
        } else {
            ge_Object *object = inventory.Get(current);
            // Asked before Toggle, which would select the object and make this test fail.
            if (object && !inventory.IsSelected(object))
                ge_ExamineInRing(character, object);
            Toggle(scene, inventory, current, 0);
            pressTicks = 0;
        }
    }
    operateWasDown = down ? 1 : 0;
}

int32_t ge_Interface::Frame(ge_Scene &scene, ge_Character *character, int32_t openRequest,
                            ge_ObjList64 &inventory) {
    // The holder starts each tick without rotation, open or not, so the angle applied by
    // RingCallback is the whole turn and does not add up.
    if (holder) {
        holder->SetVector(0.0f, 0.0f, 0.0f, GE_VEC_POSITION);
        e3dMatrix identity;
        identity.SetIdentity();
        holder->SetOrientation(3, identity);
    }
    if (!active && openRequest && !ge_GetGame().interfaceDisabled)
        Open(scene, character, inventory);
    if (!active)
        return 1;
    if (refreshRequest) {
        refreshRequest = 0;
        Refresh(scene, inventory);
    }
    // Counted before the wait for the animation, so ticks spent playing also count towards the
    // double press time.
    pressTicks += 1;
    // While the entity plays, no key is handled and no state changes. This is also what lets the
    // closing animation finish before the world returns.
    if (entity && entity->PlayState() == GE_PLAYSTATE_PLAYING)
        return 1;
    if (openRequest && !closeRequest) {
        if (state == GE_RING_MENU) {
            PlayAnim(fromMenuAnim);
            Play(GE_RING_CLOSE);
            return 1;
        }
        closeRequest = 1;
    }
    // True for every state but closing, so the closing animation is started once.
    if (state <= GE_RING_EXAMINE && closeRequest) {
        PlayAnim(closeAnim);
        state = GE_RING_CLOSING;
        Play(GE_RING_CLOSE);
        return 1;
    }
    switch (state) {
    case GE_RING_OPENING:
        state = GE_RING_BROWSING;
        break;
    case GE_RING_MENU:
        if (Down(kKeyUp)) {
            Play(GE_RING_CLOSE);
            PlayAnim(fromMenuAnim);
            state = GE_RING_BROWSING;
            Refresh(scene, inventory);
        } else if (Down(kKeyEscape)) {
            state = GE_RING_OPENING;
            ge_GetGameServices()->QuitGame();
        }
        break;
    case GE_RING_BROWSING:
        // Turning comes first, and OPERATE is looked at when no turn is under way, so current is
        // the object that stands in front.
        Turn(scene, inventory);
        if (!turning)
            Operate(scene, character, inventory);
        break;
    case GE_RING_EXAMINE:
        if (Down(kKeyDown)) {
            Play(GE_RING_CLOSE);
            PlayAnim(fromExamineAnim);
            state = GE_RING_BROWSING;
            Refresh(scene, inventory);
        }
        break;
    default:
        // A turn cut short is completed at once: the rest of the step is added to the angle and
        // current moves with it, so the two agree when the ring opens again.
        if (turning) {
            angle += turning == 1 ? -stepLeft : stepLeft;
            current += turning == 1 ? -1 : 1;
            turning = 0;
            stepLeft = SlotStep();
        }
        Close(scene);
        active = 0;
        state = GE_RING_OPENING;
        break;
    }
    return 1;
}

int32_t ge_Interface::RunMenu(ge_Scene &, ge_Character *, int32_t showRequest) {
    // showRequest matters until the menu is shown; after that the program runs once per call
    // whatever it says.
    if (!menuShown) {
        menuShown = showRequest ? 1 : 0;
        if (!menuShown)
            return 1;
    }
    ge_ScriptRun(&menuProgram);
    return 1;
}

void ge_HideWorld(ge_Scene &scene, ge_EntitySet **hidden, ge_NodeHandle **savedCamera,
                  int32_t *savedCameraMode, std::vector<ge_NodeHandle *> *darkLights) {
    if (!*hidden)
        *hidden = new ge_EntitySet("HidedNtts");
    else
        (*hidden)->Clear();
    *savedCamera = scene.currentCamera;
    *savedCameraMode = scene.cameraMode;
    ge_World *world = scene.world;
    if (!world)
        return;
    world->entities.BeginIteration(GE_SET_LIST, nullptr);
    if (darkLights)
        darkLights->clear();
    while (ge_NodeHandle *e = world->entities.Next()) {
        // Entities that were not being drawn stay out of the set, so restoring does not make them
        // appear.
        if (!(e->flags & GE_HANDLE_RENDERED))
            continue;
        (*hidden)->Append(e);
        // Drawn but switched off (a room's shadow light): re-adding would switch it on.
        if (darkLights && e->TestState(GE_STATE_HIDDEN))
            darkLights->push_back(e);
    }
    // Drawn while the render sets are still full, so that the world is on the screen when the
    // caller takes its snapshot.
    ge_World::Render(world);
    ge_RenderAndEndFrame();
    world->ClearRenderSet();
}

void ge_RestoreWorld(ge_Scene &scene, ge_EntitySet *hidden, ge_NodeHandle *savedCamera,
                     int32_t savedCameraMode, const std::vector<ge_NodeHandle *> *darkLights) {
    if (!hidden)
        return;
    ge_SceneEngine &engine = *ge_GetSceneEngine();
    engine.ClearRenderSet(scene.world);
    engine.AddSetToRender(scene.world, hidden);
    // Emptied after its entities are back in the render sets; the set object itself is kept for
    // the next opening.
    hidden->Clear();
    if (darkLights)
        for (ge_NodeHandle *light : *darkLights)
            light->SetState(GE_STATE_HIDDEN, 1);
    scene.cameraMode = savedCameraMode;
    scene.currentCamera = savedCamera;
    if (savedCamera)
        engine.SelectCamera(scene.world, savedCamera);
    scene.SetCameraMode(scene.mainCharacter, savedCameraMode);
}

int32_t ge_GameReaders::ReadCharacterInterface(ge_Scene &scene, ge_Character *character,
                                               e3dTokenStream &stream, const char *name) {
    if (!character)
        return 0;
    ge_Interface *ring = new ge_Interface(name);
    // The new ring is read completely before the old one is deleted, so a failing block leaves the
    // character's present ring in place.
    if (!ring->Parse(scene, character, stream)) {
        delete ring;
        return 0;
    }
    delete character->interface;
    character->interface = ring;
    return 1;
}

int32_t ge_GameParts::InterfaceScreenOpen(ge_Scene &scene) {
    const ge_Character *main = scene.mainCharacter;
    return main && main->interface && main->interface->active ? 1 : 0;
}

void ge_GameParts::PasteScreenSnapshot() { ge_PasteScreenSnapshot(); }
