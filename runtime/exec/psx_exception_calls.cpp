// The out-of-line half of the inline interrupt-check test at control
// transfers: what the attention word stands for, asked in full.
#include "exec/psx_exception_calls.h"

#include "core/check_polls.h"
#include "core/netplay_seam.h"

extern "C" int psx_irq_attention_settle(const CPUState *cpu) {
    if (g_psx_exc.in_exception | g_psx_exec.call_bail | g_psx_exc.irq_check_busy | static_cast<uint32_t>(psx_check_poll_urgent()) |
        g_psx_clock.guest_time_frozen | static_cast<uint32_t>(psx_idle_skip_setting()))
        return 0;
    if (g_psx_clock.local_acc) return 0;
    if ((g_psx_bus.i_stat & g_psx_bus.i_mask & 0x7FFu) ||
        (cpu->cop0[PSX_COP0_STATUS] & cpu->cop0[PSX_COP0_CAUSE] & PSX_CAUSE_SW))
        return 0;
    if (psx_seam_netplay_active()) return 0;
    g_psx_exc.attention = 0;
    return 1;
}
