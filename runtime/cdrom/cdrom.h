/* The CD-ROM drive controller as the guest sees it: four byte ports at
 * 0x1F801800-0x1F801803, interrupt line 2 and DMA channel 3. Called by the
 * memory bus for its ports, by the DMA controller for channel 3, by the
 * device deadline, and by the host to mount the disc and set the speed.
 * The disc is reached only through the iso_* reader interface. Emulation
 * thread only; the controller's clock is g_psx_clock.cycle_count. */
#ifndef PSX_CDROM_H
#define PSX_CDROM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Resets the controller; with a path, mounts that image in place of the
 * open one (a failed open leaves no disc). */
void cdrom_init(const char *path);
int cdrom_has_disc(void);
int cdrom_mounted_sector_count(void);
int cdrom_mounted_track_count(void);

/* Port window; byte values. */
uint32_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value);

/* Device deadline: cycles to the controller's next event when interrupt 2
 * is in mask, 0xFFFFFFFF for none; then the step over elapsed cycles
 * (g_psx_clock.cycle_count already moved). cdrom_tick steps 33868 cycles. */
uint32_t cdrom_cycles_to_irq(uint32_t mask);
void cdrom_advance(uint32_t cycles);
/* Nonzero when a step changes nothing (cdrom_advance returns at once). */
int cdrom_steps_idle(void);
void cdrom_tick(void);

/* DMA channel 3: the block size in words of the sector on offer, whether
 * a word can be taken, and the next little-endian word of the data FIFO. */
int cdrom_dma_sector_word_count(void);
int cdrom_dma_ready(void);
uint32_t cdrom_dma_read(void);

/* Save-state section: 23744 bytes written; the 4935- and 23739-byte forms
 * of older states load too. Times are kept as cycles remaining. A section
 * is decoded and checked whole before anything changes: a refused one
 * (0) leaves the controller as it was. The resync re-bases the sector
 * timing and restarts the lid from the restored status. */
int cdrom_snapshot_bytes(void);
void cdrom_snapshot_write(uint8_t *buf);
int cdrom_snapshot_validate(const uint8_t *buf, int size);
int cdrom_snapshot_read(const uint8_t *buf, int size);
void cdrom_resync_deadlines_after_restore(void);

/* Speed control. */
/* Speed: sector periods are divided by this for data streams (0 =
 * instant: the instant rate's sectors per 60 Hz frame). */
void cdrom_set_speed(int divisor);
int cdrom_get_speed(void);
void cdrom_set_game_speed(int divisor);
void cdrom_notify_game_started(void);
void cdrom_set_instant_rate(int sectors_per_frame);
int cdrom_get_instant_rate(void);

/* Lid and disc roster. Opening the lid stops the drive and posts INT5
 * [0x11, 0x08]; two emulated seconds later it closes with the shell-open
 * bit latched until Getstat. The roster holds up to 8 image paths; a
 * selection swaps the mounted image behind a lid cycle. Indexes are
 * 1-based. */
void debug_force_cd_reinsert(void);
void cdrom_disc_roster_set(const char *const *paths, int count, int selected);
int cdrom_disc_roster_count(void);
const char *cdrom_disc_roster_path(int index);
int cdrom_disc_selected(void);
/* 1 when the roster image was mounted. */
int cdrom_disc_select(int index);

/* Warm routes: a known sequence of Setloc targets, armed by a Setloc to
 * arm_lba and followed while each next Setloc matches, is read at `rate`
 * sectors per 60 Hz frame. 1 when registered. */
int cdrom_register_warm_route(int arm_lba, const int *lbas, int count, int rate);
int cdrom_warm_route_set_enabled(int on);
/* The route statistics as JSON members (no braces); the length written,
 * 0 when the buffer is too small or missing. */
int cdrom_warm_route_stats_json(char *buf, int size);

/* Resident reads: the mod runtime completes a whole ReadN range, or feeds
 * its next sector, from data it holds; both check the data against the
 * disc first and refuse (0, nothing changed) on any mismatch or while the
 * controller has anything outstanding. The completion's copy callback
 * places the range in guest memory and returns non-zero on success. */
typedef int (*CdromResidentCopyFn)(void *user);
int cdrom_resident_complete_read(int start_lba, int count, const uint8_t *last_sector_data,
                                 CdromResidentCopyFn copy, void *user);
int cdrom_resident_feed_sector(int lba, const uint8_t *data);

/* Post-load boost: after a state load pending delays are capped for 180
 * frames; the host calls the vblank step once per emulated frame. */
void cdrom_accelerate_after_savestate(void);
void cdrom_savestate_boost_vblank(void);
int cdrom_savestate_cd_wait_active(void);
int cdrom_savestate_boost_vblanks_remaining(void);

/* Sector bursts (runs of stored sectors less than 30 frames apart), the
 * record behind cdrom_load_in_progress. Frames are the diagnostics frame
 * counter, ticks host milliseconds. */
typedef struct CdromBurst {
    uint32_t first_frame;
    uint32_t last_frame;
    uint64_t first_tick_ms;
    uint64_t last_tick_ms;
    uint32_t sectors;
    uint32_t rate;
    uint32_t divisor;
    uint32_t reserved;
} CdromBurst;
/* Newest first; at most 128. */
int cdrom_get_bursts(CdromBurst *out, int capacity);
int cdrom_get_burst_total(void);

/* Read state. */
int cdrom_get_setloc_lba(void);
int cdrom_get_stream_start_lba(void);
int cdrom_get_delivered_lba(void);
uint64_t cdrom_get_stream_generation(void);
int cdrom_data_read_active(void);
/* Non-zero while the guest is loading: reading data (not an XA stream),
 * or within 30 frames of the last sector burst. */
int cdrom_load_in_progress(void);
int cdrom_xa_stream_active(void);
int cdrom_fmv_stream_pending(void);

/* Diagnostics counters. Read failures are sectors the disc could not give
 * (delivered as zeros); the first of each read stream is also printed. */
uint64_t cdrom_get_dataready_fires(void);
uint64_t cdrom_get_read_failures(void);
typedef struct CdromStreamCounters {
    uint64_t ring_starved;
    uint64_t ring_dropped;
    uint64_t int1_pended;
    uint64_t int1_lost;
    uint64_t dataready_fires;
    uint64_t accel_consumer_waits;
    uint64_t accel_consumer_wait_cycles;
    uint64_t read_failures;
} CdromStreamCounters;
void cdrom_get_stream_counters(CdromStreamCounters *out);

#ifdef __cplusplus
}
#endif

#endif
