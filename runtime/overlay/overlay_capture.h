/* Overlay capture: the store that writes overlay_captures.json (RAM
 * windows of code that ran, with their bytes and entry points) with its
 * content-addressed history, the DMA hooks that preserve code about to be
 * overwritten and keep load records, and automatic capture, which freezes
 * a snapshot now and then, writes it on a worker thread and asks the code
 * provider to compile it. Configured by the host shell before the session;
 * the hooks and the tick run on the emulation thread. */
#ifndef PSX_OVERLAY_CAPTURE_H
#define PSX_OVERLAY_CAPTURE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void autocompile_shutdown(void);
void overlay_autocapture_shutdown(void);
/* Joins the writer, frees any kept job and puts the whole automatic capture
 * back to its start (off, no marks, counters, provider or clock seams). */
void overlay_autocapture_reset(void);
void overlay_capture_wait_pending(void);
/* Waits for the writer, then puts the store back to its start: disabled,
 * not armed, no load records, the default path, no history. */
void overlay_capture_reset(void);
void overlay_capture_write_json(void);

/* --- Configuration (before the session). --- */
/* Null or empty selects "overlay_captures.json"; 0 when 768 bytes or
 * longer. Starts the preserve writer. */
int overlay_capture_set_path(const char *path);
/* The path "<dir>/overlay_captures.json" (dir null = "."). */
void overlay_capture_init(const char *dir);
void overlay_capture_set_out_dir(const char *dir);
void overlay_capture_set_enabled(int on);
/* Durable history: an addendum line per new content beside the captures
 * file, and a copy in persist_dir when it is non-empty. */
int overlay_capture_configure_history(int enabled, const char *persist_dir, const char *game_id);

/* --- Queries. --- */
uint32_t overlay_capture_count(void);
/* CRC-32 of [phys, phys + size) rebuilt from the load records (zero
 * elsewhere); 0 when out of memory. */
uint32_t overlay_capture_get_region_crc(uint32_t phys, uint32_t size);
/* 1 once the first DMA landing after game start armed capture. */
int overlay_capture_armed(void);

/* --- Snapshots (shared with automatic capture). --- */
typedef struct overlay_capture_snapshot {
    uint8_t *ram;             /* RAM size bytes */
    uint32_t *dispatch_pc;    /* 65536 words */
    uint32_t *dispatch_seg;   /* 3 x 65536 words: KUSEG, KSEG0, KSEG1 */
    uint32_t *exec_pc;        /* 65536 words */
    uint32_t *exec_pages;     /* page_words words, one bit per 4 KiB page */
    uint32_t page_words;
    uint32_t ram_size;        /* RAM size when the copy was taken */
    uint64_t result;          /* signature of the committed file, 0 = none */
    uint64_t seq;
    uint64_t retry_frame;
    uint32_t retry_count;
} overlay_capture_snapshot;

/* Frozen copy of RAM and the bitmaps, with the executed pages of
 * [start, end) padded by a page on each side; null when out of memory. */
overlay_capture_snapshot *capture_snapshot_create(uint32_t start, uint32_t end);
void capture_snapshot_free(overlay_capture_snapshot *snap);
/* Writes and commits a captures file from the snapshot; its signature or
 * 0. Any thread. */
uint64_t write_and_commit_snapshot(const overlay_capture_snapshot *snap, const char *reason, uint64_t seq);
int preserve_writer_start(void);
/* Takes ownership of snap (freed even on failure); 1 when queued. */
int preserve_snapshot_enqueue_owned(overlay_capture_snapshot *snap);

/* --- Automatic capture (once per host frame, emulation thread). --- */
void overlay_autocapture_tick(void);
void overlay_autocapture_set_enabled(int on);
void overlay_autocapture_get_status(uint32_t *enabled, uint32_t *triggers, uint64_t *last_delta);
uint64_t overlay_autocapture_last_insns_delta(void);
void overlay_autocapture_get_futility(uint32_t *backoff, uint32_t *futile);
const char *overlay_autocapture_gate_name(void);
uint64_t overlay_autocapture_ms_since_sample(void);
void overlay_autocapture_get_gates(uint32_t *armed, int32_t *write_state, uint32_t *job_pending,
                                   uint32_t *job_retries, uint32_t *sig_pending, uint32_t *provider_attempts);
/* Shutdown's hand-over of a job that waits for a retry (wait_pending):
 * the job, or null; the caller owns it. */
overlay_capture_snapshot *overlay_autocapture_take_pending_job(void);
/* Test seams: the provider asked for compiles (null = the active code
 * provider) and the millisecond clock (null = the host's monotonic clock). */
struct CodeProvider;
void overlay_autocapture_set_provider(const struct CodeProvider *provider);
void overlay_autocapture_set_clock(uint64_t (*now_ms)(void));

/* DMA into RAM: before `bytes` bytes land at physical RAM offset `phys`,
 * and after, with the bytes now in RAM. */
void overlay_capture_before_dma(uint32_t phys, uint32_t bytes);
void overlay_capture_on_dma(uint32_t phys, uint32_t bytes, const uint8_t *data);

/* The runtime compiler's operations (the code provider's table). */
int autocompile_configured(void);
int autocompile_request(void);
int autocompile_busy(void);
void autocompile_poll_main(void);
int autocompile_failing(void);

#ifdef __cplusplus
}
#endif

#endif
