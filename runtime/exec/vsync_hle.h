/* Load acceleration: a native stand-in for the game's VSync query routine
 * (its "return the vertical-sync count" path, argument -1), with exactly
 * the guest routine's effects and cycle cost, plus event horizons: called
 * from a listed site while the CD-ROM loads, guest time first jumps to the
 * next device event. Generated game code calls psx_vsync_query_hle_try at
 * the routine's entry; the host configures it and adds the sites; the
 * debug server switches it and reads its statistics. Emulation thread
 * only. Plain C99. */
#ifndef PSX_VSYNC_HLE_H
#define PSX_VSYNC_HLE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* Sites per list. */
#define PSX_VSYNC_HLE_MAX_SITES 48u
/* Horizons shorter than this are not worth a jump; longer ones would skip
 * more than a frame of loading. */
#define PSX_VSYNC_HLE_HORIZON_MIN 65u
#define PSX_VSYNC_HLE_HORIZON_MAX 1200000u

/* Guest addresses of the routine (0 = off), the VSync counter, and the
 * variables holding GPUSTAT's and timer 1's register addresses and the
 * last timer 1 value. Returns timer1_cache. */
/* Unconfigured, every switch on, no sites, no counts. */
void psx_vsync_hle_reset(void);
uint32_t psx_vsync_query_hle_configure(uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                                       uint32_t timer1_cache);
/* Return addresses of calls that may take a horizon (0 and duplicates are
 * ignored, and so is a site beyond the 48th). */
void psx_vsync_query_hle_add_event_horizon_site(uint32_t return_address);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t return_address);

/* Switches; each returns the stored 0 or 1. */
int psx_vsync_query_hle_set_enabled(int on);
int psx_vsync_query_hle_set_horizon_enabled(int on);
int psx_vsync_query_hle_set_extra_horizon_enabled(int on);
int psx_vsync_query_hle_set_horizon_any(int on);

/* At the routine's entry: 1 = handled, the PC slot holds where to go on
 * (the return address, or where an interrupt taken inside sent control);
 * 0 = run the guest routine. */
int psx_vsync_query_hle_try(struct CPUState *cpu, uint32_t pc);
int psx_vsync_query_hle_enter(struct CPUState *cpu, uint32_t func, uint32_t counter, uint32_t gpustat_ptr,
                              uint32_t timer1_ptr, uint32_t timer1_cache);

/* Statistics as JSON members without braces; returns the length written,
 * 0 when buf is null or too small (buf then holds ""). */
int psx_vsync_query_hle_stats_json(char *buf, size_t size);
/* Hits and skipped cycles of both site lists together (null outputs are
 * skipped). */
void psx_vsync_query_hle_horizon_totals(uint64_t *hits, uint64_t *cycles);

#ifdef __cplusplus
}
#endif

#endif
