#pragma once
// The driving display's texts: what ge_Vehicle::DrawHud writes over the picture, as lines with
// their places, so the tests read them without a display. Game thread only.

#include <cstdint>

class ge_Vehicle;

constexpr int GE_HUD_LINES = 9;
constexpr int GE_HUD_TEXT = 64;

struct ge_HudLine {
    float x, y; // per cent of the screen
    char text[GE_HUD_TEXT];
};

// The lap text of t milliseconds: "--:--:--" for 0, else minutes (modulo 60), seconds and
// milliseconds as "%02d:%02d:%03d". out holds at least 16 characters; returns it.
char *ge_LapText(int32_t t, char *out);
// The display's lines for the vehicle in drawing order; returns their count. Without an
// engine the gear and engine speed lines are left out.
int32_t ge_VehicleHudLines(ge_Vehicle &vehicle, ge_HudLine lines[GE_HUD_LINES]);
// Moves the lines apart where the font is wider than the layout's columns (width gives a text's
// width in per cent of the screen): a line that would start inside an earlier line of its row
// starts after that line and a blank; the right column (x of 50 or more) moves left as one so
// that its widest line ends at the screen's edge instead of wrapping.
void ge_FitHudLines(ge_HudLine *lines, int32_t n, float (*width)(const char *));
