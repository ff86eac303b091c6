// GP0 command statistics and histories. Everything here is written as a
// side effect of the command port on the guest's stack, so it is C-style:
// fixed arrays, no allocation.
#include "gpu/gpu_stats.h"

#include <cstring>

#include "core/memory.h"
#include "core/psx_ram_geometry.h"
#include "diag/debug_server.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_state.h"
#include "psx_cpu.h"

namespace {

// One recorded upload: its rectangle, the start of its data and the guest registers and stack at
// the moment it was opened.
struct A0Entry {
    uint16_t x, y, w, h;
    uint32_t data[4];
    // Counts each word added, also those past the four kept in data, so it can exceed 4.
    uint32_t words;
    uint32_t func;
    uint32_t sp, ra, r17, r18, a0, a1;
    uint32_t frame;
    uint32_t stack[10];
};

struct C0Entry {
    uint16_t x, y, w, h;
    uint32_t func;
    uint32_t sp, r17;
    uint32_t data[4];
    uint32_t words;
    uint32_t frame;
};

// The histories since power-on: the first uploads, a ring of the latest
// reads, and the shaded-quad capture while it is armed.
struct GpuStatsState {
    A0Entry a0[GPU_A0_HISTORY_LEN];
    int a0_count;
    C0Entry c0[GPU_C0_HISTORY_LEN];
    // Keeps rising past the ring's length: it gives both the next slot to write and where the
    // oldest entry lies.
    uint64_t c0_total;
    int sq_armed, sq_count;
    GpuShadedQuadCapture sq[GPU_SHADED_QUAD_CAPTURE_LEN];
};
// Reset copies from this static object, so no temporary of some 25 KB is built on the stack.
constinit const GpuStatsState kStatsFresh{};
GpuStatsState s_stats;

uint32_t frame_stamp() { return static_cast<uint32_t>(s_frame_count); }

// Stack words are read only where they lie in RAM; elsewhere they stay 0.
uint32_t stack_word(uint32_t address) {
    // Dropping the top three address bits makes the cached and uncached mirrors reach the same
    // RAM: 0x80001000 and 0xA0001000 both give 0x1000.
    const uint32_t p = address & 0x1FFFFFFFu;
    // The first test keeps the unsigned subtraction from wrapping; the second rejects a word that
    // would run past the end of RAM.
    if (p >= psx_ram_size() || psx_ram_size() - p < 4) return 0;
    uint32_t v;
    // memcpy because the guest's stack pointer need not be aligned.
    std::memcpy(&v, g_psx_bus.ram + p, sizeof v);
    return v;
}

// Also rejects the -1 that gpu_hist_a0_open returns when full, and any slot number kept from
// before a reset.
bool a0_held(int i) { return i >= 0 && i < s_stats.a0_count; }

uint64_t c0_count() { return s_stats.c0_total < GPU_C0_HISTORY_LEN ? s_stats.c0_total : GPU_C0_HISTORY_LEN; }

// Entry i counted from the oldest held.
const C0Entry *c0_entry(int i) {
    if (i < 0 || static_cast<uint64_t>(i) >= c0_count()) return nullptr;
    // Once the ring has wrapped, the next slot to be written holds the oldest entry. With 300
    // reads, entry 0 is slot 300 % 256 = 44 and entry 255 is slot 555 % 256 = 43, the latest read.
    const uint64_t at = s_stats.c0_total <= GPU_C0_HISTORY_LEN ? static_cast<uint64_t>(i) : (i + s_stats.c0_total);
    return &s_stats.c0[at % GPU_C0_HISTORY_LEN];
}

} // namespace

// Besides emptying both histories this disarms the shaded-quad capture.
void gpu_stats_reset() {
    g_gpu_counters = GpuCounters{};
    s_stats = kStatsFresh;
}

