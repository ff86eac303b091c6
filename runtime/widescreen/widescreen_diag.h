/* What the debug server reads of the widescreen engine: the engine record
 * printed under "ws", the tag statistics and the split-screen test. */
#ifndef PSX_WIDESCREEN_DIAG_H
#define PSX_WIDESCREEN_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WsDebugInfo {
    int32_t configured, active, game_mode, present_native_43;
    int32_t x_margin, activation_margin;
    int32_t xnum, xden, mode, nw_extra;
    int32_t view_anchor, view_left, view_right, view_shift, view_padding[2];
    int64_t cur_frame;
    int32_t bg2d_generations, last_tag_frame, last_3d_frame, gte_verts;
    int32_t last_world3d_frame, ovh_prims, last_ovh_frame;
    /* automatic UI */
    int32_t ui_configured, ui_in_place, ui_dense, ui_ot_rank, ui_candidates, ui_transforms;
    /* aspect cone: calls, identity_43, vanilla_keep, visible_keep,
     * guard_keep, hysteresis_keep, outside_reject, queue_reject,
     * queue_highwater */
    uint64_t cone[9];
    /* terrain angle: calls, identity_43, max_vanilla, max_widened */
    uint64_t angle[4];
    /* backdrop evaluator: veto, eval_frame, rects, full, short, x, reveal,
     * canon_pct, left_pct, right_pct, last_short, evaluations, short_frames */
    int32_t backdrop[13];
} WsDebugInfo;
void gpu_ws_get_debug(WsDebugInfo *out);

/* Six counters each: calls, refusals, lookup hits, stale lookups, frame of
 * the last hit, frame of the last accepted tag. */
void gpu_ws_get_tag_stats(uint64_t hud[6], uint64_t background[6]);
void gpu_ws_get_role_stats(void *a, void *b);
void gpu_vertical_split_debug(int *active, int *left_age, int *right_age);
int ws_nw_present_width(void);

#ifdef __cplusplus
}
#endif

#endif
