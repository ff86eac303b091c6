// The widescreen engine's state, modes and per-frame gate: the configured
// mode and aspect, the switches, the scene predicates with the retained
// hold, the evidence that a frame is gameplay, the native 4:3 gate with its
// scene latch and movie test, the display width and native-wide margin,
// the backend's wide-target sync, view anchors and per-packet views, and
// the debug record. Runs on the emulation thread (GP0 path, VBlank
// callback, mod calls): plain C-style state, no locks.
#include "widescreen/widescreen.h"

#include <cstring>
#include <numeric>

#include "core/memory.h"
#include "diag/debug_server.h"
#include "gpu/gpu.h"
#include "gpu/gpu_precise_tri.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_stats.h"
#include "gpu/gpu_ws_stage.h"
#include "gte/gte_precision.h"
#include "gte/pgxp.h"
#include "mdec/mdec.h"
#include "psx_env.h"
#include "widescreen/widescreen_diag.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_cull.h"
#include "widescreen/ws_sites.h"
#include "widescreen/ws_gpu_stage.h"
#include "widescreen/ws_present.h"
#include "widescreen/ws_site_hooks.h"
#include "widescreen/ws_tags.h"

extern "C" {

// Decides for each frame whether the picture is widened or shown in plain 4:3, and derives the
// widths, offsets and views that follow. Projection counts and other evidence leave frame stamps
// in ws_scene; eligible() and ws_game_mode() turn their ages into a verdict, and native_43_gate()
// combines it with the predicates, the movie test and the hold. wide_frame() then passes the
// answer to the offset, target and view functions. The gate updates the latch and the hold while
// it answers, so asking is not free of side effects. After a change of mode or aspect,
// ws_nw_sync_target() has to run so that the backend sees the new geometry.
constexpr WsConfig kConfigStart = [] {
    WsConfig c{};
    c.num = 4, c.den = 3;
    c.xnum = c.xden = 1;
    c.adaptive_max_num = 16, c.adaptive_max_den = 9;
    c.bd_stretch = 1;
    return c;
}();
// Built at compile time, so code that runs during static initialisation already sees the defaults.
// gpu_ws_reset_config() assigns the same constant, which keeps the two sets of values from
// drifting apart.
constinit WsConfig ws_config = kConfigStart;
constinit WsScene ws_scene = [] {
    WsScene s{};
    // Stamps start 1000 frames back so that at frame 0 no age test passes. Zeros would make a
    // fresh start look like a frame with current evidence.
    s.gte_frame = s.last_gte_stamp = s.last_world3d_stamp = s.sust_world3d_stamp = -1000;
    s.ovh_frame = s.last_ovh_stamp = s.sust_ovh_stamp = -1000;
    s.world_scale = WsStampPair{-1000, -1000};
    s.hold = WsSceneHold{0, 1, 0, 0};
    s.fmv_frame_cache = -1;
    return s;
}();
}

