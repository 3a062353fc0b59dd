// Input poll results and display size.

#include "game/core/polled_input.h"

ge_PolledInput ge_LastInput;
int32_t ge_ScreenWidth;
int32_t ge_ScreenHeight;
std::atomic<int32_t> ge_LastCharacter{0};
