/* The widescreen engine: game-aware widening of the picture. The GTE tells
 * it about every projection so that it can recognise 3D scenes and map
 * where projected vertices land on screen; the GPU core reads its mode and
 * settings and lets it follow resets and drawing-area changes. */
#ifndef PSX_WIDESCREEN_H
#define PSX_WIDESCREEN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Whether the primitive being drawn belongs to the backdrop (its stretch
 * is ws_config.bd_stretch). */
int psx_ws_prim_in_backdrop(void);

/* n vertices were projected in the current frame. */
void psx_ws_note_gte_project(uint32_t n);
/* A projected vertex landed at screen position (sx, sy). */
void gpu_ws_note_gte_sxy(int32_t sx, int32_t sy);

/* The engine's configuration, one record set through the gpu_ws_set_ and
 * psx_mod_set_ functions below and read field by field: the GPU core's
 * decoders test the mode and squeeze on every drawing command. */
typedef struct WsConfig {
    int mode;          /* 0 off, 1 screen, 2 native wide */
    int num, den;      /* target aspect */
    int xnum, xden;    /* horizontal squeeze of tagged elements (screen mode) */
    uint32_t anchor_addr; /* HUD anchor word */
    int hud_sprt;      /* squeeze HUD sprites */
    int clear_reveal;  /* clear the wide margins while the display is off */
    int precise_nclip; /* precise normal clipping */
    /* The switches as stored (0 or 1). */
    int full_2d, gte_game_mode, auto_ui_in_place, auto_ui_proportional, auto_ui_squash;
    int local_view_only, local_view_scope, local_viewport_native;
    int nw_hud_corners, nw_hud_tag_rects, nw_backdrop, nw_flat_backdrop, nw_phase_backdrop;
    int nw_textured_edges, tex_edge_pct;
    /* Native-wide left-HUD packets: physical addresses, half-open. */
    uint32_t nw_left_hud_lo, nw_left_hud_hi;
    /* The gameplay gate: widening acts only while the word at the address
     * holds one of the values (no address or no values: no gate). */
    uint32_t gameplay_state_addr;
    uint32_t gameplay_state_values[16];
    int gameplay_state_count;
    /* Camera view: fully configured when all four addresses are non-zero;
     * or a manual shift. */
    uint32_t view_camera_addr, view_min_addr, view_max_addr, view_active_addr;
    int view_manual;
    int view_bounds_override;
    /* The adaptive view's ceiling (num:den; 0:0 = no limit, default 16:9):
     * the widest aspect the window's shape may widen the view to. */
    int adaptive_max_num, adaptive_max_den;
    /* Split-screen local viewport: on, the local player's half (0 left,
     * 1 right) and its state gate (as the gameplay gate). */
    int local_viewport, local_viewport_slot;
    uint32_t local_viewport_state_addr;
    uint32_t local_viewport_state_values[16];
    int local_viewport_state_count;
    /* The primitive census (ws_census.h). */
    int census;
    /* Backdrop stretch: on (default 1) lets backdrop primitives be
     * stretched into the wide surface; the percentage (0 or less =
     * automatic) sets by how much. */
    int bd_stretch, bd_stretch_pct;
} WsConfig;
extern WsConfig ws_config;
/* The camera view is configured: all four addresses are non-zero. */
static inline int ws_view_camera_configured(void) {
    const WsConfig *c = &ws_config;
    return c->view_camera_addr && c->view_min_addr && c->view_max_addr && c->view_active_addr;
}
/* Puts the whole configuration back to its start values (off, 4:3, no
 * switches, gates or anchors) and tells the backend. */
void gpu_ws_reset_config(void);

int gpu_ws_present_native_43(void);
/* Precise NCLIP applies to widened geometry now (configured on, not
 * suppressed, and the current widening really extends the view). */
int gpu_ws_precise_nclip_enabled(void);
int ws_local_viewport_draw_target(int *target);
void ws_nw_sync_target(void);
/* Per-frame bookkeeping (scene latch, world scale, frame stamps, counters),
 * per-packet tag tables, and the FMV and scene-hold caches, as a GPU reset
 * clears them. */
void ws_reset_frame_state(void);
void ws_clear_packet_tags(void);
void ws_reset_fmv_scene_caches(void);
/* What mods may change for a session, put back to the game's own: the
 * proportional UI switch, the adaptive view maximum (num:den), the world,
 * native and retained scene predicates and the native-wide projection
 * correction. */
