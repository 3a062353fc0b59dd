#pragma once
// The dispatcher's device operations: registering the Direct3D 7 interface, the device list of
// e3dGet 1, selecting a device record (operation 3) and opening a device mode (41, 42). Main
// thread, during start-up.

#include "engine/abi/abi.h"
#include "engine/abi/device_layout.h"

#include <cstdint>

class RI;

// Registers the Direct3D 7 interface once (operation 2).
void e3dDevices_Register();
// e3dGet 1: the device list, modes shared as the dispatcher does; it becomes e3dDeviceList.
// Null (count untouched) without records or modes.
e3dDeviceRecord *e3dDevices_List(std::int32_t *count);
// Operation 3: record index of e3dDeviceList selected by name; its interface becomes
// e3dCurrentRI and e3dDefaultRI. Null (logged) for an index outside the list.
RI *e3dDevices_SelectRecord(std::int32_t index);
// Operation 41 steps 2 to 8: device record, mode string, e3dOpen (windowed when windowed is
// not 0), both buffers cleared, the caller running frames; the interface or 0.
e3dWord e3dDevices_OpenMode(std::int32_t windowed, std::int32_t device, std::int32_t mode,
                            e3dWord window);
// Operation 42: the same with a window of width x height for the host's window.
e3dWord e3dDevices_HostWindow(std::int32_t device, std::int32_t width, std::int32_t height,
                              e3dWord window);
