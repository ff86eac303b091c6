#include "core/memory.h"
#include "core/mod_memory.h"

extern "C" int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length) {
    uint32_t p = address & 0x1FFFFFFFu;
    if (length == 0 || p < 0x00800000u || mod_gpu_dma_memory_used > PSX_MOD_GPU_DMA_BYTES) return 0;
    uint64_t off = p - 0x00800000u;
    return off + length <= mod_gpu_dma_memory_used;
}

// Without the journal a render-pass store into an arena could not be
// rolled back, so it is refused.
extern "C" int rp_mod_journal(uint8_t *, uint32_t, uint32_t, uint32_t) { return 0; }
