/* The overlay and HUD draw callbacks, which the presenter calls on the
 * window's drawable right before each swap (the host's in-game menu sets
 * the overlay; a mod runtime reset clears the HUD). A setter may be called
 * from inside a draw and from another thread than the presenter's; once
 * it has returned outside a draw, the callback it replaced runs no more. */
#ifndef PSX_PRESENT_HOST_OVERLAY_H
#define PSX_PRESENT_HOST_OVERLAY_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*psx_host_draw_fn)(int width, int height, void *ctx);

void psx_host_overlay_set_draw_cb(psx_host_draw_fn fn, void *ctx);
int psx_host_overlay_has_draw(void);
void psx_host_overlay_draw(int width, int height);
void psx_host_set_hud_draw_cb(psx_host_draw_fn fn, void *ctx);
void psx_host_hud_draw(int width, int height);

#ifdef __cplusplus
}
#endif

#endif
