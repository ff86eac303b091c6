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

/* The menu state shared with the host's hotkey code: the save-state menu,
 * which the hotkeys open (open 1, the opening key that is ignored until
 * released or 0, and the pad chord's release pending) and whose overlay
 * they then sync, and the runtime menu's close chord. */
typedef struct ModalLoops {
    int savestate_menu_open = 0;
    int savestate_menu_slot = 0; /* 0..11, shown as 1..12 */
    int savestate_menu_open_key = 0;
    int savestate_menu_key_direction = 0; /* pending keyboard step -1, 0, +1 */
    int savestate_menu_ignore_toggle_release = 0;
    int runtime_menu_chord_was = 0; /* still held when the runtime menu closed */
} ModalLoops;

ModalLoops &modal_loops(void);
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

/* Restores the state a process starts with, the save-state overlay
 * closed and no input guard (tests). */
void modal_loops_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
