/* Frame generation as the emulation thread sees it: switching it and its
 * method, the display and game rates, the geometry source of each precise
 * triangle, holds while dynamic resolution is under pressure, the share
 * of a real frame left for real rendering, and the counters, costs and
 * statistics. Setters that touch render-thread state take the render
 * thread into held mode first; the rates, the hold and the counters are
 * single words written and read atomically. (The switch, the method and
 * the rates are declared with the presentation side in gl/gl_present.h;
 * the source call and the on query in gl/gl_renderer_triangle.h.) */
#ifndef PSX_FG_SETTINGS_H
#define PSX_FG_SETTINGS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when reprojection is the method, else 0. */
int gl_renderer_frame_generation_method(void);
/* The share of a real frame's interval left for real rendering, 0.35 to
 * 1.0; 1.0 whenever frame generation is off or a value is missing. */
double gl_renderer_frame_gen_real_share(void);
/* Kind 1: dynamic resolution is over budget; any other: it stepped down.
 * No generated frames are planned until the hold ends. */
void gl_renderer_frame_gen_hold(int kind, double seconds);
void gl_renderer_frame_gen_counts(uint64_t *generated, uint64_t *real);
/* Consistent with each other: the generated count, how many generated
 * frames were measured and their total cost in ns. */
void gl_renderer_frame_gen_costs(uint64_t *generated, uint64_t *measured, uint64_t *cost_ns);
/* The statistics object's members without braces; the length the whole
 * text has (as snprintf counts), the buffer holding as much as fits. */
int gl_renderer_frame_gen_json(char *buf, size_t size);

/* The members as the JSON writes them; used by the debug server's reply
 * and the tests. */
int fg_stats_json(const struct FgGen *g, double now_s, int render_thread, char *buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
