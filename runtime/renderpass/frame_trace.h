/* The frame trace: a ring of per-frame timing records of the stereo and
 * pair renderer. The pair driver opens a record, the render transaction
 * and the mod interface add stage times, counts and flags, the driver
 * commits it. One thread writes; readers on any thread copy whole records
 * (a record rewritten meanwhile is retried or skipped, never torn). Every
 * writer returns at once unless a record is open, so a trace that is off
 * costs a branch per call. Switches: PSX_FRAME_TRACE (on/off) and
 * PSX_FRAME_TRACE_CAP (records, 64..4096, rounded up to a power of two).
 * Plain C99. */
#ifndef PSX_FRAME_TRACE_H
#define PSX_FRAME_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_FRAME_TRACE_STAGES 29u
#define PSX_FRAME_TRACE_MAX_CAP 4096u
#define PSX_FRAME_TRACE_DEFAULT_CAP 2048u
#define PSX_FRAME_TRACE_TEXT 24u

/* Flag bits, in the order of the name lists of every output. */
#define PSX_FRAME_TRACE_PUBLISHED 0x1u
#define PSX_FRAME_TRACE_STALE 0x2u
#define PSX_FRAME_TRACE_SHED 0x4u
#define PSX_FRAME_TRACE_FAILED 0x8u
#define PSX_FRAME_TRACE_XR_EMPTY 0x10u
#define PSX_FRAME_TRACE_SCENE 0x20u
#define PSX_FRAME_TRACE_IO 0x40u
#define PSX_FRAME_TRACE_NO_TELEMETRY 0x80u
#define PSX_FRAME_TRACE_BASELINE_REUSED 0x100u
#define PSX_FRAME_TRACE_XR_REPEAT 0x200u

/* One frame's record, 288 bytes, little-endian, handed out as it is. */
typedef struct FrameTraceRecord {
    uint64_t seq; /* 1-based */
    uint64_t open_ms;
    uint64_t guest_frame;
    uint64_t guest_cycle;
    uint64_t attempt;
    uint64_t pair_id;
    uint64_t pair_age_ms;
    uint32_t stages_us[PSX_FRAME_TRACE_STAGES];
    uint32_t shed;
    uint32_t shed_ms;
    uint32_t prims;
    uint32_t tex_prims;
    uint32_t prims_l;
    uint32_t prims_r;
    uint32_t tex_prims_l;
    uint32_t tex_prims_r;
    uint32_t cycles_l;
    uint32_t cycles_r;
    uint32_t vram_leaks;
    uint64_t tex_bytes;
    uint32_t xr_display_delta_us;
    uint32_t flags;
    int32_t eye_failed;
    uint8_t source;
    uint8_t xr_submit_fresh;
    uint8_t reserved[2];
    char note[PSX_FRAME_TRACE_TEXT];
    char failure[PSX_FRAME_TRACE_TEXT];
} FrameTraceRecord;

/* Configuration. */
void psx_frame_trace_configure_from_env(void);
int psx_frame_trace_enabled(void);
int psx_frame_trace_set_enabled(int on);
void psx_frame_trace_set_clock(uint64_t (*clock_ms)(void));
/* Empties the ring and the session label; keeps the switches and clock. */
void psx_frame_trace_reset(void);
void psx_frame_trace_session(const char *runtime, unsigned target_period_us);

/* Writing one record. */
int psx_frame_trace_open(void);
void psx_frame_trace_add(unsigned stage, uint64_t microseconds);
void psx_frame_trace_ids(uint64_t guest_frame, uint64_t guest_cycle);
void psx_frame_trace_attempt(uint64_t attempt, int shed, unsigned shed_ms);
void psx_frame_trace_result(int ok, uint64_t pair_id, int eye_failed, const char *failure);
void psx_frame_trace_source(int source);
void psx_frame_trace_draw(unsigned eye, unsigned prims, unsigned tex_prims);
void psx_frame_trace_eye_cycles(unsigned eye, unsigned cycles);
void psx_frame_trace_gpu(uint64_t tex_bytes, unsigned leaks);
void psx_frame_trace_xr_cadence(unsigned delta_us, int fresh);
void psx_frame_trace_flag(unsigned bits);
void psx_frame_trace_note(const char *text);
void psx_frame_trace_io(const char *text);
void psx_frame_trace_commit(void);

/* Reading. */
unsigned psx_frame_trace_capacity(void);
uint64_t psx_frame_trace_committed(void);
uint64_t psx_frame_trace_dropped(void);
uint64_t psx_frame_trace_missing(void);
/* Copies the newest min(committed, capacity, max) records, oldest first,
 * as consecutive 288-byte records; returns how many. */
unsigned psx_frame_trace_read(void *buf, unsigned max);
const char *psx_frame_trace_stage_name(unsigned i);
const char *psx_frame_trace_flag_names(unsigned flags, char *out, int len);
/* The trace as text (max 0: every record kept). Each returns the length
 * the whole text needs, as snprintf does, and writes at most size - 1
 * characters and a NUL; a null out measures. */
int psx_frame_trace_to_json(char *out, int size, unsigned max);
int psx_frame_trace_to_csv(char *out, int size, unsigned max);
int psx_frame_trace_to_chrome_json(char *out, int size, unsigned max);

#ifdef __cplusplus
}
#endif

#endif
