#include "diag/debug_hooks.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/exceptions.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "diag/debug_server.h"
#include "diag/gpu_timeline.h"
#include "diag/json_out.h"
#include "diag/present_image_ring.h"
#include "gpu/gpu.h"
#include "gpu/gpu_stats.h"
#include "psx_cpu.h"
#include "sio/sio.h"
#include "sio/sio_diag.h"

extern "C" {
struct CPUState *s_cpu;

int s_input_override = -1, s_input_frames, s_input_override_p2 = -1, s_input_frames_p2;
DebugInputStep s_input_route[DEBUG_INPUT_ROUTE_MAX];
uint32_t s_input_route_count, s_input_route_index, s_input_route_remaining;
int s_input_route_port = 1, s_input_route_active, s_input_route_wait_load;
uint64_t s_input_route_start_frame;
int s_pad_type_override = -1;
int s_pad_connected_override[2] = {-1, -1};
int s_axis_override;
uint32_t s_axis_st = 0x80808080u;
int s_host_layer;
uint16_t s_host_buttons = 0xFFFFu;
uint32_t s_host_axes = 0x80808080u;
uint8_t s_host_lt, s_host_rt;
int s_trigger_override, s_trigger_lt, s_trigger_rt;
int s_turbo_enabled;

DebugWatchpoint s_watchpoints[DEBUG_WATCHPOINTS];
int s_dirty_break_active;
uint32_t s_dirty_break_lo, s_dirty_break_hi;
uint64_t s_dirty_break_hits;
uint32_t s_dirty_break_target, s_dirty_break_ra, s_dirty_break_a0, s_dirty_break_a1, s_dirty_break_a2,
    s_dirty_break_a3, s_dirty_break_sp;
uint64_t s_dirty_break_frame;
DebugCycWatch s_cyc_watch = {0, 0, 0, 0, 0, 16, 0, 0, 0, 0xFFFFFFFFu, ~0ull, {}};

uint64_t s_history_count;
uint32_t s_history_snap_addr[4];
int s_history_snap_active[4];
DebugDispSlot s_disp_ring[DEBUG_DISP_RING];
uint64_t s_fp[DEBUG_FP_WORDS];
uint32_t s_fp_head;
uint64_t s_fp_total;
int s_fp_reset_on_load;
int64_t s_rec_frame = -1;
uint32_t s_rec_count;
uint64_t s_rec_overflow;
uint32_t s_rwatch_lo, s_rwatch_hi;

int s_capture_frozen;
uint32_t s_capture_mark_count;
uint64_t s_capture_mark_frame;
char s_capture_wide_path[512];
int s_capture_wide_ok;
int s_fmv_quiet;

DebugUnknownEntry s_unknown_ring[DEBUG_UNKNOWN_RING];
uint64_t s_unknown_seq;
DebugUnknownUnique s_unknown_unique[DEBUG_UNKNOWN_UNIQUE];
uint32_t s_unknown_unique_count;
DebugBiosCallEntry s_bioscall_ring[DEBUG_BIOSCALL_RING];
uint64_t s_bioscall_seq;
DebugBiosCallUnique s_bioscall_unique[DEBUG_BIOSCALL_UNIQUE];
uint32_t s_bioscall_unique_count;
}

