// The dispatcher's device operations: registering the Direct3D 7 interface, the device list of
// e3dGet 1, selecting a device record (operation 3) and opening a device mode (41, 42).

#include "engine/dispatch/device_ops.h"

#include "base/core/osi_log.h"
#include "engine/device/device.h"
#include "engine/device/ri_dx7.h"
#include "engine/dispatch/dispatch.h"
#include "engine/display/gi.h"
#include "engine/render/ri.h"

#include <cstdio>

namespace {

// The upper bound for the index in e3dDevices_SelectRecord. It must change together with
// e3dDeviceList.
std::int32_t gListCount; // records of e3dDeviceList

} // namespace

void e3dDevices_Register() {
    static bool registered;
    if (registered)
        return;
    registered = true;
    e3dRegisterRI(e3dRI_DirectX7Instance());
}

e3dDeviceRecord *e3dDevices_List(std::int32_t *count) {
    std::int32_t n = 0;
    e3dDeviceRecord *records = e3dGetDeviceList(&n);
    e3dDeviceList = e3dDispatch_ShareDeviceModes(records, n, count);
    // When no record has modes the shared list is null and the count drops to 0, so an earlier
    // list can no longer be selected from.
    gListCount = e3dDeviceList ? n : 0;
    return e3dDeviceList;
}

RI *e3dDevices_SelectRecord(std::int32_t index) {
    // The count is 0 until e3dDevices_List has succeeded, so every index is refused before then.
    if (!e3dDeviceList || index < 0 || index >= gListCount) {
        osi_ErrorLog("e3dDO_SELECT_DEVICE: no device record %d", index);
        return nullptr;
    }
    RI *ri = e3dSelectDevice(e3dDeviceList[index].name, -1);
    // The result is stored even when it is null, so a failed selection also replaces the former
    // interface.
    e3dCurrentRI = ri;
    e3dDefaultRI = ri;
    return ri;
}

namespace {

// The common end of both ways to open a display. Without a display it returns 0 and leaves the
// interface's state alone.
e3dWord Finish(RI *ri, giWindow *display) {
    if (!display)
        return 0;
    // Both buffers of a flip chain are cleared.
    for (int i = 0; i < 2; ++i) {
        display->Clear();
        display->Update();
    }
    ri->SetState(e3dRI_STATE_CALLER_FRAMES, 0, 0, 0, 0);
    return e3dWord_FromPtr(ri);
}

} // namespace

e3dWord e3dDevices_OpenMode(std::int32_t windowed, std::int32_t device, std::int32_t mode,
                            e3dWord window) {
    // Selecting first also checks the device index, which makes the access to
    // e3dDeviceList[device] below stay within the list.
    RI *ri = e3dDevices_SelectRecord(device);
    if (!ri)
        return 0;
    const e3dDeviceRecord &r = e3dDeviceList[device];
    std::int32_t width = 0, height = 0, depth = 0;
    // A mode string such as "640 480 16" gives width 640, height 480 and depth 16. An index out of
    // range, a null entry or fewer than three numbers ends with 0.
    if (mode < 0 || mode >= r.modeCount || !r.modes || !r.modes[mode] ||
        std::sscanf(r.modes[mode], "%d %d %d", &width, &height, &depth) != 3) {
        osi_ErrorLog("e3dDO_OPEN_DEVICE_MODE: device %d has no mode %d", device, mode);
        return 0;
    }
    osi_ErrorLog("Vexalon: opening %dx%dx%d display", width, height, depth);
    // A window is opened with depth 0, just as e3dDevices_HostWindow does; the mode's own depth
    // then appears only in the log.
    if (windowed)
        depth = 0;
    return Finish(ri, e3dLib_Open(width, height, depth, window));
}

e3dWord e3dDevices_HostWindow(std::int32_t device, std::int32_t width, std::int32_t height,
                              e3dWord window) {
    RI *ri = e3dDevices_SelectRecord(device);
    if (!ri)
        return 0;
    if (window)
        osi_ErrorLog("HIL_INITWIN integer=%x", unsigned(window));
    return Finish(ri, e3dLib_Open(width, height, 0, window));
}
