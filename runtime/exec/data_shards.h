/* Data-shard memoisation: a memoisable guest function's first call with
 * given arguments is recorded (every byte it reads and writes, its result
 * registers and its cycle cost); a later call with the same arguments that
 * finds the same bytes where it read is replayed instead of run. Shards
 * are kept in ".dss" files under the cache. Generated game code calls
 * psx_datashard_enter and psx_datashard_ret; the memory functions, DMA
 * and the thread-change syscall call the notes while recording. Emulation
 * thread only. Plain C99 (the cycle header includes it). */
#ifndef PSX_DATA_SHARDS_H
#define PSX_DATA_SHARDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* Non-zero while a call is being recorded; loads then take the slow road
 * so that every access reaches the notes. */
extern int32_t g_ds_recording;

/* Notes, called only while g_ds_recording is set. */
void ds_note_read(uint32_t address, uint32_t width);
void ds_note_write(uint32_t address, uint32_t width);
void ds_note_dma_write(void);
void ds_note_thread_switch(void);
void ds_note_mmio(void);

/* Start-up: shards live under cache_dir/<game id, sanitised>/datashards. */
void ds_init(const char *cache_dir, const char *game_id);

/* Off, no shards, no recording, no statistics, no cache folder. */
void ds_reset(void);
/* Memoisation is off until switched on. */
void ds_set_enabled(int on);
/* The statistics as JSON members without braces; returns the length
 * written, 0 when buf is null or too small (buf then holds ""). */
int ds_stats_json(char *buf, size_t size);

/* At a memoisable function's entry: 1 = replayed, the PC slot holds the
 * return address and the body must not run; 0 = run the function. */
int psx_datashard_enter(struct CPUState *cpu, uint32_t key);
/* At the function's return. */
void psx_datashard_ret(struct CPUState *cpu);


#ifdef __cplusplus
}
#endif

#endif