void gpu_ws_set_auto_ui_proportional(int on);
void gpu_ws_set_adaptive_view_max(int num, int den);
void ws_clear_scene_predicates(void);
void ws_clear_native_wide_projection_correction(void);

/* Hooks of the primitive decoder. With widescreen off each leaves the
 * primitive unchanged: transforms do nothing, predicates answer 0, shifts
 * are 0 and the drawing-area bounds are the plain ones. */
typedef struct WsScreenTag {
    int32_t anchor_x;
    int32_t repeat_period;
    int32_t repeat_width;
} WsScreenTag;

int ws_active(void);
int ws_disp_w(void);
int ws_disp_x(void);
int ws_nw_configured_offset(void);
int ws_nw_offset(void);
const WsScreenTag *ws_screen_tag(void);
int ws_tagged_anchor(int *anchor);
/* A flat rectangle that is the bar between split-screen halves; colour is
 * the primitive's colour (a non-zero one is no divider) and semi its
 * semi-transparency flag. */
int ws_local_viewport_divider(int x0, int y0, int x1, int y1, uint16_t colour, int semi);
/* The local half's wide layout: its x, half width, wide width and
 * per-side offset (each output may be null); 1 when live and widened. */
int ws_local_viewport_layout(int *x, int *half, int *wide, int *offset);
int native_wide_projective_draw(void);
uint32_t ws_bg2d_host_packet(void);

void ws_screen_transform_quad(int xs[4]);
void ws_auto_ui_transform_quad(int xs[4], int ys[4]);
void ws_auto_ui_transform_part(int xs[3], int ys[3]);
int ws_auto_ui_transform_rect(int *x, int *y, int *w, int *h);
/* Width to draw (0 = unchanged); may move the vertex and set the height. */
int ws_sprt_fixed_transform(int *x, int *y, int size, int *h);
int ws_nw_hud_shift(int x, int w);
void ws_nw_hud_shift_vertices(int *xs, int count);
int ws_nw_radial_mask_transform(int xs[4], int ys[4]);
void ws_nw_backdrop_stretch_quad(int xs[4], int ys[4]);
int ws_axis_aligned_quad(const int xs[4], const int ys[4]);
/* The reference x of the current packet's explicit HUD anchor (the
 * viewport's left edge, centre or right edge) and its projected flag. */
int ws_projection_hud_anchor_ex(int *x, int *projected);
/* Shift that puts a projected HUD point back where the screen squeeze
 * would have moved it from. */
int ws_projected_hud_shift(int x);
/* x offset of the shared-UI copy being drawn (0 when none). */
int ws_shared_ui_delta(void);
void ws_repeat_textured_rect_reveal(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y);

/* Horizontal drawing-area bounds for host coordinates, and the outside
 * tests built on them (non-zero = wholly outside; touching an edge keeps a
 * box; an empty rectangle is outside). */
void draw_area_host_x_bounds(int *left, int *right);
int draw_area_out_bbox(const int xs[3], const int ys[3]);
int draw_area_out_rect(int x, int y, int w, int h);

/* Hooks native overlay code calls at game-specific widescreen sites (host
 * callback table); each returns the vanilla value while widescreen is off. */
uint32_t psx_ws_backdrop_x(uint32_t x);
int32_t psx_ws_x_margin(void);
uint32_t psx_ws_sprite_tag(uint32_t value);
uint32_t psx_ws_backdrop_value(uint32_t value, uint32_t upper, uint32_t magnitude);
uint32_t psx_ws_player_x_bound(uint32_t value);
uint32_t psx_ws_depth_bound(uint32_t imm);
uint32_t psx_ws_plane_nx(uint32_t nx);
uint32_t psx_ws_xclip_bound(uint32_t value);
uint32_t psx_ws_cull_keep_result(uint32_t vanilla, uint32_t keep);
uint32_t psx_ws_aspect_cone_result(uint32_t pc, uint32_t vanilla, uint32_t object, uint32_t x, uint32_t z,
                                   uint32_t y);
uint32_t psx_ws_angle_widen(uint32_t angle);
uint32_t psx_ws_screen_x_bound(uint32_t imm);
uint32_t psx_ws_masked_reject(uint32_t value, uint32_t mask);
uint32_t psx_ws_nclip_branch(uint32_t pc, uint32_t word, uint32_t value, uint32_t vanilla);
uint32_t psx_ws_cull_scale(uint32_t value, uint32_t half_extent);

