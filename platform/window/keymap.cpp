// The key tables: SDL scancodes (USB usages, so independent of the layout) to DirectInput
// codes (scan code set 1) and to the virtual keys of a US layout.

#include "platform/window/keymap.h"

#include "platform/input/input.h"

#include <SDL2/SDL_scancode.h>

#include <array>

namespace window {

namespace {

using namespace input;

// Translates key codes between SDL, DirectInput and Windows virtual keys through lookup arrays
// filled from one list of rows. The first lookup builds the arrays, and from then on they are only
// read, so the lookup functions need no lock. The DirectInput code sits in the middle: an SDL
// scancode is turned into it first, and the virtual key is then found from it. F5, for example,
// goes from SDL_SCANCODE_F5 to 0x3F and from there to VK_F1 + 4. To add a key, add a row; the
// arrays follow.
struct KeyRow {
    // Must differ from row to row, as two arrays are indexed by it. The window layer later splits
    // it: the low seven bits become the scan code of a key message and the 0x80 bit its
    // extended-key flag.
    uint8_t dik;
    // Used directly as an array index, so it must stay below SDL_NUM_SCANCODES.
    SDL_Scancode scancode;
    // May repeat: Return and keypad Enter both give VK_RETURN. Letters and digits use their ASCII
    // capitals, so Q is 'Q' whatever the shift state.
    uint8_t vk;
};

// Shift, Control and Alt give the generic virtual key on either side, as key messages do.
const KeyRow keyRows[] = {
    {DIK_ESCAPE, SDL_SCANCODE_ESCAPE, VK_ESCAPE},
    {DIK_1, SDL_SCANCODE_1, '1'},
    {0x03, SDL_SCANCODE_2, '2'},
    {0x04, SDL_SCANCODE_3, '3'},
    {0x05, SDL_SCANCODE_4, '4'},
    {0x06, SDL_SCANCODE_5, '5'},
    {0x07, SDL_SCANCODE_6, '6'},
    {0x08, SDL_SCANCODE_7, '7'},
    {0x09, SDL_SCANCODE_8, '8'},
    {0x0A, SDL_SCANCODE_9, '9'},
    {DIK_0, SDL_SCANCODE_0, '0'},
    {DIK_MINUS, SDL_SCANCODE_MINUS, VK_OEM_MINUS},
    {DIK_EQUALS, SDL_SCANCODE_EQUALS, VK_OEM_PLUS},
    {DIK_BACK, SDL_SCANCODE_BACKSPACE, VK_BACK},
    {DIK_TAB, SDL_SCANCODE_TAB, VK_TAB},
    {DIK_Q, SDL_SCANCODE_Q, 'Q'},
    {DIK_W, SDL_SCANCODE_W, 'W'},
    {DIK_E, SDL_SCANCODE_E, 'E'},
    {DIK_R, SDL_SCANCODE_R, 'R'},
    {DIK_T, SDL_SCANCODE_T, 'T'},
    {DIK_Y, SDL_SCANCODE_Y, 'Y'},
    {DIK_U, SDL_SCANCODE_U, 'U'},
    {DIK_I, SDL_SCANCODE_I, 'I'},
    {DIK_O, SDL_SCANCODE_O, 'O'},
    {DIK_P, SDL_SCANCODE_P, 'P'},
    {DIK_LBRACKET, SDL_SCANCODE_LEFTBRACKET, VK_OEM_4},
    {DIK_RBRACKET, SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6},
    {DIK_RETURN, SDL_SCANCODE_RETURN, VK_RETURN},
    {DIK_LCONTROL, SDL_SCANCODE_LCTRL, VK_CONTROL},
    {DIK_A, SDL_SCANCODE_A, 'A'},
    {DIK_S, SDL_SCANCODE_S, 'S'},
    {DIK_D, SDL_SCANCODE_D, 'D'},
    {DIK_F, SDL_SCANCODE_F, 'F'},
    {DIK_G, SDL_SCANCODE_G, 'G'},
    {DIK_H, SDL_SCANCODE_H, 'H'},
    {DIK_J, SDL_SCANCODE_J, 'J'},
    {DIK_K, SDL_SCANCODE_K, 'K'},
    {DIK_L, SDL_SCANCODE_L, 'L'},
    {DIK_SEMICOLON, SDL_SCANCODE_SEMICOLON, VK_OEM_1},
    {DIK_APOSTROPHE, SDL_SCANCODE_APOSTROPHE, VK_OEM_7},
    {DIK_GRAVE, SDL_SCANCODE_GRAVE, VK_OEM_3},
    {DIK_LSHIFT, SDL_SCANCODE_LSHIFT, VK_SHIFT},
    {DIK_BACKSLASH, SDL_SCANCODE_BACKSLASH, VK_OEM_5},
    {DIK_Z, SDL_SCANCODE_Z, 'Z'},
    {DIK_X, SDL_SCANCODE_X, 'X'},
    {DIK_C, SDL_SCANCODE_C, 'C'},
    {DIK_V, SDL_SCANCODE_V, 'V'},
    {DIK_B, SDL_SCANCODE_B, 'B'},
    {DIK_N, SDL_SCANCODE_N, 'N'},
    {DIK_M, SDL_SCANCODE_M, 'M'},
    {DIK_COMMA, SDL_SCANCODE_COMMA, VK_OEM_COMMA},
    {DIK_PERIOD, SDL_SCANCODE_PERIOD, VK_OEM_PERIOD},
    {DIK_SLASH, SDL_SCANCODE_SLASH, VK_OEM_2},
    {DIK_RSHIFT, SDL_SCANCODE_RSHIFT, VK_SHIFT},
    {DIK_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY},
    {DIK_LMENU, SDL_SCANCODE_LALT, VK_MENU},
    {DIK_SPACE, SDL_SCANCODE_SPACE, VK_SPACE},
    {DIK_CAPITAL, SDL_SCANCODE_CAPSLOCK, VK_CAPITAL},
    {DIK_F1, SDL_SCANCODE_F1, VK_F1},
    {0x3C, SDL_SCANCODE_F2, VK_F1 + 1},
    {0x3D, SDL_SCANCODE_F3, VK_F1 + 2},
    {0x3E, SDL_SCANCODE_F4, VK_F1 + 3},
    {0x3F, SDL_SCANCODE_F5, VK_F1 + 4},
    {0x40, SDL_SCANCODE_F6, VK_F1 + 5},
    {0x41, SDL_SCANCODE_F7, VK_F1 + 6},
    {0x42, SDL_SCANCODE_F8, VK_F1 + 7},
    {0x43, SDL_SCANCODE_F9, VK_F1 + 8},
    {DIK_F10, SDL_SCANCODE_F10, VK_F10},
    {DIK_NUMLOCK, SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK},
    {DIK_SCROLL, SDL_SCANCODE_SCROLLLOCK, VK_SCROLL},
    {DIK_NUMPAD7, SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7},
    {DIK_NUMPAD8, SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8},
    {DIK_NUMPAD9, SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9},
    {DIK_SUBTRACT, SDL_SCANCODE_KP_MINUS, VK_SUBTRACT},
    {DIK_NUMPAD4, SDL_SCANCODE_KP_4, VK_NUMPAD0 + 4},
    {DIK_NUMPAD5, SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5},
    {DIK_NUMPAD6, SDL_SCANCODE_KP_6, VK_NUMPAD0 + 6},
    {DIK_ADD, SDL_SCANCODE_KP_PLUS, VK_ADD},
    {DIK_NUMPAD1, SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1},
    {DIK_NUMPAD2, SDL_SCANCODE_KP_2, VK_NUMPAD0 + 2},
    {DIK_NUMPAD3, SDL_SCANCODE_KP_3, VK_NUMPAD0 + 3},
    {DIK_NUMPAD0, SDL_SCANCODE_KP_0, VK_NUMPAD0},
    {DIK_DECIMAL, SDL_SCANCODE_KP_PERIOD, VK_DECIMAL},
    {DIK_OEM_102, SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102},
    {DIK_F11, SDL_SCANCODE_F11, VK_F11},
    {DIK_F12, SDL_SCANCODE_F12, VK_F12},
    {DIK_F13, SDL_SCANCODE_F13, VK_F1 + 12},
    {DIK_F14, SDL_SCANCODE_F14, VK_F1 + 13},
    {DIK_F15, SDL_SCANCODE_F15, VK_F1 + 14},
    {DIK_NUMPADEQUALS, SDL_SCANCODE_KP_EQUALS, VK_OEM_PLUS},
    {DIK_NUMPADENTER, SDL_SCANCODE_KP_ENTER, VK_RETURN},
    {DIK_RCONTROL, SDL_SCANCODE_RCTRL, VK_CONTROL},
    {DIK_DIVIDE, SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE},
    {DIK_SYSRQ, SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT},
    {DIK_RMENU, SDL_SCANCODE_RALT, VK_MENU},
    {DIK_PAUSE, SDL_SCANCODE_PAUSE, VK_PAUSE},
    {DIK_HOME, SDL_SCANCODE_HOME, VK_HOME},
    {DIK_UP, SDL_SCANCODE_UP, VK_UP},
    {DIK_PRIOR, SDL_SCANCODE_PAGEUP, VK_PRIOR},
    {DIK_LEFT, SDL_SCANCODE_LEFT, VK_LEFT},
    {DIK_RIGHT, SDL_SCANCODE_RIGHT, VK_RIGHT},
    {DIK_END, SDL_SCANCODE_END, VK_END},
    {DIK_DOWN, SDL_SCANCODE_DOWN, VK_DOWN},
    {DIK_NEXT, SDL_SCANCODE_PAGEDOWN, VK_NEXT},
    {DIK_INSERT, SDL_SCANCODE_INSERT, VK_INSERT},
    {DIK_DELETE, SDL_SCANCODE_DELETE, VK_DELETE},
    {DIK_LWIN, SDL_SCANCODE_LGUI, VK_LWIN},
    {DIK_RWIN, SDL_SCANCODE_RGUI, VK_RWIN},
    {DIK_APPS, SDL_SCANCODE_APPLICATION, VK_APPS},
};

// The braces after each array set it to zero, and that zero is what the lookups return for a key
// without a row.
struct Tables {
    std::array<uint8_t, SDL_NUM_SCANCODES> dikOfScancode{};
    std::array<int32_t, 256> scancodeOfDik{};
    std::array<uint8_t, 256> vkOfDik{};
    Tables() {
        // If two rows shared a code, the later one would overwrite the earlier, and the two
        // directions might no longer agree.
        for (const KeyRow &r : keyRows) {
            dikOfScancode[r.scancode] = r.dik;
            scancodeOfDik[r.dik] = r.scancode;
            vkOfDik[r.dik] = r.vk;
        }
    }
};

// A local static is built once even when several threads make the first call together, and it is
// ready whenever another file's static initialiser asks for it.
const Tables &GetTables() {
    static const Tables tables;
    return tables;
}

} // namespace

// The scancode comes in as a signed 32-bit number, so both ends are checked before it is used as
// an index. Zero therefore means either out of range or without a row.
uint8_t DikFromSdlScancode(int32_t scancode) {
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES)
        return 0;
    return GetTables().dikOfScancode[scancode];
}

// A byte cannot reach past the 256 entries, so no range check is needed. The 0 for an unmapped
// code equals SDL_SCANCODE_UNKNOWN.
int32_t SdlScancodeFromDik(uint8_t dik) { return GetTables().scancodeOfDik[dik]; }

// The side of a key is lost here: left and right Control both give VK_CONTROL. Code that must tell
// them apart needs the DirectInput code or the extended-key flag of the message.
uint8_t VirtualKeyFromDik(uint8_t dik) { return GetTables().vkOfDik[dik]; }

} // namespace window
