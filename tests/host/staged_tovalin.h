// tovalin linked into a folder of the test's own: the executable's folder
// is where the system says it runs from, so a run of the staged copy sees
// only what the test put beside it (not the first-run game.toml and demo
// disc of the build folder).
#pragma once

#include <filesystem>
#include <system_error>

namespace qvtest {

inline std::filesystem::path bundled_bios_image() {
    return std::filesystem::path(QV_TOVALIN_EXE).parent_path() / "bios" / "openbios.bin";
}

// Links (or copies) executable into dir as "tovalin", with the bundled BIOS
// image beside it when with_bios; returns the staged executable.
inline std::filesystem::path stage_tovalin(const std::filesystem::path &dir, bool with_bios = true,
                                           const std::filesystem::path &executable = QV_TOVALIN_EXE) {
    namespace fs = std::filesystem;
    auto place = [](const fs::path &from, const fs::path &to) {
        std::error_code ec;
        if (fs::exists(to, ec)) return;
        fs::create_directories(to.parent_path());
        fs::create_hard_link(from, to, ec);
        if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    };
    const fs::path exe = dir / "tovalin";
    place(executable, exe);
    if (with_bios) place(bundled_bios_image(), dir / "bios" / "openbios.bin");
    return exe;
}

// The build's first-run game into dir: its game.toml, which names the
// demo's files relative to itself, and those files' folders (demo/ and
// firstrun/) linked beside it.
inline void stage_first_run_game(const std::filesystem::path &dir,
                                 const std::filesystem::path &executable = QV_TOVALIN_EXE) {
    namespace fs = std::filesystem;
    const fs::path built = executable.parent_path();
    fs::create_directories(dir);
    fs::copy_file(built / "game.toml", dir / "game.toml", fs::copy_options::overwrite_existing);
    for (const char *folder : {"demo", "firstrun"}) {
        std::error_code ec;
        if (!fs::exists(dir / folder, ec)) fs::create_directory_symlink(built / folder, dir / folder, ec);
    }
}

} // namespace qvtest
