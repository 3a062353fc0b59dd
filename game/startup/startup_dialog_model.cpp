// The start-up dialog's model: lists, maps, selections and the rules of its commands.

#include "engine/abi/device_layout.h"
#include "game/startup/startup_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Turns the engine's device records, the driver names and the configured choices into lists, and
// the player's selections back into choices. Init fills everything and must come first;
// SelectDevice refills the resolutions when the device changes; Ok translates list positions
// through deviceMap and modeMap. Both maps grow in step with their lists, so one position serves
// for text and index. ge_PlaceOpenList stands apart: it is plain arithmetic on its arguments.
const char *const kQualities[] = {"High mixing quality (44100Hz 16bit)",
                                  "Medium mixing quality (22050Hz 16bit)",
                                  "Low mixing quality (22050Hz 8bit)"};
const char *const kLanguages[] = {"Italiano", "English"};

// Selects position, or the fallback when position is not in the list.
void SelectOr(ge_DialogList &list, int32_t position, int32_t fallback) {
    // A failed Select leaves -1, and so does the fallback on an empty list.
    if (list.Select(position) < 0)
        list.Select(fallback);
}

} // namespace

int32_t ge_DialogList::Select(int32_t position) {
    selection = position >= 0 && position < int32_t(items.size()) ? position : -1;
    return selection;
}

bool ge_ParseModeText(const char *text, int32_t *width, int32_t *height, int32_t *depth) {
    int w = 0, h = 0, d = 0;
    if (!text || std::sscanf(text, "%d %d %d", &w, &h, &d) != 3)
        return false;
    *width = w;
    *height = h;
    *depth = d;
    return true;
}

bool ge_DialogListsMode(int32_t width, int32_t depth) { return width > 400 && depth <= 16; }

void ge_DeviceDialogModel::FillResolutions(int32_t position) {
    resolutions.items.clear();
    resolutions.selection = -1;
    modeMap.clear();
    if (position < 0 || position >= int32_t(deviceMap.size()))
        return;
    // The position goes through deviceMap first, since devices left out of the list make it differ
    // from the engine's index.
    const e3dDeviceRecord &d = devices_[deviceMap[size_t(position)]];
    for (int32_t m = 0; m < d.modeCount && d.modes; ++m) {
        int32_t w, h, depth;
        if (!ge_ParseModeText(d.modes[m], &w, &h, &depth) || !ge_DialogListsMode(w, depth))
            continue;
        char text[64];
        std::snprintf(text, sizeof text, "%d x %d (%dbpp)", int(w), int(h), int(depth));
        // Modes 320 200 16, 640 480 16, 640 480 32 and 800 600 16 leave two entries, and modeMap
        // becomes 1, 3.
        modeMap.push_back(m);
        resolutions.items.push_back(text);
    }
}

int32_t ge_DeviceDialogModel::Init(const e3dDeviceRecord *devices, int32_t count,
                                   const std::vector<std::string> &audioDrivers,
                                   ge_StartupChoicesT &choices) {
    // Just the pointer is kept, so the records must outlive later SelectDevice calls.
    devices_ = devices;
    count_ = devices ? count : 0;
    message.clear();
    messageCaption.clear();

    // Audio.
    const size_t drivers = audioDrivers.size();
    audioDevices = ge_DialogList();
    audioDisabled = false;
    if (drivers == 0) {
        // This entry takes position 0, so Ok finds an audio selection even with no driver.
        audioDevices.items.push_back("No audio device detected");
        audioDisabled = true;
    } else {
        audioDevices.items = audioDrivers;
    }
    SelectOr(audioDevices, choices.audioDevice, 0);
    audioQualities = ge_DialogList();
    for (const char *q : kQualities)
        audioQualities.items.push_back(q);
    SelectOr(audioQualities, choices.audioQuality, 0);
    if (choices.audioOn == 0)
        audioDisabled = true;
    // With fewer than two drivers there is nothing to choose, so the box, the drivers and the
    // quality are all fixed.
    audioDisableEnabled = drivers > 1;
    audioDevices.enabled = audioQualities.enabled = drivers > 1;

    // Video.
    videoDevices = ge_DialogList();
    deviceMap.clear();
    int32_t selected = 0;
    for (int32_t i = 0; i < count_; ++i) {
        if (std::strstr(devices_[i].name, "T&L"))
            continue;
        // Taken before the push, the size is the position this device is about to get: with device
        // 1 left out, device 2 lands at 1. A configured device that is left out keeps selected at
        // 0.
        if (i == choices.videoDevice)
            selected = int32_t(deviceMap.size());
        deviceMap.push_back(i);
        videoDevices.items.push_back(devices_[i].name);
    }
    // A device that lists no mode cannot be played on: the first one that does is taken.
    FillResolutions(selected);
    for (int32_t p = 0; resolutions.items.empty() && p < int32_t(deviceMap.size()); ++p) {
        selected = p;
        FillResolutions(p);
    }
    if (resolutions.items.empty()) {
        messageCaption = "Error";
        message = "No 3D device installed";
        return 1;
    }
    videoDevices.Select(selected);
    int32_t defaultMode = 0;
    // The blank after 600 ends the height, and the first match wins whatever its depth; without
    // one, position 0 stays the default.
    for (size_t p = 0; p < resolutions.items.size(); ++p)
        if (std::strncmp(resolutions.items[p].c_str(), "800 x 600 ", 10) == 0) {
            defaultMode = int32_t(p);
            break;
        }
    if (choices.requestedMode == -1)
        choices.requestedMode = defaultMode;
    SelectOr(resolutions, choices.requestedMode, defaultMode);
    fullscreen = true;
    videoDevices.enabled = count_ != 1;

    languages = ge_DialogList();
    for (const char *l : kLanguages)
        languages.items.push_back(l);
    SelectOr(languages, choices.language, 0);
    tracks = ge_DialogList();
    for (int i = 1; i <= GE_START_TRACKS; ++i)
        tracks.items.push_back("Track " + std::to_string(i));
    SelectOr(tracks, choices.startTrack, 0);
    return 0;
}