namespace {

// The engine's own state besides its configuration and scene evidence: the
// scene predicates, the view sampled for this frame, the per-packet views
// of 2D layers and the force-2D switch (registered with the environment
// switches by its address, so the record is never assigned whole).
struct Engine {
    WsScenePredicate native_predicate, world_predicate, retained_predicate;
    WsView view;
    // -1 means that no view has been sampled; ws_view_current() tests for it before it tests the
    // age.
    int32_t view_frame = -1;
    WsViewLayer layers[WS_VIEW_LAYERS];
    PsxEnvSwitch force_2d = PSX_ENV_SWITCH("PSX_WS_FORCE_2D", 0);
};
Engine s_ws;

// Subtracted from the current frame to make a stamp older than the age windows tested here, the
// longest of which is 45 frames.
constexpr int32_t kFarPast = 1000;

uint32_t frame_now() { return static_cast<uint32_t>(s_frame_count); }
int32_t frame_i() { return static_cast<int32_t>(frame_now()); }

// Frames since stamp, as an unsigned difference (a stamp in the future is
// very old).
uint32_t since(int32_t stamp) { return frame_now() - static_cast<uint32_t>(stamp); }

bool force_2d() { return psx_env_flag(&s_ws.force_2d) != 0; }

// The word is read once and compared with at most 16 values, the size of the configuration's
// arrays. An empty list gives false, so callers that treat "no values" as "no gate" must test for
// that first.
bool state_gate_matches(uint32_t addr, const uint32_t *values, int count) {
    const uint32_t word = psx_read_word(addr);
    for (int i = 0; i < count && i < 16; i++)
        if (values[i] == word) return true;
    return false;
}

// Both halves must be recent: one half drawn within 8 frames does not count as a split while the
// other has gone stale.
bool local_viewport_native_recent() {
    return ws_config.local_viewport && ws_config.local_viewport_native && g_gpu_split.left_age <= 8 &&
           g_gpu_split.right_age <= 8;
}

// An unconfigured gate is open, the opposite of what state_gate_matches() gives for an empty list.
bool local_viewport_gate_open() {
    if (!ws_config.local_viewport_state_addr || ws_config.local_viewport_state_count <= 0) return true;
    return state_gate_matches(ws_config.local_viewport_state_addr, ws_config.local_viewport_state_values,
                              ws_config.local_viewport_state_count);
}

// The predicate is called in native-wide mode only. eligible() and ws_game_mode() both ask it
// first, so a yes overrides a closed gameplay gate and absent evidence.
bool world_predicate_says_world() {
    return ws_config.mode == 2 && s_ws.world_predicate && s_ws.world_predicate();
}

// Sampled once per frame and then answered from the cache, because the gate is queried many times
// within a frame. A change in mid-frame shows from the next frame on, unless
// ws_reset_fmv_scene_caches() sets the cached frame to -1.
bool movie_playing() {
    const int32_t frame = frame_i();
    if (ws_scene.fmv_frame_cache != frame) {
        GpuDisplayInfo d{};
        gpu_get_display_info(&d);
        ws_scene.fmv_cached = (d.depth24 || mdec_recently_active(30)) ? 1 : 0;
        ws_scene.fmv_frame_cache = frame;
    }
    return ws_scene.fmv_cached != 0;
}

// Packs the display origin into one word, y above bit 10 and x below it, so that two buffers get
// different keys: (320, 0) gives 320 and (0, 240) gives 245760.
uint32_t display_key() {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return (static_cast<uint32_t>(d.y) << 10) | static_cast<uint32_t>(d.x);
}

// Ages the stamps beyond their windows and opens the latch, so the next scene has to build up its
// own evidence instead of inheriting what is left of the previous one.
void forget_scene_evidence() {
    const int32_t past = frame_i() - kFarPast;
    ws_scene.latch.latched = 0;
    ws_scene.ovh_count = 0;
    ws_scene.sust_ovh_stamp = ws_scene.last_ovh_stamp = past;
    ws_scene.world_scale.last = ws_scene.world_scale.sustained = past;
    ws_scene.sust_world3d_stamp = ws_scene.last_world3d_stamp = past;
}

// The scene evidence of a frame that no rule made eligible outright.
bool evidence_eligible() {
    const int32_t frame = frame_i();
    WsSceneLatch &l = ws_scene.latch;
    // While the backdrop evidence is live the test is stricter: both sustained stamps must be
    // fresh, and a miss drops the latch at once, without the grace period used further down.
    if (ws_backdrop_evidence_live()) {
        if (since(ws_scene.sust_ovh_stamp) <= 6 && since(ws_scene.world_scale.sustained) <= 2) {
            l.valid = l.latched = 1;
            l.eval_frame = l.confirm_frame = frame;
            return true;
        }
        l.latched = 0;
        return false;
    }
    // A frame counter that went back (a state load) drops the latch first.
    if (l.valid && frame < l.eval_frame) l.latched = 0;
    l.eval_frame = frame;
    l.valid = 1;
    // This is the one way to set the latch without backdrop evidence. Each passing frame also
    // renews confirm_frame, from which the grace period counts.
    if (since(ws_scene.sust_ovh_stamp) <= 6) {
        l.latched = 1;
        l.confirm_frame = frame;
        return true;
    }
    // Recent 3D alone keeps an existing latch alive but does not create one, so a 3D scene that
    // was never confirmed stays ineligible.
    if (since(ws_scene.last_world3d_stamp) <= 2) {
        if (l.latched) l.confirm_frame = frame;
        return l.latched != 0;
    }
    // Grace of 6 frames after the last confirmation. With sust_ovh_stamp at 100 and no 3D, frames
    // up to 106 confirm, 107 to 112 pass here, and 113 drops the latch.
    if (l.latched && since(l.confirm_frame) <= 6) return true;
    l.latched = 0;
    return false;
}

// The outright rules come before the evidence. When one of them applies, evidence_eligible() is
// not run and the latch keeps its previous state.
bool eligible() {
    if (world_predicate_says_world()) return true;
    if (local_viewport_native_recent() && local_viewport_gate_open()) return true;
    if (force_2d() || ws_config.gte_game_mode || ws_config.full_2d) return true;
    return evidence_eligible();
}

// The retained predicate's hold, given this frame's decision d.
int hold_decision(int d, int r, uint32_t key) {
    WsSceneHold &h = ws_scene.hold;
    // A movie forces 4:3 and records that as the held decision. If the predicate answers 1 on the
    // frame after the movie, the 4:3 picture therefore stays until the hold ends.
    if (movie_playing()) {
        h.active = 1, h.held = 1, h.keyed = 0;
        return 1;
    }
    // An answer of 1 holds and remembers the current display key; an answer of 2 only continues a
    // hold whose key still matches. Example: a frame with answer 0 decides wide (0), and the next
    // has answer 1 and d = 1; the result is still 0, because the earlier decision is held.
    if (r == 1 || (r == 2 && h.keyed && h.key == key)) {
        if (r == 1) h.key = key, h.keyed = 1;
        if (h.active) return h.held;
        h.active = 1, h.held = d;
        return d;
    }
    // Outside a hold the decision passes through, but it is recorded, since it is what a hold
    // starting on the next frame will keep.
    h.keyed = 0, h.active = 1, h.held = d;
    return d;
}

// Returns 1 for plain 4:3. The native predicate wins over everything, including the world
// predicate and an active hold.
int native_43_gate() {
    if (s_ws.native_predicate && s_ws.native_predicate()) return 1;
    const bool retained = ws_config.mode == 2 && s_ws.retained_predicate;
    if (!retained) {
        if (!ws_game_mode()) {
            // Leaving gameplay opens the latch, so coming back needs fresh confirmation and not
            // just leftover grace.
            ws_scene.latch.latched = 0;
            return 1;
        }
        if (!eligible()) return 1;
        return movie_playing() ? 1 : 0;
    }
    const int r = s_ws.retained_predicate();
    const uint32_t key = display_key();
    const WsSceneHold &h = ws_scene.hold;
    // A keyed 4:3 hold is ending, so evidence gathered under it is discarded. This has to come
    // before eligible(), which would otherwise count that evidence, and before hold_decision(),
    // which overwrites the fields tested here.
    if (h.active && h.held == 1 && h.keyed && !(r == 1 || (r == 2 && key == h.key))) forget_scene_evidence();
    if (!ws_game_mode()) {
        ws_scene.latch.latched = 0;
        return hold_decision(1, r, key);
    }
    // Even a negative verdict goes through hold_decision(), because a held wide decision may
    // outlast a frame whose evidence fails.
    if (!eligible()) return hold_decision(1, r, key);
    return hold_decision(movie_playing() ? 1 : 0, r, key);
}

bool wide_frame() { return ws_config.mode == 2 && !gpu_ws_present_native_43(); }

bool anchor_exists() {
    return ws_config.view_manual ||
           ws_view_camera_configured();
}

// Anchored views apply to displays up to 384 pixels wide: the default widths 256, 320 and 368
// qualify, 512 and 640 do not.
bool anchored_view_frame() { return anchor_exists() && wide_frame() && ws_disp_w() <= 384; }

// Accepts this frame and the previous one. A stamp ahead of the counter wraps to a huge age and is
// refused.
bool recent_frame(int32_t stamp) {
    const uint32_t d = since(stamp);
    return d <= 1;
}

// The view-record table of the 2D background host: a record holds x at
// +12, left at +16, width at +20 and the marker at +24.
bool host_table_view(uint32_t source, WsView *v) {
    if (!gpu_ws_bg2d_marked_packet(source)) return false;
    // Removes the segment bits, so that cached and uncached addresses of a packet lead to the same
    // physical record.
    const uint32_t a = source & 0x1FFFFFFFu;
    const uint32_t mark = psx_read_word(a + 24) & 0x7FFFFFFFu;
    const uint32_t raw_x = psx_read_word(a + 12);
    // A marker one above packet_marker means that x is a signed halfword in the low 16 bits;
    // otherwise the whole word is x. The marker's top bit has been masked off and plays no part.
    const int32_t x = mark == ws_bg2d_host.packet_marker + 1 ? static_cast<int16_t>(raw_x & 0xFFFFu)
                                                      : static_cast<int32_t>(raw_x);
    const int32_t left = static_cast<int32_t>(psx_read_word(a + 16));
    const int32_t width = static_cast<int32_t>(psx_read_word(a + 20));
    const bool wide = wide_frame();
    const int32_t offset = ws_nw_configured_offset();
    // The two margins plus left and width add up to e. With offset 53, x 10, left 4 and width 8, a
    // wide frame gives m = 59 and a right margin of 35, and 59 + 35 + 4 + 8 = 106. In a 4:3 frame
    // the sum is 0.
    const int32_t m = wide ? x + offset - left : x - left;
    const int32_t e = wide ? 2 * offset : 0;
    *v = WsView{{m, e - m - left - width, x, left, width}};
    return true;
}

} // namespace

