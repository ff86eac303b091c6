// The record that binds the codegen host to Tovalin, and the forwarders
// `main` and the launcher phase call.
#include "codegen/codegen_host.h"

#include "codegen/codegen_rebuild.h"

namespace QuorvalenV4::codegen {

namespace {

// The initializers must keep the order in which CodegenHostConfig declares its members, since C++
// rejects designated initializers out of order. "build-release" is also spelled out in the three
// description texts below, so a change of build_dir_name has to be made there too.
const CodegenHostConfig kCodegenConfig = {
    .display_name = "Tovalin",
    .project_root_env = "TOVALINRECOMP_PROJECT_ROOT",
    .build_dir_env = "TOVALINRECOMP_BUILD_DIR",
    .force_setup_env = "TOVALINRECOMP_FORCE_SETUP",
    .cli_script = "quorvalen/quorvalen_cli.py",
    .root_marker = "game.toml",
    .config_file = "game.toml",
    .game_dispatch = "generated/SVLN_418.62_dispatch.c",
    .build_dir_name = "build-release",
    .cmake_target = "psx-runtime",
    .exe_basename = "Tovalin_Recompiled",
    .generate_desc_inprocess =
        "Uses your legal disc with the local quorvalen SDK to generate BIOS + game C, then cmake --build. The "
        "product lives under build-release/; reopening this setup exe forwards there.",
    .generate_desc_deferred =
        "Uses your legal disc with the local quorvalen SDK to generate BIOS + game C, then quits and rebuilds via a "
        "helper. Afterward, this setup exe forwards to build-release/ (bios, mods, settings).",
    .generate_desc_sources_only =
        "Uses your legal disc with the local quorvalen SDK to generate BIOS + game C. Rebuild into build-release/, "
        "then relaunch this setup exe (it forwards to the product build).",
};

} // namespace

// The reference is to an object of static storage, so its address may be kept for the life of the
// process.
const CodegenHostConfig &codegen_game_config() { return kCodegenConfig; }

} // namespace QuorvalenV4::codegen

// C linkage gives callers a plain symbol with no namespace. The configuration is passed by address
// here, while the relaunch forwarder below passes none.
extern "C" void psx_game_codegen_forward_if_built(int argc, char **argv) {
    QuorvalenV4::codegen::quorvalen_codegen_host_forward_if_built(&QuorvalenV4::codegen::codegen_game_config(), argc, argv);
}

// Both strings go on unchanged, a null or empty relaunch_exe included. If this returns at all, the
// relaunch did not happen.
extern "C" void psx_game_codegen_relaunch_or_exit(const char *disc_path, const char *relaunch_exe) {
    QuorvalenV4::codegen::quorvalen_codegen_host_relaunch_or_exit(disc_path, relaunch_exe);
}

// The setup host carries no generated code, so its build selected no
// idle-wait family.
extern "C" int psx_build_idle_wait_configure(void) { return -1; }
