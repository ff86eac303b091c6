/* Main RAM size: 2 MiB (the console) or 8 MiB (development units, some
 * mods). A request takes effect at the next memory_init. */
#ifndef PSX_RAM_GEOMETRY_H
#define PSX_RAM_GEOMETRY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The RAM size less one: every RAM address is masked with it. */
extern uint32_t g_psx_ram_mask;
/* The RAM size in bytes. */
static inline uint32_t psx_ram_size(void) { return g_psx_ram_mask + 1u; }

int psx_mod_set_main_ram_8mb(int flag);
void psx_ram_reset_size_request(void);
void psx_ram_apply_size_request(void);
uint32_t memory_get_ram_bytes(void);
int psx_ram_8mb_active(void);

#ifdef __cplusplus
}
#endif

#endif
