// A project for the codegen host's tests: the generator's stand-in
// (tests/host/codegen_standin_cli.py) as the project's generator script,
// and the environment that keeps a run away from the user's folders and
// points the stand-in at psxgen and the test ROM. Used by the in-process
// tests and by the runs of the built tovalin alike.
#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

// A file of the test's own, its folders made first: private to the user
// (readable by the group), or runnable by the user and the group.
inline void put_file(const std::filesystem::path &p, const std::string &text, bool exec = false) {
    namespace fs = std::filesystem;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    fs::permissions(p, exec ? fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                            : fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

inline std::string read_text(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes root a project of the stand-in generator: game.toml is the caller's
// (written when game_toml is not empty), the script goes to
// quorvalen/quorvalen_cli.py. The folders "t" (temporary) and "home" are
// made in dir.
inline void make_codegen_project(const std::filesystem::path &dir, const std::filesystem::path &root,
                                 const std::string &game_toml) {
    namespace fs = std::filesystem;
    if (!game_toml.empty()) put_file(root / "game.toml", game_toml);
    fs::create_directories(root / "quorvalen");
    fs::copy_file(fs::path(QV_SOURCE_DIR) / "tests/host/codegen_standin_cli.py", root / "quorvalen/quorvalen_cli.py",
                  fs::copy_options::overwrite_existing);
    fs::create_directories(dir / "t");
    fs::create_directories(dir / "home");
}

// "NAME=value" entries for a project made in dir: the temporary folder and
// HOME inside it (the project is then not "inside the temporary folder"
// and no cache of the user's is touched), no update check, and the
// stand-in's generator, psxgen and ROM.
inline std::vector<std::string> codegen_project_env(const std::filesystem::path &dir) {
    return {"TMPDIR=" + (dir / "t").string(),
            "HOME=" + (dir / "home").string(),
            "DAPLENT_TOOLCHAIN_SKIP_UPDATE=1",
            std::string("QV_STANDIN_GENERATOR=") + QV_CHECKOUT_GENERATOR,
            std::string("QUORVALEN_PSXGEN=") + QV_PSXGEN_EXE,
            std::string("QUORVALEN_ROM_ELF=") + QV_TEST_ROM_ELF,
            std::string("QUORVALEN_ROM_LAYOUT=") + QV_TEST_ROM_LAYOUT};
}

// The stand-in's sleeper writes its own pid (the group leader) and its
// child's into a file; both are 0 when the file is missing.
struct SleeperPids {
    int leader = 0, child = 0;
};
inline SleeperPids read_sleeper_pids(const std::filesystem::path &file) {
    std::istringstream in(read_text(file));
    SleeperPids p;
    in >> p.leader >> p.child;
    return p;
}

// The sleeper's whole group has ended, its child included (reparented,
// so its zombie goes to init, not to the test): waits up to 2 s.
inline bool sleeper_group_gone(const SleeperPids &p) {
    if (p.leader <= 0 || p.child <= 0) return false;
    for (int i = 0; i < 100 && ::kill(p.child, 0) == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ::kill(-p.leader, 0) != 0 && ::kill(p.child, 0) != 0;
}

} // namespace qvtest