namespace {

// The frame history (about 35 MiB), the display ring's VRAM copies
// (64 MiB) and the read recorder (12 MiB) are allocated on first use.
DebugFrameRecord *s_history;
uint16_t *s_disp_vram;
DebugReadRecord *s_rec_buf;
DebugFpEntry s_fp_ring[DEBUG_FP_RING];
const DebugRenderSeam *s_render;
int s_disp_ring_on = -1;
int s_fmv_quiet_enable = -1;

uint32_t route_step(int port) {
    if (s_input_route_port != port || !s_input_route_active || s_input_route_index >= s_input_route_count ||
        s_input_route_wait_load || s_frame_count < s_input_route_start_frame)
        return 0x10000u;
    const uint16_t buttons = s_input_route[s_input_route_index].buttons;
    if (s_input_route_remaining && --s_input_route_remaining == 0) {
        if (++s_input_route_index < s_input_route_count)
            s_input_route_remaining = s_input_route[s_input_route_index].frames;
        else
            s_input_route_active = 0;
    }
    return buttons;
}

int override_for(int port, int *value, int *frames) {
    const uint32_t r = route_step(port);
    if (r <= 0xFFFFu) return static_cast<int>(r);
    const int v = *value;
    if (v >= 0 && *frames > 0 && --*frames == 0) *value = -1;
    return v;
}

bool env_off(const char *name, int *cache) {
    if (*cache < 0) {
        const char *v = std::getenv(name);
        *cache = v && v[0] == '0' ? 0 : 1;
    }
    return *cache == 0;
}

void cyc_watch_step(uint32_t pc) {
    DebugCycWatch &w = s_cyc_watch;
    const uint64_t now = psx_get_cycle_count();
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (phys == w.last_phys && now == w.last_cycle) return;
    w.last_phys = phys;
    w.last_cycle = now;
    if (!w.end_phys) {
        if (phys != w.anchor_phys) return;
        if (w.hits < w.max_hits) {
            w.ring[w.hits] = DebugCycWatchHit{w.hits, phys, now};
            w.hits++;
        }
        if (w.hits >= w.max_hits) w.armed = 0;
        return;
    }
    if (!w.in_region) {
        if (phys == w.anchor_phys) {
            w.in_region = 1;
            w.region_start = now;
        }
        return;
    }
    if (phys != w.end_phys) return;
    w.in_region = 0;
    if (w.hits < w.max_hits) {
        w.ring[w.hits] = DebugCycWatchHit{w.hits, phys, now - w.region_start};
        w.hits++;
    }
    if (w.hits >= w.max_hits) w.armed = 0;
}

void fill_history(DebugFrameRecord &r, const CPUState *c) {
    std::memset(&r, 0, sizeof r);
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.verify_pass = -1;
    std::memcpy(r.gpr, c->gpr, sizeof r.gpr);
    r.hi = c->hi;
    r.lo = c->lo;
    r.cop0_sr = c->cop0[PSX_COP0_STATUS];
    r.cop0_cause = c->cop0[PSX_COP0_CAUSE];
    r.cop0_epc = c->cop0[PSX_COP0_EPC];
    r.i_stat = memory_get_i_stat();
    r.i_mask = memory_get_i_mask();
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    r.disp_x = static_cast<uint16_t>(d.x);
    r.disp_y = static_cast<uint16_t>(d.y);
    r.disp_w = static_cast<uint16_t>(d.width);
    r.disp_h = static_cast<uint16_t>(d.picture_height);
    r.disp_disabled = d.disabled ? 1 : 0;
    r.pad_buttons = sio_get_pad_buttons();
    r.sio_stat = sio_peek_stat();
    r.sio_ctrl = sio_peek_ctrl();
    r.total_dispatches = s_frame_count;
    std::strcpy(r.last_func, "(no tracking)");
    for (int i = 0; i < 4; i++) {
        r.snap_addr[i] = s_history_snap_addr[i];
        if (!s_history_snap_active[i] || !s_history_snap_addr[i]) continue;
        for (uint32_t b = 0; b < 128; b++)
            r.snap[i][b] = static_cast<uint8_t>(psx_read_byte(s_history_snap_addr[i] + b));
    }
}

void record_display() {
    if (s_capture_frozen || env_off("PSX_DISPLAY_RING", &s_disp_ring_on)) return;
    if (!s_disp_vram) {
        s_disp_vram = static_cast<uint16_t *>(
            std::malloc(size_t(DEBUG_DISP_RING) * GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT * sizeof(uint16_t)));
        if (!s_disp_vram) return; // tried again next frame
    }
    const uint32_t frame = static_cast<uint32_t>(s_frame_count);
    DebugDispSlot &s = s_disp_ring[frame & (DEBUG_DISP_RING - 1)];
    s.frame = frame;
    s.valid = 0;
    s.vram = s_disp_vram + size_t(frame & (DEBUG_DISP_RING - 1)) * GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.width <= 0 || d.picture_height <= 0) return;
    gpu_timeline_note(8, (static_cast<uint32_t>(d.y) << 16) | static_cast<uint32_t>(d.x), 0);
    const int32_t words[10] = {d.x,   d.y,       d.width,  d.picture_height, d.frame_height,
                               d.top, d.skipped, d.centring, d.depth24,      d.disabled};
    std::memcpy(s.info, words, sizeof words);
    const bool peeked = !d.depth24 && s_render && s_render->fbo_peek_deferred &&
                        s_render->fbo_peek_deferred(0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, s.vram);
    if (!peeked) {
        const uint16_t *v = gpu_get_vram();
        if (!v) return;
        std::memcpy(s.vram, v, size_t(GPU_VRAM_WIDTH) * GPU_VRAM_HEIGHT * sizeof(uint16_t));
    }
    s.valid = 1;
}