extern "C" {

uint64_t gpu_get_gp0_count(void) { return g_gpu_counters.gp0_words; }
uint64_t gpu_pollhack_vblank_count(void) { return g_gpu_counters.pollhack_vblanks; }

void gpu_get_gp0_stats(uint64_t *nop, uint64_t *fill, uint64_t *draw, uint64_t *env, uint64_t *copy) {
    *nop = g_gpu_counters.nop;
    *fill = g_gpu_counters.fill;
    *draw = g_gpu_counters.draw;
    *env = g_gpu_counters.env;
    *copy = g_gpu_counters.copy;
}

// The mask keeps the index inside the 256-entry table.
uint32_t gpu_get_opcode_count(uint32_t opcode) { return g_gpu_counters.gp0_opcode[opcode & 0xFF]; }

void gpu_get_draw_area(GpuDrawArea *out) {
    out->left = g_gpu.draw_area_left;
    out->top = g_gpu.draw_area_top;
    out->right = g_gpu.draw_area_right;
    out->bottom = g_gpu.draw_area_bottom;
    out->offset_x = g_gpu.draw_offset_x;
    out->offset_y = g_gpu.draw_offset_y;
}

int psx_mod_texture_banks_supported(void) {
    // The backend test comes first, so the renderer seam is only asked when backend 1 is in use.
    return gr_backend() == 1 && g_gr_renderer_seam->texture_banks_supported() ? 1 : 0;
}

int gpu_hist_a0_open(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (s_stats.a0_count >= GPU_A0_HISTORY_LEN) return -1;
    A0Entry &e = s_stats.a0[s_stats.a0_count];
    std::memset(&e, 0, sizeof e);
    e.x = static_cast<uint16_t>(x);
    e.y = static_cast<uint16_t>(y);
    e.w = static_cast<uint16_t>(w);
    e.h = static_cast<uint16_t>(h);
    e.func = g_debug_current_func_addr;
    // Without a CPU pointer the registers and stack words keep the zeros of the memset.
    if (const CPUState *cpu = debug_cpu_ptr) {
        e.sp = cpu->gpr[29];
        e.ra = cpu->gpr[31];
        e.r17 = cpu->gpr[17];
        e.r18 = cpu->gpr[18];
        e.a0 = cpu->gpr[4];
        e.a1 = cpu->gpr[5];
        // Needs e.sp set above; covers the 40 bytes from the stack pointer upwards.
        for (uint32_t k = 0; k < 10; k++) e.stack[k] = stack_word(e.sp + 4 * k);
    }
    e.frame = frame_stamp();
    return s_stats.a0_count++;
}

void gpu_hist_a0_word(int slot, uint32_t word) {
    if (!a0_held(slot)) return;
    A0Entry &e = s_stats.a0[slot];
    // For a 64 by 64 upload of 2048 words, data keeps the first four while words reaches 2048.
    if (e.words < 4) e.data[e.words] = word;
    e.words++;
}

int gpu_hist_c0_open(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    // The mask matches the modulo in c0_entry only while GPU_C0_HISTORY_LEN is 256; the two must
    // change together.
    const int slot = static_cast<int>(s_stats.c0_total & 0xFF);
    C0Entry &e = s_stats.c0[slot];
    // A reused slot still holds an older read, whose word count would otherwise carry on.
    std::memset(&e, 0, sizeof e);
    e.x = static_cast<uint16_t>(x);
    e.y = static_cast<uint16_t>(y);
    e.w = static_cast<uint16_t>(w);
    e.h = static_cast<uint16_t>(h);
    e.func = g_debug_current_func_addr;
    if (const CPUState *cpu = debug_cpu_ptr) {
        e.sp = cpu->gpr[29];
        e.r17 = cpu->gpr[17];
    }
    e.frame = frame_stamp();
    s_stats.c0_total++;
    return slot;
}

// The slot belongs to its read until 256 further opens come round to it; after that, words would
// be added to the newer entry.
void gpu_hist_c0_word(int slot, uint32_t word) {
    if (slot < 0 || slot >= GPU_C0_HISTORY_LEN) return;
    C0Entry &e = s_stats.c0[slot];
    if (e.words < 4) e.data[e.words] = word;
    e.words++;
}

void gpu_hist_shaded_quad(const int xs[4], const int ys[4], const uint32_t colours[4]) {
    // Once the buffer is full further quads are dropped, so it keeps the first 32 after arming.
    if (!s_stats.sq_armed || s_stats.sq_count >= GPU_SHADED_QUAD_CAPTURE_LEN) return;
    GpuShadedQuadCapture &e = s_stats.sq[s_stats.sq_count++];
    for (int k = 0; k < 4; k++) {
        e.x[k] = xs[k];
        e.y[k] = ys[k];
        e.color[k] = colours[k];
    }
}

int gpu_get_a0_count(void) { return s_stats.a0_count; }

// word0 and word1 read 0 until those words arrive; words tells a missing word from a zero one.
int gpu_get_a0_history(int i, uint32_t *x, uint32_t *y, uint32_t *w, uint32_t *h, uint32_t *word0, uint32_t *word1,
                       uint32_t *words) {
    if (!a0_held(i)) return 0;
    const A0Entry &e = s_stats.a0[i];
    *x = e.x;
    *y = e.y;
    *w = e.w;
    *h = e.h;
    *word0 = e.data[0];
    *word1 = e.data[1];
    *words = e.words;
    return 1;
}

int gpu_get_a0_extra(int i, uint32_t *func, uint32_t *sp, uint32_t *ra, uint32_t *r17, uint64_t stack[5]) {
    if (!a0_held(i)) return 0;
    const A0Entry &e = s_stats.a0[i];
    *func = e.func;
    *sp = e.sp;
    *ra = e.ra;
    *r17 = e.r17;
    // Joins neighbouring stack words with the lower address in the low half: stack[1] holds sp + 8
    // below and sp + 12 above. The cast must precede the shift, since shifting a 32-bit value by
    // 32 is undefined.
    for (int k = 0; k < 5; k++) stack[k] = e.stack[2 * k] | static_cast<uint64_t>(e.stack[2 * k + 1]) << 32;
    return 1;
}

int gpu_get_a0_src(int i, uint32_t *r18, uint32_t *a0, uint32_t *a1, uint32_t *frame) {
    if (!a0_held(i)) return 0;
    const A0Entry &e = s_stats.a0[i];
    *r18 = e.r18;
    *a0 = e.a0;
    *a1 = e.a1;
    *frame = e.frame;
    return 1;
}

uint64_t gpu_get_c0_total(void) { return s_stats.c0_total; }
uint64_t gpu_get_c0_count(void) { return c0_count(); }

int gpu_get_c0_history(int i, uint32_t *x, uint32_t *y, uint32_t *w, uint32_t *h, uint32_t *func, uint32_t *sp,
                       uint32_t *r17, uint32_t *word0, uint32_t *word1, uint32_t *words) {
    const C0Entry *e = c0_entry(i);
    if (!e) return 0;
    *x = e->x;
    *y = e->y;
    *w = e->w;
    *h = e->h;
    *func = e->func;
    *sp = e->sp;
    *r17 = e->r17;
    *word0 = e->data[0];
    *word1 = e->data[1];
    *words = e->words;
    return 1;
}

// Returns 0 for an index not held as well as for a read in frame 0; gpu_get_c0_count tells them
// apart.
int gpu_get_c0_frame(int i) {
    const C0Entry *e = c0_entry(i);
    return e ? static_cast<int>(e->frame) : 0;
}

void gpu_arm_shaded_quad_capture(void) {
    s_stats.sq_armed = 1;
    s_stats.sq_count = 0;
}

// The buffer handed out is the live one, not a copy: arming again lets new quads overwrite it from
// the start. Entries beyond the returned count may be left from an earlier capture.
int gpu_get_shaded_quad_capture(const GpuShadedQuadCapture **out) {
    s_stats.sq_armed = 0;
    *out = s_stats.sq;
    return s_stats.sq_count;
}

void gpu_gp0_ring_set_frozen(int) {}
uint64_t gpu_gp0_ring_total(void) { return 0; }
int gpu_gp0_ring_capacity(void) { return 0; }
int gpu_gp0_ring_max_words(void) { return 12; }
int gpu_gp0_ring_dump_frame(int, void *, int) { return 0; }
// Either pointer may be null, unlike those of the history getters.
void gpu_gp0_ring_frame_span(int *first, int *last) {
    if (first) *first = 0;
    if (last) *last = 0;
}

} // extern "C"
