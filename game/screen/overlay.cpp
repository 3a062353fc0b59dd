// Text overlay, message console, statistics panel and screenshots.

#include "game/screen/overlay.h"

#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "base/image/tga.h"
#include "engine/abi/display_layout.h"
#include "engine/abi/ops.h"
#include "engine/abi/scene_layout.h"
#include "game/screen/image2d.h"
#include "game/wrappers/engine_binding.h"
#include "game/wrappers/ge_display.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

// Puts text, message lines, counters and screenshots on the display and runs whole frames. A
// printing call first passes InitText, which makes the default font on first use, then formats
// into a stack buffer; PrintText turns per cent into pixels and the current painter wraps and
// draws. ge_Text holds the painter, target surface and wrap width shared by these calls, so a
// change to one lasts for later text. Console lines wait in a ring until ge_DrawConsole prints
// them. ge_DrawFrame sets the order: render, callback, overlay, flip.
ge_TextStateT ge_Text = {nullptr, 0, 0, nullptr, 0};
ge_TextPainter ge_DefaultPainter;
ge_TextPainter *ge_StartupFonts[4] = {};
ge_ConsoleStateT ge_Console = {{}, 0, 0, 0, 0.8f};
int32_t ge_ScreenshotCounter = 0;

namespace {

// The height test also keeps the per cent conversions in PrintText and MeasureHeight from dividing
// by zero.
bool DisplayOpen() { return ge_Display.displayOpen && ge_Display.screenHeight > 0; }

// Makes the default font on the first text call with a display; false when text is off.
bool InitText() {
    // The display is tested on every call, so text stops when it closes even though the font was
    // made. A failed font is not tried again while the flag is set.
    if (ge_Text.failed || !DisplayOpen())
        return false;
    if (ge_Text.initialised)
        return true;
    ge_Text.target = ge_DrawSurface(0);
    // The height is cut to whole pixels: 480 lines give 21.6, so 21.
    if (!ge_DefaultPainter.SetFont("times", int32_t(ge_Display.screenHeight * 4.5 * 0.01))) {
        ge_Text.failed = 1;
        osi_ErrorLog("The text font \"times\" cannot be made: no text is drawn");
        return false;
    }
    // A painter chosen with ge_SelectFont before the first text stays current.
    if (!ge_Text.current)
        ge_Text.current = &ge_DefaultPainter;
    ge_Text.referenceWidth = ge_Display.screenWidth;
    ge_Text.initialised = 1;
    return true;
}

// Formats into a buffer of GE_TEXT_BUFFER; a longer text is cut (logged once per call).
__attribute__((format(printf, 3, 0))) void Format(char *out, size_t size, const char *format,
                                                  va_list args) {
    if (!format) {
        out[0] = 0;
        return;
    }
    // vsnprintf returns the length the whole text needs without its terminator, so a result equal
    // to size is already a cut: 512 characters into a 512-byte line keep 511.
    const int n = std::vsnprintf(out, size, format, args);
    if (n < 0)
        out[0] = 0;
    else if (size_t(n) >= size)
        osi_WarningLog("Text of %d characters cut to %d", n, int(size - 1));
}

// Needs a successful InitText before it. The wrap limit is a pixel column of the surface, not a
// width counted from x. On a display 600 high, y 50 starts at pixel 300; one line of 27 pixels
// gives 327, returned as 54.5.
float PrintText(float x, float y, uint32_t colour, const char *text) {
    ge_TextPainter *p = ge_Text.current;
    p->textColour = colour;
    const int32_t w = ge_Display.screenWidth, h = ge_Display.screenHeight;
    int32_t next = p->DrawWrapped(ge_Text.target, int32_t(w * x * 0.01f), int32_t(h * y * 0.01f),
                                  ge_Text.referenceWidth, text, 1);
    if (next > h)
        next = 0;
    return float(next) / float(h) * 100.0f;
}

// Runs the wrap from (0, 0) with drawing off, so the top of the next line is itself the height.
// Empty text still counts as one line.
float MeasureHeight(const char *text) {
    const int32_t next =
        ge_Text.current->DrawWrapped(ge_Text.target, 0, 0, ge_Text.referenceWidth, text, 0);
    return float(next) / float(ge_Display.screenHeight) * 100.0f;
}

} // namespace

ge_TextPainter *ge_NewFont(const char *face, float size) {
    // Painters live until the process ends; the list keeps them (never freed, so no font is
    // deleted after the text layer's own state went at exit).
    static auto *painters = new std::vector<ge_TextPainter *>;
    auto *p = new ge_TextPainter;
    // The pixel height is fixed here; a display opened or resized later does not rescale the font.
    const int32_t height = DisplayOpen() ? int32_t(ge_Display.screenHeight * size * 0.01f) : 48;
    if (!p->SetFont(face, height)) {
        delete p;
        return nullptr;
    }
    painters->push_back(p);
    return p;
}