/* Settings from game.toml, each replacing the engine's setting of its kind.
 * Address lists arrive as sorted physical addresses. */
void gpu_ws_set_local_viewport_width_sites(const uint32_t *sites, int count);
void gpu_ws_set_local_viewport_native_wide(int on);
void gpu_ws_set_local_viewport_state_gate(uint32_t address, const uint32_t *values, int count);
/* [widescreen.cull] site lists. A sorted-list setter returns the number
 * of distinct addresses it stored; record lists are parallel arrays. */
int gpu_ws_set_cull_screen_x_sites(const uint32_t *sites, int count);
int gpu_ws_set_explicit_cull_sites(const uint32_t *bias, int bias_count, const uint32_t *slti, int slti_count,
                                   const uint32_t *range, int range_count);
int gpu_ws_set_bias_lower_cull_sites(const uint32_t *sites, int count);
int gpu_ws_set_slti_lower_cull_sites(const uint32_t *sites, int count);
int gpu_ws_set_negsub_cull_sites(const uint32_t *sites, int count);
int gpu_ws_set_vxrange_cull_sites(const uint32_t *sites, int count);
int gpu_ws_set_depth_cull_sites(const uint32_t *sites, int count);
int gpu_ws_set_plane_nx_sites(const uint32_t *sites, int count);
int gpu_ws_set_xclip_load_sites(const uint32_t *sites, int count);
int gpu_ws_set_branch_cull_sites(const uint32_t *bltz, int bltz_count, const uint32_t *bgez, int bgez_count,
                                 const uint32_t *keep, int keep_count);
int gpu_ws_set_clip_edge_x_load_sites(const uint32_t *sites, int count, int width);
void gpu_ws_set_masked_reject_sites(const uint32_t *addresses, const uint32_t *expected, const uint32_t *masks,
                                    int count);
void gpu_ws_set_packed_x_sites(const uint32_t *addresses, const uint32_t *expected, int count);
void gpu_ws_set_cull_keep_sites(const uint32_t *addresses, const uint32_t *expected, const int32_t *results,
                                int count);
/* Per site: vertex count (3 or 4), four AND addresses and words, four
 * vertex registers, the branch address and word. */
void gpu_ws_set_sxy_cull_sites(const uint32_t *kinds, const uint32_t *fold_addresses, const uint32_t *fold_expected,
                               const uint32_t *vertex_regs, const uint32_t *consumer_addresses,
                               const uint32_t *consumer_expected, int count);
void gpu_ws_set_cull_scale_sites(const uint32_t *addresses, const uint32_t *expected, const int32_t *operand_flags,
                                 const int32_t *half_extents, int count);
void gpu_ws_set_angle_sites(const uint32_t *addresses, const uint32_t *expected, int count);
void gpu_ws_set_aspect_cone(const uint32_t *addresses, const uint32_t *expected, const uint32_t *cosine_thresholds,
                            const uint32_t *object_regs, const uint32_t *x_regs, const uint32_t *z_regs,
                            const uint32_t *y_regs, const uint32_t *queue_guards, int count, uint32_t forward_addr,
                            const uint32_t *forward_offsets, uint32_t object_type_offset, uint32_t hysteresis_pixels,
                            uint32_t queue_reserve, const uint32_t *queue_count_addrs, const int32_t *queue_capacities,
                            const uint32_t *queue_type_masks);
void gpu_ws_set_signed_x_bound_sites(const uint32_t *addresses, const uint32_t *expected, int count);
void gpu_ws_set_cull_imms(const uint32_t *w, int w_count, const uint32_t *h, int h_count);
void gpu_ws_set_auto_hooks(int auto_screen_x, int auto_backdrop);
void gpu_ws_set_cull_guard_pixels(int px);
void gpu_ws_set_activation_guard_pixels(int px);
void psx_ws_set_backdrop_sites(const uint32_t *sites, int count);

/* The game's widescreen switches, handed over once at start-up (the HUD
 * sprite squash, clear-reveal, precise near clip and the left HUD packet
 * range are set on their own, as fields of ws_config or by their setters). */
typedef struct GpuWsSwitches {
    int auto_ui_squash;
    int auto_ui_in_place;
    int auto_ui_proportional;
    int full_2d;
    int gte_game_mode;
    int native_wide;
    int native_wide_hud_corners;
    int backdrop;
    int flat_backdrop;
    int phase_backdrop;
    int textured_edges;
    int32_t textured_edge_scale;
} GpuWsSwitches;
void gpu_ws_set_switches(const GpuWsSwitches *switches);
/* Guest functions whose sprites carry a screen tag (physical, sorted), and
 * the word that holds the tag's anchor. */
