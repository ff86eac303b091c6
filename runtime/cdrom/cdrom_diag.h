/* Diagnostics of the CD-ROM controller beyond its trace rings
 * (cdrom_trace.h): the sector timing ring with its statistics, the delay
 * probes, the debug snapshot and a copy of the last sector. The
 * controller is the only writer (emulation thread); the debug server and
 * reports read the timing ring without locks, checking each record's
 * sequence. The cdrom_diag_* functions are the controller's hooks. */
#ifndef PSX_CDROM_DIAG_H
#define PSX_CDROM_DIAG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CDROM_TIMING_SIZE 4096u

/* Timing record flags. */
#define CDROM_TIMING_STORED 0x01u
#define CDROM_TIMING_STORED_DURING_DMA 0x02u
#define CDROM_TIMING_HELD 0x04u
#define CDROM_TIMING_LOST 0x08u
#define CDROM_TIMING_POSTED 0x10u
#define CDROM_TIMING_RAISED 0x20u

/* One due data sector: when it was scheduled and served, when its INT1
 * was posted and raised at the interrupt controller. */
typedef struct CdromTimingRecord {
    uint64_t seq;
    uint64_t scheduled;
    uint64_t service;
    uint64_t posted;
    uint64_t raised;
    uint32_t frame;
    int32_t lba;
    uint8_t flags;
    uint8_t reserved[7];
} CdromTimingRecord;

uint64_t cdrom_timing_total(void);
/* 1 and a copy when record `seq` is still in the ring. */
int cdrom_timing_record(uint64_t seq, CdromTimingRecord *out);
/* Starts the statistics window at the current count and cycle and zeroes
 * the probes. */
void cdrom_timing_reset(void);
/* The window's statistics as JSON members (no braces); the length
 * written, 0 when the buffer is too small or missing. */
int cdrom_timing_stats_json(char *buf, int size);

/* Delay probes: count and summed scheduled delay of each kind. */
typedef enum CdromProbe {
    CDROM_PROBE_READ_START,
    CDROM_PROBE_PAUSE,
    CDROM_PROBE_SEEK,
    CDROM_PROBE_MOTOR,
    CDROM_PROBE_STOP,
    CDROM_PROBE_KINDS
} CdromProbe;

typedef struct CdromLastSectorInfo {
    uint32_t fifo_has_unread;
    uint32_t fifo_pos;
    uint32_t fifo_size;
    int32_t lba;
    int32_t size;
    uint32_t frame;
    uint8_t mode;
    uint8_t have_raw;
    uint8_t zero[2];
} CdromLastSectorInfo;

/* Copies up to `length` bytes of the last sector from `offset`; the bytes
 * copied (0 without a destination or a sector, or past its end). */
int cdrom_debug_copy_last_sector(int offset, int length, uint8_t *dst, CdromLastSectorInfo *info);

/* The controller at a glance for the debug server. */
typedef struct CdromDebugSnapshot {
    uint64_t trace_seq;
    uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
    uint8_t seek_min, seek_sec, seek_sect, pending_cmd, queued_cmd, queued;
    uint32_t queued_param_count;
    uint32_t disc_ready, param_count, response_read, response_count;
    uint32_t fifo_pos, fifo_has_unread, fifo_size;
    uint32_t reading;
    uint32_t read_min, read_sec, read_sect;
    uint8_t read_cmd, filter_file, filter_channel, cd_muted;
    int32_t read_delay;
    uint32_t present_cycles_left;
    uint32_t pending_armed;
    uint32_t pending_cycles_left;
    uint32_t pending_stage;
    int32_t disc_speed_divisor;
    uint32_t i_stat;
    int32_t last_sector_lba;
    int32_t last_sector_size;
    uint32_t last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw;
    uint8_t zero0[22];
    uint64_t int1_pended, int1_lost, ring_starved, ring_dropped;
    uint64_t accel_consumer_waits, accel_consumer_wait_cycles;
    uint8_t pending_dataready;
    uint8_t zero1[7];
} CdromDebugSnapshot;

void cdrom_debug_snapshot(CdromDebugSnapshot *out);

#ifdef __cplusplus
static_assert(offsetof(CdromDebugSnapshot, queued_param_count) == 20, "snapshot layout");
static_assert(offsetof(CdromDebugSnapshot, read_cmd) == 68, "snapshot layout");
static_assert(offsetof(CdromDebugSnapshot, last_sector_mode) == 112, "snapshot layout");
static_assert(offsetof(CdromDebugSnapshot, int1_pended) == 136, "snapshot layout");
static_assert(offsetof(CdromDebugSnapshot, pending_dataready) == 184, "snapshot layout");
static_assert(sizeof(CdromLastSectorInfo) == 28, "last-sector info layout");
#endif

/* Hooks of the controller. A due sector begins a record (the current
 * one until the next begins); the sector's storing, hold-back and INT1
 * mark it. */
void cdrom_diag_timing_begin(int32_t lba);
void cdrom_diag_timing_stored(int during_dma);
void cdrom_diag_timing_held(int lost_previous);
void cdrom_diag_timing_posted(int held);
void cdrom_diag_timing_raised(void);
void cdrom_diag_timing_end(void);
void cdrom_diag_timing_set_next_due(uint64_t due);
void cdrom_diag_stream_start(void);
void cdrom_diag_probe(CdromProbe kind, int64_t cycles);
/* After a restore: the next-due stamp, and no record waiting. */
void cdrom_diag_resync_timing(uint64_t next_due);

#ifdef __cplusplus
}
#endif

#endif
