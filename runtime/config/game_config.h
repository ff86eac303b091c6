// game.toml, the description of one game port, read once at start-up into
// one value record: which executable and discs make the game, how the
// external generator translates it, and how the runtime tunes itself for it.
// The host copies the members into the subsystems; the overlay cache hashes
// the codegen inputs. Reading is all-or-nothing: a complete record or an
// exception with a one-line message naming the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/runtime_config.h"
#include "config/toml_readers.h"

namespace QuorvalenV4 {

// One [[recompiler.patch]] entry.
struct RecompilerPatch {
    std::string id;
    uint32_t address = 0;  // as written, instruction-aligned
    uint32_t expected = 0; // the word that must be found there
    uint32_t replacement = 0;
    std::string note;
};

// Widescreen site records: a guest address as written, the instruction word
// expected there and the values of the kind.
struct WidescreenSignedBoundSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};
struct WidescreenMaskedRejectSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t reject_mask = 0;
};
struct WidescreenPackedXSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};
struct WidescreenCullKeepSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t result = 0; // 0 or 1
};
struct WidescreenCullScaleSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t operand = 0; // 0 for rs, 1 for rt
    int32_t half_extent = 0;
};
struct WidescreenAngleSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};
struct WidescreenAspectConeSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t cosine_threshold = 0;
    uint32_t object_reg = 0;
    uint32_t x_reg = 0;
    uint32_t z_reg = 0;
    uint32_t y_reg = 0;
    bool queue_guard = true;
};
struct WidescreenSxyCullSite {
    uint32_t kind = 0; // vertex count: 3 or 4
    std::vector<uint32_t> fold_addresses;
    std::vector<uint32_t> fold_expected;
    std::vector<uint32_t> vertex_regs;
    uint32_t consumer_address = 0;
    uint32_t consumer_expected = 0;
};
struct ModImmediateSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t group = 0;
    std::vector<int16_t> values;
};

} // namespace QuorvalenV4

// One [[draw_distance.clamp]] site.
struct DrawDistanceClamp {
    uint32_t address;
    uint32_t expected;
    uint32_t reg;
    int32_t max;
};

namespace QuorvalenV4 {

struct GameConfig {
    std::filesystem::path config_path; // absolute path of the file read
    std::filesystem::path project_root;

    // [game] (or [program])
    std::string name;
    std::string id;
    std::string region;
    int32_t players = 1;
    std::filesystem::path exe;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    uint32_t stack_base = 0x801FFFF0;
    std::vector<std::filesystem::path> discs;
    std::vector<std::string> disc_serials;
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    std::string disc_sha1;
    std::vector<std::string> required_disc_sha256;
    std::vector<std::string> required_disc_fps;

    // [netplay]
    bool require_cue = false;
    int32_t required_tracks = 0;
    bool has_required_leadout_lba = false;
    int32_t required_leadout_lba = 0;
    std::string required_disc_fp;
    std::vector<std::string> netplay_required_disc_fps;
    std::string local_viewport;
    std::string local_viewport_aspect;
    std::string local_viewport_renderer;
    std::vector<uint32_t> local_viewport_width_sites;
    uint32_t local_viewport_state_addr = 0;
    std::vector<uint32_t> local_viewport_state_values;
    bool content_negotiation = false;

    // [recompiler]
    std::filesystem::path seeds;
    std::filesystem::path bios_thunks;
    std::filesystem::path bios_config;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string discovery = "whole-image";
    std::string out_stem;
    std::vector<RecompilerPatch> patches;

    RuntimeConfig runtime;

    // [widescreen]
    std::vector<uint32_t> sprite_tag_funcs;
    uint32_t sprite_anchor_addr = 0;
    bool hud_sprt_squash = false;
    bool auto_ui_squash = false;
    bool auto_ui_anchor_in_place = false;
    bool auto_ui_size_proportional = false;

    // [data_shards] funcs, then the role lists of [recompiler]
    std::vector<uint32_t> data_shards_funcs;
    std::vector<uint32_t> mod_function_entry_funcs;
    std::vector<uint32_t> mod_instruction_sites;
    std::vector<uint32_t> hot_funcs;
    bool load_charge_batch = false;
    std::vector<uint32_t> load_charge_batch_funcs;

    // [load_accel.vsync_query]
    uint32_t vsync_query_func = 0;
    uint32_t vsync_query_counter_addr = 0;
    uint32_t vsync_query_gpustat_ptr_addr = 0;
    uint32_t vsync_query_timer1_ptr_addr = 0;
    uint32_t vsync_query_timer1_cache_addr = 0;
    std::vector<uint32_t> event_horizon_sites;
    std::vector<uint32_t> event_horizon_extra_sites;
    bool event_horizon_any = false;

