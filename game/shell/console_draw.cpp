// The console line's ties to the display layer: its key state and character, and its text.

#include "game/shell/console_line.h"
#include "game/shell/ge_display.h"
#include "game/shell/overlay.h"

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
    ge_Printf(1.0f, 90.0f, 0x00FF00, "%s", line);
    ge_SelectFont(nullptr);
}
