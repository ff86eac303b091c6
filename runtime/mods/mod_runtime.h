/* The mod runtime: what the machine core, the GPU and the host ask of it. */
#ifndef PSX_MOD_RUNTIME_H
#define PSX_MOD_RUNTIME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while the mod host output scope is active (a mod then cannot
 * change the cycle-scale gate). */
int psx_mod_host_output_scope(void);
/* Non-zero when the title supports rollback netplay. */
int psx_mod_netplay_rollback_supported(void);
/* Per-VBlank hook, run before the VBlank interrupt is raised. */
void mod_runtime_on_vblank(void);
/* The mod texture bank of a shaded textured triangle packet, 0 for none. */
int mod_texture_packet_bank(uint32_t source_address, const uint32_t *command, int words);
/* Non-zero when a mod supplies the packet's perspective weights and precise
 * positions (x and y per vertex, before the drawing offset). */
int mod_texture_packet_precision(uint32_t source_address, float q[3], float xy[6]);

#ifdef __cplusplus
}
#endif

#endif