extern "C" {

// ---- Configuration ----------------------------------------------------------

void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode) {
    ws_config.mode = mode;
    if (num <= 0) num = 4;
    if (den <= 0) den = 3;
    ws_config.num = num;
    ws_config.den = den;
    if (mode == 1) {
        // The squeeze is 4:3 divided by the target aspect, in lowest terms: 16:9 gives 36/48,
        // reduced by 12 to 3/4. A 4:3 target gives 1/1, which ws_active() reads as nothing to do.
        const int a = 4 * den, b = 3 * num, g = std::gcd(a, b);
        ws_config.xnum = a / g;
        ws_config.xden = b / g;
    } else {
        ws_config.xnum = ws_config.xden = 1;
    }
    ws_config.anchor_addr = anchor_addr;
    ws_config.hud_sprt = hud_sprt;
    // Must follow the assignments above, because the wide geometry is worked out from the stored
    // mode and aspect.
    ws_nw_sync_target();
    ws_site_hooks_refresh(); // the interpreter asks the cull sites only while this can widen
}

// Clears the configuration and the sampled view, but leaves the scene evidence, the predicates and
// the view layers, which have their own resets. The sync comes after the assignment so that it
// sees mode 0 and disables the wide target.
void gpu_ws_reset_config(void) {
    ws_config = kConfigStart;
    s_ws.view = WsView{};
    s_ws.view_frame = -1;
    gr_wide_set_view(0, 0, 0, 0);
    ws_nw_sync_target();
    ws_site_hooks_refresh();
}

