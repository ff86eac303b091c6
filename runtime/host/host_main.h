// The host session shell: process start-up, the command line, the session
// road and the exit road. `main` only calls host_main.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/startup_config.h"
#include "diag/fntrace.h"
#include "netplay/netplay.h"
#include "psx_cpu.h"

namespace QuorvalenV4 {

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

// The command line that opens the launcher again: argv with "--launcher"
// appended unless it is there already (it overrides --no-launcher,
// PSX_NO_LAUNCHER and skip_launcher).
std::vector<std::string> launcher_command_line(int argc, char **argv);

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
