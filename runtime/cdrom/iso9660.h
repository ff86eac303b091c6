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

} // namespace PS1
