#pragma once
// The device registry: the rendering devices of every render interface that provides them,
// one entry per device name and one e3dDeviceRecord per device, for the game's device list
// (e3dGet 1) and device selection. Registration, listing and selection run during start-up on
// the main thread.

#include "engine/abi/abi.h"
#include "engine/abi/device_layout.h"

#include <cstdint>

class RI;

// Registers the devices of ri (its QueryDevices names and GetDeviceRecords records); null
// empties the registry.
void e3dRegisterRI(RI *ri);
// A copy of every record in a static array the next call overwrites; the record after the last
// has an empty name. count receives the number of records (0 when there are none).
e3dDeviceRecord *e3dGetDeviceList(std::int32_t *count);
// The entry names, count out; a static array the next call overwrites.
char **e3dGetDeviceNames(std::int32_t *count);
// Selects a device by name (index -1, case ignored) or by position (index 0 or more): its
// render interface's SelectDevice (name, -1) runs and the interface becomes the default device
// interface and the result. Null (and the default cleared) when nothing matches.
RI *e3dSelectDevice(const char *name, std::int32_t index);
// The interface of the last selection, null when it failed.
RI *e3dDefaultDeviceRI();
// The records' mode strings "%d %d %d" (width, height, bits) of the device's full-screen modes
// deeper than 8 bits, in one malloc'd block: mode-count pointers, then 64 bytes per text.
void dx_BuildModeStrings(e3dDeviceRecord *record, std::int32_t width[], std::int32_t height[],
                         std::int32_t bits[], std::int32_t modes);