// Hands out the engine's own record, so what the caller writes there is what ws_view_packet()
// searches. An index outside the table gives null.
WsViewLayer *ws_view_layer(int index) {
    return index >= 0 && index < WS_VIEW_LAYERS ? &s_ws.layers[index] : nullptr;
}

// These switches are only stored, as 0 or 1. Nothing is pushed to the backend; the new value acts
// when a later query reads it.
void gpu_ws_set_full_2d(int on) { ws_config.full_2d = on != 0; }
void gpu_ws_set_auto_ui_in_place(int on) { ws_config.auto_ui_in_place = on != 0; }
void gpu_ws_set_auto_ui_proportional(int on) { ws_config.auto_ui_proportional = on != 0; }

void gpu_ws_set_adaptive_view_max(int num, int den) {
    ws_config.adaptive_max_num = num;
    ws_config.adaptive_max_den = den;
}
void gpu_ws_set_clear_reveal(int on) { ws_config.clear_reveal = on != 0; }
void gpu_ws_set_gte_game_mode(int on) { ws_config.gte_game_mode = on != 0; }
void gpu_ws_set_local_viewport_native_wide(int on) { ws_config.local_viewport_native = on != 0; }
void gpu_ws_set_local_view_only(int on) { ws_config.local_view_only = on != 0; }
void gpu_ws_set_local_view_scope(int on) { ws_config.local_view_scope = on != 0; }
int gpu_ws_local_view_only(void) { return ws_config.local_view_only; }
void gpu_ws_set_nw_hud_corners(int on) { ws_config.nw_hud_corners = on != 0; }
int gpu_ws_set_nw_hud_tag_rects(int on) { return ws_config.nw_hud_tag_rects = on != 0; }
void gpu_ws_set_nw_backdrop(int on) { ws_config.nw_backdrop = on != 0; }
void gpu_ws_set_nw_flat_backdrop(int on) { ws_config.nw_flat_backdrop = on != 0; }
int gpu_ws_nw_flat_backdrop_enabled(void) { return ws_config.nw_flat_backdrop; }
void gpu_ws_set_nw_phase_backdrop(int on) { ws_config.nw_phase_backdrop = on != 0; }

void gpu_ws_set_nw_textured_edges(int on, int pct) {
    ws_config.tex_edge_pct = pct;
    ws_config.nw_textured_edges = on != 0;
}

// Bounds are reduced to physical addresses, so 0x80010000 is stored as 0x00010000 and either form
// can be passed in.
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
    ws_config.nw_left_hud_lo = lo & 0x1FFFFFFFu;
    ws_config.nw_left_hud_hi = hi & 0x1FFFFFFFu;
}

// A null list or a negative count stores no values, which removes the gate even if an address is
// given. Lists beyond 16 values are cut off there.
void gpu_ws_set_gameplay_state_gate(uint32_t address, const uint32_t *values, int count) {
    ws_config.gameplay_state_addr = address;
    if (count < 0 || !values) count = 0;
    if (count > 16) count = 16;
    ws_config.gameplay_state_count = count;
    for (int i = 0; i < count; i++) ws_config.gameplay_state_values[i] = values[i];
}

