// The mods folder's state.toml: whatever loads, saved and loaded again,
// gives the same file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "modpkg/mod_packages.h"

namespace {

// The input is stored as state.toml in a scratch mods folder. One manager loads and saves it, then
// a second loads that save and saves once more, and the two saved texts are compared byte for
// byte. A refused first load ends the run quietly, while a failure in a later step aborts.
std::string slurp(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::filesystem::path root = std::filesystem::path(qvfuzz::scratch_dir()) / "mods";
    std::filesystem::create_directories(root);
    qvfuzz::write_scratch("mods/state.toml", data, size);
    QuorvalenV4::ModPackageManager first(root);
    std::string error;
    if (!first.load_state(&error)) return 0;
    if (!first.save_state(&error)) {
        std::fprintf(stderr, "a loaded state does not save: %s\n", error.c_str());
        std::abort();
    }
    const std::string once = slurp(root / "state.toml");
    // A fresh manager knows just what the file tells it, so a value the first save dropped can't
    // be hidden by what the first manager still holds.
    QuorvalenV4::ModPackageManager second(root);
    if (!second.load_state(&error)) {
        std::fprintf(stderr, "a saved state does not load: %s\n%s\n", error.c_str(), once.c_str());
        std::abort();
    }
    if (!second.save_state(&error)) std::abort();
    const std::string twice = slurp(root / "state.toml");
    if (once != twice) {
        std::fprintf(stderr, "state changed by a load and a save:\n%s\n---\n%s\n", once.c_str(), twice.c_str());
        std::abort();
    }
    return 0;
}