// The host's VBlank advances s_frame_count; a record stamps the frame it
// presented and only moves the history's bound past it.
uint32_t note_frame() {
    s_history_count = s_frame_count + 1;
    DebugFpEntry &e = s_fp_ring[s_fp_head];
    e.frame = static_cast<uint32_t>(s_frame_count);
    std::memcpy(e.fp, s_fp, sizeof e.fp);
    e.cycles = psx_get_cycle_count();
    s_fp_total++;
    s_fp_head = (s_fp_head + 1) & (DEBUG_FP_RING - 1);
    return s_fp_head;
}

// A slot holds a record of its frame; a never-written slot (all zeros)
// has verify_pass 0, a written one -1.
bool holds(const DebugFrameRecord &r, uint64_t frame) {
    return r.verify_pass == -1 && r.frame == static_cast<uint32_t>(frame);
}

// --- Freeze-dump exports: one writer over a file or a bounded buffer ---

struct Sink {
    FILE *f = nullptr;
    PsxJsonOut o{};
    int items = 0;
    bool stopped = false;

    void open() {
        if (f) std::fputc('[', f);
        else psx_json_put(&o, "[");
    }
    // One element; a buffer stops at the first that does not fit whole.
    PSX_PRINTF(2, 3) bool item(const char *fmt, ...) {
        if (stopped) return false;
        char text[1024];
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(text, sizeof text, fmt, ap);
        va_end(ap);
        if (n < 0 || static_cast<size_t>(n) >= sizeof text) return true; // never a cut element
        const char *sep = items ? "," : "";
        if (f) std::fprintf(f, "%s%s", sep, text);
        else if (!psx_json_put_item(&o, "%s%s", sep, text)) return !(stopped = true);
        items++;
        return true;
    }
    void close() {
        if (f) std::fputc(']', f);
        else psx_json_put_tail(&o, "]");
    }
};

void export_frame_history(Sink &s, unsigned max) {
    const uint64_t h = s_history_count;
    uint64_t first = h > DEBUG_HISTORY_LEN ? h - DEBUG_HISTORY_LEN : 0;
    if (h > max && h - max > first) first = h - max;
    for (uint64_t fr = first; s_history && fr < h; fr++) {
        const DebugFrameRecord &r = s_history[fr % DEBUG_HISTORY_LEN];
        if (!holds(r, fr)) continue;
        char func[2 * sizeof r.last_func];
        char raw[sizeof r.last_func + 1];
        std::memcpy(raw, r.last_func, sizeof r.last_func);
        raw[sizeof r.last_func] = '\0';
        json_escape_string(func, sizeof func, raw);
        if (!s.item("{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\",\"epc\":\"0x%08X\","
                    "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\","
                    "\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,\"disp\":{\"x\":%u,"
                    "\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"%s\"}",
                    r.frame, r.verify_pass, r.cop0_sr, r.cop0_cause, r.cop0_epc, r.i_stat, r.i_mask, r.pad_buttons,
                    r.sio_stat, r.sio_ctrl, r.dispatch_count, static_cast<unsigned long long>(r.total_dispatches),
                    r.disp_x, r.disp_y, r.disp_w, r.disp_h, r.disp_disabled, func))
            break;
    }
}

void export_ring(Sink &s, DebugFreezeRing ring, unsigned max) {
    s.open();
    // Only the frame history has a writer in this build; the write,
    // thread, restore, call-entry and dirty-block rings are fed by empty
    // hooks and do not exist, and the SIO PC ring is always empty.
    if (ring == DEBUG_FREEZE_FRAME_HISTORY && max) export_frame_history(s, max);
    s.close();
}

void export_file(DebugFreezeRing ring, FILE *f, unsigned max) {
    if (!f) return;
    Sink s;
    s.f = f;
    export_ring(s, ring, max);
}

} // namespace

