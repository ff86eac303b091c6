/* Backdrop adaptation on the draw path: in native-wide mode it decides,
 * per GP0 packet, whether the primitive belongs to the frame's backdrop
 * (tags, the debug classifier, roles, the backdrop phase), stretches
 * full-screen quads over the wide width, scales tagged radial masks about
 * the screen centre and repeats tagged textured rectangles into the
 * revealed columns; once per frame it judges how much of the screen the
 * backdrop rectangles covered, which the native 4:3 gate reads. The GP0
 * path and the backends ask (psx_ws_prim_in_backdrop and the transforms
 * are declared in widescreen.h, ws_bdx_evaluate in ws_gpu_stage.h).
 * Emulation thread only. */
#ifndef PSX_WS_BACKDROP_H
#define PSX_WS_BACKDROP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Background tags were written within the last 2 frames and the frame is
 * native-wide wide. */
int gpu_ws_background_stretch_active(void);
/* The wide picture needs its whole background composed (native-wide wider
 * than 4:3 with background tags, the phase or the flat backdrop). */
int gpu_ws_background_requires_full_composite(void);
/* The configured reveal on each side, in pixels. */
int gpu_ws_configured_x_reveal(void);

/* Debug classifier (mode 0 off, 1 address range lo..hi, 2 CLUT, 3 CLUT
 * low 9 bits, 4 tagged, 5 textured untagged, 6 textured, 7 all, 8
 * untextured; above 8 nothing): every match is backdrop and counted for
 * the frame; psx_ws_dbg_gate_frame_snapshot moves the frame's counts into
 * the published ones. The debug server sets the mode and operands through
 * the accessor. */
typedef struct WsBackdropClassifier {
    int mode;
    uint32_t lo, hi;
    uint32_t clut;
    int frame_matches, frame_tagged;
    int matches, tagged;
} WsBackdropClassifier;
WsBackdropClassifier *ws_backdrop_classifier(void);
/* The lowest and highest packet source address seen this frame (0 and 0
 * after a reset). */
void ws_backdrop_source_range(uint32_t *lo, uint32_t *hi);

/* The evaluator's published fields in the debug record's order: veto,
 * eval_frame, rects, full, short, x, reveal, canon_pct, left_pct,
 * right_pct, last_short, evaluations, short_frames. */
void ws_backdrop_debug(int32_t out[13]);
/* Forgets the judgements and the frame's source range (GPU reset). */
void ws_backdrop_reset(void);

#ifdef __cplusplus
}
#endif

#endif
