/*
 * Turns launch options and the game's description into the settings the runtime runs with, and
 * puts settings that mods may change back before a session begins. configure_runtime is the
 * start-up path: it fills a HostRuntimeConfig stage by stage, pushes it into the subsystems
 * through their setters, prepares the folder for written state and then starts the mods. A stage
 * that returns 0 or more ends that path with its code, while -1 lets it go on.
 * session_mod_state_reset belongs to session start: it works on the configuration held by
 * host_runtime_config() and on a baseline taken at its first call.
 */
#include "host/session_apply.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "codegen/codegen_host.h"
#include "config/game_id.h"
#include "config/game_options.h"
#include "config/project_paths.h"
#include "config/runtime_files.h"
#include "core/dirty_ram.h"
#include "core/exceptions.h"
#include "core/guest_cycle_scale.h"
#include "core/idle_skip.h"
#include "core/memory.h"
#include "diag/starvation.h"
#include "exec/guest_threads.h"
#include "exec/interp_spans.h"
#include "exec/vsync_hle.h"
#include "gte/pgxp_session.h"
#include "host/launcher_phase.h"
#include "hostio/controller_policy.h"
#include "hostio/mod_host_input.h"
#include "hostio/mod_controller_source.h"
#include "hostio/mod_pad_transform.h"
#include "launcher/launcher_timing.h"
#include "mods/mod_runtime.h"
#include "savestate/savestate_slots.h"
#include "renderpass/render_pass.h"
#include "overlay/overlay_capture.h"
#include "regional/regional.h"
#include "savestate/savestate.h"
#include "sio/sio.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_gpu_stage.h"
#include "widescreen/ws_tags.h"
#include "xlate/text_xlate.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

