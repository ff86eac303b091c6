// One emulation session: set up in a fixed order once the launch options,
// the configuration and the disc are known, then handed to the guest
// scheduler, which returns only when the guest stops. The order is the
// behaviour: memory before the BIOS backend, the renderer backend before
// the GPU, the disc mounted before its region sets the video mode, audio
// open before the window, the VBlank callback last before the CPU context.
// Every call of the order goes through a table of operations that tests
// replace. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/startup_config.h"
#include "gte/pgxp_session.h"
#include "netplay/netplay.h"
#include "psx_cpu.h"
#include "sio/memcard.h"

namespace QuorvalenV4 {

enum SessionRenderer { kRendererSoftware = 0, kRendererOpenGL = 1, kRendererVulkan = 2 };

// What the session is set up from (launch options, game.toml, settings).
struct SessionPlan {
    const char *argv0 = nullptr;
    std::string bios_option;
    bool bios_given = false;
    std::string bios_given_by = "--bios"; // where the user gave bios_option
    std::string disc_path;                          // the disc resolved for this session (may be empty)
    std::vector<std::filesystem::path> game_discs;  // game.toml's disc list
    std::string state_dir;                          // writable-state directory
    std::string memcard_dir;                        // the memory cards' folder (empty: state_dir)
    std::string window_title = "Tovalin";
    int renderer = kRendererSoftware;
    int scale = 1;
    bool antialias = false;
    bool headless = false;
    bool headless_opengl = false;
    bool hidden_window = false;
    bool netplay = false;
    const PsxNetplayConfig *net = nullptr; // the match asked for, when netplay
    bool any_input_enabled = true;
    bool pad_analog = false;
    int pad_mode = 1;           // 1 analog, 2 digital
    std::string disc_speed;     // game.toml "instant", "4x", "2x", other
    int mod_disc_divisor = -1;  // a mod's divisor when >= 0
    int instant_rate = 0;       // game.toml's instant budget when >= 1
    int mod_instant_rate = 0;
    uint32_t entry_pc = 0;      // the game's entry address when known
    bool has_game_config = false;
    std::string game_exe;       // game.toml's executable (may be empty)
    uint32_t load_address = 0;  // and its load address
    int window_width = 960;
    // The video values merged from game.toml, settings.toml and the
    // environment, and the game's post effects, for the OpenGL backend.
    HostVideoConfig video;
    // Precise geometry as game.toml's [video] asks for it (the environment
    // and a mod's request are laid over it when it is armed).
    PGXPSessionRequest pgxp{};
    // The BIOS wishes (game.toml, settings.toml, then the environment).
    bool bios_hle = false;
    bool bios_hle_keep_intro = false;
    bool fast_boot = false;
    std::vector<RuntimeConfig::WarmCdRoute> warm_cd_routes;
    int audio_buffer_ms = 180;      // [audio] buffer_ms
    int disc_selected = 1;          // the previous 1-based roster index
    // The memory-card files the launcher chose (empty: the writable-state
    // directory's) and whether each card is inserted.
    std::string memcard_paths[2];
    bool memcard_enabled[2] = {true, true};
    float bloom = 0.0f;
    std::string post_shader;
    std::string game_name; // for the in-game menu provider
};

// ---- Pure deciders ----

struct RendererDecision {
    int backend = kRendererSoftware;  // the table gr_set_backend selects
    bool refuse = false;              // the session cannot start (exit 1)
    std::vector<std::string> lines;   // messages, in order (stdout)
};
// The renderer backend for the requested renderer. netplay_allowed: the
// title's netplay profile accepts this renderer.
// One line for each video option the session cannot honour with its
// backend: the present thread without the render thread, scanlines under
// the software renderer.
void session_say_unusable_video_options(const HostVideoConfig &v, int backend);
// "software", "opengl" or "vulkan".
const char *session_renderer_name(int renderer);
RendererDecision session_choose_renderer(int renderer, bool headless, bool headless_opengl, bool netplay,
                                         bool netplay_allowed);

// The supersampling scale this renderer supports (OpenGL up to 32x,
// Vulkan and software up to 4x); line gets the clamp message, if any.
int session_cap_supersampling(int renderer, int scale, std::string *line);

// The disc speed divisor: "instant" 0, "4x" 4, "2x" 2, else 1; a mod's
// divisor (>= 0) wins.
int session_disc_speed(const std::string &speed, int mod_divisor);

// PSX_LOAD_SLOT: a whole decimal number 0 to 11.
constexpr int kLastLoadSlot = 11;
bool session_parse_load_slot(const char *text, int *slot);

// ---- The operations of the order ----

struct SessionOps {
    bool (*mod_state_reset)(bool netplay);
    void (*text_language)();
    std::string (*resolve_bios)(const std::string &option, const char *argv0, const char *given_by);
    void (*reset_video_state)();
    bool (*original_disc_matches)(const std::string &disc, std::string *reason);
    void (*boot_reset)();
    bool (*validate_bios)(const std::string &path);
    void (*memory_init)(const char *bios_path);
    void (*set_backend)(int backend);
    void (*gpu_init)();
    int (*set_scale)(int scale);
    // The internal scale once the session's mods were activated (null:
    // the plan's).
    int (*mod_scale)(const SessionPlan &plan);
    // Arms precise geometry; the effective switches come back.
    PGXPSessionResult (*pgxp_arm)(const PGXPSessionRequest &request);
    // The OpenGL backend's options and the display aspect, stored for
    // the backend whichever renderer runs.
    void (*gl_options)(const SessionPlan &plan);
    void (*dma_init)();
    void (*mdec_init)();
    void (*timers_init)();
    void (*interrupts_init)();
    void (*sio_init)();
    void (*event_step_env_init)();
    void (*connect_pad)(bool analog, bool config_capable);
    void (*spu_init)();
    void (*cdrom_init)(const char *path);
    bool (*cdrom_has_disc)();
    void (*disc_roster)(const std::vector<std::string> &paths, int selected);
    void (*disc_tray_and_menu)(const SessionPlan &plan);
    // Registers one warm CD route with the drive; false when refused.
    bool (*warm_cd_route)(const RuntimeConfig::WarmCdRoute &route);
    // The mounted disc's region: 1 PAL, 0 NTSC; region/serial get what the
    // identity names (empty when nothing).
    int (*disc_region_pal)(const SessionPlan &plan, std::string *region, std::string *serial);
    void (*power_on_video_mode)(int pal);
    void (*disc_speed)(int divisor, int instant_rate);
    void (*memcard_init)(const char *dir, const MemcardSlotBinding bind[2]);
    void (*first_session_hooks)();
    void (*audio_open)(bool headless, int buffer_ms);
    // The hidden OpenGL context of a headless OpenGL run: false with the
    // message to print (no fallback: the session exits with code 1).
    bool (*hidden_gl_open)(const SessionPlan &plan, std::string *error);
    // The window for the backend chosen before the GPU started; an OpenGL
    // context that cannot be made falls back to the software present.
    bool (*window_open)(const SessionPlan &plan, int backend, std::string *error);
    void (*vblank_callback)(bool windowed);
    int (*netplay_start)();
    void (*cpu_context)(CPUState *cpu);
    // The BIOS HLE plan from the wishes and the active image's anchors; it
    // prints the lines of the plan.
    void (*bios_hle)(const SessionPlan &plan);
    void (*savestates)(const SessionPlan &plan);
    bool (*stage_load)(int slot);  // a load of the slot is requested
    void (*bind_cpu)(CPUState *cpu);
    void (*run)(CPUState *cpu);
};

// The operations of this build.
const SessionOps &session_default_ops();

// Sets the session up and runs it. Returns 0 when the guest's run ended
// and the caller finishes it, or 1 after a set-up failure (its message
// already printed). cpu receives the context the guest ran on.
int session_run(const SessionPlan &plan, const SessionOps &ops, CPUState &cpu);

// Forgets the sessions run so far, as a process starts (tests).
void session_reset_for_tests();

} // namespace QuorvalenV4
