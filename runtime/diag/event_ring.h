/* The execution event ring: interrupt, interrupt-status, timer, SIO,
 * CD-ROM and DMA events stamped with the guest cycle, the last published
 * guest PC, the function being run and the execution mode at that moment.
 * The devices and the core feed it on their event paths; the debug
 * commands read it, so it records only while the recorders are on
 * (diag_recorders.h). 65536 records, the oldest overwritten. Emulation
 * thread only. Also declares the device trace's
 * feed, which the interrupt raise calls (defined with the parity trace). */
#ifndef PSX_EVENT_RING_H
#define PSX_EVENT_RING_H

#include <stddef.h>
#include <stdint.h>

#include "diag/diag_recorders.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EVENT_RING_LEN 65536u

enum {
    EVENT_RING_IRQ_DELIVER = 1,
    EVENT_RING_IRQ_GATE = 2,
    EVENT_RING_ISTAT_RAISE = 3,
    EVENT_RING_ISTAT_CHANGE = 4,
    EVENT_RING_DMA_KICK = 5,
    EVENT_RING_DMA_DONE = 6,
    EVENT_RING_MODE = 7,
    EVENT_RING_DMA_SCHED = 8,
    EVENT_RING_ENQ = 9,
    EVENT_RING_DEQ = 10,
};
/* Execution modes: the generated code, a native overlay routine, the
 * interpreter. */
enum { EVENT_RING_MODE_STATIC = 1, EVENT_RING_MODE_NATIVE_OVERLAY = 2, EVENT_RING_MODE_INTERP = 3 };

typedef struct PsxEventRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t pc;   /* the guest PC last published by the execution core */
    uint32_t func; /* the guest function being run */
    uint32_t ovl;  /* the native overlay routine in progress, 0 if none */
    uint32_t istat;
    uint32_t imask;
    uint32_t aux;
    uint16_t kind;
    uint16_t mode_detail; /* mode in the low byte, the caller's detail in the high */
} PsxEventRecord;

/* The out-of-line part of event_ring_record_aux. */
void event_ring_record_on(int kind, int detail, uint32_t aux);
/* One event; the detail keeps its low 8 bits. Ignored while the recorders
 * are off, at the cost of one test where it is fed. */
static inline void event_ring_record_aux(int kind, int detail, uint32_t aux) {
    if (g_diag_recorders_on) event_ring_record_on(kind, detail, aux);
}
static inline void event_ring_record(int kind, uint64_t detail) {
    event_ring_record_aux(kind, (int)(detail & 0xFFu), 0);
}
/* Sequence 0, every record zeroed. */
void event_ring_clear(void);
/* Events recorded so far (the next sequence). */
uint64_t event_ring_total(void);
/* Copies the event of that sequence; 0 when it is not held (overwritten,
 * not yet written). */
int event_ring_get(uint64_t seq, PsxEventRecord *out);
const char *event_ring_kind_name(unsigned kind);
const char *event_ring_mode_name(unsigned mode);
/* Writes the held events, oldest first, as a JSON array at path (null:
 * "event_ring.json"), a name inside the diagnostics output folder (see
 * debug_client_path.h). Returns the events written, or -1 when the file
 * cannot be written (nothing is changed then). */
int event_ring_dump_file(const char *path);
/* {"total":N,"events":[...]} of the newest count events (256 when count is
 * 0 or less) into buf; events stop while fewer than 600 bytes remain, the
 * text is always whole. Returns its length. */
int event_ring_dump_json(char *buf, int size, int count);

/* A raised interrupt source, for the device trace (parity_trace.h). */
void device_trace_note(int source, int detail);

#ifdef __cplusplus
}
#endif

#endif