    // [widescreen.cull]
    std::vector<uint32_t> bias_sites, bias_lower_sites, range_sites, a1_sites, screen_x_sites, slti_sites,
        slti_lower_sites, bltz_sites, negsub_sites, vxrange_sites, depth_sites, plane_nx_sites, xclip_load_sites,
        nclip_keep_sites, nclip_exact_sites, branch_keep_sites;
    std::vector<WidescreenCullKeepSite> cull_keep_sites;
    std::vector<WidescreenSxyCullSite> cull_sxy_sites;
    std::vector<WidescreenCullScaleSite> cull_scale_sites;
    std::vector<WidescreenAngleSite> cull_angle_sites;
    std::vector<WidescreenAspectConeSite> aspect_cone_sites;
    uint32_t aspect_cone_forward_addr = 0;
    uint32_t aspect_cone_forward_offsets[3] = {0, 2, 4};
    uint32_t aspect_cone_object_type_offset = 0;
    uint32_t aspect_cone_object_reg = 0;
    uint32_t aspect_cone_x_reg = 0;
    uint32_t aspect_cone_z_reg = 0;
    uint32_t aspect_cone_y_reg = 0;
    uint32_t aspect_cone_hysteresis_pixels = 0;
    uint32_t aspect_cone_queue_reserve = 0;
    uint32_t aspect_cone_queue_count_addrs[3] = {0, 0, 0};
    int32_t aspect_cone_queue_capacities[3] = {0, 0, 0};
    uint32_t aspect_cone_queue_type_masks[3] = {0, 0, 0};
    uint32_t guard_pixels = 0;
    uint32_t activation_guard_pixels = 0;
    std::vector<uint32_t> screen_w_imms = {0x140, 0x141};
    std::vector<uint32_t> screen_h_imms = {0xE0, 0xF1};

    // [widescreen.backdrop], [widescreen.dome], then [widescreen] again
    std::vector<uint32_t> backdrop_x_sites;
    std::vector<uint32_t> backdrop_unsquash_funcs;
    std::vector<uint32_t> dome_call_sites;
    bool auto_screen_x = false;
    bool auto_backdrop = false;

    bool full_2d = false;
    bool gte_game_mode = false;
    bool precise_nclip = false;
    uint32_t gameplay_state_addr = 0;
    std::vector<uint32_t> gameplay_state_values;
    bool native_wide = true;
    bool nw_hud_corners = false;
    uint32_t nw_left_hud_packet_lo = 0;
    uint32_t nw_left_hud_packet_hi = 0;
    bool nw_backdrop = false;
    bool clear_reveal = false;
    bool nw_flat_backdrop = false;
    bool nw_phase_backdrop = false;
    bool nw_textured_edges = false;
    int32_t nw_textured_edge_scale = 0;
    bool nw_full_mirror = false;
    std::vector<WidescreenSignedBoundSite> signed_x_bound_sites;
    bool offer = true;
    bool offer_vulkan = false; // [video]
    bool adaptive_view = false;
    bool offer_ultrawide = false;

    // [widescreen.bg2d]
    uint32_t bg2d_count_site = 0;
    uint32_t bg2d_startcol_site = 0;
    uint32_t bg2d_startx_site = 0;
    uint32_t bg2d_stream_left_site = 0;
    uint32_t bg2d_stream_right_site = 0;
    uint32_t bg2d_bufbase_site = 0;
    uint32_t bg2d_cap_site = 0;
    uint32_t bg2d_layer_base = 0x800971F8;
    uint32_t bg2d_ring_base = 0x800A21B8;
    uint32_t bg2d_map_size_addr = 0x800CD338;
    uint32_t bg2d_layer_stride_addr = 0x8008EC10;
    uint32_t bg2d_ring_cols = 64;
    uint32_t bg2d_layer_count = 3;
    uint32_t bg2d_layer_struct_stride = 84;
    uint32_t bg2d_init_func = 0;
    uint32_t bg2d_packet_cap = 1000;

    std::vector<uint32_t> bgez_sites;
    std::vector<uint32_t> clip_edge_x_load_sites;
    int32_t clip_edge_width = 0;
    std::vector<WidescreenMaskedRejectSite> masked_reject_sites;
    std::vector<DrawDistanceClamp> draw_distance_clamps;
    std::vector<ModImmediateSite> mod_immediate_sites;
    std::vector<WidescreenPackedXSite> packed_x_sites;
};

// Reads the game.toml at path (a relative path is taken against the current
// directory). Throws std::runtime_error, or toml11's own exceptions for
// syntax, missing keys and wrong types.
GameConfig load_game_config(const std::filesystem::path &path);

} // namespace QuorvalenV4