void ge_DeviceDialogModel::SelectDevice(int32_t position) {
    // Leaving here on an unchanged position keeps the resolution the player chose, which a refill
    // would reset.
    if (position < 0 || position >= int32_t(videoDevices.items.size()) ||
        position == videoDevices.selection)
        return;
    videoDevices.selection = position;
    FillResolutions(position);
    // Gives -1 when the new device lists no mode, and Ok then refuses.
    resolutions.Select(0);
}

int32_t ge_DeviceDialogModel::Ok(ge_StartupChoicesT &choices) {
    choices.videoDevice = videoDevices.selection;
    choices.windowed = fullscreen ? 0 : 1;
    choices.audioDisabled = audioDisabled ? 1 : 0;
    choices.language = languages.selection;
    choices.startTrack = tracks.selection;
    choices.audioDevice = audioDevices.selection;
    choices.audioQuality = audioQualities.selection;
    choices.requestedMode = resolutions.selection;
    if (choices.audioDevice < 0 || choices.audioQuality < 0 || choices.videoDevice < 0 ||
        choices.requestedMode < 0 || choices.startTrack < 0) {
        messageCaption = "Attention";
        message = "Select audio and 3D devices";
        return -1;
    }
    choices.chosenMode = resolutions.selection;
    // Position 1 in a modeMap of 1, 3 gives chosenMode 1 and requestedMode 3.
    choices.requestedMode = modeMap[size_t(resolutions.selection)];
    choices.videoDevice = deviceMap[size_t(videoDevices.selection)];
    return 0;
}

int32_t ge_DeviceDialogModel::Quit(ge_StartupChoicesT &choices) {
    choices.videoDevice = videoDevices.selection;
    choices.audioDevice = choices.videoDevice = choices.requestedMode = choices.audioQuality = -1;
    return 1;
}

ge_OpenListPlace ge_PlaceOpenList(int32_t boxTop, int32_t rowHeight, int32_t count,
                                  int32_t selection, int32_t first, int32_t areaHeight) {
    ge_OpenListPlace p = {boxTop + rowHeight, 0, 0};
    if (count <= 0 || rowHeight <= 0)
        return p;
    const int32_t whole = count * rowHeight + 2; // the rows and the frame
    const int32_t below = areaHeight - (boxTop + rowHeight), above = boxTop;
    // For a box at 416 in an area of 574 with rows of 22, 136 pixels lie below: 6 rows need 134
    // and open at 438. 7 need 156 and go above, at 260. 30 fit on neither side, so 18 show above,
    // from 18.
    if (whole <= below) {
        p.rows = count;
    } else if (whole <= above) {
        p.rows = count;
        p.top = boxTop - whole;
    } else {
        const bool up = above > below;
        const int32_t room = up ? above : below;
        p.rows = std::max(1, std::min(count, (room - 2) / rowHeight));
        if (up)
            p.top = boxTop - (p.rows * rowHeight + 2);
    }
    if (selection >= count)
        selection = count - 1;
    if (selection >= 0 && selection < first)
        first = selection;
    // With 18 rows from 0, selection 20 moves first to 3, so it shows as the last row.
    if (selection >= 0 && selection >= first + p.rows)
        first = selection - p.rows + 1;
    // Stops a scroll past either end: 30 entries with 18 rows keep first between 0 and 12.
    p.first = std::max(0, std::min(first, count - p.rows));
    return p;
}
