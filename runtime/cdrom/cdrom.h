/* The CD-ROM drive controller as the guest sees it: four byte ports at
 * 0x1F801800-0x1F801803, interrupt line 2 and DMA channel 3. Called by the
 * memory bus for its ports, by the DMA controller for channel 3, by the
 * device deadline, and by the host to mount the disc and set the speed.
 * The disc is reached only through the iso_* reader interface. Emulation
 * thread only; the controller's clock is psx_cycle_count. */
#ifndef PSX_CDROM_H
#define PSX_CDROM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Speed: sector periods are divided by this for data streams (0 =
 * instant: g_instant_max_per_frame sectors per 60 Hz frame). */
extern int32_t g_disc_speed_divisor;
extern int32_t g_game_divisor;
extern int32_t g_instant_max_per_frame;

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
 * (psx_cycle_count already moved). cdrom_tick steps 33868 cycles. */
uint32_t cdrom_cycles_to_irq(uint32_t mask);
void cdrom_advance(uint32_t cycles);
void cdrom_tick(void);

/* DMA channel 3: the block size in words of the sector on offer, whether
 * a word can be taken, and the next little-endian word of the data FIFO. */
int cdrom_dma_sector_word_count(void);
int cdrom_dma_ready(void);
uint32_t cdrom_dma_read(void);

/* Speed control. */
void cdrom_set_speed(int divisor);
void cdrom_set_game_speed(int divisor);
void cdrom_notify_game_started(void);
void cdrom_set_instant_rate(int sectors_per_frame);
int cdrom_get_instant_rate(void);

/* Read state. */
int cdrom_get_setloc_lba(void);
int cdrom_get_stream_start_lba(void);
int cdrom_get_delivered_lba(void);
uint64_t cdrom_get_stream_generation(void);
int cdrom_data_read_active(void);
/* Non-zero while the controller reads data for the guest (not an audio
 * stream): loading loops may skip ahead to the next event. */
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