extern "C" {

void debug_server_set_cpu(struct CPUState *cpu) {
    s_cpu = cpu;
    debug_cpu_ptr = cpu;
}

uint32_t debug_guest_ra(void) { return s_cpu ? s_cpu->gpr[31] : 0; }
uint32_t debug_guest_sp(void) { return s_cpu ? s_cpu->gpr[29] : 0; }

int debug_server_get_input_override(void) { return override_for(1, &s_input_override, &s_input_frames); }
int debug_server_get_input_override_port2(void) {
    return override_for(2, &s_input_override_p2, &s_input_frames_p2);
}

int debug_server_get_axis_override(uint32_t *sticks) {
    if (!s_axis_override) return 0;
    if (sticks) *sticks = s_axis_st;
    return 1;
}

int debug_server_get_host_pad(uint16_t *buttons, uint32_t *sticks, uint8_t *lt, uint8_t *rt) {
    if (!s_host_layer) return 0;
    if (buttons) *buttons = s_host_buttons;
    if (sticks) *sticks = s_host_axes;
    if (lt) *lt = s_host_lt;
    if (rt) *rt = s_host_rt;
    return 1;
}

int debug_server_get_pad_type_override(void) { return s_pad_type_override; }

int debug_server_get_pad_connected_override(int port) {
    return port >= 0 && port <= 1 ? s_pad_connected_override[port] : -1;
}

int debug_server_get_trigger_override(int *lt, int *rt) {
    if (!s_trigger_override) return 0;
    if (lt) *lt = s_trigger_lt;
    if (rt) *rt = s_trigger_rt;
    return 1;
}

int debug_server_turbo_enabled(void) { return s_turbo_enabled ? 1 : 0; }

void debug_server_check_watchpoints(void) {
    if (s_fmv_quiet || !debug_server_is_connected()) return;
    for (DebugWatchpoint &w : s_watchpoints) {
        if (!w.active) continue;
        const uint8_t now = static_cast<uint8_t>(psx_read_byte(w.addr));
        if (now == w.last) continue;
        // Event lines go to a held connection; none is ever held.
        w.last = now;
    }
}

void debug_server_cyc_watch_arm(uint32_t anchor, uint32_t end, uint32_t max_hits) {
    DebugCycWatch &w = s_cyc_watch;
    w.anchor_raw = anchor;
    w.anchor_phys = anchor & 0x1FFFFFFFu;
    w.end_raw = end;
    w.end_phys = end & 0x1FFFFFFFu;
    w.max_hits = max_hits == 0 ? 16 : max_hits > DEBUG_CYC_WATCH_RING ? DEBUG_CYC_WATCH_RING : max_hits;
    w.hits = 0;
    w.in_region = 0;
    w.region_start = 0;
    w.last_phys = 0xFFFFFFFFu;
    w.last_cycle = ~0ull;
    w.armed = 1;
}

int debug_server_dirty_break_maybe_pause(uint32_t pc, struct CPUState *cpu) {
    if (s_cyc_watch.armed) cyc_watch_step(pc);
    if (!s_dirty_break_active || pc < s_dirty_break_lo || pc >= s_dirty_break_hi) return 0;
    s_dirty_break_hits++;
    s_dirty_break_target = pc;
    s_dirty_break_active = 0;
    s_dirty_break_ra = cpu ? cpu->gpr[31] : 0;
    s_dirty_break_a0 = cpu ? cpu->gpr[4] : 0;
    s_dirty_break_a1 = cpu ? cpu->gpr[5] : 0;
    s_dirty_break_a2 = cpu ? cpu->gpr[6] : 0;
    s_dirty_break_a3 = cpu ? cpu->gpr[7] : 0;
    s_dirty_break_sp = cpu ? cpu->gpr[29] : 0;
    s_dirty_break_frame = s_frame_count;
    return 1;
}

const DebugFrameRecord *debug_server_history_get(uint64_t frame) {
    if (!s_history || frame >= s_history_count || s_history_count - frame > DEBUG_HISTORY_LEN) return nullptr;
    const DebugFrameRecord &r = s_history[frame % DEBUG_HISTORY_LEN];
    return holds(r, frame) ? &r : nullptr;
}

const DebugFpEntry *debug_server_fp_get(uint32_t index) { return &s_fp_ring[index & (DEBUG_FP_RING - 1)]; }

const DebugReadRecord *debug_server_rec_get(uint32_t index) {
    return s_rec_buf && index < s_rec_count ? &s_rec_buf[index] : nullptr;
}

uint32_t debug_server_record_frame(void) {
    if (s_fmv_quiet) {
        s_history_count = s_frame_count + 1;
        return s_fp_head;
    }
    if (!s_cpu) return 0;
    if (!s_history) {
        s_history = static_cast<DebugFrameRecord *>(std::calloc(DEBUG_HISTORY_LEN, sizeof(DebugFrameRecord)));
        if (!s_history) return 0;
    }
    fill_history(s_history[s_frame_count % DEBUG_HISTORY_LEN], s_cpu);
    record_display();
    return note_frame();
}

void debug_server_note_savestate_loaded(void) {
    if (s_input_route_active && s_input_route_wait_load && s_input_route_count) {
        s_input_route_wait_load = 0;
        s_input_route_index = 0;
        s_input_route_start_frame = 0;
        s_input_route_remaining = s_input_route[0].frames;
    }
    if (s_fp_reset_on_load) {
        s_fp_reset_on_load = 0;
        std::memset(s_fp, 0, sizeof s_fp);
        s_fp_head = 0;
        s_fp_total = 0;
    }
}

void debug_server_trace_ram_read_watch(uint32_t p, uint32_t value) {
    if (p < s_rwatch_lo || p >= s_rwatch_hi || s_rec_frame < 0 || static_cast<uint64_t>(s_rec_frame) != s_frame_count)
        return;
    if (!s_rec_buf) s_rec_buf = static_cast<DebugReadRecord *>(std::calloc(DEBUG_REC_MAX, sizeof(DebugReadRecord)));
    if (!s_rec_buf || s_rec_count >= DEBUG_REC_MAX) {
        s_rec_overflow++;
        return;
    }
    s_rec_buf[s_rec_count++] = DebugReadRecord{4, p, value, 0, psx_get_cycle_count()};
}

void debug_server_set_render_seam(const DebugRenderSeam *seam) { s_render = seam; }

int debug_server_capture_mark(void) {
    if (s_capture_frozen) return 1;
    s_capture_mark_count++;
    s_capture_mark_frame = s_frame_count;
    std::snprintf(s_capture_wide_path, sizeof s_capture_wide_path, "capture_mark_%llu_wide.png",
                  static_cast<unsigned long long>(s_frame_count));
    if (s_render && s_render->sync_cpu) s_render->sync_cpu();
    s_capture_wide_ok = s_render && s_render->write_wide_png && s_render->write_wide_png(s_capture_wide_path) ? 1 : 0;
    s_capture_frozen = 1;
    gpu_gp0_ring_set_frozen(1);
    // The frames the render thread still holds reach the present ring and
    // the timeline before they freeze.
    if (s_render && s_render->render_thread_sync) s_render->render_thread_sync("capture_mark");
    present_image_ring_set_frozen(1);
    gpu_timeline_set_frozen(1);
    return 1;
}

void debug_server_set_fmv_quiet(int on) {
    s_fmv_quiet = on && !env_off("PSX_DEBUG_FMV_QUIET", &s_fmv_quiet_enable) ? 1 : 0;
}

int debug_server_fmv_quiet(void) { return s_fmv_quiet; }

void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1) {
    const uint64_t seq = s_unknown_seq;
    s_unknown_ring[seq & (DEBUG_UNKNOWN_RING - 1)] =
        DebugUnknownEntry{seq, addr, phys, ra, a0, a1, static_cast<uint32_t>(s_frame_count)};
    s_unknown_seq = seq + 1;
    for (uint32_t i = 0; i < DEBUG_UNKNOWN_UNIQUE; i++) {
        DebugUnknownUnique &u = s_unknown_unique[((phys >> 2) + i) & (DEBUG_UNKNOWN_UNIQUE - 1)];
        if (u.count && u.phys == phys) {
            u.count++;
            return;
        }
        if (!u.count) {
            u = DebugUnknownUnique{phys, 1};
            s_unknown_unique_count++;
            return;
        }
    }
}

