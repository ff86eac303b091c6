/*
 * Keeps no notes of reads or writes; the recording flag starts at 0.
 */
#include "exec/data_shards.h"

extern "C" {
int32_t g_ds_recording;
void ds_note_read(uint32_t, uint32_t) {}
void ds_note_write(uint32_t, uint32_t) {}
void ds_note_dma_write(void) {}
void ds_init(const char *, const char *) {}
}
