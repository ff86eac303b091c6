/* Guest cycle scale: divides every charged cycle count by a divisor from 1
 * to 64 so the game's CPU runs that many times faster than its devices,
 * optionally only while a mod opens its gate or chosen RAM words hold
 * chosen values. Configured by main, gated by mods, evaluated at VBlank;
 * the charge path reads g_psx_clock.gcs_recip_q16 (psx_cycles.h). */
#ifndef PSX_GUEST_CYCLE_SCALE_H
#define PSX_GUEST_CYCLE_SCALE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_GCS_MAX_DIVISOR 64u
#define PSX_GCS_MAX_RAM_GATES 8u

/* Snapshot record for save states and render-pass hashes. */
typedef struct psx_guest_cycle_scale_state {
    uint32_t frac;
    uint32_t gate_open;
    uint32_t ram_gate_open;
} psx_guest_cycle_scale_state;

/* Reads a guest RAM value of 1, 2 or 4 bytes. */
typedef uint32_t (*psx_gcs_ram_reader)(uint32_t address, uint32_t size);

/* Back to the start: divisor 1, ungated, no RAM gates, no reader. */
void psx_guest_cycle_scale_reset(void);
void psx_guest_cycle_scale_set(uint32_t divisor);
void psx_guest_cycle_scale_set_gated(int gated);
void psx_guest_cycle_scale_gate_open(int open);
void psx_mod_set_guest_cycle_scale_gate(int open);
void psx_guest_cycle_scale_set_ram_reader(psx_gcs_ram_reader reader);
/* Returns 1, or 0 for a refused gate (too many, bad size, misaligned, not
 * in the first 8 MiB of RAM). */
int psx_guest_cycle_scale_ram_gate_add(uint32_t address, uint32_t size, uint32_t mask, uint32_t value);
void psx_guest_cycle_scale_ram_gate_clear(void);
void psx_guest_cycle_scale_vblank(void);
void psx_guest_cycle_scale_snapshot(psx_guest_cycle_scale_state *out);
void psx_guest_cycle_scale_restore(const psx_guest_cycle_scale_state *in);
uint32_t psx_guest_cycle_scale(void);
uint32_t psx_mod_guest_cycle_scale(void);
uint32_t psx_guest_cycle_scale_config(void);

#ifdef __cplusplus
}
#endif

#endif
