// The console line's ties to the display layer: its key state and character, its text, and
// the engine's character callback that feeds it.

#include "game/core/console_line.h"
#include "game/screen/overlay.h"
#include "game/state/game.h"
#include "game/state/game_readers.h"
#include "game/wrappers/ge_display.h"
#include "platform/input/input.h"

#include <atomic>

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

void ge_GameReaders::DrawConsoleLine() { ge_GetGame().consoleLine.Draw(); }

void ge_ReadPrivateKeyboard(uint8_t *state) {
    // The input layer's state, which every thread may read; the engine's keyboard operation
    // would keep the caller's buffer and belongs to the game thread.
    for (int i = 0; i < 256; ++i)
        state[i] = input::Keyboard_IsDown(static_cast<uint8_t>(i)) ? 0x80 : 0;
}

namespace {

// The engine hands the character as a 32-bit code; the console takes one byte.
void CharacterFromEngine(int32_t *code) {
    if (!code)
        return;
    const char character = static_cast<char>(*code);
    ge_ConsoleCharCallback(&character);
}

std::atomic<bool> characterCallbackSet{false};

} // namespace

void ge_RegisterConsoleCharCallback() {
    // Once: the main thread reads the callback while the game thread would write it again.
    if (!characterCallbackSet.exchange(true))
        ge_SetCharCallback(CharacterFromEngine);
}
