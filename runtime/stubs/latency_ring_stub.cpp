#include "diag/latency_ring.h"

// The latency ring and the video telemetry record nothing until the
// diagnostics land.
extern "C" void latency_ring_frame_begin(void) {}
extern "C" void latency_ring_mark(int) {}
extern "C" void latency_ring_restamp_input(void) {}
extern "C" void latency_ring_set_present_mode(int) {}
extern "C" void host_frame_stamp(uint64_t, uint64_t, int) {}
extern "C" void psx_video_telemetry_compose(int, int, int, int, int, int, int, int) {}
extern "C" void psx_video_telemetry_present(int) {}
