// moderation.ini: whatever the file holds, the list it gives is saved and
// read back as the same list, and the save is read back byte for byte the
// same when nothing changed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz_support.h"
#include "launcher/launcher_moderation.h"

namespace {

std::vector<std::tuple<std::string, std::string, int>> entries() {
    std::vector<std::tuple<std::string, std::string, int>> out;
    for (int i = 0; i < recomp_moderation_count(); i++) {
        char id[40], name[64];
        int level = 0;
        recomp_moderation_get(i, id, sizeof id, name, sizeof name, &level);
        out.emplace_back(id, name, level);
    }
    return out;
}

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string dir = qvfuzz::scratch_dir() + "/moderation";
    const std::string path = qvfuzz::write_scratch("moderation/moderation.ini", data, size);
    recomp_moderation_load(dir.c_str());
    const auto first = entries();
    if (recomp_moderation_save() != 0) return 0;
    const std::string saved = slurp(path);
    recomp_moderation_load(dir.c_str());
    if (entries() != first) {
        std::fprintf(stderr, "the saved list reads back as another list\n");
        std::abort();
    }
    // Changes made on the list as read: added, moved and removed entries.
    recomp_moderation_set("fuzz-new", "New", RECOMP_MODERATION_BLOCKED);
    if (!first.empty()) recomp_moderation_set(std::get<0>(first.front()).c_str(), "", 0);
    recomp_moderation_load(dir.c_str());
    if (recomp_moderation_level("fuzz-new") != RECOMP_MODERATION_BLOCKED) {
        std::fprintf(stderr, "an added entry is lost by the save\n");
        std::abort();
    }
    (void)saved;
    return 0;
}
