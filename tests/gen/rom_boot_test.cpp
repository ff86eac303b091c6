// The test ROM booted from the reset vector under the scheduler, through
// the routines the generator translated from it: the reset code and the
// shell run natively from the table, the kernel runs natively while its
// RAM copy is blessed, the test EXE runs on the interpreter and calls back
// into the kernel. Expected values are the kernel's event rules and the
// ROM's own code, never a capture of a run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/dirty_ram.h"
#include "core/psx_icache.h"
#include "exec/dirty_ram_interp.h"
#include "core/kernel_bless.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_ram_geometry.h"
#include "exec/bios_hle.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch_loop.h"
#include "exec/psx_scheduler.h"
#include "core/interrupts.h"
#include "psx_cpu.h"
#include "psxgen.h"
#include "rom.h"
#include "rom_run.h"

extern "C" const psx_bios_backend QvTestRom_psx_bios_backend;

namespace {

enum Hle { kLle = qvtest::kRomLle, kHleCalls = qvtest::kRomHleCalls, kBootSkip = qvtest::kRomBootSkip };

class RomBoot : public ::testing::Test {
protected:
    void run(uint32_t mode, Hle hle = kLle) {
        ASSERT_EQ(psx_bios_register(&QvTestRom_psx_bios_backend), 1);
        qvtest::rom_boot(&cpu, QV_TEST_ROM_BIN, &QvTestRom_psx_bios_backend, mode, static_cast<qvtest::RomHle>(hle),
                         &ring0);
    }
    static uint32_t ram(uint32_t p) { return qvtest::rom_ram(p); }
    static void poke(uint32_t p, uint32_t w) { qvtest::rom_poke(p, w); }
    static uint32_t res(uint32_t i) { return qvtest::rom_res(i); }
    static qvtest::KernelBlessStats bless() { return qvtest::kernel_bless_stats(); }
    static std::string read_text(const char *path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static uint32_t rom_symbol(const char *name) {
        const psxgen::ElfFile elf = psxgen::elf_read(QV_TEST_ROM_ELF);
        const psxgen::ElfSymbol *s = elf.find_symbol(name);
        EXPECT_NE(s, nullptr) << name;
        return s ? s->value : 0;
    }
    CPUState cpu{};
    uint64_t ring0 = 0;
};

TEST_F(RomBoot, BootsFromResetThroughTheTableAndRunsTheShellAndTheExe) {
    run(MODE_EVENTS);
    EXPECT_EQ(ram(ROM_SHELL_RAN), (uint32_t)ROM_SHELL_MAGIC);
    EXPECT_EQ(ram(ROM_SHELL_SKIPPED), 0u);
    qvtest::expect_rom_event_results();
    EXPECT_GT(g_psx_dispatch.static_hits, 20u);
    EXPECT_EQ(g_psx_dispatch.segment_misses, 0u) << "every routine was entered through its home segment";
    qvtest::KernelBlessStats b = bless();
    EXPECT_GT(b.verifies, 0u);
    EXPECT_GT(b.blessed, 0u);
    EXPECT_EQ(b.refused, 0u);
    EXPECT_GT(b.hits, b.verifies) << "blessed routines run again without a new comparison";
    for (uint64_t q = ring0; q < psx_hle_ring_seq(); q++) EXPECT_NE(psx_hle_ring_entry(q)->kind, PSX_HLE_KIND_SERVED);
}

TEST_F(RomBoot, HleServesTheEventCallsAndCallsHandlersThroughTheDeliverEventAnchor) {
    run(MODE_EVENTS, kHleCalls);
    qvtest::expect_rom_event_results();
    EXPECT_EQ(ram(ROM_SHELL_RAN), (uint32_t)ROM_SHELL_MAGIC) << "the boot skip was not armed";
    EXPECT_EQ(qvtest::rom_hle_served(ring0, 8), 6) << "OpenEvent";
    EXPECT_EQ(qvtest::rom_hle_served(ring0, 7), 4) << "DeliverEvent";
}

TEST_F(RomBoot, BootSkipReturnsFromTheShellEntryAndTheResetCodeLoadsTheExe) {
    run(MODE_EVENTS, kBootSkip);
    EXPECT_EQ(ram(ROM_SHELL_RAN), 0u);
    EXPECT_EQ(ram(ROM_SHELL_SKIPPED), 1u);
    EXPECT_EQ(res(15), (uint32_t)ROM_EXE_DONE_MAGIC);
    // The ring also holds the kernel calls of the reset code; the shell
    // entry was skipped once, at the shell's address.
    int skips = 0;
    for (uint64_t q = ring0; q < psx_hle_ring_seq(); q++)
        if (psx_hle_ring_entry(q)->kind == PSX_HLE_KIND_SHELL_SKIPPED) {
            skips++;
            EXPECT_EQ(psx_hle_ring_entry(q)->vector, 0x30000u);
        }
    EXPECT_EQ(skips, 1);
}

TEST_F(RomBoot, TheShellEnteredThroughKusegIsFoundAndCountedAsASegmentMiss) {
    run(MODE_SHELL_PING);
    EXPECT_EQ(res(0), (uint32_t)ROM_SHELL_PING + 1u);
    EXPECT_EQ(g_psx_dispatch.segment_misses, 1u);
}

TEST_F(RomBoot, AKernelPatchInsideItsPatchRangeKeepsTheRoutineNative) {
    run(MODE_PATCH_INSIDE);
    EXPECT_EQ(res(0), 1u);
    EXPECT_EQ(res(1), 1u);
    EXPECT_EQ(res(2), 1u);
    qvtest::KernelBlessStats b = bless();
    EXPECT_EQ(b.refused, 0u);
    EXPECT_GE(b.skips, 1u) << "the comparison passed over the patch range";
    EXPECT_EQ(res(15), (uint32_t)ROM_EXE_DONE_MAGIC);
}

TEST_F(RomBoot, AKernelPatchOutsideThePatchRangesIsRefusedAndRunsInterpreted) {
    run(MODE_PATCH_OUTSIDE);
    EXPECT_EQ(res(0), 1u);
    EXPECT_EQ(res(1), 2u) << "the patched instruction ran, so the translation did not";
    EXPECT_EQ(res(2), 2u);
    EXPECT_GE(bless().refused, 1u);
    EXPECT_EQ(res(15), (uint32_t)ROM_EXE_DONE_MAGIC);
}

TEST_F(RomBoot, ASoftwareInterruptIsTakenAtTheCompiledCheckAfterTheCauseWrite) {
    run(MODE_SWI);
    EXPECT_EQ(ram(ROM_IRQ_COUNT), 1u);
    EXPECT_EQ(res(0), 1u) << "the kernel read the count after the interrupt had been taken";
    EXPECT_EQ(ram(ROM_IRQ_EPC), rom_symbol("k_swi_after"));
    EXPECT_EQ(res(15), (uint32_t)ROM_EXE_DONE_MAGIC);
}

// A resume wrapper enters its routine at the resume point, not at the top:
// from k_swi_after the routine only reads the interrupt count and returns;
// from its top it would raise the software interrupt first.
TEST_F(RomBoot, AResumeKeyRunsItsRoutineFromTheResumePoint) {
    run(0);
    ASSERT_EQ(res(15), (uint32_t)ROM_EXE_DONE_MAGIC);
    poke(ROM_IRQ_COUNT, 0x77);
    const uint32_t ret = 0x80010000u;
    cpu.gpr[31] = ret;
    cpu.gpr[2] = 0;
    const uint64_t hits = g_psx_dispatch.static_hits;
    EXPECT_EQ(psx_dispatch_call(&cpu, rom_symbol("k_swi_after"), ret), 1);
    EXPECT_EQ(cpu.gpr[2], 0x77u);
    EXPECT_EQ(ram(ROM_IRQ_COUNT), 0x77u) << "no interrupt was raised";
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x300u, 0u);
    EXPECT_EQ(g_psx_dispatch.static_hits, hits + 1) << "one table routine ran, the wrapper of the resume point";
    // The wrapper is named for the point's ROM address in KSEG1 form.
    const uint32_t rom_form = 0xBFC00000u + 0x10000u + (rom_symbol("k_swi_after") - 0x500u);
    char name[64];
    std::snprintf(name, sizeof name, "QvTestRom_func_%08X_cont_%08X", rom_symbol("k_swi"), rom_form);
    const std::string gen = read_text(QV_TEST_ROM_GEN_C);
    EXPECT_NE(gen.find(std::string("void ") + name + "(CPUState *c) { c->pc = 0x"), std::string::npos) << name;
}

// Kernel code has the load delay slot. The same kernel routine run through
// the table and on the interpreter ends alike, and as the R3000's load
// delay rules say.
TEST_F(RomBoot, KernelCodeWithLoadDelaysRunsNativelyAsTheInterpreterRunsIt) {
    run(0);
    ASSERT_EQ(res(15), (uint32_t)ROM_EXE_DONE_MAGIC);
    const uint32_t data[4] = {0x100u, 0x20000u, 0xAABBCCDDu, 7u};
    std::memcpy(memory_get_ram_ptr() + 0x1F000u, data, sizeof data);
    const std::vector<uint8_t> ram0(memory_get_ram_ptr(), memory_get_ram_ptr() + psx_ram_size());
    const CPUState cpu0 = cpu;
    const uint32_t fn = rom_symbol("k_delay_mix"), ret = 0x80010000u;
    struct End {
        CPUState cpu;
        std::vector<uint8_t> ram;
        uint64_t cycles, hits, interpreted;
    };
    auto one = [&](bool native) {
        std::memcpy(memory_get_ram_ptr(), ram0.data(), ram0.size());
        cpu = cpu0;
        for (int r = 8; r < 26; r++) cpu.gpr[r] = 0x1000u * r;
        cpu.gpr[4] = 0x8001F000u;
        cpu.gpr[31] = ret;
        psx_icache_reset();
        dirty_ram_ld_delay_discard();
        psx_cyc_batch_flush();
        const uint64_t c0 = psx_get_cycle_count(), h0 = g_psx_dispatch.static_hits, i0 = g_interp.insns_run;
        if (native) {
            EXPECT_EQ(psx_dispatch_call(&cpu, fn, ret), 1);
        } else {
            cpu.pc = fn;
            for (int steps = 0; cpu.pc != ret && steps < 1000; steps++) EXPECT_TRUE(dirty_ram_dispatch(&cpu, cpu.pc, ret));
            EXPECT_EQ(cpu.pc, ret);
        }
        psx_cyc_batch_flush();
        return End{cpu, std::vector<uint8_t>(memory_get_ram_ptr(), memory_get_ram_ptr() + psx_ram_size()),
                   psx_get_cycle_count() - c0, g_psx_dispatch.static_hits - h0, g_interp.insns_run - i0};
    };
    const End interp = one(false);
    const End native = one(true);
    EXPECT_EQ(interp.hits, 0u);
    EXPECT_GT(interp.interpreted, 25u);
    EXPECT_EQ(native.hits, 1u);
    EXPECT_EQ(native.interpreted, 0u);
    const struct {
        int reg;
        uint32_t value;
    } expected[] = {
        {2, 0x7798DF43u}, {3, 0xB200u}, {9, 0xCCDD0000u}, {12, 0xB100u}, {13, 0xAABBCCDDu}, {14, 0x55u}, {24, 0x100u},
    };
    for (const auto &e : expected) {
        EXPECT_EQ(native.cpu.gpr[e.reg], e.value) << "native r" << e.reg;
        EXPECT_EQ(interp.cpu.gpr[e.reg], e.value) << "interpreted r" << e.reg;
    }
    for (int r = 0; r < 32; r++) EXPECT_EQ(native.cpu.gpr[r], interp.cpu.gpr[r]) << "r" << r;
    EXPECT_EQ(native.cpu.hi, interp.cpu.hi);
    EXPECT_EQ(native.cpu.lo, interp.cpu.lo);
    EXPECT_TRUE(native.ram == interp.ram);
    EXPECT_EQ(native.cycles, interp.cycles);

    // A load in a taken branch's delay slot: the target's first
    // instruction sees the old value (5), the next one the loaded 7.
    cpu = native.cpu;
    cpu.gpr[31] = ret;
    EXPECT_EQ(psx_dispatch_call(&cpu, rom_symbol("k_delay_branch"), ret), 1);
    EXPECT_EQ(cpu.gpr[3], 12u);
    EXPECT_EQ(cpu.gpr[15], 7u);
}

TEST_F(RomBoot, AVblankInterruptIsTakenAtTheCompiledCheckOfALoopBranch) {
    run(MODE_WAIT_IRQ);
    EXPECT_GE(res(0), 1u);
    EXPECT_EQ(ram(ROM_IRQ_EPC), rom_symbol("k_wait_loop")) << "the check before the taken branch";
    EXPECT_EQ(res(15), (uint32_t)ROM_EXE_DONE_MAGIC);
}

} // namespace
