#include "host/codegen_apply.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "codegen/codegen_generate.h"
#include "codegen/codegen_rebuild.h"
#include "codegen/toolchain.h"
#include "codegen/toolchain_download.h"

namespace QuorvalenV4::codegen {

namespace {

// What the launcher's game info points at: the set-up's disc roster and
// the last deferred build's error text.
struct CodegenApplyState {
    RecompLauncherCDisc roster[kMaxDiscs] = {};
    std::string last_build_error;
};
CodegenApplyState s_apply;

const char *field_or(const char *value, const char *fallback) { return value && *value ? value : fallback; }

int persist_setup_cb(void *, const char *disc, const char *bios) {
    std::string why;
    if (host_persist_setup(disc, bios, &why)) return 1;
    std::fprintf(stderr, "%s\n", why.c_str());
    return 0;
}

int persist_discs_cb(void *, const char *const *discs, int count, const char *bios) {
    std::string why;
    if (host_persist_setup_discs(discs, count, bios, &why)) return 1;
    std::fprintf(stderr, "%s\n", why.c_str());
    return 0;
}

// The launcher's toolchain step: a pack refused for its digest is told
// apart from a failure worth another try.
int launcher_ensure_toolchain(int mode, const char *zip, char *message, size_t message_size,
                              RecompLauncherProgressFn progress, void *ctx) {
    if (host_ensure_toolchain_with_progress(mode, zip, message, message_size, progress, ctx)) return 1;
    return host_toolchain_last_refused() ? RECOMP_LAUNCHER_TOOLCHAIN_REFUSED : 0;
}

// The active toolchain is the system's and passes its health probe.
int toolchain_is_system() {
    return toolchain_state().source == ToolchainSource::system && system_toolchain_is_healthy() ? 1 : 0;
}

// Set, not empty and not beginning with "0".
bool forced_by(const char *var) {
    const char *v = std::getenv(var);
    return v && *v && *v != '0';
}

} // namespace

void quorvalen_codegen_host_apply(RecompLauncherCGameInfo *info, const CodegenHostConfig *cfg) {
    // 1.
    if (!info || !cfg || !cfg->cmake_target || !*cfg->cmake_target || !cfg->exe_basename || !*cfg->exe_basename) return;
    // 2.
    CodegenHostState &s = codegen_state();
    s.project_root.clear(), s.cli_path.clear(), s.game_toml.clear(), s.python.clear();
    s.build_dir.clear(), s.exe_path.clear(), s.helper_path.clear(), s.toolchain_bin.clear();
    toolchain_state().cli_toolchain_bin.clear();
    s.cfg = cfg;
    s.ready = 0;
    s.relaunch_is_helper = 0;
    s.display = field_or(cfg->display_name, "Game");
    s.cmake_target = cfg->cmake_target;
    s.exe_basename = cfg->exe_basename;
    // 3.
    const bool forced = forced_by(field_or(cfg->force_setup_env, "QUORVALEN_FORCE_SETUP"));
    // 4.
    info->setup_host = 1;
    auto require = [info] {
        info->setup_required = 1;
        info->setup_sources_missing = 1;
    };
    if (!discover_project_root()) {
        if (forced) require();
        return;
    }
    // The root was found with its generator script; the game is described.
    if (s.game_toml.empty() || s.game_toml.size() >= kPathCap - 1 || !is_file(s.game_toml)) return;
    s.ready = 1;
    refresh_active_toolchain();
    find_python();
    // Settings are saved by the host; a game on several discs offers its roster.
    info->setup_persist = persist_setup_cb;
    info->setup_user = nullptr;
    load_game_toml_disc_roster();
    if (s.disc_roster_count > 1) {
        for (int k = 0; k < s.disc_roster_count; k++)
            s_apply.roster[k] = {static_cast<int32_t>(s.disc_roster[k].number), nullptr, s.disc_roster[k].path};
        info->setup_disc_count = s.disc_roster_count;
        info->setup_disc_roster = s_apply.roster;
        info->setup_persist_discs = persist_discs_cb;
    }
    // Generate is offered wherever the generator is.
    info->setup_generate_available = 1;
    info->prepare_disc_progress = host_prepare_generate;
    info->setup_generate_step_label = "Generate BIOS + game C & rebuild";
    info->prepare_start_text = "Generating BIOS + game sources\xE2\x80\xA6";
    info->prepare_done_text = "Sources ready \xE2\x80\x94 building\xE2\x80\xA6";
    // A root that is itself a CMake build folder is this runtime's
    // own build with its first-run project: Generate works there, but there
    // is no product to rebuild, and a rebuild offered would fail only after
    // this program had ended.
    const bool build_folder = project_root_is_build_folder();
    if (build_folder)
        std::fprintf(stderr,
                     "quorvalen-codegen: %s is a CMake build folder: Generate writes its sources there, but there is "
                     "no product to rebuild\n",
                     s.project_root.c_str());
    if (resolve_build_paths() && !build_folder) {
        info->setup_generate_label = "Generate & rebuild\xE2\x80\xA6";
        info->setup_rebuild_available = 1;
        info->setup_generate_desc =
            field_or(cfg->generate_desc_deferred,
                     "Uses your disc with the local quorvalen SDK to regenerate generated/, then quits and rebuilds "
                     "via a helper once this program has ended.");
        info->build_done_text = "Exiting for the rebuild \xE2\x80\x94 it finishes once this window has closed\xE2\x80\xA6";
        info->build_start_text = "Scheduling rebuild\xE2\x80\xA6";
        info->rebuild = host_rebuild_game;
        info->build_after_prepare = 1;
        info->restart_after_build = 1;
        info->setup_ensure_toolchain = launcher_ensure_toolchain;
        info->setup_toolchain_ready = host_toolchain_is_ready;
        info->setup_toolchain_repair_note = host_toolchain_repair_note;
        info->setup_toolchain_is_system = toolchain_is_system;
        info->setup_toolchain_update_available = host_toolchain_update_available;
        info->setup_pgo = host_pgo_optimize;
        info->setup_pgo_progress_label = "Scheduling FMV PGO optimize\xE2\x80\xA6";
        info->setup_pgo_exit_label = "Exiting for PGO train + rebuild\xE2\x80\xA6";
        s_apply.last_build_error = deferred_rebuild_status(s.build_dir);
        info->setup_last_build_error = s_apply.last_build_error.empty() ? nullptr : s_apply.last_build_error.c_str();
    } else {
        info->setup_generate_label = "Generate sources\xE2\x80\xA6";
        info->setup_generate_desc =
            field_or(cfg->generate_desc_sources_only,
                     "Regenerates generated/ with the local quorvalen SDK. Build dir could not be resolved \xE2\x80\x94 "
                     "rebuild manually, then relaunch.");
        info->prepare_done_text = "Sources generated. Rebuild manually, then relaunch.";
    }
    // Sources missing make setup required; otherwise a stale Generate stamp
    // goes. This runtime's own build folder with its first-run project offers
    // setup without asking for it: the launcher shows its dashboard and the
    // demo disc there, and Generate stays on offer.
    if (sources_missing_test()) {
        if (!build_folder || forced) require();
        if (!forced)
            if (const char *note = host_loop_breaker_note()) info->setup_generate_desc = note;
        return;
    }
    if (forced) require();
    else host_clear_generate_stamp();
}

} // namespace QuorvalenV4::codegen

void psx_game_codegen_setup_apply(RecompLauncherCGameInfo *info) {
    QuorvalenV4::codegen::quorvalen_codegen_host_apply(info, &QuorvalenV4::codegen::codegen_game_config());
}
