#pragma once
// The developer console's line editor: one line of up to 255 characters edited with the
// character keys, Backspace, Delete, the arrows, Home, End and Insert, shown as a window of
// 60 columns with a blinking cursor character.
//
// The engine's character callback edits the line on the main thread while the game thread
// draws it and runs it as a command, so every access goes through the editor's lock: a frame
// shows the line before or after an edit, never in the middle of one.

#include <cstdint>
#include <mutex>

struct ge_TextPainter;

// DirectInput codes of the editing keys.
enum ge_LineEditorKey : uint8_t {
    GE_DIK_BACK = 0x0E,
    GE_DIK_RSHIFT = 0x36,
    GE_DIK_HOME = 0xC7,
    GE_DIK_LEFT = 0xCB,
    GE_DIK_RIGHT = 0xCD,
    GE_DIK_END = 0xCF,
    GE_DIK_INSERT = 0xD2,
    GE_DIK_DELETE = 0xD3,
};

constexpr int32_t GE_LINE_MAX = 255;    // characters in the line
constexpr int32_t GE_LINE_COLUMNS = 60; // columns shown

struct ge_LineEditor {
    char text[GE_LINE_MAX + 1] = {};   // the line, terminated
    char shown[GE_LINE_MAX + 1] = {};  // the window drawn, rebuilt by BuildShown
    int32_t counter = 0;               // one more per edit; blinks the cursor
    int32_t length = 0;                // 0 to 255
    int32_t cursor = 0;                // 0 to length
    int32_t firstColumn = 0;           // first character shown
    ge_TextPainter *painter = nullptr; // the line's font, made on first draw

    // One editing step. state: the key state of this step (bit 7 = down); lastRead: the key
    // state read last (used for state when state is null, and for "a key is down" when typing);
    // lastChar: the last character received. Main thread.
    void EditWith(const uint8_t *state, const uint8_t *lastRead, int lastChar);
    // One editing step with the display layer's last key state and last character (state
    // null: that key state). Main thread.
    void Edit(const uint8_t *state);
    // Draws the shown window at x 1 %, y 90 % in green in "MS Serif" at 4 % of the display
    // height (made on the first draw). Game thread.
    void Draw();
    // Rebuilds shown: the line with the cursor character ('\' while counter mod 20 is at most
    // 10, else '/') put in at the cursor, at most 61 characters from the first column on.
    // Returns shown. Any thread.
    const char *BuildShown();
    // Copies the line into out (room for 256 characters) and, when clear is set, empties the
    // line, both under the lock, so a command is taken whole. Any thread.
    void TakeLine(char *out, bool clear);
    // Empties the line and puts the cursor and window at 0.
    void Clear();

    // The character when it lies in 0x20 to 0x7E, else 0.
    static int IsPrintable(int c) { return c >= 0x20 && c <= 0x7E ? c : 0; }

    std::mutex lock;
};

// Shared by every editor: 0 insert (the initial mode), 1 overwrite; and whether Insert was
// down at the previous typing step.
extern int32_t ge_LineOverwrite;
extern int32_t ge_LineInsertWasDown;

// The keyboard as the input layer holds it, into 256 bytes (bit 7 = down). Any thread.
void ge_ReadPrivateKeyboard(uint8_t *state);