int crash_trace_unknown_get(DebugUnknownEntry *out, uint32_t index) {
    if (!out) return 0;
    *out = s_unknown_ring[index & (DEBUG_UNKNOWN_RING - 1)];
    return 1;
}

uint64_t crash_trace_unknown_seq_get(void) { return s_unknown_seq; }
uint32_t crash_trace_dispatch_ring_get(uint32_t) { return 0; }
uint64_t crash_trace_dispatch_seq_get(void) { return 0; }

uint32_t psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                             uint32_t a3, uint32_t ra) {
    const uint64_t seq = s_bioscall_seq;
    s_bioscall_ring[seq & (DEBUG_BIOSCALL_RING - 1)] =
        DebugBiosCallEntry{seq,
                           table,
                           index,
                           func,
                           a0,
                           a1,
                           a2,
                           a3,
                           ra,
                           g_debug_current_func_addr,
                           static_cast<uint32_t>(s_frame_count),
                           static_cast<uint8_t>(in_exception ? 1 : 0)};
    s_bioscall_seq = seq + 1;
    const uint32_t h = (index * 0x9E3779B1u) ^ (table >> 2);
    uint32_t i = 0;
    for (; i < DEBUG_BIOSCALL_UNIQUE; i++) {
        DebugBiosCallUnique &u = s_bioscall_unique[(h + i) & (DEBUG_BIOSCALL_UNIQUE - 1)];
        if (!u.count) {
            u = DebugBiosCallUnique{table, index, 1};
            s_bioscall_unique_count++;
            break;
        }
        if (u.table == table && u.index == index) {
            u.count++;
            break;
        }
    }
    return i;
}

