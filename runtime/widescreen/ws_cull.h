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
int ws_aspect_cone_site_count(void);
/* No cone sites, latches or counters, as at the start. */
void ws_cull_reset(void);
/* Forgets every per-object latch (widening stopped). */
void ws_aspect_cone_clear_latches(void);
/* The forward vector's guest address; its x, z and y offsets through
 * offsets (may be null). */
uint32_t ws_aspect_cone_forward(uint32_t offsets[3]);
/* Counters over every site since the sites were set (the order of a
 * site's counters) and the highest count seen in each watched queue. */
typedef struct WsAspectConeStats {
    uint64_t counters[8];
    uint32_t queue_highwater[3];
} WsAspectConeStats;
const WsAspectConeStats *ws_aspect_cone_stats(void);
/* Angle widening's counters since the angle sites were set: calls, calls
 * left at 4:3, and the largest angle in and out of a site. */
typedef struct WsAngleStats {
    uint64_t calls, identity_43;
    int32_t max_vanilla, max_widened;
} WsAngleStats;
const WsAngleStats *ws_angle_stats(void);
void ws_angle_stats_reset(void);

/* A margin in pixels rescaled to 160-pixel half-width units (the half
 * width H is not always 160). */
int32_t ws_cull_margin_160(int32_t px);

/* ---- Cull evaluators -------------------------------------------------
 * Each takes the operands the instruction would have used and returns the
 * result it must produce; with no margin (M = 0) every one gives the
 * instruction's own result. Immediates arrive as the executor passes them:
 * zero-extended to slti, slti_lower, sltiu, vxrange, lui_hi and the ORI
 * form of screen_x_bound, sign-extended to depth_bound and the ADDIU form
 * of screen_x_bound. The *_site forms return 1 when (pc, word) is a site
 * of their kind, writing the decision through out when it is not null. */
uint32_t psx_ws_cull_slti(uint32_t v, uint32_t imm);
uint32_t psx_ws_cull_slti_lower(uint32_t v, uint32_t imm);
uint32_t psx_ws_cull_sltiu(uint32_t v, uint32_t imm);
uint32_t psx_ws_cull_vxrange(uint32_t v, uint32_t imm);
uint32_t psx_ws_cull_bltz(uint32_t v);
uint32_t psx_ws_cull_bgez(uint32_t v);
uint32_t psx_ws_cull_bltz_hi(uint32_t v);
uint32_t psx_ws_cull_lui_hi(uint32_t imm);
uint32_t psx_ws_cull_sltu_band(uint32_t rs, uint32_t rt);
/* M plus the activation guard while widening, else 0. */
int32_t psx_ws_activation_margin(void);
uint32_t psx_ws_clip_edge_x(uint32_t v, uint32_t width);
uint32_t psx_ws_local_viewport_width(uint32_t w);
int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t vanilla, uint32_t *out);
/* The decision of a branch at a masked-reject site (vanilla elsewhere). */
uint32_t psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t v, uint32_t vanilla);
int psx_ws_cull_packed_x_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, uint32_t *out);
int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, uint32_t *out);
/* The vertex register of the sxy fold AND at (pc, word), 0 when none; the
 * record's other words are checked in guest memory through read_word. */
typedef uint32_t (*WsReadWord)(uint32_t address);
uint32_t psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t word, WsReadWord read_word);
uint32_t psx_ws_cull_sxy_and(uint32_t other, uint32_t vertex);
void gpu_ws_set_precise_nclip(int on);
uint64_t gpu_ws_native_wide_nclip_rescues(void);

/* ---- Backdrop values -------------------------------------------------- */
/* 1 while the executor should look for backdrop scroll-limit stores. */
int psx_ws_backdrop_preload(void);
/* Called by an interpreter right before psx_ws_backdrop_value, which reads
 * and clears the mark (the interpreter then writes its own ring record);
 * the query says whether the mark is still set. */
void psx_ws_backdrop_value_from_interp(void);
int psx_ws_backdrop_value_pending_interp(void);
void psx_ws_backdrop_ring_note(uint32_t pc, uint32_t k, uint32_t wc, uint32_t o, uint32_t fin, uint32_t ext,
                               uint32_t cam, uint32_t cnt, uint32_t base, uint32_t dl);
/* The last (up to 512) ring records as JSON members; the length written. */
int psx_ws_backdrop_ring_json(char *buffer, int size);

#ifdef __cplusplus
}
#endif

#endif
