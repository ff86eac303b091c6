// Runs the test ROM from reset through a BIOS backend, the test EXE in a
// chosen mode, and reads back what the ROM and the EXE left in RAM. Shared
// by the tests of the translated ROM and of the BIOS module built from it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "cdrom/cdrom.h"
#include "core/dirty_ram.h"
#include "core/interrupts.h"
#include "core/kernel_bless.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_ram_geometry.h"
#include "diag/fntrace.h"
#include "exec/bios_hle.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch_loop.h"
#include "exec/psx_scheduler.h"
#include "psx_cpu.h"
#include "rom.h"
#include "support/test_support.h"

namespace qvtest {

enum RomHle { kRomLle, kRomHleCalls, kRomBootSkip };

inline uint32_t rom_ram(uint32_t p) {
    uint32_t w;
    std::memcpy(&w, memory_get_ram_ptr() + p, 4);
    return w;
}
inline void rom_poke(uint32_t p, uint32_t w) { std::memcpy(memory_get_ram_ptr() + p, &w, 4); }
inline uint32_t rom_res(uint32_t i) { return rom_ram(ROM_EXE_RESULTS + 4 * i); }

// Boots image through the registered backend b; *ring0 is where the HLE
// ring stood when the run began. HLE and the dispatch counters start from
// nothing, whatever an earlier run left.
inline void rom_boot(CPUState *cpu, const char *image, const psx_bios_backend *b, uint32_t mode, RomHle hle,
                     uint64_t *ring0) {
    psx_bios_hle_reset();
    // The test ROM is no game: a game an earlier session started must not
    // count as started here (the shell skip waits for no started game).
    fntrace_set_game_range(0, 0);
    // The ROM boots its embedded EXE from an empty drive: a disc an earlier
    // session left mounted would be booted in its place.
    cdrom_init("");
    g_psx_dispatch = PsxDispatch{};
    interrupts_init();
    psx_ram_reset_size_request();
    psx_cycles_reset_for_boot();
    memory_init(image);
    dirty_ram_reset_for_boot();
    psx_kernel_bless_reset_for_boot();
    psx_cpu_state_init(cpu);
    memory_set_sr_ptr(&cpu->cop0[PSX_COP0_STATUS]);
    psx_irq_set_cause_ptr(&cpu->cop0[PSX_COP0_CAUSE]);
    ASSERT_EQ(psx_bios_activate(b), 1);
    if (hle == kRomHleCalls) psx_bios_hle_configure(1, 0);
    if (hle == kRomBootSkip) psx_bios_hle_configure(0, 1);
    rom_poke(ROM_EXE_MODE, mode);
    *ring0 = psx_hle_ring_seq();
    psx_scheduler_run(cpu);
}

// The event calls of the EXE give the kernel's answers whether the kernel
// runs them or HLE serves them.
inline void expect_rom_event_results() {
    EXPECT_EQ(rom_res(0), 0xF1000000u) << "OpenEvent takes the first free block";
    EXPECT_EQ(rom_res(1), 1u) << "EnableEvent";
    EXPECT_EQ(rom_res(2), 0u) << "TestEvent before delivery";
    EXPECT_EQ(rom_res(3), 0u) << "DeliverEvent";
    EXPECT_EQ(rom_res(4), 1u) << "TestEvent after delivery";
    EXPECT_EQ(rom_res(5), 0u) << "TestEvent consumed the delivery";
    EXPECT_EQ(rom_res(6), 0xF1000001u) << "second OpenEvent";
    EXPECT_EQ(rom_res(7), 2u) << "the handler ran for the two deliveries while enabled";
    EXPECT_EQ(rom_res(8), 1u) << "CloseEvent";
    EXPECT_EQ(rom_res(9), 0xFFFFFFFFu) << "OpenEvent on a full table";
    EXPECT_EQ(rom_res(15), (uint32_t)ROM_EXE_DONE_MAGIC);
}

// The HLE ring's served calls of one B0 function since ring0.
inline int rom_hle_served(uint64_t ring0, uint32_t function) {
    int n = 0;
    for (uint64_t s = ring0; s < psx_hle_ring_seq(); s++) {
        const PsxHleRecord *e = psx_hle_ring_entry(s);
        if (e && e->vector == 0xB0 && e->kind == PSX_HLE_KIND_SERVED && e->function == function) n += (int)e->count;
    }
    return n;
}

} // namespace qvtest
