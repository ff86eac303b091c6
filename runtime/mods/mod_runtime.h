/* The mod runtime: what the machine core asks of it. */
#ifndef PSX_MOD_RUNTIME_H
#define PSX_MOD_RUNTIME_H

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while the mod host output scope is active (a mod then cannot
 * change the cycle-scale gate). */
int psx_mod_host_output_scope(void);

#ifdef __cplusplus
}
#endif

#endif
