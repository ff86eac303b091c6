/* The widescreen engine's answers at guest-code sites: the horizontal
 * margin every evaluator shares, angle widening and the aspect cone. The
 * guest-code executor (and generated code through the host callback
 * table) asks them at the sites of ws_sites.h; each answers the vanilla
 * value while the margin is 0. */
#ifndef PSX_WS_CULL_H
#define PSX_WS_CULL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* M: pixels added on each side of the native view (0 = no widening). */
int32_t psx_ws_x_margin(void);
/* H: half the width of the picture the game draws. */
int32_t ws_cull_half_width(void);
/* M rescaled to a 320-pixel-wide picture. */
int32_t psx_ws_x_margin_320(void);

/* Q12 half-angles (4096 a turn) widened by the margin m in 160-pixel
 * half-width units. */
uint32_t psx_ws_widen_angle_q12(uint32_t angle, int32_t m);
int psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t *out);

typedef struct WsAspectConeSite {
    uint32_t address, expected;
    int32_t cosine_threshold; /* Q10, 1..1023 */
    uint8_t object_reg, x_reg, z_reg, y_reg;
    uint8_t queue_guard;
    uint64_t counters[8]; /* calls, 4:3 identity, vanilla keep, visible keep, guard keep,
                             hysteresis keep, outside reject, queue reject */
} WsAspectConeSite;
const WsAspectConeSite *ws_aspect_cone_find(uint32_t pc, uint32_t word);
/* Cone test in world units: 1 when (x, z, y) lies inside the cone of the
 * forward vector (Q12) with the cosine threshold t (Q10), widened by the
 * margin h. */
int psx_ws_aspect_cone_contains(int32_t x, int32_t z, int32_t y, int32_t fx, int32_t fz, int32_t fy, int32_t t,
                                int32_t h);
int psx_ws_aspect_cone_site(const void *cpu, uint32_t pc, uint32_t word, uint32_t vanilla, uint32_t *out);
int gpu_ws_get_aspect_cone_site_debug(uint32_t pc, void *out);
extern uint32_t ws_aspect_cone_forward_addr;
extern uint32_t ws_aspect_cone_forward_offsets[3];
extern uint64_t ws_aspect_cone_counters[8];
extern uint32_t ws_aspect_cone_queue_highwater[3];

#ifdef __cplusplus
}
#endif

#endif
