#include "diag/gpu_timeline.h"

extern "C" void gpu_timeline_note(int, uint32_t, uint32_t) {}
extern "C" void event_ring_record_aux(int, int, uint32_t) {}
