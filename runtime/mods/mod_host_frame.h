/* What the host frame asks of the mod runtime each VBlank: a disc request
 * for the tray, whether audio follows the emulation's speed, and the note
 * that a mod forced vsync off. */
#ifndef PSX_MOD_HOST_FRAME_H
#define PSX_MOD_HOST_FRAME_H

#ifdef __cplusplus
extern "C" {
#endif

/* The pending disc request (0 = none) with its flags. */
int mod_runtime_disc_request(int *flags);
int psx_audio_sync_enabled(void);
void mod_runtime_note_vsync_forced_off(void);
/* Whether the active mods allow save states under netplay. */
int psx_mod_netplay_savestates_supported(void);

#ifdef __cplusplus
}
#endif

#endif
