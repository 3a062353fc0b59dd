// The display selector: option words pick a flavour, and each open goes to that flavour's
// display.

#include "base/core/osi_log.h"
#include "engine/display/gi.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

// Turns a line of option words into a flavour plus a few global option bits, then routes opens and
// mode queries by that flavour. Parse stores the choice; the Open methods and GetVideoModes read
// it at call time, so a later Parse affects the next open and leaves displays already open alone.
// Opened displays pass through Remember on their way to the caller. A flavour without a case, such
// as GI_FLAVOUR_GLIDE, yields null.
std::int32_t giBackSurfaces;
std::uint32_t gi6ExtraOptions;
std::uint32_t gi7ExtraOptions;

// Built on the first call, so other static initialisers can use it whatever their order.
giGfxInterface &gi_GlobalSelector() {
    static giGfxInterface selector("directx6");
    return selector;
}

namespace {

struct OptionWord {
    const char *word;
    std::int32_t flavour; // 0: not a flavour word
};

const OptionWord kFlavourWords[] = {
    {"directx", GI_FLAVOUR_DDRAW}, {"directx5", GI_FLAVOUR_DDRAW}, {"ddraw", GI_FLAVOUR_DDRAW},
    {"directx6", GI_FLAVOUR_DX6},  {"ddraw6", GI_FLAVOUR_DX6},     {"directx7", GI_FLAVOUR_DX7},
    {"ddraw7", GI_FLAVOUR_DX7},    {"glide", GI_FLAVOUR_GLIDE},    {"3dfx", GI_FLAVOUR_GLIDE},
};

bool IsBackBufferWord(const char *word) {
    return !strcasecmp(word, "doublebuffer") || !strcasecmp(word, "offscreen") ||
           !strcasecmp(word, "backbuffer");
}

} // namespace

// Returns 1 when there is nothing to unlock, so a repeated call succeeds without touching a
// surface.
std::int32_t gi_UnlockSurface(giWindow *window) {
    if (!window || !window->lockedSurface)
        return 1;
    surface::HRESULT r = window->lockedSurface->Unlock(nullptr);
    // Cleared before the result is checked, so a failed unlock is not tried again on the same
    // pointer.
    window->lockedSurface = nullptr;
    if (surface::Failed(r)) {
        osi_ErrorLog("Unlock: Error Unlocking Surface");
        return 0;
    }
    return 1;
}

// Returns the position just past the word, to be passed in again, or null when no word is left. A
// word too long for the buffer is cut but skipped whole: 70 characters into 64 bytes keep 63, and
// the next call starts after all 70.
const char *gi_NextOptionWord(const char *p, char *word, std::size_t size) {
    if (!p || size == 0)
        return nullptr;
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    std::size_t n = 0;
    while (p[n] && !std::isspace(static_cast<unsigned char>(p[n])))
        ++n;
    if (!n)
        return nullptr;
    std::size_t kept = n < size - 1 ? n : size - 1;
    std::memcpy(word, p, kept);
    word[kept] = 0;
    return p + n;
}

// Words add up across calls: the last flavour word wins, the option bits are set and never cleared
// here, and unknown words are ignored. Text without a flavour word keeps the flavour it finds.
void giGfxInterface::Parse(const char *options) {
    if (!options)
        options = "directx6";
    const char *p = options;
    char word[64];
    while ((p = gi_NextOptionWord(p, word, sizeof word)) != nullptr) {
        for (const OptionWord &o : kFlavourWords)
            if (!strcasecmp(word, o.word))
                flavour = o.flavour;
        if (IsBackBufferWord(word)) {
            giBackSurfaces = 1;
            gi6ExtraOptions |= GI_FW6_BACKBUFFER;
        }
        if (!strcasecmp(word, "stereo"))
            gi7ExtraOptions |= GI_FW_STEREO;
    }
}

giWindow *giGfxInterface::OpenWindow(std::int32_t x, std::int32_t y, std::int32_t w,
                                     std::int32_t h) {
    switch (flavour) {
    case GI_FLAVOUR_DDRAW:
        return Remember(gi_OpenWindowed(x, y, w, h));
    case GI_FLAVOUR_DX6:
        return Remember(giWindow_DX6(x, y, w, h, 0));
    case GI_FLAVOUR_DX7:
        return Remember(giWindow_DX7(x, y, w, h, 0));
    default:
        return nullptr;
    }
}

