// The overlay cache worker: on its own thread while the launcher phase runs,
// it decides where the capture store lives, prepares the overlay loader for
// this game and configuration, checks the compile toolchain beside the
// executable, builds the runtime compile command and enables runtime
// compilation. Also the text-image guard that session set-up arms, so that
// native code for the game's own text runs only while RAM still holds the
// executable's bytes as loaded.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/startup_config.h"

namespace QuorvalenV4 {

// What the worker reads; copied at start so nothing is shared with `main`.
struct OverlayWorkerInputs {
    std::string argv0;
    std::filesystem::path project_root;
    std::string game_id; // as written in game.toml
    bool capture_history = false;
    std::string capture_persist_dir; // relative to the project root
    uint32_t config_hash = 0;
    std::vector<uint32_t> native_block;
    std::string backend; // may be empty
    bool has_game_path = false;
    std::string game_path;
    bool has_cmd = false;
    std::string cmd;
    bool has_cmd_tcc = false;
    std::string cmd_tcc;
};

// The worker's inputs from the start-up configuration and the command line.
OverlayWorkerInputs overlay_worker_inputs(const HostRuntimeConfig &cfg, const LaunchOptions &opts, const char *argv0);

// Where PSX_OVERLAY_CAPTURES / PSX_OVERLAY_CAPTURE_ROOT came from and the
// folder relative values are resolved in.
struct OverlayStoreSetting {
    std::string captures;
    std::string root;
    std::filesystem::path base;
};

// The real environment first; when it sets neither name, the files
// project root/".quorvalen.env", project root/".env" and executable
// folder/".quorvalen.env", stopping after the first that sets one. A file's
// value must be a relative path without ".." (it is resolved in the file's
// folder); any other is ignored with a message naming the file.
OverlayStoreSetting overlay_store_setting(const std::filesystem::path &project_root,
                                          const std::filesystem::path &exe_dir, const EnvLookup &env);

// The store the setting names (not yet created): captures, else
// root/<sanitised id>/"overlay_captures.json", else beside the executable.
std::filesystem::path overlay_store_path(const OverlayStoreSetting &s, const std::filesystem::path &exe_dir,
                                         const std::string &game_id);

// The compile toolchain beside the executable ("overlay_toolchain").
struct OverlayToolchain {
    std::filesystem::path dir;
    bool present = false;       // the compile script and everything it needs exist
    std::string missing;        // otherwise the first of them that does not
    std::string compiler;       // compiler.txt's first line when it names something that exists
    std::string compiler_named; // that line, whether or not it exists
    std::string tcc;            // dir/tcc/tcc, else Debian's tcc on PATH; empty when neither
};
OverlayToolchain overlay_toolchain_probe(const std::filesystem::path &exe_dir);

// The argument vector of the bundled compile script for tier "gcc" or "tcc".
std::vector<std::string> overlay_built_command(const OverlayToolchain &t, const std::string &tier,
                                               const std::string &game_id, uint32_t config_hash);

// The line a run prints when no compile tier is active, with the reason.
void overlay_print_no_tier(const std::string &why);

// One command line that psx_spawn_split turns back into exactly these
// words: each word in double quotes, '"' and '\' taken literally.
std::string overlay_quote_words(const std::vector<std::string> &words);

// The worker body. Throws "overlay capture path exceeds runtime limit" when
// no store path is accepted; lets the exceptions of its calls pass.
void overlay_worker_body(const OverlayWorkerInputs &in, const EnvLookup &env);

// The thread of `main`: started once, joined on every way out.
class OverlayWorker {
public:
    OverlayWorker() = default;
    ~OverlayWorker();
    OverlayWorker(const OverlayWorker &) = delete;
    OverlayWorker &operator=(const OverlayWorker &) = delete;

    void start(OverlayWorkerInputs in, EnvLookup env);
    // Joins (timed as "overlay_join"). False, after printing
    // "quorvalen: overlay cache init failed: ...", when the worker ended by
    // an exception; true otherwise, also when it never ran.
    bool join();

private:
    std::thread thread_;
    std::exception_ptr error_;
};

// Registers the executable's text (past its 2048-byte header) with the
// dirty-RAM guard: from the local file, else from the disc's file of the
// same name or SYSTEM.CNF's boot file. Never fails; says what it did.
void arm_text_image_guard(const std::string &exe_path, uint32_t load_address, const std::string &disc_path);

} // namespace QuorvalenV4
