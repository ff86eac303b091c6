#include <cstdio>

#include "exec/traps.h"
#include "psx_cpu.h"
#include "psx_fatal.h"

// Until the trap module lands: the critical-section calls act on SR, a
// thread change has no threads to change to, every other code is taken as
// a syscall exception into the kernel's handler (as address errors are),
// and BREAK stops the guest.
namespace {
void enter_exception(CPUState *ctx, uint32_t epc, uint32_t code) {
    uint32_t &sr = ctx->cop0[PSX_COP0_STATUS];
    uint32_t &cause = ctx->cop0[PSX_COP0_CAUSE];
    ctx->cop0[PSX_COP0_EPC] = epc;
    cause = (cause & 0x7FFFFF83u) | (code << 2);
    sr = (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu);
    ctx->pc = (sr & 0x00400000u) ? 0xBFC00180u : 0x80000080u;
}
} // namespace

extern "C" {
int psx_syscall(struct CPUState *ctx) {
    uint32_t &sr = ctx->cop0[PSX_COP0_STATUS];
    switch (ctx->gpr[4]) {
    case 1:
        ctx->gpr[2] = sr & 1u;
        sr &= ~1u;
        ctx->pc = 0;
        return 0;
    case 2:
        sr |= 0x401u;
        ctx->pc = 0;
        return 0;
    case 3:
        ctx->pc = 0;
        return 0;
    default:
        break;
    }
    enter_exception(ctx, ctx->pc, 8u);
    return 1;
}

void psx_address_error(struct CPUState *ctx, uint32_t address, uint32_t pc, uint32_t code) {
    ctx->cop0[8] = address;
    enter_exception(ctx, pc, code);
}

void psx_break(uint32_t code, uint32_t pc) {
    char msg[80];
    std::snprintf(msg, sizeof msg, "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
    psx_fatal_halt(msg);
}

void psx_bail_record(uint32_t, uint32_t, uint32_t, uint32_t) {}
}
