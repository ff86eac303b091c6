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