ge_TextPainter *ge_SelectFont(ge_TextPainter *painter) {
    ge_Text.current = painter ? painter : &ge_DefaultPainter;
    return ge_Text.current;
}

void ge_SetTextTarget(int32_t front, int32_t referenceWidth) {
    // Before the first text there is nothing to change: InitText sets the target and the width
    // itself and would overwrite them.
    if (!ge_Text.initialised)
        return;
    if (referenceWidth > 0)
        ge_Text.referenceWidth = referenceWidth;
    else if (referenceWidth == 0)
        ge_Text.referenceWidth = ge_Display.screenWidth;
    ge_Text.target = ge_DrawSurface(front ? 1 : 0);
}

// The result can be passed as y to the next call to stack lines; past the bottom it starts again
// at the top.
float ge_Printf(float x, float y, uint32_t colour, const char *format, ...) {
    if (!InitText())
        return 0.0f;
    char text[GE_TEXT_BUFFER];
    va_list args;
    va_start(args, format);
    Format(text, sizeof text, format, args);
    va_end(args);
    return PrintText(x, y, colour, text);
}

void ge_MeasureText(float *width, float *height, const char *format, ...) {
    if (!InitText())
        return;
    char text[GE_TEXT_BUFFER];
    va_list args;
    va_start(args, format);
    Format(text, sizeof text, format, args);
    va_end(args);
    const float h = MeasureHeight(text);
    if (height)
        *height = h;
    if (width)
        *width = 100.0f;
}

float ge_TextWidth(const char *text) {
    if (!InitText())
        return 0.0f;
    const int32_t w = ge_Text.current->TextWidth(ge_Text.target, text);
    return float(w) / float(ge_Display.screenWidth) * 100.0f;
}

void ge_ConsolePrintf(uint32_t colour, const char *format, ...) {
    // The slot after the newest line, wrapped round the ring: oldest 126 with 3 lines gives 129 %
    // 128, slot 1.
    ge_ConsoleLine &line =
        ge_Console.lines[(ge_Console.oldest + ge_Console.count) % GE_CONSOLE_LINES];
    line.colour = colour;
    va_list args;
    va_start(args, format);
    Format(line.text, sizeof line.text, format, args);
    va_end(args);
    // Dropping a line as soon as the ring is full keeps one slot free, so the next message does
    // not overwrite the oldest line still counted.
    if (++ge_Console.count >= GE_CONSOLE_LINES)
        ge_ConsoleTick(1);
}

void ge_ConsoleTick(int32_t force) {
    if (ge_Console.timer > 0 && !force) {
        --ge_Console.timer;
        return;
    }
    // Reloaded on each drop, forced or not, so the next line gets its own interval: at 60 frames
    // per second and 0.8 that is 48 waiting calls, and the one after them drops a line. It also
    // runs while the console is empty.
    ge_Console.timer = int32_t(ge_Display.lastFrameRate * ge_Console.lifetime);
    if (ge_Console.count <= 0) {
        ge_Console.count = 0;
        return;
    }
    --ge_Console.count;
    ge_Console.oldest = (ge_Console.oldest + 1) % GE_CONSOLE_LINES;
}

void ge_DrawConsole() {
    // The count is tested first, so an empty console does not cause the font to be made.
    if (!ge_Console.count || !InitText())
        return;
    float y = 0.0f;
    for (int i = 0; i < ge_Console.count; ++i) {
        const ge_ConsoleLine &line = ge_Console.lines[(ge_Console.oldest + i) % GE_CONSOLE_LINES];
        PrintText(30.0f, y, line.colour, line.text);
        // The height is summed here because PrintText returns 0 past the bottom, which would hide
        // the overflow tested below.
        y += MeasureHeight(line.text);
        if (y > 100.0f) {
            // The tick moves oldest and count, which the loop indexes with, so the loop must end
            // at once. One line goes per draw.
            ge_ConsoleTick(1);
            break;
        }
    }
}

void ge_DrawOverlays() {
    // Sends the overlay to the back surface even if a callback chose the front one; the wrap width
    // stays.
    ge_SetTextTarget(0, -1);
    if (ge_Display.showVersion)
        ge_Printf(2.0f, 1.0f, 0xFF0000, "Ver: %s", ge_EngineVersion());
    if (ge_Display.showFps)
        ge_Printf(2.0f, 30.0f, 0xFF0000, "FPS: %2.2f", double(ge_Display.measuredFps));
    if (ge_Display.showKeys && ge_Display.lastKeyState) {
        float y = 35.0f;
        for (int code = 0; code < 256; ++code)
            if (ge_Display.lastKeyState[code] & 0x80) {
                // Raised before printing, so the first key held stands at 40 and the second at 45.
                // The colour is a COLORREF, which makes 0xFF0000 blue.
                y += 5.0f;
                ge_Printf(0.0f, y, 0xFF0000, "key %d", code);
            }
    }
    ge_DrawConsole();
}

