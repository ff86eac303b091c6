/* The guest cycle profile: the cycle accounting calls the installed
 * sampler every configured number of guest cycles (PSX_GCP_PERIOD, 4096 by
 * default), and the sampler stores where the guest is (function, block,
 * return address, native overlay routine, current function, execution
 * phase, exception flag) into a 524288-record ring, read by the gcp_ring
 * command or written out as CSV. Installed only while the recorders are on
 * (diag_recorders.h): with it removed the cycle accounting pays one test
 * of the period. Emulation thread only. */
#ifndef PSX_GUEST_CYCLE_PROFILE_H
#define PSX_GUEST_CYCLE_PROFILE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GCP_RING_LEN 524288u
#define GCP_DEFAULT_PERIOD 4096u
/* Shorter periods would sample on nearly every charge. */
#define GCP_MIN_PERIOD 64u

typedef struct GcpRecord {
    uint64_t cycle;
    uint32_t frame;    /* debug frame */
    uint32_t block;    /* the last interpreted block entered */
    uint32_t fn;       /* g_psx_last_fn_entry */
    uint32_t ra;       /* debug_guest_ra */
    uint32_t native;   /* native overlay routine in progress */
    uint32_t disp;     /* g_debug_current_func_addr */
    uint32_t weight;   /* guest cycles the sample stands for */
    uint8_t phase;     /* g_psx_exec.exec_phase */
    uint8_t flags;     /* 1 inside an exception handler */
} GcpRecord;

/* Reads PSX_GCP_PERIOD (unsigned, base prefix allowed; 0, values below 64,
 * signs and non-numbers give 4096 with one line), installs the sampler
 * into the cycle accounting and returns the period. */
uint32_t guest_cycle_profile_install(void);
/* Removes the sampler from the cycle accounting; the ring stays. */
void guest_cycle_profile_uninstall(void);
/* The period a value of PSX_GCP_PERIOD gives (null or empty: 4096); *bad
 * (may be null) is set when the value was refused. */
uint32_t guest_cycle_profile_parse_period(const char *text, int *bad);

void gcp_record(uint64_t cycle, uint32_t weight);

uint32_t guest_cycle_profile_period(void);
/* Uninstalls the profile and forgets its samples and period. */
void guest_cycle_profile_reset(void);
uint64_t guest_cycle_profile_total(void);
uint32_t guest_cycle_profile_capacity(void);
/* The oldest sequence still held: total - 524288, or 0. */
uint64_t guest_cycle_profile_oldest(void);
/* 1 with the record when the sequence is among the newest 524288. */
int guest_cycle_profile_get(uint64_t seq, GcpRecord *out);
/* Writes the held records whose frame lies in [lo, hi] as CSV at a client
 * name inside the diagnostics output folder (debug_client_path.h): the
 * header "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp" and
 * one row per record. Inside a debug command the rows are formatted and
 * written on the writer thread, the reply waiting for them. Returns 1, or
 * 0 with one line naming the file and the reason in err (may be null)
 * when it cannot be written. rows and weight (may be null) get the row
 * count and the summed weights. */
int guest_cycle_profile_write_csv(const char *path, uint64_t frame_lo, uint64_t frame_hi, uint64_t *rows,
                                  uint64_t *weight, char *err, size_t err_cap);

#ifdef __cplusplus
}
#endif

#endif
