/* The host's modal loops: the save-state menu, rewind, the host pause and
 * the fallback runtime menu. Each runs inside the VBlank callback with the
 * guest frozen: it pumps events itself, re-presents the last frame, feeds
 * the freeze and starvation watchdogs, and returns when its condition ends
 * (the VBlank enters them in that order, each only when its condition
 * holds). On the way out each arms the post-menu input guard. Main thread
 * only; input, time and presentation come through the host shell ports
 * (host/menu_host.h). */
#ifndef PSX_HOST_MODAL_LOOPS_H
#define PSX_HOST_MODAL_LOOPS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The post-menu input guard (hostio/psx_stick.h): the next 90 to 700 ms
 * from now. */
void host_arm_input_guard(uint32_t now_ms);

/* Applies the in-game menu's mailbox (host/menu_host.h); the VBlank
 * callback and the pause loop call it. */
void host_pause_service(void);
void host_pause_loop(void);
void savestate_menu_host_pause_loop(void);
void rewind_host_pause_loop(void);
void runtime_menu_host_loop(void);

/* The save-state menu, shared with the host's hotkey code, which opens it
 * (open 1, the opening key that is ignored until released or 0, and the
 * pad chord's release pending) and then syncs its overlay. */
extern int savestate_menu_open;
extern int savestate_menu_slot; /* 0..11, shown as 1..12 */
extern int savestate_menu_open_key;
extern int savestate_menu_key_direction; /* pending keyboard step -1, 0, +1 */
extern int savestate_menu_ignore_toggle_release;
void savestate_menu_submit(int save);
void savestate_menu_sync_overlay(void);

void rewind_poll_nav(uint32_t now_ms);
/* The software path's present of the held frame. */
void rewind_pause_present(void);
/* Present while frozen: the held frame again on the active path. */
void host_present_while_frozen(void);
/* The presentation state a loop clears as it ends (runtime_menu: the
 * runtime menu's session reset). */
void host_loop_presentation_reset(int runtime_menu);
/* The runtime menu's close chord was still held when it closed. */
extern int runtime_menu_chord_was;

/* Restores the state a process starts with (tests). */
void modal_loops_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
