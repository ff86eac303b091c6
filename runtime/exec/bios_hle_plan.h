/* The HLE plan: which BIOS shortcuts a launch turns on, from what was
 * asked for and what the active image's anchors allow. A pure function
 * the launch code calls once before configuring BIOS HLE. */
#ifndef PSX_BIOS_HLE_PLAN_H
#define PSX_BIOS_HLE_PLAN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxBiosHleRequest {
    uint32_t call_hle;          /* kernel-call HLE requested */
    uint32_t keep_intro;        /* keep the BIOS intro */
    uint32_t fast_boot;         /* fast boot requested */
    uint32_t has_deliver_event; /* image has a DeliverEvent anchor */
    uint32_t has_shell_entry;   /* image has a shell entry anchor */
    uint32_t boot_skip_allowed; /* boot skip permitted for this launch */
} PsxBiosHleRequest;

typedef struct PsxBiosHlePlan {
    uint32_t call_tier_on;
    uint32_t boot_skip_on;
    uint32_t call_tier_unavailable;
    uint32_t boot_skip_unavailable;
} PsxBiosHlePlan;

PsxBiosHlePlan psx_bios_hle_plan(PsxBiosHleRequest request);

#ifdef __cplusplus
}
#endif

#endif
