/* Mod runtime: what the title's mods declare to the rest of the system. */
#ifndef PSX_MOD_RUNTIME_H
#define PSX_MOD_RUNTIME_H

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero when the title supports rollback netplay. */
int psx_mod_netplay_rollback_supported(void);
/* Per-VBlank hook, run before the VBlank interrupt is raised. */
void mod_runtime_on_vblank(void);

#ifdef __cplusplus
}
#endif

#endif
