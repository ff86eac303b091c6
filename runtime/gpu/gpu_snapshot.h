/* The GPU's register state as one flat little-endian byte stream (no
 * header, no version, no padding): the GPU section of a save state (VRAM
 * travels in its own section), the input of netplay digests, and the
 * register half of a render-pass checkpoint. A text dump of the same fields
 * serves comparison against a reference model. */
#ifndef PSX_GPU_SNAPSHOT_H
#define PSX_GPU_SNAPSHOT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the stream, counted by a dry run (288). */
int gpu_snapshot_bytes(void);
/* buf holds gpu_snapshot_bytes() bytes; 1 on success. */
int gpu_snapshot_write(void *buf);
/* 0 when size is not the stream's size or the stream cannot be read;
 * otherwise applies it and returns 1. */
int gpu_snapshot_read(const void *buf, uint32_t size);
/* 1 when gpu_snapshot_read would accept the stream; changes nothing. */
int gpu_snapshot_validate(const void *buf, uint32_t size);

/* The same stream for a co-simulation harness, and its text dump: " name
 * value" per field, cut cleanly (and terminated) when buf is full. */
int gpu_cosim_snapshot_bytes(void);
int gpu_cosim_snapshot_write(void *buf);
void gpu_cosim_dump(char *buf, int size);

/* The render-pass checkpoint (one): taken before a span is re-run,
 * restored and consumed after it; a second restore returns 0. */
int gpu_pass_checkpoint_save(void);
int gpu_pass_checkpoint_restore(void);
/* Hash of the present register state and GPUSTAT poll count; 0 on failure. */
uint64_t gpu_pass_state_hash(void);

#ifdef __cplusplus
}
#endif

#endif