giWindow *giGfxInterface::OpenScreen(std::int32_t w, std::int32_t h, std::int32_t depth) {
    switch (flavour) {
    case GI_FLAVOUR_DDRAW:
        return Remember(gi_OpenByGeometry(w, h, depth));
    case GI_FLAVOUR_DX6:
        return Remember(giWindow_DX6(0, 0, w, h, depth));
    case GI_FLAVOUR_DX7:
        return Remember(giWindow_DX7(0, 0, w, h, depth));
    default:
        return nullptr;
    }
}

giWindow *giGfxInterface::OpenByMode(const giVideoMode *mode) {
    if (!mode)
        return nullptr;
    if (flavour == GI_FLAVOUR_DDRAW)
        return Remember(gi_OpenByMode(mode));
    // The other flavours take just size and depth, so the masks of the mode's format are not
    // passed on.
    return OpenScreen(mode->width, mode->height, mode->format.bitsPerPixel);
}

giWindow *giGfxInterface::OpenByFormat(std::int32_t w, std::int32_t h,
                                       const e3dPixelFormat *format) {
    if (!format)
        return nullptr;
    if (flavour == GI_FLAVOUR_DDRAW)
        return Remember(gi_OpenByFormat(w, h, format));
    return OpenScreen(w, h, format->bitsPerPixel);
}

giVideoModeTable *giGfxInterface::GetVideoModes(std::int32_t w, std::int32_t h,
                                                const e3dPixelFormat *format) {
    switch (flavour) {
    case GI_FLAVOUR_DDRAW:
        // The :: picks the free function; without it the member would call itself without end.
        return ::GetVideoModes(w, h, format);
    case GI_FLAVOUR_DX6:
        return gi6_GetVideoModes(w, h, format);
    case GI_FLAVOUR_DX7:
        return gi7_GetVideoModes(w, h, format);
    default:
        return nullptr;
    }
}

// With both sizes given, the three depths are tried in order and the list is ignored. Otherwise
// the first list entry that matches a given size and opens wins, and the sizes left open are
// written back.
giWindow *giGfxInterface::OpenBestMode(const giBestMode *list, std::int32_t *width,
                                       std::int32_t *height, std::int32_t *halved,
                                       std::int32_t depthA, std::int32_t depthB,
                                       std::int32_t depthC) {
    std::int32_t w = width ? *width : 0, h = height ? *height : 0;
    if (halved)
        *halved = 0;
    if (w > 0 && h > 0) {
        for (std::int32_t depth : {depthA, depthB, depthC})
            if (giWindow *display = OpenScreen(w, h, depth))
                return display;
        return nullptr;
    }
    for (const giBestMode *m = list; m && m->width >= 1; ++m) {
        if ((w > 0 && m->width != w) || (h > 0 && m->height != h))
            continue;
        giWindow *display = OpenScreen(m->width, m->height, m->depth);
        if (!display)
            continue;
        std::int32_t outW = m->width ? m->width : display->width;
        std::int32_t outH = m->height ? m->height : display->height;
        // Halving changes the reported size, not the display: a 640x480 entry reports 320x240.
        if (m->halve) {
            outW /= 2;
            outH /= 2;
        }
        if (width && *width <= 0)
            *width = outW;
        if (height && *height <= 0)
            *height = outH;
        if (halved)
            *halved = m->halve ? 1 : 0;
        return display;
    }
    return nullptr;
}

giVideoModeTable *gi_NewModeTable(std::int32_t n) {
    if (n < 0)
        return nullptr;
    // Room for n + 1 zeroed entries behind the header: n = 3 gives count 4. The block comes from
    // calloc, so it is released with free.
    std::size_t bytes = sizeof(giVideoModeTable) + sizeof(giVideoMode) * (std::size_t(n) + 1);
    void *block = std::calloc(1, bytes);
    if (!block)
        return nullptr;
    giVideoModeTable *table = static_cast<giVideoModeTable *>(block);
    table->count = n + 1;
    return table;
}
