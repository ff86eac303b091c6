#include "diag/gpu_timeline.h"

#include <atomic>
#include <memory>

#include "core/psx_cycles.h"
#include "diag/debug_server.h"

namespace {

// Notes come from the emulation thread and the present paths (the present
// thread among them): each takes its sequence atomically, so two writers
// never share a slot; a reader may see a slot still being written.
struct Timeline {
    GpuTimelineRecord ring[GPU_TIMELINE_LEN];
    std::atomic<uint64_t> total{0};
    std::atomic<int> frozen{0};
};
Timeline s_tl;

const char *const kNames[] = {"?",       "vblank",       "disp_start",   "draw_area", "ll_start",
                              "ll_end",  "present",      "present_skip", "disp_capture", "fill"};

} // namespace

extern "C" {

void gpu_timeline_note_on(int kind, uint32_t a, uint32_t b) {
    if (s_tl.frozen.load(std::memory_order_relaxed)) return;
    const uint64_t seq = s_tl.total.fetch_add(1, std::memory_order_acq_rel);
    GpuTimelineRecord &r = s_tl.ring[seq & (GPU_TIMELINE_LEN - 1)];
    r.cycle = psx_get_cycle_count();
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.a = a;
    r.b = b;
    r.kind = static_cast<uint8_t>(kind);
}

void gpu_timeline_reset(void) {
    std::destroy_at(&s_tl);
    std::construct_at(&s_tl);
}

void gpu_timeline_set_frozen(int on) { s_tl.frozen.store(on ? 1 : 0, std::memory_order_relaxed); }
int gpu_timeline_frozen(void) { return s_tl.frozen.load(std::memory_order_relaxed); }
uint64_t gpu_timeline_total(void) { return s_tl.total.load(std::memory_order_acquire); }

int gpu_timeline_get(uint64_t seq, GpuTimelineRecord *out) {
    const uint64_t total = gpu_timeline_total();
    if (seq >= total || total - seq > GPU_TIMELINE_LEN) return 0;
    if (out) *out = s_tl.ring[seq & (GPU_TIMELINE_LEN - 1)];
    return 1;
}

const char *gpu_timeline_kind_name(int kind) {
    return kind >= 1 && kind <= GPU_TIMELINE_FILL ? kNames[kind] : "?";
}

} // extern "C"