namespace {

// The RAM value the cycle-scale gates test, read without side effects.
uint32_t gate_ram_reader(uint32_t address, uint32_t size) {
    // The peek takes whole aligned words, so the low two address bits are dropped here and used
    // below as a byte offset. For address 0x80010002 and size 2 the word at 0x80010000 is read and
    // shifted right by 16, which leaves its upper half. Sizes other than 1 and 2 get the aligned
    // word unshifted.
    const uint32_t word = psx_peek_word_untraced(address & ~3u);
    const uint32_t v = word >> ((address & 3u) * 8u);
    return size == 1 ? v & 0xFFu : size == 2 ? v & 0xFFFFu : word;
}

// Runs with or without a game description, because the switch can also come from the environment.
// All values are pushed before the early return, which only keeps the log quiet when neither
// source is present.
void push_idle_skip(const HostRuntimeConfig &cfg) {
    const RuntimeConfig &r = cfg.game.runtime;
    psx_idle_skip_set_enabled(cfg.idle_skip ? 1 : 0);
    g_psx_exc.attention = 1;
    psx_idle_skip_set_ext(cfg.idle_skip_ext ? 1 : 0);
    psx_idle_skip_set_host_writer(psx_host_write_word);
    // Passes the addresses of the bus fields rather than their values, so the receiver can follow
    // the latest store as it changes.
    psx_idle_skip_set_store_tracker(&g_psx_bus.track_last_store, &g_psx_bus.last_store_addr, &g_psx_bus.last_store_val);
    const std::vector<uint32_t> &sites = r.idle_skip_store_counter_sites;
    psx_idle_skip_set_store_counter_sites(sites.data(), static_cast<int>(sites.size()));
    if (!cfg.has_game_config && !cfg.idle_skip_from_env) return;
    std::printf("quorvalen: idle_skip %s%s\n", cfg.idle_skip ? "enabled" : "disabled",
                cfg.idle_skip_from_env ? " (environment override)" : "");
    // The second line appears only when both the base switch and the extension are on. An empty
    // site list is still pushed and is named in the message.
    if (cfg.idle_skip && cfg.idle_skip_ext)
        std::printf("quorvalen: idle_skip store-counter loops on%s, %zu audited site(s)%s\n",
                    cfg.idle_skip_ext_from_env ? " (environment override)" : "", sites.size(),
                    sites.empty() ? " -- none listed, so nothing is skipped" : "");
}

// Sets up the conditions first and the scale last, so the gates and their RAM reader are in place
// by the time the scale is set. A scale of 1 prints nothing; a scale of 4 reports that
// instructions charge 1/4 of their guest cycles.
void push_cycle_scale(const HostRuntimeConfig &cfg) {
    const RuntimeConfig &r = cfg.game.runtime;
    const uint32_t scale = cfg.guest_cycle_scale;
    psx_guest_cycle_scale_set_gated(r.guest_cycle_scale_gated ? 1 : 0);
    // Cleared before the loop adds gates, so the list ends up as exactly the gates of this
    // configuration.
    psx_guest_cycle_scale_ram_gate_clear();
    psx_guest_cycle_scale_set_ram_reader(gate_ram_reader);
    for (const RuntimeConfig::GuestCycleScaleGate &g : r.guest_cycle_scale_gate)
        psx_guest_cycle_scale_ram_gate_add(g.addr, g.size, g.mask, g.value);
    psx_guest_cycle_scale_set(scale);
    if (scale != 1)
        std::fprintf(stderr,
                     "[timing] guest_cycle_scale %u%s%s (instructions charge 1/%u of their guest cycles; "
                     "VBlank/timers/CD/SPU/DMA unchanged)\n",
                     scale, r.guest_cycle_scale_gated ? ", mod gate" : "",
                     r.guest_cycle_scale_gate.empty() ? "" : ", RAM gate", scale);
}

// This build carries no generated code for the game's text: the text is
// run by the interpreter and the runtime compiler like any other RAM code,
// so the region where native text would be trusted stays empty (floor and
// low mark at 0x10000). A build with generated text installs the bounds.
constexpr bool kBuildCarriesGameText = false;


// Works out the bounds from the game's load address and text size, then reports which ones are in
// force. The locals start from the current globals and are handed over by address, so a bound that
// the helper leaves alone compares equal below and causes no message.
void push_region_floor(const HostRuntimeConfig &cfg) {
    uint32_t floor = g_dirty_ram.overlay_region_floor, text_lo = g_dirty_ram.text_image_lo;
    overlay_region_bounds(cfg.game.load_address, cfg.game.text_size, cfg.has_explicit_region_floor,
                          cfg.explicit_region_floor, &floor, &text_lo);
    // The comma joins both assignments under the one condition, so floor and low mark change
    // together or not at all. With the constant false, the globals keep their values and the
    // computed pair serves only the message.
    if (kBuildCarriesGameText) g_dirty_ram.overlay_region_floor = floor, g_dirty_ram.text_image_lo = text_lo;
    // The line names the bounds in force; bounds worked out but not used
    // are said to be so.
    std::printf("quorvalen: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
                g_dirty_ram.overlay_region_floor, g_dirty_ram.text_image_lo);
    // One differing bound is enough to print the pair. This compares against the globals after the
    // assignment above, so a build that installs the bounds stays silent here.
    if (floor != g_dirty_ram.overlay_region_floor || text_lo != g_dirty_ram.text_image_lo)
        std::printf("quorvalen: overlay_region_floor 0x%05X, text_image_lo 0x%05X not applied: this build runs the "
                    "game text as RAM code\n",
                    floor, text_lo);
}


// d: the netplay local viewport.
void push_local_viewport(const HostRuntimeConfig &cfg) {
    const GameConfig &g = cfg.game;
    const std::vector<uint32_t> sites = physical_sorted(g.local_viewport_width_sites);
    gpu_ws_set_local_viewport_width_sites(sites.data(), static_cast<int>(sites.size()));
    // Native wide needs the split and a renderer other than "projection"; either condition failing
    // passes false.
    gpu_ws_set_local_viewport_native_wide(cfg.local_viewport_split && g.local_viewport_renderer != "projection");
    const std::vector<uint32_t> &values = g.local_viewport_state_values;
    gpu_ws_set_local_viewport_state_gate(g.local_viewport_state_addr, values.data(), static_cast<int>(values.size()));
}

// A record list as its setter takes it: the address member physical, the
// records sorted by it (then by second when given), file order among equals.
template <typename T>
std::vector<T> records_sorted(std::vector<T> list, uint32_t T::*address, uint32_t T::*second = nullptr) {
    // Works on its own copy, so the configuration keeps the addresses as written. Masking comes
    // before sorting because the cached and uncached views of one location must compare equal:
    // 0x80012340 and 0xA0012340 both become 0x00012340. Only the key member is masked; other
    // addresses inside a record are left to the caller.
    for (T &r : list) r.*address &= 0x1FFFFFFFu;
    std::stable_sort(list.begin(), list.end(), [&](const T &a, const T &b) {
        if (a.*address != b.*address) return a.*address < b.*address;
        // A null second key makes equal addresses compare as equivalent, and stable_sort then
        // keeps their file order.
        return second && a.*second < b.*second;
    });
    return list;
}

int count_of(const std::vector<uint32_t> &v) { return static_cast<int>(v.size()); }

// s: the widescreen switches, the sprite tags, the gameplay gate and the
// streamed 2D background.
void push_widescreen_switches(const GameConfig &g) {
    ws_config.hud_sprt = g.hud_sprt_squash ? 1 : 0;
    gpu_ws_set_clear_reveal(g.clear_reveal ? 1 : 0);
    ws_config.precise_nclip = g.precise_nclip ? 1 : 0;
    gpu_ws_set_nw_left_hud_packet_range(g.nw_left_hud_packet_lo, g.nw_left_hud_packet_hi);
    // Value-initialised, so a member that is not assigned below reaches the setter as zero and not
    // as an indeterminate value.
    GpuWsSwitches s{};
    s.auto_ui_squash = g.auto_ui_squash, s.auto_ui_in_place = g.auto_ui_anchor_in_place;
    s.auto_ui_proportional = g.auto_ui_size_proportional, s.full_2d = g.full_2d;
    s.gte_game_mode = g.gte_game_mode, s.native_wide = g.native_wide, s.native_wide_hud_corners = g.nw_hud_corners;
    s.backdrop = g.nw_backdrop, s.flat_backdrop = g.nw_flat_backdrop, s.phase_backdrop = g.nw_phase_backdrop;
    s.textured_edges = g.nw_textured_edges, s.textured_edge_scale = g.nw_textured_edge_scale;
    gpu_ws_set_switches(&s);
    const std::vector<uint32_t> tags = physical_sorted(g.sprite_tag_funcs);
    gpu_ws_set_sprite_tags(tags.data(), count_of(tags), g.sprite_anchor_addr);
    gpu_ws_set_gameplay_state_gate(g.gameplay_state_addr, g.gameplay_state_values.data(),
                                   count_of(g.gameplay_state_values));
    // The array is positional: the receiver tells the values apart by index alone, so the order
    // here has to match the one it expects. Extra entries would not compile, but missing ones
    // would silently become zero. The values go out as configured, without the physical mask.
    const uint32_t bg2d[GPU_WS_BG2D_PARAMS] = {
        g.bg2d_count_site,      g.bg2d_startcol_site,      g.bg2d_startx_site,   g.bg2d_stream_left_site,
        g.bg2d_stream_right_site, g.bg2d_bufbase_site,     g.bg2d_cap_site,      g.bg2d_layer_base,
        g.bg2d_ring_base,       g.bg2d_map_size_addr,      g.bg2d_layer_stride_addr, g.bg2d_ring_cols,
        g.bg2d_layer_count,     g.bg2d_layer_struct_stride, g.bg2d_init_func,    g.bg2d_packet_cap};
    gpu_ws_set_bg2d(bg2d);
}

// t: the widescreen cull site lists, the draw-distance clamps and the mod
// immediate sites, each handed to its setter once.
void push_site_lists(const GameConfig &g) {
    using P = std::vector<uint32_t>;
    // These copies are masked and sorted and live until the function returns. A pointer taken from
    // them is good no longer than that.
    const P screen_x = physical_sorted(g.screen_x_sites), bias = physical_sorted(g.bias_sites),
            slti = physical_sorted(g.slti_sites), range = physical_sorted(g.range_sites);
    gpu_ws_set_cull_screen_x_sites(screen_x.data(), count_of(screen_x));
    gpu_ws_set_explicit_cull_sites(bias.data(), count_of(bias), slti.data(), count_of(slti), range.data(),
                                   count_of(range));
    // Pairs each setter that takes a single plain list with its list, so they all go through the
    // same masking and sorting. Setters that need several lists or extra values are called
    // separately. The entries point into g and copy nothing.
    const std::pair<int (*)(const uint32_t *, int), const std::vector<uint32_t> *> single[] = {
        {gpu_ws_set_bias_lower_cull_sites, &g.bias_lower_sites}, {gpu_ws_set_slti_lower_cull_sites, &g.slti_lower_sites},
        {gpu_ws_set_negsub_cull_sites, &g.negsub_sites},         {gpu_ws_set_vxrange_cull_sites, &g.vxrange_sites},
        {gpu_ws_set_depth_cull_sites, &g.depth_sites},           {gpu_ws_set_plane_nx_sites, &g.plane_nx_sites},
        {gpu_ws_set_xclip_load_sites, &g.xclip_load_sites},
    };
    for (const auto &[setter, list] : single) {
        // Rebuilt on each pass, so the data pointer given to the setter is valid only until the
        // end of that iteration.
        const P sites = physical_sorted(*list);
        setter(sites.data(), count_of(sites));
    }
    const P bltz = physical_sorted(g.bltz_sites), bgez = physical_sorted(g.bgez_sites),
            keep = physical_sorted(g.branch_keep_sites), clip = physical_sorted(g.clip_edge_x_load_sites);
    gpu_ws_set_branch_cull_sites(bltz.data(), count_of(bltz), bgez.data(), count_of(bgez), keep.data(),
                                 count_of(keep));
    gpu_ws_set_clip_edge_x_load_sites(clip.data(), count_of(clip), g.clip_edge_width);

    {
        // The record lists below are split into parallel arrays, where index i of each array
        // describes the same site. Every record must therefore push one entry to each array of its
        // block, after the sort; sorting one array alone would mix up the sites.
        P addr, expected, masks;
        for (const auto &r : records_sorted(g.masked_reject_sites, &WidescreenMaskedRejectSite::address))
            addr.push_back(r.address), expected.push_back(r.expected), masks.push_back(r.reject_mask);
        gpu_ws_set_masked_reject_sites(addr.data(), expected.data(), masks.data(), count_of(addr));
    }
    {
        P addr, expected;
        for (const auto &r : records_sorted(g.packed_x_sites, &WidescreenPackedXSite::address))
            addr.push_back(r.address), expected.push_back(r.expected);
        gpu_ws_set_packed_x_sites(addr.data(), expected.data(), count_of(addr));
    }
    {
        P addr, expected;
        std::vector<int32_t> results;
        for (const auto &r : records_sorted(g.cull_keep_sites, &WidescreenCullKeepSite::address))
            addr.push_back(r.address), expected.push_back(r.expected), results.push_back(r.result);
        gpu_ws_set_cull_keep_sites(addr.data(), expected.data(), results.data(), count_of(addr));
    }
    {
        // Four slots per site; a three-vertex site leaves its fourth at 0.
        P kinds, fold_addr, fold_expected, regs, consumer, consumer_expected;
        // Sorted by the consumer address, which is the only address that records_sorted masks
        // here. The fold addresses are masked by hand in the inner loop.
        const auto sxy = records_sorted(g.cull_sxy_sites, &WidescreenSxyCullSite::consumer_address);
        for (const WidescreenSxyCullSite &r : sxy) {
            kinds.push_back(r.kind);
            // Slot i of site n lands at index 4 * n + i, whatever the lengths of the record's own
            // lists. With three fold addresses, i = 3 pushes 0 and keeps the next site aligned;
            // entries past the fourth are dropped. Two sites give 2 kinds and 8 entries in each of
            // the three slot arrays.
            for (size_t i = 0; i < 4; i++) {
                fold_addr.push_back(i < r.fold_addresses.size() ? r.fold_addresses[i] & 0x1FFFFFFFu : 0u);
                fold_expected.push_back(i < r.fold_expected.size() ? r.fold_expected[i] : 0u);
                regs.push_back(i < r.vertex_regs.size() ? r.vertex_regs[i] : 0u);
            }
            consumer.push_back(r.consumer_address), consumer_expected.push_back(r.consumer_expected);
        }
        // The count is the number of sites, taken from kinds, and not the number of slots. Taking
        // it from fold_addr would give four times too many.
        gpu_ws_set_sxy_cull_sites(kinds.data(), fold_addr.data(), fold_expected.data(), regs.data(), consumer.data(),
                                  consumer_expected.data(), count_of(kinds));
    }
    {
        P addr, expected;
        std::vector<int32_t> operands, halves;
        for (const auto &r : records_sorted(g.cull_scale_sites, &WidescreenCullScaleSite::address))
            addr.push_back(r.address), expected.push_back(r.expected), operands.push_back(r.operand),
                halves.push_back(r.half_extent);
        gpu_ws_set_cull_scale_sites(addr.data(), expected.data(), operands.data(), halves.data(), count_of(addr));
    }
    {
        P addr, expected;
        for (const auto &r : records_sorted(g.cull_angle_sites, &WidescreenAngleSite::address))
            addr.push_back(r.address), expected.push_back(r.expected);
        gpu_ws_set_angle_sites(addr.data(), expected.data(), count_of(addr));
    }
    {
        P addr, expected, cosines, objects, xs, zs, ys, guards;
        for (const auto &r : records_sorted(g.aspect_cone_sites, &WidescreenAspectConeSite::address)) {
            addr.push_back(r.address), expected.push_back(r.expected), cosines.push_back(r.cosine_threshold);
            objects.push_back(r.object_reg), xs.push_back(r.x_reg), zs.push_back(r.z_reg), ys.push_back(r.y_reg);
            guards.push_back(r.queue_guard ? 1u : 0u);
        }
        // The forward address is masked here because it is a single value outside the sorted
        // records. The queue count addresses are passed as the configuration holds them.
        gpu_ws_set_aspect_cone(addr.data(), expected.data(), cosines.data(), objects.data(), xs.data(), zs.data(),
                               ys.data(), guards.data(), count_of(addr), g.aspect_cone_forward_addr & 0x1FFFFFFFu,
                               g.aspect_cone_forward_offsets, g.aspect_cone_object_type_offset,
                               g.aspect_cone_hysteresis_pixels, g.aspect_cone_queue_reserve,
                               g.aspect_cone_queue_count_addrs, g.aspect_cone_queue_capacities,
                               g.aspect_cone_queue_type_masks);
    }
    {
        P addr, expected;
        for (const auto &r : records_sorted(g.signed_x_bound_sites, &WidescreenSignedBoundSite::address))
            addr.push_back(r.address), expected.push_back(r.expected);
        gpu_ws_set_signed_x_bound_sites(addr.data(), expected.data(), count_of(addr));
    }
    // These are immediate values and not addresses, so they are neither masked nor sorted.
    gpu_ws_set_cull_imms(g.screen_w_imms.data(), count_of(g.screen_w_imms), g.screen_h_imms.data(),
                         count_of(g.screen_h_imms));
    gpu_ws_set_auto_hooks(g.auto_screen_x ? 1 : 0, g.auto_backdrop ? 1 : 0);
    gpu_ws_set_cull_guard_pixels(static_cast<int>(g.guard_pixels));
    gpu_ws_set_activation_guard_pixels(static_cast<int>(g.activation_guard_pixels));
    const P backdrop = physical_sorted(g.backdrop_x_sites);
    psx_ws_set_backdrop_sites(backdrop.data(), count_of(backdrop));

    const std::vector<DrawDistanceClamp> clamps = records_sorted(g.draw_distance_clamps, &DrawDistanceClamp::address);
    psx_draw_distance_set_clamp_sites(clamps.data(), static_cast<int>(clamps.size()));
    std::vector<PsxModImmediateSite> imm;
    for (const ModImmediateSite &m : g.mod_immediate_sites) {
        PsxModImmediateSite r{};
        r.address = m.address, r.expected = m.expected, r.group = static_cast<uint32_t>(m.group);
        // Caps a site at 15 values, and the copy loop uses the capped count: a site listing 18
        // passes its first 15. Record r is value-initialised, so the entries after the count stay
        // zero.
        r.count = static_cast<uint32_t>(std::min<size_t>(m.values.size(), 15));
        // Keeps the low 16 bits of each value, so 0x12345 would be stored as 0x2345.
        for (uint32_t i = 0; i < r.count; i++) r.values[i] = static_cast<uint16_t>(m.values[i]);
        imm.push_back(r);
    }
    // One address may be listed with several expected words, so the expected word is the second
    // key. Records equal in both keep their file order.
    imm = records_sorted(std::move(imm), &PsxModImmediateSite::address, &PsxModImmediateSite::expected);
    psx_mod_immediate_set_sites(imm.data(), static_cast<int>(imm.size()));
}
} // namespace

