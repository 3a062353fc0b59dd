// Key state, key bindings and the scripts' key latch.

#include "game/core/keys.h"

#include "game/core/named_list.h"

#include <cstring>
#include <initializer_list>

uint8_t ge_KeyState[256];
ge_KeyBinding ge_KeyBindings[GE_KEY_BINDINGS];

namespace {

void CopyText(char (&dst)[33], const char *text) {
    size_t n = text ? strnlen(text, 32) : 0;
    if (n)
        memcpy(dst, text, n);
    dst[n] = 0;
}

struct DefaultRow {
    const char *description;
    const char *name; // null: same as the description
    uint8_t code;
};

// Row 28 is left unset.
const DefaultRow kDefaults[GE_KEY_BINDINGS] = {
    {"Examine", "SPACE", 57},
    {"Do", "OPERATE", 28},
    {"Camera Up", nullptr, 201},
    {"Camera Down", nullptr, 209},
    {"Camera Reset", nullptr, 207},
    {"Turn left", "LEFT", 203},
    {"Turn right", "RIGHT", 205},
    {"Strafe left", "SLEFT", 79},
    {"Strafe right", "SRIGHT", 80},
    {"Additional strafe left", nullptr, 75},
    {"Additional strafe right", nullptr, 76},
    {"Walk", "UP", 200},
    {"Backstep", "DOWN", 208},
    {"Run", "RUN", 42},
    {"Other run key", nullptr, 54},
    {"Jump", nullptr, 29},
    {"Gas", "GAS_OPT", 200},
    {"Brake", "BRAKE_OPT", 208},
    {"Steer left", "STEER_LEFT_OPT", 203},
    {"Steer Right", "STEER_RIGHT_OPT", 205},
    {"Set car 1", "SET_CAR_0", 2},
    {"Set car 2", "SET_CAR_1", 3},
    {"Set car 3", "SET_CAR_2", 4},
    {"Set car 4", "SET_CAR_3", 5},
    {"Set car 5", "SET_CAR_4", 6},
    {"Change camera type", "CHANGE_CAM_TYPE", 46},
    {"Change pos up", "CHANGE_POS_UP", 78},
    {"Change pos down", "CHANGE_POS_DOWN", 74},
    {nullptr, nullptr, 0},
    {"ShowHide inventory", "INVETORY", 23},
    {"Special", nullptr, 32},
    {"Placed camera", nullptr, 2},
    {"Subjective camera", nullptr, 3},
    {"Spot camera", nullptr, 4},
    {"Attacco alto", nullptr, 200},
    {"Attacco medio", nullptr, 205},
    {"Attacco basso", nullptr, 208},
    {"Parata", nullptr, 203},
    {"Turn right in combat state", nullptr, 205},
    {"Turn left in combat state", nullptr, 203},
    {"One step front in combat state", nullptr, 200},
    {"One step back in combat state", nullptr, 208},
    {"One step back in combat state", nullptr, 54},
    {"Salta indietro", nullptr, 29},
    {"Combattimento", nullptr, 157},
    {"Abort", "ABORT", 1},
    {"ShowHide Interface", "MENU", 1},
    {"Help", "HELP", 35},
    {"Skip", "SKIP", 211},
    {"Yes", "YES", 31},
    {"No", "NO", 49},
    {"Up key", nullptr, 200},
    {"Down key", nullptr, 208},
    {"Gas", "GAS", 30},
    {"Brake", "BRAKE", 44},
    {"Hand brake", "HANDBRAKE", 57},
    {"Steer left", "STEER_LEFT", 51},
    {"Steer Right", "STEER_RIGHT", 52},
    {"Change gear", "CHANGEGEAR", 53},
    {"Change car up", "CHANGE_CAR_UP", 78},
    {"Change car down", "CHANGE_CAR_DOWN", 74},
};

// Every distinct name and description (regardless of case) with the first row that has it as
// either, in an open-addressed table made on the first lookup after a row's texts change.
struct IndexEntry {
    const char *text; // a row's name or description; null: a free slot
    int32_t row;
};
constexpr uint32_t kIndexSlots = 256; // a power of two over twice the texts
IndexEntry keyIndex[kIndexSlots];
bool keyIndexValid = false;

// The same case rule as ge_NameEquals, so texts it takes for equal share a hash.
uint32_t FoldedHash(const char *text) {
    uint32_t h = 2166136261u;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c; ++c)
        h = (h ^ uint32_t(*c >= 'A' && *c <= 'Z' ? *c + ('a' - 'A') : *c)) * 16777619u;
    return h;
}

// The slot holding text, or the free slot where it goes.
uint32_t IndexSlot(const char *text) {
    uint32_t slot = FoldedHash(text) & (kIndexSlots - 1);
    while (keyIndex[slot].text && !ge_NameEquals(keyIndex[slot].text, text))
        slot = (slot + 1) & (kIndexSlots - 1);
    return slot;
}

