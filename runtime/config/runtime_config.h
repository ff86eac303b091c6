// The runtime option tables of game.toml ([localization], [runtime],
// [velmora_timing], [timing], [video], [launcher], [audio], [controller]):
// how the runtime tunes itself for the game. The game.toml reader fills one
// RuntimeConfig; the host copies it into the subsystems at start-up, where
// settings.toml and the environment may override it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <toml.hpp>

namespace QuorvalenV4 {

struct RuntimeConfig {
    struct LanguageOption {
        std::string code;
        std::string label;
    };
    // A read of sector arm_lba arms the route; the drive then delivers lbas
    // at up to instant_max_per_frame sectors per frame.
    struct WarmCdRoute {
        uint32_t arm_lba = 0;                // 0..0x7FFFFFFF
        std::vector<uint32_t> lbas;          // 1..64 entries, each 0..0x7FFFFFFF
        uint32_t instant_max_per_frame = 32; // 1..4096
    };
    // The scale applies only while (RAM value & mask) == value holds for
    // every predicate at a vertical blank.
    struct GuestCycleScaleGate {
        uint32_t addr = 0;
        uint32_t size = 4; // 1, 2 or 4
        uint32_t mask = 0xFFFFFFFFu;
        uint32_t value = 0;
    };

    bool has_debug_port = false;
    uint16_t debug_port = 0;
    std::string language = "en";
    std::vector<LanguageOption> languages;
    bool has_window_title = false;
    std::string window_title;
    bool has_controller = false;
    std::string controller; // "digital" or "dualshock"
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_disc_speed = false;
    std::string disc_speed;
    bool has_instant_max_per_frame = false;
    uint32_t instant_max_per_frame = 0;
    std::vector<WarmCdRoute> warm_cd_routes;
    bool fast_boot = false;
    bool openbios = true;
    bool bios_hle = true;
    bool bios_hle_keep_intro = false;
    bool hide_hidden_mod_features = false;
    bool hle_scheduler = true;
    bool overlay_cache = false;
    bool overlay_capture_history = false;
    std::string overlay_capture_persist_dir; // project-relative, as written
    bool turbo_loads = false;                // retired: read only to be reported
    bool has_turbo_loads = false;
    bool offer_turbo_loads = false;
    bool has_offer_turbo_loads = false;
    bool turbo_audio_sink = false;
    bool idle_skip = false;
    bool idle_skip_store_counters = false;
    std::vector<uint32_t> idle_skip_store_counter_sites;
    bool has_overlay_autocompile_cmd = false;
    std::string overlay_autocompile_cmd;
    bool has_overlay_autocompile_cmd_tcc = false;
    std::string overlay_autocompile_cmd_tcc;
    std::string overlay_backend;
    bool has_overlay_region_floor = false;
    uint32_t overlay_region_floor = 0; // as written, segment bits kept
    std::vector<uint32_t> overlay_native_block;
    bool has_velmora_timing = false;
    std::string velmora_mode = "stock";
    int32_t extra_early = 0;
    int32_t extra_late = 0;
    int32_t supersampling = 1;
    int32_t depth24_trailing_margin = 8;
    int32_t internal_resolution = 0; // an internal-resolution code; 0 when not given
    bool dynamic_resolution = false;
    int32_t dynamic_resolution_min = 720;
    int32_t resolution_reference_lines = 240;
    int32_t match_display_max_lines = 0;
    int32_t supersample_disable_at_lines = 0;
    int32_t window_width = 0;
    bool antialiasing = true;
    int32_t antialiasing_mode = 0; // 0 off, 1 fxaa, 2 fxaa_hq
    float bloom = 0.0f;
    std::filesystem::path post_shader;
    int32_t supersample = 1000;    // thousandths
    int32_t texture_filtering = 0; // 0 nearest, 1 bilinear, 3 xbr
    int32_t fmv_filter = 0;
    int32_t renderer = 1; // 0 software, 1 OpenGL, 2 Vulkan
    bool geometry_correction = false;
    bool perspective_texturing = false;
    bool pgxp_cpu_mode = false;
    double pgxp_tolerance = 0.5;
    bool has_pgxp_tolerance = false;
    bool pgxp_position_fallback = true;
    bool has_pgxp_position_fallback = false;
    bool pgxp_preserve_projection = false;
    bool pgxp_depth_buffer = false;
    bool fmv_chroma_smoothing = false;
    int32_t texture_lod = 0;
    int32_t anisotropic_filtering = 1;
    bool accurate_blending = true;
    int32_t dithering = 1;
    bool pgxp_color_correction = false;
    int32_t pgxp_seam = 0;
    double pgxp_depth_threshold = 4096.0;
    bool pgxp_mod_only = false;
    bool offer_vulkan = false;
    bool offer_render_pipeline = true;
    bool quick_controls = false; // [launcher]
    bool texture_window_batching = false;
    bool render_thread = false;
    bool frame_generation = false;
    int32_t frame_generation_method = 0; // 0 redraw, 1 reprojection
    uint32_t guest_cycle_scale = 1;
    bool guest_cycle_scale_gated = false;
    bool guest_cycle_scale_batch = false;
    std::vector<GuestCycleScaleGate> guest_cycle_scale_gate;
    bool present_thread = false;
    bool low_latency_input = true;
    int32_t vsync = 1; // 0 immediate, 1 on, -1 adaptive, 2 variable refresh
    bool frame_interpolation = false;
    int32_t frame_interpolation_fps = 0;
    bool offer_frame_interpolation = true;
    int32_t crt_filter = 0;
    bool scanlines = false;
    double scanline_strength = 0.5;
    bool auto_skip_fmv = false;
    bool offer_skip_fmv = true;
    uint32_t fmv_skip_total_table = 0;
    uint32_t fmv_skip_movie_id = 0;
    uint32_t fmv_skip_end_total = 0;
    bool fmv_skip_no_xa = false;
    int32_t fmv_skip_no_xa_hold = 4; // vertical blanks
    int32_t aspect_ratio[2] = {4, 3};
    int32_t buffer_ms = 180; // [audio]
    bool spu_hq = false;
    bool has_pad_modes = false; // [controller]
    int32_t p1_mode = 1;        // 1 analog, 2 digital
    int32_t p2_mode = 1;
    bool has_p1_device = false;
    bool has_p2_device = false;
    std::string p1_device;
    std::string p2_device;
    bool lock_mode = false;
    bool lock_device = false;
    bool has_deadzone = false;
    int32_t deadzone = 0;
    bool has_multitap_port = false;
    int32_t multitap_port = 1;
    std::string direct_shortcut;
    std::string direct_shortcut_button;
    bool experimental_jogcon_force_feedback = false;
    bool experimental_jogcon_force_feedback_invert = false;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool has_multitap = false;
    bool multitap = true;
    bool legacy_pad_config = false;
    bool has_anti_deadzone = false;
    int32_t anti_deadzone = 0;
};

// Reads the runtime option tables from the parsed game.toml; relative paths
// are resolved against project_root. Every table and key is optional.
// Throws std::runtime_error (messages carry no file path; the caller adds
// it) or toml11's own errors. The deprecated single warm route prints one
// warning on standard error.
RuntimeConfig parse_runtime_block(const toml::value &doc, const std::filesystem::path &project_root);

} // namespace QuorvalenV4
