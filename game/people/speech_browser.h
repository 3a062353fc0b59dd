#pragma once
// The speech test mode's browser of the registered lines. Game thread only.

#include <cstdint>

class ge_Scene;

// Start puts the browser at the first line of the first speaker; each Step acts on presses of
// the arrows (right: the next line, left: back one, up and down: the next and previous
// speaker), lets the speaker's character say the line and returns the next line number, or 0
// without a press or once past the last speaker.
void ge_SpeechTest_Start();
int32_t ge_SpeechTest_Step(ge_Scene &scene);
