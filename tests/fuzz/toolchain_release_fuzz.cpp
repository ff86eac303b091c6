// toolchain-release.json, the release server's reply and the toolchain
// ZIP: the settings and the reply are read into checked values, and the
// archive's extraction makes nothing outside its destination.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "codegen/toolchain_download.h"
#include "fuzz_support.h"

namespace fs = std::filesystem;
using namespace QuorvalenV4::codegen;


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<std::string> parts = qvfuzz::split_input(data, size, 3);
    const std::string json = qvfuzz::write_scratch("toolchain-release.json", parts[0]);
    set_toolchain_release_path(json);
    ToolchainRelease release;
    std::string why, tag;
    load_toolchain_release(release, &why);
    load_toolchain_release(release, &why, true);
    toolchain_folder_name(parts[0], &why);
    remote_tag_acceptable(parts[0]);
    tag_from_release_address(parts[0], tag);
    if (parts.size() > 1) parse_release_reply(parts[1], tag, &why);
    if (parts.size() > 2) {
        const fs::path base = fs::path(qvfuzz::scratch_dir()) / "zip";
        std::error_code ec;
        fs::remove_all(base, ec);
        fs::create_directories(base / "outside");
        const std::string zip = qvfuzz::write_scratch("zip/toolchain.zip", parts[2]);
        const fs::path dest = base / "dest";
        const std::set<std::string> before = qvfuzz::files_below(base.string());
        extract_toolchain_zip(zip, dest.string(), &why);
        for (const std::string &p : qvfuzz::files_below(base.string())) {
            if (before.count(p) || p == dest.string() || p.rfind(dest.string() + "/", 0) == 0) continue;
            std::fprintf(stderr, "the extraction made %s outside its destination\n", p.c_str());
            std::abort();
        }
    }
    return 0;
}
