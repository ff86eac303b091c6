// A booted bus on a synthetic BIOS image whose every word is 0xB0000000
// plus its own offset, so ROM bytes are known without reading them back.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_ram_geometry.h"
#include "support/test_support.h"

namespace qvtest {

inline uint32_t synthetic_rom_word(uint32_t off) { return 0xB0000000u | (off & ~3u); }

class BootedBus : public ::testing::Test {
protected:
    void SetUp() override {
        psx_ram_reset_size_request();
        boot();
    }
    void boot() {
        std::vector<uint8_t> rom(PSX_BIOS_BYTES);
        for (uint32_t off = 0; off < PSX_BIOS_BYTES; off += 4) {
            uint32_t w = synthetic_rom_word(off);
            std::memcpy(&rom[off], &w, 4);
        }
        memory_init(tmp.write("bios.bin", rom).c_str());
        // A new machine: the CPU context an earlier case bound (its Cause
        // word) may be gone, and raising a line would write through it.
        interrupts_init();
    }
    // Direct RAM access that bypasses the bus and its bookkeeping, as a
    // state load or a DMA landing would.
    static uint32_t ram_word(uint32_t p) {
        uint32_t w;
        std::memcpy(&w, memory_get_ram_ptr() + p, 4);
        return w;
    }
    static void poke_ram_word(uint32_t p, uint32_t w) { std::memcpy(memory_get_ram_ptr() + p, &w, 4); }
    TempDir tmp;
};

} // namespace qvtest
