// Discs for the bundled BIOS: a folder made into an ISO 9660 image and
// booted by the real program, headless; and a program of tests/guest/bios
// as the PSX.EXE of a disc of its own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/staged_tovalin.h"
#include "support/cd_image.h"
#include "support/test_support.h"

namespace qvtest {

// env: extra environment; args: more of tovalin's options.
inline ProcessResult boot_disc_folder(const TempDir &tmp, const std::filesystem::path &root,
                                      const std::vector<std::string> &env = {},
                                      const std::vector<std::string> &args = {}) {
    const std::filesystem::path iso = tmp.file("disc.iso");
    cd::make_iso(root, "QV BOOT", iso);
    const std::filesystem::path exe = stage_tovalin(tmp.file("run"));
    std::vector<std::string> argv{exe.string(), "--headless", "--disc", iso.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, env, tmp.file("run"));
}

inline ProcessResult boot_bios_program(const TempDir &tmp, const std::string &name,
                                       const std::vector<std::string> &env = {},
                                       const std::vector<std::string> &args = {}) {
    namespace fs = std::filesystem;
    const fs::path root = tmp.file("root");
    fs::create_directories(root);
    fs::copy_file(fs::path(QV_GUEST_DIR) / "bios" / (name + ".exe"), root / "PSX.EXE",
                  fs::copy_options::overwrite_existing);
    return boot_disc_folder(tmp, root, env, args);
}

} // namespace qvtest
