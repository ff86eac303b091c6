/* Data-shard memoisation: notes of guest loads and stores while recording. */
#ifndef PSX_DATA_SHARDS_H
#define PSX_DATA_SHARDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_ds_recording;

void ds_note_read(uint32_t address, uint32_t width);
void ds_note_write(uint32_t address, uint32_t width);
void ds_note_dma_write(void);

#ifdef __cplusplus
}
#endif

#endif
