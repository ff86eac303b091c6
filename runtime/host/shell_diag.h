/* Diagnostics of the host shell: the post-load probe, which logs the
 * machine's progress for 300 VBlanks after a state is restored; the OpenXR
 * readiness receipt, a one-shot JSON file an outside harness waits for;
 * the guest-stack profile and the menu-host state as JSON for the debug
 * server; and the guest-RAM reader of the cycle-scale RAM gate. None of it
 * changes the emulation. The probe and the receipt run in the VBlank
 * callback; the JSON functions on the caller's thread. */
#ifndef PSX_HOST_SHELL_DIAG_H
#define PSX_HOST_SHELL_DIAG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- post-load probe ---- */

/* What one probe VBlank reads: counters (reported as deltas) and state. */
typedef struct PostLoadSample {
    uint64_t swaps, skips, dirty_marks, gp0, vb_raised, vb_delivered, vb_acked, stores;
    uint64_t chk[6], ci[6];
    uint64_t cycles, adv_n, adv_sum, adv_svc, dirty_blocks, dirty_insns, dirty_pumps;
    uint64_t idle_n, idle_cycles, hz_n, hz_cycles;
    uint32_t adv_max;
    int force, rect_dirty;
    double host_ms;
    uint32_t live, ra, irq_pc, resume, func, store, idle, sr, cause, tcb, istat, imask;
    int32_t gp9f8, gpA48;
    int unit, disp, exc, cool;
    uint32_t fb_w, fb_h, fb_x, fb_y;
    int dis, d24;
    int cd_pend, cd_cmd, cd_dly, cd_read, cd_rdly, xa, wait, boost;
} PostLoadSample;

/* Reads PSX_POST_LOAD_PROBE once (on when it begins with "1") and arms the
 * probe for 300 VBlanks, or disarms it. */
void post_load_probe_arm(void);
void post_load_probe_on_vblank(int turbo, int reached);
void post_load_probe_stall_pc_dump(const char *tag);
void post_load_probe_live_pc_dump(const char *tag);
/* Where the probe reads its samples (tests); null restores the machine's. */
void post_load_probe_set_sampler(void (*sampler)(PostLoadSample *out));
void post_load_probe_reset_for_tests(void);

/* ---- OpenXR readiness receipt ---- */

/* Records a start-up state-load request (error null when it was queued);
 * returns the save-state status generation it saw. */
int openxr_ready_record_load_request(int slot, const char *error);
void openxr_ready_report_tick(uint64_t frame);
void openxr_ready_reset_for_tests(void);

/* ---- guest-stack profile ---- */

/* The host frame measures the stack at every VBlank and keeps every 128th
 * frame (video/present_telemetry.h); this reads that record. sample adds
 * one kept sample as the frame would (tests), reset forgets them all. */
void stack_profile_sample(uint32_t frame, uint32_t kb);
void stack_profile_reset(void);
/* {"now","max_kb","stride","count","samples":[...]}: the samples oldest
 * first while room remains; the length written (0 when the buffer cannot
 * hold the opening and the closing). */
int stack_profile_json(char *buf, int size);

/* ---- cycle-scale RAM gate ---- */

/* width bytes from address (masked into RAM), little-endian; 0 without RAM. */
uint32_t gcs_gate_read_ram(uint32_t address, uint32_t width);
uint32_t gcs_read_ram_from(const uint8_t *ram, uint32_t ram_size, uint32_t address, uint32_t width);

#ifdef __cplusplus
}
#endif

#endif
