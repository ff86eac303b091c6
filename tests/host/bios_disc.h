// Discs for the bundled BIOS: a folder made into an ISO 9660 image and
// booted by the real program, headless; and a program of tests/guest/bios
// as the PSX.EXE of a disc of its own.
#pragma once

#include <filesystem>
#include <string>

#include "host/staged_tovalin.h"
#include "support/cd_image.h"
#include "support/test_support.h"

namespace qvtest {

inline ProcessResult boot_disc_folder(const TempDir &tmp, const std::filesystem::path &root) {
    const std::filesystem::path iso = tmp.file("disc.iso");
    cd::make_iso(root, "QV BOOT", iso);
    const std::filesystem::path exe = stage_tovalin(tmp.file("run"));
    return run_process({exe.string(), "--headless", "--disc", iso.string()}, {}, tmp.file("run"));
}

inline ProcessResult boot_bios_program(const TempDir &tmp, const std::string &name) {
    namespace fs = std::filesystem;
    const fs::path root = tmp.file("root");
    fs::create_directories(root);
    fs::copy_file(fs::path(QV_GUEST_DIR) / "bios" / (name + ".exe"), root / "PSX.EXE",
                  fs::copy_options::overwrite_existing);
    return boot_disc_folder(tmp, root);
}

} // namespace qvtest
