// The driving display: gear, engine speed, road speed and the lap times of the current car.

#include "game/vehicle/vehicle_hud.h"

#include "game/core/keys.h"
#include "game/screen/overlay.h"
#include "game/state/game_readers.h"
#include "game/state/scene.h"
#include "game/vehicle/engine.h"
#include "game/vehicle/physics_world.h"
#include "game/vehicle/vehicle.h"
#include "game/vehicle/vehicle_local.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

// Builds the driving texts as placed lines, moves them apart and prints them. DrawHud owns the
// array: ge_VehicleHudLines fills it through Line and returns the count, ge_FitHudLines shifts the
// x values, and the print loop reads the result. The font must be selected before fitting, since
// the widths are measured with it.
bool Held(const char *binding) { return (*ge_KeyStateByteFor(binding) & GE_KEY_DOWN) != 0; }

void Line(ge_HudLine *lines, int32_t *n, float x, float y, const char *format, ...)
    __attribute__((format(printf, 5, 6)));

void Line(ge_HudLine *lines, int32_t *n, float x, float y, const char *format, ...) {
    // A full array drops the line instead of writing past its end; ge_VehicleHudLines adds at most
    // eight.
    if (*n >= GE_HUD_LINES)
        return;
    ge_HudLine &l = lines[(*n)++];
    l.x = x;
    l.y = y;
    va_list args;
    va_start(args, format);
    vsnprintf(l.text, sizeof l.text, format, args);
    va_end(args);
}

} // namespace

// For example, 83456 gives 01:23:456. The minutes wrap, so a full hour shows as 00:00:000.
char *ge_LapText(int32_t t, char *out) {
    if (t == 0)
        snprintf(out, 16, "--:--:--");
    else
        snprintf(out, 16, "%02d:%02d:%03d", (t / 60000) % 60, (t / 1000) % 60, t % 1000);
    return out;
}

int32_t ge_VehicleHudLines(ge_Vehicle &vehicle, ge_HudLine lines[GE_HUD_LINES]) {
    int32_t n = 0;
    if (auto *engine = vehicle.engine) {
        if (engine->gear == 0)
            Line(lines, &n, 0, 0, "Gear: RETRO");
        else
            Line(lines, &n, 0, 0, "Gear: %d", engine->gear);
        if (engine->flags & GE_ENGINE_AUTO_SHIFT)
            Line(lines, &n, 20, 0, "Automatic");
        // Rounds down to tens so the last digit does not flicker: 314 rad/s is about 2998 rpm and
        // shows as 2990.
        const double rpm = std::floor(double(engine->omega) * 0.15915494 * 6.0) * 10.0;
        Line(lines, &n, 0, 5, "RPM: %d", car::SaturatedInt(rpm));
    }
    Line(lines, &n, 0, 10, "Speed: %.0f Km/h", double(vehicle.GetSpeed()) * 3.6);
    Line(lines, &n, 0, 15, "Press 'F1' for help");
    char lap[16];
    const ge_PhysicsWorld *pw = g_physicsWorld;
    // The three lap lines can share one buffer because Line copies the text before the next call
    // overwrites it. Without a physics world the time is 0, which prints as dashes.
    Line(lines, &n, 66, 10, "Current lap: %s",
         ge_LapText(pw ? pw->GetCurrentLapTime(vehicle.index) : 0, lap));
    Line(lines, &n, 66, 0, "Best lap: %s",
         ge_LapText(pw ? pw->GetBestLapTime(vehicle.index) : 0, lap));
    Line(lines, &n, 66, 5, "Last lap: %s",
         ge_LapText(pw ? pw->GetLastLapTime(vehicle.index) : 0, lap));
    return n;
}

void ge_FitHudLines(ge_HudLine *lines, int32_t n, float (*width)(const char *)) {
    // Each line's width measured once: a line's text stays as it is while the lines move.
    std::vector<float> widths(size_t(n > 0 ? n : 0));
    for (int32_t i = 0; i < n; ++i)
        widths[size_t(i)] = width(lines[i].text);
    const float blank = width(" ");
    // Earlier lines already have their new places when line i is compared. A line at 0 that is 25
    // wide, with a blank of 2, pushes one at 20 in the same row to 27.
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < i; ++j) {
            const float end = lines[j].x + widths[size_t(j)] + blank;
            if (lines[j].y == lines[i].y && lines[j].x <= lines[i].x && end > lines[i].x)
                lines[i].x = end;
        }
    // Starting at 100 means the column only ever moves left: a widest end of 108 shifts its lines
    // by 8, so 66 becomes 58.
    float right = 100.0f;
    for (int32_t i = 0; i < n; ++i)
        if (lines[i].x >= 50.0f && lines[i].x + widths[size_t(i)] > right)
            right = lines[i].x + widths[size_t(i)];
    for (int32_t i = 0; i < n; ++i)
        if (lines[i].x >= 50.0f)
            lines[i].x -= right - 100.0f;
}

void ge_Vehicle::DrawHud() {
    // Shifts the model's height by 0.01 per drawn frame while the keys are held; the next
    // UpdateVisuals shows it.
    if (Held("RUN")) {
        if (Held("UP"))
            modelOffset.y += 0.01f;
        if (Held("DOWN"))
            modelOffset.y -= 0.01f;
    }
    ge_HudLine lines[GE_HUD_LINES];
    const int32_t n = ge_VehicleHudLines(*this, lines);
    ge_SelectFont(ge_StartupFonts[0]);
    ge_FitHudLines(lines, n, ge_TextWidth);
    for (int32_t i = 0; i < n; ++i)
        ge_Printf(lines[i].x, lines[i].y, 0, "%s", lines[i].text);
    ge_SelectFont(nullptr);
}

void ge_GameReaders::DrawVehicleHud(ge_Scene &scene) {
    if (scene.currentVehicle)
        scene.currentVehicle->DrawHud();
}
