/*
 * Reads give 0 and writes are dropped, so no transfer ever starts and no internal event ever comes
 * due.
 */
#include "core/dma.h"

extern "C" {
int32_t g_dma_exec_depth;
uint32_t g_dma_initiator_pc;
// Channel numbers start at 0, so -1 stands for none.
int32_t g_dma_cur_ch = -1;
uint32_t g_dma_cur_madr;
uint32_t g_dma_cur_bcr;
uint32_t dma_read(uint32_t) { return 0; }
void dma_write(uint32_t, uint32_t) {}
void dma_write_masked(uint32_t, uint32_t, uint32_t) {}
}
extern "C" int dma_cdrom_transfer_active(void) { return 0; }
extern "C" void dma_advance(uint32_t) {}
extern "C" uint32_t dma_cycles_to_internal_event(void) { return 0xFFFFFFFFu; }
