/* The OpenGL backend's draw state as frame generation sees it: read into
 * a list's opening state, and saved whole before a generated frame and
 * put back after it, with the software rasteriser brought back in line,
 * so that the real frame being recorded goes on as if nothing happened.
 * Thread owning the GL context. */
#ifndef PSX_FG_DRAWSTATE_H
#define PSX_FG_DRAWSTATE_H

#include <stdint.h>

#include "framegen/fg_lists.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FgRectI {
    int32_t x0, y0, x1, y1, valid;
} FgRectI;

typedef struct FgDrawSave {
    FgOpenState draw;
    int32_t dither;
    int32_t pc_valid, pq_valid, pz_valid, uv_valid;
    float pc_x[3], pc_y[3], pq[3], pz[3], uv_u[3], uv_v[3];
    int32_t depth_need_clear, depth_need_reason, depth_used;
    float depth_last_avg;
    int32_t gpu_dirty;
    FgRectI cpu_dirty, pack_dirty, stencil_stale;
    int32_t stencil_valid;
    uint64_t present_dirty[32]; /* 256 bytes */
    uint32_t hr_tex, hr_rb, hr_fbo;
} FgDrawSave;

/* The draw state a list opened now starts from. */
void fg_open_state_now(FgOpenState *out);
void fg_draw_save(FgDrawSave *s);
/* Puts everything back and re-applies semi-transparency, mask bits, draw
 * area and offset, colour modulation and the packed texture window to the
 * software rasteriser. */
void fg_draw_restore(const FgDrawSave *s);
/* The texture window word: mask X | mask Y << 5 | offset X << 10 |
 * offset Y << 15. */
uint32_t fg_tw_word(int mask_x, int mask_y, int off_x, int off_y);

#ifdef __cplusplus
}
#endif

#endif
