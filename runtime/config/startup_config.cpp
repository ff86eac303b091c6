#include "config/startup_config.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "codegen/codegen_host.h"
#include "config/codegen_hash.h"
#include "config/env_overrides.h"
#include "config/game_id.h"
#include "config/game_options.h"
#include "config/project_paths.h"
#include "config/runtime_files.h"
#include "config/settings_fields.h"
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
#include "gte/gte_projection.h"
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
#include "platform/sdl_seam.h"
#include "savestate/savestate.h"
#include "sio/sio.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_gpu_stage.h"
#include "widescreen/ws_tags.h"
#include "xlate/text_xlate.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

namespace {

bool project_marker_in(const fs::path &folder) {
    for (const char *m : {".gitignore", ".git", "CMakeLists.txt"})
        if (path_entry_exists(folder / m)) return true;
    return path_entry_exists(folder / "licenses" / "quorvalen-LICENSE");
}

// True when path lies in folder or below it.
bool inside_tree(const fs::path &path, const fs::path &folder) {
    const fs::path rel = relative_to_folder(path, folder);
    return !rel.empty() && !rel.is_absolute();
}

std::string upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The RAM value the cycle-scale gates test, read without side effects.
uint32_t gate_ram_reader(uint32_t address, uint32_t size) {
    const uint32_t word = psx_peek_word_untraced(address & ~3u);
    const uint32_t v = word >> ((address & 3u) * 8u);
    return size == 1 ? v & 0xFFu : size == 2 ? v & 0xFFFFu : word;
}

void push_idle_skip(const HostRuntimeConfig &cfg, const EnvLookup &env) {
    const RuntimeConfig &r = cfg.game.runtime;
    const char *skip_env = env("PSX_IDLE_SKIP");
    const char *ext_env = env("PSX_IDLE_SKIP_EXT");
    const bool skip = env::first_char_one(skip_env).value_or(r.idle_skip);
    const bool ext = env::first_char_one(ext_env).value_or(r.idle_skip_store_counters);
    g_idle_skip_enabled = skip ? 1 : 0;
    g_psx_attention = 1;
    g_idle_skip_ext = ext ? 1 : 0;
    psx_idle_skip_set_host_writer(psx_host_write_word);
    psx_idle_skip_set_store_tracker(&g_psx_track_last_store, &g_guest_last_store_addr, &g_guest_last_store_val);
    const std::vector<uint32_t> &sites = r.idle_skip_store_counter_sites;
    psx_idle_skip_set_store_counter_sites(sites.data(), static_cast<int>(sites.size()));
    if (!cfg.has_game_config && !skip_env) return;
    std::printf("quorvalen: idle_skip %s%s\n", skip ? "enabled" : "disabled",
                skip_env ? " (environment override)" : "");
    if (skip && ext)
        std::printf("quorvalen: idle_skip store-counter loops on%s, %zu audited site(s)%s\n",
                    ext_env ? " (environment override)" : "", sites.size(),
                    sites.empty() ? " -- none listed, so nothing is skipped" : "");
}

void push_cycle_scale(HostRuntimeConfig &cfg, const EnvLookup &env) {
    const RuntimeConfig &r = cfg.game.runtime;
    cfg.guest_cycle_scale_batch = env::first_char_one(env("PSX_GCS_BATCH")).value_or(r.guest_cycle_scale_batch);
    const uint32_t scale = env::guest_cycle_scale(env("PSX_GUEST_CYCLE_SCALE")).value_or(r.guest_cycle_scale);
    psx_guest_cycle_scale_set_gated(r.guest_cycle_scale_gated ? 1 : 0);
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

void push_region_floor(const HostRuntimeConfig &cfg, const EnvLookup &env) {
    const RuntimeConfig &r = cfg.game.runtime;
    bool has_explicit = r.has_overlay_region_floor;
    uint32_t explicit_floor = r.overlay_region_floor;
    if (const std::optional<uint32_t> e = env::overlay_region_floor(env("PSX_OVERLAY_REGION_FLOOR")))
        has_explicit = true, explicit_floor = *e;
    uint32_t floor = g_overlay_region_floor, text_lo = g_text_image_lo;
    overlay_region_bounds(cfg.game.load_address, cfg.game.text_size, has_explicit, explicit_floor, &floor, &text_lo);
    if (kBuildCarriesGameText) g_overlay_region_floor = floor, g_text_image_lo = text_lo;
    // The line names the bounds in force; bounds worked out but not used
    // are said to be so.
    std::printf("quorvalen: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
                g_overlay_region_floor, g_text_image_lo);
    if (floor != g_overlay_region_floor || text_lo != g_text_image_lo)
        std::printf("quorvalen: overlay_region_floor 0x%05X, text_image_lo 0x%05X not applied: this build runs the "
                    "game text as RAM code\n",
                    floor, text_lo);
}

// d: the netplay local viewport.
void push_local_viewport(HostRuntimeConfig &cfg) {
    const GameConfig &g = cfg.game;
    cfg.local_viewport_split = g.local_viewport == "vertical_split";
    static const std::map<std::string, int> kAspects = {{"16:9", 1}, {"21:9", 2}, {"fixed", 4}, {"adaptive", 3}};
    const auto aspect = kAspects.find(g.local_viewport_aspect);
    cfg.local_viewport_aspect = aspect == kAspects.end() ? 0 : aspect->second;
    const std::vector<uint32_t> sites = physical_sorted(g.local_viewport_width_sites);
    gpu_ws_set_local_viewport_width_sites(sites.data(), static_cast<int>(sites.size()));
    gpu_ws_set_local_viewport_native_wide(cfg.local_viewport_split && g.local_viewport_renderer != "projection");
    const std::vector<uint32_t> &values = g.local_viewport_state_values;
    gpu_ws_set_local_viewport_state_gate(g.local_viewport_state_addr, values.data(), static_cast<int>(values.size()));
}


// A record list as its setter takes it: the address member physical, the
// records sorted by it (then by second when given), file order among equals.
template <typename T>
std::vector<T> records_sorted(std::vector<T> list, uint32_t T::*address, uint32_t T::*second = nullptr) {
    for (T &r : list) r.*address &= 0x1FFFFFFFu;
    std::stable_sort(list.begin(), list.end(), [&](const T &a, const T &b) {
        if (a.*address != b.*address) return a.*address < b.*address;
        return second && a.*second < b.*second;
    });
    return list;
}

int count_of(const std::vector<uint32_t> &v) { return static_cast<int>(v.size()); }

// s: the widescreen switches, the sprite tags, the gameplay gate and the
// streamed 2D background.
void push_widescreen_switches(const GameConfig &g) {
    ws_hud_sprt = g.hud_sprt_squash ? 1 : 0;
    gpu_ws_set_clear_reveal(g.clear_reveal ? 1 : 0);
    ws_precise_nclip_cfg = g.precise_nclip ? 1 : 0;
    gpu_ws_set_nw_left_hud_packet_range(g.nw_left_hud_packet_lo, g.nw_left_hud_packet_hi);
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
    const P screen_x = physical_sorted(g.screen_x_sites), bias = physical_sorted(g.bias_sites),
            slti = physical_sorted(g.slti_sites), range = physical_sorted(g.range_sites);
    gpu_ws_set_cull_screen_x_sites(screen_x.data(), count_of(screen_x));
    gpu_ws_set_explicit_cull_sites(bias.data(), count_of(bias), slti.data(), count_of(slti), range.data(),
                                   count_of(range));
    const std::pair<int (*)(const uint32_t *, int), const std::vector<uint32_t> *> single[] = {
        {gpu_ws_set_bias_lower_cull_sites, &g.bias_lower_sites}, {gpu_ws_set_slti_lower_cull_sites, &g.slti_lower_sites},
        {gpu_ws_set_negsub_cull_sites, &g.negsub_sites},         {gpu_ws_set_vxrange_cull_sites, &g.vxrange_sites},
        {gpu_ws_set_depth_cull_sites, &g.depth_sites},           {gpu_ws_set_plane_nx_sites, &g.plane_nx_sites},
        {gpu_ws_set_xclip_load_sites, &g.xclip_load_sites},
    };
    for (const auto &[setter, list] : single) {
        const P sites = physical_sorted(*list);
        setter(sites.data(), count_of(sites));
    }
    const P bltz = physical_sorted(g.bltz_sites), bgez = physical_sorted(g.bgez_sites),
            keep = physical_sorted(g.branch_keep_sites), clip = physical_sorted(g.clip_edge_x_load_sites);
    gpu_ws_set_branch_cull_sites(bltz.data(), count_of(bltz), bgez.data(), count_of(bgez), keep.data(),
                                 count_of(keep));
    gpu_ws_set_clip_edge_x_load_sites(clip.data(), count_of(clip), g.clip_edge_width);

    {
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
        const auto sxy = records_sorted(g.cull_sxy_sites, &WidescreenSxyCullSite::consumer_address);
        for (const WidescreenSxyCullSite &r : sxy) {
            kinds.push_back(r.kind);
            for (size_t i = 0; i < 4; i++) {
                fold_addr.push_back(i < r.fold_addresses.size() ? r.fold_addresses[i] & 0x1FFFFFFFu : 0u);
                fold_expected.push_back(i < r.fold_expected.size() ? r.fold_expected[i] : 0u);
                regs.push_back(i < r.vertex_regs.size() ? r.vertex_regs[i] : 0u);
            }
            consumer.push_back(r.consumer_address), consumer_expected.push_back(r.consumer_expected);
        }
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
        r.count = static_cast<uint32_t>(std::min<size_t>(m.values.size(), 15));
        for (uint32_t i = 0; i < r.count; i++) r.values[i] = static_cast<uint16_t>(m.values[i]);
        imm.push_back(r);
    }
    imm = records_sorted(std::move(imm), &PsxModImmediateSite::address, &PsxModImmediateSite::expected);
    psx_mod_immediate_set_sites(imm.data(), static_cast<int>(imm.size()));
}
} // namespace

bool direct_shortcut_hotkey(const std::string &action, const std::string &button, int *index, int32_t *hotkey) {
    static const char *const kActions[4] = {"rewind", "save_state_menu", "fast_forward", "fast_forward_toggle"};
    const int b = qv_sdl_gamepad_button_from_name(button.c_str());
    // The hotkey encoding holds the first 21 buttons.
    if (b < 0 || b > 20) return false;
    for (int i = 0; i < 4; i++) {
        if (action != kActions[i]) continue;
        *index = i;
        *hotkey = 1000 + (int32_t{1} << b);
        return true;
    }
    return false;
}

std::vector<uint32_t> physical_sorted(const std::vector<uint32_t> &addresses) {
    std::vector<uint32_t> out;
    out.reserve(addresses.size());
    for (uint32_t a : addresses) out.push_back(a & 0x1FFFFFFFu);
    std::sort(out.begin(), out.end());
    return out;
}

fs::path find_runtime_file_in_project(const fs::path &folder, const char *name) {
    if (!name || !*name) return {};
    std::error_code ec;
    const fs::path n(name);
    if (host_path_is_absolute(n)) return path_entry_exists(n) ? n : fs::path();
    fs::path at = host_absolute(folder, ec);
    if (ec) return {};
    for (int i = 0; i < 8; i++) {
        if (path_entry_exists(at / n)) return at / n;
        if (project_marker_in(at) || at.parent_path() == at) break;
        at = at.parent_path();
    }
    return {};
}

void overlay_region_bounds(uint32_t text_start, uint32_t text_size, bool has_explicit, uint32_t explicit_floor,
                           uint32_t *floor, uint32_t *text_lo) {
    const uint32_t end = (text_start + text_size) & 0x1FFFFFFFu;
    if (end >= 0x10001u) *floor = end;
    if (has_explicit && (explicit_floor & 0x1FFF0000u) != 0) *floor = explicit_floor & 0x1FFFFFFFu;
    const uint32_t start = text_start & 0x1FFFFFFFu;
    if (start >= 0x10001u && start < *floor) *text_lo = start;
}

bool take_regional_disc(bool has_disc_path, std::string &disc_path) {
    if (has_disc_path || regional::selected_disc.empty()) return false;
    disc_path = regional::selected_disc;
    return true;
}

int find_and_load_game_config(const StartupArgs &args, HostRuntimeConfig &cfg) {
    fs::path path;
    if (args.has_game_path) {
        const fs::path given(args.game_path);
        path = given;
        if (!host_path_is_absolute(given)) {
            const fs::path found = find_runtime_file_in_project(cfg.exe_dir, args.game_path.c_str());
            if (!found.empty()) path = found;
        }
    } else if (!regional::profiles.empty()) {
        // A regional backend runs only with its own game description.
        path = regional::self.parent_path() / "game.toml";
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) {
            std::fprintf(stderr, "Missing regional backend game.toml\n");
            return 1;
        }
    } else {
        path = find_runtime_file_in_project(cfg.exe_dir, "game.toml");
        if (path.empty()) return -1; // the built-in defaults
    }
    try {
        cfg.game = load_game_config(path);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quorvalen: failed to load --game %s: %s\n", path.c_str(), e.what());
        return 1;
    }
    cfg.has_game_config = true;
    cfg.game_config_path = cfg.game.config_path;
    cfg.overlay_commands_trusted = inside_tree(cfg.game_config_path, cfg.exe_dir);
    return -1;
}

