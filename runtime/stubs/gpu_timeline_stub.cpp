/*
 * Timeline notes are dropped; no entry is stored or counted.
 */
#include "diag/gpu_timeline.h"

extern "C" void gpu_timeline_note(int, uint32_t, uint32_t) {}
