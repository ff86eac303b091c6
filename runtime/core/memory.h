/* The guest memory bus: address decoding, RAM, scratchpad, BIOS ROM, the
 * memory-control and interrupt registers, the I/O window routed to the
 * devices, and the guest and host access functions built on the raw bus.
 * Called by generated code, the interpreter, DMA, the host and mods.
 * Plain C99 so that generated routines can include it. */
#ifndef PSX_MEMORY_H
#define PSX_MEMORY_H

#include <stdint.h>

#include "core/bus_observer.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_RAM_BUFFER_BYTES 0x800000u
#define PSX_SCRATCHPAD_BYTES 0x400u
#define PSX_BIOS_BYTES 0x80000u
#define PSX_MOD_GPU_DMA_BYTES 0x800000u
#define PSX_MOD_MEMORY_BYTES 0x100000u
#define PSX_CACHE_CTRL_ADDR 0xFFFE0130u

/* The bus's one record. The inline fast paths of loads and stores (the
 * interpreter's and every generated routine's) read and write its fields
 * as plain loads and stores of one named instance. */
typedef struct PsxBus {
    /* RAM buffer (always 8 MiB) and the scratchpad, for the fast paths. */
    uint8_t *ram;
    uint8_t *scratchpad;
    /* The interrupt status and mask registers themselves, for inline
     * tests; writes go through the functions below. */
    uint32_t i_stat;
    uint32_t i_mask;
    /* Each I/O access adds shadow_mmio_watch to shadow_mmio_hits: the
     * shadow comparison sets it to 1 while it watches for device
     * accesses. */
    uint64_t shadow_mmio_hits;
    int32_t shadow_mmio_watch;
    /* Host stores in progress (nested). */
    int32_t host_store_depth;
    /* Last word store (address, value) while tracking is on; a narrower
     * store sets the address to 0xFFFFFFFF. Used by the idle-loop skip. */
    int32_t track_last_store;
    uint32_t last_store_addr;
    uint32_t last_store_val;
    /* Cycles a running overlay module has not charged yet; flushed before
     * every store a device may observe. Null when no module runs. */
    void (*overlay_flush_pending_cycles)(void);
    /* Mod arenas mapped into the guest address space; only the used
     * prefix is visible. The arena module owns allocation; the bus only
     * reads them. */
    uint32_t mod_gpu_dma_memory_used;
    uint32_t mod_memory_used;
    uint8_t mod_gpu_dma_memory[PSX_MOD_GPU_DMA_BYTES];
    uint8_t mod_memory[PSX_MOD_MEMORY_BYTES];
} PsxBus;
extern PsxBus g_psx_bus;

/* Where a guest load at addr reads in the scratchpad when nothing has to
 * hear of it (the bus unobserved): the load of an aligned width lies in it
 * whole. Null: not the scratchpad (in any segment but kseg2, as the bus
 * decodes it), or the bus's road. */
static inline const uint8_t *psx_scratchpad_load_target(uint32_t addr) {
    if (addr > 0xBFFFFFFFu || (addr & 0x1FFFFFFFu) - 0x1F800000u >= PSX_SCRATCHPAD_BYTES || g_psx_bus_observed)
        return 0;
    return g_psx_bus.scratchpad + (addr & (PSX_SCRATCHPAD_BYTES - 1u));
}

/* Boot state of the bus and BIOS ROM load from a file path (UTF-8).
 * A missing or short file is a fatal start-up error. */
void memory_init(const char *bios_path);
uint32_t memory_get_bios_checksum(void);
void memory_clear_low_boot_scratch(void);

/* The context's Status word (cache isolation); memory_init forgets it. */
void memory_set_sr_ptr(uint32_t *status);
uint32_t memory_get_sr(void);

/* Raw bus: no hooks. */
uint32_t psx_read_byte_raw(uint32_t address);
uint32_t psx_read_half_raw(uint32_t address);
uint32_t psx_read_word_raw(uint32_t address);
void psx_write_byte_raw(uint32_t address, uint32_t value);
void psx_write_half_raw(uint32_t address, uint32_t value);
void psx_write_word_raw(uint32_t address, uint32_t value);

/* I/O store dispatchers; P is the physical address. */
void mmio_write32(uint32_t p, uint32_t value);
void mmio_write16(uint32_t p, uint32_t value);
void render_pass_mmio_write(uint32_t p, uint32_t value, uint32_t width);

/* Interrupt mask write with a lane mask; width in bits for the trace. */
void interrupt_write_mask_masked(uint32_t value, uint32_t lane_mask, uint32_t width_bits);
uint32_t memory_get_i_stat(void);
uint32_t memory_get_i_mask(void);
/* Device side of the interrupt status: raise ORs bits in. */
void memory_set_i_stat(uint32_t value);
/* Machine set-up and state restores: the mask without the write trace. */
void memory_set_i_mask(uint32_t value);

/* Guest loads and stores (the CPUState functions). */
uint32_t psx_read_word(uint32_t address);
uint32_t psx_read_half(uint32_t address);
uint32_t psx_read_byte(uint32_t address);
uint32_t psx_guest_read_word(uint32_t address);
uint32_t psx_guest_read_half(uint32_t address);
uint32_t psx_guest_read_byte(uint32_t address);
void psx_write_word(uint32_t address, uint32_t value);
void psx_write_half(uint32_t address, uint32_t value);
void psx_write_byte(uint32_t address, uint32_t value);

/* Host-side stores into guest memory (mods, patches, host services). */
void psx_host_write_word(uint32_t address, uint32_t value);
void psx_host_write_half(uint32_t address, uint32_t value);
void psx_host_write_byte(uint32_t address, uint32_t value);

/* Side-effect-free reads. */
int psx_peek_word(uint32_t address, uint32_t *out);
uint32_t psx_peek_word_untraced(uint32_t address);

uint8_t *memory_get_ram_ptr(void);
uint8_t *memory_get_scratchpad_ptr(void);
const uint8_t *memory_get_bios_ptr(void);

#ifdef __cplusplus
}
#endif

#endif