void ge_StatsPanel(e3dStats *s) {
    if (!s)
        return;
    // A ratio of nothing is 0.
    auto ratio = [](int32_t part, int32_t whole) {
        // Cut to whole per cent: 1 of 3 gives 33.
        return whole ? int32_t(double(part) / double(whole) * 100.0) : 0;
    };
    ge_Printf(35, 10, 0xFF0000, "Tot O:%08d V:%08d N:%08d T:%08d", s->totalObjects,
              s->totalVertices, s->totalNormals, s->totalTriangles);
    ge_Printf(35, 14, 0xFF0000, "Pro O:%08d V:%08d N:%08d T:%08d", s->processedObjects,
              s->processedVertices, s->processedNormals, s->processedTriangles);
    ge_Printf(35, 18, 0xFF0000, "Vis O:%08d V:%08d N:%08d T:%08d", s->visibleObjects,
              s->visibleVertices, s->visibleNormals, s->visibleTriangles);
    ge_Printf(35, 22, 0xFF0000, "RatProc O:%04d V:%04d N:%04d T:%04d",
              ratio(s->processedObjects, s->totalObjects),
              ratio(s->processedVertices, s->totalVertices),
              ratio(s->processedNormals, s->totalNormals),
              ratio(s->processedTriangles, s->totalTriangles));
    // Visible counts are set against the processed ones, not the totals: of 1000 objects with 500
    // processed and 100 visible, RatProc shows 50 and RatVis 20.
    ge_Printf(35, 26, 0xFF0000, "RatVis O:%04d V:%04d N:%04d T:%04d",
              ratio(s->visibleObjects, s->processedObjects),
              ratio(s->visibleVertices, s->processedVertices),
              ratio(s->visibleNormals, s->processedNormals),
              ratio(s->visibleTriangles, s->processedTriangles));
    auto k = [](double cycles) { return unsigned(cycles * 0.001); };
    ge_Printf(35, 30, 0xFFC81E, "phy: %08u ani: %08u usr: %08u", k(s->physics), k(s->animation),
              k(s->user));
    ge_Printf(35, 34, 0x3EC8FF, "trn: %08u rnd: %08u", k(s->transform), k(s->rendering));
    // Summed before scaling, so it can exceed the figures shown above: five parts of 1500 each
    // print 1, their total 7.
    ge_Printf(35, 38, 0x3EC8FF, "tot: %08u ",
              k(s->physics + s->animation + s->user + s->transform + s->rendering));
}

namespace {

__attribute__((no_sanitize("vptr"))) void WriteScreen(const char *file) {
    giWindow *display = ge_Display.displayOpen ? ge_Display.display : nullptr;
    if (!display)
        return;
    void *pixels = display->Lock(0);
    // Stays 0 when the lock gives no pixels, so that case ends in the same fatal error as a failed
    // write. Without an open display the function has already returned quietly.
    int32_t ok = 0;
    if (pixels)
        ok = e3dTga_Write(file, display->width, display->height, display->format, pixels,
                          display->pitch, 24);
    display->Unlock();
    if (!ok)
        osi_FatalError("Error writing image %s", file);
}

} // namespace

void ge_Screenshot(const char *name, int32_t number) {
    char file[1024];
    // A number of 0 or more is stored in the counter while the name is built: 7 writes _0007 and
    // leaves 8 for the next call with a negative number.
    std::snprintf(file, sizeof file, "%s_%04d.tga",
                  e3dPath_ChangeExtension(name ? name : "", nullptr),
                  int(number >= 0 ? (ge_ScreenshotCounter = number) : ge_ScreenshotCounter));
    WriteScreen(file);
    ++ge_ScreenshotCounter;
}

void ge_ScreenshotNamed(const char *name) {
    char file[1024];
    std::snprintf(file, sizeof file, "%s.tga", name ? name : "");
    WriteScreen(file);
}

void ge_DrawOverlayAndPresent() {
    // Must come before the flip, which shows the back surface the text is drawn on.
    ge_DrawOverlays();
    if (ge_Display.deviceRI)
        ge_Do(e3dDO_RI_FLIP, ge_Display.deviceRI);
}

int32_t ge_DrawFrame(void (*before)(), void (*after)(), int32_t realTime) {
    if (!ge_Display.deviceRI)
        return 1;
    ge_BeginFrame(realTime == 0);
    if (before)
        before();
    ge_RunEngineFrame(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    ge_RenderAndEndFrame();
    // Runs on the rendered picture before the overlay, so what it draws on the back surface lies
    // under the overlay text.
    if (after)
        after();
    ge_DrawOverlayAndPresent();
    // Asks for the back surface again after the flip, so text printed between frames goes there.
    ge_SetTextTarget(0, -1);
    return 1;
}
