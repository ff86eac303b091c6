/* The host's on-screen display: a transient toast, a status line, two
 * diagnostic lines and a volume bar, rendered into ARGB8888 images for the
 * presenters (or drawn straight with an SDL renderer), and the host master
 * volume the audio pump reads. The host shell and the VBlank work push
 * text; presenters ask whether a frame is needed and fetch the images.
 * Main thread only; times are SDL milliseconds compared by signed 32-bit
 * difference, so they survive the counter wrapping. */
#ifndef PSX_HOST_OSD_H
#define PSX_HOST_OSD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct QvSdlRenderer;

#define HOST_OSD_TEXT_MAX 64       /* stored characters + terminator */
#define HOST_OSD_IMG_MAX_W 1032
#define HOST_OSD_IMG_MAX_H 56
#define HOST_OSD_VOLUME_W 32
#define HOST_OSD_VOLUME_H 240

/* ms <= 0 shows the toast for 2000 ms; null or empty text is ignored. */
void host_osd_push(const char *text, int ms);
/* Null or empty clears the line. */
void host_osd_set_status(const char *text);
/* Null counts as empty. */
void host_osd_set_diagnostics(const char *line1, const char *line2);
void host_osd_show_volume(int percent, int ms);
/* The drawable the text is shown on: its lines wrap (at a blank where
 * there is one) at the columns that fit beside the margins. */
void host_osd_set_view_size(int width, int height);

/* The host master volume, 0..100 (100 at start). adjust shows the bar
 * for 2000 ms and returns the new volume; set does not show it. */
int host_volume_get(void);
void host_volume_set(int volume);
int host_volume_adjust(int delta);

/* 1 while another frame must be presented to show or clear an overlay. */
int host_osd_needs_present(void);
/* The text image while a toast, status or diagnostic is shown (1), else
 * 0 with null and 0 x 0. */
int host_osd_image(const uint32_t **pixels, int *width, int *height);
/* The 32 x 240 volume bar while shown. */
int host_osd_volume_image(const uint32_t **pixels, int *width, int *height);
/* A frame was presented: a cleared overlay needs no further frame. */
void host_osd_present_done(void);
/* Draws every overlay (text, volume, rewind panel, menu image) with an
 * SDL renderer, one cached streaming texture per overlay. */
void host_osd_draw_sdl(struct QvSdlRenderer *renderer);
/* Destroys the cached textures while their renderer still lives; the
 * presenter calls it before destroying the renderer. */
void host_osd_release_sdl(void);

/* Tests: the clock (null for SDL's) and the state a process starts with. */
void host_osd_set_clock_for_tests(uint32_t (*now_ms)(void));
void host_osd_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
