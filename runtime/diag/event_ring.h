/* Diagnostic trace rings fed by interrupt raises, VBlank and the root
 * counters: the device interrupt trace and the execution event ring. */
#ifndef PSX_EVENT_RING_H
#define PSX_EVENT_RING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void device_trace_note(int line, int detail);
void event_ring_record(int kind, uint64_t value);
void event_ring_record_aux(int kind, int a, uint32_t b);

#ifdef __cplusplus
}
#endif

#endif
