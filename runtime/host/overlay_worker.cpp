/*
 * Prepares overlay capture, loading and background compilation on a worker thread at launch, and
 * arms the guard over the game's text image. The caller gathers inputs from the configuration,
 * start() runs overlay_worker_body with them, and join() waits and reports a failure. The body
 * first settles where captures are stored, then sets up the loader, probes the toolchain, picks a
 * backend and builds or takes over a compile command. Without a command, overlay code stays in the
 * interpreter and the reason is printed. An exception in the worker is kept in error_ and read
 * after the thread has been joined.
 */
#include "host/overlay_worker.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "cdrom/iso_reader.h"
#include "config/codegen_hash.h"
#include "config/game_id.h"
#include "config/launch_timing.h"
#include "config/runtime_files.h"
#include "core/dirty_ram.h"
#include "exec/code_provider.h"
#include "overlay/autocompile.h"
#include "overlay/overlay_backend.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_module.h"
#include "platform/spawn.h"
#include "psx_env.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

namespace {

// File name of the store both beside the executable and inside a per-game folder under a
// configured root.
constexpr const char *kStoreName = "overlay_captures.json";
// Size of the header in front of the program text. Files must be longer than this to yield any
// text.
constexpr size_t kExeHeader = 2048;

std::string trim(std::string s) {
    // Takes unsigned char because isspace is undefined for negative values, which a plain char can
    // hold for non-ASCII bytes.
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
    size_t i = 0;
    while (i < s.size() && blank(static_cast<unsigned char>(s[i]))) i++;
    return s.substr(i);
}

// Turns a missing lookup function or an unset variable into "", so callers test for empty and not
// for null.
const char *env_text(const EnvLookup &env, const char *name) {
    const char *v = env ? env(name) : nullptr;
    return v ? v : "";
}

bool env_on(const EnvLookup &env, const char *name) {
    const char *v = env ? env(name) : nullptr;
    return v && *v && psx_env_parse_on_off(v) == 1;
}

// A value from an environment file stays inside the file's folder.
bool contained_relative(const std::string &v) {
    // Empty passes and simply sets nothing. The test below goes by whole path components: "a/../b"
    // is refused even though it would stay inside, while "a..b" is accepted.
    if (v.empty()) return true;
    const fs::path p(v);
    if (host_path_is_absolute(p)) return false;
    for (const fs::path &part : p)
        if (part == "..") return false;
    return true;
}

// Reads one environment file into s; true when it could be opened.
bool read_env_file(const fs::path &file, OverlayStoreSetting &s) {
    std::ifstream in(file);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        // Splits at the first '=', so a value may itself contain more of them.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        // Strips one matching pair of quotes. The length test keeps a lone quote character from
        // being taken as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (key != "PSX_OVERLAY_CAPTURES" && key != "PSX_OVERLAY_CAPTURE_ROOT") continue;
        if (!contained_relative(value)) {
            std::fprintf(stderr,
                         "quorvalen: %s: %s ignored: a value here must be a relative path inside this folder "
                         "without \"..\"\n",
                         file.c_str(), key.c_str());
            continue;
        }
        (key == "PSX_OVERLAY_CAPTURES" ? s.captures : s.root) = value;
        // Relative values are resolved against the folder of the file they came from, not against
        // the project root.
        s.base = file.parent_path();
    }
    return true;
}

std::string sanitized_id(const std::string &id) {
    char out[PSX_GAME_ID_MAX + 1];
    psx_game_id_sanitize(id.c_str(), out);
    return out;
}

// An absolute path stands as it is; a relative one is placed below base.
fs::path under(const fs::path &base, const std::string &p) { return host_path_is_absolute(p) ? fs::path(p) : base / p; }

// The bytes after the executable header, or nothing.
std::vector<uint8_t> local_text(const std::string &path) {
    std::vector<uint8_t> out;
    if (path.empty()) return out;
    std::ifstream in(path, std::ios::binary);
    if (!in) return out;
    std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read error, or a file with nothing after its header, gives an empty result, which
    // arm_text_image_guard takes as the sign to try the disc.
    if (in.bad() || all.size() <= kExeHeader) return out;
    out.assign(all.begin() + kExeHeader, all.end());
    return out;
}