void push_game_config(HostRuntimeConfig &cfg, const EnvLookup &env) {
    const GameConfig &g = cfg.game;
    const RuntimeConfig &r = g.runtime;
    if (cfg.has_game_config) {
        // a, b, f: identity and disc roster, kept for launch preparation.
        cfg.multitap_analog = r.multitap_analog;
        cfg.discs = g.discs;
        if (!g.discs.empty()) cfg.default_disc = g.discs.front();
        for (size_t i = 0; i < g.discs.size(); i++) {
            const std::string stem = upper(g.discs[i].stem().string());
            if (i < g.disc_serials.size() && !g.disc_serials[i].empty())
                cfg.disc_serial_by_stem[stem] = g.disc_serials[i];
            if (i < g.required_disc_fps.size() && !g.required_disc_fps[i].empty())
                cfg.disc_fp_by_stem[stem] = g.required_disc_fps[i];
        }
        push_local_viewport(cfg);
        // e: whether a netplay match negotiates its mod content; no title
        // registers a netplay profile of its own that could ask for it.
        cfg.content_negotiation = g.content_negotiation;
        mod_runtime_set_netplay_content_negotiation(cfg.content_negotiation);
        // g, h, i: title, languages, disc speed and warm routes.
        if (r.has_window_title) cfg.window_title = r.window_title;
        cfg.languages = r.languages;
        cfg.language = r.language;
        // The translation tables lie in the game data folder, beside game.toml.
        text_xlate_init(std::filesystem::path(cfg.game_config_path).parent_path().c_str(), r.language.c_str());
        cfg.disc_speed = r.disc_speed;
        cfg.instant_max_per_frame = r.instant_max_per_frame;
        cfg.warm_cd_routes = r.warm_cd_routes;
        // j, k: retired and opt-in audio switches.
        if (r.has_turbo_loads || r.has_offer_turbo_loads) {
            const bool both = r.has_turbo_loads && r.has_offer_turbo_loads;
            std::printf("quorvalen: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off "
                        "unless the player enables the \"Fast Loading (host pacing)\" mod. Remove the key from "
                        "game.toml.\n",
                        r.has_turbo_loads ? "turbo_loads" : "", both ? " / " : "",
                        r.has_offer_turbo_loads ? "offer_turbo_loads" : "");
        }
        cfg.turbo_audio_sink = r.turbo_audio_sink;
        if (r.turbo_audio_sink) std::printf("quorvalen: turbo_audio_sink enabled (opt-in)\n");
    }
    // l, m: idle skip, precise slices and the VSync-query horizons.
    push_idle_skip(cfg, env);
    if (cfg.has_game_config) psx_build_idle_wait_configure();
    psx_precise_slice_init_from_env();
    if (cfg.has_game_config) {
        for (uint32_t site : g.event_horizon_sites) psx_vsync_query_hle_add_event_horizon_site(site);
        for (uint32_t site : g.event_horizon_extra_sites) psx_vsync_query_hle_add_extra_event_horizon_site(site);
        // n, p, r: video and presentation defaults of the game.
        HostVideoConfig &v = cfg.video;
        if (r.window_width >= 1) v.window_width = r.window_width;
        v.internal_resolution = r.internal_resolution;
        v.supersample_milli = r.supersample;
        v.antialiasing_mode = r.antialiasing_mode;
        v.dynamic_resolution = r.dynamic_resolution;
        v.dynamic_resolution_min = r.dynamic_resolution_min;
        v.texture_filter = r.texture_filtering;
        v.texture_lod = r.texture_lod;
        v.anisotropic_filtering = r.anisotropic_filtering;
        v.dithering = r.dithering;
        v.pgxp_seam = r.pgxp_seam;
        v.pgxp_depth_threshold = r.pgxp_depth_threshold;
        v.pgxp_depth_buffer = r.pgxp_depth_buffer;
        v.pgxp_color_correction = r.pgxp_color_correction;
        v.fmv_chroma_smoothing = r.fmv_chroma_smoothing;
        v.accurate_blending = r.accurate_blending;
        v.renderer = r.renderer;
        v.scanlines = r.scanlines;
        v.scanline_strength = r.scanline_strength;
        v.aspect[0] = r.aspect_ratio[0], v.aspect[1] = r.aspect_ratio[1];
        v.native_wide = g.native_wide;
        v.low_latency_input = r.low_latency_input;
        v.texture_window_batching = r.texture_window_batching;
        v.render_thread = r.render_thread;
        v.frame_generation = r.frame_generation;
        v.frame_generation_method = r.frame_generation_method;
        v.present_thread = r.present_thread;
        v.vsync = r.vsync;
        v.frame_interpolation = r.frame_interpolation;
        v.frame_interpolation_fps = r.frame_interpolation_fps;
        v.auto_skip_fmv = r.auto_skip_fmv;
        v.title_scale = r.supersampling;
        v.reference_lines = r.resolution_reference_lines;
        v.match_display_max_lines = r.match_display_max_lines;
        v.supersample_disable_at_lines = r.supersample_disable_at_lines;
        v.screen_kind = r.crt_filter;
        v.smoothing = r.antialiasing;
        v.fmv_filter = r.fmv_filter;
        v.spu_hq = r.spu_hq;
        // o: the projection's FOV scale of the game configuration.
        v.fov_scale = psx_projection_scale_load_config(cfg.game_config_path.c_str());
    }
    // q: the guest cycle scale and its gates.
    push_cycle_scale(cfg, env);
    if (!cfg.has_game_config) return;
    push_widescreen_switches(g);
    push_site_lists(g);
    // u: the title's JogCon default.
    cfg.jogcon_force_feedback = r.experimental_jogcon_force_feedback;
    if (r.experimental_jogcon_force_feedback)
        std::printf("quorvalen: EXPERIMENTAL JogCon force feedback on by the title's default (wheels only; the player "
                    "setting overrides)\n");
    // v: the title's direct shortcut.
    if (!r.direct_shortcut.empty()) {
        int index = 0;
        int32_t hotkey = 0;
        if (direct_shortcut_hotkey(r.direct_shortcut, r.direct_shortcut_button, &index, &hotkey)) {
            cfg.pad_hotkeys[index] = hotkey;
            cfg.direct_shortcut = index + 1;
        } else {
            std::printf("quorvalen: [controller] direct_shortcut '%s' / button '%s' not recognised; ignored\n",
                        r.direct_shortcut.c_str(), r.direct_shortcut_button.c_str());
        }
    }
    // Read but not served by this build: said once rather than dropped.
    if (r.has_velmora_timing && (r.velmora_mode != "stock" || r.extra_early != 0 || r.extra_late != 0))
        std::printf("quorvalen: [velmora_timing] mode %s not applied: the timing assist is not part of this build\n",
                    r.velmora_mode.c_str());
    if (r.has_debug_port && r.debug_port != 0)
        std::printf("quorvalen: [runtime] debug_port %u not used: the debug server starts only with --debug-port\n",
                    static_cast<unsigned>(r.debug_port));
    if (r.spu_hq) std::printf("quorvalen: [audio] spu_hq not applied: the enhanced SPU path is not part of this build\n");
    if (r.has_anti_deadzone && r.anti_deadzone != 0)
        std::printf("quorvalen: [controller] anti_deadzone %d not applied: not part of this build\n", r.anti_deadzone);
    // w: pads and the multitap.
    if (r.has_deadzone) cfg.controller_deadzone = r.deadzone;
    if (r.has_p1_device) cfg.controller_device = r.p1_device;
    if (r.has_multitap) cfg.multitap = r.multitap;
    if (r.has_multitap_port) sio_set_multitap_port(r.multitap_port, cfg.multitap ? 1 : 0);
    sio_set_multitap_analog(cfg.multitap_analog ? 1 : 0);
    sio_set_legacy_cfg(r.legacy_pad_config ? 1 : 0);
    // x: mods, BIOS and scheduler wishes.
    mod_runtime_set_hide_hidden_features(r.hide_hidden_mod_features);
    cfg.openbios = r.openbios;
    cfg.bios_hle = r.bios_hle;
    cfg.bios_hle_keep_intro = r.bios_hle_keep_intro;
    cfg.fast_boot = r.fast_boot;
    psx_hle_scheduler_set_default(r.hle_scheduler ? 1u : 0u);
    // y, z: the overlay region and the overlay cache.
    push_region_floor(cfg, env);
    cfg.overlay_cache = r.overlay_cache;
    if (!cfg.overlay_commands_trusted && (r.has_overlay_autocompile_cmd || r.has_overlay_autocompile_cmd_tcc)) {
        std::fprintf(stderr,
                     "quorvalen: overlay_autocompile_cmd ignored: %s lies outside the executable's folder, so its "
                     "commands are not run\n",
                     cfg.game_config_path.c_str());
        cfg.game.runtime.overlay_autocompile_cmd.clear();
        cfg.game.runtime.overlay_autocompile_cmd_tcc.clear();
        cfg.game.runtime.has_overlay_autocompile_cmd = cfg.game.runtime.has_overlay_autocompile_cmd_tcc = false;
    }
    cfg.overlay_config_hash = overlay_codegen_config_hash(cfg.game);
    std::printf("quorvalen: loaded game config %s (%s, %s)\n", cfg.game_config_path.c_str(), g.name.c_str(),
                g.id.c_str());
    launcher_boot_timing_mark("host:game_config_done");
}