void debug_server_log_call_entry_fn(uint32_t pc) { g_psx_last_fn_entry = pc; }

int ce_profile_json(char *buf, int size) {
    PsxJsonOut o;
    psx_json_begin(&o, buf, size, 3);
    psx_json_put(&o,
                 "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,\"kb\":%u,\"base\":"
                 "\"0x%llX\",\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},\"frames\":[",
                 4294967295u, 0u, 0u, 4294967295u, 0u, 0ull, 0ull, 0ull);
    psx_json_put_tail(&o, "]}");
    return psx_json_end(&o);
}

void debug_server_log_probe(void) {}
void debug_server_log_restore_event(uint32_t, uint32_t, uint32_t) {}
void debug_server_log_thread_event(uint32_t, uint32_t, uint32_t, uint32_t) {}
void debug_server_log_sio_write(uint32_t, uint32_t, uint32_t) {}
void debug_server_log_call_entry_cpu(void) {}
void debug_server_trace_write_check(void) {}
void debug_server_cyc_observe(void) {}
void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_dispatch(uint32_t) {}
void debug_server_wait_if_paused(void) {}

void debug_server_freeze_dump_wtrace_all_json(FILE *f, unsigned max) { export_file(DEBUG_FREEZE_WTRACE_ALL, f, max); }
void debug_server_freeze_dump_wtrace_json(FILE *f, unsigned max) { export_file(DEBUG_FREEZE_WTRACE, f, max); }
void debug_server_freeze_dump_frame_history_json(FILE *f, unsigned max) {
    export_file(DEBUG_FREEZE_FRAME_HISTORY, f, max);
}
void debug_server_freeze_dump_sio_pc_json(FILE *f, unsigned max) { export_file(DEBUG_FREEZE_SIO_PC, f, max); }
void debug_server_freeze_dump_thread_trace_json(FILE *f, unsigned max) {
    export_file(DEBUG_FREEZE_THREAD_TRACE, f, max);
}
void debug_server_freeze_dump_restore_trace_json(FILE *f, unsigned max) {
    export_file(DEBUG_FREEZE_RESTORE_TRACE, f, max);
}
void debug_server_freeze_dump_fn_entry_json(FILE *f, unsigned max) { export_file(DEBUG_FREEZE_FN_ENTRY, f, max); }
void debug_server_freeze_dump_dirty_block_json(FILE *f, unsigned max) {
    export_file(DEBUG_FREEZE_DIRTY_BLOCK, f, max);
}

int debug_server_freeze_dump_buf(DebugFreezeRing ring, char *buf, int size, unsigned max) {
    Sink s;
    psx_json_begin(&s.o, buf, size, 2);
    export_ring(s, ring, max);
    return psx_json_end(&s.o);
}

const char *thread_kind_name(uint32_t kind) {
    switch (kind) {
    case 1: return "save";
    case 2: return "restore";
    case 3: return "change_enter";
    case 4: return "invalid";
    case 5: return "same";
    case 6: return "inactive_current";
    case 7: return "target_missing";
    case 8: return "switch_to";
    case 9: return "switch_back";
    case 10: return "fiber_entry";
    case 11: return "fiber_done";
    case 12: return "fiber_return_restore";
    case 13: return "fiber_dispatch_exit";
    case 20: return "syscall3_enter";
    case 24: return "syscall3_enter_in_exc";
    case 26: return "fiber_dispatch_exit_in_exc";
    case 30: return "inexc_switch_escape";
    case 31: return "inexc_switch_defer";
    case 32: return "deferred_switch_escape";
    case 33: return "deferred_switch_stale";
    default: return "unknown";
    }
}

const char *restore_kind_name(uint32_t kind) {
    static const char *const k[] = {"unknown", "restore_escape", "rfe_escape", "restore_resume", "rfe_resume"};
    return kind < sizeof k / sizeof k[0] ? k[kind] : "unknown";
}

} // extern "C"
