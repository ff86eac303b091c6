/* Two armed traces for comparing runs. The parity trace records guest
 * scheduling events (dispatches, thread changes, exception returns,
 * yields, saves, restores) with the current thread and up to six watched
 * RAM words, each with the last store that touched it, and freezes when a
 * trigger PC is reached; a second ring records reads of the watched words.
 * The device trace records interrupt sources as they are raised. The bus
 * and the dispatcher reach the parity trace only while
 * g_parity_trace_armed is set; a device note returns at once while its
 * trace is disarmed. Emulation thread only. */
#ifndef PSX_PARITY_TRACE_H
#define PSX_PARITY_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PARITY_RING_LEN 131072u
#define PARITY_WATCH_MAX 6
#define DEVICE_TRACE_LEN 1048576u

enum {
    PARITY_DISPATCH = 0,
    PARITY_CHANGETHREAD = 1,
    PARITY_RFE = 2,
    PARITY_YIELD = 3,
    PARITY_SAVE = 4,
    PARITY_RESTORE = 5,
    PARITY_TRIGGER = 6,
};

typedef struct ParityRecord {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;
    uint64_t cycle;
    uint32_t cur_tcb;
    uint32_t pc;
    uint32_t ra;
    uint32_t sp;
    uint32_t epc;
    uint32_t state;
    uint32_t target;
    uint32_t w[PARITY_WATCH_MAX];
    uint32_t wwpc[PARITY_WATCH_MAX];
    uint64_t wwcy[PARITY_WATCH_MAX];
    uint32_t wwf[PARITY_WATCH_MAX];
    uint32_t wwt[PARITY_WATCH_MAX];
} ParityRecord;

typedef struct ParityReadRecord {
    uint64_t seq;
    uint32_t frame;
    uint32_t pad;
    uint64_t cycle;
    uint32_t addr;
    uint32_t value;
    uint32_t second;
    uint32_t wwpc[PARITY_WATCH_MAX];
    uint64_t wwcy[PARITY_WATCH_MAX];
    uint32_t wwf[PARITY_WATCH_MAX];
    uint32_t wwt[PARITY_WATCH_MAX];
} ParityReadRecord;

typedef struct DeviceTraceRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t source;
    uint32_t detail;
} DeviceTraceRecord;

extern int32_t g_parity_trace_armed;

/* Reads a guest word for the trace. */
typedef uint32_t (*parity_read_word_fn)(void *ctx, uint32_t address);

/* filter_tcb 0 records every thread; trigger_pc 0 never freezes. At most
 * six watched words (count is clamped). */
void parity_trace_config(uint32_t filter_tcb, uint32_t trigger_pc, int epc_offset, int state_offset,
                         const uint32_t *watched, int count);
void parity_trace_arm(int on);
int parity_trace_reset(void);
int parity_trace_is_armed(void);
int parity_trace_is_frozen(void);
uint64_t parity_trace_total(void);
void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                         parity_read_word_fn read, void *ctx);
/* A RAM store of width bytes at physical address p made by store_pc. */
void parity_trace_note_write(uint32_t p, uint32_t width, uint32_t store_pc);
void parity_trace_note_read(uint32_t address, uint32_t second, uint32_t value);
/* The newest min(total, ring, max) records, oldest first. */
uint32_t parity_trace_get(ParityRecord *out, uint32_t max);
uint32_t parity_trace_reads_get(ParityReadRecord *out, uint32_t max);
uint64_t parity_trace_reads_total(void);
const char *parity_kind_str(uint32_t kind);
/* The reader the function-entry hook passes: ctx is a CPUState. */
uint32_t parity_rw_cb(void *ctx, uint32_t address);
uint32_t parity_host_frame(void);
uint64_t parity_host_cycle(void);

/* The host's start-up switches, read by parity_trace_start_from_env:
 * PSX_PARITY_TRACE configures the parity trace from PSX_PARITY_TCB,
 * PSX_PARITY_TRIGGER and PSX_PARITY_WATCH (six words at most) and arms
 * it; it or PSX_DEVTRACE arms the device trace. Each prints what it
 * armed; a value that is not a 32-bit number is refused with a line
 * naming the variable and its default is kept. The debug server's
 * parity_dump and devtrace_dump read them out. */
void parity_trace_start_from_env(void);
void parity_trace_arm_from_env(void);

void device_trace_arm(int on);
void device_trace_reset(void);
int device_trace_is_armed(void);
uint64_t device_trace_total(void);
/* device_trace_note is declared in event_ring.h, beside the other feeds
 * of the interrupt raise. */
uint32_t device_trace_get(DeviceTraceRecord *out, uint32_t max);
const char *device_source_str(uint32_t source);

#ifdef __cplusplus
}
#endif

#endif