// The record is read without a null test, so the caller must pass one. The mode does not come from
// here but from gpu_ws_configure().
void gpu_ws_set_switches(const GpuWsSwitches *s) {
    gpu_ws_set_auto_ui_squash(s->auto_ui_squash);
    gpu_ws_set_auto_ui_in_place(s->auto_ui_in_place);
    gpu_ws_set_auto_ui_proportional(s->auto_ui_proportional);
    gpu_ws_set_full_2d(s->full_2d);
    gpu_ws_set_gte_game_mode(s->gte_game_mode);
    gpu_ws_set_nw_hud_corners(s->native_wide_hud_corners);
    gpu_ws_set_nw_backdrop(s->backdrop);
    gpu_ws_set_nw_flat_backdrop(s->flat_backdrop);
    gpu_ws_set_nw_phase_backdrop(s->phase_backdrop);
    gpu_ws_set_nw_textured_edges(s->textured_edges, s->textured_edge_scale);
}

void gpu_ws_set_native_scene_predicate(WsScenePredicate fn) { s_ws.native_predicate = fn; }
void psx_mod_set_world_scene_predicate(WsScenePredicate fn) { s_ws.world_predicate = fn; }

void psx_mod_set_retained_scene_predicate(WsScenePredicate fn) {
    // The hold is dropped before the new predicate goes in, since a decision kept under another
    // predicate's key would mean nothing to it. Passing null takes this path too, so clearing the
    // predicates also clears the hold.
    ws_scene.hold = WsSceneHold{0, 1, 0, 0};
    s_ws.retained_predicate = fn;
    ws_scene.world_scale.last = ws_scene.world_scale.sustained = frame_i() - kFarPast;
}

void ws_clear_scene_predicates(void) {
    gpu_ws_set_native_scene_predicate(nullptr);
    psx_mod_set_world_scene_predicate(nullptr);
    psx_mod_set_retained_scene_predicate(nullptr);
}

void psx_mod_set_native_wide_projection_correction(int on) {
    s_native_wide_projection_vertices = 0;
    s_native_wide_projection_correction = on != 0;
    // Tracking stays on while either the correction or projective rendering needs it, so switching
    // the correction off does not take it away from the renderer.
    pgxp_set_projection_tracking(s_native_wide_projection_correction || gpu_render_projective_requested());
    gpu_pgxp_rederive_enable();
}

void ws_clear_native_wide_projection_correction(void) { psx_mod_set_native_wide_projection_correction(0); }

int gpu_ws_native_wide_projection_correction(uint64_t *out) {
    if (out) *out = s_native_wide_projection_vertices;
    return s_native_wide_projection_correction;
}

void psx_mod_set_native_wide_near_clip(int) {}

// Replaces a manual anchor. The sampled view is dropped as well, because recent_frame() would
// otherwise accept the old anchor's view for one more frame. If any address is zero, no camera
// view is configured.
void gpu_ws_set_view_anchor(uint32_t camera, uint32_t min, uint32_t max, uint32_t active) {
    ws_config.view_manual = 0;
    ws_config.view_bounds_override = 0;
    s_ws.view = WsView{};
    s_ws.view_frame = -1;
    ws_config.view_camera_addr = camera;
    ws_config.view_min_addr = min;
    ws_config.view_max_addr = max;
    ws_config.view_active_addr = active;
    gr_wide_set_view(0, 0, 0, 0);
}

void gpu_ws_set_manual_view_anchor(int on, int x) {
    if (on) {
        const int offset = ws_nw_configured_offset();
        // Clamped so that neither margin goes negative: at offset 53 a request of 80 becomes 53,
        // giving margins of 106 and 0. The two always add up to twice the offset.
        if (x < -offset) x = -offset;
        if (x > offset) x = offset;
        ws_config.view_manual = 1;
        s_ws.view = WsView{{offset + x, offset - x, x, 0, 0}};
        // The stamp keeps the view valid for this frame and the next, so the caller has to repeat
        // the call to hold the shift; otherwise ws_view_current() goes back to the centred view.
        s_ws.view_frame = frame_i();
        gr_wide_set_view(anchored_view_frame() ? 1 : 0, x, 0, 0);
        return;
    }
    const bool camera = ws_view_camera_configured();
    if (!ws_config.view_manual || camera) return;
    ws_config.view_manual = 0;
    s_ws.view_frame = -1;
    gr_wide_set_view(0, 0, 0, 0);
}

// ---- Evidence --------------------------------------------------------------

