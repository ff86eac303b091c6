/* The host side of dynamic internal resolution: whether it runs, with
 * which floor and ceiling, the busy time of each VBlank interval, the
 * disturbances that the control laws must not learn from (boot, movies,
 * fast-forward, overlay compiles, window resizes, loads), the switch
 * between the emulation-timing and the render-thread controllers, the
 * level applied to the renderer, the trace CSV and the debug queries.
 * The control laws themselves are behind video/video_ports.h. The
 * session set-up and every live resolution change call dynres_setup; the
 * VBlank frame calls dynres_tick once per VBlank. Main thread only. */
#ifndef PSX_VIDEO_DYNRES_HOST_H
#define PSX_VIDEO_DYNRES_HOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Whether dynamic resolution is asked for: the environment's PSX_DYNRES
 * when set, else the session's request (the video request's dynres). */
int dynres_requested(void);
/* The configured floor, a request code (0 = none); PSX_DYNRES_MIN, when
 * set, is taken over it. */
void dynres_set_floor_request(int code);

void dynres_setup(void);
void dynres_tick(void);
void dynres_apply_level(int level);
/* A hold of the controllers for the next tick (save-state loads, the end
 * of the in-game menu); the larger of two posts wins. */
void dynres_post_hold(double seconds);
/* The load figure of the controller in use; 0 when off. */
double dynres_load(void);

void psx_dynres_summary(int *enabled, int *level, int *floor, int *ceiling);
int psx_dynres_force(int level);
/* JSON members without braces; returns the characters written. */
int psx_dynres_status_json(char *buf, int size);

/* Tests: the floor of the last set-up, and the reason shown now. */
int dynres_floor(void);
const char *dynres_hold_reason(void);
void dynres_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
