/*
 * Sorts each wanted BIOS shortcut into on or unavailable, depending on whether the image has the
 * anchor for it.
 */
#include "exec/bios_hle_plan.h"

extern "C" PsxBiosHlePlan psx_bios_hle_plan(PsxBiosHleRequest r) {
    PsxBiosHlePlan p{};
    p.call_tier_on = r.call_hle && r.has_deliver_event;
    p.call_tier_unavailable = r.call_hle && !r.has_deliver_event;
    // Fast boot overrides keep_intro; without boot_skip_allowed both boot skip results stay 0.
    bool wanted = ((r.call_hle && !r.keep_intro) || r.fast_boot) && r.boot_skip_allowed;
    p.boot_skip_on = wanted && r.has_shell_entry;
    p.boot_skip_unavailable = wanted && !r.has_shell_entry;
    return p;
}