// Pushes the configuration in two groups. Idle skip, precise slices and the cycle scale are
// applied even without a game description; the rest needs one and sits behind has_game_config. It
// reads cfg as it stands, so the values must already be resolved when it is called.
void apply_game_config(const HostRuntimeConfig &cfg) {
    const GameConfig &g = cfg.game;
    const RuntimeConfig &r = g.runtime;
    if (cfg.has_game_config) {
        push_local_viewport(cfg);
        // e: whether a netplay match negotiates its mod content.
        mod_runtime_set_netplay_content_negotiation(cfg.content_negotiation);
        // h: the translation tables lie in the game data folder, beside
        // game.toml; the language the session plays is set at its start.
        text_xlate_init(cfg.game_config_path.parent_path().c_str(), r.language.c_str());
    }
    // l, m: idle skip, precise slices and the VSync-query horizons.
    push_idle_skip(cfg);
    if (cfg.has_game_config) psx_build_idle_wait_configure();
    psx_precise_slice_init_from_env();
    if (cfg.has_game_config) {
        for (uint32_t site : g.event_horizon_sites) psx_vsync_query_hle_add_event_horizon_site(site);
        for (uint32_t site : g.event_horizon_extra_sites) psx_vsync_query_hle_add_extra_event_horizon_site(site);
    }
    // q: the guest cycle scale and its gates.
    push_cycle_scale(cfg);
    // From here on everything comes from the game's own description. Without one the subsystems
    // keep the state they already have, instead of being handed defaults.
    if (!cfg.has_game_config) return;
    push_widescreen_switches(g);
    push_site_lists(g);
    // w: pads and the multitap.
    if (r.has_multitap_port)
        sio_set_multitap_port(r.multitap_port, cfg.multitap ? 1 : 0);
    else if (cfg.multitap && cfg.settings.has_multitap)
        // On by default; said only when the user asked for the adapter.
        std::printf("quorvalen: multitap not applied: game.toml [controller] names no multitap_port for this game\n");
    sio_set_multitap_analog(cfg.multitap_analog ? 1 : 0);
    sio_set_legacy_cfg(r.legacy_pad_config ? 1 : 0);
    // x: mods and scheduler wishes.
    mod_runtime_set_hide_hidden_features(r.hide_hidden_mod_features);
    psx_hle_scheduler_set_default(r.hle_scheduler ? 1u : 0u);
    // y: the overlay region.
    push_region_floor(cfg);
}

