/* What the host frame asks of netplay and the rollback self-check each
 * VBlank: the self-check's frame steps (netplay/psx_selfcheck.h), the
 * compiled-out session's answers (netplay/netplay.h), and the two Start
 * diagnostics of the pad road. */
#ifndef PSX_NETPLAY_FRAME_H
#define PSX_NETPLAY_FRAME_H

#include <stdint.h>

#include "netplay/netplay.h"
#include "netplay/psx_selfcheck.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Start diagnostics. Each switch is read once, on first use, and is on
 * only when its variable is exactly "1". */
int psx_start_bisect_enabled(void);
int psx_start_bisect_no_gc_update_in_admit(void);
int psx_start_bisect_no_tiphold_capture(void);
int psx_start_bisect_no_catchup(void);
int psx_start_bisect_no_replay_produce(void);
int psx_start_bisect_spin_log(void);
/* One Start sample of each stage (negative: not sampled). */
void psx_start_bisect_log(const char *path, uint32_t sim, int sdl_start, int cap_start, int deb_start,
                          int sio_start, int latch, int tip_hold, int resim);
int psx_start_consumer_enabled(void);
/* Grows by one per call from 1 while the switch is on, else 0. */
uint32_t psx_start_consumer_offline_frame(void);
/* The Start bit of an active-low word seen by the game, slots 0 and 1. */
void psx_start_consumer_note(int slot, uint32_t sim, uint16_t buttons);

#ifdef __cplusplus
}
#endif

#endif
