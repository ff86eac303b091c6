/* The widescreen stage of GP0 command execution. */
#ifndef PSX_GPU_WS_STAGE_H
#define PSX_GPU_WS_STAGE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Bookkeeping before a complete command is dispatched; never rejects. */
void gpu_ws_stage_prepare(int opcode);
/* The split-screen shared-interface rule for quads and rectangles: non-zero
 * when it dispatched the command itself. */
int gpu_ws_stage_split_shared(int opcode);

#ifdef __cplusplus
}
#endif

#endif