void psx_ws_note_gte_project(uint32_t n) {
    const int32_t frame = frame_i();
    // The first call in a new frame closes the count of the old one. It is kept as the previous
    // count only if that frame came directly before; after a gap the previous count is 0.
    if (ws_scene.gte_frame != frame) {
        ws_scene.gte_prev_verts = ws_scene.gte_frame == frame - 1 ? ws_scene.gte_count : 0;
        ws_scene.gte_frame = frame;
        ws_scene.gte_count = 0;
    }
    ws_scene.gte_count += static_cast<int32_t>(n);
    // The sustained stamp moves only when the preceding frame also reached the threshold. Further
    // calls in the same frame find last equal to frame and change nothing.
    auto update = [frame](int32_t &last, int32_t &sustained) {
        if (last == frame - 1) sustained = frame;
        last = frame;
    };
    // The thresholds apply to the running total, not to a single call: 300 vertices pass the 48
    // mark and stamp the 3D evidence, and another 250 make 550 and stamp the world scale too.
    if (ws_scene.gte_count >= 512) {
        update(ws_scene.world_scale.last, ws_scene.world_scale.sustained);
        if (ws_config.gte_game_mode) ws_scene.last_gte_stamp = frame;
        update(ws_scene.last_world3d_stamp, ws_scene.sust_world3d_stamp);
        return;
    }
    if (ws_config.gte_game_mode) {
        // In this mode more than two projected vertices in a frame are enough to refresh the stamp
        // that ws_game_mode() accepts for 45 frames.
        if (ws_scene.gte_count <= 2) return;
        ws_scene.last_gte_stamp = frame;
    }
    if (ws_scene.gte_count >= 48) update(ws_scene.last_world3d_stamp, ws_scene.sust_world3d_stamp);
}

void ws_reset_frame_state(void) {
    const int32_t past = frame_i() - kFarPast;
    ws_scene.latch = WsSceneLatch{};
    ws_scene.world_scale.last = ws_scene.world_scale.sustained = past;
    ws_set_last_tag_frame(past);
    // With the frame set to the past, the next projection call starts a new count and does not
    // take the cleared one for the frame before.
    ws_scene.gte_frame = past;
    ws_scene.gte_count = ws_scene.gte_prev_verts = 0;
    ws_scene.last_gte_stamp = ws_scene.last_world3d_stamp = ws_scene.sust_world3d_stamp = past;
    std::memset(s_ws.layers, 0, sizeof s_ws.layers);
    ws_backdrop_reset();
}

void ws_reset_fmv_scene_caches(void) {
    ws_scene.fmv_frame_cache = -1;
    ws_scene.fmv_cached = 0;
    ws_scene.hold = WsSceneHold{0, 1, 0, 0};
}

// ---- Queries ---------------------------------------------------------------

int ws_game_mode(void) {
    if (world_predicate_says_world()) return 1;
    if (local_viewport_native_recent() && local_viewport_gate_open()) return 1;
    // A configured gate decides alone: when its word does not match, the full-2D, force-2D, GTE
    // and tag rules below are not consulted.
    if (ws_config.gameplay_state_addr && ws_config.gameplay_state_count > 0)
        return state_gate_matches(ws_config.gameplay_state_addr, ws_config.gameplay_state_values,
                                  ws_config.gameplay_state_count)
                   ? 1
                   : 0;
    if (force_2d() || ws_config.full_2d) return 1;
    if (ws_config.gte_game_mode && since(ws_scene.last_gte_stamp) <= 45) return 1;
    return since(ws_last_tag_frame()) <= 2 ? 1 : 0;
}

// With the engine off the answer is 0, which does not mean wide. Callers must test the mode as
// well, as wide_frame() and ws_active() do.
int gpu_ws_present_native_43(void) { return ws_config.mode == 0 ? 0 : native_43_gate(); }

int ws_native_wide_active(void) { return wide_frame() ? 1 : 0; }

int ws_active(void) { return ws_config.xnum != ws_config.xden && (ws_config.mode == 0 || !gpu_ws_present_native_43()); }

namespace {

// The width the CRTC's horizontal range shows at its dot clock.
int crtc_width() {
    const int x1 = g_gpu.h_display_x1, x2 = g_gpu.h_display_x2;
    int w;
    if (g_gpu.hres2) {
        // Adding 2 and clearing the low two bits rounds to the nearest multiple of 4. A range of
        // 2560 gives 364 at divisor 7 and 320 at divisor 8. An empty or reversed range falls back
        // to the default width.
        w = x1 >= x2 ? 368 : ((x2 - x1) / 7 + 2) & ~3;
    } else {
        static const int kDefault[4] = {256, 320, 512, 640};
        static const int kDivisor[4] = {10, 8, 5, 4};
        const int dot = g_gpu.hres1 & 3;
        w = x1 < x2 ? ((x2 - x1) / kDivisor[dot] + 2) & ~3 : kDefault[dot];
    }
    // A very short range can round down to 0; the minimum of 4 keeps zero widths away from later
    // arithmetic.
    if (w <= 0) w = 4;
    return w > 640 ? 640 : w;
}

} // namespace

