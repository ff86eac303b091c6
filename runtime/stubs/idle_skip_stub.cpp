#include "core/idle_skip.h"

extern "C" {
int32_t g_idle_skip_enabled = -1;
int32_t g_idle_skip_ext = -1;
uint32_t g_idle_note_suppress;
uint64_t g_idle_skip_cycles;
uint64_t g_idle_skip_count;
uint32_t g_idle_skip_last_pc;
uint32_t g_idle_skip_last_quantum;
int psx_idle_skip_is_enabled(void) { return 0; }
void psx_idle_skip_set_host_writer(psx_idle_host_writer) {}
void psx_idle_skip_set_store_tracker(int32_t *, const uint32_t *, const uint32_t *) {}
void psx_idle_skip_set_store_counter_sites(const uint32_t *, int) {}
void psx_idle_skip_set_audited_only(int) {}
void psx_idle_note_check(struct CPUState *, uint32_t) {}
uint32_t psx_idle_cycles_to_next_observable_event(void) { return 0xFFFFFFFFu; }
void psx_idle_skip_reset_detector(uint64_t) {}
}
