// ISO9660 records as the disc image reader hands them out: the primary
// volume descriptor at sector 16, the root directory and one level below.
// The lookups themselves are operations of PS1::ISOReader (iso9660.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace PS1 {

struct ISOFileEntry {
    std::string name;  // identifier without its ";1" version; "." and ".."
    uint32_t lba = 0;
    uint32_t size = 0;  // bytes
    bool is_directory = false;
};

// Sector of the primary volume descriptor.
inline constexpr uint32_t kIsoVolumeDescriptorLba = 16;

// Whether 2048 user-data bytes are a primary volume descriptor: type 1,
// "CD001", version 1.
bool IsPrimaryVolumeDescriptor(const uint8_t *sector);
// The descriptor's 32-byte volume identifier with every space and NUL
// removed, the one form of it the system shows and compares.
std::string VolumeIdFromDescriptor(const uint8_t *descriptor);

} // namespace PS1