int ws_disp_w(void) {
    int extra = 0;
    // An extra of 0 or 1 leaves no whole pixel for each side, so such a split is measured as an
    // ordinary full-width display.
    if (ws_config.local_viewport && ws_local_viewport_live() && ws_split_half_extra(&extra) && extra > 1) {
        GpuDisplayInfo d{};
        gpu_get_display_info(&d);
        return d.width / 2;
    }
    return crtc_width();
}

int gpu_ws_display_width(void) { return ws_disp_w(); }

int ws_disp_x(void) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return d.x;
}

int ws_nw_configured_offset(void) {
    // Targets of 4:3 or narrower add nothing, which also keeps the numerator below from going
    // negative.
    if (ws_config.mode != 2 || 4 * ws_config.den >= 3 * ws_config.num) return 0;
    int extra = 0;
    if (ws_local_viewport_live() && ws_split_half_extra(&extra) && extra > 1) return extra / 2;
    const int64_t w = ws_disp_w();
    // Half of what the aspect adds to the width, rounded to nearest. For 320 pixels at 16:9 this
    // is (320 * 12 + 36) / 72 = 53, so the wide picture is 426 pixels. This is the margin before
    // the gate; ws_nw_offset() returns 0 in a 4:3 frame.
    return static_cast<int>((w * (3 * ws_config.num - 4 * ws_config.den) + 4 * ws_config.den) / (8 * ws_config.den));
}

int ws_nw_offset(void) { return wide_frame() ? ws_nw_configured_offset() : 0; }
int ws_nw_extra(void) { return 2 * ws_nw_offset(); }

int ws_nw_present_width(void) {
    int wide = 0;
    if (ws_local_viewport_layout(nullptr, nullptr, &wide, nullptr)) return wide + ws_nw_extra();
    const int w = ws_disp_w();
    return (w ? w : 320) + ws_nw_extra();
}

void ws_nw_sync_target(void) {
    // A 4:3 frame must clear the view along with the target, or the shift of the last wide frame
    // would remain set in the backend.
    if (!wide_frame()) {
        gr_wide_set_view(0, 0, 0, 0);
        gr_wide_disable_target();
        return;
    }
    const int offset = ws_nw_configured_offset();
    int x = 0, wide = 0;
    const int live = ws_local_viewport_layout(&x, nullptr, &wide, nullptr);
    gr_wide_configure(live ? wide : ws_disp_w() + 2 * offset, offset);
    GpuDrawArea a{};
    gpu_get_draw_area(&a);
    if (live) {
        GpuDisplayInfo d{};
        gpu_get_display_info(&d);
        // The drawing area's right and bottom are inclusive, while the half's end at x + wide is
        // exclusive, hence >= on one side and < on the other.
        if (d.picture_height > 0 && wide > 0 && a.right >= x && a.left < x + wide && a.bottom >= a.top) {
            gr_wide_set_target(x);
            return;
        }
    }
    // With a local viewport configured, drawing outside the live half gets no wide target and must
    // not fall through to the full-display tests below.
    if (ws_config.local_viewport) {
        gr_wide_disable_target();
        return;
    }
    int target = 0;
    if (ws_display_viewport_draw_target(&target)) {
        gr_wide_set_target(target);
        return;
    }
    // Reached when the display test fails, for instance while drawing goes to a buffer that is not
    // on show. The area's left edge must equal one of at most four known bases exactly.
    for (int i = 0; i < ws_fb_n && i < 4; i++)
        if (ws_fb_base[i] == a.left) {
            gr_wide_set_target(a.left);
            return;
        }
    gr_wide_disable_target();
}

int ws_display_viewport_draw_target(int *target) {
    if (!wide_frame()) return 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.depth24 || d.width <= 0 || d.picture_height <= 0) return 0;
    GpuDrawArea a{};
    gpu_get_draw_area(&a);
    // Any overlap is enough. For a display at x 0 and 320 wide, an area starting at 320 is
    // outside, while one ending at 0 still touches it. The output is written on success only.
    if (a.right < d.x || a.left >= d.x + d.width || a.bottom < d.y || a.top >= d.y + d.picture_height) return 0;
    if (target) *target = d.x;
    return 1;
}