void gpu_ws_set_sprite_tags(const uint32_t *funcs, int count, uint32_t anchor_addr);
/* Widening acts only while the word at address holds one of values. */
void gpu_ws_set_gameplay_state_gate(uint32_t address, const uint32_t *values, int count);
/* The streamed 2D background layer: its seven code sites, layer and ring
 * bases, map-size and layer-stride words, ring columns, layer count and
 * stride, init function and packet cap, in that order. */
enum { GPU_WS_BG2D_PARAMS = 16 };
void gpu_ws_set_bg2d(const uint32_t params[GPU_WS_BG2D_PARAMS]);


/* ---- Mode, switches and scene gate ------------------------------------ */

/* The aspect (num:den; 0 or less means 4:3), the HUD anchor and sprite
 * settings and the mode; ends by telling the backend the wide geometry. */
void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode);
void gpu_ws_set_full_2d(int on);
void gpu_ws_set_auto_ui_in_place(int on);
void gpu_ws_set_auto_ui_squash(int on);
void gpu_ws_set_clear_reveal(int on);
void gpu_ws_set_gte_game_mode(int on);
void gpu_ws_set_local_view_only(int on);
void gpu_ws_set_local_view_scope(int on);
int gpu_ws_local_view_only(void);
void gpu_ws_set_nw_hud_corners(int on);
int gpu_ws_set_nw_hud_tag_rects(int on);
void gpu_ws_set_nw_backdrop(int on);
void gpu_ws_set_nw_flat_backdrop(int on);
int gpu_ws_nw_flat_backdrop_enabled(void);
void gpu_ws_set_nw_phase_backdrop(int on);
void gpu_ws_set_nw_textured_edges(int on, int pct);
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
/* Scene predicates (null = no opinion): native forces plain 4:3, world says
 * the frame shows the 3D world, retained answers 0, 1 or 2 and keeps its
 * decision. */
typedef int (*WsScenePredicate)(void);
void gpu_ws_set_native_scene_predicate(WsScenePredicate fn);
void psx_mod_set_world_scene_predicate(WsScenePredicate fn);
void psx_mod_set_retained_scene_predicate(WsScenePredicate fn);
/* Native-wide projection correction; the getter writes the count of
 * corrected vertices to out when given. */
void psx_mod_set_native_wide_projection_correction(int on);
int gpu_ws_native_wide_projection_correction(uint64_t *out);
void psx_mod_set_native_wide_near_clip(int on);
/* View anchors: a camera-driven one from four guest addresses, or a manual
 * shift x (clamped to the margin). */
void gpu_ws_set_view_anchor(uint32_t camera, uint32_t min, uint32_t max, uint32_t active);
void gpu_ws_set_manual_view_anchor(int on, int x);
/* Moves the debug classifier's frame counts into their published copies
 * (ws_backdrop.h); returns the tagged count. */
int psx_ws_dbg_gate_frame_snapshot(void);

/* The frame is gameplay (widening may act). */
int ws_game_mode(void);
/* The backdrop evaluator saw a live backdrop: its stamps agree and are at
 * most 6 frames old. */
int ws_backdrop_evidence_live(void);
/* The display lies on the drawing area in a native-wide wide frame; x of
 * the display. */
int ws_display_viewport_draw_target(int *target);

/* ---- Split-screen local viewports -------------------------------------- */

/* Netplay or local two-player: widen the left (slot 0) or right half. */
void gpu_ws_set_netplay_local_viewport(int on, int slot);
/* Both halves were drawn within the last 8 frames and the state gate passes. */
int ws_vertical_split_live(void);
/* A local viewport is configured in native-wide mode wider than 4:3 and
 * the split is live. */
int ws_local_viewport_live(void);
/* What the target aspect adds to one half of the current display; 0 when
 * the display does not qualify for a split layout. */
int ws_split_half_extra(int *extra);

/* The automatic UI's counters: transforms made and candidates seen (the
 * prepass clears both). */
typedef struct WsAutoUiCounters {
    int32_t transforms, candidates;
} WsAutoUiCounters;
WsAutoUiCounters *ws_auto_ui_counters(void);

#ifdef __cplusplus
}
#endif

#endif
