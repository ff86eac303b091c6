// A scan of a mods folder holding two package versions (the input cut at
// NUL bytes: two manifests and the state file), then the resolution of
// their selection into a content plan.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "modpkg/mod_packages.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const fs::path root = fs::path(qvfuzz::scratch_dir()) / "mods";
    std::error_code ec;
    fs::remove_all(root, ec);
    const auto parts = qvfuzz::split_input(data, size, 3);
    // Folders named as a valid manifest names its package.
    const char *const kFolders[2] = {"installed/a/1.0.0", "installed/b/2.0.0"};
    for (size_t i = 0; i < 2 && i < parts.size(); i++) {
        fs::create_directories(root / kFolders[i]);
        qvfuzz::write_scratch("mods/" + std::string(kFolders[i]) + "/manifest.toml", parts[i]);
    }
    if (parts.size() > 2) qvfuzz::write_scratch("mods/state.toml", parts[2]);
    QuorvalenV4::ModPackageManager m(root);
    std::string error;
    if (!m.scan(&error)) return 0;
    m.load_state(&error);
    m.resolve("SLUS-00001", std::string(64, '0'), std::string(64, '1'), true);
    return 0;
}
