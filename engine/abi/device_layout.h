#pragma once
// One entry of the engine's device list, as e3dGet hands it to the game: the game reads the
// name, the mode count and the mode strings, and walks the array by sizeof(e3dDeviceRecord).

#include <cstdint>

class RI;

constexpr int E3D_DEVICE_NAME_SIZE = 256;
// Each mode text holds "%d %d %d" (width, height, bits per pixel) in this many bytes.
constexpr int E3D_DEVICE_MODE_TEXT_SIZE = 64;

struct e3dDeviceRecord {
    char name[E3D_DEVICE_NAME_SIZE]; // "dx: " and the device's description
    RI *owner;                       // the render interface that provides the device
    std::int32_t index;              // position in the framework's device list
    std::int32_t modeCount;
    char **modes; // modeCount texts; owned by the record that made them
};