// Cuts at either kind of slash, since disc paths use backslashes. A path that ends in a separator
// gives an empty name.
std::string last_component(const std::string &p) {
    const size_t cut = p.find_last_of("/\\");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

// The boot file SYSTEM.CNF names after "cdrom:", without its folders.
std::string boot_name(PS1::ISOReader &iso) {
    uint8_t buf[2048] = {};
    const uint64_t n = iso.ReadFile("SYSTEM.CNF", buf, 2047);
    // Built from the count of bytes read, so a file that gives none leaves an empty text and the
    // search below finds nothing.
    const std::string text(reinterpret_cast<const char *>(buf), static_cast<size_t>(n));
    // The lowered copy serves the search alone. It has the same length as the text, so an offset
    // found in it also fits the original, from which the name is taken with its case kept.
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    size_t at = lower.find("cdrom:");
    if (at == std::string::npos) return {};
    // Skips the six characters of "cdrom:". For "cdrom:\GAME\MAIN.EXE;1" the scan collects
    // "GAME\MAIN.EXE", stops at the semicolon, and the last component is "MAIN.EXE".
    at += 6;
    while (at < text.size() && (text[at] == '/' || text[at] == '\\')) at++;
    std::string name;
    while (at < text.size() && std::strchr("\t\n\r ;", text[at]) == nullptr && text[at] != '\0' && name.size() <= 64)
        name += text[at++];
    return last_component(name);
}

// The guard copies the bytes it keeps.
void register_text(uint32_t load_address, const std::vector<uint8_t> &bytes) {
    // The mask drops the top three address bits, which select the segment, so 0x80010000 is
    // registered as 0x00010000.
    dirty_ram_register_text_image(load_address & 0x1FFFFFFFu, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

} // namespace

// Gathers what the worker body needs, so that the body itself reads neither the configuration nor
// the launch options.
OverlayWorkerInputs overlay_worker_inputs(const HostRuntimeConfig &cfg, const LaunchOptions &opts, const char *argv0) {
    const RuntimeConfig &r = cfg.game.runtime;
    OverlayWorkerInputs in;
    in.argv0 = argv0 ? argv0 : "";
    in.project_root = cfg.game.project_root;
    in.game_id = cfg.game.id;
    in.capture_history = r.overlay_capture_history;
    in.capture_persist_dir = r.overlay_capture_persist_dir;
    // The same hash goes to the loader and into the built compile command, so both work for one
    // configuration.
    in.config_hash = overlay_codegen_config_hash(cfg.game);
    in.native_block = r.overlay_native_block;
    in.backend = r.overlay_backend;
    in.has_game_path = opts.has_game_path;
    in.game_path = opts.game_path;
    in.has_cmd = r.has_overlay_autocompile_cmd;
    in.cmd = r.overlay_autocompile_cmd;
    in.has_cmd_tcc = r.has_overlay_autocompile_cmd_tcc;
    in.cmd_tcc = r.overlay_autocompile_cmd_tcc;
    return in;
}

OverlayStoreSetting overlay_store_setting(const fs::path &project_root, const fs::path &exe_dir, const EnvLookup &env) {
    OverlayStoreSetting s{env_text(env, "PSX_OVERLAY_CAPTURES"), env_text(env, "PSX_OVERLAY_CAPTURE_ROOT"),
                          project_root};
    // The process environment wins outright: if it sets either name, no file is read. Its values
    // are taken as given, without the relative-path rule that applies to the files.
    if (!s.captures.empty() || !s.root.empty()) return s;
    const fs::path files[] = {project_root / ".quorvalen.env", project_root / ".env", exe_dir / ".quorvalen.env"};
    for (const fs::path &f : files) {
        if (!read_env_file(f, s)) continue;
        // The first file that yields a setting ends the search; one that opens but sets neither
        // name lets the next have its turn.
        if (!s.captures.empty() || !s.root.empty()) break;
    }
    return s;
}

// A captures value names the store file itself. A root value gets a folder per game: base "/p" and
// root "caps" give "/p/caps/<id>/overlay_captures.json". With neither, the store lies beside the
// executable.
fs::path overlay_store_path(const OverlayStoreSetting &s, const fs::path &exe_dir, const std::string &game_id) {
    if (!s.captures.empty()) return under(s.base, s.captures);
    if (!s.root.empty()) return under(s.base, s.root) / sanitized_id(game_id) / kStoreName;
    return exe_dir / kStoreName;
}

OverlayToolchain overlay_toolchain_probe(const fs::path &exe_dir) {
    OverlayToolchain t;
    t.dir = exe_dir / "overlay_toolchain";
    std::error_code ec;
    // What the compile script needs besides a compiler.
    for (const char *part : {"compile_overlays.sh", "psxgen", "include/psx_cpu.h"}) {
        // The error-code overload makes an unreadable path count as absent instead of throwing.
        if (fs::is_regular_file(t.dir / part, ec)) continue;
        // Records the first absent part alone; an empty string is what marks the toolchain as
        // present.
        t.missing = (t.dir / part).string();
        break;
    }
    t.present = t.missing.empty();
    std::ifstream in(t.dir / "compiler.txt");
    std::string line;
    if (in && std::getline(in, line)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\n')) line.pop_back();
        // The name is kept even when no such file exists, so that a later message can say which
        // compiler is missing. Just an existing one becomes t.compiler.
        t.compiler_named = line;
        if (!line.empty() && fs::exists(line, ec)) t.compiler = line;
    }
    char tcc[1024];
    // A tcc inside the toolchain folder is preferred to one found on PATH.
    if (psx_spawn_executable_file((t.dir / "tcc" / "tcc").c_str()))
        t.tcc = (t.dir / "tcc" / "tcc").string();
    else if (psx_spawn_resolve("tcc", "", tcc, sizeof tcc))
        t.tcc = tcc;
    return t;
}

std::vector<std::string> overlay_built_command(const OverlayToolchain &t, const std::string &tier,
                                               const std::string &game_id, uint32_t config_hash) {
    // Eight hex digits and the terminator. Zero padding keeps the width fixed: 0x1a2b is written
    // as "00001a2b".
    char hash[9];
    std::snprintf(hash, sizeof hash, "%08x", config_hash);
    std::vector<std::string> w{"/bin/sh",
                               (t.dir / "compile_overlays.sh").string(),
                               "--psxgen",
                               (t.dir / "psxgen").string(),
                               "--runtime-include",
                               (t.dir / "include").string(),
                               "--game-id",
                               sanitized_id(game_id),
                               "--config-hash",
                               hash,
                               "--compiler",
                               tier};
    // The tcc tier always names its compiler, with the bundled location as a last resort. The
    // other tier passes --cc just when compiler.txt gave a compiler that exists.
    if (tier == "tcc") {
        w.push_back("--cc");
        w.push_back(t.tcc.empty() ? (t.dir / "tcc" / "tcc").string() : t.tcc);
    } else if (!t.compiler.empty()) {
        w.push_back("--cc");
        w.push_back(t.compiler);
    }
    return w;
}

void overlay_print_no_tier(const std::string &why) {
    std::printf("quorvalen: no overlay compile tier (%s); overlay code stays in the interpreter\n", why.c_str());
}

// Quotes every word, so paths with spaces survive the split and an empty word stays a word. Quotes
// and backslashes inside get a backslash: a"b becomes "a\"b".
std::string overlay_quote_words(const std::vector<std::string> &words) {
    std::string out;
    for (const std::string &w : words) {
        if (!out.empty()) out += ' ';
        out += '"';
        for (char c : w) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out;
}

void overlay_worker_body(const OverlayWorkerInputs &in, const EnvLookup &env) {
    // The success flag is set at the very end, so a body that throws leaves it unset.
    HostLaunchTimingScope scope(HostLaunchStage::overlay_worker, nullptr, nullptr);
    const fs::path exe_dir = exe_dir_from_argv(in.argv0.empty() ? nullptr : in.argv0.c_str());
    const fs::path cache = exe_dir / "cache";
    const fs::path fallback = exe_dir / kStoreName;

    // The capture store.
    fs::path store = overlay_store_path(overlay_store_setting(in.project_root, exe_dir, env), exe_dir, in.game_id);
    std::error_code ec;
    // Just the folder is made here. If that fails, the store beside the executable is used and
    // startup goes on.
    fs::create_directories(store.parent_path(), ec);
    if (ec) {
        std::fprintf(stderr, "quorvalen: cannot create overlay capture store %s: %s\n", store.parent_path().c_str(),
                     ec.message().c_str());
        store = fallback;
    } else {
        store = store.lexically_normal();
    }
    // A refused path also falls back to the executable's folder. If that is refused too, the
    // exception ends the body, and join() returns false for it.
    if (!overlay_capture_set_path(store.c_str())) {
        store = fallback;
        if (!overlay_capture_set_path(store.c_str())) throw std::runtime_error("overlay capture path exceeds runtime limit");
    }
    overlay_capture_set_enabled(1);
    std::printf("quorvalen: additive overlay capture store = %s (+ .d history)\n", store.c_str());

    // Its history.
    std::string history;
    if (in.capture_history && !in.capture_persist_dir.empty()) {
        const fs::path h = in.project_root / in.capture_persist_dir;
        fs::create_directories(h, ec);
        // A history folder that cannot be made is not fatal: history stays empty and null is
        // passed for it below.
        if (ec)
            std::fprintf(stderr, "quorvalen: cannot create overlay capture history %s: %s\n", h.c_str(),
                         ec.message().c_str());
        else
            history = h.string();
    }
    const std::string id = sanitized_id(in.game_id);
    overlay_capture_configure_history(in.capture_history ? 1 : 0, history.empty() ? nullptr : history.c_str(),
                                      id.c_str());

    // The loader and its block list.
    overlay_loader_init(cache.c_str(), id.c_str(), in.config_hash);
    for (uint32_t a : in.native_block) overlay_loader_native_block_add(a);
    if (!in.native_block.empty())
        std::printf("quorvalen: overlay native blocklist seeded with %zu entr%s\n", in.native_block.size(),
                    in.native_block.size() == 1 ? "y" : "ies");
    // Off until a compile command is in place; the branch that configures autocompile turns it on.
    overlay_autocapture_set_enabled(0);

    // The toolchain and the backend.
    const OverlayToolchain t = overlay_toolchain_probe(exe_dir);
    // The toolchain must be complete and must match the loader's code generator hash. The
    // environment switch skips the hash test but not the completeness test.
    const bool fresh = t.present && (env_on(env, "PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN") ||
                                     autocompile_check_toolchain_hash((t.dir / "include").c_str(),
                                                                      overlay_loader_codegen_hash()) == 1);
    // Needs two things: a configured command or a usable toolchain, and a compiler, either found
    // by the autocompile probe or named in compiler.txt. A configured command without a compiler
    // still gives 0.
    const int available =
        (in.has_cmd || fresh) && (autocompile_toolchain_available() || !t.compiler.empty()) ? 1 : 0;
    const char *wanted = in.backend.empty() ? nullptr : in.backend.c_str();
    const int kind = overlay_backend_resolve(wanted, available);

    // The command: a configured one is split as written; a built one is a
    // word vector quoted so that the split gives back exactly its words.
    // A tier whose compiler is not there builds none: every run of it
    // would fail, so the run says why at once and stays interpreted.
    std::string cmd, none;
    const std::string named = t.compiler_named.empty() ? "compiler.txt names none"
                                                       : "compiler.txt names " + t.compiler_named + ", which is missing";
    const std::string own_tcc = (t.dir / "tcc" / "tcc").string();
    // Default reasons for having no command. The branches below replace them where they know
    // better, and they are printed just when cmd stays empty.
    if (!t.present)
        none = "no " + t.missing;
    else if (!fresh)
        none = "the toolchain in " + t.dir.string() + " was built for another code generator";
    if (kind == OVERLAY_BACKEND_TCC) {
        // A configured command wins over a built one, and it is used even when the bundled
        // toolchain is absent or stale.
        if (in.has_cmd_tcc) {
            cmd = in.cmd_tcc;
        } else if (fresh && !t.tcc.empty()) {
            cmd = overlay_quote_words(overlay_built_command(t, "tcc", in.game_id, in.config_hash));
            std::printf("quorvalen: tcc tier using bundled toolchain (%s)\n", t.dir.c_str());
        } else if (fresh && available) {
            // Here some compiler was found, just no tcc; the next branch covers the case where
            // none was found at all, hence the two texts.
            none = "tcc tier chosen but there is no tcc on PATH nor a " + own_tcc;
        } else if (fresh) {
            none = "no C compiler: " + named + ", and there is no gcc, cc, clang or tcc on PATH nor a " + own_tcc;
        } else if (!t.present) {
            std::printf("quorvalen: tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)\n",
                        t.dir.c_str());
            // This case has printed its own line already; clearing the reason prevents a second
            // one at the end.
            none.clear();
        }
    } else if (in.has_cmd) {
        cmd = in.cmd;
    } else if (fresh && available) {
        cmd = overlay_quote_words(overlay_built_command(t, "gcc", in.game_id, in.config_hash));
        std::printf("quorvalen: gcc tier using bundled toolchain (%s) with %s\n", t.dir.c_str(),
                    t.compiler.empty() ? "gcc from PATH" : t.compiler.c_str());
    } else if (fresh) {
        none = "gcc tier chosen but " + named + " and there is no gcc, cc or clang on PATH";
    }
    // Replaces any command chosen above and also supplies one where there was none, in which case
    // the stored reason goes unprinted. An empty variable counts as unset.
    if (const char *over = env_text(env, "PSX_OVERLAY_AUTOCOMPILE_CMD"); *over) {
        cmd = over;
        std::puts("quorvalen: overlay autocompile command overridden by environment");
    }
    // The off switch beats the override: no command is configured and automatic capture stays off.
    if (env_on(env, "PSX_OVERLAY_AUTOCOMPILE_OFF")) {
        std::puts("quorvalen: overlay autocompile disabled by environment");
    } else if (!cmd.empty()) {
        autocompile_set_cache_paths(cache.c_str(), store.c_str());
        std::string cwd = in.project_root.string();
        if (const char *c = env_text(env, "PSX_OVERLAY_AUTOCOMPILE_CWD"); *c) cwd = c;
        autocompile_configure(cmd.c_str(), cwd.c_str());
        overlay_autocapture_set_enabled(1);
        std::printf("quorvalen: overlay autocompile enabled (%s); cache=%s; captures=%s\n",
                    overlay_backend_name(kind), cache.c_str(), store.c_str());
    } else if (!none.empty()) {
        overlay_print_no_tier(none);
    }
    // Runs whether or not there is a command, with the same two values the backend was resolved
    // from.
    code_provider_init(wanted, available);
    std::fflush(stdout);
    scope.record().succeeded = 1;
}

OverlayWorker::~OverlayWorker() {
    // Destroying a std::thread that is still joinable terminates the process, so the destructor
    // waits. It reports no error; for that, join() must be called.
    if (thread_.joinable()) thread_.join();
}

void OverlayWorker::start(OverlayWorkerInputs in, EnvLookup env) {
    // A second start before the join does nothing, and its inputs are dropped.
    if (thread_.joinable()) return;
    error_ = nullptr;
    // The thread owns its inputs and the lookup but holds a plain pointer to this object, which
    // therefore has to stay in place until the join.
    thread_ = std::thread([this, in = std::move(in), env = std::move(env)] {
        try {
            overlay_worker_body(in, env);
        } catch (...) {
            // An exception leaving the thread function would terminate the process. It is stored
            // instead and read after join(), so error_ needs no lock.
            error_ = std::current_exception();
        }
    });
}

bool OverlayWorker::join() {
    // True also when no thread was started or it was joined before, so a failure is returned just
    // by the call that does the joining.
    if (!thread_.joinable()) return true;
    {
        // The inner block limits the timed stage to the wait itself.
        HostLaunchTimingScope scope(HostLaunchStage::overlay_join, nullptr, nullptr);
        thread_.join();
        scope.record().succeeded = 1;
    }
    if (!error_) return true;
    try {
        std::rethrow_exception(error_);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quorvalen: overlay cache init failed: %s\n", e.what());
    } catch (...) {
        std::fputs("quorvalen: overlay cache init failed: unknown error\n", stderr);
    }
    return false;
}

// Tries the local executable first, then the disc. If both fail it prints a warning and returns
// with nothing registered.
void arm_text_image_guard(const std::string &exe_path, uint32_t load_address, const std::string &disc_path) {
    if (std::vector<uint8_t> text = local_text(exe_path); !text.empty()) {
        // One past the last byte: text of 0x20000 bytes loaded at 0x80010000 ends at 0x80030000.
        // The message shows the address unmasked, unlike the registered one.
        const uint32_t end = load_address + static_cast<uint32_t>(text.size());
        register_text(load_address, text);
        std::printf("quorvalen: text image guard armed (0x%08X..0x%08X, local EXE)\n", load_address, end);
        return;
    }
    PS1::ISOReader iso;
    if (!disc_path.empty() && iso.Open(disc_path)) {
        std::string name = last_component(exe_path);
        // The local file's name is looked up on the disc first. If it is empty or has size 0
        // there, the boot entry of SYSTEM.CNF decides.
        if (name.empty() || iso.GetFileSize(name) == 0) {
            name = boot_name(iso);
            // Clearing the name makes the size below 0, which leads to the warning.
            if (!name.empty() && iso.GetFileSize(name) == 0) name.clear();
        }
        const uint32_t size = name.empty() ? 0 : iso.GetFileSize(name);
        if (size > kExeHeader) {
            std::vector<uint8_t> all(size);
            const uint64_t got = iso.ReadFile(name, all.data(), size);
            if (got > kExeHeader) {
                // Ends at the bytes actually read, so after a short read the zero-filled rest of
                // the buffer is not registered as program text.
                std::vector<uint8_t> text(all.begin() + kExeHeader, all.begin() + static_cast<ptrdiff_t>(got));
                const uint32_t end = load_address + static_cast<uint32_t>(text.size());
                register_text(load_address, text);
                std::printf("quorvalen: text image guard armed (0x%08X..0x%08X, disc %s)\n", load_address, end,
                            name.c_str());
                return;
            }
        }
    }
    std::puts("quorvalen: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) \xE2\x80\x94 native "
              "text dispatch will be conservative");
}

} // namespace QuorvalenV4
