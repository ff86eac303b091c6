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

/* Start-up: shards live under cache_dir/game_id/datashards. */
void ds_init(const char *cache_dir, const char *game_id);

#ifdef __cplusplus
}
#endif

#endif
