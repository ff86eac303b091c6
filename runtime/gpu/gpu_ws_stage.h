/* The widescreen stage of GP0 command execution. */
#ifndef PSX_GPU_WS_STAGE_H
#define PSX_GPU_WS_STAGE_H

#include <stdint.h>

#include "diag/debug_server.h"
#include "widescreen/ws_gpu_stage.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Whether the widescreen engine can move, redraw or follow a command: a
 * mode or a squeeze is configured, or a split-screen local viewport or the
 * census is on. The GP0 port works it out once per command into
 * g_gpu_ws_live; while that is 0 every decoder hook would leave the
 * primitive as decoded, so the decoders and the stage below are skipped
 * behind that one test. */
static inline int gpu_ws_stage_live(void) {
    return (ws_config.mode | (ws_config.xnum ^ ws_config.xden) | ws_config.local_viewport | ws_config.census) != 0;
}
extern int g_gpu_ws_live;

/* The frame the stage stamps its marks with: the frame count's low 32
 * bits, signed, so that "the frame before" is one less across a wrap. */
static inline int32_t gpu_ws_stage_frame(void) { return (int32_t)(uint32_t)s_frame_count; }

/* Bookkeeping before a complete command is dispatched; never rejects. */
void gpu_ws_stage_prepare(int opcode);
/* The frame's background phase, which any command opens in a new frame
 * and a shaded polygon (30h-3Fh) ends, with the frame of the last one. */
static inline void gpu_ws_stage_frame_phase(int opcode, int32_t frame) {
    if (frame != ws_stage_marks.bg_phase_frame) {
        ws_stage_marks.bg_phase_frame = frame;
        ws_stage_marks.bg_phase_over = 0;
    }
    if (opcode >= 0x30 && opcode <= 0x3F) {
        ws_stage_marks.last_3d_stamp = frame;
        ws_stage_marks.bg_phase_over = 1;
    }
}
/* A polygon (20h-3Fh) with a vertex well outside the display's width
 * counts towards the frame's off-screen history. */
void gpu_ws_stage_track_offscreen(int opcode, int32_t frame);
/* The part of that bookkeeping kept while the stage is not live: the
 * background phase, the last shaded-polygon frame and the off-screen
 * polygon history, so the evidence is there when widescreen is switched on
 * at run time and the debug record keeps moving. Inline, as the port runs
 * it for every command: only a polygon's off-screen test is a call. */
static inline void gpu_ws_stage_frame_bookkeeping(int opcode) {
    const int32_t frame = gpu_ws_stage_frame();
    gpu_ws_stage_frame_phase(opcode, frame);
    // Nothing is tagged while no widescreen mode is set.
    if (opcode >= 0x20 && opcode <= 0x3F && !(ws_config.mode && psx_ws_prim_is_tagged()))
        gpu_ws_stage_track_offscreen(opcode, frame);
}
/* The split-screen shared-interface rule for quads and rectangles: non-zero
 * when it dispatched the command itself. */
int gpu_ws_stage_split_shared(int opcode);

/* The GPU reset's part: the backdrop coverage grid is zeroed and the frame
 * stamps go back far into the past. */
void gpu_ws_stage_reset(void);

/* Render passes: the scene state is saved with a checkpoint and copied back
 * by the transfer; 1 when there was a saved scene to copy. */
void gpu_ws_stage_scene_save(void);
int gpu_pass_scene_transfer(void);

/* The packet at guest address source (the command's first word) comes
 * from the 2D background host buffer and carries its marker. */
int gpu_ws_bg2d_marked_packet(uint32_t source);
/* The role table marks the packet at source as carrying 16-bit x
 * positions, recorded this frame or up to two frames earlier. */
int gpu_ws_role_wide_x(uint32_t source);

#ifdef __cplusplus
}
#endif

#endif
