#pragma once
// Row converters from the 32-bit software frame buffer (byte 0 blue, byte 1 green, byte 2 red,
// five significant bits each, rows width x 4 bytes apart) into 16-bit targets whose rows lie
// target pitch bytes apart. Pixels are converted in pairs, the left one at the lower address;
// an odd last pixel is converted alone. The table binding is library-wide, so two buffers
// must not be converted at the same time.

#include <cstdint>

// Red << 11 | green << 6 | blue (the lowest green bit stays 0).
void e3dConvertTo565_Fast(const void *source, void *target, std::int32_t width, std::int32_t height,
                          std::int32_t targetPitch);
// Red << 10 | green << 5 | blue.
void e3dConvertTo555_Fast(const void *source, void *target, std::int32_t width, std::int32_t height,
                          std::int32_t targetPitch);
// T_blue[b] | T_green[g] | T_red[r] through the bound tables. Does nothing while no tables are
// bound. A channel byte beyond the table's last entry takes the last entry.
void e3dConvertByTables_Fast(const void *source, void *target, std::int32_t width,
                             std::int32_t height, std::int32_t targetPitch);

// The length in bytes of one table of the next binding (32 x 4 or 256 x 4).
void e3dSetConverterTableLength(std::int32_t bytes);
// Binds the table-driven converter to a block of three tables of 32-bit entries: blue at the
// block, green one table length further, red two further. Holds until the next binding; null
// unbinds. The block must outlive the binding.
void e3dPatchConverterTables(const void *block);
