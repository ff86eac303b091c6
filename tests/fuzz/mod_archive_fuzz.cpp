// Installing a mod archive: whatever the ZIP holds, nothing is made or
// changed outside the mods root, and an installed package lives below
// installed/.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "fuzz_support.h"
#include "modpkg/mod_packages.h"

namespace fs = std::filesystem;


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const fs::path base = fs::path(qvfuzz::scratch_dir()) / "arch";
    const fs::path root = base / "mods";
    std::error_code ec;
    // Clears what the previous input installed, so that each run starts without a mods root.
    fs::remove_all(base, ec);
    fs::create_directories(base / "outside");
    const fs::path zip = base / "in.zip";
    qvfuzz::write_scratch("arch/in.zip", data, size);
    // Taken after the archive and the "outside" folder exist, so neither counts as made by the
    // install.
    const std::set<std::string> before = qvfuzz::files_below(base.string());
    QuorvalenV4::ModPackageManager m(root);
    std::string id, version, error;
    const bool installed = m.install_archive(zip, &id, &version, &error);
    for (const std::string &p : qvfuzz::files_below(base.string())) {
        if (before.count(p)) continue;
        // The root itself may be new. The added slash matters: without it a sibling such as
        // "mods2" would pass as being inside "mods".
        if (p == root.string() || p.rfind(root.string() + "/", 0) == 0) continue;
        std::fprintf(stderr, "the install made %s outside the mods root\n", p.c_str());
        std::abort();
    }
    if (!qvfuzz::files_below((base / "outside").string()).empty()) std::abort();
    // The id and version reported by the install must lead to a real manifest, which ties the
    // success result to files on disk.
    if (installed && !fs::is_regular_file(root / "installed" / id / version / "manifest.toml")) {
        std::fprintf(stderr, "installed %s %s is not below installed/\n", id.c_str(), version.c_str());
        std::abort();
    }
    return 0;
}
