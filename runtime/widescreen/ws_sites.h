/* Guest-code site tables of the widescreen engine: the instructions named
 * by game.toml ([widescreen.cull], [widescreen.backdrop],
 * [[widescreen.signed_x_bound]], [netplay] local_viewport_width_sites) and
 * by mods whose results the cull evaluators replace. Addresses are stored
 * and looked up physical (AND 0x1FFFFFFF); record kinds also match the
 * instruction word. Filled by the host shell before guest code runs and
 * read by the guest-code executor on every candidate instruction. The
 * setters themselves are declared in widescreen.h. */
#ifndef PSX_WS_SITES_H
#define PSX_WS_SITES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WS_SITE_CAP 256
#define WS_SITE_SMALL_CAP 16
#define WS_SITE_IMM_CAP 8

/* Sorted-list lookups (1 when pc is a site of the kind). */
int psx_ws_is_cull_screen_x_site(uint32_t pc);
int psx_ws_is_cull_bias_site(uint32_t pc);
int psx_ws_is_cull_slti_site(uint32_t pc);
int psx_ws_is_cull_range_site(uint32_t pc);
int psx_ws_is_cull_bias_lower_site(uint32_t pc);
int psx_ws_is_cull_slti_lower_site(uint32_t pc);
int psx_ws_is_cull_negsub_site(uint32_t pc);
int psx_ws_is_cull_vxrange_site(uint32_t pc);
int psx_ws_is_cull_depth_site(uint32_t pc);
int psx_ws_is_cull_plane_nx_site(uint32_t pc);
int psx_ws_is_cull_xclip_load_site(uint32_t pc);
int psx_ws_is_cull_bltz_site(uint32_t pc);
int psx_ws_is_cull_bgez_site(uint32_t pc);
int psx_ws_is_cull_branch_keep_site(uint32_t pc);
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc);
int psx_ws_clip_edge_width(void);
/* Small lists and immediates. */
int psx_ws_is_backdrop_site(uint32_t pc);
int psx_ws_is_local_viewport_width_site(uint32_t pc);
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word);
int psx_ws_is_cull_w_imm(uint32_t imm);
int psx_ws_auto_cull_on(void);

/* Records: the first whose address and word match the executed one. */
typedef struct WsMaskedRejectSite {
    uint32_t address, expected, mask;
} WsMaskedRejectSite;
typedef struct WsPackedXSite {
    uint32_t address, expected;
} WsPackedXSite;
typedef struct WsCullKeepSite {
    uint32_t address, expected, result;
} WsCullKeepSite;
typedef struct WsCullScaleSite {
    uint32_t address, expected;
    uint32_t operand_rt; /* 1: scale the rt value, 0: rs */
    int32_t half_extent;
} WsCullScaleSite;
typedef struct WsAngleSite {
    uint32_t address, expected;
} WsAngleSite;
typedef struct WsSxyCullSite {
    uint32_t kind; /* vertex count, 3 or 4 */
    uint32_t fold_address[4], fold_expected[4], vertex_reg[4];
    uint32_t consumer_address, consumer_expected;
} WsSxyCullSite;
typedef struct WsNclipSite {
    uint32_t address, word;
} WsNclipSite;
const WsMaskedRejectSite *ws_masked_reject_find(uint32_t pc, uint32_t word);
const WsPackedXSite *ws_packed_x_find(uint32_t pc, uint32_t word);
const WsCullKeepSite *ws_cull_keep_find(uint32_t pc, uint32_t word);
const WsCullScaleSite *ws_cull_scale_find(uint32_t pc, uint32_t word);
const WsAngleSite *ws_angle_find(uint32_t pc, uint32_t word);
/* The sxy records, in configuration order (count through out). */
const WsSxyCullSite *ws_sxy_cull_sites(int *count);
/* The native-wide NCLIP sites; previous = the site uses the previous sign. */
const WsNclipSite *ws_nclip_find(uint32_t pc, uint32_t word, int *previous);
const WsNclipSite *ws_nclip_zero_find(uint32_t pc, uint32_t word);

/* Mod interface: native-wide NCLIP sites, validated whole. A call that
 * breaks a rule returns 0, says so on stderr and keeps the previous table. */
int psx_mod_set_native_wide_nclip_sites(const uint32_t *addresses, const uint32_t *words, int count);
int psx_mod_set_native_wide_nclip_zero_sites(const uint32_t *addresses, const uint32_t *words, int count);
int psx_mod_set_native_wide_nclip_previous_site(uint32_t address, uint32_t word);
void gpu_ws_set_adaptive_backdrop_preload(int on);
void gpu_ws_set_margin_override(int px);
int gpu_ws_set_view_bounds_override(int enable, int32_t min, int32_t max);

/* The settings the cull evaluators read: the guard added to the cull
 * margin and to the activation margin, the margin override (-1 none), the
 * view bounds override, the automatic detection switches, the width and
 * height immediates of automatic detection, the backdrop margin (-2
 * adaptive preload, -1 automatic, 0 none, else pixels) and the count of
 * NCLIP branches the native-wide rule turned. One record, owned by the site
 * tables and reached through the accessor. */
typedef struct WsSiteSettings {
    int32_t cull_guard_pixels;
    int activation_guard_pixels;
    int32_t margin_override;
    int32_t view_bounds_min, view_bounds_max;
    int auto_cull, auto_backdrop;
    int32_t cull_w_imms[WS_SITE_IMM_CAP], cull_h_imms[WS_SITE_IMM_CAP];
    int cull_w_n, cull_h_n;
    int backdrop_margin;
    uint64_t nclip_rescues;
} WsSiteSettings;
WsSiteSettings *ws_site_settings(void);
/* Every table empty and the settings at their start values. */
void ws_sites_reset(void);

/* 1 while any site list holds a site or automatic cull detection is on. */
int ws_sites_configured(void);

/* Automatic screen-cull detection over guest instruction words: a width
 * and a height compare both present; the word at index a cull BLTZ. */
int psx_ws_func_has_screen_cull(const uint32_t *words, int count);
int psx_ws_cull_bltz_at(const uint32_t *words, int count, int index);

#ifdef __cplusplus
}
#endif

#endif
