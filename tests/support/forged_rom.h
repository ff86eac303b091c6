// The project's test ROM with its last word chosen so that the image's
// CRC-32 is a given one: the known-image road of retail BIOS modules is
// reached without any retail image.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/test_support.h"

namespace qvtest {

inline std::vector<uint8_t> forged_rom(uint32_t target) {
    std::vector<uint8_t> rom = qvtest::read_file(QV_TEST_ROM_BIN);
    EXPECT_EQ(rom.size(), 0x80000u);
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    const uint32_t fwd = ~static_cast<uint32_t>(crc32(0, rom.data(), static_cast<uInt>(rom.size() - 4)));
    uint32_t reg = ~target;
    for (int k = 0; k < 4; k++) {
        uint32_t j = 0;
        while ((table[j] >> 24) != (reg >> 24)) j++;
        reg = ((reg ^ table[j]) << 8) | j;
    }
    const uint32_t patch = reg ^ fwd;
    std::memcpy(&rom[rom.size() - 4], &patch, 4);
    EXPECT_EQ(static_cast<uint32_t>(crc32(0, rom.data(), static_cast<uInt>(rom.size()))), target);
    return rom;
}

} // namespace qvtest
