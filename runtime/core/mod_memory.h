/* Mod memory arenas: guest-visible memory the game does not know about.
 * The mod arena (1 MiB at physical 0x1F000000) holds mod data and code;
 * the GPU-DMA arena (8 MiB at physical 0x00800000) holds GPU packets that
 * linked-list DMA walks. Both grow by bump allocation during a session, are
 * saved with save states, and are journalled page by page during a render
 * pass so the pass can be undone. The buffers themselves belong to the
 * memory bus (core/memory.h). Called by mods, the bus, DMA, save states and
 * render passes. */
#ifndef PSX_MOD_MEMORY_H
#define PSX_MOD_MEMORY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Where the arenas sit and what an allocation returns. */
#define PSX_MOD_MEMORY_PHYS 0x1F000000u
#define PSX_MOD_MEMORY_GUEST 0x9F000000u
#define PSX_MOD_GPU_DMA_PHYS 0x00800000u
#define PSX_MOD_GPU_DMA_GUEST 0x80800000u

/* Journal page bits: the mod arena's 256 pages first, then the GPU-DMA
 * arena's 2048. */
#define PSX_MOD_JOURNAL_PAGE_BYTES 4096u
#define PSX_MOD_JOURNAL_BIAS_MOD 0u
#define PSX_MOD_JOURNAL_BIAS_GPU_DMA 256u
#define PSX_MOD_JOURNAL_BITS 2304u

/* Arena pages journalled by render passes since the session began. */
uint64_t render_pass_mod_pages(void);

/* Bump allocation: zeroed bytes, guest address or 0. An alignment of 0
 * means 1; others must be powers of two up to 4096. */
uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment);

/* 1 when length is non-zero and the physical range at address lies wholly
 * inside the used part of the GPU-DMA arena. */
int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length);
/* A 24-bit DMA address mapped into the used GPU-DMA arena, else into RAM. */
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address);
/* Normalised physical key of a GPU packet address. */
uint32_t psx_gpu_packet_key(uint32_t address);

/* Save-state section: 16-byte head and both arenas' used bytes; size 0
 * when both are empty. The cookie ties a state to the arena layout. */
uint32_t psx_mod_memory_snapshot_bytes(void);
uint32_t psx_mod_memory_layout_cookie(void);
void psx_mod_memory_snapshot_write(void *dst);
int psx_mod_memory_snapshot_validate(const void *src, uint32_t size);
int psx_mod_memory_snapshot_read(const void *src, uint32_t size);

/* New session: both arenas emptied and zeroed. begin_session(0) does
 * nothing; both refuse (0) during a render pass. */
int psx_mod_memory_begin_session(int enable);
int psx_mod_memory_reset_session(void);

/* Journals the arena pages a render-pass store touches before it lands.
 * page_bias is PSX_MOD_JOURNAL_BIAS_*. Returns 1 when journalled, 0 when
 * the store must be dropped. */
int rp_mod_journal(uint8_t *arena, uint32_t page_bias, uint32_t offset, uint32_t bytes);
/* Puts every journalled page back, newest first. */
void render_pass_mod_arenas_rollback(void);
/* Change-detection hash of both arenas' used bytes (same run only). */
uint64_t render_pass_mod_arenas_hash(void);

#ifdef __cplusplus
}
#endif

#endif
