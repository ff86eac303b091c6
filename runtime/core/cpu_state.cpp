// Construction of the one guest CPU context, and the layout checks that
// keep it in step with what generated code was compiled against.
#include <cstddef>
#include <cstring>

#include "core/exceptions.h"
#include "core/memory.h"
#include "core/psx_icache.h"
#include "psx_cpu.h"

// Fixes the byte layout of CPUState at build time and fills the context with its power-on
// contents. A field that is added, moved or resized makes one of these checks fail instead of
// shifting what follows it unnoticed.
static_assert(offsetof(CPUState, gpr) == 0);
static_assert(offsetof(CPUState, pc) == 128);
static_assert(offsetof(CPUState, hi) == 132);
static_assert(offsetof(CPUState, lo) == 136);
static_assert(offsetof(CPUState, cop0) == 140);
static_assert(offsetof(CPUState, gte_data) == 268);
static_assert(offsetof(CPUState, gte_ctrl) == 396);
// The six memory callbacks lie 8 bytes apart, 528 to 568, so this layout holds only where pointers
// are 64 bits wide.
static_assert(offsetof(CPUState, read_word) == 528);
static_assert(offsetof(CPUState, write_word) == 536);
static_assert(offsetof(CPUState, read_half) == 544);
static_assert(offsetof(CPUState, write_half) == 552);
static_assert(offsetof(CPUState, read_byte) == 560);
static_assert(offsetof(CPUState, write_byte) == 568);
static_assert(offsetof(CPUState, muldiv_ready_cycle) == 576);
static_assert(offsetof(CPUState, gte_ready_cycle) == 584);
static_assert(offsetof(CPUState, ld_credit) == 592);
static_assert(offsetof(CPUState, ld_credit_index) == 625);
static_assert(offsetof(CPUState, ld_prev_target) == 626);
static_assert(offsetof(CPUState, ld_pending_target) == 627);
static_assert(offsetof(CPUState, ld_pending_credit) == 628);
static_assert(sizeof(CPUState) == 632);

extern "C" void psx_cpu_state_init(CPUState *cpu) {
    // Must come first: it also wipes the callbacks and the non-zero registers that the rest of the
    // function sets.
    std::memset(cpu, 0, sizeof *cpu);
    cpu->ld_pending_target = PSX_LD_NONE;
    cpu->gte_data[31] = 32; // LZCR: the leading-zero count of LZCS = 0
    psx_icache_reset();
    cpu->read_word = psx_read_word;
    cpu->write_word = psx_write_word;
    cpu->read_half = psx_read_half;
    cpu->write_half = psx_write_half;
    cpu->read_byte = psx_read_byte;
    cpu->write_byte = psx_write_byte;
    cpu->pc = 0xBFC00000u;
    // Bit 22 is BEV: exceptions go to the ROM vectors until the guest clears it.
    cpu->cop0[PSX_COP0_STATUS] = 0x00400000u;
    g_psx_exc.attention = 1;
}
