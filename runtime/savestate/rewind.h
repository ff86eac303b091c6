/* Rewind: a rolling history of whole-machine snapshots taken every few
 * frames into the snapshot ring, a 128 x 96 thumbnail per snapshot, and
 * the overlay panel in which the user steps back through them and resumes
 * from one. Frames are counted at VBlank (psx_rewind_note_frame); the
 * snapshot is taken, and a chosen one loaded, at the next guest interrupt
 * check (psx_rewind_poll, savestate.h), where the CPU context is at a safe
 * resume point. The host shell configures it once per session; the VBlank
 * work, the modal rewind loop and the presenters drive the rest.
 * Main thread only. */
#ifndef PSX_REWIND_H
#define PSX_REWIND_H

#include <stddef.h>
#include <stdint.h>

#include "savestate/savestate.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_REWIND_THUMB_W 128
#define PSX_REWIND_THUMB_H 96
#define PSX_REWIND_PANEL_W 640
#define PSX_REWIND_PANEL_H 176

typedef struct RewindThumb {
    uint32_t tick;
    uint32_t pixels[PSX_REWIND_THUMB_W * PSX_REWIND_THUMB_H]; /* ARGB8888 */
} RewindThumb;

/* Settings preferences, set before the first configure. Interval snaps to
 * 1, 4, 8, 12 or 15 frames and depth to 50, 100, 150 or 200 snapshots
 * (ties to the smaller); the environment (PSX_REWIND, PSX_REWIND_INTERVAL,
 * PSX_REWIND_FMV_INTERVAL, PSX_REWIND_DEPTH) overrides them. A depth set
 * after configure takes effect at the next configure. */
void psx_rewind_set_enabled(int enabled);
void psx_rewind_set_interval(unsigned frames);
void psx_rewind_set_depth(unsigned snapshots);
/* Starts the session's history (nothing when rewind is off); bios and
 * entry go to the container on every save and load. */
void psx_rewind_configure(uint32_t bios, uint32_t entry);
/* After a disc change; the number of snapshots dropped. */
int psx_rewind_discard_history(void);

int psx_rewind_enabled(void);
int psx_rewind_is_open(void);
int psx_rewind_snap_count(void);
int psx_rewind_title_blocked(void);
float psx_rewind_slide(void);
int psx_rewind_needs_present(void);
/* The resolved settings (tests and diagnostics). */
unsigned psx_rewind_interval(void);
unsigned psx_rewind_fmv_interval(void);
unsigned psx_rewind_depth(void);
/* The session's snapshot ring (null when not configured). */
const struct RbeSnapRing *psx_rewind_ring(void);
/* The whole machine state of the snapshot of tick (the history keeps most
 * as differences) in a new heap buffer the caller frees; 0 when absent. */
int psx_rewind_snapshot(uint32_t tick, uint8_t **data, size_t *len);
/* The tick of snapshot i, oldest first; the selected index. */
uint32_t psx_rewind_snap_tick(int index);
int psx_rewind_selected(void);

void psx_rewind_note_frame(void);
void psx_rewind_present_tick(uint64_t now_ms);

/* 1 when the panel opened or closed. */
int psx_rewind_toggle(void);
void psx_rewind_move(int delta);
/* 1 when they acted; accept needs a snapshot and loads it at the next
 * poll. */
int psx_rewind_accept(void);
int psx_rewind_cancel(void);
/* The held state of the four navigation inputs, once per loop turn. */
void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms);
/* Blocking closes the panel and stops counting and capturing; returns 1. */
int psx_rewind_set_title_blocked(int blocked);

/* The 640 x 176 panel while it is on screen (slide above 0.01). */
int psx_rewind_overlay_image(const uint32_t **pixels, int *width, int *height);

/* Tests: the session freed and the state a process starts with. */
void psx_rewind_reset_for_tests(void);

/* 1 while rewind is on for the session (enabled, configured and with its
 * ring): its shortcut is claimed. */
int psx_rewind_active(void);

#ifdef __cplusplus
}
#endif

#endif
