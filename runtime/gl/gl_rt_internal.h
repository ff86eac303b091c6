/* State shared by the render-thread modules of the OpenGL backend: the
 * recording backend, the replay, the lifecycle and the frame-generation
 * capture. Emulation-side state is touched only on the emulation thread,
 * replay state only on the render thread (see each group). */
#ifndef PSX_GL_RT_INTERNAL_H
#define PSX_GL_RT_INTERNAL_H

#include <atomic>
#include <stdint.h>

#include "gl/gl_internal.h"
#include "gl/gl_rt_ops.h"
#include "gl/gl_rt_ring.h"

namespace glr {

/* ---- emulation side ------------------------------------------------------- */

/* Recording now: running, not the render thread, not held. */
bool rth_recording();
/* The take: held mode, the public VRAM current and the rasteriser on it. */
void rth_take(const char *reason);
/* The record gate of one operation: a payload area to fill and commit, or
 * null when the operation must run immediately (not recording, a 24-bit
 * display, or a record the ring refused, after a take with fallback). */
void *rth_begin(uint16_t op, uint16_t flags, uint32_t bytes, const char *fallback);
/* The widescreen tag flags of the primitive being recorded. */
uint16_t rth_draw_flags();
/* Points vram, the software rasteriser and the HD layer at vram. */
void rth_bind_vram(uint16_t *vram);
/* Sets every mirror from the live state. */
void rth_mirrors_refresh();

/* ---- render side ------------------------------------------------------------ */

void gl_rth_exec(void *user, const RenderThreadRecord *h, const uint8_t *payload);
void gl_rth_ctx(void *user, int32_t take);
/* A present is dropped when two or more frames wait behind it, never two
 * in a row; skipped_last carries the previous answer. */
bool rth_present_drop(int64_t frames_ahead, int &skipped_last);
/* The timing frame: tainted when the context left while it was open. */
void rth_frame_taint();
void rth_frame_reset();
/* The HD texture layer's note of one kind (both the immediate path and the
 * replay). */
void rth_hd_note(int kind, int a, int b, int c, int d, int e, int f);
/* The deferred peek's read on the render thread. */
void rth_peek_replay(int x, int y, int w, int h, uint64_t ticket);

/* ---- frame generation on replay --------------------------------------------- */

struct FgRect {
    int32_t x, y, w, h;
};
/* One capture list: entries of u32 op | flags << 16, u32 payload bytes,
 * the payload padded to 4; and the start offset of each. */
struct FgCapList {
    uint8_t *data;
    uint64_t used, cap;
    uint32_t *offsets;
    int32_t count, ocap;
    int32_t objects, valid, wide, partial;
    int32_t disp[4];
    int32_t wide_w, wide_off, scale;
    uint32_t tail[2];
};
/* One triangle for motion matching. */
struct FgRawObj {
    int32_t entry;
    uint32_t hash;
    uint32_t id[3];
    float x[3], y[3];
    float src[12];
    float z[3];
    int32_t area[4];
};
static_assert(sizeof(FgRawObj) == 120, "a triangle object is 120 bytes");
struct FgRt {
    FgCapList lists[4];
    int cur, newer, older, partial, broken;
    FgRect buf[4];
    int nbuf, cur_buf;
    FgRawObj *raw;
    uint64_t nraw, rawcap;
    float pc[6], dz[3];
    uint32_t src[21];
    int pc_valid, dz_valid, src_valid;
    uint64_t src_seen;
    int pending, n, k, pa, pb;
    uint64_t t0;
    std::atomic<uint64_t> last_gen_ns;
    uint8_t *real_p;
    uint32_t real_cap, real_bytes;
    int real_kept, capture_real;
    int have_last, last_dx, last_dy, vblanks, flip_vb;
    uint64_t flip_ns, step_ns, due;
    uint64_t flips, dups, flushed, skipped_plan, rejected, np_brk, np_stale, np_held, np_room, ignored_late;
    uint64_t ignored_bp, trip_behind, bp_last_ns, gen_measured;
    std::atomic<uint64_t> gen_cost_ns;
    std::atomic<double> cost_avg;
    int last_n, last_slots, src_older;
    double real_ema, swap_ema, fit_s, last_match_ms, last_gpu_ms, last_cpu_ms;
    const char *noplan_why, *reject_why, *hold_why;
};

/* Before dispatch: whether the op was captured is of no concern to the
 * replay. At a present: true when the present is to be shown now by the
 * caller (no plan took it over). */
void rth_fg_capture(const RenderThreadRecord *h, const uint8_t *payload);
void rth_fg_present(int op, const uint8_t *payload, uint32_t bytes, bool stale);
/* At start: empty lists, no last frame, no buffer, a new list open. */
void rth_fg_reset();
/* Drops the names of frame generation's GL objects once their context is gone. */
void rth_fg_forget_gl_objects();
/* At a context release on the render thread: a pending plan ends. */
void rth_fg_context_lost();
/* The planner's record and the capture buffers at their first values
 * (the buffers freed); the render thread is stopped. */
void rth_fg_state_reset();
/* The replay's record at its first values: no neighbours, no timing frame,
 * no statistics. */
void rth_exec_reset();

struct GlRenderThread {
    /* emulation side */
    int rth_on = 0;
    uint16_t *rth_vram_pub = nullptr, *rth_vram_priv = nullptr;
    /* Mirrors of render-thread state, exact while recording and not held. */
    int rthm_scale = 1, rthm_area[4] = {0, 0, kVramW - 1, kVramH - 1}, rthm_wide_w = 0, rthm_wide_off = 0,
        rthm_base[4] = {-1, -1, -1, -1}, rthm_cur = 0;
    /* The composite mode last recorded as op 33; -1 after start. */
    int rthe_flat_bd = -1, rthe_vp_w = -1, rthe_bg_full = -1;
    int rth_a0_open = 0;
    std::atomic<uint64_t> rth_presents{0}, rth_presents_stale{0};
    std::atomic<uint64_t> wide_triangle_recovery_count{0};
    /* render side */
    /* The header flags of the record being replayed. */
    int rthx_prim = 0, rthx_tagged = 0, rthx_backdrop = 0;
    /* The composite mode as last replayed (op 33). */
    int rths_flat_bd = 0, rths_vp_w = 0, rths_bg_full = 0;
    std::atomic<int> rthf_want{0};
    std::atomic<int> fg_on{0};
    /* frame generation on replay */
    FgRt fg;
};
/* The render thread's record (gl_rt_life.cpp): the emulation side's
 * recording state and mirrors, and the render side's replay state. */
[[gnu::const]] GlRenderThread &gl_rt();
/* Stops the render thread and sets its record and its modules' records to
 * their first values (tests, between cases). */
void gl_rt_reset();

} // namespace glr

#endif