void apply_user_settings(HostRuntimeConfig &cfg) {
    // What game.toml gave is the layer settings.toml is laid over.
    if (cfg.has_game_config)
        for (const SettingField &f : setting_fields())
            if (f.game_key) cfg.origins.set(f, 0, SettingOrigin::GameToml);
    cfg.settings_path = cfg.exe_dir / "settings.toml";
    const UserSettings s = load_user_settings(cfg.settings_path);
    cfg.settings = s;
    if (s.syntax_error) {
        fs::path bad = cfg.settings_path;
        bad += ".bad";
        std::error_code ec;
        fs::remove(bad, ec);
        fs::rename(cfg.settings_path, bad, ec);
        std::string text = "settings.toml has a TOML syntax error, so ALL settings in it were ignored this run "
                           "(renderer, BIOS/disc paths, everything).\n\n";
        text += ec ? "The broken file was left at:\n" + cfg.settings_path.string()
                   : "The broken file was preserved as:\n" + bad.string();
        text += "\n\nFix the syntax error and restore the file, or set your options again from the launcher (a "
                "fresh settings.toml will be written).";
        launcher_warning("Settings file ignored", text.c_str());
        return;
    }
    apply_settings_values(s, cfg);
}

void apply_settings_values(const UserSettings &s, HostRuntimeConfig &cfg, SettingOrigin origin) {
    for (const SettingField &f : setting_fields())
        for (int p = 0; p < field_values(f); p++) {
            if (!field_present(f, s, p)) continue;
            if (f.apply) f.apply(s, p, cfg);
            cfg.origins.set(f, p, origin);
        }
}