void MakeIndex() {
    for (IndexEntry &e : keyIndex)
        e = {nullptr, 0};
    for (int32_t row = 0; row < GE_KEY_BINDINGS; ++row) {
        for (const char *text : {ge_KeyBindings[row].name, ge_KeyBindings[row].description}) {
            IndexEntry &e = keyIndex[IndexSlot(text)];
            if (!e.text)
                e = {text, row};
        }
    }
    keyIndexValid = true;
}

} // namespace

void ge_SetKeyBinding(int32_t row, const char *description, uint8_t code, const char *name) {
    if (row < 0 || row >= GE_KEY_BINDINGS)
        return;
    ge_KeyBinding &b = ge_KeyBindings[row];
    CopyText(b.description, description);
    CopyText(b.name, name ? name : description);
    b.code = code;
    keyIndexValid = false;
}

void ge_InitKeyBindings() {
    for (int32_t row = 0; row < GE_KEY_BINDINGS; ++row) {
        const DefaultRow &d = kDefaults[row];
        if (d.description)
            ge_SetKeyBinding(row, d.description, d.code, d.name);
    }
}

ge_KeyBinding *ge_FindKeyBinding(const char *word) {
    if (!word)
        return nullptr;
    if (!keyIndexValid)
        MakeIndex();
    const IndexEntry &e = keyIndex[IndexSlot(word)];
    return e.text ? &ge_KeyBindings[e.row] : nullptr;
}

uint8_t *ge_KeyStateByteFor(const char *word) {
    ge_KeyBinding *b = ge_FindKeyBinding(word);
    return &ge_KeyState[b ? b->code : 0];
}

void ge_LatchKeyBindings() {
    for (ge_KeyBinding &b : ge_KeyBindings)
        b.latched = ge_KeyState[b.code] & GE_KEY_DOWN;
}

bool ge_KeyBindingDown(int32_t row) {
    if (row < 0 || row >= GE_KEY_BINDINGS)
        return false;
    return (ge_KeyState[ge_KeyBindings[row].code] & GE_KEY_DOWN) != 0;
}

bool ge_KeyBindingPressed(int32_t row) {
    return ge_KeyBindingDown(row) && ge_KeyBindings[row].latched == 0;
}

namespace {

bool AlwaysInFront() { return true; }
void NoKeys(uint8_t *state, int32_t) { memset(state, 0, 256); }

ge_KeyboardSource keyboard = {AlwaysInFront, NoKeys};

} // namespace

void ge_SetKeyboardSource(const ge_KeyboardSource *source) {
    keyboard.isForeground = source && source->isForeground ? source->isForeground : AlwaysInFront;
    keyboard.read = source && source->read ? source->read : NoKeys;
}

namespace {
uint8_t heldBack[256]; // 1 for a key that counts as up until it is released
} // namespace

void ge_ReadKeysForTick(int32_t recorderMode) {
    if (keyboard.isForeground())
        keyboard.read(ge_KeyState, recorderMode);
    else
        ge_ClearKeyState();
    ge_KeyLatchNewTick();
    for (int i = 0; i < 256; ++i) {
        if (!heldBack[i])
            continue;
        if (ge_KeyState[i] & GE_KEY_DOWN)
            ge_KeyState[i] = 0;
        else
            heldBack[i] = 0;
    }
}

void ge_HoldBackDownKeys() {
    for (int i = 0; i < 256; ++i)
        if (ge_KeyState[i] & GE_KEY_DOWN)
            heldBack[i] = 1;
}

void ge_ClearKeyState() { memset(ge_KeyState, 0, sizeof ge_KeyState); }

namespace {

uint8_t keyLatch[256];
uint8_t keyConsumed[256]; // the latch cleared the byte since the state was last read
bool keyLatchFirstUse = true;

} // namespace

void ge_KeyLatch(int32_t code) {
    if (code < 0 || code > 255)
        return;
    if (keyLatchFirstUse) {
        memset(keyLatch, 0, sizeof keyLatch);
        memset(keyConsumed, 0, sizeof keyConsumed);
        keyLatchFirstUse = false;
    }
    bool down = (ge_KeyState[code] & GE_KEY_DOWN) != 0;
    if (keyLatch[code] && down) {
        ge_KeyState[code] = 0;
        keyConsumed[code] = 1;
        return;
    }
    // Up only because an earlier test of this tick consumed it: still held, so a later test
    // must not open the latch for the next tick.
    if (keyConsumed[code])
        return;
    keyLatch[code] = down ? 1 : 0;
}

void ge_KeyLatchReset() { keyLatchFirstUse = true; }

void ge_KeyLatchNewTick() { memset(keyConsumed, 0, sizeof keyConsumed); }