void ws_view_current(WsView *v) {
    const int offset = ws_nw_offset();
    // A view older than the previous frame is ignored, so an anchor that stops being updated
    // returns to equal margins; in a 4:3 frame those are 0.
    if (anchored_view_frame() && s_ws.view_frame >= 0 && recent_frame(s_ws.view_frame)) {
        *v = s_ws.view;
        return;
    }
    *v = WsView{{offset, offset, 0, 0, 0}};
}

// Stamps the view with the current frame. It does not touch the backend, so the caller has to pass
// on any shift itself.
void ws_view_store(const WsView *v) {
    s_ws.view = *v;
    s_ws.view_frame = frame_i();
}

void ws_view_packet(WsView *v) {
    const uint32_t source = gpu_gp0_current_packet(nullptr, nullptr);
    // All ones means the packet has no source address, which leaves only the frame's view.
    // Otherwise the host table is asked first, then the layers.
    if (source != 0xFFFFFFFFu) {
        if (host_table_view(source, v)) return;
        if (anchored_view_frame()) {
            const uint32_t a = source & 0x1FFFFFFFu;
            // The first matching layer wins. Addresses are compared in physical form with hi
            // excluded, so layer bounds must be physical too, and a layer not renewed since the
            // previous frame is skipped.
            for (const WsViewLayer &l : s_ws.layers)
                if (l.used && a >= l.lo && a < l.hi && recent_frame(l.frame)) {
                    *v = l.view;
                    return;
                }
        }
    }
    ws_view_current(v);
}

void gpu_ws_get_debug(WsDebugInfo *out) {
    if (!out) return;
    *out = WsDebugInfo{};
    out->configured = ws_config.xnum != ws_config.xden;
    // This runs the real gate, so reading the debug record can advance the latch and the hold just
    // as drawing does. It belongs on the emulation thread.
    out->present_native_43 = gpu_ws_present_native_43();
    out->active = out->configured && (ws_config.mode == 0 || !out->present_native_43);
    out->game_mode = ws_game_mode();
    out->x_margin = psx_ws_x_margin();
    // The guard is added to a real margin only; without one the activation margin stays 0 and does
    // not suggest any widening.
    out->activation_margin = out->x_margin >= 1 ? out->x_margin + ws_site_settings()->activation_guard_pixels : 0;
    out->xnum = ws_config.xnum;
    out->xden = ws_config.xden;
    out->mode = ws_config.mode;
    out->nw_extra = ws_nw_extra();
    out->view_anchor = anchor_exists() ? 1 : 0;
    WsView v;
    ws_view_current(&v);
    out->view_left = v.v[0];
    out->view_right = v.v[1];
    out->view_shift = v.v[2];
    out->view_padding[0] = v.v[3];
    out->view_padding[1] = v.v[4];
    out->cur_frame = static_cast<int64_t>(frame_now());
    out->bg2d_generations = static_cast<int32_t>(ws_bg2d_host.generation);
    out->last_tag_frame = ws_last_tag_frame();
    out->last_3d_frame = ws_stage_marks.last_3d_stamp;
    // Reports the count kept from the preceding frame, since the current frame's total is still
    // growing.
    out->gte_verts = ws_scene.gte_prev_verts;
    out->last_world3d_frame = ws_scene.sust_world3d_stamp;
    out->ovh_prims = ws_scene.ovh_prev;
    out->last_ovh_frame = ws_scene.sust_ovh_stamp;
    out->ui_configured = ws_config.auto_ui_squash;
    out->ui_in_place = ws_config.auto_ui_in_place;
    const WsUiList &ui = *ws_ui_list();
    out->ui_dense = ui.dense;
    out->ui_ot_rank = ui.rank == 0xFFFF ? -1 : ui.rank;
    out->ui_candidates = ws_auto_ui_counters()->candidates;
    out->ui_transforms = ws_auto_ui_counters()->transforms;
    const WsAspectConeStats &cone = *ws_aspect_cone_stats();
    for (int k = 0; k < 8; k++) out->cone[k] = cone.counters[k];
    out->cone[8] = cone.queue_highwater[0];
    // Slot 8 holds the highest mark over the queues, starting from the first one's value.
    for (uint32_t h : cone.queue_highwater)
        if (h > out->cone[8]) out->cone[8] = h;
    const WsAngleStats &angle = *ws_angle_stats();
    out->angle[0] = angle.calls;
    out->angle[1] = angle.identity_43;
    out->angle[2] = static_cast<uint64_t>(angle.max_vanilla);
    out->angle[3] = static_cast<uint64_t>(angle.max_widened);
    ws_backdrop_debug(out->backdrop);
}

} // extern "C"