void apply_host_owned_values(HostRuntimeConfig &cfg) {
    HostVideoConfig &v = cfg.video;
    if (v.auto_skip_fmv) std::printf("quorvalen: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
    v.auto_skip_fmv = false;
    const bool turbo = cfg.game.runtime.turbo_loads || (cfg.settings.has_turbo_loads && cfg.settings.turbo_loads);
    if (turbo) std::printf("quorvalen: Turbo loads is mod-owned on PSX; ignoring the legacy value\n");
    if (v.frame_interpolation || v.frame_interpolation_fps != 0)
        std::printf("quorvalen: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n");
    v.frame_interpolation = false;
    v.frame_interpolation_fps = 0;
    if (v.aspect[0] != 4 || v.aspect[1] != 3)
        std::printf("quorvalen: widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3\n", v.aspect[0],
                    v.aspect[1]);
    v.aspect[0] = 4, v.aspect[1] = 3;
    // A game that takes only digital pads gets no analog pads on the
    // multitap either.
    if (cfg.has_game_config && cfg.game.runtime.controller == "digital") {
        cfg.multitap_analog = false;
        sio_set_multitap_analog(0);
    }
}

void apply_environment(HostRuntimeConfig &cfg, const EnvLookup &env) {
    HostVideoConfig &v = cfg.video;
    std::string message;
    auto say = [&message](bool to_stderr = false) {
        if (message.empty()) return;
        std::fprintf(to_stderr ? stderr : stdout, "%s\n", message.c_str());
        message.clear();
    };
    auto flag = [&](const char *name, bool &out) {
        if (const std::optional<bool> b = env::on_off(env(name))) out = *b;
    };
    auto integer = [&](const char *name, int &out) {
        if (const std::optional<int> n = env::number(env(name))) out = *n;
    };
    flag("PSX_GL_FORCE_CPU_PRESENT", v.gl_force_cpu_present);
    // The settings' own variables, row by row.
    for (const SettingField &f : setting_fields())
        if (f.env && f.from_env && f.from_env(env(f.env), cfg)) cfg.origins.set(f, 0, SettingOrigin::Environment);
    if (const auto b = env::nonzero(env("PSX_SMOOTH_60FPS"))) v.smooth_60fps = *b;
    if (const auto n = env::internal_resolution("PSX_INTERNAL_RESOLUTION", env("PSX_INTERNAL_RESOLUTION"), &message))
        v.internal_resolution = *n;
    say();
    if (const auto n = env::supersample(env("PSX_SUPERSAMPLE"), &message)) v.supersample_milli = *n;
    say();
    if (const auto n = env::aa_mode(env("PSX_AA_MODE"), &message)) v.antialiasing_mode = *n;
    say();
    flag("PSX_DYNRES", v.dynamic_resolution);
    if (const auto n = env::internal_resolution("PSX_DYNRES_MIN", env("PSX_DYNRES_MIN"), &message))
        v.dynamic_resolution_min = *n;
    say();
    integer("PSX_TEXTURE_FILTER", v.texture_filter);
    flag("PSX_PGXP_DEPTH", v.pgxp_depth_buffer);
    flag("PSX_PGXP_COLOR", v.pgxp_color_correction);
    flag("PSX_FMV_CHROMA", v.fmv_chroma_smoothing);
    flag("PSX_ACCURATE_BLENDING", v.accurate_blending);
    flag("PSX_GL_TEXWIN_BATCH", v.texture_window_batching);
    flag("PSX_SCANLINES", v.scanlines);
    integer("PSX_PGXP_SEAM", v.pgxp_seam);
    integer("PSX_TEXTURE_LOD", v.texture_lod);
    integer("PSX_ANISO", v.anisotropic_filtering);
    integer("PSX_DITHERING", v.dithering);
    if (const auto d = env::decimal(env("PSX_PGXP_DEPTH_THRESHOLD"))) v.pgxp_depth_threshold = *d;
    if (const auto n = env::count_or(env("PSX_PRESENT_THREAD_SLOTS"), 3)) v.present_thread_slots = *n;
    if (const auto n = env::count_or(env("PSX_RENDER_THREAD_FRAMES"), 2)) v.render_thread_frames = *n;
    if (const auto n = env::frame_gen_method(env("PSX_FRAME_GEN_METHOD"), &message)) v.frame_generation_method = *n;
    say(true);
    if (const auto d = env::scanline_strength(env("PSX_SCANLINE_STRENGTH"))) v.scanline_strength = *d;
    flag("PSX_BIOS_HLE_KEEP_INTRO", cfg.bios_hle_keep_intro);
}

void apply_command_line(const StartupArgs &args, HostRuntimeConfig &cfg) {
    if (args.has_window_title) cfg.window_title = args.window_title;
    if (args.renderer >= 0) {
        cfg.video.renderer = args.renderer;
        cfg.origins.set(*setting_field("renderer"), 0, SettingOrigin::CommandLine);
    }
}

namespace {

// dir made absolute against the program's folder and created; the error
// when it cannot be.
std::error_code make_folder(const fs::path &exe_dir, fs::path &dir) {
    dir = host_resolve(exe_dir, dir).lexically_normal();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!ec && !fs::is_directory(dir, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    return ec;
}

// settings.toml's folder of the memory cards, below the folders of the
// command line and game.toml.
void prepare_memcard_dir(const char *named_by, HostRuntimeConfig &cfg) {
    cfg.memcard_dir = cfg.writable_dir;
    const UserSettings &s = cfg.settings;
    if (!s.has_memcard_dir || s.memcard_dir.empty()) return;
    if (named_by) {
        std::printf("quorvalen: settings.toml [memcard] dir %s not used: %s names the folder of the memory cards (%s)\n",
                    s.memcard_dir.c_str(), named_by, cfg.writable_dir.c_str());
        return;
    }
    fs::path dir = s.memcard_dir;
    if (const std::error_code ec = make_folder(cfg.exe_dir, dir)) {
        std::fprintf(stderr, "quorvalen: cannot create settings.toml [memcard] dir %s: %s; the memory cards stay in %s\n",
                     dir.c_str(), ec.message().c_str(), cfg.writable_dir.c_str());
        return;
    }
    cfg.memcard_dir = dir;
    std::printf("quorvalen: memory cards in %s (settings.toml [memcard] dir)\n", dir.c_str());
}

} // namespace

int prepare_writable_dir(const StartupArgs &args, HostRuntimeConfig &cfg) {
    fs::path dir;
    const char *named_by = nullptr;
    if (args.has_memcard_dir)
        dir = args.memcard_dir, named_by = "--memcard-dir";
    else if (cfg.has_game_config && cfg.game.runtime.has_memcard_dir)
        dir = cfg.game.runtime.memcard_dir, named_by = "game.toml [runtime] memcard_dir";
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

void arm_game_options(HostRuntimeConfig &cfg) {
    if (!cfg.has_game_config) return;
    std::vector<GameOption> options;
    try {
        options = load_game_options(cfg.game_config_path.parent_path() / "game_options.toml");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quorvalen: game_options.toml ignored: %s\n", e.what());
        return;
    }
    // The id names a file: sanitised so it stays inside the folder.
    char id[PSX_GAME_ID_MAX + 1];
    psx_game_id_sanitize(cfg.game.id.c_str(), id);
    const fs::path file =
        cfg.writable_dir / ((cfg.game.id.empty() ? std::string("game") : std::string(id)) + ".options");
    std::vector<const char *> names;
    std::vector<uint32_t> addrs;
    std::vector<int32_t> widths, mins, maxs;
    for (const GameOption &o : options) {
        names.push_back(o.name.c_str());
        addrs.push_back(o.addr);
        widths.push_back(o.size);
        mins.push_back(o.has_range ? static_cast<int32_t>(o.min) : INT32_MIN);
        maxs.push_back(o.has_range ? static_cast<int32_t>(o.max) : INT32_MAX);
    }
    const int armed = game_options_configure(file.c_str(), addrs.data(), widths.data(), names.data(), mins.data(),
                                             maxs.data(), static_cast<int>(options.size()));
    std::printf("quorvalen: game options persistence armed (%d field(s)) -> %s\n", armed, file.c_str());
}

void init_mods(const StartupArgs &args, HostRuntimeConfig &cfg) {
    // The disc the run would start with as things stand; the launcher may
    // still pick another, which the commit measures.
    const fs::path disc = args.startup_disc ? args.startup_disc(cfg, args) : fs::path();
    std::string error;
    if (!mod_runtime_initialize(cfg.exe_dir / "mods", cfg.game.id, cfg.game.entry_pc, disc, &error))
        std::fprintf(stderr, "quorvalen: mods unavailable: %s\n", error.c_str());
    launcher_boot_timing_mark("host:pre_overlay_worker");
}

int configure_runtime(const StartupArgs &args, HostRuntimeConfig &cfg) {
    cfg.exe_dir = exe_dir_from_argv(args.argv0);
    if (int code = find_and_load_game_config(args, cfg); code >= 0) return code;
    const EnvLookup env = [](const char *name) { return static_cast<const char *>(std::getenv(name)); };
    push_game_config(cfg, env);
    apply_user_settings(cfg);
    apply_host_owned_values(cfg);
    apply_environment(cfg, env);
    apply_command_line(args, cfg);
    if (int code = prepare_writable_dir(args, cfg); code >= 0) return code;
    arm_game_options(cfg);
    init_mods(args, cfg);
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
int s_sessions_reset;
ModOwnedBaseline s_baseline;
} // namespace

bool session_mod_state_reset(bool netplay, const SessionResetHostSteps &host) {
    HostRuntimeConfig &cfg = host_runtime_config();
    const bool first = s_sessions_reset++ == 0;
    // 1, 2: hooks and switches a mod may have taken over; long mod work
    // calls the starvation watchdog's heartbeat.
    mod_runtime_set_progress_hook(starvation_watchdog_heartbeat);
    psx_audio_sync_set_enabled(0);
    if (host.restore_turbo_audio_sink) host.restore_turbo_audio_sink(cfg.turbo_audio_sink);
    psx_mod_internal_resolution_reset();
    // 3: the mod-owned baseline.
    HostVideoConfig &v = cfg.video;
    if (first) {
        s_baseline = {v.vsync, v.frame_interpolation, v.frame_interpolation_fps, v.auto_skip_fmv};
    } else {
        v.vsync = s_baseline.vsync, v.frame_interpolation = s_baseline.frame_interpolation;
        v.frame_interpolation_fps = s_baseline.frame_interpolation_fps, v.auto_skip_fmv = s_baseline.auto_skip_fmv;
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
    psx_mod_immediate_begin_session(netplay ? 1 : 0);
    mod_runtime_activate_plugins();
    if (const char *error = mod_runtime_activation_error()) {
        std::fprintf(stderr, "quorvalen: %s\n", error);
        return false;
    }
    func_override_install();
    if (!psx_mod_immediate_session_valid()) {
        std::fprintf(stderr, "quorvalen: immediate-selector enhancements are offline-only\n");
        return false;
    }
    std::string scope, error;
    if (!mod_runtime_savestate_scope(&scope, &error)) {
        savestate_set_content_scope("invalid");
        std::fprintf(stderr, "quorvalen: cannot establish save-state scope: %s\n", error.c_str());
        return false;
    }
    savestate_set_content_scope(scope.c_str());
    // 9: what the session's mods chose for it.
    if (netplay) {
        static const int kAspects[3][2] = {{4, 3}, {16, 9}, {21, 9}};
        const int aspect = psx_mod_netplay_aspect();
        if (aspect >= 0 && aspect <= 2) v.aspect[0] = kAspects[aspect][0], v.aspect[1] = kAspects[aspect][1];
    }
    if (const int mode = psx_mod_controller_mode_override(); mode > 0 && host.controller_mode) host.controller_mode(mode);
    int release_frames = 0;
    if (const int accel = psx_mod_load_acceleration(&release_frames); accel > 0)
        std::printf("quorvalen: mod selected %dx load acceleration (%d release frames)\n", accel, release_frames);
    else if (accel == 0)
        std::printf("quorvalen: mod selected uncapped load acceleration (%d release frames)\n", release_frames);
    return true;
}

HostRuntimeConfig &host_runtime_config() {
    static HostRuntimeConfig config;
    return config;
}

} // namespace QuorvalenV4
