// The developer console's line editor: its editing steps, its drawing and the keyboard it reads.

#include "game/screen/console_line.h"

#include "game/core/key_recorder.h"
#include "game/screen/overlay.h"
#include "game/wrappers/ge_display.h"
#include "platform/input/input.h"

#include <cstring>

// Keeps the console's single line and turns key states into edits of it. A step enters through
// Edit, which supplies the display layer's key state to EditWith; drawing goes through BuildShown,
// which puts the cursor character into a copy. Edit and Draw take no lock themselves, because the
// methods they call lock the same non-recursive mutex. Between steps text[length] is zero,
// firstColumn <= cursor <= length holds, and the cursor is at most 60 columns right of
// firstColumn.
int32_t ge_LineOverwrite = 0;
int32_t ge_LineInsertWasDown = 0;

namespace {

bool Down(const uint8_t *state, uint8_t key) { return state && (state[key] & 0x80) != 0; }

} // namespace

void ge_LineEditor::EditWith(const uint8_t *state, const uint8_t *lastRead, int lastChar) {
    std::lock_guard<std::mutex> hold(lock);
    if (!state)
        state = lastRead;
    ++counter;
    if (Down(state, GE_DIK_BACK) && length > 0 && cursor > 0) {
        // The count includes the terminator: with "abc" and the cursor at 2, two bytes move down
        // and "ac" remains.
        memmove(text + cursor - 1, text + cursor, size_t(length - cursor + 1));
        if (cursor == firstColumn)
            --firstColumn;
        --length;
        --cursor;
    }
    if (Down(state, GE_DIK_DELETE)) {
        if (length > 0 && cursor < length) {
            memmove(text + cursor, text + cursor + 1, size_t(length - cursor));
            --length;
        }
    } else if (Down(state, GE_DIK_LEFT)) {
        if (cursor > 0) {
            if (cursor <= firstColumn)
                --firstColumn;
            --cursor;
        }
    } else if (Down(state, GE_DIK_RIGHT)) {
        if (cursor < length) {
            // At 60 columns the cursor already stands in the last place shown, so the window moves
            // along with it.
            if (cursor - firstColumn >= GE_LINE_COLUMNS)
                ++firstColumn;
            ++cursor;
        }
    } else if (Down(state, GE_DIK_HOME)) {
        cursor = firstColumn = 0;
    } else if (Down(state, GE_DIK_END)) {
        cursor = length;
        // Leaves the cursor exactly 60 columns into the window: a line of 100 starts at 40.
        firstColumn = length >= GE_LINE_COLUMNS ? length - GE_LINE_COLUMNS : 0;
    } else {
        // Backspace is handled ahead of this chain, so it must be excluded here, or the same step
        // could also type lastChar again. The length limit keeps the last byte of text for the
        // terminator.
        const int c = IsPrintable(lastChar);
        if (lastRead && ge_AnyKeyDown(lastRead) && c && !Down(state, GE_DIK_BACK) &&
            length < GE_LINE_MAX && !Down(state, GE_DIK_RSHIFT)) {
            // Overwriting in mid-line replaces a character and leaves length alone; at the end
            // there is nothing to replace, so the line grows as in insert mode.
            const bool atEnd = cursor == length;
            if (!ge_LineOverwrite)
                memmove(text + cursor + 1, text + cursor, size_t(length - cursor + 1));
            text[cursor] = char(c);
            if (cursor - firstColumn >= GE_LINE_COLUMNS)
                ++firstColumn;
            if (!ge_LineOverwrite || atEnd) {
                ++length;
                text[length] = 0;
            }
            ++cursor;
        }
        const bool insertDown = Down(state, GE_DIK_INSERT);
        // Only the change from up to down switches the mode, so holding Insert does not flip it at
        // each step.
        if (insertDown && !ge_LineInsertWasDown)
            ge_LineOverwrite = !ge_LineOverwrite;
        ge_LineInsertWasDown = insertDown;
    }
}

const char *ge_LineEditor::BuildShown() {
    std::lock_guard<std::mutex> hold(lock);
    // The line with the cursor put in can be one character longer than the line's field.
    char full[GE_LINE_MAX + 2];
    memcpy(full, text, size_t(cursor));
    full[cursor] = counter % 20 <= 10 ? '\\' : '/';
    memcpy(full + cursor + 1, text + cursor, size_t(length - cursor + 1));
    // n leaves out the cursor character, hence the n + 1 below. With length and cursor 100 and
    // firstColumn 40, n is 60 and full[40] to full[100] are copied, the last being the cursor.
    int32_t n = length - firstColumn;
    if (n > GE_LINE_COLUMNS)
        n = GE_LINE_COLUMNS;
    memcpy(shown, full + firstColumn, size_t(n + 1));
    shown[n + 1] = 0;
    return shown;
}

void ge_LineEditor::TakeLine(char *out, bool clear) {
    std::lock_guard<std::mutex> hold(lock);
    memcpy(out, text, sizeof text);
    if (clear) {
        memset(text, 0, sizeof text);
        length = cursor = firstColumn = 0;
    }
}

void ge_LineEditor::Clear() {
    std::lock_guard<std::mutex> hold(lock);
    memset(text, 0, sizeof text);
    length = cursor = firstColumn = 0;
}

void ge_LineEditor::Edit(const uint8_t *state) {
    if (!ge_Display.lastKeyState)
        ge_AnyKeyInState(nullptr); // reads the keyboard once
    EditWith(state, ge_Display.lastKeyState, ge_LastChar());
}

void ge_LineEditor::Draw() {
    if (!painter)
        painter = ge_NewFont("MS Serif", 4.0f);
    const char *line = BuildShown();
    ge_SelectFont(painter);
    // Printed through "%s" so that a percent sign typed into the line is not taken as a format.
    ge_Printf(1.0f, 90.0f, 0x00FF00, "%s", line);
    ge_SelectFont(nullptr);
}

void ge_ReadPrivateKeyboard(uint8_t *state) {
    // The input layer's state, which every thread may read; the engine's keyboard operation
    // would keep the caller's buffer and belongs to the game thread.
    for (int i = 0; i < 256; ++i)
        state[i] = input::Keyboard_IsDown(static_cast<uint8_t>(i)) ? 0x80 : 0;
}
