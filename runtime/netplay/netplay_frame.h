/* What the host frame asks of netplay and the rollback self-check each
 * VBlank. Netplay is compiled out of this build: every question answers
 * "not active". */
#ifndef PSX_NETPLAY_FRAME_H
#define PSX_NETPLAY_FRAME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void psx_selfcheck_flush_load(void);
int psx_selfcheck_resim_active(void);
int psx_selfcheck_replay_input(void);
int psx_selfcheck_input_locked(void);
/* Non-zero when it set *word to an input override. */
int psx_selfcheck_mash_override(uint16_t *word);
void psx_selfcheck_finish_frame(int missing);
/* The pad port 1 was given this VBlank, for the self-check's record. */
void psx_selfcheck_note_pad(int slot, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry, uint8_t type);
/* Start-up diagnostics of the pad road. */
int psx_start_consumer_enabled(void);
uint32_t psx_start_consumer_offline_frame(void);
void psx_start_consumer_note(int slot, uint32_t sim, uint16_t buttons);
int psx_start_bisect_enabled(void);
void psx_start_bisect_log(const char *where, uint32_t sim, int host_start, int pad_start, int applied_start,
                          int port_start, int a, int b, int c);
void psx_netplay_finish_frame(void);
void psx_netplay_rb_flush_resume(void);
int psx_netplay_rb_tip_holding(void);
int psx_netplay_catchup_budget(void);
void psx_netplay_catchup_consume_frame(void);
/* Non-zero with the local view's rectangle of the picture. */
int psx_netplay_local_view(int width, int height, int *x, int *y, int *w, int *h);
int psx_netplay_local_port(void);
uint32_t psx_netplay_rb_confirmed_remaining(void);
int psx_netplay_rb_fmv_media_active(void);
uint32_t psx_netplay_rb_episode_target(void);

#ifdef __cplusplus
}
#endif

#endif
