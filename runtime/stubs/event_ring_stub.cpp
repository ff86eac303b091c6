/*
 * Notes and events are dropped; no ring is kept here.
 */
#include "diag/event_ring.h"

extern "C" void device_trace_note(int, int) {}
extern "C" void event_ring_record(int, uint64_t) {}
extern "C" void event_ring_record_aux(int, int, uint32_t) {}
