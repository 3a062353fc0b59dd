#pragma once
// The start-up dialog: before the display opens, the player picks the sound driver, the mixing
// quality, the 3D device and the screen resolution. One model holds the lists, the maps from
// list positions to engine indexes, the selections and the rules; two front ends show it: a
// window drawn with the text layer where there is a display, the terminal otherwise. Main
// thread, before the game thread starts.

#include "game/startup/startup_choices.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct e3dDeviceRecord;
namespace surface {
class DirectDrawSurface;
}
namespace window {
struct WindowHandle;
}

// Control identifiers of the dialog.
enum ge_DialogControl : int32_t {
    GE_DLG_OK = 1,
    GE_DLG_QUIT = 2,
    GE_DLG_AUDIO_DEVICE = 1000,
    GE_DLG_VIDEO_DEVICE = 1001,
    GE_DLG_RESOLUTION = 1003,
    GE_DLG_AUDIO_QUALITY = 1005,
    GE_DLG_FULLSCREEN = 1008,
    GE_DLG_AUDIO_DISABLE = 1009,
    GE_DLG_LANGUAGE = 1012,
    GE_DLG_TRACK = 1044,
};

// One drop-down list: its texts and the selected position (-1: none).
struct ge_DialogList {
    std::vector<std::string> items;
    int32_t selection = -1;
    bool enabled = true;
    // Selects position when it is a valid one; -1 otherwise. Returns the selection.
    int32_t Select(int32_t position);
};

class ge_DeviceDialogModel {
public:
    // Fills every list from the engine's devices and the sound drivers, with the choices'
    // configured values selected (a value out of range selects the first entry, and a
    // resolution out of range the default one). 0, or 1 when no device has a usable mode
    // (message "No 3D device installed").
    int32_t Init(const e3dDeviceRecord *devices, int32_t count,
                 const std::vector<std::string> &audioDrivers, ge_StartupChoicesT &choices);
    // The 3D device list's selection changed: the resolutions of the new device, its first
    // one selected. The same position again changes nothing.
    void SelectDevice(int32_t position);
    // "OK": 0 with the choices filled (videoDevice the device index, requestedMode the mode
    // index, chosenMode the list position), or -1 when a list has no selection (message
    // "Select audio and 3D devices"; the dialog stays).
    int32_t Ok(ge_StartupChoicesT &choices);
    // "Quit", Escape or the close box: the device, mode and quality choices become -1. 1.
    int32_t Quit(ge_StartupChoicesT &choices);

    ge_DialogList audioDevices, audioQualities, videoDevices, resolutions, languages, tracks;
    bool audioDisabled = false; // the "Disable" box
    bool audioDisableEnabled = true;
    bool fullscreen = true;         // the hidden "Fullscreen" box, always ticked
    std::vector<int32_t> deviceMap; // list position -> engine device index
    std::vector<int32_t> modeMap;   // list position -> mode index of the selected device
    // The last message box's caption and text ("" when none).
    std::string messageCaption, message;

private:
    void FillResolutions(int32_t position);
    const e3dDeviceRecord *devices_ = nullptr;
    int32_t count_ = 0;
};

// Parses a mode text "width height depth"; false when it is not one.
bool ge_ParseModeText(const char *text, int32_t *width, int32_t *height, int32_t *depth);
// True for a mode the dialog lists: wider than 400 and of at most 16 bits.
bool ge_DialogListsMode(int32_t width, int32_t depth);

// Where an open list goes: its box's top (a one-pixel frame around the rows), how many of its
// rows show and the first of them.
struct ge_OpenListPlace {
    int32_t top, rows, first;
};
// For a closed list box at boxTop (rowHeight pixels high) in an area areaHeight pixels high, a
// list of count rows opens below the box when they all fit there, else above it when they fit
// there, else on the side with more room with as many rows as fit, scrolled: first is kept in
// range and, for a selection of 0 or more, moved so that the selection shows.
ge_OpenListPlace ge_PlaceOpenList(int32_t boxTop, int32_t rowHeight, int32_t count,
                                  int32_t selection, int32_t first, int32_t areaHeight);

// The front ends. Each returns 0 for "OK" and 1 for "Quit".
// The window drawn with the text layer; runs on whichever window back end is current. -1 when
// the window cannot be made.
int32_t ge_DeviceDialog_Window(ge_DeviceDialogModel &model, ge_StartupChoicesT &choices);
// Called once the dialog's window is open and drawn, with the window and its picture. Optional:
// null in the program. A test seam: tests/game/startup/startup_dialog_test.cpp sets it to drive
// the window.
using ge_DeviceDialogOpenedHookT = void (*)(window::WindowHandle *hwnd,
                                            surface::DirectDrawSurface *picture);
extern ge_DeviceDialogOpenedHookT ge_DeviceDialogOpenedHook;
// Lines of text on in, answers on out.
int32_t ge_DeviceDialog_Terminal(ge_DeviceDialogModel &model, ge_StartupChoicesT &choices, FILE *in,
                                 FILE *out);

// True when a window can be shown and answered: not headless, the SDL back end, and not one of
// SDL's drivers without a screen ("dummy", "offscreen").
bool ge_DialogHasDisplay();

// The start-up's dialog: the model filled from the engine's device list and the sound drivers,
// shown in a window when there is a display, on the terminal when standard input and output
// are one. True for "OK" with the choices filled; false for "Quit", for no 3D device and when
// neither front end can be shown (logged): the caller then writes "Dialog Error" and ends with
// exit code 1.
bool ge_RunStartupDialog(ge_StartupChoicesT &choices);
// Why the last ge_RunStartupDialog gave false, for the "Dialog Error" line ("" otherwise).
const char *ge_StartupDialogFailure();
