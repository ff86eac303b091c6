/* Load acceleration state of the CD-ROM controller that lives apart from
 * the drive record: the warm routes (known Setloc sequences that are read
 * at a set rate) and the sector-burst ring behind load detection. The
 * controller (cdrom.cpp) calls these from its Setloc, period selection
 * and sector store; the public entry points are in cdrom.h. Emulation
 * thread only. */
#ifndef PSX_CDROM_ACCEL_H
#define PSX_CDROM_ACCEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CDROM_WARM_ROUTES_MAX 16
#define CDROM_WARM_ROUTE_ENTRIES 64
#define CDROM_BURSTS 128
/* A burst ends after this many frames without a stored sector. */
#define CDROM_BURST_GAP_FRAMES 30

/* Forgets every route, the tracking and the bursts (cdrom_init). */
void cdrom_accel_clear_routes(void);
/* Tracking inside a valid Setloc to LBA t. */
void cdrom_warm_route_on_setloc(int32_t t);
/* Disarms the tracking without counting a mismatch (disc change). */
void cdrom_warm_route_disarm(void);
/* Non-zero while a route is followed. */
int cdrom_warm_route_active(void);
/* The sector period of the followed route; its rate (0 when the index is
 * invalid) through rate_out. */
int64_t cdrom_warm_route_period(int32_t *rate_out);
void cdrom_warm_route_note_wait(uint32_t cycles);
void cdrom_warm_route_note_sector(void);

/* Burst bookkeeping for one stored sector. */
void cdrom_burst_note_sector(uint32_t frame, uint64_t tick_ms, uint32_t rate, uint32_t divisor);
/* Newest burst's last frame; 0 through has with no burst. */
int cdrom_burst_recent(uint32_t frame);

#ifdef __cplusplus
}
#endif

#endif
