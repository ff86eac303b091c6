/* What the host frame asks of the save-state, rewind and menu subsystem:
 * the on-screen display, the disc tray, the in-game menu, rewind and the
 * host volume. Main thread, inside the VBlank frame. */
#ifndef PSX_HOST_MENUS_H
#define PSX_HOST_MENUS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct QvSdlRenderer;

void host_osd_push(const char *text, int ms);
void host_osd_set_status(const char *text);
/* Draws the on-screen display over the software present. */
void host_osd_draw_sdl(struct QvSdlRenderer *renderer);
/* Above 0 when a requested disc cannot be had. */
int psx_disc_tray_auto_poll(int request, int flags);
int psx_runtime_menu_is_open(void);
void psx_rewind_note_frame(void);
void psx_rewind_present_tick(uint64_t ticks_ms);
int psx_rewind_is_open(void);
/* The host's master volume in percent, 0..100. */
int host_volume_get(void);

#ifdef __cplusplus
}
#endif

#endif
