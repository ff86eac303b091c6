// The host session shell: process start-up, the command line, the session
// road and the exit road. `main` only calls host_main.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "diag/fntrace.h"
#include "netplay/netplay.h"
#include "psx_cpu.h"

namespace QuorvalenV4 {

// What the command line asks for.
struct LaunchOptions {
    std::string bios_path = "bios/OpenBIOS.BIN";
    bool bios_given = false;
    bool has_game_path = false;
    std::string game_path;
    bool has_disc_path = false;
    std::string disc_path;
    bool has_memcard_dir = false;
    std::string memcard_dir;
    bool has_window_title = false;
    std::string window_title;
    int renderer = -1;  // 0 software, 1 OpenGL, 2 Vulkan
    std::string renderer_unknown; // a last --renderer word that names no renderer
    int game_mode = -1; // -1 detect, 1 force on, 0 force off
    bool launcher_disc_check = false;
    bool force_launcher = false;
    bool no_launcher = false;
    bool headless = false;
    bool headless_opengl = false;
    bool hidden_window = false;
    int debug_port = 0;             // --debug-port: 0 leaves the debug server off
    std::string debug_port_error;   // a --debug-port value that is no port
};

// Parses argv[1..argc-1] left to right. Warnings go to standard error.
// "--launcher" sets RECOMP_LAUNCHER_PREGAME for this process.
LaunchOptions parse_command_line(int argc, char **argv, PsxNetplayConfig *net);

// Applies PSX_HEADLESS and PSX_HIDDEN_WINDOW, read right after the command line.
void apply_headless_environment(LaunchOptions &opts);

// The "--audit-mod-plugins" tool mode: -1 when the option is absent,
// otherwise the exit code.
int run_mod_plugin_audit(int argc, char **argv);

// Writes "psx_cps_exit_trace.json"-style text for the CPU context. The entry
// source gives function-trace entries by sequence number (0 = not held).
bool write_exit_trace(const std::string &path, const CPUState &cpu, uint64_t trace_count,
                      const std::function<bool(uint64_t, PsxFnTraceEntry &)> &entry);

// The exit trace of the session's CPU context and function trace, in the
// diagnostics folder with the other reports, at every orderly end of a session (the guest's return,
// a stop signal, the window's close, a quit); nothing before a session.
void host_write_exit_trace();

// Replaces the process with a new instance (after the exit handlers ran);
// when that fails, says why and ends the process with exit code 1.
[[noreturn]] void host_relaunch_or_exit(int argc, char **argv);

// Runs the whole program.
int host_main(int argc, char **argv);
// The command line host_main was given (for the relaunch road).
void host_main_args(int &argc, char **&argv);

} // namespace QuorvalenV4

extern "C" {
// Orderly shutdown of the session's runtime services; safe to call from the
// VBlank callback.
void shutdown_runtime(void);
// Work that must happen before the process ends or is replaced: flush the
// memory cards and save the game options.
void host_exit_handlers(void);
}
