/* Frame generation as the render thread's replay sees it: capture of the
 * drawing records of each guest frame into four lists, one object per
 * triangle for motion matching, the display buffers the game flips
 * between, and the decision at each present whether generated frames
 * follow the real one. The services that fit, plan, pace and draw the
 * generated frames belong to frame generation and are reached through
 * GlFgServices; nothing here runs until they are installed and switched
 * on. Render thread only, except the switch and the two flags set with
 * atomic exchanges. */
#ifndef PSX_GL_RT_FG_H
#define PSX_GL_RT_FG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GlFgServices {
    /* A list was opened or the lists rotated (the indices are already
     * moved); the owner fills what it keeps per list. */
    void (*list_open)(void *user, int list);
    void (*rotate)(void *user, int newer, int older);
    /* FNV-1a over the little-endian bytes of count words. */
    uint32_t (*hash)(uint32_t seed, const uint32_t *words, uint32_t count);
    /* Output slots of one flip period at the host refresh. */
    int (*slots)(double period_s, double refresh_hz);
    /* Frames to generate: > 0 plan, 0 none this time, < 0 none. */
    int (*plan)(void *user, double period_s, double refresh_hz, double real_cost_s, double budget_s);
    /* The breaker lets generation run at now_s. */
    int (*breaker_open)(void *user, double now_s);
    void (*trip)(void *user, const char *reason);
    /* Camera fit of the two lists' objects; 1 usable, else 0 with a reason. */
    int (*fit)(void *user, int older, int newer, const char **reason);
    /* Presents the held-back real frame of a plan that ends early. */
    void (*present_real)(void *user);
    /* The tick after a plan: the next due time in ns, 0 none. */
    uint64_t (*tick)(void *user, uint64_t now_ns);
    /* Guest pacing at each frame boundary: 1 when the frame came more than
     * late_after_s after it was due. */
    int (*pace_note)(void *user, double now_s, double step_s, double late_after_s);
    void *user;
} GlFgServices;

/* Installs the services (null removes them and switches capture off). */
void gl_rth_set_fg_services(const GlFgServices *services);
/* Switches capture and planning; only with services installed. */
void gl_rth_set_fg_on(int on);
/* Guest and host rates for the plan (Hz), and forced planning. */
void gl_rth_fg_configure(double guest_hz, double refresh_hz, int forced);
/* At each frame boundary (emulation thread): the guest's pacing, which
 * marks a late frame for the next present's plan. */
void gl_rth_fg_frame_boundary(void);

#ifdef __cplusplus
}
#endif

#endif
