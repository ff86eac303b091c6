/* The DMA controller: seven channels, DPCR and DICR. Called by the memory
 * bus for its registers and by the device deadline. */
#ifndef PSX_DMA_H
#define PSX_DMA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while a DMA transfer moves words. */
extern int32_t g_dma_exec_depth;
/* Guest PC that started the running transfer, for store attribution. */
extern uint32_t g_dma_initiator_pc;
/* The running transfer as published for the store watch: channel (-1 when
 * none), its MADR and BCR. */
extern int32_t g_dma_cur_ch;
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;

uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
void dma_write_masked(uint32_t address, uint32_t value, uint32_t lane_mask);
/* Non-zero while an asynchronous CD-ROM transfer (channel 3) runs. */
int dma_cdrom_transfer_active(void);

/* Device deadline: progress asynchronous transfers and delayed
 * completions; when the controller must next be serviced (0xFFFFFFFF =
 * none). */
void dma_advance(uint32_t cycles);
uint32_t dma_cycles_to_internal_event(void);

#ifdef __cplusplus
}
#endif

#endif
