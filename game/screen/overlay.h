#pragma once
// Text over the 3D view: fonts sized in per cent of the display height, text placed in per cent
// of the display and word-wrapped at the reference width; a ring of coloured message lines;
// the engine's frame counters; screenshots. Colours are COLORREF values (red in the lowest
// byte). Game thread (the loading progress thread draws while the game thread loads).

#include "game/screen/text_painter.h"

#include <cstdint>

struct e3dStats;

constexpr int GE_TEXT_BUFFER = 4096; // formatted text, with its terminator
constexpr int GE_CONSOLE_LINES = 128;
constexpr int GE_CONSOLE_TEXT = 512; // one console line, with its terminator

struct ge_TextStateT {
    ge_TextPainter *current;            // the painter text is drawn with
    int32_t initialised;                // the default painter's font was made
    int32_t failed;                     // it could not be: text does nothing
    surface::DirectDrawSurface *target; // the surface text goes on
    int32_t referenceWidth;             // pixels text wraps at
};
extern ge_TextStateT ge_Text;
extern ge_TextPainter ge_DefaultPainter; // "times" at 4.5 %, made on first use

// A painter with a face at size per cent of the display height (48 pixels without a display),
// or null when no font is made. Painters live until the process ends.
ge_TextPainter *ge_NewFont(const char *face, float size);
// The fonts made at start-up: "lucida" at 5, 6 and 4 % and "times" at 10 % of the height
// (null before).
extern ge_TextPainter *ge_StartupFonts[4];
// The given painter, or the default one for null, becomes current; returns it.
ge_TextPainter *ge_SelectFont(ge_TextPainter *painter);
// After the first text only: front non-zero draws on the front surface, else on the back one;
// referenceWidth > 0 is the new wrap width, 0 the display width, negative keeps it.
void ge_SetTextTarget(int32_t front, int32_t referenceWidth);
// Draws formatted text at (x, y) per cent; returns the next line's y in per cent (0 when it
// would fall below the display, and without a display or font).
float ge_Printf(float x, float y, uint32_t colour, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
// Height of the wrapped text in per cent; width is always 100. Nothing written without a
// display or font.
void ge_MeasureText(float *width, float *height, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// Width of text on one line with the current painter, in per cent of the display width; 0
// without a display or font.
float ge_TextWidth(const char *text);

// The message console.
struct ge_ConsoleLine {
    uint32_t colour;
    char text[GE_CONSOLE_TEXT];
};
struct ge_ConsoleStateT {
    ge_ConsoleLine lines[GE_CONSOLE_LINES];
    int32_t oldest, count;
    int32_t timer;
    float lifetime; // ticks of life = last frame rate x lifetime
};
extern ge_ConsoleStateT ge_Console;
void ge_ConsolePrintf(uint32_t colour, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// Ages the console by one call; force drops the oldest line at once.
void ge_ConsoleTick(int32_t force);
// Draws the lines from the oldest at x 30 %; when they run below the display the oldest goes.
void ge_DrawConsole();
// The overlay lines of the frame (version, frames per second, keys down) and the console, on
// the back surface.
void ge_DrawOverlays();
// Draws the overlay lines and the console, then shows the frame.
void ge_DrawOverlayAndPresent();
// One whole frame: the engine's update between the callbacks before and after, the render,
// the overlay and the present. 1.
int32_t ge_DrawFrame(void (*before)(), void (*after)(), int32_t realTime);

// The engine's per-frame counters at x 35 %, y 10 % to 38 %.
void ge_StatsPanel(e3dStats *stats);

// "<name without extension>_%04d.tga" with the counter (number >= 0 sets it first), and
// "<name>.tga". The display as a 24-bit TGA; a file not written ends the process.
extern int32_t ge_ScreenshotCounter;
void ge_Screenshot(const char *name, int32_t number);
void ge_ScreenshotNamed(const char *name);