fs::path regional_backend_game_toml() {
    // A regional backend runs only with its own game description.
    return regional::state().profiles.empty() ? fs::path() : regional::state().self.parent_path() / "game.toml";
}

// Fills disc_path from the regional selection only when the user gave no disc and a selection
// exists. On false, disc_path is untouched, so the caller can keep its own value.
bool take_regional_disc(bool has_disc_path, std::string &disc_path) {
    if (has_disc_path || regional::state().selected_disc.empty()) return false;
    disc_path = regional::state().selected_disc;
    return true;
}

namespace {

// dir made absolute against the program's folder and created; the error
// when it cannot be.
std::error_code make_folder(const fs::path &exe_dir, fs::path &dir) {
    // dir is both input and result: it becomes the absolute, normalised path before anything can
    // fail, so callers can name the real location in their error messages too.
    dir = host_resolve(exe_dir, dir).lexically_normal();
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Having no error from the creation is not taken as proof of a usable folder: something other
    // than a directory at that path is turned into an error as well.
    if (!ec && !fs::is_directory(dir, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    return ec;
}

// settings.toml's folder of the memory cards, below the folders of the
// command line and game.toml.
void prepare_memcard_dir(const char *named_by, HostRuntimeConfig &cfg) {
    // The default is set first, so each early return below leaves the cards in the writable
    // directory. cfg.writable_dir must therefore be final before this is called.
    cfg.memcard_dir = cfg.writable_dir;
    const UserSettings &s = cfg.settings;
    if (!s.has_memcard_dir || s.memcard_dir.empty()) return;
    if (named_by) {
        std::printf("quorvalen: settings.toml [memcard] dir %s not used: %s names the folder of the memory cards (%s)\n",
                    s.memcard_dir.c_str(), named_by, cfg.writable_dir.c_str());
        return;
    }
    fs::path dir = s.memcard_dir;
    // A failure here is reported but does not stop the start, unlike one for the folder the user
    // named for the whole writable state in prepare_writable_dir.
    if (const std::error_code ec = make_folder(cfg.exe_dir, dir)) {
        std::fprintf(stderr, "quorvalen: cannot create settings.toml [memcard] dir %s: %s; the memory cards stay in %s\n",
                     dir.c_str(), ec.message().c_str(), cfg.writable_dir.c_str());
        return;
    }
    cfg.memcard_dir = dir;
    std::printf("quorvalen: memory cards in %s (settings.toml [memcard] dir)\n", dir.c_str());
}

} // namespace

// Returns -1 to continue or 1 when the named folder cannot be made. When no folder is named, the
// program's own folder is used without a creation step, and settings.toml may still move the
// memory cards. When one is named, named_by is passed on so that it outranks settings.toml.
int prepare_writable_dir(const LaunchOptions &opts, HostRuntimeConfig &cfg) {
    const char *named_by = nullptr;
    fs::path dir = named_writable_dir(opts, cfg, &named_by);
    if (dir.empty()) {
        cfg.writable_dir = cfg.exe_dir;
        prepare_memcard_dir(nullptr, cfg);
        return -1;
    }
    if (const std::error_code ec = make_folder(cfg.exe_dir, dir)) {
        std::fprintf(stderr, "quorvalen: cannot create --memcard-dir %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    cfg.writable_dir = dir;
    std::printf("quorvalen: CLI writable-state directory = %s\n", dir.c_str());
    prepare_memcard_dir(named_by, cfg);
    return -1;
}

// Hands the game's option fields, and the file that keeps them, to the persistence code. It builds
// the path from cfg.writable_dir, so prepare_writable_dir has to run first.
void arm_game_options(HostRuntimeConfig &cfg) {
    if (!cfg.has_game_config) return;
    std::vector<GameOption> options;
    // A description that cannot be loaded costs only the persistence of options: the error is
    // printed and start-up goes on.
    try {
        options = load_game_options(cfg.game_config_path.parent_path() / "game_options.toml");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quorvalen: game_options.toml ignored: %s\n", e.what());
        return;
    }
    // The id names a file: sanitised so it stays inside the folder.
    char id[PSX_GAME_ID_MAX + 1];
    psx_game_id_sanitize(cfg.game.id.c_str(), id);
    // An empty id gives game.options, so games without an id share that one file within a folder.
    const fs::path file =
        cfg.writable_dir / ((cfg.game.id.empty() ? std::string("game") : std::string(id)) + ".options");
    // Parallel arrays, one entry per option in the same order. names holds pointers into the
    // strings of options, so options must stay alive and unchanged until the configure call has
    // returned.
    std::vector<const char *> names;
    std::vector<uint32_t> addrs;
    std::vector<int32_t> widths, mins, maxs;
    for (const GameOption &o : options) {
        names.push_back(o.name.c_str());
        addrs.push_back(o.addr);
        widths.push_back(o.size);
        // An option without a range gets the full int32_t span, from -2147483648 to 2147483647, so
        // no separate flag has to be passed. The casts narrow the configured limits to 32 bits.
        mins.push_back(o.has_range ? static_cast<int32_t>(o.min) : INT32_MIN);
        maxs.push_back(o.has_range ? static_cast<int32_t>(o.max) : INT32_MAX);
    }
    const int armed = game_options_configure(file.c_str(), addrs.data(), widths.data(), names.data(), mins.data(),
                                             maxs.data(), static_cast<int>(options.size()));
    std::printf("quorvalen: game options persistence armed (%d field(s)) -> %s\n", armed, file.c_str());
}

// Needs the game's id and entry address, so it comes after the configuration is loaded. A failure
// is printed and the run continues without stopping; the timing mark is set in both cases.
void init_mods(const LaunchOptions &opts, const char *argv0, HostRuntimeConfig &cfg) {
    // The disc the run would start with as things stand; the launcher may
    // still pick another, which the commit measures.
    const fs::path disc = known_launch_disc(cfg, opts, argv0);
    std::string error;
    if (!mod_runtime_initialize(cfg.exe_dir / "mods", cfg.game.id, cfg.game.entry_pc, disc, &error))
        std::fprintf(stderr, "quorvalen: mods unavailable: %s\n", error.c_str());
    launcher_boot_timing_mark("host:pre_overlay_worker");
}

// The order matters. The program's folder comes first because the game description, the writable
// folder and the mods folder are looked up with its help. Values are resolved before
// apply_game_config pushes them out, and the writable folder is settled before the options file is
// placed in it. Returns -1 when all stages are done, otherwise the code of the stage that ended
// the start.
int configure_runtime(const LaunchOptions &opts, const char *argv0, HostRuntimeConfig &cfg) {
    cfg.exe_dir = exe_dir_from_argv(argv0);
    if (int code = find_and_load_game_config(opts, regional_backend_game_toml(), cfg); code >= 0) return code;
    // The wrapper gives getenv's result the const char * type the lookup returns, and keeps the
    // resolver free of a direct call to getenv.
    const EnvLookup env = [](const char *name) { return static_cast<const char *>(std::getenv(name)); };
    resolve_runtime_config(opts, cfg, env);
    apply_game_config(cfg);
    if (cfg.has_game_config) launcher_boot_timing_mark("host:game_config_done");
    if (int code = prepare_writable_dir(opts, cfg); code >= 0) return code;
    arm_game_options(cfg);
    init_mods(opts, argv0, cfg);
    return -1;
}

namespace {
// The values mods may change during a session, as the first session found
// them: later sessions start from these, so one session's mods never leak
// into the next.
struct ModOwnedBaseline {
    int vsync;
    bool frame_interpolation;
    int frame_interpolation_fps;
    bool auto_skip_fmv;
};
// The count only serves to tell the first session from later ones; the baseline has no meaning
// until that first session has filled it.
struct ModStateReset {
    int sessions_reset = 0;
    ModOwnedBaseline baseline{};
};
// The module's state: the configuration in force and the mod-state reset's
// count and baseline. Built at its first use, as other modules' start-up
// may read the configuration first.
struct SessionApplyState {
    HostRuntimeConfig config;
    ModStateReset reset;
};
SessionApplyState &state() {
    static SessionApplyState s;
    return s;
}
} // namespace

// Makes the next reset count as the first again, so it takes a new baseline. The configuration
// itself is left as it is.
void session_mod_state_reset_for_tests() { state().reset = ModStateReset{}; }

// Prepares the mod state in a fixed order: clear what an earlier session left, activate this
// session's mods, check the outcome, then take over their choices. False means the session must
// not start, with the message already printed. The host steps are optional, and each is tested
// before it is called.
bool session_mod_state_reset(bool netplay, const SessionResetHostSteps &host) {
    HostRuntimeConfig &cfg = host_runtime_config();
    ModStateReset &reset = state().reset;
    // The increment happens after the comparison, so the first call sees 0 and later calls do not.
    // A call that fails further down has still been counted, and the next one restores the
    // baseline.
    const bool first = reset.sessions_reset++ == 0;
    // 1, 2: hooks and switches a mod may have taken over; long mod work
    // calls the starvation watchdog's heartbeat.
    mod_runtime_set_progress_hook(starvation_watchdog_heartbeat);
    psx_audio_sync_set_enabled(0);
    if (host.restore_turbo_audio_sink) host.restore_turbo_audio_sink(cfg.turbo_audio_sink);
    psx_mod_internal_resolution_reset();
    // 3: the mod-owned baseline.
    HostVideoConfig &v = cfg.video;
    if (first) {
        // Taken before the plugins are activated below; any later and the baseline could already
        // hold a mod's values. If vsync was 1 here and a mod sets it to 0, the next session's
        // reset writes 1 back.
        reset.baseline = {v.vsync, v.frame_interpolation, v.frame_interpolation_fps, v.auto_skip_fmv};
    } else {
        v.vsync = reset.baseline.vsync, v.frame_interpolation = reset.baseline.frame_interpolation;
        v.frame_interpolation_fps = reset.baseline.frame_interpolation_fps;
        v.auto_skip_fmv = reset.baseline.auto_skip_fmv;
        psx_mod_set_texture_bank_resolver(nullptr);
        psx_mod_set_texture_bank_batching(0);
    }
    if (host.cadence_baseline) host.cadence_baseline(first);
    // 4: what mods switch on inside the frame, back to the game's own.
    gpu_ws_set_auto_ui_proportional(cfg.game.auto_ui_size_proportional ? 1 : 0);
    gpu_ws_set_adaptive_view_max(16, 9);
    ws_clear_scene_predicates();
    ws_clear_native_wide_projection_correction();
    psx_mod_set_adaptive_backdrop_preload(0);
    psx_mod_set_draw_distance_clamp(0);
    psx_mod_immediate_reset();
    psx_mod_set_guest_cycle_scale_gate(0);
    controller_policy_reset_mod_state();
    mod_host_input_reset();
    mod_controller_source_reset();
    mod_pad_transform_reset();
    psx_pgxp_session_reset();
    psx_host_enh_reset();
    if (host.clear_presentation) host.clear_presentation();
    render_pass_session_reset();
    // 5 to 8: the mod state the session begins with.
    if (!mod_texture_banks_begin_session(0)) {
        std::fprintf(stderr, "quorvalen: cannot reset enhancement resources at session start\n");
        return false;
    }
    // The session kind is announced before the plugins are activated, and validity is asked only
    // afterwards, when their immediate selections can be judged against it.
    psx_mod_immediate_begin_session(netplay ? 1 : 0);
    mod_runtime_activate_plugins();
    if (const char *error = mod_runtime_activation_error()) {
        std::fprintf(stderr, "quorvalen: %s\n", error);
        return false;
    }
    // Reached only when activation has reported no error, so overrides are not installed for a
    // session that is about to be refused.
    func_override_install();
    if (!psx_mod_immediate_session_valid()) {
        std::fprintf(stderr, "quorvalen: immediate-selector enhancements are offline-only\n");
        return false;
    }
    std::string scope, error;
    if (!mod_runtime_savestate_scope(&scope, &error)) {
        // Replaces the scope before giving up, so that the scope of an earlier session does not
        // stay in force after the failure.
        savestate_set_content_scope("invalid");
        std::fprintf(stderr, "quorvalen: cannot establish save-state scope: %s\n", error.c_str());
        return false;
    }
    savestate_set_content_scope(scope.c_str());
    // 9: what the session's mods chose for it.
    if (netplay) {
        static const int kAspects[3][2] = {{4, 3}, {16, 9}, {21, 9}};
        const int aspect = psx_mod_netplay_aspect();
        // The mod's answer is an index into the table: 1 gives 16:9. Values outside 0 to 2, such
        // as -1, leave the configured aspect alone.
        if (aspect >= 0 && aspect <= 2) v.aspect[0] = kAspects[aspect][0], v.aspect[1] = kAspects[aspect][1];
    }
    // Only a positive mode counts as an override; zero or less leaves the controller mode
    // untouched.
    if (const int mode = psx_mod_controller_mode_override(); mode > 0 && host.controller_mode) host.controller_mode(mode);
    int release_frames = 0;
    // Three cases share one number: 4 prints a 4x acceleration, 0 means uncapped, and a negative
    // value prints nothing because no mod chose one.
    if (const int accel = psx_mod_load_acceleration(&release_frames); accel > 0)
        std::printf("quorvalen: mod selected %dx load acceleration (%d release frames)\n", accel, release_frames);
    else if (accel == 0)
        std::printf("quorvalen: mod selected uncapped load acceleration (%d release frames)\n", release_frames);
    return true;
}

// Returns the live object and not a copy, so changes made through the reference are seen by every
// later reader, including the next session reset.
HostRuntimeConfig &host_runtime_config() { return state().config; }

} // namespace QuorvalenV4
